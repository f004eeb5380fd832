/*
 * Serves WebSocket clients a Phoenix-style channel protocol and sends them two kinds of message:
 * broadcasts between members of a store, and row changes captured in PostgreSQL. Text from a
 * socket enters at onText, which picks a handler by topic and event; a join is checked locally,
 * then by the database, and becomes a channel only in finishJoin. The feed answers later, when a
 * channel may have left or been replaced, so its callbacks carry a connection id or a ChannelRef
 * and look the target up again. m_connections owns the connections, while m_byId indexes those
 * still open. Channels that lose their right to listen end through closeChannel.
 */
#include "backend/realtime/realtime_hub.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrlQuery>
#include <QWebSocket>
#include <QtDebug>
#include <map>

#include "backend/realtime/change_feed.h"
#include "core/clock/clock.h"


namespace {

constexpr auto kPruneEvery = std::chrono::minutes(1);
// Also the pause between failed attempts, since each failure schedules the next one.
constexpr auto kReconnectAfter = std::chrono::seconds(1);
const QString kTopicPrefix = QStringLiteral("realtime:");

// A missing key and a value that is not a string both give an empty string, so callers need only
// one isEmpty test to refuse either.
QString str(const QJsonObject &o, const char *key) {
    return o.value(QLatin1String(key)).toString();
}

// The token counts as expired from the very second in exp: with exp 1000 it is valid at 999 and
// expired at 1000. Claims without a numeric exp are not treated as expired here.
bool expired(const QJsonObject &claims) {
    const QJsonValue exp = claims.value(QLatin1String("exp"));
    return exp.isDouble() && exp.toDouble() <= double(Clock::now().toSecsSinceEpoch());
}

QByteArray jsonText(const QJsonValue &v) {
    // A lone value is not a JSON document for QJsonDocument; wrap it and cut the brackets.
    const QByteArray a = QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact);
    // The array [1,2] is wrapped to [[1,2]], seven bytes, and the five from index 1 are [1,2]
    // again. An undefined value becomes null inside the array, so the result is still valid JSON.
    return a.mid(1, a.size() - 2);
}

// Clients may send a null ref or leave it out; both mean that none was given.
bool isEmptyRef(const QJsonValue &v) { return v.isNull() || v.isUndefined(); }

// `column=eq.value` is the one filter form accepted, as on the hosted engine's single-column
// path; a comma would mean several conditions there, so it is refused rather than misread.
bool parseFilter(const QString &filter, QString *column, QString *value) {
    // The first = splits the text, so a later one stays in the value: name=eq.a=b gives column
    // name and value a=b.
    const int eq = filter.indexOf(QLatin1Char('='));
    // Covers both no = at all (-1) and an empty column name (0).
    if (eq <= 0) return false;
    const QString rest = filter.mid(eq + 1);
    if (!rest.startsWith(QLatin1String("eq."))) return false;
    *column = filter.left(eq);
    *value = rest.mid(3);
    // Both outputs are already written when a comma is refused, so callers must use them only
    // after a true result.
    return !value->contains(QLatin1Char(','));
}

}  // namespace

// One wanted postgres_changes entry of a join. The event, table and filter come from the client;
// whether the table and column exist is checked in finishJoin, which also gives the id.
struct RealtimeHub::Binding {
    // Sent to the client in the join reply and again with each matching change, so that it can
    // tell which of its subscriptions a message belongs to.
    qint64 id = 0;
    QString event;  // *, INSERT, UPDATE or DELETE
    QString table;
    // Kept apart from value because an empty value is a valid filter: name=eq. matches rows whose
    // name is the empty string.
    bool filtered = false;
    QString column;
    QString value;
};

// One membership of a topic on one connection. It is shared by pointer because a join under way
// holds it in a callback before any connection does.
struct RealtimeHub::Channel {
    // Tells this membership from an earlier or later one of the same topic on the same connection,
    // so a late database answer cannot act on the wrong one.
    quint64 serial = 0;
    QString topic;
    QString name;
    // Sent back in the channel's messages; the client uses it to match them to its own join. A
    // message carrying another join_ref is taken as meant for an earlier membership.
    QJsonValue joinRef;
    QJsonObject claims;
    bool self = false;
    bool ack = false;
    bool broadcast = false;  // a store token of a member of that store
    std::vector<Binding> bindings;

    // Read from the claims at each call, so replacing the claims in handleAccessToken changes the
    // store and the user at once.
    QString store() const { return ChangeFeed::storeOf(claims); }
    QString user() const { return str(claims, "sub"); }
};

// Held by unique_ptr in m_connections, so its address stays the same when that vector grows; the
// socket's signal handlers and m_byId depend on this.
struct RealtimeHub::Connection {
    quint64 id = 0;
    std::unique_ptr<QWebSocket> socket;
    QString apikey;
    // Set before the object is removed. Loops over m_connections must skip closed entries, which
    // stay in the list until the queued removal runs.
    bool closed = false;
    std::map<QString, std::shared_ptr<Channel>> channels;
    struct PendingJoin {
        quint64 serial = 0;
        QJsonValue joinRef;
    };
    QHash<QString, PendingJoin> pending;  // joins waiting for their checks, by topic
};

