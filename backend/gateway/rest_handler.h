#pragma once

#include <QString>

#include "http_reply.h"
#include "pg_pool.h"
#include "schema_catalog.h"

struct RequestAuth;

// The PostgREST surface: /rest/v1/<table> (GET, HEAD, POST, PATCH, DELETE) and
// /rest/v1/rpc/<function> (POST, GET). Each request is one transaction as the caller's role.
class RestHandler {
public:
    static constexpr qint64 kMaxRows = 1000;

    RestHandler(PgPool &pool, SchemaCatalog &catalog);

    HttpReply table(const GatewayRequest &request, const RequestAuth &auth, const QString &name);
    HttpReply rpc(const GatewayRequest &request, const RequestAuth &auth, const QString &name);

    // Reads the catalogue now (at start, after the migrations).
    void reloadCatalog();

private:
    const SchemaCatalog::Table *findTable(const QString &name);
    bool reloadOnMiss();

    HttpReply read(const GatewayRequest &request, const RequestAuth &auth, const SchemaCatalog::Table &table);
    HttpReply insert(const GatewayRequest &request, const RequestAuth &auth, const SchemaCatalog::Table &table);
    HttpReply update(const GatewayRequest &request, const RequestAuth &auth, const SchemaCatalog::Table &table);
    HttpReply remove(const GatewayRequest &request, const RequestAuth &auth, const SchemaCatalog::Table &table);

    PgPool &m_pool;
    SchemaCatalog &m_catalog;
    qint64 m_lastReloadMs = 0;
};
