/*
 * Keeps one channel's membership of a realtime topic and hands incoming events to its callbacks.
 * The client, a friend, reports the connection through socketOpened() and socketClosed() and
 * delivers messages through handleFrame(); the channel answers with the client's push().
 * sendJoin() starts an attempt, whose reply or time-out leads to Joined or Errored, and
 * scheduleRejoin() retries after an error. m_wantJoined decides whether an attempt may be made,
 * and m_joinRef tells the current attempt from earlier ones. Bindings belong before subscribe(),
 * because the join payload lists them.
 */
#include "core/services/realtime_channel.h"

#include <QJsonArray>

#include "core/services/realtime_client.h"
#include "core/utils/app_error.h"

namespace {

const QString kConnectionLost = QStringLiteral("Mất kết nối realtime");

// Picks the delay by the number of tries and stays on the last step: with steps of 1, 2 and 5
// seconds, try 0 waits 1 second, try 2 waits 5 and try 7 still waits 5. An empty list gives 10
// seconds.
std::chrono::milliseconds backoff(const QList<std::chrono::milliseconds> &steps, int tries) {
    if (steps.isEmpty()) return std::chrono::milliseconds(10000);
    return steps.at(std::min<qsizetype>(tries, steps.size() - 1));
}

// Another channel of this client is in, or on its way into, the membership of `topic`.
bool listenedOnElsewhere(const RealtimeClient &client, const RealtimeChannel *self, const QString &topic) {
    // An errored channel counts as well, since it may be about to join again.
    for (const RealtimeChannelPtr &other : client.channels())
        if (other.get() != self && other->topic() == topic && other->state() != RealtimeChannel::State::Closed) return true;
    return false;
}

}  // namespace

// m_client is a plain pointer that detach() clears, so methods test it before use.
RealtimeChannel::RealtimeChannel(RealtimeClient *client, QString name) : m_client(client), m_name(std::move(name)) {}

RealtimeChannel::~RealtimeChannel() { cancelTimers(); }

RealtimeChannel &RealtimeChannel::onPostgresChanges(const QString &event, const QString &schema, const QString &table,
                                                    const std::optional<QString> &filter, Callback callback) {
    // The server id stays empty until a join reply supplies it.
    m_postgres.append({event, schema, table, filter, std::move(callback), std::nullopt});
    return *this;
}

RealtimeChannel &RealtimeChannel::onBroadcast(const QString &event, Callback callback) {
    m_broadcasts.append({event, std::move(callback)});
    return *this;
}

RealtimeChannel &RealtimeChannel::subscribe(StatusCallback statusCallback) {
    // unsubscribe() does not clear this flag, so a channel can be subscribed only once in its
    // life.
    if (m_subscribed) throw StateError(QStringLiteral("Kênh realtime đã được đăng ký"));
    m_subscribed = true;
    m_statusCallback = std::move(statusCallback);
    m_wantJoined = true;
    if (!m_client) throw StateError(QStringLiteral("Kênh realtime đã bị gỡ"));
    // Without a connection the join is left to socketOpened(), which sends it because m_wantJoined
    // is already set.
    if (m_client->isConnected()) sendJoin();
    else m_client->connect();
    return *this;
}

QJsonObject RealtimeChannel::joinPayload() const {
    // The order of this array must stay that of m_postgres: handleJoinReply() assigns the server's
    // ids by position.
    QJsonArray postgres;
    for (const auto &b : m_postgres) {
        QJsonObject o{{QStringLiteral("event"), b.event},
                      {QStringLiteral("schema"), b.schema},
                      {QStringLiteral("table"), b.table}};
        if (b.filter) o.insert(QStringLiteral("filter"), *b.filter);
        postgres.append(o);
    }
    const QJsonObject config{
        {QStringLiteral("broadcast"), QJsonObject{{QStringLiteral("ack"), false}, {QStringLiteral("self"), false}}},
        {QStringLiteral("presence"), QJsonObject{{QStringLiteral("key"), QString()}}},
        {QStringLiteral("postgres_changes"), postgres},
        {QStringLiteral("private"), false}};
    QJsonObject payload{{QStringLiteral("config"), config}};
    if (m_client && !m_client->accessToken().isEmpty()) {
        payload.insert(QStringLiteral("access_token"), m_client->accessToken());
    }
    return payload;
}

