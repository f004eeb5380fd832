/*
 * Converts a coupon between its JSON row and CouponModel. fromMap() reads each column through a
 * RowReader as required or optional, and toMap() writes the same keys back except created_at, with
 * JSON null for absent optional values.
 */
#include "modules/pos/models/coupon_model.h"

#include "core/models/row_reader.h"

CouponModel CouponModel::fromMap(const QJsonObject &map) {
    const RowReader row(map, QStringLiteral("coupons"));
    CouponModel c;
    c.id = row.requiredText(QStringLiteral("id"));
    c.storeId = row.requiredText(QStringLiteral("store_id"));
    c.code = row.requiredText(QStringLiteral("code"));
    c.description = row.optionalText(QStringLiteral("description"));
    c.discountType = row.requiredText(QStringLiteral("discount_type"));
    c.value = row.requiredNumber(QStringLiteral("value"));
    // A missing minimum becomes 0, while a missing maximum stays absent, because
    // CartState::voucherValue() reads absence as no ceiling and 0 as no discount.
    c.minOrderAmount = row.optionalNumber(QStringLiteral("min_order_amount")).value_or(Decimal());
    c.maxDiscountAmount = row.optionalNumber(QStringLiteral("max_discount_amount"));
    // A row without the flag counts as active.
    c.isActive = row.optionalBool(QStringLiteral("is_active")).value_or(true);
    c.startDate = row.optionalTime(QStringLiteral("start_date"));
    c.endDate = row.optionalTime(QStringLiteral("end_date"));
    const std::optional<QDateTime> created = row.optionalTime(QStringLiteral("created_at"));
    // fail() has to leave this function, since the next line dereferences the optional.
    if (!created) row.fail(QStringLiteral("created_at"));
    c.createdAt = *created;
    return c;
}

namespace {

QJsonValue isoOrNull(const std::optional<QDateTime> &t) {
    if (!t) return QJsonValue::Null;
    // Converted to UTC first, so 09:00 at +07:00 is written as 02:00 with milliseconds and a
    // trailing Z.
    return t->toUTC().toString(Qt::ISODateWithMs);
}

}  // namespace

QJsonObject CouponModel::toMap() const {
    QJsonObject m;
    m.insert(QStringLiteral("id"), id);
    m.insert(QStringLiteral("store_id"), storeId);
    m.insert(QStringLiteral("code"), code);
    m.insert(QStringLiteral("description"), description ? QJsonValue(*description) : QJsonValue::Null);
    m.insert(QStringLiteral("discount_type"), discountType);
    m.insert(QStringLiteral("value"), value.toJson());
    m.insert(QStringLiteral("min_order_amount"), minOrderAmount.toJson());
    m.insert(QStringLiteral("max_discount_amount"), maxDiscountAmount ? maxDiscountAmount->toJson() : QJsonValue::Null);
    m.insert(QStringLiteral("is_active"), isActive);
    m.insert(QStringLiteral("start_date"), isoOrNull(startDate));
    m.insert(QStringLiteral("end_date"), isoOrNull(endDate));
    return m;
}