namespace {

// A default QJsonValue is written as null, but an undefined one removes its key from the object,
// so the two give different messages.
QJsonObject frame(const QString &topic, const char *event, const QJsonObject &payload, const QJsonValue &ref,
                  const QJsonValue &joinRef) {
    return {{QStringLiteral("topic"), topic}, {QStringLiteral("event"), QLatin1String(event)},
            {QStringLiteral("payload"), payload}, {QStringLiteral("ref"), ref}, {QStringLiteral("join_ref"), joinRef}};
}

}  // namespace

// The feed has two ties to the hub: m_feed owns it, and the QObject parent link makes it follow a
// move to another thread. The destructor resets m_feed while the hub is still whole, which also
// ends the parent link, so it is deleted once.
RealtimeHub::RealtimeHub(QString conninfo, TokenVerifier verifyToken, QObject *parent)
    : QObject(parent),
      m_feed(std::make_unique<ChangeFeed>(std::move(conninfo))),
      m_verify(std::move(verifyToken)) {
    // Its answers come to it on the hub's thread, wherever the hub is moved.
    m_feed->setParent(this);
    m_feed->setHandlers([this](const RowChange &c) { deliverChange(c); }, [this] { onFeedLost(); });
}

// Timers are cancelled and sockets disconnected first because their callbacks hold a raw pointer
// to the hub. Destroying a socket can emit disconnected, which must not reach onDisconnected while
// the connections are being cleared.
RealtimeHub::~RealtimeHub() {
    if (m_pruneTimer) m_pruneTimer->cancel();
    if (m_reconnectTimer) m_reconnectTimer->cancel();
    for (auto &conn : m_connections) {
        conn->closed = true;
        conn->socket->disconnect(this);
    }
    m_connections.clear();
    m_byId.clear();
    m_feed.reset();  // its answers still queued for this hub die with it
}

// A failed start leaves the prune timer unset and can be tried again. The timer is made once, so a
// repeated call does not add a second one.
bool RealtimeHub::start(QString *error) {
    if (!m_feed->start(error)) return false;
    if (!m_pruneTimer)
        m_pruneTimer = Clock::periodic(kPruneEvery, [this] {
            // The timer keeps running through a lost connection, so pruning resumes by itself
            // after a reconnect.
            if (m_feed->isConnected()) m_feed->pruneOld();
        });
    return true;
}

void RealtimeHub::handleConnection(std::unique_ptr<QWebSocket> socket, const QUrl &requestUrl) {
    const QUrlQuery query(requestUrl);
    const QString vsn = query.queryItemValue(QStringLiteral("vsn"));
    // A missing vsn is accepted; only a version that is named and different is refused.
    if (!vsn.isEmpty() && vsn != QLatin1String("1.0.0")) {
        socket->close(QWebSocketProtocol::CloseCodeProtocolError, QStringLiteral("unsupported vsn"));
        // Closing a WebSocket takes a handshake and may emit signals, so the socket is left to the
        // event loop instead of being destroyed here by its unique_ptr.
        socket.release()->deleteLater();
        return;
    }
    socket->setParent(nullptr);  // a server makes its sockets its children; this hub owns it now
    // Set before textMessageReceived is connected, so the limit holds from the first message this
    // hub handles. The frame limit is set too because a message may arrive as a single frame.
    socket->setMaxAllowedIncomingMessageSize(quint64(m_limits.maxMessageBytes));
    socket->setMaxAllowedIncomingFrameSize(quint64(m_limits.maxMessageBytes));
    auto conn = std::make_unique<Connection>();
    conn->id = m_nextConnection++;
    // Used as the token of a join that brings none of its own. It is not verified here, so a bad
    // key shows up as a refused join, not as a refused connection.
    conn->apikey = query.queryItemValue(QStringLiteral("apikey"), QUrl::FullyDecoded);
    conn->socket = std::move(socket);
    Connection *c = conn.get();
    connect(c->socket.get(), &QWebSocket::textMessageReceived, this,
            [this, c](const QString &text) { onText(c, text); });
    connect(c->socket.get(), &QWebSocket::disconnected, this, [this, c] { onDisconnected(c); });
    m_byId.insert(c->id, c);
    m_connections.push_back(std::move(conn));
}

