/*
 * Drives the realtime side of SupabaseClient against a fake Phoenix server and follows channels
 * through join, messages, loss, rejoin and removal. A channel gets its bindings first and is then
 * subscribed, which leads to a phx_join; the outcome reaches the status callback, where StatusLog
 * records it. Tests of timing install a ScopedTestClock before the client exists and step it to
 * the millisecond around a deadline. Sockets still run in real time, so results that depend on a
 * frame are polled with QTRY for up to 5 seconds, while those a timer produces by itself are
 * compared at once.
 */
#include <QtTest>

#include <QUrlQuery>

#include "core/services/qt_http_client.h"
#include "core/services/supabase_client.h"
#include "core/clock/clock.h"
#include "tests/support/http/fake_phoenix_server.h"
#include "tests/support/http/loopback_http_server.h"
#include "tests/support/http/task_outcome.h"

using namespace std::chrono_literals;
using Status = RealtimeSubscribeStatus;

namespace {

// Keeps what a channel reports, in order. Both lists grow together, so the error at an index
// belongs to the status at the same index.
struct StatusLog {
    QList<Status> statuses;
    QStringList errors;
    // The callback holds the address of this log, so entries go to this object and not to a copy
    // of it.
    RealtimeChannel::StatusCallback callback() {
        return [this](Status s, const QString &e) {
            statuses << s;
            errors << e;
        };
    }
    int count(Status s) const { return int(statuses.count(s)); }
};

// The server is declared before the client, so the client is destroyed first, while the server it
// talks to still exists.
struct Fixture {
    FakePhoenixServer server;
    std::unique_ptr<SupabaseClient> client;
    // Must succeed before client is used: the base URL is known once the server listens, and until
    // then client is null.
    bool start() {
        if (!server.start()) return false;
        client = std::make_unique<SupabaseClient>(server.baseUrl(), QStringLiteral("anon-key"),
                                                  std::make_shared<QtHttpClient>());
        return true;
    }
};

}  // namespace

class TestRealtimeClient : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void joinCarriesBindingsConfigAndToken() {
        Fixture f;
        QVERIFY(f.start());
        StatusLog log;
        auto ch = f.client->channel(QStringLiteral("kitchen_s1"));
        // The two bindings differ on purpose: one has a filter and takes all events, the other has
        // no filter and takes INSERT, so the join shows both forms.
        ch->onPostgresChanges("*", "public", "kitchen_tickets", QStringLiteral("store_id=eq.s1"), [](auto &) {})
            .onPostgresChanges("INSERT", "public", "kitchen_ticket_items", std::nullopt, [](auto &) {})
            .onBroadcast("ticket_done", [](auto &) {})
            .subscribe(log.callback());
        // Compares the whole list and not just the last entry, so an extra status before
        // Subscribed would fail too.
        QTRY_COMPARE_WITH_TIMEOUT(log.statuses, QList<Status>{Status::Subscribed}, 5000);
        QCOMPARE(ch->state(), RealtimeChannel::State::Joined);

        QCOMPARE(f.server.connectionUrls().size(), 1);
        const QUrl url = f.server.connectionUrls().at(0);
        // The socket path is appended to the base URL's own path, and the query carries the key,
        // since no header is checked here.
        QCOMPARE(url.path(), QStringLiteral("/supabase/realtime/v1/websocket"));
        const QUrlQuery query(url);
        QCOMPARE(query.queryItemValue(QStringLiteral("apikey")), QStringLiteral("anon-key"));
        QCOMPARE(query.queryItemValue(QStringLiteral("vsn")), QStringLiteral("1.0.0"));

