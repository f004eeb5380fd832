#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

class QWebSocket;
class QWebSocketServer;

// One Phoenix frame (protocol 1.0.0 JSON).
struct PhoenixFrame {
    int connection = 0;
    QString topic;
    QString event;
    QJsonObject payload;
    QString ref;
    QString joinRef;
    QJsonObject raw;
};

// A Phoenix realtime server on 127.0.0.1 (a free port) for the back-end client: records every
// frame it receives, answers joins and heartbeats as told, and pushes events on cue. The client's
// base URL is baseUrl(); its socket lands on "/supabase/realtime/v1/websocket".
class FakePhoenixServer : public QObject {
    Q_OBJECT
public:
    enum class JoinReply { Ok, Error, None };

    explicit FakePhoenixServer(QObject *parent = nullptr);
    ~FakePhoenixServer() override;

    bool start();
    quint16 port() const;
    QString baseUrl() const;  // "http://127.0.0.1:<port>/supabase"

    void setJoinReply(JoinReply reply) { m_joinReply = reply; }
    void setReplyToHeartbeats(bool reply) { m_replyHeartbeats = reply; }

    const QList<PhoenixFrame> &frames() const { return m_frames; }
    QList<PhoenixFrame> framesWith(const QString &event, const QString &topic = {}) const;
    const QList<QUrl> &connectionUrls() const { return m_urls; }
    int openConnections() const { return int(m_sockets.size()); }

    // To every open connection; `joinRef` empty sends null.
    void push(const QString &topic, const QString &event, const QJsonObject &payload, const QString &joinRef = {});
    void pushPostgresChange(const QString &topic, const QJsonObject &data, const QJsonArray &ids = {});
    void pushBroadcast(const QString &topic, const QString &event, const QJsonObject &payload);
    void dropConnections();

private:
    void onNewConnection();
    void onText(QWebSocket *socket, int connection, const QString &text);
    void send(QWebSocket *socket, const QJsonObject &frame);

    QWebSocketServer *m_server;
    QList<QWebSocket *> m_sockets;
    QList<PhoenixFrame> m_frames;
    QList<QUrl> m_urls;
    JoinReply m_joinReply = JoinReply::Ok;
    bool m_replyHeartbeats = true;
    int m_nextConnection = 0;
    qint64 m_nextBindingId = 1000;
};
