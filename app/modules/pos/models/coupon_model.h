#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <optional>

#include "core/utils/decimal.h"

// One voucher of the store (a row of `coupons`).
struct CouponModel {
    QString id;
    QString storeId;
    QString code;
    std::optional<QString> description;
    QString discountType;  // "percent"; anything else is a fixed amount ("fixed")
    Decimal value;         // the percentage, or the amount in đồng
    Decimal minOrderAmount;
    std::optional<Decimal> maxDiscountAmount;  // none: no cap
    bool isActive = true;
    std::optional<QDateTime> startDate;
    std::optional<QDateTime> endDate;
    QDateTime createdAt;

    bool isPercent() const { return discountType == QStringLiteral("percent"); }

    // `id`, `store_id`, `code`, `discount_type`, `value` and `created_at` are required; a column
    // of the wrong type throws AppException naming it.
    static CouponModel fromMap(const QJsonObject &map);
    // The row in the table's key order, without `created_at` (the back end keeps it).
    QJsonObject toMap() const;

    bool operator==(const CouponModel &) const = default;
};
