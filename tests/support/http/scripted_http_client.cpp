/*
 * Stands in for the network: send records a request, finds what was scripted for its path and
 * either returns a response or throws HttpClientException. Queued answers are Steps, used up one
 * per request, while handlers and permanent failures stay until clearRoutes. The answer method
 * turns a Step into a result, waiting first when the test holds the reply. The last methods read
 * back the recorded requests.
 */
#include "scripted_http_client.h"

#include <QJsonArray>
#include <QJsonDocument>

HttpResponse jsonResponse(int status, const QJsonValue &body, const QString &contentType) {
    HttpResponse r;
    r.statusCode = status;
    // QJsonDocument takes only an array or an object at the top, so the rest needs its own branch:
    // [1, 2] gives "[1,2]", but 7 gives "null".
    r.body = body.isArray()    ? QJsonDocument(body.toArray()).toJson(QJsonDocument::Compact)
             : body.isObject() ? QJsonDocument(body.toObject()).toJson(QJsonDocument::Compact)
                               : QByteArray("null");
    if (!contentType.isEmpty()) r.headers.set(QStringLiteral("Content-Type"), contentType);
    r.contentLength = r.body.size();
    return r;
}

HttpResponse rawResponse(int status, const QByteArray &body, const QString &contentType) {
    HttpResponse r;
    r.statusCode = status;
    r.body = body;
    if (!contentType.isEmpty()) r.headers.set(QStringLiteral("Content-Type"), contentType);
    r.contentLength = r.body.size();
    return r;
}

void ScriptedHttpClient::reply(HttpResponse response) { m_script.push_back(Step{std::move(response), nullptr}); }

// A Step with neither response nor held reply makes answer throw. A count of 0 queues nothing.
void ScriptedHttpClient::failNetwork(int times) {
    for (int i = 0; i < times; ++i) m_script.push_back(Step{std::nullopt, nullptr});
}

// The test and the queued Step share the reply, so the test can release it before or after a
// request has taken it.
std::shared_ptr<HeldReply> ScriptedHttpClient::hold() {
    auto held = std::make_shared<HeldReply>();
    m_script.push_back(Step{std::nullopt, held});
    return held;
}

void ScriptedHttpClient::queueJson(const QString &path, int status, const QJsonValue &body) {
    m_queued[path].push_back(Step{jsonResponse(status, body), nullptr});
}

void ScriptedHttpClient::queueFailure(const QString &path) { m_queued[path].push_back(Step{std::nullopt, nullptr}); }

std::shared_ptr<HeldReply> ScriptedHttpClient::hold(const QString &path) {
    auto held = std::make_shared<HeldReply>();
    m_queued[path].push_back(Step{std::nullopt, held});
    return held;
}

// A second call for the same path replaces the first handler.
void ScriptedHttpClient::onJson(const QString &path, int status, const QJsonValue &body) {
    // Serialised once: every request gets the same bytes, as from a server.
    on(path, [answer = jsonResponse(status, body)](const HttpRequest &) { return answer; });
}

// A request already waiting on a held reply is not ended by this, since it took its Step out of
// the queue.
void ScriptedHttpClient::clearRoutes() {
    m_script.clear();
    m_queued.clear();
    m_handlers.clear();
    m_failing.clear();
}

QCoro::Task<HttpResponse> ScriptedHttpClient::send(HttpRequest request) {
    requests.append(request);
    // The query plays no part in matching: "/items?id=1" is answered as "/items".
    const QString path = request.url.path();
    // Checked before the queues, so a failing path uses up no queued reply.
    if (m_failing.contains(path)) throw HttpClientException(QStringLiteral("Connection refused"), request.url);
    // A drained queue stays in the hash, hence the test for empty. The Step is taken out before
    // the wait, so a second request meanwhile gets the next one and the test may go on queueing.
    if (auto queued = m_queued.find(path); queued != m_queued.end() && !queued->empty()) {
        Step step = std::move(queued->front());
        queued->pop_front();
        auto answered = answer(std::move(step), std::move(request));
        co_return co_await std::move(answered);
    }
    if (!m_script.empty()) {
        Step step = std::move(m_script.front());
        m_script.pop_front();
        auto answered = answer(std::move(step), std::move(request));
        co_return co_await std::move(answered);
    }
    if (auto handler = m_handlers.constFind(path); handler != m_handlers.constEnd()) {
        HttpResponse r = (*handler)(request);
        r.request = request;
        co_return r;
    }
    unscripted << path;
    throw HttpClientException(QStringLiteral("unscripted request"), request.url);
}

QCoro::Task<HttpResponse> ScriptedHttpClient::answer(Step step, HttpRequest request) {
    if (step.held) {
        const auto held = step.held;
        // The limit is fixed when the wait starts; changing the setting later does not affect this
        // request.
        auto released = held->wait(m_heldRepliesTimeOut ? std::optional(request.timeout) : std::nullopt);
        const bool inTime = co_await released;
        // Covers both ways a held request fails: its time ran out, or fail() fired the event
        // without a response.
        if (!inTime || !held->response()) throw HttpClientException(QStringLiteral("held request failed"), request.url);
        step.response = held->response();
    }
    if (!step.response) throw HttpClientException(QStringLiteral("Connection refused"), request.url);
    HttpResponse r = *step.response;
    r.request = request;
    co_return r;
}

QList<HttpRequest> ScriptedHttpClient::to(const QString &path) const {
    QList<HttpRequest> out;
    for (const auto &r : requests) {
        if (r.url.path() == path) out.append(r);
    }
    return out;
}

QStringList ScriptedHttpClient::paths() const {
    QStringList out;
    for (const auto &r : requests) out << r.url.path();
    return out;
}

// The index must be within requests. A body that is not a JSON object gives an empty one.
QJsonObject ScriptedHttpClient::bodyOf(int i) const { return QJsonDocument::fromJson(requests.at(i).body).object(); }

// Searches from the newest request back. An empty result may also mean that no request went to the
// path, which count() can tell.
QJsonObject ScriptedHttpClient::lastBody(const QString &path) const {
    for (auto it = requests.crbegin(); it != requests.crend(); ++it) {
        if (it->url.path() == path) return QJsonDocument::fromJson(it->body).object();
    }
    return {};
}
