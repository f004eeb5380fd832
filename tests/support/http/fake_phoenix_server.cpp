/*
 * Plays the server side of Phoenix channels over a local WebSocket, so a realtime client can be
 * tested without a back end. Each text message is recorded as a PhoenixFrame and then, for
 * heartbeats, joins and leaves, answered as the test has set it up. Tests read the traffic back
 * with framesWith() and send events of their own with push() and the two methods built on it.
 * dropConnections() cuts the clients off while the server goes on listening, so reconnecting can
 * be tested too.
 */
#include "fake_phoenix_server.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QWebSocket>
#include <QWebSocketServer>

namespace {

// Clients may send a ref as text or as a number; both are kept as text, so 7 and "7" compare
// equal. Null or a missing ref becomes empty, which refValue() turns back into null.
QString refText(const QJsonValue &v) {
    if (v.isString()) return v.toString();
    if (v.isDouble()) return QString::number(v.toInteger());
    return {};
}

QJsonValue refValue(const QString &ref) { return ref.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(ref); }

}  // namespace

FakePhoenixServer::FakePhoenixServer(QObject *parent)
    : QObject(parent), m_server(new QWebSocketServer(QStringLiteral("fake-phoenix"), QWebSocketServer::NonSecureMode, this)) {
    connect(m_server, &QWebSocketServer::newConnection, this, &FakePhoenixServer::onNewConnection);
}

FakePhoenixServer::~FakePhoenixServer() {
    for (QWebSocket *s : std::as_const(m_sockets)) {
        // abort() can emit disconnected, whose handler removes the socket from the list this loop
        // is walking, so the handlers are cut first.
        QObject::disconnect(s, nullptr, this, nullptr);
        s->abort();
    }
}

// Port 0 lets the system choose a free port, so port() and baseUrl() are useful only after this
// has succeeded.
bool FakePhoenixServer::start() { return m_server->listen(QHostAddress::LocalHost, 0); }

quint16 FakePhoenixServer::port() const { return m_server->serverPort(); }

QString FakePhoenixServer::baseUrl() const { return QStringLiteral("http://127.0.0.1:%1/supabase").arg(port()); }

// An empty topic matches every topic. The frames come in the order they arrived, over all
// connections.
QList<PhoenixFrame> FakePhoenixServer::framesWith(const QString &event, const QString &topic) const {
    QList<PhoenixFrame> out;
    for (const auto &f : m_frames) {
        if (f.event == event && (topic.isEmpty() || f.topic == topic)) out.append(f);
    }
    return out;
}

void FakePhoenixServer::onNewConnection() {
    // One signal may stand for several waiting connections, so all of them are taken.
    while (QWebSocket *socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        // The number goes into each frame of this socket, which lets a test tell frames sent after
        // a reconnect from earlier ones.
        const int connection = ++m_nextConnection;
        m_sockets.append(socket);
        m_urls.append(socket->requestUrl());
        connect(socket, &QWebSocket::textMessageReceived, this,
                [this, socket, connection](const QString &text) { onText(socket, connection, text); });
        connect(socket, &QWebSocket::disconnected, this, [this, socket] {
            m_sockets.removeAll(socket);
            // The socket is still emitting its signal here, so it is deleted later and not at
            // once.
            socket->deleteLater();
        });
    }
}