void RealtimeChannel::sendJoin() {
    if (!m_client) return;
    // A channel that only sends, on a name this client already listens on, stays unjoined and
    // sends over HTTP: the server ends a membership when its connection joins the same name
    // again, which would leave the listener deaf.
    if (m_postgres.isEmpty() && m_broadcasts.isEmpty() && listenedOnElsewhere(*m_client, this, topic())) {
        m_wantJoined = false;
        m_state = State::Closed;
        return;
    }
    // A pending retry is replaced by this attempt. Left active, it would also make
    // scheduleRejoin() skip the next retry.
    if (m_rejoinTimer) {
        m_rejoinTimer->cancel();
        m_rejoinTimer.reset();
    }
    if (m_joinTimer) m_joinTimer->cancel();
    // Each attempt gets a new reference, used both as message reference and as join reference. The
    // join reply is recognised by the first, later frames by the second.
    m_joinRef = m_client->makeRef();
    m_state = State::Joining;
    m_client->push(topic(), QStringLiteral("phx_join"), joinPayload(), m_joinRef, m_joinRef);
    // The timer holds only a weak pointer, so a waiting time-out does not keep a dropped channel
    // alive.
    std::weak_ptr<RealtimeChannel> weak = weak_from_this();
    m_joinTimer = Clock::singleShot(m_client->timing().pushTimeout, [weak] {
        if (auto self = weak.lock()) self->handleJoinTimeout();
    });
}

void RealtimeChannel::handleFrame(const QString &event, const QJsonObject &payload, const QString &ref,
                                  const QString &joinRef) {
    auto self = shared_from_this();  // a callback may remove this channel
    // Frames of an earlier join of this topic belong to a membership that is over.
    if (!joinRef.isEmpty() && joinRef != m_joinRef) return;
    if (event == QLatin1String("phx_reply")) {
        // Replies to other pushes, such as a leave or a new token, carry their own reference and
        // are ignored.
        if (m_state == State::Joining && ref == m_joinRef) handleJoinReply(payload);
    } else if (event == QLatin1String("phx_close")) {
        // A close from the server is final: m_wantJoined is cleared, so neither a retry nor a new
        // connection joins again.
        if (m_state == State::Closed) return;
        m_wantJoined = false;
        m_state = State::Closed;
        cancelTimers();
        notify(RealtimeSubscribeStatus::Closed, QString());
    } else if (event == QLatin1String("phx_error")) {
        // A channel already in error has told its callback and has its retry arranged, so a second
        // error changes nothing.
        if (m_state != State::Joined && m_state != State::Joining) return;
        m_state = State::Errored;
        if (m_joinTimer) m_joinTimer->cancel();
        // The callback runs before the retry is planned. If it calls unsubscribe(), m_wantJoined
        // is false by then and scheduleRejoin() does nothing.
        notify(RealtimeSubscribeStatus::ChannelError, QStringLiteral("Kênh realtime báo lỗi"));
        scheduleRejoin();
    } else if (event == QLatin1String("postgres_changes")) {
        dispatchPostgres(payload);
    } else if (event == QLatin1String("broadcast")) {
        dispatchBroadcast(payload);
    }
}

