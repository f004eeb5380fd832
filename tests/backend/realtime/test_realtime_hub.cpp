#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>
#include <QWebSocket>
#include <QWebSocketServer>
#include <QtTest>
#include <memory>

#include "backend/realtime/realtime_hub.h"
#include "core/clock/clock.h"
#include "tests/backend/realtime/phoenix_test_client.h"
#include "tests/support/pg/pg_claims.h"
#include "tests/support/pg/pg_fixture.h"
#include "tests/support/pg/pg_session.h"
#include "tests/support/pg/pg_test_database.h"

namespace {

constexpr double kFarFuture = 4102444800;  // 2100-01-01

QJsonObject withExp(QJsonObject claims, double exp = kFarFuture) {
    claims.insert("exp", exp);
    return claims;
}

QJsonObject payloadOf(const std::optional<QJsonObject> &frame) {
    return frame ? frame->value("payload").toObject() : QJsonObject();
}

QString statusOf(const std::optional<QJsonObject> &reply) {
    return payloadOf(reply).value("status").toString();
}

}  // namespace

class TestRealtimeHub : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void joinReplyAndHeartbeat();
    void joinRefused_data();
    void joinRefused();
    void updateReachesOnlyReadersWithMatchingFilter();
    void insertAndWildcardEvents();
    void aRowGoneBeforeItsCheckStillReachesItsReaders();
    void deleteRoutedByOldStoreOrUser();
    void largeRowsAndBatchesArriveWhole();
    void theDriveKeyReachesNoSubscriber();
    void broadcastIsolatedPerStore();
    void broadcastSelfAndAck();
    void broadcastNeedsStoreToken();
    void httpBroadcast_data();
    void httpBroadcast();
    void accessTokenUpdate();
    void leaveClosesChannel();
    void expiredTokenClosedAtDelivery();
    void lostDatabaseErrorsChangeChannels();
    void oldChangesPruned();
    void otherProtocolVersionRefused();
    void removedMemberLosesTheStoreChannels();
    void broadcastRechecksSenderAndReceivers();
    void storeTokenOfANonMemberCannotJoin();
    void deleteGoesOnlyToReadersOfTheOldRow();
    void channelsPerSocketAreCapped();
    void changesDuringASlowCheckAreNotHeldBack();
    void aLeaveOfAnEarlierMembershipKeepsTheJoinThatReplacedIt();
    void tableWithoutRowSecurityReachesEveryReaderWithTheGrant();

private:
    std::unique_ptr<PhoenixTestClient> client(const QString &apikey = QStringLiteral("A-owner"));
    QString updateRoleName(const QString &storeId, const QString &newName);

    std::unique_ptr<PgTestDatabase> m_db;
    std::unique_ptr<PgSession> m_sql;
    std::unique_ptr<RealtimeHub> m_hub;
    std::unique_ptr<QWebSocketServer> m_server;
    QHash<QString, QJsonObject> m_tokens;
    PgFixture::Store m_storeA, m_storeB;
    PgFixture::Account m_ownerA, m_waiterA, m_ownerB, m_both;
};

void TestRealtimeHub::init() {
    m_db = std::make_unique<PgTestDatabase>();
    QVERIFY2(m_db->isReady(), qPrintable(m_db->error()));
    m_sql = std::make_unique<PgSession>(m_db->conninfo());
    QVERIFY2(m_sql->isOpen(), qPrintable(m_sql->error()));

    PgFixture fx(*m_sql);
    m_ownerA = fx.account("Chủ A");
    m_waiterA = fx.account("Phục vụ A");
    m_ownerB = fx.account("Chủ B");
    m_both = fx.account("Hai quán");
    m_storeA = fx.store(m_ownerA, "Quán A");
    m_storeB = fx.store(m_ownerB, "Quán B");
    QVERIFY(m_storeA.ok() && m_storeB.ok());
    QVERIFY(fx.addMember(m_storeA, m_waiterA, "waiter"));
    QVERIFY(fx.addMember(m_storeA, m_both, "waiter"));
    QVERIFY(fx.addMember(m_storeB, m_both, "waiter"));

    m_tokens = {
        {"anon", withExp(QJsonObject{{"role", "anon"}})},
        {"A-owner", withExp(PgClaims::store(m_ownerA.id, m_storeA.id))},
        {"A-waiter", withExp(PgClaims::store(m_waiterA.id, m_storeA.id))},
        {"B-owner", withExp(PgClaims::store(m_ownerB.id, m_storeB.id))},
        {"both-in-B", withExp(PgClaims::store(m_both.id, m_storeB.id))},
        {"onboarding", withExp(PgClaims::onboarding(m_ownerA.id))},
        {"B-owner-claims-A", withExp(PgClaims::store(m_ownerB.id, m_storeA.id))},
    };
    auto verify = [this](const QString &token) -> std::optional<QJsonObject> {
        auto it = m_tokens.constFind(token);
        if (it == m_tokens.constEnd()) return std::nullopt;
        return *it;
    };
    m_hub = std::make_unique<RealtimeHub>(QString::fromUtf8(m_db->conninfo() + " application_name=mv_rt_hub"), verify);
    QString error;
    QVERIFY2(m_hub->start(&error), qPrintable(error));

    m_server = serveHub(m_hub.get());
    QVERIFY(m_server);
}

void TestRealtimeHub::cleanup() {
    m_hub.reset();
    m_server.reset();
    m_sql.reset();
    m_db.reset();
}

std::unique_ptr<PhoenixTestClient> TestRealtimeHub::client(const QString &apikey) {
    return hubClient(m_server->serverPort(), apikey);
}

// Renames the store's "Bếp" role as the superuser; answers the role's id.
QString TestRealtimeHub::updateRoleName(const QString &storeId, const QString &newName) {
    const PgResult r = m_sql->exec("UPDATE store_roles SET name = $2 WHERE store_id = $1 AND name = 'Bếp' RETURNING id::text",
                                   {storeId, newName});
    return r.ok && r.rows.size() == 1 ? r.rows[0].toObject().value("id").toString() : QString();
}

