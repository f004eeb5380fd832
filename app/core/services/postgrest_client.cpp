/*
 * Hands out query builders that share ownership of this client, so it outlives them, and that read
 * its address, transport and headers only when a request is built or sent.
 */
#include "core/services/postgrest_client.h"

// Uses new because std::make_shared can't reach the private constructor.
std::shared_ptr<PostgrestClient> PostgrestClient::create(QUrl restUrl, HttpClientPtr http, HttpHeaders headers) {
    return std::shared_ptr<PostgrestClient>(new PostgrestClient(std::move(restUrl), std::move(http), std::move(headers)));
}

PostgrestClient::PostgrestClient(QUrl restUrl, HttpClientPtr http, HttpHeaders headers)
    : m_restUrl(std::move(restUrl)), m_http(std::move(http)), m_headers(std::move(headers)) {}

PostgrestQuery PostgrestClient::from(const QString &table) const {
    return PostgrestQuery(shared_from_this(), table);
}

// The arguments travel as the JSON body, so a call without any sends "{}".
PostgrestQuery PostgrestClient::rpc(const QString &function, const QJsonObject &params) const {
    return PostgrestQuery(shared_from_this(), QStringLiteral("rpc/") + function, "POST", QJsonValue(params));
}
