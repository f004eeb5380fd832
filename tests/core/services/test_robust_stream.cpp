/*
 * Runs a live list of one store's rewards against a real loopback HTTP server and an in-memory
 * realtime hub. The rows come from HTTP reads; a join or a change on the channel prompts a fresh
 * read, and each converted list lands in `delivered`. Retry delays follow the test clock while the
 * HTTP traffic takes real time, so a test first advances the clock and then calls `settle` with
 * the total number of reads made since the start.
 */
#include <QtTest>

#include "core/clock/clock.h"
#include "core/services/qt_http_client.h"
#include "core/services/robust_stream.h"
#include "core/services/supabase_client.h"
#include "core/utils/app_error.h"
#include "tests/support/http/fake_realtime_hub.h"
#include "tests/support/http/loopback_http_server.h"
#include "tests/support/http/recording_http_client.h"

using namespace std::chrono_literals;

namespace {

// The store's rewards over a loopback table server and an in-memory realtime server. Each read
// answers the current `names`; `failReads` makes reads answer 500.
struct Harness {
    // The server and hub are declared before the client and stream because members are destroyed
    // in reverse order, so both outlive the objects that use them.
    LoopbackHttpServer server;
    FakeRealtimeHub hub;
    std::shared_ptr<RecordingHttpClient> transport = std::make_shared<RecordingHttpClient>(std::make_shared<QtHttpClient>());
    std::unique_ptr<SupabaseClient> client;
    std::unique_ptr<RobustStream<QStringList>> stream;
    QStringList names{QStringLiteral("Cà phê")};
    bool failReads = false;
    bool badRow = false;
    // Counts requests as they reach the server, including those answered with 500, so it can run
    // ahead of `delivered`.
    int reads = 0;
    QList<QStringList> delivered;

    Harness() {
        server.setHandler([this](const RecordedRequest &r) {
            ++reads;
            lastRequest = r;
            if (failReads) return ScriptedResponse::json(500, R"({"message":"máy chủ lỗi"})");
            QJsonArray rows;
            for (const QString &n : names) rows.append(QJsonObject{{"id", n}, {"store_id", "s1"}, {"name", n}});
            if (badRow) rows.append(QJsonObject{{"id", "x"}, {"store_id", "s1"}});
            return ScriptedResponse::json(200, QJsonDocument(rows).toJson(QJsonDocument::Compact));
        });
        if (!server.start()) qFatal("no loopback server");
        client = std::make_unique<SupabaseClient>(server.baseUrl() + "/supabase", QStringLiteral("anon-key"),
                                                  transport, hub.factory());
    }
    RecordedRequest lastRequest;

    void listen() {
        SupabaseClient *c = client.get();
        stream = watchRobust<QStringList>(
            QStringLiteral("loyalty_rewards"), QStringLiteral("s1"),
            [](const QJsonArray &rows) {
                QStringList out;
                for (const QJsonValue &row : rows) {
                    const QString name = row.toObject().value("name").toString();
                    // A missing name converts to an empty string, so this also catches the
                    // `badRow` object. The throw abandons the whole list, good rows included.
                    if (name.isEmpty()) throw AppException(QStringLiteral("thiếu tên"));
                    out << name;
                }
                return out;
            },
            [c] { return c; });
        stream->listen([this](const QStringList &list) { delivered << list; });
    }
    // Lets the realtime server answer and waits, bounded, for `expectedReads` reads to reach the
    // server and for the answer of every read sent to have reached the stream; a short while more
    // lets a read beyond them show. True when exactly `expectedReads` were made.
    bool settle(int expectedReads) {
        waitForAnswers(expectedReads);
        QElapsedTimer extra;
        extra.start();
        while (extra.elapsed() < 60) {
            hub.pump();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        // The extra time may have let one more read start. Waiting again drains its answer, and
        // the comparison below then fails on a surplus read as well as on a missing one.
        waitForAnswers(expectedReads);
        return reads == expectedReads;
    }
    // A loaded machine may take long to hand an answer over; what the stream did with it is only
    // known once it has.
    void waitForAnswers(int expectedReads) {
        QElapsedTimer waited;
        waited.start();
        // The first condition waits for requests to arrive, the second for their answers to come
        // back. After five real seconds the loop gives up, so a missing read ends in a failed
        // check and not in a hang.
        while ((reads < expectedReads || transport->waiting() > 0) && waited.elapsed() < 5000) {
            hub.pump();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
    }
    // Every join adds a topic, so after a rejoin this is the newest channel. At least one join
    // must have happened, since `last()` needs a non-empty list.
    QString topic() const { return hub.joinedTopics().last(); }
    void change() {
        hub.pushPostgresChange(topic(), QJsonObject{{"type", "INSERT"}, {"schema", "public"}, {"table", "loyalty_rewards"},
                                                    {"record", QJsonObject{{"id", "n"}, {"store_id", "s1"}}}});
    }
};

}  // namespace

class TestRobustStream : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void readsTheStoreThenFollowsItsChanges() {
        ScopedTestClock clock;
        Harness h;
        h.listen();
        QVERIFY(h.settle(2));  // the first read, then the channel's own set once joined
        QCOMPARE(h.lastRequest.path, QStringLiteral("/supabase/rest/v1/loyalty_rewards"));
        QCOMPARE(h.lastRequest.queryValue("select"), QStringLiteral("*"));
        QCOMPARE(h.lastRequest.queryValue("store_id"), QStringLiteral("eq.s1"));
        QCOMPARE(h.hub.sentWith("phx_join").at(0).payload.value("config").toObject().value("postgres_changes").toArray(),
                 (QJsonArray{QJsonObject{{"event", "*"}, {"schema", "public"}, {"table", "loyalty_rewards"},
                                         {"filter", "store_id=eq.s1"}}}));
        h.names << QStringLiteral("Bánh mì");
        h.change();
        QVERIFY(h.settle(3));
        QCOMPARE(h.delivered.size(), 3);
        QCOMPARE(h.delivered.last(), (QStringList{"Cà phê", "Bánh mì"}));
    }

