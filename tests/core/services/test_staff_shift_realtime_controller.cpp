/*
 * Tests the controller that watches one member's staff shift rows over a realtime channel and
 * calls back when they change. A fake hub records what is sent and supplies the server's replies,
 * and a fake clock drives the retries. Nothing moves by itself: after starting the controller,
 * pushing an event or advancing the clock, a test calls pump() to let the messages through. The
 * cases cover which rows count, when a channel is reused or replaced, how failures are retried,
 * and what stop and dispose end for good.
 */
#include <QtTest>

#include "core/services/staff_shift_realtime_controller.h"
#include "tests/support/session/session_test_support.h"

using namespace sessiontest;
using namespace std::chrono_literals;

namespace {

// The topic contains both the user and the store, so changing either id leads to another channel.
const QString kTopic = QStringLiteral("realtime:shift_sync_user-1_store-a");

// The controller takes its client from env, so env must be declared first: members are built in
// this order and destroyed in reverse. The callback holds the address of this object, so a Watch
// must stay where it was created.
struct Watch {
    Env env{false};
    int calls = 0;
    StaffShiftRealtimeController controller{env.services->supabasePtr(), nullptr, [this] { ++calls; }};

    void change(const QString &topic, const QString &type, const QJsonObject &row, const QJsonObject &old = {}) {
        env.hub.pushPostgresChange(topic, QJsonObject{{"type", type}, {"schema", "public"}, {"table", "staff_shifts"},
                                                      {"record", row}, {"old_record", old}});
        env.hub.pump();
    }
    // joinedTopics is a history: refused joins count and topics left later remain. The result is
    // therefore the number of join attempts, not of open channels.
    int joinsOf(const QString &topic) const { return int(env.hub.joinedTopics().count(topic)); }
};

// Passing QJsonValue::Undefined leaves the store_id key out altogether, which is how a row without
// a store is made.
QJsonObject shiftRow(const QString &user, const QJsonValue &store = QStringLiteral("store-a")) {
    QJsonObject row{{"id", "shift-1"}, {"user_id", user}, {"clock_in", "2026-01-05T03:00:00Z"}};
    if (!store.isUndefined()) row.insert("store_id", store);
    return row;
}

}  // namespace

