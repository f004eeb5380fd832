#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

struct pg_result;

using PgParams = std::vector<std::optional<QByteArray>>;  // nullopt = SQL NULL

// One statement's rows, all values in text form; owns the libpq result.
class PgQueryResult {
public:
    PgQueryResult() = default;
    explicit PgQueryResult(pg_result *result);
    ~PgQueryResult();
    PgQueryResult(PgQueryResult &&other) noexcept;
    PgQueryResult &operator=(PgQueryResult &&other) noexcept;
    PgQueryResult(const PgQueryResult &) = delete;
    PgQueryResult &operator=(const PgQueryResult &) = delete;

    int rows() const;
    int columns() const;
    QString columnName(int column) const;
    unsigned columnType(int column) const;  // the type's oid
    bool isNull(int row, int column) const;
    QByteArray bytes(int row, int column) const;
    // The value in place, valid while this result lives.
    QByteArrayView view(int row, int column) const;
    QString text(int row, int column) const { return QString::fromUtf8(bytes(row, column)); }
    bool boolean(int row, int column) const { return bytes(row, column) == "t"; }
    qint64 affectedRows() const;
    pg_result *raw() const { return m_result; }

private:
    pg_result *m_result = nullptr;
};
