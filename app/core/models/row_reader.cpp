#include "core/models/row_reader.h"

#include "core/utils/app_error.h"

bool RowReader::has(const QString &column) const {
    const QJsonValue v = m_row.value(column);
    return !v.isNull() && !v.isUndefined();
}

void RowReader::fail(const QString &column) const {
    throw AppException(QStringLiteral("Dữ liệu %1 không hợp lệ ở cột %2").arg(m_table, column));
}

QString RowReader::requiredText(const QString &column) const {
    const QJsonValue v = m_row.value(column);
    if (!v.isString()) fail(column);
    return v.toString();
}

std::optional<QString> RowReader::optionalText(const QString &column) const {
    if (!has(column)) return std::nullopt;
    return requiredText(column);
}

Decimal RowReader::requiredNumber(const QString &column) const {
    const std::optional<Decimal> d = Decimal::fromJson(m_row.value(column));
    if (!d) fail(column);
    return *d;
}

std::optional<Decimal> RowReader::optionalNumber(const QString &column) const {
    if (!has(column)) return std::nullopt;
    return requiredNumber(column);
}

std::optional<bool> RowReader::optionalBool(const QString &column) const {
    if (!has(column)) return std::nullopt;
    const QJsonValue v = m_row.value(column);
    if (!v.isBool()) fail(column);
    return v.toBool();
}

std::optional<QDateTime> RowReader::optionalTime(const QString &column) const {
    if (!has(column)) return std::nullopt;
    const QDateTime t = QDateTime::fromString(requiredText(column), Qt::ISODateWithMs);
    if (!t.isValid()) fail(column);
    return t;
}
