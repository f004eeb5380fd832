/*
 * Runs StaffSyncService against the scripted backend, realtime hub and hand-moved clock of an Env,
 * and checks which of its three callbacks fire. Listener starts the service and feeds it hub
 * messages, while Heard records the callbacks. A test usually scripts the backend's answers, sends
 * a broadcast or row change, moves the clock where a second try is due, then reads Heard. The main
 * rule is that a broadcast about a role or a removal only prompts a read of the member row, whose
 * answer decides. The last tests cover the static senders, which need no Listener.
 */
#include <QTest>

#include "core/services/staff_sync_service.h"
#include "tests/support/session/session_test_support.h"

using namespace sessiontest;
using namespace std::chrono_literals;

namespace {

const QString kMembers = kRest + QStringLiteral("store_members");
const QString kStores = kRest + QStringLiteral("stores");
const QString kSyncTopic = QStringLiteral("realtime:staff_sync_store-a");
const QString kRolesTopic = QStringLiteral("realtime:store_roles_changes_store-a");
const QString kMembersTopic = QStringLiteral("realtime:store_members_changes_store-a_user-1");

struct Heard {
    QStringList roles;
    int permissions = 0;
    int removed = 0;
};

// The Env must outlive its Listener, which keeps a reference to it and stops the service in the
// destructor; the tests ensure this by declaring the Env first.
struct Listener {
    Env &env;
    Heard heard;
    std::shared_ptr<StaffSyncService> sync;

    explicit Listener(Env &e, const QString &role = QStringLiteral("Thu ngân")) : env(e) {
        // The callbacks write through a pointer into this very object, so a Listener must stay
        // where it was built: a copy would share the service but never see its calls.
        Heard *h = &heard;
        sync = std::make_shared<StaffSyncService>(
            env.services->supabasePtr(), env.auth(), "store-a", "user-1", role, [h](const QString &r) { h->roles << r; }, [h] { ++h->permissions; },
            [h] { ++h->removed; });
        Env::runNow(sync->start());
        env.hub.pump();
    }
    ~Listener() { sync->stop(); }

    // A broadcast is nested: the outer event is just "broadcast", and the name the service acts on
    // sits one level down, beside its payload. Pumping here lets callers check Heard on the next
    // line.
    void broadcast(const QString &event, const QJsonObject &payload) {
        env.hub.push(kSyncTopic, "broadcast", QJsonObject{{"type", "broadcast"}, {"event", event}, {"payload", payload}});
        env.hub.pump();
    }
    void rowChange(const QString &topic, const QString &type, const QString &table, const QJsonObject &newRow,
                   const QJsonObject &oldRow) {
        env.hub.pushPostgresChange(topic, QJsonObject{{"type", type}, {"schema", "public"}, {"table", table},
                                                      {"record", newRow}, {"old_record", oldRow}});
        env.hub.pump();
    }
};

const QJsonArray kActiveRow{QJsonObject{{"role", "Thu ngân"}, {"is_owner", false}}};

}  // namespace

class TestStaffSyncService : public QObject {
    Q_OBJECT

private slots:
    // The joins are read by position, so the topic order checked first is what makes index 1 the
    // roles channel and index 2 the members channel.
    void opensThreeChannels() {
        Env env;
        Listener l(env);
        QCOMPARE(env.hub.joinedTopics(), (QStringList{kSyncTopic, kRolesTopic, kMembersTopic}));
        const auto joins = env.hub.sentWith("phx_join");
        const QJsonObject roles = joins.at(1).payload.value("config").toObject().value("postgres_changes").toArray().first().toObject();
        QCOMPARE(roles.value("event").toString(), QString("UPDATE"));
        QCOMPARE(roles.value("table").toString(), QString("store_roles"));
        QCOMPARE(roles.value("filter").toString(), QString("store_id=eq.store-a"));
        const QJsonObject members = joins.at(2).payload.value("config").toObject().value("postgres_changes").toArray().first().toObject();
        QCOMPARE(members.value("event").toString(), QString("DELETE"));
        QCOMPARE(members.value("table").toString(), QString("store_members"));
        // The filter narrows deletions to the store, not to the user, so the service must pick out
        // user-1 itself; memberRowDeletions covers that.
        QCOMPARE(members.value("filter").toString(), QString("store_id=eq.store-a"));
    }