class TestStaffShiftRealtimeController : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void startListensToTheStoresShiftRows() {
        Watch w;
        w.controller.start("store-a", "user-1");
        w.env.hub.pump();
        QCOMPARE(w.env.hub.joinedTopics(), QStringList{kTopic});
        // The server filter covers the store alone, so rows of colleagues arrive as well and the
        // controller has to sort them out by user.
        const QJsonObject binding = w.env.hub.sentWith("phx_join").first().payload.value("config").toObject()
                                        .value("postgres_changes").toArray().first().toObject();
        QCOMPARE(binding.value("event").toString(), QString("*"));
        QCOMPARE(binding.value("table").toString(), QString("staff_shifts"));
        QCOMPARE(binding.value("filter").toString(), QString("store_id=eq.store-a"));
        QVERIFY(w.controller.isSubscribed());
        QCOMPARE(w.controller.generation(), quint64(1));
    }

    // A row counts when its user matches and its store, if given, matches too.
    void callsBackForTheMembersOwnRows_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QJsonObject>("row");
        QTest::addColumn<QJsonObject>("old");
        QTest::addColumn<int>("calls");
        QTest::newRow("own clock-in") << "INSERT" << shiftRow("user-1") << QJsonObject{} << 1;
        QTest::newRow("own clock-out") << "UPDATE" << shiftRow("user-1") << shiftRow("user-1") << 1;
        // A delete arrives with an empty record, so the user has to be read from the old one.
        QTest::newRow("own row deleted: the old row counts") << "DELETE" << QJsonObject{} << shiftRow("user-1") << 1;
        QTest::newRow("row without a store") << "INSERT" << shiftRow("user-1", QJsonValue::Undefined) << QJsonObject{} << 1;
        QTest::newRow("a colleague's row") << "INSERT" << shiftRow("user-2") << QJsonObject{} << 0;
        // Checked in the controller as well, although the subscription already filters by store.
        QTest::newRow("another store's row") << "INSERT" << shiftRow("user-1", "store-b") << QJsonObject{} << 0;
    }
    void callsBackForTheMembersOwnRows() {
        QFETCH(QString, type);
        QFETCH(QJsonObject, row);
        QFETCH(QJsonObject, old);
        QFETCH(int, calls);
        Watch w;
        w.controller.start("store-a", "user-1");
        w.env.hub.pump();
        w.change(kTopic, type, row, old);
        QCOMPARE(w.calls, calls);
    }

    // Starting again with the same ids is harmless while subscribed: there is no second join, and
    // the generation stays at 1.
    void sameIdsWhileSubscribedOpenNothing() {
        Watch w;
        w.controller.start("store-a", "user-1");
        w.env.hub.pump();
        w.controller.start("store-a", "user-1");
        w.env.hub.pump();
        QCOMPARE(w.joinsOf(kTopic), 1);
        QCOMPARE(w.controller.generation(), quint64(1));
    }

    void newIdsDropTheOldChannel() {
        Watch w;
        w.controller.start("store-a", "user-1");
        w.env.hub.pump();
        w.controller.start("store-b", "user-1");
        w.env.hub.pump();
        // The old topic is still listed because this is the join history; the single phx_leave on
        // the next line shows that it was left.
        QCOMPARE(w.env.hub.joinedTopics(), (QStringList{kTopic, "realtime:shift_sync_user-1_store-b"}));
        QCOMPARE(w.env.hub.sentWith("phx_leave", kTopic).size(), 1);
        QCOMPARE(w.controller.storeId(), QString("store-b"));
    }

    void failedChannelIsDroppedAndRetried() {
        Watch w;
        w.env.hub.joinReply = FakeRealtimeHub::JoinReply::Error;
        w.controller.start("store-a", "user-1");
        w.env.hub.pump();
        QVERIFY(!w.controller.isSubscribed());
        QVERIFY(!w.controller.hasChannel());
        QVERIFY(w.controller.retryPending());
        // The count goes up when the retry is scheduled, not when it runs.
        QCOMPARE(w.controller.retryCount(), 1);
        w.env.hub.joinReply = FakeRealtimeHub::JoinReply::Ok;
        // One millisecond before the 2 second delay ends nothing may happen; the next millisecond
        // triggers the second join.
        w.env.clock->advance(1999ms);
        w.env.hub.pump();
        QCOMPARE(w.joinsOf(kTopic), 1);
        w.env.clock->advance(1ms);
        w.env.hub.pump();
        QCOMPARE(w.joinsOf(kTopic), 2);
        QVERIFY(w.controller.isSubscribed());
        // Success clears the count, so a later failure starts again with the shortest delay.
        QCOMPARE(w.controller.retryCount(), 0);
        w.change(kTopic, "INSERT", shiftRow("user-1"));
        QCOMPARE(w.calls, 1);
    }

    // The delay starts at 2 seconds and doubles with each retry already made: 2, 4, 8.
    void retriesBackOff() {
        QCOMPARE(StaffShiftRealtimeController::retryDelay(0), 2000ms);
        QCOMPARE(StaffShiftRealtimeController::retryDelay(1), 4000ms);
        QCOMPARE(StaffShiftRealtimeController::retryDelay(2), 8000ms);
    }

    // Four failures in a row: retries after 2, 4 and 8 s, then nothing more until a reconnect,
    // which gets the full three again.
    void threeRetriesThenTheWatchWaits() {
        Watch w;
        w.env.hub.joinReply = FakeRealtimeHub::JoinReply::Error;
        w.controller.start("store-a", "user-1");
        w.env.hub.pump();
        int joins = 1;
        // Each round checks that no join happens just before the delay ends and exactly one when
        // it does, so the joins go from 1 to 4.
        for (const auto pause : {2000ms, 4000ms, 8000ms}) {
            QVERIFY(w.controller.retryPending());
            w.env.clock->advance(pause - 1ms);
            w.env.hub.pump();
            QCOMPARE(w.joinsOf(kTopic), joins);
            w.env.clock->advance(1ms);
            w.env.hub.pump();
            QCOMPARE(w.joinsOf(kTopic), ++joins);
        }
        QVERIFY(!w.controller.retryPending());
        QCOMPARE(w.controller.retryCount(), 3);
        // The count stays at 3, and even ten minutes bring no further attempt.
        w.env.clock->advance(10min);
        w.env.hub.pump();
        QCOMPARE(w.joinsOf(kTopic), 4);

        // A start in this state makes one attempt and gives up again at once.
        w.controller.start("store-a", "user-1");
        w.env.hub.pump();
        QCOMPARE(w.joinsOf(kTopic), 5);
        QVERIFY(!w.controller.retryPending());

        // Unlike start, this clears the count first, so the sixth failed join is counted as
        // failure 1 and a retry is pending again.
        w.controller.manualReconnect();
        w.env.hub.pump();
        QCOMPARE(w.joinsOf(kTopic), 6);
        QVERIFY(w.controller.retryPending());
        QCOMPARE(w.controller.retryCount(), 1);
        w.env.hub.joinReply = FakeRealtimeHub::JoinReply::Ok;
        // Two seconds are enough because the delays start over after the reconnect.
        w.env.clock->advance(2s);
        w.env.hub.pump();
        QVERIFY(w.controller.isSubscribed());
        QCOMPARE(w.controller.retryCount(), 0);
    }

    // A status of a channel given up earlier changes nothing, and a pending retry dies with dispose.
    void staleGenerationAndDisposedRetryDoNothing() {
        Watch w;
        w.env.hub.joinReply = FakeRealtimeHub::JoinReply::Error;
        w.controller.start("store-a", "user-1");
        w.env.hub.pump();
        QVERIFY(w.controller.retryPending());
        // Taken before dispose, which must raise the generation by one; a callback from the old
        // channel can then be recognised as outdated.
        const quint64 generation = w.controller.generation();
        w.controller.dispose();
        w.env.clock->advance(1min);
        w.env.hub.pump();
        QCOMPARE(w.joinsOf(kTopic), 1);
        QCOMPARE(w.controller.generation(), generation + 1);
        w.change(kTopic, "INSERT", shiftRow("user-1"));
        QCOMPARE(w.calls, 0);
    }

    void closedByTheServerIsRetried() {
        Watch w;
        w.controller.start("store-a", "user-1");
        w.env.hub.pump();
        // A close from the server after a successful join counts as a failure and goes through the
        // same retry, starting at 2 seconds.
        w.env.hub.pushClose(kTopic);
        w.env.hub.pump();
        QVERIFY(!w.controller.isSubscribed());
        QVERIFY(w.controller.retryPending());
        w.env.clock->advance(2s);
        w.env.hub.pump();
        QCOMPARE(w.joinsOf(kTopic), 2);
        QVERIFY(w.controller.isSubscribed());
    }

    // Without a client no channel can be opened, so the retry is scheduled inside start itself and
    // no pump is needed. The ids are kept, since the retry needs them.
    void noClientIsRetriedToo() {
        Watch w;
        w.env.services->supabase().resetForTests();
        w.controller.start("store-a", "user-1");
        QVERIFY(w.controller.retryPending());
        QCOMPARE(w.controller.storeId(), QString("store-a"));
    }

    // Stopping clears the ids as well as the channel, which is why the later reconnect has nothing
    // to open and the join count stays at 1.
    void stopForgetsAndIgnoresLateEvents() {
        Watch w;
        w.controller.start("store-a", "user-1");
        w.env.hub.pump();
        w.controller.stop();
        QVERIFY(w.controller.storeId().isEmpty());
        QVERIFY(w.controller.userId().isEmpty());
        QVERIFY(!w.controller.isSubscribed());
        w.change(kTopic, "INSERT", shiftRow("user-1"));
        QCOMPARE(w.calls, 0);
        w.controller.manualReconnect();  // nothing remembered
        w.env.hub.pump();
        QCOMPARE(w.joinsOf(kTopic), 1);
    }

    void emptyIdsStop() {
        Watch w;
        w.controller.start("store-a", "user-1");
        w.env.hub.pump();
        // One empty id is enough to make start act as a stop: the running channel is dropped
        // instead of being kept for the old store.
        w.controller.start("", "user-1");
        QVERIFY(!w.controller.hasChannel());
        QVERIFY(w.controller.storeId().isEmpty());
    }

    void manualReconnectOpensAFreshChannel() {
        Watch w;
        w.controller.start("store-a", "user-1");
        w.env.hub.pump();
        // A start with these ids would do nothing while subscribed; this call replaces the channel
        // even though it works.
        w.controller.manualReconnect();
        w.env.hub.pump();
        QCOMPARE(w.joinsOf(kTopic), 2);
        QVERIFY(w.controller.isSubscribed());
        w.change(kTopic, "INSERT", shiftRow("user-1"));
        QCOMPARE(w.calls, 1);  // the old channel's binding is gone
    }

    // Dispose is final: neither start nor manualReconnect joins again, and a late event does not
    // reach the callback.
    void disposedStaysStopped() {
        Watch w;
        w.controller.start("store-a", "user-1");
        w.env.hub.pump();
        w.controller.dispose();
        w.controller.start("store-a", "user-1");
        w.controller.manualReconnect();
        w.env.hub.pump();
        QCOMPARE(w.joinsOf(kTopic), 1);
        QVERIFY(w.controller.isDisposed());
        w.change(kTopic, "INSERT", shiftRow("user-1"));
        QCOMPARE(w.calls, 0);
    }
};

QTEST_GUILESS_MAIN(TestStaffShiftRealtimeController)
#include "test_staff_shift_realtime_controller.moc"
