#pragma once

#include <libpq-fe.h>

#include <QByteArray>
#include <functional>
#include <vector>

// One statement as one gateway request: its own transaction as `role` under the caller's claims.
// `read`, when given, sees the result of a statement that succeeded.
inline bool asRoleRequestRead(PGconn *conn, const char *role, const QByteArray &claims, const char *sql,
                              const std::vector<QByteArray> &values, const std::function<void(const PGresult *)> &read) {
    PQclear(PQexec(conn, "BEGIN"));
    PQclear(PQexec(conn, (QByteArray("SET LOCAL ROLE ") + role).constData()));
    const char *claimParams[] = {claims.constData()};
    PQclear(PQexecParams(conn, "SELECT set_config('request.jwt.claims', $1, true)", 1, nullptr, claimParams, nullptr, nullptr, 0));
    std::vector<const char *> params;
    for (const QByteArray &v : values) params.push_back(v.constData());
    PGresult *r = PQexecParams(conn, sql, int(params.size()), nullptr, params.data(), nullptr, nullptr, 0);
    const ExecStatusType status = PQresultStatus(r);
    const bool ok = status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK;
    if (ok && read) read(r);
    PQclear(r);
    PQclear(PQexec(conn, ok ? "COMMIT" : "ROLLBACK"));
    return ok;
}

// The same as a signed-in member (the role "authenticated").
inline bool asRequestRead(PGconn *conn, const QByteArray &claims, const char *sql, const std::vector<QByteArray> &values,
                          const std::function<void(const PGresult *)> &read) {
    return asRoleRequestRead(conn, "authenticated", claims, sql, values, read);
}

// The same; `first`, when given, receives the first column of the first row.
inline bool asRequest(PGconn *conn, const QByteArray &claims, const char *sql, const std::vector<QByteArray> &values,
                      QByteArray *first = nullptr) {
    return asRequestRead(conn, claims, sql, values, [first](const PGresult *r) {
        if (first && PQntuples(r) > 0) *first = PQgetvalue(r, 0, 0);
    });
}
