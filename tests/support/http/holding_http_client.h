#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <coroutine>
#include <memory>
#include <vector>

#include <qcoro/qcorotask.h>

#include "core/services/http_client.h"

// A transport in front of another whose reads of chosen tables wait until the test lets them go:
// an answer that comes late, at the moment the test picks, as a slow network may bring it.
// Every other request passes at once.
class HoldingHttpClient : public HttpClient {
public:
    // A request still held when this goes is left where it waits: what sent it may be gone too.
    explicit HoldingHttpClient(HttpClientPtr inner) : m_inner(std::move(inner)) {}

    // From now on the reads of `table` wait.
    void hold(const QString &table) { m_tables.insert(table); }
    // The requests waiting now under `key` (a table's name).
    int held(const QString &key) const { return int(m_waiting.value(key).size()); }
    // The reads of `table` that waited are sent now; the later ones are no longer held.
    void release(const QString &table) {
        m_tables.remove(table);
        sendWaiting(table);
    }
    void releaseAll() {
        m_tables.clear();
        for (const QString &key : m_waiting.keys()) sendWaiting(key);
    }

    QCoro::Task<HttpResponse> send(HttpRequest request) override {
        const QString key = heldAs(request);
        if (!key.isEmpty()) {
            Gate gate{this, key};
            co_await gate;
        }
        QCoro::Task<HttpResponse> answer = m_inner->send(std::move(request));
        co_return co_await std::move(answer);
    }

protected:
    // The key `request` waits under, or empty when it goes at once.
    virtual QString heldAs(const HttpRequest &request) const {
        const QString table = tableOf(request);
        return request.method == "GET" && m_tables.contains(table) ? table : QString();
    }
    // The table a request of the REST interface is about, or empty.
    static QString tableOf(const HttpRequest &request) {
        const QString path = request.url.path();
        const qsizetype at = path.indexOf(QLatin1String("/rest/v1/"));
        return at < 0 ? QString() : path.mid(at + 9);
    }
    void sendWaiting(const QString &key) {
        const std::vector<std::coroutine_handle<>> waiting = m_waiting.take(key);
        for (std::coroutine_handle<> h : waiting) h.resume();
    }

private:
    struct Gate {
        HoldingHttpClient *owner;
        QString key;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> h) { owner->m_waiting[key].push_back(h); }
        void await_resume() const noexcept {}
    };
    HttpClientPtr m_inner;
    QSet<QString> m_tables;
    QHash<QString, std::vector<std::coroutine_handle<>>> m_waiting;
};
