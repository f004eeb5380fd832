/*
 * Holds the base address, transport and shared headers that each query draws on when its request
 * is built, so one header change reaches queries made earlier but not yet sent.
 */
#pragma once

#include <QJsonObject>
#include <QUrl>
#include <memory>

#include "core/services/http_client.h"
#include "core/services/postgrest_query.h"

// The table interface of the back end (".../rest/v1"): its shared headers and its query builders.
class PostgrestClient : public std::enable_shared_from_this<PostgrestClient> {
public:
    // The only way in: from() and rpc() call shared_from_this(), which needs an object already
    // owned by a shared_ptr.
    static std::shared_ptr<PostgrestClient> create(QUrl restUrl, HttpClientPtr http, HttpHeaders headers);

    PostgrestQuery from(const QString &table) const;
    PostgrestQuery rpc(const QString &function, const QJsonObject &params = {}) const;

    // A request already built keeps its copy of the old headers; executeAgain notices the change
    // and builds anew.
    void setHeader(const QString &name, const QString &value) { m_headers.set(name, value); }
    void removeHeader(const QString &name) { m_headers.remove(name); }
    QString header(const QString &name) const { return m_headers.value(name); }
    const HttpHeaders &headers() const { return m_headers; }

    const QUrl &restUrl() const { return m_restUrl; }
    const HttpClientPtr &http() const { return m_http; }

private:
    PostgrestClient(QUrl restUrl, HttpClientPtr http, HttpHeaders headers);
    QUrl m_restUrl;
    HttpClientPtr m_http;
    HttpHeaders m_headers;
};