        const auto joins = f.server.framesWith(QStringLiteral("phx_join"));
        QCOMPARE(joins.size(), 1);
        const PhoenixFrame &join = joins.at(0);
        QCOMPARE(join.topic, QStringLiteral("realtime:kitchen_s1"));
        QVERIFY(!join.ref.isEmpty());
        // A join opens a membership, and its own ref becomes the join_ref by which later frames
        // name that membership.
        QCOMPARE(join.joinRef, join.ref);
        const QJsonObject config = join.payload.value("config").toObject();
        // A binding without a filter must leave the key out altogether; an empty or null "filter"
        // would not compare equal.
        const QJsonArray expected{
            QJsonObject{{"event", "*"}, {"schema", "public"}, {"table", "kitchen_tickets"}, {"filter", "store_id=eq.s1"}},
            QJsonObject{{"event", "INSERT"}, {"schema", "public"}, {"table", "kitchen_ticket_items"}}};
        QCOMPARE(config.value("postgres_changes").toArray(), expected);
        QCOMPARE(config.value("broadcast").toObject(), (QJsonObject{{"ack", false}, {"self", false}}));
        QCOMPARE(config.value("presence").toObject(), (QJsonObject{{"key", ""}}));
        // No token has been set yet, so the join falls back to the anon key.
        QCOMPARE(join.payload.value("access_token").toString(), QStringLiteral("anon-key"));
    }

    void rowChangesReachTheirBindings() {
        Fixture f;
        QVERIFY(f.start());
        StatusLog log;
        QList<QJsonObject> tickets, items;
        auto ch = f.client->channel(QStringLiteral("kitchen_s1"));
        ch->onPostgresChanges("*", "public", "kitchen_tickets", QStringLiteral("store_id=eq.s1"),
                              [&](const QJsonObject &p) { tickets << p; })
            .onPostgresChanges("INSERT", "public", "kitchen_ticket_items", std::nullopt,
                               [&](const QJsonObject &p) { items << p; })
            .subscribe(log.callback());
        QTRY_COMPARE_WITH_TIMEOUT(log.count(Status::Subscribed), 1, 5000);

        const QString topic = QStringLiteral("realtime:kitchen_s1");
        // The server names the binding by the id it gave in the join reply.
        const QJsonArray granted = QJsonArray{1000};
        // The id leads to the first binding, so the change lands in tickets and not in items.
        f.server.pushPostgresChange(topic,
                                    QJsonObject{{"type", "UPDATE"}, {"schema", "public"}, {"table", "kitchen_tickets"},
                                                {"commit_timestamp", "2026-01-05T03:00:00Z"},
                                                {"record", QJsonObject{{"id", "t1"}, {"status", "done"}}},
                                                {"old_record", QJsonObject{{"id", "t1"}, {"status", "new"}}}},
                                    granted);
        // Without ids the schema, table and event type decide.
        f.server.pushPostgresChange(topic, QJsonObject{{"type", "UPDATE"}, {"schema", "public"},
                                                       {"table", "kitchen_ticket_items"}, {"record", QJsonObject{}}});
        // The UPDATE pushed just before names the right table but the wrong event for an INSERT
        // binding. Frames arrive in order, so when this INSERT is in, the UPDATE has already been
        // handled, and a size of 1 proves it was dropped.
        f.server.pushPostgresChange(topic, QJsonObject{{"type", "INSERT"}, {"schema", "public"},
                                                       {"table", "kitchen_ticket_items"},
                                                       {"record", QJsonObject{{"id", "i1"}}}, {"old_record", QJsonValue()}});
        QTRY_COMPARE_WITH_TIMEOUT(items.size(), 1, 5000);
        // The ticket change was pushed first, so it needs no waiting of its own here.
        QCOMPARE(tickets.size(), 1);
        const QJsonObject &t = tickets.at(0);
        // The callback sees other names than the wire: type becomes eventType, record becomes new
        // and old_record becomes old.
        QCOMPARE(t.value("eventType").toString(), QStringLiteral("UPDATE"));
        QCOMPARE(t.value("table").toString(), QStringLiteral("kitchen_tickets"));
        QCOMPARE(t.value("schema").toString(), QStringLiteral("public"));
        QCOMPARE(t.value("commit_timestamp").toString(), QStringLiteral("2026-01-05T03:00:00Z"));
        QCOMPARE(t.value("new").toObject().value("status").toString(), QStringLiteral("done"));
        QCOMPARE(t.value("old").toObject().value("status").toString(), QStringLiteral("new"));
        QCOMPARE(items.at(0).value("new").toObject().value("id").toString(), QStringLiteral("i1"));
        // The server sent null as the old row; the callback gets an empty object, so a handler can
        // read from it without a check.
        QCOMPARE(items.at(0).value("old").toObject(), QJsonObject());
    }

    void heartbeatGoesEvery25Seconds() {
        // Has to come before the client, so that the heartbeat timer is created on this clock and
        // not on real time.
        ScopedTestClock clock;
        Fixture f;
        QVERIFY(f.start());
        StatusLog log;
        int probes = 0;
        // The test keeps no pointer to the channel and relies on the client holding it until it is
        // removed.
        f.client->channel("a")->onBroadcast("probe", [&](auto &) { ++probes; }).subscribe(log.callback());
        QTRY_COMPARE_WITH_TIMEOUT(log.count(Status::Subscribed), 1, 5000);

        // One millisecond short of the 25 s interval. The next step makes it 24999 + 1 = 25000,
        // and exactly one heartbeat must follow.
        clock->advance(24999ms);
        QCOMPARE(f.client->realtime().isConnected(), true);
        clock->advance(1ms);
        QTRY_COMPARE_WITH_TIMEOUT(f.server.framesWith("heartbeat").size(), 1, 5000);
        const PhoenixFrame hb = f.server.framesWith("heartbeat").at(0);
        QCOMPARE(hb.topic, QStringLiteral("phoenix"));
        QCOMPARE(hb.payload, QJsonObject());
        QVERIFY(!hb.ref.isEmpty());
        // A heartbeat belongs to the connection and to no channel, so the raw frame must not even
        // contain the key.
        QVERIFY(!hb.raw.contains("join_ref"));
        // Frames arrive in order: once the probe is in, the heartbeat's reply was read before it.
        f.server.pushBroadcast("realtime:a", "probe", {});
        QTRY_COMPARE_WITH_TIMEOUT(probes, 1, 5000);
        // The first reply has been read by now, so this tick sends a second heartbeat. Without
        // that reply it would drop the connection instead, as the next test shows.
        clock->advance(25s);
        QTRY_COMPARE_WITH_TIMEOUT(f.server.framesWith("heartbeat").size(), 2, 5000);
        // One connection and one status: the answered heartbeats caused no silent reconnect.
        QCOMPARE(f.server.connectionUrls().size(), 1);
        QCOMPARE(log.statuses, QList<Status>{Status::Subscribed});
    }

    void anUnansweredHeartbeatDropsTheConnection() {
        ScopedTestClock clock;
        Fixture f;
        QVERIFY(f.start());
        f.server.setReplyToHeartbeats(false);
        StatusLog log;
        f.client->channel("a")->subscribe(log.callback());
        QTRY_COMPARE_WITH_TIMEOUT(log.count(Status::Subscribed), 1, 5000);
        // The first tick sends a heartbeat that gets no reply. Waiting for it at the server makes
        // sure it really went out before time moves on.
        clock->advance(25s);
        QTRY_COMPARE_WITH_TIMEOUT(f.server.framesWith("heartbeat").size(), 1, 5000);
        // The second tick finds the first heartbeat still unanswered and gives up the connection.
        // The error is reported within advance, so it is compared without polling.
        clock->advance(25s);
        QCOMPARE(log.statuses, (QList<Status>{Status::Subscribed, Status::ChannelError}));
        QTRY_COMPARE_WITH_TIMEOUT(f.server.openConnections(), 0, 5000);
        // Switched back before the reconnect, so the new connection can stay up.
        f.server.setReplyToHeartbeats(true);
        // The reconnect comes one second after the loss and joins the channel again without a new
        // subscribe call.
        clock->advance(1s);
        QTRY_COMPARE_WITH_TIMEOUT(log.count(Status::Subscribed), 2, 5000);
        QCOMPARE(f.server.connectionUrls().size(), 2);
    }

    void droppedConnectionReconnectsAndRejoins() {
        ScopedTestClock clock;
        Fixture f;
        QVERIFY(f.start());
        StatusLog log;
        QList<QJsonObject> changes;
        auto ch = f.client->channel("orders_s1");
        ch->onPostgresChanges("*", "public", "orders", QStringLiteral("store_id=eq.s1"),
                              [&](const QJsonObject &p) { changes << p; })
            .subscribe(log.callback());
        QTRY_COMPARE_WITH_TIMEOUT(log.count(Status::Subscribed), 1, 5000);

        // The loss starts on the server's side, so the client learns of it from the socket and the
        // status has to be polled.
        f.server.dropConnections();
        QTRY_COMPARE_WITH_TIMEOUT(log.count(Status::ChannelError), 1, 5000);
        // Errored and not Closed: the channel is still wanted and will be joined again.
        QCOMPARE(ch->state(), RealtimeChannel::State::Errored);
        QVERIFY(!f.client->realtime().isConnected());
        // The first reconnect is due after 1000 ms; at 999 there must still be just the one
        // connection.
        clock->advance(999ms);
        QCOMPARE(f.server.connectionUrls().size(), 1);  // the reconnect timer runs on the test clock
        clock->advance(1ms);
        QTRY_COMPARE_WITH_TIMEOUT(log.count(Status::Subscribed), 2, 5000);
        QCOMPARE(f.server.connectionUrls().size(), 2);
        const auto joins = f.server.framesWith("phx_join", "realtime:orders_s1");
        QCOMPARE(joins.size(), 2);
        // Connections count from 1, so the second join went over the new socket.
        QCOMPARE(joins.at(1).connection, 2);
        // A new membership needs a new join_ref; with the old one, late frames of the lost
        // membership could not be told from current ones.
        QVERIFY(joins.at(1).joinRef != joins.at(0).joinRef);
        // The bindings are sent again unchanged, as the new connection knows nothing of the first
        // join.
        QCOMPARE(joins.at(1).payload.value("config").toObject().value("postgres_changes"),
                 joins.at(0).payload.value("config").toObject().value("postgres_changes"));

        // Shows that the callback survived the reconnect and not just the status. No ids are
        // given, so schema, table and event find the binding.
        f.server.pushPostgresChange("realtime:orders_s1",
                                    QJsonObject{{"type", "INSERT"}, {"schema", "public"}, {"table", "orders"}});
        QTRY_COMPARE_WITH_TIMEOUT(changes.size(), 1, 5000);
    }

    void refusedJoinReportsAnErrorAndTriesAgain() {
        ScopedTestClock clock;
        Fixture f;
        QVERIFY(f.start());
        // Set before subscribing, as the reply is chosen when the join arrives.
        f.server.setJoinReply(FakePhoenixServer::JoinReply::Error);
        StatusLog log;
        f.client->channel("a")->subscribe(log.callback());
        QTRY_COMPARE_WITH_TIMEOUT(log.count(Status::ChannelError), 1, 5000);
        // The server's own reason is passed on to the callback next to the status.
        QCOMPARE(log.errors.last(), QStringLiteral("join refused"));
        f.server.setJoinReply(FakePhoenixServer::JoinReply::Ok);
        // The channel tries again after one second. The counts below show two joins over a single
        // connection: a refused join does not cost the socket.
        clock->advance(1s);
        QTRY_COMPARE_WITH_TIMEOUT(log.count(Status::Subscribed), 1, 5000);
        QCOMPARE(f.server.framesWith("phx_join").size(), 2);
        QCOMPARE(f.server.connectionUrls().size(), 1);
    }

    void unansweredJoinTimesOutAfter10Seconds() {
        ScopedTestClock clock;
        Fixture f;
        QVERIFY(f.start());
        f.server.setJoinReply(FakePhoenixServer::JoinReply::None);
        StatusLog log;
        f.client->channel("a")->subscribe(log.callback());
        // The join has to be at the server before time is moved; otherwise the clock could pass
        // the limit while the socket is still connecting.
        QTRY_COMPARE_WITH_TIMEOUT(f.server.framesWith("phx_join").size(), 1, 5000);
        // 9999 ms must leave the log empty, and 1 ms more completes the 10 s.
        clock->advance(9999ms);
        QVERIFY(log.statuses.isEmpty());
        clock->advance(1ms);
        QCOMPARE(log.statuses, QList<Status>{Status::TimedOut});
        // After giving up, the client also sends a leave, since the server may have taken the join
        // although its reply never came.
        QTRY_COMPARE_WITH_TIMEOUT(f.server.framesWith("phx_leave").size(), 1, 5000);
        f.server.setJoinReply(FakePhoenixServer::JoinReply::Ok);
        // A timed-out join is repeated after a second like a refused one, and this time it is
        // answered.
        clock->advance(1s);
        QTRY_COMPARE_WITH_TIMEOUT(log.count(Status::Subscribed), 1, 5000);
    }

    void channelClosedByTheServerStaysClosed() {
        ScopedTestClock clock;
        Fixture f;
        QVERIFY(f.start());
        StatusLog log;
        auto ch = f.client->channel("a");
        ch->subscribe(log.callback());
        QTRY_COMPARE_WITH_TIMEOUT(log.count(Status::Subscribed), 1, 5000);
        // The close has to name the current membership, so the ref is taken from the join that the
        // server really saw.
        const QString joinRef = f.server.framesWith("phx_join").at(0).joinRef;
        f.server.push("realtime:a", "phx_close", {}, joinRef);
        QTRY_COMPARE_WITH_TIMEOUT(log.count(Status::Closed), 1, 5000);
        QCOMPARE(ch->state(), RealtimeChannel::State::Closed);
        // A planned rejoin would be a second timer on the clock, so the count proves its absence
        // without waiting for it.
        QCOMPARE(clock->pendingTimers(), 1);  // the heartbeat only, no rejoin
    }

    void broadcastsAreSentAndReceived() {
        Fixture f;
        QVERIFY(f.start());
        StatusLog log;
        QList<QJsonObject> roleChanges;
        auto ch = f.client->channel("staff_sync_s1");
        ch->onBroadcast("role_changed", [&](const QJsonObject &p) { roleChanges << p; }).subscribe(log.callback());
        QTRY_COMPARE_WITH_TIMEOUT(log.count(Status::Subscribed), 1, 5000);

        auto sent = startTask(ch->sendBroadcast("checkout_completed", QJsonObject{{"total", 120000}}));
        // On a joined channel the send is complete as soon as the frame is handed over. The join
        // asked for no acknowledgement, so there is nothing to wait for.
        QVERIFY(sent->done && !sent->error);
        QTRY_COMPARE_WITH_TIMEOUT(f.server.framesWith("broadcast").size(), 1, 5000);
        const PhoenixFrame b = f.server.framesWith("broadcast").at(0);
        QCOMPARE(b.topic, QStringLiteral("realtime:staff_sync_s1"));
        // The caller's data sits one level down: the outer payload carries the type and the event
        // name, the inner one the data.
        QCOMPARE(b.payload, (QJsonObject{{"type", "broadcast"}, {"event", "checkout_completed"},
                                         {"payload", QJsonObject{{"total", 120000}}}}));
        // The frame must carry the join_ref of the channel's own join, which ties it to the
        // current membership.
        QCOMPARE(b.joinRef, f.server.framesWith("phx_join").at(0).joinRef);

        // Nothing is bound to this event. It goes out ahead of the bound one, so a list of size 1
        // shows that it was dropped and not merely late.
        f.server.pushBroadcast("realtime:staff_sync_s1", "perms_changed", QJsonObject{{"role", "cashier"}});
        f.server.pushBroadcast("realtime:staff_sync_s1", "role_changed",
                               QJsonObject{{"userId", "u1"}, {"newRole", "manager"}});
        QTRY_COMPARE_WITH_TIMEOUT(roleChanges.size(), 1, 5000);
        QCOMPARE(roleChanges.at(0), (QJsonObject{{"userId", "u1"}, {"newRole", "manager"}}));
    }

    void broadcastBeforeJoiningGoesOverHttp() {
        LoopbackHttpServer http;
        QVERIFY(http.start());
        // Answers are used up in order: the first broadcast gets the 202, the second the 403.
        http.enqueue(ScriptedResponse::json(202, ""));
        http.enqueue(ScriptedResponse::json(403, "{\"message\":\"no store\"}"));
        SupabaseClient client(http.baseUrl() + "/supabase", "anon-key", std::make_shared<QtHttpClient>());
        // Waited for, so the token is in place before the first request is built.
        QCoro::waitFor(client.realtime().setAuth("store-token"));
        // The channel is never subscribed, so there is no joined socket to send on and the
        // broadcast goes out as a POST.
        auto ch = client.channel("store_broadcast");
        auto ok = startTask(ch->sendBroadcast("checkout_completed", QJsonObject{}));
        QVERIFY(waitDone(ok));
        QVERIFY2(!ok->error, qPrintable(ok->errorText()));
        const RecordedRequest &r = http.requests().at(0);
        QCOMPARE(r.method, QByteArray("POST"));
        QCOMPARE(r.path, QStringLiteral("/supabase/realtime/v1/api/broadcast"));
        QCOMPARE(r.headers.value("apikey"), QStringLiteral("anon-key"));
        // The token goes into Authorization, while apikey stays the anon key.
        QCOMPARE(r.headers.value("Authorization"), QStringLiteral("Bearer store-token"));
        const QJsonObject body = QJsonDocument::fromJson(r.body).object();
        // Over HTTP the topic is the bare channel name; on the socket the same name would carry
        // the prefix "realtime:".
        QCOMPARE(body, (QJsonObject{{"messages", QJsonArray{QJsonObject{{"topic", "store_broadcast"},
                                                                          {"event", "checkout_completed"},
                                                                          {"payload", QJsonObject{}},
                                                                          {"private", false}}}}}));
        // Here the server does give a verdict, so unlike on the socket a refusal reaches the
        // caller as an error.
        auto refused = startTask(ch->sendBroadcast("checkout_completed", QJsonObject{}));
        QVERIFY(waitDone(refused));
        QVERIFY(refused->error);
    }

    // The server ends a membership when its connection joins the same name again: a channel that
    // only sends never joins a name its client listens on, also when both wait for the connection.
    void aSenderNeverJoinsANameItsClientListensOn() {
        Fixture f;
        QVERIFY(f.start());
        StatusLog listener;
        QList<QJsonObject> heard;
        auto listening = f.client->channel("shifts:s1");
        listening->onBroadcast("shift_changed", [&](const QJsonObject &p) { heard << p; }).subscribe(listener.callback());
        // A channel without bindings is a sender. This one subscribes together with the listener
        // while the connection is still coming up; the one called late does so after the listener
        // has joined.
        auto early = f.client->channel("shifts:s1");
        early->subscribe();  // before the connection is up
        QTRY_COMPARE_WITH_TIMEOUT(listener.count(Status::Subscribed), 1, 5000);
        auto late = f.client->channel("shifts:s1");
        late->subscribe();
        // Removing the senders must send no leave: they never joined, and a phx_leave on the
        // shared topic would end the listener's membership.
        QCoro::waitFor(f.client->removeChannel(late));
        QCoro::waitFor(f.client->removeChannel(early));
        // One join for three channels of the same name, and it is the listener's.
        QCOMPARE(f.server.framesWith("phx_join", "realtime:shifts:s1").size(), 1);
        QCOMPARE(f.server.framesWith("phx_leave", "realtime:shifts:s1").size(), 0);
        QCOMPARE(listening->state(), RealtimeChannel::State::Joined);
        // The proof that counts: the listener still receives after both senders have come and
        // gone.
        f.server.pushBroadcast("realtime:shifts:s1", "shift_changed", QJsonObject{{"action", "clock_in"}});
        QTRY_COMPARE_WITH_TIMEOUT(heard.size(), 1, 5000);
        // With nobody listening on the name, a sender joins as before.
        auto other = f.client->channel("store_broadcast");
        other->subscribe();
        QTRY_COMPARE_WITH_TIMEOUT(f.server.framesWith("phx_join", "realtime:store_broadcast").size(), 1, 5000);
    }

    void accessTokenReachesJoinedChannelsAndLaterJoins() {
        Fixture f;
        QVERIFY(f.start());
        StatusLog first;
        f.client->channel("a")->subscribe(first.callback());
        QTRY_COMPARE_WITH_TIMEOUT(first.count(Status::Subscribed), 1, 5000);

        // Changing the token must not need a new join: a channel that is already joined gets it in
        // a frame of its own.
        QCoro::waitFor(f.client->realtime().setAuth("store-token"));
        QTRY_COMPARE_WITH_TIMEOUT(f.server.framesWith("access_token").size(), 1, 5000);
        const PhoenixFrame token = f.server.framesWith("access_token").at(0);
        QCOMPARE(token.topic, QStringLiteral("realtime:a"));
        // The frame carries the token and nothing else, so an extra key in the payload would fail.
        QCOMPARE(token.payload, (QJsonObject{{"access_token", "store-token"}}));
        QCOMPARE(token.joinRef, f.server.framesWith("phx_join").at(0).joinRef);

        StatusLog second;
        f.client->channel("b")->subscribe(second.callback());
        QTRY_COMPARE_WITH_TIMEOUT(second.count(Status::Subscribed), 1, 5000);
        // A channel joined later needs no such frame, as its phx_join already carries the new
        // token.
        QCOMPARE(f.server.framesWith("phx_join", "realtime:b").at(0).payload.value("access_token").toString(),
                 QStringLiteral("store-token"));
        QCOMPARE(f.server.connectionUrls().size(), 1);

        // Taking the token away goes back to the anon key, the same value as before a token was
        // set.
        QCoro::waitFor(f.client->realtime().setAuth(QString()));
        QCOMPARE(f.client->realtime().accessToken(), QStringLiteral("anon-key"));
    }

    void removingTheLastChannelLeavesAndCloses() {
        Fixture f;
        QVERIFY(f.start());
        StatusLog log;
        auto a = f.client->channel("a");
        a->subscribe(log.callback());
        QTRY_COMPARE_WITH_TIMEOUT(log.count(Status::Subscribed), 1, 5000);
        // Runs the event loop until the removal is complete, so the checks on the log and the
        // channel list need no polling.
        QCoro::waitFor(f.client->removeChannel(a));
        QCOMPARE(log.statuses, (QList<Status>{Status::Subscribed, Status::Closed}));
        QVERIFY(f.client->realtime().channels().isEmpty());
        // With no channel left the client closes the socket. The server notices this a little
        // later, hence the polling.
        QTRY_COMPARE_WITH_TIMEOUT(f.server.openConnections(), 0, 5000);
        QCOMPARE(f.server.framesWith("phx_leave", "realtime:a").size(), 1);
        // A removed channel is finished for good: a further subscribe throws, and the caller has
        // to ask the client for a new channel.
        QVERIFY_THROWS_EXCEPTION(StateError, a->subscribe());
    }

    // A listener lets the client go as its channel closes (the screen it fed closed): the removal
    // touches nothing of the gone client after the channel's leave (a use of freed memory, which
    // memcheck and AddressSanitizer report).
    void ownerGoneWhileTheChannelLeavesGoesNoFurther() {
        Fixture f;
        QVERIFY(f.start());
        StatusLog log;
        // Taken as a copy of its own, so the lambda below can both record the status and act on
        // it.
        const RealtimeChannel::StatusCallback record = log.callback();
        auto a = f.client->channel("a");
        // f is captured by reference because the callback has to reset the client the fixture
        // owns, while removeChannel is still running on it.
        a->subscribe([&f, record](Status s, const QString &e) {
            record(s, e);
            if (s == Status::Closed) f.client.reset();
        });
        QTRY_COMPARE_WITH_TIMEOUT(log.count(Status::Subscribed), 1, 5000);
        // The member function is entered through f.client, but by the time the task ends that
        // pointer is null, so the outcome is read from the task alone.
        auto removed = startTask(f.client->removeChannel(a));
        QVERIFY(waitDone(removed));
        QVERIFY(!removed->error);
        // Confirms that the callback really ran and destroyed the client; without this the test
        // could pass and show nothing.
        QVERIFY(!f.client);
        // The loss of the client in the middle of the removal must not add a second Closed.
        QCOMPARE(log.statuses, (QList<Status>{Status::Subscribed, Status::Closed}));
    }
};

// Sockets and timers need an event loop but no display, so a core application is enough.
QTEST_GUILESS_MAIN(TestRealtimeClient)
#include "test_realtime_client.moc"
