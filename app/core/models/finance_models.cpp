/*
 * Converts JSON rows of the cash book into typed records and categories, and derives two
 * percentages from a period's totals. Both `fromMap` functions read their members through the
 * three helpers, which throw FinanceRowTypeError on a wrong type, so a caller gets a whole value
 * or an exception. Absent and null are accepted for optional members only.
 */
#include "core/models/finance_models.h"

#include <QJsonValue>

#include "core/utils/string_utils.h"

namespace {

QString requiredText(const QJsonObject &row, const char *key) {
    const QJsonValue v = row.value(QLatin1String(key));
    if (!v.isString()) throw FinanceRowTypeError(QStringLiteral("%1 is not a text").arg(QLatin1String(key)));
    return v.toString();
}

std::optional<QString> optionalText(const QJsonObject &row, const char *key) {
    const QJsonValue v = row.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull()) return std::nullopt;
    if (!v.isString()) throw FinanceRowTypeError(QStringLiteral("%1 is not a text").arg(QLatin1String(key)));
    return v.toString();
}

bool optionalBool(const QJsonObject &row, const char *key) {
    const QJsonValue v = row.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull()) return false;
    if (!v.isBool()) throw FinanceRowTypeError(QStringLiteral("%1 is not a boolean").arg(QLatin1String(key)));
    return v.toBool();
}

}  // namespace

FinanceRecordModel FinanceRecordModel::fromMap(const QJsonObject &row, const QDateTime &now) {
    FinanceRecordModel r;
    r.id = requiredText(row, "id");
    r.referenceId = optionalText(row, "reference_id");
    r.saleReferenceId = optionalText(row, "checkout_reference_id");
    r.type = requiredText(row, "type");
    const QJsonValue amount = row.value(QLatin1String("amount"));
    // A text amount such as "12.5" is refused before the parser sees it; a missing amount ends in
    // the same error unless the parser yields a value.
    const std::optional<Decimal> parsed = amount.isString() ? std::nullopt : Decimal::fromJson(amount);
    if (!parsed) throw FinanceRowTypeError(QStringLiteral("amount is not a number"));
    r.amount = *parsed;
    r.description = tidyFinanceDescription(optionalText(row, "description"));
    r.isAuto = optionalBool(row, "is_auto");
    const std::optional<QString> at = optionalText(row, "recorded_at");
    // Text that fits neither ISO form falls back to `now` below, while a time that isn't text has
    // already thrown.
    QDateTime when = at ? QDateTime::fromString(*at, Qt::ISODateWithMs) : QDateTime();
    if (!when.isValid() && at) when = QDateTime::fromString(*at, Qt::ISODate);
    r.recordedAt = (when.isValid() ? when : now).toUTC();
    r.fundType = optionalText(row, "fund_type").value_or(QStringLiteral("cash"));
    // Called for its check alone: the value is not kept, but a non-text category still rejects the
    // row.
    optionalText(row, "category_id");
    return r;
}

FinanceCategoryModel FinanceCategoryModel::fromMap(const QJsonObject &row) {
    FinanceCategoryModel c;
    c.id = requiredText(row, "id");
    c.name = requiredText(row, "name");
    c.type = requiredText(row, "type");
    c.isSystem = optionalBool(row, "is_system");
    optionalText(row, "icon");
    optionalText(row, "color");
    return c;
}

double FinanceStats::margin() const {
    if (totalIncome <= Decimal()) return 0;
    // Both unit counts share one scale, which cancels: profit 50 on income 200 gives 25, and a
    // loss gives a negative margin.
    return double(profit.units()) / double(totalIncome.units()) * 100.0;
}

double FinanceStats::growth() const {
    if (previousIncome <= Decimal()) return 0;
    // A fall from 200 to 150 gives -25.
    return double((totalIncome - previousIncome).units()) / double(previousIncome.units()) * 100.0;
}
