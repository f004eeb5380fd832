#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <optional>

#include "core/utils/decimal.h"

// Strict reading of one back-end row: a column holding another type than the record expects
// makes the read fail with an AppException naming the table and the column; null and absent are
// the same.
class RowReader {
public:
    RowReader(const QJsonObject &row, QString table) : m_row(row), m_table(std::move(table)) {}

    QString requiredText(const QString &column) const;
    std::optional<QString> optionalText(const QString &column) const;
    Decimal requiredNumber(const QString &column) const;
    std::optional<Decimal> optionalNumber(const QString &column) const;
    std::optional<bool> optionalBool(const QString &column) const;
    // ISO-8601 text; text that does not read as a time fails.
    std::optional<QDateTime> optionalTime(const QString &column) const;
    bool has(const QString &column) const;

    [[noreturn]] void fail(const QString &column) const;

private:
    std::optional<QJsonValue> present(const QString &column) const;
    QString text(const QString &column, const QJsonValue &v) const;
    Decimal number(const QString &column, const QJsonValue &v) const;

    const QJsonObject &m_row;
    QString m_table;
};
