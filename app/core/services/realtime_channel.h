#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/clock/clock.h"

class RealtimeClient;

enum class RealtimeSubscribeStatus { Subscribed, ChannelError, TimedOut, Closed };

// One Phoenix channel ("realtime:" + name) of the realtime client. Made by
// RealtimeClient::channel; the bindings are set before subscribe(). After a channel error or a
// time-out it joins again by itself (backing off), also after the connection comes back; a
// closed channel stays closed.
class RealtimeChannel : public std::enable_shared_from_this<RealtimeChannel> {
public:
    // Row changes: {"eventType", "schema", "table", "commit_timestamp", "new", "old"} where "new"
    // and "old" are the row after and before the change ({} when there is none).
    // Broadcasts: the sender's payload.
    using Callback = std::function<void(const QJsonObject &payload)>;
    using StatusCallback = std::function<void(RealtimeSubscribeStatus status, const QString &error)>;
    enum class State { Closed, Joining, Joined, Errored };

    RealtimeChannel(RealtimeClient *client, QString name);
    ~RealtimeChannel();

    const QString &name() const { return m_name; }
    QString topic() const { return QStringLiteral("realtime:") + m_name; }
    State state() const { return m_state; }

    // `event` is "*", "INSERT", "UPDATE" or "DELETE"; `filter` the one-column form "col=eq.value".
    RealtimeChannel &onPostgresChanges(const QString &event, const QString &schema, const QString &table,
                                       const std::optional<QString> &filter, Callback callback);
    RealtimeChannel &onBroadcast(const QString &event, Callback callback);
    // Throws StateError when called a second time.
    RealtimeChannel &subscribe(StatusCallback statusCallback = {});
    // Over the joined channel, else over the HTTP broadcast endpoint; throws when that refuses.
    QCoro::Task<> sendBroadcast(QString event, QJsonObject payload);
    // Leaves the channel; the status callback hears Closed once, then nothing more.
    QCoro::Task<> unsubscribe();

private:
    friend class RealtimeClient;
    struct PostgresBinding {
        QString event, schema, table;
        std::optional<QString> filter;
        Callback callback;
        std::optional<qint64> serverId;
    };

    QJsonObject joinPayload() const;
    void sendJoin();
    void handleFrame(const QString &event, const QJsonObject &payload, const QString &ref, const QString &joinRef);
    void handleJoinReply(const QJsonObject &payload);
    void handleJoinTimeout();
    void dispatchPostgres(const QJsonObject &payload);
    void dispatchBroadcast(const QJsonObject &payload);
    void scheduleRejoin();
    void socketOpened();
    void socketClosed();
    void sendAccessToken(const QString &token);
    void pushLeave();
    void notify(RealtimeSubscribeStatus status, const QString &error);
    void cancelTimers();
    void detach();

    RealtimeClient *m_client;
    QString m_name;
    QList<PostgresBinding> m_postgres;
    QList<QPair<QString, Callback>> m_broadcasts;
    StatusCallback m_statusCallback;
    State m_state = State::Closed;
    bool m_subscribed = false;  // subscribe() was called
    bool m_wantJoined = false;
    QString m_joinRef;
    ClockTimerPtr m_joinTimer;
    ClockTimerPtr m_rejoinTimer;
    int m_rejoinTries = 0;
};
using RealtimeChannelPtr = std::shared_ptr<RealtimeChannel>;