// Marks the connection dead at once but removes it later. Once it is out of m_byId, database
// answers still on their way no longer find it.
void RealtimeHub::onDisconnected(Connection *conn) {
    if (conn->closed) return;
    conn->closed = true;
    m_byId.remove(conn->id);
    // The socket is still inside its own signal here; let it return first.
    QMetaObject::invokeMethod(this, [this, conn] {
        // The pointer is only compared until a match is found. Removal waits for this queued call,
        // so a disconnect raised while a loop is sending does not change m_connections under that
        // loop.
        for (auto it = m_connections.begin(); it != m_connections.end(); ++it) {
            if (it->get() != conn) continue;
            conn->socket->disconnect(this);
            conn->socket.release()->deleteLater();
            m_connections.erase(it);
            return;
        }
    }, Qt::QueuedConnection);
}

// A ChannelRef holds no pointer, so it can wait in a callback while the connection or channel it
// names disappears.
RealtimeHub::ChannelRef RealtimeHub::refOf(const Connection *conn, const Channel *ch) const {
    return {conn->id, ch->topic, ch->serial};
}

// Turns a reference back into a live channel, or null if the connection closed, the topic was
// left, or it was joined again under a new serial. The out parameter conn is written only on
// success.
RealtimeHub::Channel *RealtimeHub::find(const ChannelRef &ref, Connection **conn) {
    Connection *c = m_byId.value(ref.connection);
    if (!c || c->closed) return nullptr;
    auto it = c->channels.find(ref.topic);
    if (it == c->channels.end() || it->second->serial != ref.serial) return nullptr;
    if (conn) *conn = c;
    return it->second.get();
}

void RealtimeHub::onText(Connection *conn, const QString &text) {
    if (conn->closed) return;
    // Text that is not a JSON object parses to an empty one, so topic and event come out empty and
    // the message is dropped without a reply.
    const QJsonObject msg = QJsonDocument::fromJson(text.toUtf8()).object();
    const QString topic = str(msg, "topic");
    const QString event = str(msg, "event");
    if (topic.isEmpty() || event.isEmpty()) return;
    const QJsonValue ref = msg.value(QLatin1String("ref"));
    const QJsonObject payload = msg.value(QLatin1String("payload")).toObject();

    // Heartbeats belong to the connection and not to a channel, so this topic is handled before
    // the channel lookup, which would answer with unmatched topic.
    if (topic == QLatin1String("phoenix")) {
        if (event == QLatin1String("heartbeat")) reply(conn, topic, QJsonValue(), ref, QStringLiteral("ok"), {});
        return;
    }
    // Handled before the lookup because a join is valid without a channel, and also with one,
    // which it then replaces.
    if (event == QLatin1String("phx_join")) {
        handleJoin(conn, msg);
        return;
    }
    const QJsonValue joinRef = msg.value(QLatin1String("join_ref"));
    const auto waiting = conn->pending.constFind(topic);
    // A leave names its membership; one of an earlier membership leaves the join that replaced it.
    if (event == QLatin1String("phx_leave") && waiting != conn->pending.constEnd()
        && (isEmptyRef(joinRef) || joinRef == waiting->joinRef)) {
        // finishJoin looks for this entry when the answer arrives and does nothing without it.
        conn->pending.erase(waiting);
        // Left before its join was decided: the join never happens.
        reply(conn, topic, joinRef, ref, QStringLiteral("ok"), {});
        send(conn, frame(topic, "phx_close", {}, joinRef, joinRef));
        return;
    }
    auto it = conn->channels.find(topic);
    // A message without join_ref goes to the current channel. One with a different join_ref comes
    // from an earlier membership, so a late leave cannot end the channel that replaced it.
    if (it == conn->channels.end() || (!isEmptyRef(joinRef) && joinRef != it->second->joinRef)) {
        reply(conn, topic, joinRef, ref, QStringLiteral("error"),
              {{QStringLiteral("reason"), QStringLiteral("unmatched topic")}});
        return;
    }
    Channel *ch = it->second.get();
    if (event == QLatin1String("phx_leave")) {
        handleLeave(conn, ch, ref);
    } else if (event == QLatin1String("access_token")) {
        handleAccessToken(conn, ch, payload);
    } else if (event == QLatin1String("broadcast")) {
        handleBroadcast(conn, ch, payload, ref);
    } else if (event == QLatin1String("presence")) {
        // Presence is not kept; answering lets a client's track() settle.
        reply(conn, topic, ch->joinRef, ref, QStringLiteral("ok"), {});
    } else {
        reply(conn, topic, ch->joinRef, ref, QStringLiteral("error"),
              {{QStringLiteral("reason"), QStringLiteral("unknown event")}});
    }
}

