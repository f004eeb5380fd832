#pragma once

#include <memory>

#include "core/services/http_client.h"
#include "core/utils/await_guard.h"

class QNetworkAccessManager;

// The real transport. TLS uses Qt's certificate verification and SSL errors are never ignored;
// plain http is refused unless the host is loopback, also for every redirect hop; an https
// request never follows a redirect to http. The request's time-out covers the whole exchange and
// runs on Clock.
class QtHttpClient : public HttpClient, public AwaitOwner {
public:
    QtHttpClient();
    ~QtHttpClient() override;

    QCoro::Task<HttpResponse> send(HttpRequest request) override;

private:
    QCoro::Task<HttpResponse> sendOnce(HttpRequest request);
    std::unique_ptr<QNetworkAccessManager> m_nam;
};