void TestRealtimeHub::joinReplyAndHeartbeat() {
    auto c = client();
    QVERIFY(c);
    const QString topic = "realtime:store_roles_changes_" + m_storeA.id;
    const QString filter = "store_id=eq." + m_storeA.id;
    QString joinRef;
    const auto reply = c->join(topic, changesConfig({change("UPDATE", "store_roles", filter)}), "A-owner", &joinRef);
    QVERIFY(reply);
    QCOMPARE(reply->value("topic").toString(), topic);
    QCOMPARE(reply->value("ref").toString(), joinRef);
    QCOMPARE(reply->value("join_ref").toString(), joinRef);
    const QJsonObject payload = reply->value("payload").toObject();
    QCOMPARE(payload.value("status").toString(), "ok");
    const QJsonArray bindings = payload.value("response").toObject().value("postgres_changes").toArray();
    QCOMPARE(bindings.size(), 1);
    const QJsonObject b = bindings[0].toObject();
    QVERIFY(b.value("id").isDouble());
    QCOMPARE(b.value("event").toString(), "UPDATE");
    QCOMPARE(b.value("schema").toString(), "public");
    QCOMPARE(b.value("table").toString(), "store_roles");
    QCOMPARE(b.value("filter").toString(), filter);

    const QJsonObject system = payloadOf(c->waitFor(topic, "system"));
    QCOMPARE(system.value("status").toString(), "ok");
    QCOMPARE(system.value("extension").toString(), "postgres_changes");
    QCOMPARE(system.value("channel").toString(), topic.mid(9));

    const QString hb = c->push("phoenix", "heartbeat", {});
    const auto hbReply = c->replyTo(hb);
    QVERIFY(hbReply);
    QCOMPARE(hbReply->value("topic").toString(), "phoenix");
    QCOMPARE(hbReply->value("payload").toObject().value("status").toString(), "ok");
}

void TestRealtimeHub::joinRefused_data() {
    QTest::addColumn<QString>("topic");
    QTest::addColumn<QString>("token");
    QTest::addColumn<QJsonArray>("changes");

    const QString sub = "realtime:any";
    QTest::newRow("bad token") << sub << "forged" << QJsonArray{change("*", "store_roles")};
    QTest::newRow("neq filter") << sub << "A-owner" << QJsonArray{change("*", "store_roles", "store_id=neq.x")};
    QTest::newRow("in filter") << sub << "A-owner" << QJsonArray{change("*", "store_roles", "name=in.(a,b)")};
    QTest::newRow("two conditions") << sub << "A-owner" << QJsonArray{change("*", "store_roles", "name=eq.a,icon=eq.b")};
    QTest::newRow("no operator") << sub << "A-owner" << QJsonArray{change("*", "store_roles", "store_id")};
    QTest::newRow("unknown column") << sub << "A-owner" << QJsonArray{change("*", "store_roles", "nope=eq.1")};
    QTest::newRow("unknown table") << sub << "A-owner" << QJsonArray{change("*", "no_such_table")};
    QTest::newRow("private table") << sub << "A-owner" << QJsonArray{change("*", "realtime_changes")};
    QTest::newRow("other schema") << sub << "A-owner"
                                  << QJsonArray{QJsonObject{{"event", "*"}, {"schema", "app_private"}, {"table", "realtime_changes"}}};
    QTest::newRow("bad event") << sub << "A-owner" << QJsonArray{change("TRUNCATE", "store_roles")};
    QTest::newRow("topic without prefix") << "store_broadcast" << "A-owner" << QJsonArray{};
    QTest::newRow("broadcast without store") << sub << "onboarding" << QJsonArray{};
    QTest::newRow("broadcast of a non-member") << sub << "B-owner-claims-A" << QJsonArray{};
}

void TestRealtimeHub::joinRefused() {
    QFETCH(QString, topic);
    QFETCH(QString, token);
    QFETCH(QJsonArray, changes);
    auto c = client("none");
    QVERIFY(c);
    const auto reply = c->join(topic, changesConfig(changes), token);
    QVERIFY(reply);
    const QJsonObject payload = reply->value("payload").toObject();
    QCOMPARE(payload.value("status").toString(), "error");
    QVERIFY(!payload.value("response").toObject().value("reason").toString().isEmpty());
    // Nothing was joined: a push on the topic is unmatched.
    const auto unmatched = c->replyTo(c->push(topic, "broadcast", {{"type", "broadcast"}, {"event", "x"}, {"payload", QJsonObject()}}));
    QVERIFY(unmatched);
    QCOMPARE(unmatched->value("payload").toObject().value("status").toString(), "error");
}

