#pragma once

#include <QString>
#include <atomic>
#include <memory>
#include <mutex>

#include "backend/gateway/http_reply.h"
#include "backend/pg/pg_pool.h"
#include "backend/gateway/page_read_ahead.h"
#include "backend/gateway/schema_catalog.h"

struct RequestAuth;

// The PostgREST surface: /rest/v1/<table> (GET, HEAD, POST, PATCH, DELETE) and
// /rest/v1/rpc/<function> (POST, GET). Each request is one transaction as the caller's role.
class RestHandler {
public:
    static constexpr qint64 kMaxRows = 1000;

    explicit RestHandler(PgPool &pool);

    HttpReply table(const GatewayRequest &request, const RequestAuth &auth, const QString &name);
    HttpReply rpc(const GatewayRequest &request, const RequestAuth &auth, const QString &name);

    // Reads the catalogue now (at start, after the migrations).
    void reloadCatalog();
    // The catalogue as last read; requests keep the one they started with.
    std::shared_ptr<const SchemaCatalog> catalog() const;

private:
    using Catalog = std::shared_ptr<const SchemaCatalog>;
    bool reloadOnMiss();

    HttpReply read(const GatewayRequest &request, const RequestAuth &auth, const SchemaCatalog &catalog,
                   const SchemaCatalog::Table &table);
    HttpReply insert(const GatewayRequest &request, const RequestAuth &auth, const SchemaCatalog &catalog,
                     const SchemaCatalog::Table &table);
    HttpReply update(const GatewayRequest &request, const RequestAuth &auth, const SchemaCatalog &catalog,
                     const SchemaCatalog::Table &table);
    HttpReply remove(const GatewayRequest &request, const RequestAuth &auth, const SchemaCatalog &catalog,
                     const SchemaCatalog::Table &table);

    PgPool &m_pool;
    mutable std::mutex m_catalogMutex;
    Catalog m_catalog;
    std::mutex m_reloadMutex;
    std::atomic<qint64> m_lastReloadMs{0};
    PageReadAhead m_readAhead;
};