// First half of a join: checks everything that needs no database, then asks the feed and leaves
// the rest to finishJoin. A refusal here leaves a channel or a waiting join of the same topic as
// it was.
void RealtimeHub::handleJoin(Connection *conn, const QJsonObject &msg) {
    const QString topic = str(msg, "topic");
    const QJsonValue ref = msg.value(QLatin1String("ref"));
    QJsonValue joinRef = msg.value(QLatin1String("join_ref"));
    // Without a join_ref the join's own ref takes its place, and later messages are compared with
    // that.
    if (isEmptyRef(joinRef)) joinRef = ref;
    const QJsonObject payload = msg.value(QLatin1String("payload")).toObject();
    auto refuse = [&](const QString &reason) {
        reply(conn, topic, joinRef, ref, QStringLiteral("error"), {{QStringLiteral("reason"), reason}});
    };

    const QString name = topic.startsWith(kTopicPrefix) ? topic.mid(kTopicPrefix.size()) : QString();
    if (name.isEmpty()) return refuse(QStringLiteral("topic must be realtime:<name>"));
    // Checked before anything costs the database a question.
    const bool known = conn->channels.count(topic) > 0 || conn->pending.contains(topic);
    // Waiting joins count as well, so a burst of joins cannot pass the limit before the first
    // answer arrives. A topic already known is let through even at the limit, because its join
    // replaces the earlier one.
    if (!known && int(conn->channels.size() + size_t(conn->pending.size())) >= m_limits.maxChannelsPerSocket)
        return refuse(QStringLiteral("too many channels on one connection"));
    QString token = str(payload, "access_token");
    if (token.isEmpty()) token = conn->apikey;
    const std::optional<QJsonObject> claims = token.isEmpty() ? std::nullopt : m_verify(token);
    if (!claims) return refuse(QStringLiteral("Invalid token"));
    if (expired(*claims)) return refuse(QStringLiteral("Token has expired"));

    auto ch = std::make_shared<Channel>();
    ch->serial = m_nextSerial++;
    ch->topic = topic;
    ch->name = name;
    ch->joinRef = joinRef;
    ch->claims = *claims;
    const QJsonObject config = payload.value(QLatin1String("config")).toObject();
    const QJsonObject broadcast = config.value(QLatin1String("broadcast")).toObject();
    ch->self = broadcast.value(QLatin1String("self")).toBool();
    ch->ack = broadcast.value(QLatin1String("ack")).toBool();

    QList<QJsonObject> wanted;
    ChangeFeed::JoinCheck check;
    check.claims = *claims;
    for (const QJsonValue &v : config.value(QLatin1String("postgres_changes")).toArray()) {
        const QJsonObject want = v.toObject();
        Binding b;
        b.event = str(want, "event").toUpper();
        // The event was upper-cased, so insert is accepted as INSERT; the error text shows the
        // client's own spelling.
        if (b.event != QLatin1String("*") && b.event != QLatin1String("INSERT")
            && b.event != QLatin1String("UPDATE") && b.event != QLatin1String("DELETE"))
            return refuse(QStringLiteral("invalid event: ") + str(want, "event"));
        const QString schema = want.contains(QLatin1String("schema")) ? str(want, "schema") : QStringLiteral("public");
        if (schema != QLatin1String("public")) return refuse(QStringLiteral("invalid schema: ") + schema);
        b.table = str(want, "table");
        if (b.table.isEmpty()) return refuse(QStringLiteral("a table is required"));
        const QString filter = str(want, "filter");
        if (!filter.isEmpty()) {
            if (!parseFilter(filter, &b.column, &b.value))
                return refuse(QStringLiteral("unsupported filter: ") + filter);
            b.filtered = true;
        }
        // Each table is asked about once, however many bindings name it.
        if (!check.tables.contains(b.table)) check.tables << b.table;
        ch->bindings.push_back(std::move(b));
        // Kept in step with bindings: finishJoin reads both at the same index to echo the client's
        // own fields.
        wanted << want;
    }
    // A channel with neither row changes nor a store could receive nothing. Tokens without a store
    // can still subscribe to changes.
    if (ch->bindings.empty() && ch->store().isEmpty()) return refuse(QStringLiteral("broadcast needs a store token"));

    // Replaces an earlier waiting join of the same topic; its answer will then carry a serial that
    // no longer matches and be ignored. The entry must be in place before the question is asked.
    conn->pending.insert(topic, {ch->serial, joinRef});
    const quint64 connId = conn->id;
    // The callback takes the connection's id because the connection may be gone by then. The
    // channel is not yet in any map, so the captured shared pointer is what keeps it alive.
    m_feed->checkJoin(std::move(check), [this, connId, ch, ref, wanted](ChangeFeed::JoinAnswer a) {
        finishJoin(connId, ch, ref, wanted, a.databaseUp, a.columns, a.member);
    });
}

