#pragma once

#include <QByteArray>
#include <QHash>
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
// Lives on one thread; every database question goes to the feed's own thread and is answered
// back here in order. A store channel lives only while its holder is a member of the store:
// joins, every broadcast sent or received and every membership change check it again.
class RealtimeHub : public QObject {
    Q_OBJECT
public:
    struct HttpAnswer {
        int status = 0;
        QByteArray body;
    };
    struct Limits {
        int maxChannelsPerSocket = 100;
        qint64 maxMessageBytes = 1024 * 1024;
    };
    // Verifies a JWT and answers its claims, or nullopt when it is not valid (bad signature,
    // expired, wrong audience...).
    using TokenVerifier = std::function<std::optional<QJsonObject>(const QString &token)>;

    RealtimeHub(QString conninfo, TokenVerifier verifyToken, QObject *parent = nullptr);
    ~RealtimeHub() override;

    void setLimits(Limits limits) { m_limits = limits; }
    // Connects to the database and listens for captured changes.
    bool start(QString *error);
    // Takes over an upgraded socket; `requestUrl` carries the query items apikey and vsn.
    void handleConnection(std::unique_ptr<QWebSocket> socket, const QUrl &requestUrl);
    // POST .../api/broadcast with body {messages:[{topic, event, payload}]}; `claims` of the
    // caller's bearer token (nullopt: none or invalid). May be called from any thread but the
    // feed's; the messages go out on the hub's thread.
    HttpAnswer handleHttpBroadcast(const std::optional<QJsonObject> &claims, const QByteArray &body);

private:
    struct Connection;
    struct Channel;
    struct Binding;
    struct ChannelRef {
        quint64 connection = 0;
        QString topic;
        quint64 serial = 0;
    };

    void onText(Connection *conn, const QString &text);
    void onDisconnected(Connection *conn);
    void handleJoin(Connection *conn, const QJsonObject &msg);
    void finishJoin(quint64 connId, std::shared_ptr<Channel> ch, const QJsonValue &ref,
                    const QList<QJsonObject> &wanted, bool databaseUp, const QHash<QString, QStringList> &columns,
                    bool member);
    void handleLeave(Connection *conn, Channel *ch, const QJsonValue &ref);
    void handleAccessToken(Connection *conn, Channel *ch, const QJsonObject &payload);
    void handleBroadcast(Connection *conn, Channel *ch, const QJsonObject &payload, const QJsonValue &ref);
    void broadcast(const QString &store, const QString &name, const QJsonObject &payload,
                   std::optional<ChannelRef> sender, const QString &senderUser, const QJsonValue &ackRef);
    void deliverChange(const RowChange &change);
    void recheckMembers(const QString &store, const QString &user);
    void closeChannel(Connection *conn, Channel *ch, const QString &reason);
    void removeChannel(Connection *conn, Channel *ch);
    void onFeedLost();
    void scheduleReconnect();
    Channel *find(const ChannelRef &ref, Connection **conn);
    ChannelRef refOf(const Connection *conn, const Channel *ch) const;

    void send(Connection *conn, const QJsonObject &msg);
    void reply(Connection *conn, const QString &topic, const QJsonValue &joinRef,
               const QJsonValue &ref, const QString &status, const QJsonObject &response);

    std::unique_ptr<ChangeFeed> m_feed;
    TokenVerifier m_verify;
    Limits m_limits;
    std::vector<std::unique_ptr<Connection>> m_connections;
    QHash<quint64, Connection *> m_byId;
    std::shared_ptr<ClockTimer> m_pruneTimer;
    std::shared_ptr<ClockTimer> m_reconnectTimer;
    qint64 m_nextBindingId = 1;
    quint64 m_nextConnection = 1;
    quint64 m_nextSerial = 1;
};
