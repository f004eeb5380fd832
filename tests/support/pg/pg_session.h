#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <memory>

#include <libpq-fe.h>

class PgConnection;

// What one statement gave: rows as JSON objects keyed by column name (booleans, numbers and
// json/jsonb columns keep their JSON types; everything else is text; NULL is null).
struct PgResult {
    bool ok = false;
    QString error;     // the server's primary message
    QString sqlState;  // such as "23505" or "42501"
    QStringList columns;  // in select-list order (row objects are ordered by name)
    QJsonArray rows;
    int affected = 0;  // rows inserted, updated or deleted

    // First column of the first row (null when there is none).
    QJsonValue scalar() const;
    QJsonObject object() const { return scalar().toObject(); }
};

// A database connection for tests, normally as the superuser of the test cluster, acting as a
// caller exactly as the gateway does. Parameters are bound ($1, $2, ...); a null QVariant is
// SQL NULL.
class PgSession {
public:
    explicit PgSession(const QByteArray &conninfo);
    ~PgSession();
    PgSession(const PgSession &) = delete;
    PgSession &operator=(const PgSession &) = delete;

    bool isOpen() const;
    QString error() const;
    PGconn *handle() const;
    PgConnection &connection() const { return *m_conn; }

    // One statement (bound parameters allow no more).
    PgResult exec(const QString &sql, const QVariantList &params = {}) const;

    // As a request of the gateway would run: inside one transaction "SET LOCAL ROLE <role>" and
    // request.jwt.claims set (transaction-local) to the claims, then the statement; committed
    // when it succeeds, rolled back otherwise.
    PgResult execAs(const QString &role, const QJsonObject &claims, const QString &sql,
                    const QVariantList &params = {}, const QJsonObject &headers = {}) const;

    // A server function called by named arguments, as the RPC endpoint does; the answer is in
    // scalar() (jsonb as JSON, other types converted as in PgResult). `headers`: the request's
    // headers as the gateway passes them (lower-case names).
    PgResult rpcAs(const QString &role, const QJsonObject &claims, const QString &function,
                   const QJsonObject &args = {}, const QJsonObject &headers = {}) const;

private:
    std::unique_ptr<PgConnection> m_conn;
    QString m_error;
};
