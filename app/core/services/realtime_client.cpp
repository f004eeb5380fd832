/*
 * Keeps one socket open on behalf of a list of channels and exchanges JSON frames over it.
 * connect() makes the socket, whose callbacks lead to the handle functions: an open starts the
 * heartbeat and tells the channels, a text frame goes to the channels of its topic, and a close
 * tells them and sets the reconnect timer. m_wantConnected records whether a connection is wanted,
 * m_connected whether the socket has opened. Broadcasts can also go out over HTTP, without the
 * socket.
 */
#include "core/services/realtime_client.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrlQuery>

#include "core/utils/app_error.h"
#include "core/utils/await_guard.h"

namespace {

const QString kPhoenix = QStringLiteral("phoenix");

QString frameText(const QJsonObject &frame) {
    return QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact));
}

// A ref may arrive as a JSON string or number; both become the same text, so 7 and "7" both match
// a ref from makeRef(). Anything else, null included, gives an empty string, which stands for no
// ref.
QString refText(const QJsonValue &v) {
    if (v.isString()) return v.toString();
    if (v.isDouble()) return QString::number(v.toInteger());
    return {};
}

// Takes its arguments by value, so the coroutine owns them while it waits and does not touch the
// RealtimeClient, which may be gone by then.
QCoro::Task<> postBroadcast(HttpClientPtr http, HttpRequest request) {
    const HttpResponse response = co_await http->send(std::move(request));
    if (response.statusCode < 200 || response.statusCode > 299) {
        throw AppException(QStringLiteral("Không gửi được thông báo realtime (HTTP %1)").arg(response.statusCode));
    }
}

}  // namespace

RealtimeClient::RealtimeClient(QUrl realtimeUrl, QString apiKey, HttpClientPtr http,
                               RealtimeSocketFactory socketFactory)
    : m_realtimeUrl(std::move(realtimeUrl)),
      m_apiKey(std::move(apiKey)),
      m_http(std::move(http)),
      m_socketFactory(socketFactory ? std::move(socketFactory) : RealtimeSocketFactory(&createQtRealtimeSocket)),
      m_accessToken(m_apiKey) {}

// The timers call back into this object, so they are cancelled first. Channels are shared and may
// outlive the client, so each is detached from it.
RealtimeClient::~RealtimeClient() {
    if (m_heartbeatTimer) m_heartbeatTimer->cancel();
    if (m_reconnectTimer) m_reconnectTimer->cancel();
    dropSocket(false);
    for (const auto &ch : m_channels) ch->detach();
}

QUrl RealtimeClient::websocketUrl() const {
    QUrl url = m_realtimeUrl;
    url.setScheme(url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? QStringLiteral("wss")
                                                                                           : QStringLiteral("ws"));
    url.setPath(url.path() + QStringLiteral("/websocket"));
    QUrlQuery query;
    // QUrlQuery expects encoded values and leaves a plus sign as it is, so the key is encoded
    // first: a+b is sent as a%2Bb.
    query.addQueryItem(QStringLiteral("apikey"), QString::fromLatin1(QUrl::toPercentEncoding(m_apiKey)));
    query.addQueryItem(QStringLiteral("vsn"), QStringLiteral("1.0.0"));
    url.setQuery(query);
    return url;
}

QUrl RealtimeClient::broadcastUrl() const {
    QUrl url = m_realtimeUrl;
    url.setPath(url.path() + QStringLiteral("/api/broadcast"));
    return url;
}

RealtimeChannelPtr RealtimeClient::channel(const QString &name) {
    auto ch = std::make_shared<RealtimeChannel>(this, name);
    m_channels.append(ch);
    return ch;
}

QCoro::Task<> RealtimeClient::removeChannel(RealtimeChannelPtr channel) {
    if (!channel) co_return;
    // The client may be destroyed while the unsubscribe is awaited; the guard tells, and members
    // are not touched after that. The by-value parameter keeps the channel itself alive.
    const AwaitGuard guard(this);
    co_await channel->unsubscribe();
    // Let go of its client whether or not that client is still there.
    channel->detach();
    if (!guard) co_return;
    m_channels.removeAll(channel);
    if (m_channels.isEmpty()) disconnect();
}

QCoro::Task<> RealtimeClient::setAuth(QString token) {
    m_accessToken = token.isEmpty() ? m_apiKey : token;
    // A copy, so the loop holds even if a channel's reaction adds to or removes from m_channels.
    const auto channels = m_channels;
    for (const auto &ch : channels) ch->sendAccessToken(m_accessToken);
    co_return;
}

void RealtimeClient::connect() {
    m_wantConnected = true;
    if (m_socket) return;
    if (m_reconnectTimer) {
        m_reconnectTimer->cancel();
        m_reconnectTimer.reset();
    }
    m_socket = m_socketFactory();
    RealtimeSocket *raw = m_socket.get();
    // A callback of a socket that was replaced meanwhile is ignored.
    raw->onOpened = [this, raw] { if (m_socket.get() == raw) handleOpened(); };
    raw->onText = [this, raw](const QString &text) { if (m_socket.get() == raw) handleText(text); };
    raw->onClosed = [this, raw] { if (m_socket.get() == raw) handleClosed(); };
    raw->open(websocketUrl());
}

void RealtimeClient::disconnect() {
    m_wantConnected = false;
    if (m_reconnectTimer) {
        m_reconnectTimer->cancel();
        m_reconnectTimer.reset();
    }
    // True for a socket still connecting too, so channels waiting on it are told as well.
    const bool wasOpen = m_socket != nullptr;
    dropSocket(true);
    if (wasOpen) {
        const auto channels = m_channels;
        for (const auto &ch : channels) ch->socketClosed();
    }
}

