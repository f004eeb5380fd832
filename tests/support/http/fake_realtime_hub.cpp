/*
 * Plays a Phoenix server to the client's sockets within one process. A frame the client sends is
 * parsed and recorded at once, while its answer goes on a queue together with opens, pushes and
 * closes from the server side; pump() runs that queue in order. Queued actions carry a socket's
 * number instead of its pointer and look it up when they run, so a socket destroyed meanwhile is
 * skipped. Pushes and drops aim at the socket opened last, as it stands when they are queued.
 */
#include "fake_realtime_hub.h"

#include <QJsonDocument>

namespace {

// A ref may come as a string or a number: "3" and 3 both give "3". Null or a missing key gives an
// empty string.
QString hubRefText(const QJsonValue &v) {
    if (v.isString()) return v.toString();
    if (v.isDouble()) return QString::number(v.toInteger());
    return {};
}

}  // namespace

// The factory's caller owns the socket; the hub keeps a plain pointer that the destructor takes
// out again.
class FakeRealtimeHub::Socket : public RealtimeSocket {
public:
    Socket(FakeRealtimeHub *hub, int id) : m_hub(hub), m_id(id) { m_hub->m_sockets.insert(id, this); }
    ~Socket() override {
        if (m_hub) m_hub->m_sockets.remove(m_id);
    }

    void open(const QUrl &url) override {
        m_url = url;
        FakeRealtimeHub *hub = m_hub;
        const int id = m_id;
        // The socket becomes current here, before it connects, so a push made before pump() queues
        // up behind this open.
        hub->m_current = id;
        hub->queue([hub, id] {
            Socket *s = hub->socket(id);
            if (!s || s->m_closed) return;
            // Read when pump() reaches the open, so a test can still change it after open() was
            // called.
            if (!hub->acceptConnections) {
                s->closeFromServer();
                return;
            }
            s->m_open = true;
            // Runs a copy, since the callback may call close(), which clears the member while it
            // would be executing.
            auto cb = s->onOpened;
            if (cb) cb();
        });
    }
    void sendText(const QString &text) override {
        // Text sent before the open is pumped, or after a close, is dropped and never appears in
        // sent().
        if (m_open && !m_closed) m_hub->received(m_id, text);
    }
    // A close by the client is immediate and silent: onClosed is cleared, not called. m_closed is
    // never reset, so a closed socket cannot be opened again.
    void close() override {
        m_closed = true;
        m_open = false;
        onOpened = nullptr;
        onText = nullptr;
        onClosed = nullptr;
    }
    void abort() override { close(); }
    void closeFromServer() {
        if (m_closed) return;
        // State and callbacks are cleared before onClosed runs, so a call back into this socket
        // finds it closed and onClosed fires at most once.
        m_closed = true;
        m_open = false;
        auto cb = onClosed;
        onOpened = nullptr;
        onText = nullptr;
        onClosed = nullptr;
        if (cb) cb();
    }
    void deliverText(const QString &text) {
        if (!m_open || m_closed) return;
        auto cb = onText;
        if (cb) cb(text);
    }
    bool isOpen() const { return m_open && !m_closed; }

    FakeRealtimeHub *m_hub;
    int m_id;
    QUrl m_url;
    bool m_open = false;
    bool m_closed = false;
};

FakeRealtimeHub::FakeRealtimeHub() = default;

FakeRealtimeHub::~FakeRealtimeHub() {
    // Sockets may outlive the hub; the null pointer keeps their destructors away from m_sockets.
    for (Socket *s : std::as_const(m_sockets)) s->m_hub = nullptr;
}

RealtimeSocketFactory FakeRealtimeHub::factory() {
    // Numbers start at 1, so the initial m_current of 0 matches no socket.
    return [this]() -> std::unique_ptr<RealtimeSocket> { return std::make_unique<Socket>(this, ++m_created); };
}

void FakeRealtimeHub::pump() {
    while (!m_queue.isEmpty()) {
        // Taken off the queue before it runs, because the action may append further ones.
        auto action = m_queue.takeFirst();
        action();
    }
}

QList<PhoenixFrame> FakeRealtimeHub::sentWith(const QString &event, const QString &topic) const {
    QList<PhoenixFrame> out;
    for (const auto &f : m_sent) {
        if (f.event == event && (topic.isEmpty() || f.topic == topic)) out.append(f);
    }
    return out;
}