    void forgedRemovalOfAnActiveMemberDoesNothing() {
        Env env;
        Listener l(env);
        env.backend->onJson(kMembers, 200, kActiveRow);
        l.broadcast("staff_removed", QJsonObject{{"userId", "user-1"}});
        // One second is well past the 500 ms second try, so a late removal would show. The count
        // of 1 means that a found row ends the check without another read.
        env.clock->advance(1s);
        QCOMPARE(l.heard.removed, 0);
        QCOMPARE(env.backend->count(kMembers), 1);
    }

    void removalConfirmedByTheServer() {
        Env env;
        Listener l(env);
        env.backend->onJson(kMembers, 200, QJsonArray{});
        // No member row, and a stores row whose owner is owner-9 rather than user-1: with these
        // answers the removal goes through.
        env.backend->onJson(kStores, 200, QJsonArray{QJsonObject{{"id", "store-a"}, {"owner_user_id", "owner-9"}}});
        l.broadcast("staff_removed", QJsonObject{{"userId", "user-1"}});
        QCOMPARE(l.heard.removed, 0);  // the second try comes 500 ms later
        env.clock->advance(500ms);
        QCOMPARE(l.heard.removed, 1);
    }

    void removalWhileOfflineDoesNothing() {
        Env env;
        Listener l(env);
        // A failed read says nothing about membership, so it must not pass for a missing row.
        env.backend->failAlways(kMembers);
        l.broadcast("staff_removed", QJsonObject{{"userId", "user-1"}});
        env.clock->advance(1s);
        QCOMPARE(l.heard.removed, 0);
    }

    void removalOfSomeoneElseIsNotChecked() {
        Env env;
        Listener l(env);
        l.broadcast("staff_removed", QJsonObject{{"userId", "user-2"}});
        // The payload's userId is compared before anything is sent. The list also covers the
        // Listener's constructor, so starting the service makes no backend request either.
        QVERIFY(env.backend->requests.isEmpty());
        QCOMPARE(l.heard.removed, 0);
    }

    void roleChangeTakesTheRowsRole() {
        Env env;
        Listener l(env);
        env.backend->onJson(kMembers, 200, QJsonArray{QJsonObject{{"role", "Bếp"}, {"is_owner", false}}});
        l.broadcast("role_changed", QJsonObject{{"userId", "user-1"}, {"newRole", "manager"}});
        QCOMPARE(l.heard.roles, QStringList{"Bếp"});
        const HttpRequest read = env.backend->to(kMembers).first();
        QCOMPARE(queryOf(read, "store_id"), QString("eq.store-a"));
        QCOMPARE(queryOf(read, "user_id"), QString("eq.user-1"));
    }