void RealtimeClient::dropSocket(bool graceful) {
    if (m_heartbeatTimer) {
        m_heartbeatTimer->cancel();
        m_heartbeatTimer.reset();
    }
    m_pendingHeartbeatRef.clear();
    m_connected = false;
    // m_socket is emptied before the close, so a callback fired during it fails the identity check
    // in connect(). The socket object dies at the end of this block.
    if (auto socket = std::move(m_socket)) {
        if (graceful) socket->close();
        else socket->abort();
    }
}

QString RealtimeClient::makeRef() { return QString::number(++m_ref); }

// Sends one frame, or returns false when the socket is not open; nothing is queued, so the caller
// must deal with the refusal.
bool RealtimeClient::push(const QString &topic, const QString &event, const QJsonObject &payload,
                          const QString &ref, const QString &joinRef) {
    if (!m_connected || !m_socket) return false;
    QJsonObject frame{{QStringLiteral("topic"), topic},
                      {QStringLiteral("event"), event},
                      {QStringLiteral("payload"), payload},
                      {QStringLiteral("ref"), ref}};
    if (!joinRef.isEmpty()) frame.insert(QStringLiteral("join_ref"), joinRef);
    m_socket->sendText(frameText(frame));
    return true;
}

void RealtimeClient::handleOpened() {
    m_connected = true;
    m_reconnectTries = 0;
    m_pendingHeartbeatRef.clear();
    if (m_heartbeatTimer) m_heartbeatTimer->cancel();
    m_heartbeatTimer = Clock::periodic(m_timing.heartbeat, [this] { heartbeatTick(); });
    const auto channels = m_channels;
    for (const auto &ch : channels) ch->socketOpened();
}

void RealtimeClient::handleText(const QString &text) {
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    if (!doc.isObject()) return;
    const QJsonObject frame = doc.object();
    const QString topic = frame.value(QStringLiteral("topic")).toString();
    const QString event = frame.value(QStringLiteral("event")).toString();
    const QJsonObject payload = frame.value(QStringLiteral("payload")).toObject();
    const QString ref = refText(frame.value(QStringLiteral("ref")));
    const QString joinRef = refText(frame.value(QStringLiteral("join_ref")));
    if (topic == kPhoenix) {
        // Only the answer to the latest heartbeat counts; a late reply with an older ref leaves
        // the pending one set.
        if (event == QLatin1String("phx_reply") && !ref.isEmpty() && ref == m_pendingHeartbeatRef) {
            m_pendingHeartbeatRef.clear();
        }
        return;
    }
    const auto channels = m_channels;
    for (const auto &ch : channels) {
        if (ch->topic() == topic) ch->handleFrame(event, payload, ref, joinRef);
    }
}

// Also called by heartbeatTick() for a silent connection. The socket goes first, so a push() from
// a channel being told returns false instead of writing to a dead connection.
void RealtimeClient::handleClosed() {
    dropSocket(false);
    const auto channels = m_channels;
    for (const auto &ch : channels) ch->socketClosed();
    if (m_wantConnected) scheduleReconnect();
}

void RealtimeClient::heartbeatTick() {
    if (!m_connected) return;
    if (!m_pendingHeartbeatRef.isEmpty()) {
        // The previous heartbeat went unanswered: the connection is dead even if the socket
        // has not noticed.
        handleClosed();
        return;
    }
    m_pendingHeartbeatRef = makeRef();
    push(kPhoenix, QStringLiteral("heartbeat"), QJsonObject{}, m_pendingHeartbeatRef, QString());
}

void RealtimeClient::scheduleReconnect() {
    if (m_reconnectTimer && m_reconnectTimer->isActive()) return;
    const auto &steps = m_timing.reconnect;
    // The try count is the index, held at the last entry: with the default list try 0 waits 1 s,
    // try 3 waits 10 s, and try 8 still 10 s. An empty list gives 10 s and keeps at(-1) from being
    // reached.
    const auto delay = steps.isEmpty() ? std::chrono::milliseconds(10000) : steps.at(std::min<qsizetype>(m_reconnectTries, steps.size() - 1));
    ++m_reconnectTries;
    m_reconnectTimer = Clock::singleShot(delay, [this] {
        m_reconnectTimer.reset();
        // A connect() made by a channel inside handleClosed() would come before this timer is set,
        // so a socket may already exist here.
        if (m_wantConnected && !m_socket) connect();
    });
}

// Not a coroutine: the request is built in full before the call returns, so the reference
// parameters are no longer needed and postBroadcast() carries on alone.
QCoro::Task<> RealtimeClient::broadcastOverHttp(const QString &name, const QString &event,
                                                const QJsonObject &payload) {
    HttpRequest request;
    request.method = "POST";
    request.url = broadcastUrl();
    request.headers.set(QStringLiteral("apikey"), m_apiKey);
    request.headers.set(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + m_accessToken);
    request.headers.set(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
    const QJsonObject message{{QStringLiteral("topic"), name},
                              {QStringLiteral("event"), event},
                              {QStringLiteral("payload"), payload},
                              {QStringLiteral("private"), false}};
    request.body = QJsonDocument(QJsonObject{{QStringLiteral("messages"), QJsonArray{message}}})
                       .toJson(QJsonDocument::Compact);
    return postBroadcast(m_http, std::move(request));
}
