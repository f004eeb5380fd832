#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QWebSocket;
class ChangeFeed;
class ClockTimer;
struct RowChange;

// Server side of the Phoenix channel protocol (vsn 1.0.0, JSON frames) as the Realtime clients
// speak it: row changes of published tables, store-scoped broadcast, heartbeats, token updates.
// Lives on one thread; the gateway hands it upgraded sockets and HTTP broadcast requests.
class RealtimeHub : public QObject {
    Q_OBJECT
public:
    struct HttpAnswer {
        int status = 0;
        QByteArray body;
    };
    // Verifies a JWT and answers its claims, or nullopt when it is not valid (bad signature,
    // expired, wrong audience...).
    using TokenVerifier = std::function<std::optional<QJsonObject>(const QString &token)>;

    RealtimeHub(QString conninfo, TokenVerifier verifyToken, QObject *parent = nullptr);
    ~RealtimeHub() override;

    // Connects to the database and listens for captured changes.
    bool start(QString *error);
    // Takes over an upgraded socket; `requestUrl` carries the query items apikey and vsn.
    void handleConnection(std::unique_ptr<QWebSocket> socket, const QUrl &requestUrl);
    // POST .../api/broadcast with body {messages:[{topic, event, payload}]}; `claims` of the
    // caller's bearer token (nullopt: none or invalid).
    HttpAnswer handleHttpBroadcast(const std::optional<QJsonObject> &claims, const QByteArray &body);

private:
    struct Connection;
    struct Channel;
    struct Binding;

    void onText(Connection *conn, const QString &text);
    void onDisconnected(Connection *conn);
    void handleJoin(Connection *conn, const QJsonObject &msg);
    void handleLeave(Connection *conn, Channel *ch, const QJsonValue &ref);
    void handleAccessToken(Connection *conn, Channel *ch, const QJsonObject &payload);
    void handleBroadcast(Connection *conn, Channel *ch, const QJsonObject &payload,
                         const QJsonValue &ref);
    void deliverBroadcast(const QString &store, const QString &name, const QJsonObject &payload,
                          const Channel *sender);
    void deliverChange(const RowChange &change);
    void closeChannel(Connection *conn, Channel *ch, const QString &reason);
    void removeChannel(Connection *conn, Channel *ch);
    void onFeedLost();
    void scheduleReconnect();

    void send(Connection *conn, const QJsonObject &msg);
    void reply(Connection *conn, const QString &topic, const QJsonValue &joinRef,
               const QJsonValue &ref, const QString &status, const QJsonObject &response);

    std::unique_ptr<ChangeFeed> m_feed;
    TokenVerifier m_verify;
    std::vector<std::unique_ptr<Connection>> m_connections;
    std::shared_ptr<ClockTimer> m_pruneTimer;
    std::shared_ptr<ClockTimer> m_reconnectTimer;
    qint64 m_nextBindingId = 1;
};
