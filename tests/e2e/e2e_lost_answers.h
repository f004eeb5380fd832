#pragma once

// Answers lost on the way back from the local back end: the device's transport goes through the
// dropping proxy, which forwards each request whole and throws away the cued replies.

#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>
#include <memory>

#include "core/services/http_client.h"
#include "core/services/qt_http_client.h"
#include "tests/support/backend/test_http_client.h"
#include "tests/support/proxy/reply_dropping_proxy.h"

namespace e2e {

// Through the test's proxy while it lives; a request sent after it is gone fails.
class ViaProxy : public HttpClient {
public:
    explicit ViaProxy(const ReplyDroppingProxy &proxy) : m_proxy(&proxy), m_inner(std::make_shared<QtHttpClient>()) {}
    QCoro::Task<HttpResponse> send(HttpRequest request) override {
        if (!m_proxy) throw HttpClientException(QStringLiteral("the test's proxy is gone"), request.url);
        request.url.setPort(m_proxy->port());
        return m_inner->send(std::move(request));
    }

private:
    QPointer<const ReplyDroppingProxy> m_proxy;
    HttpClientPtr m_inner;
};

class LostAnswers {
public:
    explicit LostAnswers(ReplyDroppingProxy &proxy) : m_proxy(proxy) {}

    // Loses the answer to the next request on `path` and to the network layer's own resend of it.
    void lose(const QString &path) {
        m_cues << qMakePair(path, int(m_proxy.dropped().size()));
        m_proxy.dropNextReply(path, 2);
    }
    // A resend that did not happen leaves its cue: a bare request takes it.
    void takeLeftoverCues() {
        TestHttpClient direct(m_proxy.baseUrl());
        for (const auto &[path, before] : std::as_const(m_cues)) {
            int taken = 0;
            for (qsizetype i = before; i < m_proxy.dropped().size(); ++i) taken += m_proxy.dropped().at(i).path.startsWith(path);
            for (; taken < 2; ++taken) direct.postJson(path, {});
        }
        m_cues.clear();
    }

private:
    ReplyDroppingProxy &m_proxy;
    QList<QPair<QString, int>> m_cues;
};

// Through the answer-losing proxy. When armed, the next write to `path` loses its answer
// (and the transport's own resend of it, when one happens); a cue left unused is taken at once
// so no later request of the same call loses its answer by mistake.
//
// A test's proxy lives in its scope, while a screen's read started there may still be on its way
// after it: a request sent or resumed once the proxy is gone fails instead of reaching it.
class LosingTransport : public HttpClient {
public:
    LosingTransport(ReplyDroppingProxy &proxy, QString path)
        : m_proxy(&proxy), m_path(std::move(path)), m_inner(std::make_shared<QtHttpClient>()) {}
    void loseNextWrite(const QByteArray &method) { m_armed = method; }

    QCoro::Task<HttpResponse> send(HttpRequest request) override {
        const QPointer<ReplyDroppingProxy> proxy = m_proxy;
        if (!proxy) throw HttpClientException(QStringLiteral("the test's proxy is gone"), request.url);
        const bool lose = !m_armed.isEmpty() && request.method == m_armed && request.url.path() == m_path;
        qsizetype before = 0;
        if (lose) {
            m_armed.clear();
            before = proxy->dropped().size();
            proxy->dropNextReply(m_path, 2);
        }
        request.url.setPort(proxy->port());
        std::exception_ptr failure;
        HttpResponse response;
        try {
            response = co_await m_inner->send(request);
        } catch (...) {
            failure = std::current_exception();
        }
        if (lose) {
            HttpRequest probe;
            probe.url = request.url;
            probe.url.setQuery(QString());
            for (qsizetype taken = proxy ? proxy->dropped().size() - before : 2; taken < 2 && proxy; ++taken) {
                try {
                    co_await m_inner->send(probe);
                } catch (...) {
                }
            }
        }
        if (failure) std::rethrow_exception(failure);
        co_return response;
    }

private:
    QPointer<ReplyDroppingProxy> m_proxy;
    const QString m_path;
    HttpClientPtr m_inner;
    QByteArray m_armed;
};

}  // namespace e2e
