#pragma once

#include <QJsonObject>
#include <QString>
#include <memory>

#include <qcoro/qcorotask.h>

#include "core/services/functions_client.h"
#include "core/services/http_client.h"
#include "core/services/postgrest_client.h"
#include "core/services/realtime_client.h"
#include "core/services/storage_client.h"

// The back-end client: tables and server functions ("/rest/v1"), Realtime ("/realtime/v1"),
// Storage ("/storage/v1") and Functions ("/functions/v1") under one back-end base URL, all sent
// through one HttpClient. Every request carries "apikey: <anonymous key>"; table requests carry
// the shared REST headers, whose "Authorization" starts as "Bearer <anonymous key>".
class SupabaseClient {
public:
    // Throws StateError when the base URL is neither https nor http to a loopback host.
    SupabaseClient(const QString &backendBaseUrl, QString anonKey, HttpClientPtr http,
                   RealtimeSocketFactory socketFactory = {});
    ~SupabaseClient();
    SupabaseClient(const SupabaseClient &) = delete;
    SupabaseClient &operator=(const SupabaseClient &) = delete;

    const QString &backendBaseUrl() const { return m_baseUrl; }
    const QString &anonKey() const { return m_anonKey; }
    const HttpClientPtr &httpClient() const { return m_http; }

    // The headers every table request starts from.
    void setRestHeader(const QString &name, const QString &value);
    void removeRestHeader(const QString &name);
    QString restHeader(const QString &name) const;  // empty when absent
    const HttpHeaders &restHeaders() const;
    void setAuthorizationBearer(const QString &token);

    PostgrestQuery from(const QString &table) const;
    PostgrestQuery rpc(const QString &function, const QJsonObject &params = {}) const;

    RealtimeClient &realtime() { return *m_realtime; }
    RealtimeChannelPtr channel(const QString &name) { return m_realtime->channel(name); }
    QCoro::Task<> removeChannel(RealtimeChannelPtr channel) { return m_realtime->removeChannel(std::move(channel)); }

    const StorageClient &storage() const { return m_storage; }
    const FunctionsClient &functions() const { return m_functions; }

    // Expires with the client. A request holds its transport, not the client, so its answer may
    // come after the client's root has closed; a coroutine that uses the client again after a wait
    // checks this first.
    std::weak_ptr<const int> alive() const { return m_alive; }
    // Throws the connection error once the client behind `alive` has gone.
    static void requireAlive(const std::weak_ptr<const int> &alive);

private:
    QString m_baseUrl;
    QString m_anonKey;
    HttpClientPtr m_http;
    std::shared_ptr<PostgrestClient> m_rest;
    std::unique_ptr<RealtimeClient> m_realtime;
    StorageClient m_storage;
    FunctionsClient m_functions;
    std::shared_ptr<const int> m_alive = std::make_shared<const int>(0);
};