void TestRealtimeHub::updateReachesOnlyReadersWithMatchingFilter() {
    const QString filterA = "store_id=eq." + m_storeA.id;
    auto reader = client();
    auto otherFilter = client();
    auto storeB = client("B-owner");
    auto storeBFilteringA = client("B-owner");
    QVERIFY(reader && otherFilter && storeB && storeBFilteringA);
    const QString t = "realtime:dashboard_roles";
    const auto joined = reader->join(t, changesConfig({change("UPDATE", "store_roles", filterA)}), "A-owner");
    QCOMPARE(statusOf(joined), "ok");
    QCOMPARE(statusOf(otherFilter->join(t, changesConfig({change("UPDATE", "store_roles", "store_id=eq." + m_storeB.id)}), "A-waiter")), "ok");
    QCOMPARE(statusOf(storeB->join(t, changesConfig({change("UPDATE", "store_roles")}), "B-owner")), "ok");
    QCOMPARE(statusOf(storeBFilteringA->join(t, changesConfig({change("UPDATE", "store_roles", filterA)}), "B-owner")), "ok");
    const double bindingId = joined->value("payload").toObject().value("response").toObject()
                                 .value("postgres_changes").toArray()[0].toObject().value("id").toDouble();

    const QString roleId = updateRoleName(m_storeA.id, "Bếp chính");
    QVERIFY(!roleId.isEmpty());

    const auto event = reader->waitFor(t, "postgres_changes");
    QVERIFY(event);
    const QJsonObject payload = event->value("payload").toObject();
    QCOMPARE(payload.value("ids").toArray(), QJsonArray{bindingId});
    const QJsonObject data = payload.value("data").toObject();
    QCOMPARE(data.value("type").toString(), "UPDATE");
    QCOMPARE(data.value("schema").toString(), "public");
    QCOMPARE(data.value("table").toString(), "store_roles");
    QCOMPARE(data.value("record").toObject().value("id").toString(), roleId);
    QCOMPARE(data.value("record").toObject().value("name").toString(), "Bếp chính");
    QCOMPARE(data.value("old_record").toObject().value("name").toString(), "Bếp");
    QVERIFY(data.value("commit_timestamp").toString().endsWith('Z'));
    QVERIFY(data.value("columns").toArray().contains(QJsonObject{{"name", "store_id"}, {"type", "uuid"}}));
    QVERIFY(data.contains("errors"));

    // Whatever the hub sent for that change reached each socket before its heartbeat answer.
    for (PhoenixTestClient *c : {otherFilter.get(), storeB.get(), storeBFilteringA.get()}) {
        QVERIFY(c->sync());
        QCOMPARE(c->countOf(t, "postgres_changes"), 0);
    }

    // Store B's own change reaches its unfiltered reader, and nobody of store A.
    QVERIFY(!updateRoleName(m_storeB.id, "Bếp B").isEmpty());
    const auto bEvent = storeB->waitFor(t, "postgres_changes");
    QVERIFY(bEvent);
    QCOMPARE(payloadOf(bEvent).value("data").toObject().value("record").toObject().value("store_id").toString(), m_storeB.id);
    QVERIFY(reader->sync());
    QCOMPARE(reader->countOf(t, "postgres_changes"), 1);
}

void TestRealtimeHub::insertAndWildcardEvents() {
    auto c = client();
    QVERIFY(c);
    const QString filter = "store_id=eq." + m_storeA.id;
    const auto reply = c->join("realtime:roles", changesConfig({change("INSERT", "store_roles", filter),
                                                                change("*", "store_roles", filter),
                                                                change("DELETE", "store_roles", filter)}), "A-owner");
    const QJsonArray bindings = payloadOf(reply).value("response").toObject().value("postgres_changes").toArray();
    QCOMPARE(bindings.size(), 3);

    QVERIFY(m_sql->exec("INSERT INTO store_roles (store_id, name) VALUES ($1, 'Pha chế')", {m_storeA.id}).ok);
    const auto event = c->waitFor("realtime:roles", "postgres_changes");
    QVERIFY(event);
    // One message names every binding it satisfies: INSERT and *, not DELETE.
    QCOMPARE(payloadOf(event).value("ids").toArray(),
             (QJsonArray{bindings[0].toObject().value("id"), bindings[1].toObject().value("id")}));
    const QJsonObject data = payloadOf(event).value("data").toObject();
    QCOMPARE(data.value("type").toString(), "INSERT");
    QCOMPARE(data.value("record").toObject().value("name").toString(), "Pha chế");
    QVERIFY(!data.contains("old_record"));
}

// The reader's rights are judged on the row as each change left it, not on the table at the time
// of the check: inserted and deleted in one transaction, the row no longer exists when the
// insert is checked, and its insert must still arrive, then its delete; another store hears none.
void TestRealtimeHub::aRowGoneBeforeItsCheckStillReachesItsReaders() {
    auto c = client();
    auto other = client("B-owner");
    QVERIFY(c && other);
    QCOMPARE(statusOf(c->join("realtime:roles", changesConfig({change("*", "store_roles", "store_id=eq." + m_storeA.id)}), "A-owner")), "ok");
    QCOMPARE(statusOf(other->join("realtime:roles", changesConfig({change("*", "store_roles")}), "B-owner")), "ok");

    const QString store = m_storeA.id;
    QVERIFY(m_sql->exec("DO $$ BEGIN INSERT INTO store_roles (store_id, name) VALUES ('" + store + "', 'Tạm thời'); "
                        "UPDATE store_roles SET name = 'Tạm thời 2' WHERE store_id = '" + store + "' AND name = 'Tạm thời'; "
                        "DELETE FROM store_roles WHERE store_id = '" + store + "' AND name = 'Tạm thời 2'; END $$").ok);

    QTRY_COMPARE_WITH_TIMEOUT(c->countOf("realtime:roles", "postgres_changes"), 3, PhoenixTestClient::waitMs());
    QStringList types;
    for (const QJsonObject &f : c->frames())
        if (f.value("event").toString() == "postgres_changes")
            types << payloadOf(f).value("data").toObject().value("type").toString();
    QCOMPARE(types, (QStringList{"INSERT", "UPDATE", "DELETE"}));
    // B's own change afterwards is the first thing B hears: nothing of A's came before it.
    QVERIFY(m_sql->exec("INSERT INTO store_roles (store_id, name) VALUES ($1, 'Của B')", {m_storeB.id}).ok);
    const auto own = other->waitFor("realtime:roles", "postgres_changes");
    QVERIFY(own);
    QCOMPARE(other->countOf("realtime:roles", "postgres_changes"), 1);
    QCOMPARE(payloadOf(*own).value("data").toObject().value("record").toObject().value("store_id").toString(), m_storeB.id);
}