void FakePhoenixServer::onText(QWebSocket *socket, int connection, const QString &text) {
    const QJsonObject raw = QJsonDocument::fromJson(text.toUtf8()).object();
    PhoenixFrame f;
    f.connection = connection;
    f.topic = raw.value(QStringLiteral("topic")).toString();
    f.event = raw.value(QStringLiteral("event")).toString();
    f.payload = raw.value(QStringLiteral("payload")).toObject();
    f.ref = refText(raw.value(QStringLiteral("ref")));
    f.joinRef = refText(raw.value(QStringLiteral("join_ref")));
    f.raw = raw;
    // Recorded before any answer, so frames that get none can be checked as well. Text that is not
    // a JSON object is kept too, with empty fields.
    m_frames.append(f);

    // The topic and both refs are sent back as they came, since the client uses them to match a
    // reply to its request.
    auto reply = [&](const QString &status, const QJsonObject &response) {
        send(socket, QJsonObject{{QStringLiteral("topic"), f.topic},
                                 {QStringLiteral("event"), QStringLiteral("phx_reply")},
                                 {QStringLiteral("payload"), QJsonObject{{QStringLiteral("status"), status},
                                                                         {QStringLiteral("response"), response}}},
                                 {QStringLiteral("ref"), refValue(f.ref)},
                                 {QStringLiteral("join_ref"), refValue(f.joinRef)}});
    };
    if (f.event == QLatin1String("heartbeat")) {
        if (m_replyHeartbeats) reply(QStringLiteral("ok"), {});
    } else if (f.event == QLatin1String("phx_join")) {
        // With a setting other than Ok or Error the join gets no answer at all, which leaves the
        // client to its own time-out.
        if (m_joinReply == JoinReply::Ok) {
            QJsonArray bindings;
            const QJsonArray asked = f.payload.value(QStringLiteral("config")).toObject()
                                         .value(QStringLiteral("postgres_changes")).toArray();
            for (const QJsonValue &b : asked) {
                QJsonObject o = b.toObject();
                // Each requested binding is returned with a new id, which later changes refer to.
                // Ids run on across joins: if the next is 10, two bindings get 10 and 11, and the
                // following join starts at 12.
                o.insert(QStringLiteral("id"), m_nextBindingId++);
                bindings.append(o);
            }
            reply(QStringLiteral("ok"), QJsonObject{{QStringLiteral("postgres_changes"), bindings}});
        } else if (m_joinReply == JoinReply::Error) {
            reply(QStringLiteral("error"), QJsonObject{{QStringLiteral("reason"), QStringLiteral("join refused")}});
        }
    } else if (f.event == QLatin1String("phx_leave")) {
        // A leave is accepted whatever the join setting is. Other events are recorded but not
        // answered.
        reply(QStringLiteral("ok"), {});
    }
}

void FakePhoenixServer::send(QWebSocket *socket, const QJsonObject &frame) {
    socket->sendTextMessage(QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact)));
}

// Goes to every open connection, whether or not it joined the topic. The ref is null because this
// answers no request.
void FakePhoenixServer::push(const QString &topic, const QString &event, const QJsonObject &payload,
                             const QString &joinRef) {
    const QJsonObject frame{{QStringLiteral("topic"), topic},
                            {QStringLiteral("event"), event},
                            {QStringLiteral("payload"), payload},
                            {QStringLiteral("ref"), QJsonValue(QJsonValue::Null)},
                            {QStringLiteral("join_ref"), refValue(joinRef)}};
    for (QWebSocket *s : std::as_const(m_sockets)) send(s, frame);
}

// `ids` should hold the binding ids given out in the join reply, as they tell the client which of
// its subscriptions the change belongs to.
void FakePhoenixServer::pushPostgresChange(const QString &topic, const QJsonObject &data, const QJsonArray &ids) {
    push(topic, QStringLiteral("postgres_changes"),
         QJsonObject{{QStringLiteral("ids"), ids}, {QStringLiteral("data"), data}});
}

// The frame's own event is "broadcast"; the name the test passes travels inside the payload,
// beside the data.
void FakePhoenixServer::pushBroadcast(const QString &topic, const QString &event, const QJsonObject &payload) {
    push(topic, QStringLiteral("broadcast"),
         QJsonObject{{QStringLiteral("type"), QStringLiteral("broadcast")},
                     {QStringLiteral("event"), event},
                     {QStringLiteral("payload"), payload}});
}

void FakePhoenixServer::dropConnections() {
    const auto sockets = m_sockets;
    // The list is emptied first and the handlers are cut below, so the usual cleanup on disconnect
    // does not run and the sockets are deleted here. Recorded frames and addresses stay.
    m_sockets.clear();
    for (QWebSocket *s : sockets) {
        QObject::disconnect(s, nullptr, this, nullptr);
        s->abort();
        s->deleteLater();
    }
}
