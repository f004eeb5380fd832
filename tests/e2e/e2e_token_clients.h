#pragma once

// Back-end clients of people working on other installations: each holds the store token the
// gateway issued to that person (which the gateway records), and records its own requests.

#include <QJsonDocument>
#include <QJsonObject>
#include <memory>

#include "core/services/qt_http_client.h"
#include "core/services/supabase_client.h"
#include "tests/support/backend/backend_fixture.h"
#include "tests/support/http/recording_http_client.h"
#include "tests/support/pg/pg_fixture.h"

namespace e2e {

struct TokenClient {
    std::shared_ptr<RecordingHttpClient> transport;
    std::shared_ptr<SupabaseClient> client;
    QString token;

    SupabaseClient *get() const { return client.get(); }
    int requestsTo(const QString &pathEnd) const {
        int n = 0;
        for (const HttpRequest &r : transport->requests()) n += r.url.path().endsWith(pathEnd) ? 1 : 0;
        return n;
    }
};

// The store token of `who` for `storeId`, from the gateway's token endpoint; empty when refused.
inline QCoro::Task<QString> requestStoreToken(QString baseUrl, PgFixture::Account who, QString storeId) {
    QtHttpClient http;
    HttpRequest request;
    request.method = "POST";
    request.url = QUrl(baseUrl + QStringLiteral("/api/auth/pos-jwt"));
    request.headers.set(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
    const QJsonObject body{{QStringLiteral("phone"), who.phone},
                           {QStringLiteral("password"), who.password},
                           {QStringLiteral("store_id"), storeId},
                           {QStringLiteral("supports_refresh"), false}};
    request.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    const HttpResponse response = co_await http.send(request);
    co_return QJsonDocument::fromJson(response.body).object().value(QStringLiteral("pos_jwt")).toString();
}

// A plain client of the back end holding the store token of `who` for `storeId`, over `transport`
// (the real one when none); none when the gateway refuses it. `realtimeToo` hands the token to its
// realtime client as well, as a signed-in device does.
inline QCoro::Task<std::shared_ptr<SupabaseClient>> storeTokenClient(const BackendFixture *backend, PgFixture::Account who,
                                                                     QString storeId, HttpClientPtr transport = {},
                                                                     RealtimeSocketFactory sockets = {},
                                                                     bool realtimeToo = false) {
    const QString token = co_await requestStoreToken(backend->baseUrl(), who, storeId);
    std::shared_ptr<SupabaseClient> client;
    if (token.isEmpty()) co_return client;
    if (!transport) transport = std::make_shared<QtHttpClient>();
    client = std::make_shared<SupabaseClient>(backend->baseUrl() + QStringLiteral("/supabase"), backend->anonKey(),
                                              std::move(transport), std::move(sockets));
    client->setAuthorizationBearer(token);
    if (realtimeToo) co_await client->realtime().setAuth(token);
    co_return client;
}

inline QCoro::Task<std::shared_ptr<TokenClient>> signInElsewhere(const BackendFixture *backend, PgFixture::Account who,
                                                                  QString storeId) {
    auto out = std::make_shared<TokenClient>();
    out->token = co_await requestStoreToken(backend->baseUrl(), who, storeId);
    out->transport = std::make_shared<RecordingHttpClient>(std::make_shared<QtHttpClient>());
    out->client = std::make_shared<SupabaseClient>(backend->baseUrl() + QStringLiteral("/supabase"), backend->anonKey(),
                                                   out->transport);
    out->client->setAuthorizationBearer(out->token);
    out->client->setRestHeader(QStringLiteral("x-store-id"), storeId);
    const QString token = out->token;
    co_await out->client->realtime().setAuth(token);
    co_return out;
}

}  // namespace e2e