void TestRealtimeHub::deleteRoutedByOldStoreOrUser() {
    auto storeMember = client();
    auto ownRowsElsewhere = client("both-in-B");
    auto storeB = client("B-owner");
    QVERIFY(storeMember && ownRowsElsewhere && storeB);
    const QString t = "realtime:members";
    QCOMPARE(statusOf(storeMember->join(t, changesConfig({change("DELETE", "store_members", "store_id=eq." + m_storeA.id)}), "A-owner")), "ok");
    QCOMPARE(statusOf(ownRowsElsewhere->join(t, changesConfig({change("DELETE", "store_members", "user_id=eq." + m_both.id)}), "both-in-B")), "ok");
    QCOMPARE(statusOf(storeB->join(t, changesConfig({change("DELETE", "store_members", "store_id=eq." + m_storeA.id)}), "B-owner")), "ok");

    const PgResult del = m_sql->exec("DELETE FROM store_members WHERE store_id = $1 AND user_id = $2", {m_storeA.id, m_both.id});
    QVERIFY(del.ok && del.affected == 1);

    for (PhoenixTestClient *c : {storeMember.get(), ownRowsElsewhere.get()}) {
        const auto event = c->waitFor(t, "postgres_changes");
        QVERIFY(event);
        const QJsonObject data = payloadOf(event).value("data").toObject();
        QCOMPARE(data.value("type").toString(), "DELETE");
        QCOMPARE(data.value("old_record").toObject().value("user_id").toString(), m_both.id);
        QCOMPARE(data.value("old_record").toObject().value("store_id").toString(), m_storeA.id);
        QVERIFY(!data.contains("record"));
    }
    QVERIFY(storeB->sync());
    QCOMPARE(storeB->countOf(t, "postgres_changes"), 0);
}

void TestRealtimeHub::largeRowsAndBatchesArriveWhole() {
    auto c = client();
    QVERIFY(c);
    const QString settings = "realtime:settings";
    const QString roles = "realtime:roles";
    QCOMPARE(statusOf(c->join(settings, changesConfig({change("*", "app_settings", "store_id=eq." + m_storeA.id)}), "A-owner")), "ok");
    QCOMPARE(statusOf(c->join(roles, changesConfig({change("UPDATE", "store_roles", "store_id=eq." + m_storeA.id)}), "A-owner")), "ok");

    // Far beyond the 8000 bytes a NOTIFY payload may carry.
    const QString big(20000, QLatin1Char('x'));
    QVERIFY(m_sql->exec("INSERT INTO app_settings (store_id, key, value) VALUES ($1, 'ghi_chu', $2)", {m_storeA.id, big}).ok);
    const auto inserted = c->waitFor(settings, "postgres_changes");
    QVERIFY(inserted);
    QCOMPARE(payloadOf(inserted).value("data").toObject().value("record").toObject().value("value").toString(), big);

    // One statement touching three rows: three messages.
    const PgResult batch = m_sql->exec("UPDATE store_roles SET sort_order = 7 WHERE store_id = $1", {m_storeA.id});
    QVERIFY(batch.ok && batch.affected == 3);
    QTRY_COMPARE_WITH_TIMEOUT(c->countOf(roles, "postgres_changes"), 3, 5000);
    for (const QJsonObject &f : c->frames())
        if (f.value("event") == "postgres_changes" && f.value("topic") == roles)
            QCOMPARE(f.value("payload").toObject().value("data").toObject().value("record").toObject().value("sort_order").toInt(), 7);
}

// The store's settings travel to every device; the Drive service-account key among them never
// does, to a waiter or to the owner, while the next setting still arrives.
void TestRealtimeHub::theDriveKeyReachesNoSubscriber() {
    const QString settings = "realtime:settings";
    auto waiter = client("A-waiter");
    auto owner = client();
    QVERIFY(waiter && owner);
    for (PhoenixTestClient *c : {waiter.get(), owner.get()})
        QCOMPARE(statusOf(c->join(settings, changesConfig({change("*", "app_settings", "store_id=eq." + m_storeA.id)}),
                                  c == waiter.get() ? "A-waiter" : "A-owner")), "ok");
    QVERIFY(m_sql->exec("INSERT INTO app_settings (store_id, key, value) VALUES ($1, 'drive_service_account', "
                        "'{\"private_key\":\"-----BEGIN PRIVATE KEY-----\"}')", {m_storeA.id}).ok);
    QVERIFY(m_sql->exec("INSERT INTO app_settings (store_id, key, value) VALUES ($1, 'shop_address', '12 Lê Lợi')",
                        {m_storeA.id}).ok);
    for (PhoenixTestClient *c : {waiter.get(), owner.get()}) {
        const auto event = c->waitFor(settings, "postgres_changes");
        QVERIFY(event);
        QCOMPARE(payloadOf(event).value("data").toObject().value("record").toObject().value("key").toString(), "shop_address");
        QVERIFY(c->sync());
        for (const QJsonObject &f : c->frames())
            QVERIFY(!QJsonDocument(f).toJson().contains("private_key"));
    }
}

void TestRealtimeHub::broadcastIsolatedPerStore() {
    auto a1 = client();
    auto a2 = client("A-waiter");
    auto b1 = client("B-owner");
    QVERIFY(a1 && a2 && b1);
    const QString t = "realtime:store_broadcast";
    QString joinRef;
    QCOMPARE(statusOf(a1->join(t, changesConfig({}), "A-owner", &joinRef)), "ok");
    QCOMPARE(statusOf(a2->join(t, changesConfig({}), "A-waiter")), "ok");
    QCOMPARE(statusOf(b1->join(t, changesConfig({}), "B-owner")), "ok");

    const QJsonObject message{{"type", "broadcast"}, {"event", "checkout_completed"}, {"payload", QJsonObject{{"n", 1}}}};
    a1->push(t, "broadcast", message, joinRef);
    const auto got = a2->waitFor(t, "broadcast");
    QVERIFY(got);
    QCOMPARE(got->value("payload").toObject(), message);

    QVERIFY(b1->sync());
    QCOMPARE(b1->countOf(t, "broadcast"), 0);
    QVERIFY(a1->sync());
    QCOMPARE(a1->countOf(t, "broadcast"), 0);  // self is off
}

