#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QUrl>
#include <QUrlQuery>
#include <QWebSocket>
#include <QWebSocketServer>
#include <QtTest>
#include <memory>

#include "backend/realtime/realtime_hub.h"

// A bare Phoenix vsn 1.0.0 client over a real WebSocket: it sends frames as given and keeps
// every frame it receives, so a test can assert exact shapes.
class PhoenixTestClient : public QObject {
public:
    static constexpr int kWaitMs = 5000;
    // A slower build (the sanitizer's) runs its tests with every limit scaled by this.
    static int timeFactor() { return qMax(1, qEnvironmentVariableIntValue("MELVORA_TEST_TIME_FACTOR")); }
    static int waitMs() { return kWaitMs * timeFactor(); }

    explicit PhoenixTestClient(const QUrl &url) {
        connect(&m_socket, &QWebSocket::textMessageReceived, this, [this](const QString &text) {
            m_frames.append(QJsonDocument::fromJson(text.toUtf8()).object());
        });
        m_socket.open(url);
    }

    bool waitConnected() {
        return QTest::qWaitFor([&] { return m_socket.state() == QAbstractSocket::ConnectedState; }, waitMs());
    }

    QString nextRef() { return QString::number(++m_ref); }

    void send(const QJsonObject &frame) {
        m_socket.sendTextMessage(QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact)));
    }
    // Sends a frame and answers its ref.
    QString push(const QString &topic, const QString &event, const QJsonObject &payload,
                 const QString &joinRef = QString()) {
        const QString ref = nextRef();
        QJsonObject f{{"topic", topic}, {"event", event}, {"payload", payload}, {"ref", ref}};
        if (!joinRef.isEmpty()) f.insert("join_ref", joinRef);
        send(f);
        return ref;
    }

    // The reply to `ref`, waiting a few seconds at most.
    std::optional<QJsonObject> replyTo(const QString &ref) {
        auto found = [&] { return find([&](const QJsonObject &f) {
            return f.value("event").toString() == "phx_reply" && f.value("ref").toString() == ref; }); };
        (void)QTest::qWaitFor([&] { return found().has_value(); }, waitMs());
        return found();
    }
    // The first frame of `event` on `topic`, waiting a few seconds at most.
    std::optional<QJsonObject> waitFor(const QString &topic, const QString &event) {
        (void)QTest::qWaitFor([&] { return firstOf(topic, event).has_value(); }, waitMs());
        return firstOf(topic, event);
    }
    std::optional<QJsonObject> firstOf(const QString &topic, const QString &event) const {
        return find([&](const QJsonObject &f) {
            return f.value("topic").toString() == topic && f.value("event").toString() == event; });
    }
    int countOf(const QString &topic, const QString &event) const {
        int n = 0;
        for (const QJsonObject &f : m_frames)
            n += f.value("topic").toString() == topic && f.value("event").toString() == event;
        return n;
    }

    // Joins and answers the join reply; the join ref is the ref of the join.
    std::optional<QJsonObject> join(const QString &topic, const QJsonObject &config, const QString &token,
                     QString *joinRef = nullptr) {
        QJsonObject payload{{"config", config}};
        if (!token.isNull()) payload.insert("access_token", token);
        const QString ref = nextRef();
        send({{"topic", topic}, {"event", "phx_join"}, {"payload", payload}, {"ref", ref}, {"join_ref", ref}});
        if (joinRef) *joinRef = ref;
        return replyTo(ref);
    }

    // Everything the hub sent before it answers this heartbeat has arrived once the answer has:
    // frames on one socket keep their order.
    bool sync() {
        const QString ref = push("phoenix", "heartbeat", {});
        return replyTo(ref).has_value();
    }

    void clear() { m_frames.clear(); }
    const QList<QJsonObject> &frames() const { return m_frames; }
    QWebSocket &socket() { return m_socket; }

private:
    template <typename P>
    std::optional<QJsonObject> find(P pred) const {
        for (const QJsonObject &f : m_frames)
            if (pred(f)) return f;
        return std::nullopt;
    }

    QWebSocket m_socket;
    QList<QJsonObject> m_frames;
    int m_ref = 0;
};

// Join config as realtime clients send it.
inline QJsonObject changesConfig(const QJsonArray &changes, bool self = false, bool ack = false) {
    return {{"broadcast", QJsonObject{{"self", self}, {"ack", ack}}},
            {"presence", QJsonObject{{"key", ""}}},
            {"postgres_changes", changes}};
}

inline QJsonObject change(const QString &event, const QString &table, const QString &filter = QString()) {
    QJsonObject c{{"event", event}, {"schema", "public"}, {"table", table}};
    if (!filter.isNull()) c.insert("filter", filter);
    return c;
}

// The hub behind a loopback WebSocket server that hands it each socket, as the gateway does.
inline std::unique_ptr<QWebSocketServer> serveHub(RealtimeHub *hub) {
    auto server = std::make_unique<QWebSocketServer>("realtime-test", QWebSocketServer::NonSecureMode);
    if (!server->listen(QHostAddress::LocalHost, 0)) return nullptr;
    QWebSocketServer *s = server.get();
    QObject::connect(s, &QWebSocketServer::newConnection, hub, [s, hub] {
        while (s->hasPendingConnections()) {
            QWebSocket *socket = s->nextPendingConnection();
            hub->handleConnection(std::unique_ptr<QWebSocket>(socket), socket->requestUrl());
        }
    });
    return server;
}

// A connected client of the hub's socket on `port` with `apikey`; null when it cannot connect.
inline std::unique_ptr<PhoenixTestClient> hubClient(quint16 port, const QString &apikey) {
    QUrl url(QStringLiteral("ws://127.0.0.1:%1/supabase/realtime/v1/websocket").arg(port));
    QUrlQuery q;
    q.addQueryItem("apikey", apikey);
    q.addQueryItem("vsn", "1.0.0");
    url.setQuery(q);
    auto c = std::make_unique<PhoenixTestClient>(url);
    if (!c->waitConnected()) return nullptr;
    return c;
}
