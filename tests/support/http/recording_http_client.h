#pragma once

#include <QList>

#include "core/services/http_client.h"

// Keeps every request it is given (body kind and time-out included, which never reach a
// server) and passes it on to the real transport.
class RecordingHttpClient : public HttpClient {
public:
    explicit RecordingHttpClient(HttpClientPtr inner) : m_inner(std::move(inner)) {}
    QCoro::Task<HttpResponse> send(HttpRequest request) override {
        m_requests.append(request);
        return m_inner->send(std::move(request));
    }
    const QList<HttpRequest> &requests() const { return m_requests; }

private:
    HttpClientPtr m_inner;
    QList<HttpRequest> m_requests;
};
