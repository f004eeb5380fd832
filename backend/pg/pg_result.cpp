/*
 * Gives typed access to a libpq result that each PgQueryResult owns alone and frees once, and
 * builds the PgError that carries a failure's fields. An object without a result counts zero rows
 * and columns.
 */
#include "backend/pg/pg_result.h"

#include "backend/pg/pg_error.h"

#include <libpq-fe.h>

// The base class is built first, so msg is still whole there and is moved only afterwards.
PgError::PgError(QString state, QString msg, QString det, QString hnt)
    : std::runtime_error(msg.toStdString()),
      sqlstate(std::move(state)),
      message(std::move(msg)),
      detail(std::move(det)),
      hint(std::move(hnt)) {}

PgQueryResult::PgQueryResult(pg_result *result) : m_result(result) {}
PgQueryResult::~PgQueryResult() {
    if (m_result) PQclear(m_result);
}
PgQueryResult::PgQueryResult(PgQueryResult &&other) noexcept : m_result(other.m_result) { other.m_result = nullptr; }
PgQueryResult &PgQueryResult::operator=(PgQueryResult &&other) noexcept {
    if (this != &other) {
        if (m_result) PQclear(m_result);
        m_result = other.m_result;
        other.m_result = nullptr;
    }
    return *this;
}
int PgQueryResult::rows() const { return m_result ? PQntuples(m_result) : 0; }
int PgQueryResult::columns() const { return m_result ? PQnfields(m_result) : 0; }
QString PgQueryResult::columnName(int column) const { return QString::fromUtf8(PQfname(m_result, column)); }
unsigned PgQueryResult::columnType(int column) const { return PQftype(m_result, column); }
bool PgQueryResult::isNull(int row, int column) const { return PQgetisnull(m_result, row, column) != 0; }
// Copies the value; an SQL NULL comes out empty too, so only isNull() tells them apart.
QByteArray PgQueryResult::bytes(int row, int column) const {
    return QByteArray(PQgetvalue(m_result, row, column), PQgetlength(m_result, row, column));
}
QByteArrayView PgQueryResult::view(int row, int column) const {
    return QByteArrayView(PQgetvalue(m_result, row, column), PQgetlength(m_result, row, column));
}
qint64 PgQueryResult::affectedRows() const {
    // libpq gives the count as text: "3" after an UPDATE of three rows, and "" for a command
    // without a count, which becomes 0.
    const char *n = m_result ? PQcmdTuples(m_result) : nullptr;
    return n && *n ? QByteArray(n).toLongLong() : 0;
}
