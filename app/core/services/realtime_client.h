#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>
#include <chrono>
#include <memory>

#include <qcoro/qcorotask.h>

#include "core/services/http_client.h"
#include "core/services/realtime_channel.h"
#include "core/services/realtime_socket.h"
#include "core/clock/clock.h"
#include "core/utils/await_guard.h"

// The realtime connection of the back-end client: Phoenix channels (protocol 1.0.0, JSON frames)
// over <realtime>/websocket?apikey=<key>&vsn=1.0.0. It connects when a channel subscribes, sends
// a heartbeat every 25 s (a heartbeat left unanswered until the next one drops the connection),
// reconnects after 1, 2, 5, then every 10 s, and joins its channels again. All timers run on Clock.
class RealtimeClient : public AwaitOwner {
public:
    struct Timing {
        std::chrono::milliseconds heartbeat{25000};
        std::chrono::milliseconds pushTimeout{10000};  // a join without reply counts as timed out
        QList<std::chrono::milliseconds> reconnect{std::chrono::milliseconds(1000), std::chrono::milliseconds(2000),
                                                   std::chrono::milliseconds(5000), std::chrono::milliseconds(10000)};
        QList<std::chrono::milliseconds> rejoin{std::chrono::milliseconds(1000), std::chrono::milliseconds(2000),
                                                std::chrono::milliseconds(5000), std::chrono::milliseconds(10000)};
    };

    // `realtimeUrl` is the http(s) base of the service (".../realtime/v1"); `http` carries the
    // broadcasts sent before a channel is joined.
    RealtimeClient(QUrl realtimeUrl, QString apiKey, HttpClientPtr http, RealtimeSocketFactory socketFactory = {});
    ~RealtimeClient();
    RealtimeClient(const RealtimeClient &) = delete;
    RealtimeClient &operator=(const RealtimeClient &) = delete;

    RealtimeChannelPtr channel(const QString &name);
    // Unsubscribes and forgets the channel; the connection closes with the last channel.
    QCoro::Task<> removeChannel(RealtimeChannelPtr channel);
    const QList<RealtimeChannelPtr> &channels() const { return m_channels; }

    // The token later joins carry; joined channels get it at once.
    QCoro::Task<> setAuth(QString token);
    const QString &accessToken() const { return m_accessToken; }

    void connect();
    void disconnect();
    bool isConnected() const { return m_connected; }

    QUrl websocketUrl() const;
    QUrl broadcastUrl() const;
    const Timing &timing() const { return m_timing; }
    void setTiming(Timing timing) { m_timing = std::move(timing); }

private:
    friend class RealtimeChannel;
    QString makeRef();
    bool push(const QString &topic, const QString &event, const QJsonObject &payload, const QString &ref,
              const QString &joinRef);
    void handleOpened();
    void handleText(const QString &text);
    void handleClosed();
    void heartbeatTick();
    void dropSocket(bool graceful);
    void scheduleReconnect();
    QCoro::Task<> broadcastOverHttp(const QString &name, const QString &event, const QJsonObject &payload);

    QUrl m_realtimeUrl;
    QString m_apiKey;
    HttpClientPtr m_http;
    RealtimeSocketFactory m_socketFactory;
    Timing m_timing;
    QString m_accessToken;
    std::unique_ptr<RealtimeSocket> m_socket;
    bool m_connected = false;
    bool m_wantConnected = false;
    QList<RealtimeChannelPtr> m_channels;
    quint64 m_ref = 0;
    QString m_pendingHeartbeatRef;
    ClockTimerPtr m_heartbeatTimer;
    ClockTimerPtr m_reconnectTimer;
    int m_reconnectTries = 0;
};