    // In each case the read yields no role, and the callback stays quiet instead of falling back
    // to the broadcast's newRole.
    void roleChangeWithoutAUsableRowDoesNothing_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QJsonArray>("rows");
        QTest::newRow("read fails") << 500 << QJsonArray{};
        QTest::newRow("no row") << 200 << QJsonArray{};
        QTest::newRow("row without role") << 200 << QJsonArray{QJsonObject{{"role", QJsonValue()}}};
    }
    void roleChangeWithoutAUsableRowDoesNothing() {
        QFETCH(int, status);
        QFETCH(QJsonArray, rows);
        Env env;
        Listener l(env);
        if (status == 200) {
            env.backend->onJson(kMembers, status, rows);
        } else {
            env.backend->onJson(kMembers, status, QJsonObject{{"message", "db down"}});
        }
        l.broadcast("role_changed", QJsonObject{{"userId", "user-1"}, {"newRole", "manager"}});
        QVERIFY(l.heard.roles.isEmpty());
        // Exactly one read: a role check is not tried again, unlike a removal check that finds no
        // row.
        QCOMPARE(env.backend->count(kMembers), 1);
    }

    void roleChangeIgnoredWhenNotForThisUser() {
        Env env;
        Listener l(env);
        l.broadcast("role_changed", QJsonObject{{"userId", "user-2"}, {"newRole", "manager"}});
        // This one is for user-1 but lacks newRole, and is dropped before any read.
        l.broadcast("role_changed", QJsonObject{{"userId", "user-1"}});
        QVERIFY(env.backend->requests.isEmpty());
        QVERIFY(l.heard.roles.isEmpty());
    }

    void permissionsBroadcast() {
        Env env;
        Listener l(env);
        // The Listener's role is Thu ngân, so Bếp is passed over. The next two count once each:
        // the matching role, and the message that names no role at all.
        l.broadcast("perms_changed", QJsonObject{{"role", "Bếp"}});
        QCOMPARE(l.heard.permissions, 0);
        l.broadcast("perms_changed", QJsonObject{{"role", "Thu ngân"}});
        l.broadcast("perms_changed", QJsonObject{});
        QCOMPARE(l.heard.permissions, 2);
    }

    void roleRowUpdates_data() {
        QTest::addColumn<QJsonObject>("row");
        QTest::addColumn<int>("permissions");
        // Names are matched without regard to outer spaces or case, the accented letter included.
        QTest::newRow("own role, other spelling") << QJsonObject{{"name", "  THU NGÂN "}} << 1;
        QTest::newRow("another role") << QJsonObject{{"name", "Bếp"}} << 0;
        QTest::newRow("no name") << QJsonObject{{"modules", "[]"}} << 1;
    }
    void roleRowUpdates() {
        QFETCH(QJsonObject, row);
        QFETCH(int, permissions);
        Env env;
        Listener l(env);
        l.rowChange(kRolesTopic, "UPDATE", "store_roles", row, {});
        QCOMPARE(l.heard.permissions, permissions);
    }

    // The old row decides alone, without a read. The user must match, while the store counts only
    // when present: a row without one is accepted, a row with store-b is not.
    void memberRowDeletions_data() {
        QTest::addColumn<QJsonObject>("old");
        QTest::addColumn<int>("removed");
        QTest::newRow("own row") << QJsonObject{{"user_id", "user-1"}, {"store_id", "store-a"}} << 1;
        QTest::newRow("own row without store") << QJsonObject{{"user_id", "user-1"}} << 1;
        // With no user_id in the row, its id is compared with the user's id instead.
        QTest::newRow("row id only") << QJsonObject{{"id", "user-1"}} << 1;
        QTest::newRow("someone else") << QJsonObject{{"user_id", "user-2"}, {"store_id", "store-a"}} << 0;
        QTest::newRow("another store") << QJsonObject{{"user_id", "user-1"}, {"store_id", "store-b"}} << 0;
    }
    void memberRowDeletions() {
        QFETCH(QJsonObject, old);
        QFETCH(int, removed);
        Env env;
        Listener l(env);
        l.rowChange(kMembersTopic, "DELETE", "store_members", {}, old);
        QCOMPARE(l.heard.removed, removed);
        QVERIFY(env.backend->requests.isEmpty());
    }

    void memberRowDeletionWithoutIdsAsksTheServer_data() {
        QTest::addColumn<QJsonArray>("rows");
        QTest::addColumn<int>("removed");
        QTest::newRow("still a member") << kActiveRow << 0;
        QTest::newRow("gone") << QJsonArray{} << 1;
    }
    void memberRowDeletionWithoutIdsAsksTheServer() {
        QFETCH(QJsonArray, rows);
        QFETCH(int, removed);
        Env env;
        Listener l(env);
        env.backend->onJson(kMembers, 200, rows);
        env.backend->onJson(kStores, 200, QJsonArray{});
        l.rowChange(kMembersTopic, "DELETE", "store_members", {}, QJsonObject{{"role", "x"}});
        // Leaves time for the second try that an empty answer leads to; in the "still a member"
        // case it would expose a late removal.
        env.clock->advance(500ms);
        QCOMPARE(l.heard.removed, removed);
    }

    void stopLeavesTheChannelsAndSilencesPendingChecks() {
        Env env;
        Listener l(env);
        // The answer is held back so that the role read is still under way when stop() runs.
        auto held = env.backend->hold(kMembers);
        l.broadcast("role_changed", QJsonObject{{"userId", "user-1"}, {"newRole", "manager"}});
        Env::runNow(l.sync->stop());
        env.hub.pump();
        QCOMPARE(env.hub.sentWith("phx_leave").size(), 3);
        QVERIFY(!l.sync->isListening());
        QVERIFY(env.client->realtime().channels().isEmpty());

        // The late answer carries a usable role, which would reach the callback if stop() did not
        // cut off checks already begun.
        held->release(jsonResponse(200, QJsonArray{QJsonObject{{"role", "manager"}}}));
        l.broadcast("perms_changed", QJsonObject{});
        QVERIFY(l.heard.roles.isEmpty());
        QCOMPARE(l.heard.permissions, 0);
    }

    void sendersAnnounceBeforeTheChannelJoinsThenLeaveIt() {
        Env env;
        const QString broadcast = QStringLiteral("/supabase/realtime/v1/api/broadcast");
        env.backend->onJson(broadcast, 202, QJsonObject{});
        // The message goes out over HTTP without waiting for the channel to join: no pump or clock
        // step comes before the count of 1 below.
        auto outcome = startTask(StaffSyncService::broadcastRoleChanged(env.client.get(), "Phục vụ", "store-a", "user-1"));
        QCOMPARE(env.backend->count(broadcast), 1);
        const QJsonObject message = bodyOf(env.backend->to(broadcast).first()).value("messages").toArray().first().toObject();
        // The HTTP body names the bare topic, whereas the channel in kSyncTopic carries the
        // "realtime:" prefix.
        QCOMPARE(message.value("topic").toString(), QString("staff_sync_store-a"));
        QCOMPARE(message.value("event").toString(), QString("role_changed"));
        QCOMPARE(message.value("payload").toObject(), (QJsonObject{{"userId", "user-1"}, {"newRole", "Phục vụ"}}));
        // The channel stays open 100 ms, then goes.
        QVERIFY(!outcome->done);
        QCOMPARE(env.client->realtime().channels().size(), 1);
        env.clock->advance(100ms);
        QVERIFY(outcome->done && !outcome->error);
        QVERIFY(env.client->realtime().channels().isEmpty());
    }

    void sendersNeverFail() {
        Env env;
        env.backend->failAlways(QStringLiteral("/supabase/realtime/v1/api/broadcast"));
        auto refused = startTask(StaffSyncService::broadcastPermsChanged(env.client.get(), "Thu ngân", "store-a"));
        // Done without moving the clock: a failed send skips the 100 ms wait, and the channel is
        // already gone.
        QVERIFY(refused->done && !refused->error);
        QVERIFY(env.client->realtime().channels().isEmpty());
        auto offline = startTask(StaffSyncService::broadcastStaffRemoved(nullptr, "store-a", "user-1"));
        QVERIFY(offline->done && !offline->error);
    }

    void broadcastStaffJoinedNeverFails() {
        Env env;
        env.services->supabase().resetForTests();
        auto outcome = startTask(StaffSyncService::broadcastStaffJoined(env.services->client(), "store-a", "user-1"));
        QVERIFY(outcome->done);
        QVERIFY(!outcome->error);
    }
};

QTEST_GUILESS_MAIN(TestStaffSyncService)
#include "test_staff_sync_service.moc"
