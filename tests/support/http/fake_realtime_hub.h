#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QUrl>
#include <functional>

#include "core/services/realtime_socket.h"
#include "fake_phoenix_server.h"

// An in-memory stand-in for the realtime server: the sockets its factory makes talk to it
// without a network, and nothing reaches the client until pump() runs, so a test decides
// exactly when each open, reply and event lands.
class FakeRealtimeHub {
public:
    enum class JoinReply { Ok, Error, None };

    FakeRealtimeHub();
    ~FakeRealtimeHub();
    FakeRealtimeHub(const FakeRealtimeHub &) = delete;
    FakeRealtimeHub &operator=(const FakeRealtimeHub &) = delete;

    RealtimeSocketFactory factory();

    JoinReply joinReply = JoinReply::Ok;
    bool acceptConnections = true;  // false: an open attempt ends in a close

    // Delivers queued opens, replies and pushes, including those queued meanwhile.
    void pump();

    const QList<PhoenixFrame> &sent() const { return m_sent; }  // frames from the client
    QList<PhoenixFrame> sentWith(const QString &event, const QString &topic = {}) const;
    QStringList joinedTopics() const;  // topics of every phx_join, in order
    int socketsCreated() const { return m_created; }
    bool hasOpenSocket() const;

    // Queued for the current socket; `joinRef` empty uses the latest join of that topic.
    void push(const QString &topic, const QString &event, const QJsonObject &payload, const QString &joinRef = {});
    void pushPostgresChange(const QString &topic, const QJsonObject &data);
    void pushClose(const QString &topic);
    void dropConnection();  // the current socket closes on the next pump()

private:
    class Socket;
    friend class Socket;
    void received(int socketId, const QString &text);
    void queue(std::function<void()> action) { m_queue.append(std::move(action)); }
    Socket *socket(int id) const { return m_sockets.value(id, nullptr); }
    void deliver(int socketId, const QJsonObject &frame);

    QMap<int, Socket *> m_sockets;
    QList<std::function<void()>> m_queue;
    QList<PhoenixFrame> m_sent;
    QMap<QString, QString> m_lastJoinRef;
    int m_created = 0;
    int m_current = 0;
    qint64 m_nextBindingId = 1;
};