void RealtimeHub::finishJoin(quint64 connId, std::shared_ptr<Channel> ch, const QJsonValue &ref,
                             const QList<QJsonObject> &wanted, bool databaseUp,
                             const QHash<QString, QStringList> &columns, bool member) {
    Connection *conn = m_byId.value(connId);
    // A topic with no waiting entry yields a default one with serial 0, so this test relies on no
    // join being given that number.
    if (!conn || conn->closed || conn->pending.value(ch->topic).serial != ch->serial) return;  // left or joined again
    // Removed before the checks below, so a refused join does not go on counting against the
    // channel limit.
    conn->pending.remove(ch->topic);
    const QString topic = ch->topic;
    auto refuse = [&](const QString &reason) {
        reply(conn, topic, ch->joinRef, ref, QStringLiteral("error"), {{QStringLiteral("reason"), reason}});
    };
    QJsonArray accepted;
    for (size_t i = 0; i < ch->bindings.size(); ++i) {
        Binding &b = ch->bindings[i];
        auto cols = columns.constFind(b.table);
        // While the database is down a table may be missing from the answer although it exists, so
        // the reason depends on databaseUp.
        if (cols == columns.constEnd())
            return refuse(databaseUp ? QStringLiteral("unknown table: ") + b.table : QStringLiteral("database unavailable"));
        if (b.filtered && !cols->contains(b.column)) return refuse(QStringLiteral("unknown column: ") + b.column);
        // The counter belongs to the hub, so ids are not reused between channels or between joins.
        b.id = m_nextBindingId++;
        QJsonObject echo;
        // Only the keys the client sent are returned, with its own values, so it can compare the
        // reply with what it asked for. A schema that was left out is not filled in.
        for (const char *key : {"event", "schema", "table", "filter"})
            if (wanted[qsizetype(i)].contains(QLatin1String(key)))
                echo.insert(QLatin1String(key), wanted[qsizetype(i)].value(QLatin1String(key)));
        echo.insert(QStringLiteral("id"), b.id);
        accepted.append(echo);
    }
    // A store token is only good while its holder belongs to the store, whatever it joins.
    if (!ch->store().isEmpty()) {
        // Applies to joins for row changes alone as well: a store token whose holder is no longer
        // a member is refused even if its tables exist.
        if (!member) return refuse(databaseUp ? QStringLiteral("not a member of the store") : QStringLiteral("database unavailable"));
        ch->broadcast = true;
    }

    // A second join of the same topic replaces the first, as a Phoenix server does.
    if (auto old = conn->channels.find(topic); old != conn->channels.end()) {
        // Carries the old join_ref, so the client ends the old membership and not the one being
        // set up. This comes after all checks, so a refused rejoin keeps the old channel.
        send(conn, frame(topic, "phx_close", {}, old->second->joinRef, old->second->joinRef));
        conn->channels.erase(old);
    }
    const bool hasChanges = !ch->bindings.empty();
    const QJsonValue joinRef = ch->joinRef;
    conn->channels.emplace(topic, ch);
    // The reply goes out before the system message, so the client knows its binding ids when it is
    // told that the subscription is running.
    reply(conn, topic, joinRef, ref, QStringLiteral("ok"), {{QStringLiteral("postgres_changes"), accepted}});
    if (hasChanges)
        send(conn, frame(topic, "system",
                         {{QStringLiteral("channel"), ch->name},
                          {QStringLiteral("extension"), QStringLiteral("postgres_changes")},
                          {QStringLiteral("message"), QStringLiteral("Subscribed to PostgreSQL")},
                          {QStringLiteral("status"), QStringLiteral("ok")}},
                         QJsonValue(), joinRef));
}

void RealtimeHub::handleLeave(Connection *conn, Channel *ch, const QJsonValue &ref) {
    reply(conn, ch->topic, ch->joinRef, ref, QStringLiteral("ok"), {});
    send(conn, frame(ch->topic, "phx_close", {}, ch->joinRef, ch->joinRef));
    // Last, because the channel may be destroyed here and both messages above read from it.
    removeChannel(conn, ch);
}

// Lets a client renew its token without rejoining. A bad or expired token closes the channel
// instead of leaving it on the old claims.
void RealtimeHub::handleAccessToken(Connection *conn, Channel *ch, const QJsonObject &payload) {
    const QString token = str(payload, "access_token");
    const std::optional<QJsonObject> claims = token.isEmpty() ? std::nullopt : m_verify(token);
    if (!claims || expired(*claims)) return closeChannel(conn, ch, QStringLiteral("Invalid token"));
    ch->claims = *claims;
    // Switched on before membership is confirmed: recheckMembers closes the channel if the answer
    // is no, and broadcast asks about each receiver in any case. This line must follow the new
    // claims, since store() reads them.
    ch->broadcast = !ch->store().isEmpty();
    if (ch->bindings.empty() && !ch->broadcast) return closeChannel(conn, ch, QStringLiteral("not a member of the store"));
    if (ch->broadcast) recheckMembers(ch->store(), ch->user());
}

void RealtimeHub::handleBroadcast(Connection *conn, Channel *ch, const QJsonObject &payload,
                                  const QJsonValue &ref) {
    if (!ch->broadcast) {
        reply(conn, ch->topic, ch->joinRef, ref, QStringLiteral("error"),
              {{QStringLiteral("reason"), QStringLiteral("broadcast needs a store token")}});
        return;
    }
    // The token was valid at the join but may have run out since, so it is tested again on each
    // message.
    if (expired(ch->claims)) return closeChannel(conn, ch, QStringLiteral("Token has expired"));
    broadcast(ch->store(), ch->name, payload, refOf(conn, ch), ch->user(), ref);
}