QStringList FakeRealtimeHub::joinedTopics() const {
    QStringList topics;
    for (const auto &f : m_sent) {
        if (f.event == QLatin1String("phx_join")) topics << f.topic;
    }
    return topics;
}

bool FakeRealtimeHub::hasOpenSocket() const {
    Socket *s = socket(m_current);
    return s && s->isOpen();
}

void FakeRealtimeHub::received(int socketId, const QString &text) {
    // Text that is not a JSON object is still recorded, with empty fields, and gets no answer.
    const QJsonObject raw = QJsonDocument::fromJson(text.toUtf8()).object();
    PhoenixFrame f;
    f.connection = socketId;
    f.topic = raw.value(QStringLiteral("topic")).toString();
    f.event = raw.value(QStringLiteral("event")).toString();
    f.payload = raw.value(QStringLiteral("payload")).toObject();
    f.ref = hubRefText(raw.value(QStringLiteral("ref")));
    f.joinRef = hubRefText(raw.value(QStringLiteral("join_ref")));
    f.raw = raw;
    m_sent.append(f);

    auto reply = [this, socketId, f](const QString &status, const QJsonObject &response) {
        deliver(socketId, QJsonObject{{QStringLiteral("topic"), f.topic},
                                      {QStringLiteral("event"), QStringLiteral("phx_reply")},
                                      {QStringLiteral("payload"), QJsonObject{{QStringLiteral("status"), status},
                                                                              {QStringLiteral("response"), response}}},
                                      {QStringLiteral("ref"), f.ref},
                                      {QStringLiteral("join_ref"), f.joinRef.isEmpty() ? QJsonValue() : QJsonValue(f.joinRef)}});
    };
    if (f.event == QLatin1String("heartbeat")) {
        reply(QStringLiteral("ok"), {});
    } else if (f.event == QLatin1String("phx_join")) {
        // Stored whatever the reply will be, so pushes carry this ref even after a refused or
        // unanswered join.
        m_lastJoinRef.insert(f.topic, f.joinRef);
        if (joinReply == JoinReply::Ok) {
            QJsonArray bindings;
            for (const QJsonValue &b : f.payload.value(QStringLiteral("config")).toObject()
                                           .value(QStringLiteral("postgres_changes")).toArray()) {
                QJsonObject o = b.toObject();
                // Ids run on across joins: two bindings get 1 and 2, and joining again gives them
                // 3 and 4.
                o.insert(QStringLiteral("id"), m_nextBindingId++);
                bindings.append(o);
            }
            reply(QStringLiteral("ok"), QJsonObject{{QStringLiteral("postgres_changes"), bindings}});
        } else if (joinReply == JoinReply::Error) {
            reply(QStringLiteral("error"), QJsonObject{{QStringLiteral("reason"), QStringLiteral("join refused")}});
        }
    } else if (f.event == QLatin1String("phx_leave")) {
        reply(QStringLiteral("ok"), {});
    }
}

void FakeRealtimeHub::deliver(int socketId, const QJsonObject &frame) {
    const QString text = QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact));
    queue([this, socketId, text] {
        if (Socket *s = socket(socketId)) s->deliverText(text);
    });
}

void FakeRealtimeHub::push(const QString &topic, const QString &event, const QJsonObject &payload,
                           const QString &joinRef) {
    // Settled now, not at delivery: a push made after join "1" keeps "1" even if the topic joins
    // again as "4" before pump().
    const QString ref = joinRef.isEmpty() ? m_lastJoinRef.value(topic) : joinRef;
    deliver(m_current, QJsonObject{{QStringLiteral("topic"), topic},
                                   {QStringLiteral("event"), event},
                                   {QStringLiteral("payload"), payload},
                                   {QStringLiteral("ref"), QJsonValue()},
                                   {QStringLiteral("join_ref"), ref.isEmpty() ? QJsonValue() : QJsonValue(ref)}});
}

void FakeRealtimeHub::pushPostgresChange(const QString &topic, const QJsonObject &data) {
    push(topic, QStringLiteral("postgres_changes"), QJsonObject{{QStringLiteral("data"), data}});
}

void FakeRealtimeHub::pushClose(const QString &topic) { push(topic, QStringLiteral("phx_close"), {}); }

void FakeRealtimeHub::dropConnection() {
    // Fixed now, so a socket opened before the next pump() is not the one dropped.
    const int id = m_current;
    queue([this, id] {
        if (Socket *s = socket(id)) s->closeFromServer();
    });
}
