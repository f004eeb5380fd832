/*
 * Reads typed values out of one JSON row and throws rather than substitute a default when a value
 * has the wrong type. The optional readers go through present() first, which turns null and absent
 * into nullopt, then use the same type checks as the required ones. The row is held by reference,
 * so it must outlive the reader.
 */
#include "core/models/row_reader.h"

#include "core/utils/app_error.h"

bool RowReader::has(const QString &column) const { return present(column).has_value(); }

// One look-up a column: records of many rows read thousands of them.
std::optional<QJsonValue> RowReader::present(const QString &column) const {
    QJsonValue v = m_row.value(column);
    if (v.isNull() || v.isUndefined()) return std::nullopt;
    return v;
}

void RowReader::fail(const QString &column) const {
    throw AppException(QStringLiteral("Dữ liệu %1 không hợp lệ ở cột %2").arg(m_table, column));
}

QString RowReader::text(const QString &column, const QJsonValue &v) const {
    if (!v.isString()) fail(column);
    return v.toString();
}

Decimal RowReader::number(const QString &column, const QJsonValue &v) const {
    const std::optional<Decimal> d = Decimal::fromJson(v);
    if (!d) fail(column);
    return *d;
}

// Skips present() on purpose: a null or absent column is not a string, so text() fails it like a
// wrong type.
QString RowReader::requiredText(const QString &column) const { return text(column, m_row.value(column)); }

std::optional<QString> RowReader::optionalText(const QString &column) const {
    const std::optional<QJsonValue> v = present(column);
    if (!v) return std::nullopt;
    return text(column, *v);
}

Decimal RowReader::requiredNumber(const QString &column) const { return number(column, m_row.value(column)); }

std::optional<Decimal> RowReader::optionalNumber(const QString &column) const {
    const std::optional<QJsonValue> v = present(column);
    if (!v) return std::nullopt;
    return number(column, *v);
}

std::optional<bool> RowReader::optionalBool(const QString &column) const {
    const std::optional<QJsonValue> v = present(column);
    if (!v) return std::nullopt;
    if (!v->isBool()) fail(column);
    return v->toBool();
}

std::optional<QDateTime> RowReader::optionalTime(const QString &column) const {
    const std::optional<QJsonValue> v = present(column);
    if (!v) return std::nullopt;
    // A non-string fails inside text() before any parsing; an empty string gets as far as the
    // parser and fails as an invalid time.
    const QDateTime t = QDateTime::fromString(text(column, *v), Qt::ISODateWithMs);
    if (!t.isValid()) fail(column);
    return t;
}