void RealtimeChannel::handleJoinReply(const QJsonObject &payload) {
    if (m_joinTimer) m_joinTimer->cancel();
    const QJsonObject response = payload.value(QStringLiteral("response")).toObject();
    if (payload.value(QStringLiteral("status")).toString() == QLatin1String("ok")) {
        m_state = State::Joined;
        // The next failure starts again from the first, usually shortest, delay.
        m_rejoinTries = 0;
        const QJsonArray ids = response.value(QStringLiteral("postgres_changes")).toArray();
        // Ids are set anew on each join, as those of an earlier membership no longer apply. With
        // two bindings and one id in the reply, the second binding gets none and is matched by
        // names in dispatchPostgres().
        for (qsizetype i = 0; i < m_postgres.size(); ++i) {
            const QJsonValue id = i < ids.size() ? ids.at(i).toObject().value(QStringLiteral("id")) : QJsonValue();
            m_postgres[i].serverId = id.isDouble() ? std::optional<qint64>(id.toInteger()) : std::nullopt;
        }
        notify(RealtimeSubscribeStatus::Subscribed, QString());
        return;
    }
    // The error text is the first one filled in of reason, message and the bare status.
    QString reason = response.value(QStringLiteral("reason")).toString();
    if (reason.isEmpty()) reason = response.value(QStringLiteral("message")).toString();
    if (reason.isEmpty()) reason = payload.value(QStringLiteral("status")).toString();
    m_state = State::Errored;
    notify(RealtimeSubscribeStatus::ChannelError, reason);
    scheduleRejoin();
}

void RealtimeChannel::handleJoinTimeout() {
    if (m_state != State::Joining) return;
    auto self = shared_from_this();
    // The server may have accepted the join with its reply lost or late, so that attempt is left
    // explicitly. This must come before a new join, while m_joinRef still names the old one.
    pushLeave();
    m_state = State::Errored;
    notify(RealtimeSubscribeStatus::TimedOut, QString());
    scheduleRejoin();
}

void RealtimeChannel::dispatchPostgres(const QJsonObject &payload) {
    const QJsonObject data = payload.value(QStringLiteral("data")).toObject();
    const QString type = data.value(QStringLiteral("type")).toString();
    const QString schema = data.value(QStringLiteral("schema")).toString();
    const QString table = data.value(QStringLiteral("table")).toString();
    const QJsonArray ids = payload.value(QStringLiteral("ids")).toArray();
    QJsonObject change{{QStringLiteral("eventType"), type},
                       {QStringLiteral("schema"), schema},
                       {QStringLiteral("table"), table},
                       {QStringLiteral("commit_timestamp"), data.value(QStringLiteral("commit_timestamp"))},
                       {QStringLiteral("new"), data.value(QStringLiteral("record")).toObject()},
                       {QStringLiteral("old"), data.value(QStringLiteral("old_record")).toObject()}};
    if (data.contains(QStringLiteral("errors"))) change.insert(QStringLiteral("errors"), data.value(QStringLiteral("errors")));
    // The loop runs over a copy, so a callback that adds a binding does not disturb it.
    const auto bindings = m_postgres;
    for (const auto &b : bindings) {
        bool match;
        // Where both sides have ids, they alone decide: for ids [7, 9] the binding with id 9 is
        // called and the one with id 8 is not, whatever their tables. Otherwise schema, table and
        // event are compared, with "*" taking any event type.
        if (b.serverId && !ids.isEmpty()) {
            match = std::any_of(ids.begin(), ids.end(),
                                [&](const QJsonValue &id) { return id.toInteger(-1) == *b.serverId; });
        } else {
            match = b.schema == schema && b.table == table &&
                    (b.event == QLatin1String("*") || b.event.compare(type, Qt::CaseInsensitive) == 0);
        }
        if (match && b.callback) b.callback(change);
    }
}

void RealtimeChannel::dispatchBroadcast(const QJsonObject &payload) {
    const QString event = payload.value(QStringLiteral("event")).toString();
    const QJsonObject inner = payload.value(QStringLiteral("payload")).toObject();
    const auto bindings = m_broadcasts;
    for (const auto &[name, callback] : bindings) {
        // A binding on "*" hears every broadcast, but it receives only the inner payload and not
        // the event's name.
        if ((name == event || name == QLatin1String("*")) && callback) callback(inner);
    }
}

void RealtimeChannel::scheduleRejoin() {
    if (!m_wantJoined || !m_client) return;
    // One retry at a time: a second call while the timer runs neither shortens the delay nor uses
    // up a step.
    if (m_rejoinTimer && m_rejoinTimer->isActive()) return;
    const auto delay = backoff(m_client->timing().rejoin, m_rejoinTries++);
    std::weak_ptr<RealtimeChannel> weak = weak_from_this();
    m_rejoinTimer = Clock::singleShot(delay, [weak] {
        auto self = weak.lock();
        if (!self) return;
        self->m_rejoinTimer.reset();
        // The state may have changed during the delay, so everything is tested again. If the
        // connection is down, nothing is sent and socketOpened() takes over the join.
        if (self->m_wantJoined && self->m_state == State::Errored && self->m_client && self->m_client->isConnected()) {
            self->sendJoin();
        }
    });
}

