#pragma once

// Answers lost on the way back from the local back end: the device's transport goes through the
// dropping proxy, which forwards each request whole and throws away the cued replies.

#include <QList>
#include <QPair>
#include <QString>
#include <memory>

#include "core/services/http_client.h"
#include "core/services/qt_http_client.h"
#include "tests/support/backend/test_http_client.h"
#include "tests/support/proxy/reply_dropping_proxy.h"

namespace e2e {

class ViaProxy : public HttpClient {
public:
    explicit ViaProxy(const ReplyDroppingProxy &proxy) : m_proxy(proxy), m_inner(std::make_shared<QtHttpClient>()) {}
    QCoro::Task<HttpResponse> send(HttpRequest request) override {
        request.url.setPort(m_proxy.port());
        return m_inner->send(std::move(request));
    }

private:
    const ReplyDroppingProxy &m_proxy;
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

}  // namespace e2e
