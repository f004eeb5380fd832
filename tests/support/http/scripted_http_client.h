#pragma once

#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/services/http_client.h"
#include "core/utils/async_tools.h"

// A JSON answer: an array or an object as sent, anything else as "null".
HttpResponse jsonResponse(int status, const QJsonValue &body,
                          const QString &contentType = QStringLiteral("application/json; charset=utf-8"));
// Any body with the given type (none when empty).
HttpResponse rawResponse(int status, const QByteArray &body, const QString &contentType);

// A reply the test gives later; the request waits for it.
class HeldReply {
public:
    void release(HttpResponse response) {
        m_response = std::move(response);
        m_event.fire();
    }
    // The request fails like a lost connection.
    void fail() { m_event.fire(); }
    bool released() const { return m_event.isFired(); }
    int waiting() const { return m_event.waiting(); }
    // Name the awaiter before awaiting it (`auto w = held->wait(); co_await w;`).
    OneShotEvent::Awaiter wait(std::optional<std::chrono::milliseconds> timeout = std::nullopt) {
        return m_event.wait(timeout);
    }
    const std::optional<HttpResponse> &response() const { return m_response; }

private:
    OneShotEvent m_event;
    std::optional<HttpResponse> m_response;
};

// A transport answered from a script. Each request takes, in this order: a failure set for its
// URL path for good; the next reply queued for its path; the next reply queued for any path;
// the standing handler of its path. A request that finds none fails like a lost connection and
// its path is kept in `unscripted`, so a test tells an unexpected request from an expected
// failure. Every request is kept.
class ScriptedHttpClient : public HttpClient {
public:
    using Handler = std::function<HttpResponse(const HttpRequest &)>;

    // Answers for any path, in the order given.
    void reply(HttpResponse response);
    void replyJson(int status, const QJsonObject &body) { reply(jsonResponse(status, body)); }
    void failNetwork(int times = 1);
    std::shared_ptr<HeldReply> hold();

    // Answers for the next requests to one path.
    void queueJson(const QString &path, int status, const QJsonValue &body);
    void queueFailure(const QString &path);
    std::shared_ptr<HeldReply> hold(const QString &path);

    // Standing answers for every request to one path.
    void on(const QString &path, Handler handler) { m_handlers.insert(path, std::move(handler)); }
    void onJson(const QString &path, int status, const QJsonValue &body);
    void failAlways(const QString &path) { m_failing.insert(path); }
    // Held replies end their request at its own time-out, as a real transport would; off, they
    // wait for the test however far the clock runs.
    void setHeldRepliesTimeOut(bool on) { m_heldRepliesTimeOut = on; }
    // Forgets every scripted answer; the requests seen so far stay.
    void clearRoutes();

    QCoro::Task<HttpResponse> send(HttpRequest request) override;

    QList<HttpRequest> to(const QString &path) const;
    int count(const QString &path) const { return int(to(path).size()); }
    QStringList paths() const;
    // The JSON object body of the i-th request, or of the last one to `path`.
    QJsonObject bodyOf(int i) const;
    QJsonObject lastBody(const QString &path) const;
    // Replies queued for any path and not yet taken.
    int scriptLeft() const { return int(m_script.size()); }

    QList<HttpRequest> requests;
    QStringList unscripted;

private:
    struct Step {
        std::optional<HttpResponse> response;  // none: the connection fails (unless held)
        std::shared_ptr<HeldReply> held;
    };
    QCoro::Task<HttpResponse> answer(Step step, HttpRequest request);

    std::deque<Step> m_script;
    QHash<QString, std::deque<Step>> m_queued;
    QHash<QString, Handler> m_handlers;
    QSet<QString> m_failing;
    bool m_heldRepliesTimeOut = true;
};