// Sender and receivers are members of the store at the moment it goes out, or it does not go
// to them; a sender or receiver found out is closed.
void RealtimeHub::broadcast(const QString &store, const QString &name, const QJsonObject &payload,
                            std::optional<ChannelRef> sender, const QString &senderUser, const QJsonValue &ackRef) {
    std::vector<ChannelRef> receivers;
    std::vector<std::pair<Connection *, QString>> stale;
    // The sender is always entry 0, which the answer relies on when it tests ok[0]. With sender A
    // and receivers of users B, A and B, members is A, B and memberOf is 1, 0, 1, so each user is
    // asked about once.
    std::vector<ChangeFeed::Member> members{{senderUser, store}};
    std::vector<size_t> memberOf;  // receivers[i] -> members index
    QHash<QString, size_t> known{{senderUser, 0}};
    for (auto &conn : m_connections) {
        if (conn->closed) continue;
        for (auto &[topic, ch] : conn->channels) {
            if (!ch->broadcast || ch->name != name || ch->store() != store) continue;
            const bool isSender = sender && conn->id == sender->connection && ch->serial == sender->serial;
            // The sender gets its own message only if it joined with self; its user's other
            // channels are not affected.
            if (isSender && !ch->self) continue;
            if (expired(ch->claims)) {
                // Only noted here, because closing erases from the channel map this loop is
                // walking.
                stale.emplace_back(conn.get(), topic);
                continue;
            }
            receivers.push_back(refOf(conn.get(), ch.get()));
            auto k = known.constFind(ch->user());
            if (k == known.constEnd()) {
                k = known.insert(ch->user(), members.size());
                members.push_back({ch->user(), store});
            }
            memberOf.push_back(*k);
        }
    }
    for (auto &[conn, topic] : stale)
        if (auto it = conn->channels.find(topic); it != conn->channels.end())
            closeChannel(conn, it->second.get(), QStringLiteral("Token has expired"));

    m_feed->checkMembers(members, [this, receivers, memberOf, sender, payload, ackRef](std::vector<bool> ok) {
        Connection *senderConn = nullptr;
        Channel *senderCh = sender ? find(*sender, &senderConn) : nullptr;
        // When the sender is no longer a member nobody receives the message, and its own channel,
        // if there is one, is closed.
        if (!ok[0]) {
            if (senderCh) closeChannel(senderConn, senderCh, QStringLiteral("not a member of the store"));
            return;
        }
        for (size_t i = 0; i < receivers.size(); ++i) {
            Connection *conn = nullptr;
            // Looked up again for each receiver, since a channel may have left or been replaced
            // while the question was out.
            Channel *ch = find(receivers[i], &conn);
            if (!ch) continue;
            if (!ok[memberOf[i]]) {
                closeChannel(conn, ch, QStringLiteral("not a member of the store"));
                continue;
            }
            send(conn, frame(ch->topic, "broadcast", payload, QJsonValue(), ch->joinRef));
        }
        // senderCh is still valid after the loop: as a receiver it has index 0, which has just
        // passed, so the loop did not close it. The acknowledgement means that membership was
        // confirmed and the message was handed to the sockets.
        if (senderCh && senderCh->ack) reply(senderConn, senderCh->topic, senderCh->joinRef, ackRef, QStringLiteral("ok"), {});
    });
}