void TestRealtimeHub::broadcastSelfAndAck() {
    auto c = client();
    QVERIFY(c);
    const QString t = "realtime:staff_sync_" + m_storeA.id;
    QCOMPARE(statusOf(c->join(t, changesConfig({}, true, true), "A-owner")), "ok");
    const QJsonObject message{{"type", "broadcast"}, {"event", "staff_joined"}, {"payload", QJsonObject{{"userId", m_waiterA.id}}}};
    const QString ref = c->push(t, "broadcast", message);
    const auto ack = c->replyTo(ref);
    QVERIFY(ack);
    QCOMPARE(ack->value("payload").toObject().value("status").toString(), "ok");
    const auto own = c->waitFor(t, "broadcast");
    QVERIFY(own);
    QCOMPARE(own->value("payload").toObject(), message);
}

void TestRealtimeHub::broadcastNeedsStoreToken() {
    auto onboarding = client("onboarding");
    auto a1 = client();
    QVERIFY(onboarding && a1);
    const QString t = "realtime:shifts";
    // A change subscription without a store is fine; broadcasting on it is not.
    QCOMPARE(statusOf(onboarding->join(t, changesConfig({change("*", "store_members", "user_id=eq." + m_ownerA.id)}), "onboarding")), "ok");
    QCOMPARE(statusOf(a1->join(t, changesConfig({}), "A-owner")), "ok");
    const auto refused = onboarding->replyTo(onboarding->push(t, "broadcast", {{"type", "broadcast"}, {"event", "shift_changed"}, {"payload", QJsonObject()}}));
    QVERIFY(refused);
    QCOMPARE(refused->value("payload").toObject().value("status").toString(), "error");
    QVERIFY(a1->sync());
    QCOMPARE(a1->countOf(t, "broadcast"), 0);
}

void TestRealtimeHub::httpBroadcast_data() {
    QTest::addColumn<QString>("token");  // empty: no claims
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("delivered");

    const QByteArray good = R"({"messages":[{"topic":"store_broadcast","event":"checkout_completed","payload":{"k":"v"}}]})";
    QTest::newRow("member of A") << "A-waiter" << good << 202 << true;
    QTest::newRow("no token") << "" << good << 401 << false;
    QTest::newRow("no store") << "onboarding" << good << 403 << false;
    QTest::newRow("not a member") << "B-owner-claims-A" << good << 403 << false;
    QTest::newRow("no messages") << "A-waiter" << QByteArray(R"({"messages":[]})") << 400 << false;
    QTest::newRow("no event") << "A-waiter" << QByteArray(R"({"messages":[{"topic":"store_broadcast"}]})") << 400 << false;
}

void TestRealtimeHub::httpBroadcast() {
    QFETCH(QString, token);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(bool, delivered);
    auto a1 = client();
    auto b1 = client("B-owner");
    QVERIFY(a1 && b1);
    const QString t = "realtime:store_broadcast";
    QCOMPARE(statusOf(a1->join(t, changesConfig({}), "A-owner")), "ok");
    QCOMPARE(statusOf(b1->join(t, changesConfig({}), "B-owner")), "ok");

    const std::optional<QJsonObject> claims = token.isEmpty() ? std::nullopt : std::optional(m_tokens.value(token));
    const RealtimeHub::HttpAnswer answer = m_hub->handleHttpBroadcast(claims, body);
    QCOMPARE(answer.status, status);
    if (status != 202) QVERIFY(!QJsonDocument::fromJson(answer.body).object().value("message").toString().isEmpty());

    if (delivered) {
        const auto got = a1->waitFor(t, "broadcast");
        QVERIFY(got);
        QCOMPARE(got->value("payload").toObject(),
                 (QJsonObject{{"type", "broadcast"}, {"event", "checkout_completed"}, {"payload", QJsonObject{{"k", "v"}}}}));
    }
    QVERIFY(a1->sync() && b1->sync());
    QCOMPARE(a1->countOf(t, "broadcast"), delivered ? 1 : 0);
    QCOMPARE(b1->countOf(t, "broadcast"), 0);
}

void TestRealtimeHub::accessTokenUpdate() {
    auto c = client();
    auto sender = client("A-waiter");
    QVERIFY(c && sender);
    const QString t = "realtime:store_broadcast";
    QString joinRef;
    QCOMPARE(statusOf(c->join(t, changesConfig({}), "A-owner", &joinRef)), "ok");
    QCOMPARE(statusOf(sender->join(t, changesConfig({}), "A-waiter")), "ok");

    // A valid token keeps the channel.
    c->push(t, "access_token", {{"access_token", "A-owner"}}, joinRef);
    sender->push(t, "broadcast", {{"type", "broadcast"}, {"event", "one"}, {"payload", QJsonObject()}});
    QVERIFY(c->waitFor(t, "broadcast"));

    c->push(t, "access_token", {{"access_token", "forged"}}, joinRef);
    const auto system = c->waitFor(t, "system");
    QVERIFY(system);
    QCOMPARE(payloadOf(system).value("status").toString(), "error");
    QVERIFY(c->waitFor(t, "phx_close"));
    c->clear();
    sender->push(t, "broadcast", {{"type", "broadcast"}, {"event", "two"}, {"payload", QJsonObject()}});
    QVERIFY(sender->sync());
    QVERIFY(c->sync());
    QCOMPARE(c->countOf(t, "broadcast"), 0);
}