    void aFailedFirstReadIsPrintedAndTheChannelStillOpens() {
        ScopedTestClock clock;
        Harness h;
        h.failReads = true;
        QTest::ignoreMessage(QtDebugMsg,
                             QRegularExpression("^\\[RobustStream\\] Initial fetch err on loyalty_rewards: .+"));
        // An accepted join would cause a second read. With no reply to the join, the failed first
        // read stays the only one and `settle(1)` can hold.
        h.hub.joinReply = FakeRealtimeHub::JoinReply::None;
        h.listen();
        QVERIFY(h.settle(1));
        QVERIFY(h.delivered.isEmpty());
        QCOMPARE(h.hub.joinedTopics().size(), 1);
    }

    void aRowThatFailsConversionFailsItsRead() {
        ScopedTestClock clock;
        Harness h;
        h.badRow = true;
        h.hub.joinReply = FakeRealtimeHub::JoinReply::None;
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^\\[RobustStream\\] Initial fetch err on loyalty_rewards: .*thiếu tên"));
        h.listen();
        QVERIFY(h.settle(1));
        QVERIFY(h.delivered.isEmpty());
    }

    // The clock runs from 0 to 20 s. Read 1 is made at 0 s, where the first join is refused; read
    // 2 follows at 5 s, and read 3 at 10 s fails just before the second refused join. Read 4 comes
    // at 15 s, reads 5 and 6 at 20 s with the join that holds, and read 7 after the change. Seven
    // reads less the failed one give the six deliveries checked at the end.
    void aChannelFailureReadsTwiceFiveSecondsApartThenJoinsAgain() {
        ScopedTestClock clock;
        Harness h;
        h.hub.joinReply = FakeRealtimeHub::JoinReply::Error;
        QTest::ignoreMessage(QtDebugMsg,
                             QRegularExpression("^\\[RobustStream\\] Realtime err on loyalty_rewards: .+\\. Falling back to poll 10s\\.$"));
        h.listen();
        QVERIFY(h.settle(1));
        QCOMPARE(h.hub.joinedTopics().size(), 1);
        clock->advance(4999ms);
        QVERIFY(h.settle(1));
        clock->advance(1ms);
        QVERIFY(h.settle(2));
        // A failed fallback read is skipped without a word; the second join is refused too.
        h.failReads = true;
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^\\[RobustStream\\] Realtime err on .*"));
        clock->advance(5s);
        QVERIFY(h.settle(3));
        QCOMPARE(h.delivered.size(), 2);
        QCOMPARE(h.hub.joinedTopics().size(), 2);
        QVERIFY(h.hub.joinedTopics().at(1) != h.hub.joinedTopics().at(0));
        // The second channel joins: its set arrives and changes follow again.
        h.failReads = false;
        h.hub.joinReply = FakeRealtimeHub::JoinReply::Ok;
        clock->advance(5s);  // the second failure's fallback reads, then a third join that holds
        QVERIFY(h.settle(4));
        clock->advance(5s);
        QVERIFY(h.settle(6));  // fallback read, and the joined channel's set
        QCOMPARE(h.hub.joinedTopics().size(), 3);
        h.change();
        QVERIFY(h.settle(7));
        QCOMPARE(h.delivered.size(), 6);
    }

    void aChannelThatEndsWithoutErrorOpensAgainAtOnce() {
        ScopedTestClock clock;
        Harness h;
        h.listen();
        QVERIFY(h.settle(2));
        h.hub.pushClose(h.topic());
        // The clock has not moved, so the new channel opens without the five second wait that
        // follows an error. The third read is the new channel's set; the initial read is not
        // repeated.
        QVERIFY(h.settle(3));
        QCOMPARE(h.hub.joinedTopics().size(), 2);
        QCOMPARE(h.delivered.size(), 3);
    }

    void cancellingStopsReadsAndLeavesTheChannel() {
        ScopedTestClock clock;
        Harness h;
        h.listen();
        QVERIFY(h.settle(2));
        h.stream->cancel();
        QVERIFY(h.stream->isCancelled());
        h.change();
        // Thirty seconds would cover several five second fallback waits, so an unchanged count
        // shows that neither the pushed change nor a leftover timer causes a read.
        clock->advance(30s);
        QVERIFY(h.settle(2));
        QCOMPARE(h.delivered.size(), 2);
        QCOMPARE(h.hub.sentWith("phx_leave").size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestRobustStream)
#include "test_robust_stream.moc"