// Finds the channels whose bindings match, asks the feed which of their tokens may see the row,
// and sends to those. Matching comes first so that only tokens with a possible interest are
// checked.
void RealtimeHub::deliverChange(const RowChange &change) {
    // A deleted row has no new values, so its filters are tested against the old ones.
    const QHash<QString, QString> &row = change.op == QLatin1String("DELETE") ? change.oldRecord : change.record;
    struct Candidate {
        ChannelRef channel;
        QJsonArray ids;
        size_t claims;
    };
    std::vector<Candidate> candidates;
    std::vector<QJsonObject> claims;  // one question per distinct token
    QHash<QByteArray, size_t> claimIndex;
    std::vector<std::pair<Connection *, QString>> stale;
    for (auto &conn : m_connections) {
        if (conn->closed) continue;
        for (auto &[topic, ch] : conn->channels) {
            QJsonArray ids;
            for (const Binding &b : ch->bindings) {
                if (b.table != change.table) continue;
                if (b.event != QLatin1String("*") && b.event != change.op) continue;
                if (b.filtered) {
                    auto v = row.constFind(b.column);
                    // The comparison is on text: id=eq.5 matches the stored text 5 but not 05. A
                    // NULL column is absent from the row, so no filter matches it.
                    if (v == row.constEnd() || *v != b.value) continue;
                }
                // A channel gets one message for a change, listing all its matching bindings, for
                // example ids 3 and 7 when both a * and an INSERT binding apply.
                ids.append(b.id);
            }
            if (ids.isEmpty()) continue;
            if (expired(ch->claims)) {
                stale.emplace_back(conn.get(), topic);
                continue;
            }
            // Compact JSON of the claims serves as the key, so connections using the same token
            // share one index and one answer.
            const QByteArray key = QJsonDocument(ch->claims).toJson(QJsonDocument::Compact);
            auto k = claimIndex.constFind(key);
            if (k == claimIndex.constEnd()) {
                k = claimIndex.insert(key, claims.size());
                claims.push_back(ch->claims);
            }
            candidates.push_back({refOf(conn.get(), ch.get()), ids, *k});
        }
    }
    for (auto &[conn, topic] : stale)
        if (auto it = conn->channels.find(topic); it != conn->channels.end())
            closeChannel(conn, it->second.get(), QStringLiteral("Token has expired"));

    // Asked even with nobody to ask about, so that what follows keeps the changes' order.
    const bool membership = change.table == QLatin1String("store_members") && change.op != QLatin1String("INSERT");
    // The old row names who may have lost access, also when an UPDATE moves a membership to
    // another user or store. An INSERT takes nothing away and needs no recheck.
    const QString store = change.oldRecord.value(QStringLiteral("store_id"));
    const QString user = change.oldRecord.value(QStringLiteral("user_id"));
    const QByteArray data = change.data;
    m_feed->checkDelivery(change, claims, [this, candidates, data, membership, store, user](std::vector<bool> allowed) {
        for (const Candidate &c : candidates) {
            // Candidates with equal claims read the same entry, so they are all allowed or all
            // passed over.
            if (!allowed[c.claims]) continue;
            Connection *conn = nullptr;
            Channel *ch = find(c.channel, &conn);
            if (!ch) continue;
            // The row travels as PostgreSQL rendered it, so numbers keep their exact digits.
            const QByteArray text = "{\"topic\":" + jsonText(ch->topic) + ",\"event\":\"postgres_changes\","
                                    "\"payload\":{\"ids\":" + jsonText(c.ids) + ",\"data\":" + data
                                    + "},\"ref\":null,\"join_ref\":" + jsonText(ch->joinRef) + "}";
            conn->socket->sendTextMessage(QString::fromUtf8(text));
        }
        // The removed member hears of its own removal first, then loses the store's channels.
        if (membership) recheckMembers(store, user);
    });
}

// Closes each channel that a user holds with a token for this store if the membership is gone. It
// runs after a membership row changes and after a token is renewed.
void RealtimeHub::recheckMembers(const QString &store, const QString &user) {
    if (store.isEmpty() || user.isEmpty()) return;
    std::vector<ChannelRef> affected;
    for (auto &conn : m_connections) {
        if (conn->closed) continue;
        for (auto &[topic, ch] : conn->channels)
            if (ch->store() == store && ch->user() == user) affected.push_back(refOf(conn.get(), ch.get()));
    }
    // Saves a question to the database when the user has nothing open, which is common for a
    // membership change.
    if (affected.empty()) return;
    m_feed->checkMembers({{user, store}}, [this, affected](std::vector<bool> ok) {
        if (ok[0]) return;
        for (const ChannelRef &r : affected) {
            Connection *conn = nullptr;
            if (Channel *ch = find(r, &conn)) closeChannel(conn, ch, QStringLiteral("not a member of the store"));
        }
    });
}

// Ends one channel from the server's side while the socket stays open. The system message comes
// first because phx_close carries no reason. The channel may be destroyed on return, so callers
// must not use ch afterwards.
void RealtimeHub::closeChannel(Connection *conn, Channel *ch, const QString &reason) {
    send(conn, frame(ch->topic, "system",
                     {{QStringLiteral("channel"), ch->name},
                      {QStringLiteral("extension"), QStringLiteral("system")},
                      {QStringLiteral("message"), reason},
                      {QStringLiteral("status"), QStringLiteral("error")}},
                     QJsonValue(), ch->joinRef));
    send(conn, frame(ch->topic, "phx_close", {}, ch->joinRef, ch->joinRef));
    removeChannel(conn, ch);
}

void RealtimeHub::removeChannel(Connection *conn, Channel *ch) {
    // Compares the pointer as well as the topic, so a newer channel under the same topic is left
    // alone.
    if (auto it = conn->channels.find(ch->topic); it != conn->channels.end() && it->second.get() == ch)
        conn->channels.erase(it);
}