void TestRealtimeHub::leaveClosesChannel() {
    auto c = client();
    QVERIFY(c);
    const QString t = "realtime:roles";
    QString joinRef;
    QCOMPARE(statusOf(c->join(t, changesConfig({change("*", "store_roles", "store_id=eq." + m_storeA.id)}), "A-owner", &joinRef)), "ok");
    const auto left = c->replyTo(c->push(t, "phx_leave", {}, joinRef));
    QVERIFY(left);
    QCOMPARE(left->value("payload").toObject().value("status").toString(), "ok");
    QVERIFY(c->waitFor(t, "phx_close"));

    QVERIFY(!updateRoleName(m_storeA.id, "Bếp mới").isEmpty());
    // A fresh subscriber proves the change went out; the one that left hears nothing.
    auto witness = client();
    QVERIFY(witness);
    QCOMPARE(statusOf(witness->join(t, changesConfig({change("*", "store_roles", "store_id=eq." + m_storeA.id)}), "A-owner")), "ok");
    QVERIFY(m_sql->exec("UPDATE store_roles SET icon = 'x' WHERE store_id = $1", {m_storeA.id}).ok);
    QVERIFY(witness->waitFor(t, "postgres_changes"));
    QVERIFY(c->sync());
    QCOMPARE(c->countOf(t, "postgres_changes"), 0);
}

void TestRealtimeHub::expiredTokenClosedAtDelivery() {
    ScopedTestClock clock;
    const double exp = double(Clock::now().toSecsSinceEpoch()) + 60;
    m_tokens.insert("short", withExp(PgClaims::store(m_waiterA.id, m_storeA.id), exp));
    auto c = client();
    auto sender = client();
    QVERIFY(c && sender);
    const QString t = "realtime:store_broadcast";
    QCOMPARE(statusOf(c->join(t, changesConfig({}), "short")), "ok");
    QCOMPARE(statusOf(sender->join(t, changesConfig({}), "A-owner")), "ok");

    clock->advance(std::chrono::seconds(61));
    sender->push(t, "broadcast", {{"type", "broadcast"}, {"event", "late"}, {"payload", QJsonObject()}});
    QVERIFY(c->waitFor(t, "phx_close"));
    QCOMPARE(payloadOf(c->firstOf(t, "system")).value("status").toString(), "error");
    QCOMPARE(c->countOf(t, "broadcast"), 0);
}