void RealtimeChannel::socketOpened() {
    // This covers both a channel that lost its connection and one subscribed before there was any.
    if (m_wantJoined && m_state != State::Joined && m_state != State::Joining) sendJoin();
}

void RealtimeChannel::socketClosed() {
    auto self = shared_from_this();
    // The timers go before the state is tested, because a channel already in error can still have
    // a retry waiting. No new one is planned here: a join needs the connection, and socketOpened()
    // brings it.
    if (m_joinTimer) m_joinTimer->cancel();
    if (m_rejoinTimer) {
        m_rejoinTimer->cancel();
        m_rejoinTimer.reset();
    }
    if (m_state != State::Joined && m_state != State::Joining) return;
    m_state = State::Errored;
    notify(RealtimeSubscribeStatus::ChannelError, kConnectionLost);
}

void RealtimeChannel::sendAccessToken(const QString &token) {
    // The push names the current membership through m_joinRef, which exists only once the channel
    // is joined.
    if (m_state != State::Joined || !m_client) return;
    m_client->push(topic(), QStringLiteral("access_token"), QJsonObject{{QStringLiteral("access_token"), token}},
                   m_client->makeRef(), m_joinRef);
}

void RealtimeChannel::pushLeave() {
    if (m_client) m_client->push(topic(), QStringLiteral("phx_leave"), QJsonObject{}, m_client->makeRef(), m_joinRef);
}

QCoro::Task<> RealtimeChannel::sendBroadcast(QString event, QJsonObject payload) {
    // A send-only channel that sendJoin() left unjoined fails this test and takes the HTTP way
    // below. Over the socket the call ends once the message is pushed, as the join payload asks
    // for no acknowledgement.
    if (m_state == State::Joined && m_client && m_client->isConnected()) {
        const QJsonObject message{{QStringLiteral("type"), QStringLiteral("broadcast")},
                                  {QStringLiteral("event"), event},
                                  {QStringLiteral("payload"), payload}};
        m_client->push(topic(), QStringLiteral("broadcast"), message, m_client->makeRef(), m_joinRef);
        co_return;
    }
    if (!m_client) throw StateError(QStringLiteral("Kênh realtime đã bị gỡ"));
    co_await m_client->broadcastOverHttp(m_name, event, payload);
}

QCoro::Task<> RealtimeChannel::unsubscribe() {
    auto self = shared_from_this();
    // Clearing the wish and the timers first ensures that nothing started from the callback below
    // finds a retry still waiting.
    m_wantJoined = false;
    cancelTimers();
    // Remembered before the state changes, so a channel the server has already closed does not
    // report Closed again.
    const bool open = m_state != State::Closed;
    if (m_state == State::Joined || m_state == State::Joining) pushLeave();
    m_state = State::Closed;
    if (open) notify(RealtimeSubscribeStatus::Closed, QString());
    m_statusCallback = nullptr;
    co_return;
}

void RealtimeChannel::notify(RealtimeSubscribeStatus status, const QString &error) {
    // Calls a copy, because the callback may call unsubscribe(), which empties m_statusCallback
    // while it is still running.
    auto callback = m_statusCallback;
    if (callback) callback(status, error);
}

void RealtimeChannel::cancelTimers() {
    if (m_joinTimer) m_joinTimer->cancel();
    if (m_rejoinTimer) m_rejoinTimer->cancel();
    m_joinTimer.reset();
    m_rejoinTimer.reset();
}

// Cuts the tie to the client without a leave message or a status callback, and leaves the state as
// it was. Afterwards sendBroadcast() throws StateError.
void RealtimeChannel::detach() {
    cancelTimers();
    m_wantJoined = false;
    m_client = nullptr;
}