// Changes committed while the connection was down are gone, so every change subscription is
// told it broke (the client rejoins, and its refetch on subscribe catches up) instead of
// staying silently deaf.
void RealtimeHub::onFeedLost() {
    for (auto &conn : m_connections) {
        if (conn->closed) continue;
        for (auto it = conn->channels.begin(); it != conn->channels.end();) {
            Channel *ch = it->second.get();
            // Channels that only broadcast do not depend on captured changes, so they stay joined.
            if (ch->bindings.empty()) {
                ++it;
                continue;
            }
            send(conn.get(), frame(ch->topic, "phx_error", {}, ch->joinRef, ch->joinRef));
            // erase returns the next element, which keeps the loop valid. A channel with both
            // changes and broadcast is dropped whole and regains both when the client rejoins.
            it = conn->channels.erase(it);
        }
    }
    scheduleReconnect();
}

void RealtimeHub::scheduleReconnect() {
    // One retry at a time: a second loss reported during the wait does not start another timer.
    if (m_reconnectTimer && m_reconnectTimer->isActive()) return;
    m_reconnectTimer = Clock::singleShot(kReconnectAfter, [this] {
        QString error;
        if (m_feed->start(&error)) return;
        qWarning().noquote() << "[Realtime] reconnect failed:" << error;
        // Cleared first so that the isActive test in the next call cannot take this finished timer
        // for a waiting one.
        m_reconnectTimer.reset();
        scheduleReconnect();
    });
}

// Checks the request while the caller waits, but leaves the sending to queued calls on the hub's
// thread, which owns the connections. The caller must not be on the feed's thread, because
// isMemberNow waits for an answer from it.
RealtimeHub::HttpAnswer RealtimeHub::handleHttpBroadcast(const std::optional<QJsonObject> &claims,
                                                         const QByteArray &body) {
    auto answer = [](int status, const QString &message) {
        return HttpAnswer{status, QJsonDocument(QJsonObject{{QStringLiteral("message"), message}})
                                      .toJson(QJsonDocument::Compact)};
    };
    if (!claims || expired(*claims)) return answer(401, QStringLiteral("Invalid token"));
    const QString store = ChangeFeed::storeOf(*claims);
    if (store.isEmpty()) return answer(403, QStringLiteral("broadcast needs a store token"));
    const QJsonArray messages = QJsonDocument::fromJson(body).object().value(QLatin1String("messages")).toArray();
    if (messages.isEmpty()) return answer(400, QStringLiteral("messages are required"));
    // All messages are checked before any is queued, so one bad entry rejects the whole request
    // and nothing is half sent.
    for (const QJsonValue &v : messages) {
        const QJsonObject m = v.toObject();
        if (str(m, "topic").isEmpty() || str(m, "event").isEmpty()
            || !(m.value(QLatin1String("payload")).isObject() || m.value(QLatin1String("payload")).isUndefined()))
            return answer(400, QStringLiteral("each message needs a topic, an event and an object payload"));
    }
    const QString user = str(*claims, "sub");
    if (!m_feed->isMemberNow({user, store})) return answer(403, QStringLiteral("not a member of the store"));
    for (const QJsonValue &v : messages) {
        const QJsonObject m = v.toObject();
        // Wraps the message in the payload shape broadcast receivers get. A missing inner payload
        // becomes an empty object.
        const QJsonObject payload{{QStringLiteral("type"), QStringLiteral("broadcast")},
                                  {QStringLiteral("event"), str(m, "event")},
                                  {QStringLiteral("payload"), m.value(QLatin1String("payload")).toObject()}};
        QMetaObject::invokeMethod(this, [this, store, topic = str(m, "topic"), payload, user] {
            // The topic is compared with the channel name, which has no prefix: orders reaches
            // clients that joined realtime:orders. With no sender channel nobody is left out for
            // self and no acknowledgement is sent, but membership is asked about again when the
            // message goes out.
            broadcast(store, topic, payload, std::nullopt, user, QJsonValue());
        }, Qt::QueuedConnection);
    }
    // Accepted, not delivered: the broadcasts are still queued at this point.
    return {202, {}};
}

void RealtimeHub::send(Connection *conn, const QJsonObject &msg) {
    // A closed connection may stay in m_connections for a while, so a message for it is dropped
    // here and callers need not test first.
    if (conn->closed || !conn->socket) return;
    conn->socket->sendTextMessage(QString::fromUtf8(QJsonDocument(msg).toJson(QJsonDocument::Compact)));
}

void RealtimeHub::reply(Connection *conn, const QString &topic, const QJsonValue &joinRef,
                        const QJsonValue &ref, const QString &status, const QJsonObject &response) {
    // An absent ref is turned into null because an undefined value would remove the key, and the
    // reply should have ref in any case. join_ref is added only when there is one.
    QJsonObject msg{{QStringLiteral("topic"), topic},
                    {QStringLiteral("event"), QStringLiteral("phx_reply")},
                    {QStringLiteral("payload"), QJsonObject{{QStringLiteral("status"), status},
                                                           {QStringLiteral("response"), response}}},
                    {QStringLiteral("ref"), ref.isUndefined() ? QJsonValue() : ref}};
    if (!isEmptyRef(joinRef)) msg.insert(QStringLiteral("join_ref"), joinRef);
    send(conn, msg);
}