void TestRealtimeHub::lostDatabaseErrorsChangeChannels() {
    auto c = client();
    QVERIFY(c);
    const QString changes = "realtime:roles";
    const QString broadcast = "realtime:store_broadcast";
    const QJsonObject config = changesConfig({change("*", "store_roles", "store_id=eq." + m_storeA.id)});
    QCOMPARE(statusOf(c->join(changes, config, "A-owner")), "ok");
    QCOMPARE(statusOf(c->join(broadcast, changesConfig({}), "A-owner")), "ok");

    const PgResult killed = m_sql->exec("SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                                        "WHERE datname = current_database() AND application_name = 'mv_rt_hub'");
    QVERIFY(killed.ok && killed.rows.size() == 1);
    QVERIFY(c->waitFor(changes, "phx_error"));
    QVERIFY(c->sync());
    QCOMPARE(c->countOf(broadcast, "phx_error"), 0);  // broadcast needs no database feed

    // The hub reconnects on its own; a rejoin then hears changes again.
    c->clear();
    QTRY_VERIFY_WITH_TIMEOUT(statusOf(c->join(changes, config, "A-owner")) == "ok", 10000);
    QVERIFY(!updateRoleName(m_storeA.id, "Bếp sau").isEmpty());
    QVERIFY(c->waitFor(changes, "postgres_changes"));
}

void TestRealtimeHub::oldChangesPruned() {
    QVERIFY(m_sql->exec("INSERT INTO app_private.realtime_changes (tbl, op, record, committed_at) VALUES "
                        "('store_roles', 'INSERT', '{}', now() - interval '11 minutes'), "
                        "('store_roles', 'INSERT', '{}', now() - interval '9 minutes')").ok);
    RealtimeHub second(QString::fromUtf8(m_db->conninfo()), [](const QString &) { return std::nullopt; });
    QString error;
    QVERIFY2(second.start(&error), qPrintable(error));
    const PgResult left = m_sql->exec("SELECT count(*)::int AS n FROM app_private.realtime_changes "
                                      "WHERE committed_at < now() - interval '5 minutes'");
    QVERIFY(left.ok);
    QCOMPARE(left.scalar().toInt(), 1);
}

void TestRealtimeHub::otherProtocolVersionRefused() {
    QUrl url(QStringLiteral("ws://127.0.0.1:%1/supabase/realtime/v1/websocket?apikey=A-owner&vsn=2.0.0")
                 .arg(m_server->serverPort()));
    QWebSocket socket;
    bool opened = false;
    connect(&socket, &QWebSocket::connected, this, [&] { opened = true; });
    socket.open(url);
    QTRY_VERIFY_WITH_TIMEOUT(opened, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(socket.state(), QAbstractSocket::UnconnectedState, 5000);
    QCOMPARE(socket.closeCode(), QWebSocketProtocol::CloseCodeProtocolError);
}

void TestRealtimeHub::removedMemberLosesTheStoreChannels() {
    auto owner = client();
    auto member = client("A-waiter");
    QVERIFY(owner && member);
    const QString shared = "realtime:store_broadcast";
    const QString roles = "realtime:store_roles_changes_" + m_storeA.id;
    const QString watch = "realtime:store_members_changes_" + m_storeA.id + "_" + m_waiterA.id;
    QString memberRef;
    QCOMPARE(statusOf(owner->join(shared, changesConfig({}), "A-owner")), "ok");
    QCOMPARE(statusOf(member->join(shared, changesConfig({}), "A-waiter", &memberRef)), "ok");
    QCOMPARE(statusOf(member->join(roles, changesConfig({change("UPDATE", "store_roles", "store_id=eq." + m_storeA.id)}), "A-waiter")), "ok");
    QCOMPARE(statusOf(member->join(watch, changesConfig({change("DELETE", "store_members", "store_id=eq." + m_storeA.id)}), "A-waiter")), "ok");

    // Before: the member's broadcast reaches the owner.
    member->push(shared, "broadcast", {{"type", "broadcast"}, {"event", "before"}, {"payload", QJsonObject()}}, memberRef);
    QVERIFY(owner->waitFor(shared, "broadcast"));

    QVERIFY(m_sql->exec("DELETE FROM store_members WHERE store_id = $1 AND user_id = $2", {m_storeA.id, m_waiterA.id}).ok);
    // It hears of its own removal, then every channel of the store closes.
    const auto removed = member->waitFor(watch, "postgres_changes");
    QVERIFY(removed);
    QCOMPARE(payloadOf(removed).value("data").toObject().value("old_record").toObject().value("user_id").toString(), m_waiterA.id);
    for (const QString &t : {shared, roles, watch}) {
        QVERIFY2(member->waitFor(t, "phx_close"), qPrintable(t));
        bool told = false;
        for (const QJsonObject &f : member->frames())
            told = told || (f.value("topic").toString() == t && f.value("event").toString() == "system" &&
                            payloadOf(f).value("message").toString() == "not a member of the store");
        QVERIFY2(told, qPrintable(t));
    }

    owner->clear();
    member->clear();
    QVERIFY(!updateRoleName(m_storeA.id, "Bếp sau khi rời").isEmpty());
    owner->push(shared, "broadcast", {{"type", "broadcast"}, {"event", "after"}, {"payload", QJsonObject()}});
    const auto refused = member->replyTo(member->push(shared, "broadcast", {{"type", "broadcast"}, {"event", "mine"}, {"payload", QJsonObject()}}, memberRef));
    QVERIFY(refused);
    QCOMPARE(refused->value("payload").toObject().value("status").toString(), "error");
    // A fresh store subscriber proves the change and the owner's broadcast went out.
    auto witness = client();
    QVERIFY(witness);
    QCOMPARE(statusOf(witness->join(roles, changesConfig({change("UPDATE", "store_roles", "store_id=eq." + m_storeA.id)}), "A-owner")), "ok");
    QVERIFY(m_sql->exec("UPDATE store_roles SET icon = 'y' WHERE store_id = $1", {m_storeA.id}).ok);
    QVERIFY(witness->waitFor(roles, "postgres_changes"));
    QVERIFY(member->sync() && owner->sync());
    QCOMPARE(member->countOf(roles, "postgres_changes"), 0);
    QCOMPARE(member->countOf(shared, "broadcast"), 0);
    QCOMPARE(owner->countOf(shared, "broadcast"), 0);  // the member's "mine" reached nobody
}

// A membership gone without its change event being seen yet (the trigger is off here): the
// next broadcast finds it out, from either side.
void TestRealtimeHub::broadcastRechecksSenderAndReceivers() {
    auto owner = client();
    auto member = client("A-waiter");
    QVERIFY(owner && member);
    const QString t = "realtime:store_broadcast";
    QString ownerRef, memberRef;
    QCOMPARE(statusOf(owner->join(t, changesConfig({}, false, true), "A-owner", &ownerRef)), "ok");
    QCOMPARE(statusOf(member->join(t, changesConfig({}), "A-waiter", &memberRef)), "ok");
    QVERIFY(m_sql->exec("ALTER TABLE store_members DISABLE TRIGGER realtime_capture").ok);
    QVERIFY(m_sql->exec("DELETE FROM store_members WHERE store_id = $1 AND user_id = $2", {m_storeA.id, m_waiterA.id}).ok);
    QVERIFY(m_sql->exec("ALTER TABLE store_members ENABLE TRIGGER realtime_capture").ok);

    member->push(t, "broadcast", {{"type", "broadcast"}, {"event", "from_removed"}, {"payload", QJsonObject()}}, memberRef);
    QVERIFY(member->waitFor(t, "phx_close"));
    const auto ack = owner->replyTo(owner->push(t, "broadcast", {{"type", "broadcast"}, {"event", "to_all"}, {"payload", QJsonObject()}}, ownerRef));
    QVERIFY(ack);
    QVERIFY(owner->sync() && member->sync());
    QCOMPARE(owner->countOf(t, "broadcast"), 0);
    QCOMPARE(member->countOf(t, "broadcast"), 0);

    // The same over HTTP: a removed member's token is refused.
    const RealtimeHub::HttpAnswer http = m_hub->handleHttpBroadcast(
        m_tokens.value("A-waiter"), R"({"messages":[{"topic":"store_broadcast","event":"x","payload":{}}]})");
    QCOMPARE(http.status, 403);
}

void TestRealtimeHub::storeTokenOfANonMemberCannotJoin() {
    auto c = client("B-owner-claims-A");
    QVERIFY(c);
    // Not even a change subscription: the token names a store its holder is not in.
    const auto reply = c->join("realtime:roles", changesConfig({change("*", "store_roles", "store_id=eq." + m_storeA.id)}),
                               "B-owner-claims-A");
    QCOMPARE(statusOf(reply), "error");
    QCOMPARE(payloadOf(reply).value("response").toObject().value("reason").toString(), "not a member of the store");
}

// Whether a DELETE goes out is the table's read policy on the old row, not a match of its
// store_id or user_id: the person's shift in store A is not for their token of store B.
void TestRealtimeHub::deleteGoesOnlyToReadersOfTheOldRow() {
    auto inB = client("both-in-B");
    auto ownerA = client();
    QVERIFY(inB && ownerA);
    const QString t = "realtime:shifts";
    QCOMPARE(statusOf(inB->join(t, changesConfig({change("DELETE", "staff_shifts", "user_id=eq." + m_both.id)}), "both-in-B")), "ok");
    QCOMPARE(statusOf(ownerA->join(t, changesConfig({change("DELETE", "staff_shifts", "store_id=eq." + m_storeA.id)}), "A-owner")), "ok");
    QVERIFY(m_sql->exec("INSERT INTO staff_shifts (user_id, store_id) VALUES ($1, $2)", {m_both.id, m_storeA.id}).ok);
    QVERIFY(m_sql->exec("DELETE FROM staff_shifts WHERE user_id = $1", {m_both.id}).ok);
    QVERIFY(ownerA->waitFor(t, "postgres_changes"));
    QVERIFY(inB->sync());
    QCOMPARE(inB->countOf(t, "postgres_changes"), 0);
}

void TestRealtimeHub::channelsPerSocketAreCapped() {
    m_hub->setLimits({3, 1024 * 1024});
    auto c = client();
    QVERIFY(c);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(statusOf(c->join(QStringLiteral("realtime:c%1").arg(i), changesConfig({}), "A-owner")), "ok");
    const auto fourth = c->join("realtime:c3", changesConfig({}), "A-owner");
    QCOMPARE(statusOf(fourth), "error");
    // Joining a topic again replaces it and needs no room.
    QCOMPARE(statusOf(c->join("realtime:c0", changesConfig({}), "A-owner")), "ok");
}

// The feed's connection both listens and answers the delivery checks. A change committed while a
// check runs reaches the feed inside that check's answer, not as a new wake-up of its socket, and
// must still go out then, not wait for whatever change comes next.
void TestRealtimeHub::changesDuringASlowCheckAreNotHeldBack() {
    QVERIFY(m_sql->exec("CREATE TABLE public.slow_notes (id serial PRIMARY KEY, store_id uuid NOT NULL, body text)").ok);
    QVERIFY(m_sql->exec("ALTER TABLE public.slow_notes ENABLE ROW LEVEL SECURITY").ok);
    // Each read of a row takes a while: the hub's check of the first change is still running when
    // the second one commits.
    QVERIFY(m_sql->exec("CREATE POLICY slow_read ON public.slow_notes FOR SELECT TO authenticated "
                        "USING (pg_sleep(0.4) IS NOT NULL)").ok);
    QVERIFY(m_sql->exec("GRANT SELECT ON public.slow_notes TO authenticated").ok);
    QVERIFY(m_sql->exec("SELECT app.realtime_publish('public.slow_notes')").ok);

    auto c = client();
    QVERIFY(c);
    QCOMPARE(statusOf(c->join("realtime:slow", changesConfig({change("INSERT", "slow_notes", QString())}), "A-owner")), "ok");
    QVERIFY(m_sql->exec("INSERT INTO slow_notes (store_id, body) VALUES ($1, 'một')", {m_storeA.id}).ok);
    QTest::qWait(150);
    QVERIFY(m_sql->exec("INSERT INTO slow_notes (store_id, body) VALUES ($1, 'hai')", {m_storeA.id}).ok);
    QTRY_COMPARE_WITH_TIMEOUT(c->countOf("realtime:slow", "postgres_changes"), 2, 5000);
}

// A client joins a name again and leaves its earlier membership before the new join is decided:
// the leave names the old membership, so the new one still comes about and hears its changes.
void TestRealtimeHub::aLeaveOfAnEarlierMembershipKeepsTheJoinThatReplacedIt() {
    auto c = client();
    QVERIFY(c);
    const QString t = "realtime:roles";
    const QJsonObject config = changesConfig({change("*", "store_roles", "store_id=eq." + m_storeA.id)});
    QString first;
    QCOMPARE(statusOf(c->join(t, config, "A-owner", &first)), "ok");
    const QString again = c->nextRef();
    c->send({{"topic", t}, {"event", "phx_join"}, {"payload", QJsonObject{{"config", config}, {"access_token", "A-owner"}}},
             {"ref", again}, {"join_ref", again}});
    c->push(t, "phx_leave", {}, first);
    QCOMPARE(statusOf(c->replyTo(again)), "ok");
    QVERIFY(!updateRoleName(m_storeA.id, "Pha chế").isEmpty());
    QVERIFY(c->waitFor(t, "postgres_changes"));
    QCOMPARE(c->firstOf(t, "postgres_changes")->value("join_ref").toString(), again);
}

// A table with no row-level security is read by whoever holds its SELECT grant: every change goes
// to those readers, and to no one without the grant.
void TestRealtimeHub::tableWithoutRowSecurityReachesEveryReaderWithTheGrant() {
    QVERIFY(m_sql->exec("CREATE TABLE public.open_board (id int PRIMARY KEY, qty numeric)").ok);
    QVERIFY(m_sql->exec("GRANT SELECT ON public.open_board TO anon").ok);
    QVERIFY(m_sql->exec("REVOKE ALL ON public.open_board FROM authenticated").ok);
    QVERIFY(m_sql->exec("SELECT app.realtime_publish('public.open_board')").ok);
    auto reader = client(QStringLiteral("anon"));
    auto other = client();
    QVERIFY(reader && other);
    QCOMPARE(statusOf(reader->join("realtime:board", changesConfig({change("*", "open_board", QString())}), "anon")), "ok");
    QCOMPARE(statusOf(other->join("realtime:board", changesConfig({change("*", "open_board", QString())}), "A-owner")), "ok");
    QVERIFY(m_sql->exec("INSERT INTO open_board VALUES (1, 1.5)").ok);
    QVERIFY(m_sql->exec("UPDATE open_board SET qty = qty + 1 WHERE id = 1").ok);
    QTRY_COMPARE_WITH_TIMEOUT(reader->countOf("realtime:board", "postgres_changes"), 2, 5000);
    const auto first = reader->waitFor("realtime:board", "postgres_changes");
    QCOMPARE(payloadOf(first).value("data").toObject().value("record").toObject().value("qty").toDouble(), 1.5);
    QCOMPARE(other->countOf("realtime:board", "postgres_changes"), 0);
}

int main(int argc, char **argv) {
    PgTestDatabase::skipUnlessServerConfigured();
    QCoreApplication app(argc, argv);
    TestRealtimeHub test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_realtime_hub.moc"

