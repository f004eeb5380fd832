#pragma once

#include <QList>
#include <memory>

#include "core/services/http_client.h"

// Keeps every request it is given (body kind and time-out included, which never reach a
// server) and passes it on to the real transport.
class RecordingHttpClient : public HttpClient {
public:
    explicit RecordingHttpClient(HttpClientPtr inner) : m_inner(std::move(inner)) {}
    QCoro::Task<HttpResponse> send(HttpRequest request) override {
        m_requests.append(request);
        // The count lives apart from this client, which may go while an answer is on its way.
        const std::shared_ptr<int> waiting = m_waiting;
        ++*waiting;
        struct Answered {
            std::shared_ptr<int> waiting;
            ~Answered() { --*waiting; }
        } answered{waiting};
        QCoro::Task<HttpResponse> sent = m_inner->send(std::move(request));
        co_return co_await sent;
    }
    const QList<HttpRequest> &requests() const { return m_requests; }
    // Requests sent and not answered yet: a test that counts requests from some moment on waits
    // for this to be 0 first, or an answer already on its way reads as news.
    int waiting() const { return *m_waiting; }

private:
    HttpClientPtr m_inner;
    QList<HttpRequest> m_requests;
    std::shared_ptr<int> m_waiting = std::make_shared<int>(0);
};
