/*
 * Checks the readers that split a long query into ranges of 1000 rows, and the stream that fetches
 * its result again when its table changes. The paging tests hand a reader a coroutine that records
 * each range asked for, then compare the ranges and the joined rows. The stream tests build a
 * Harness under a ScopedTestClock: listen() starts the first fetch and joins the channel, after
 * which the test moves the clock and pumps the hub. As each fetch answers its own number,
 * `delivered` shows which fetches got through and in what order.
 */
#include <QtTest>

#include "core/services/paged_query.h"
#include "core/services/qt_http_client.h"
#include "core/services/supabase_client.h"
#include "core/clock/clock.h"
#include "tests/support/http/fake_realtime_hub.h"
#include "tests/support/http/loopback_http_server.h"
#include "tests/support/http/task_outcome.h"
#include "core/utils/async_tools.h"

using namespace std::chrono_literals;

namespace {

// The ids run from `from` to `from + count - 1`, so in a joined result each row's id must equal
// its position. A count of 0 gives the empty page a table returns past its end.
QJsonArray rows(int from, int count) {
    QJsonArray out;
    for (int i = 0; i < count; ++i) out.append(QJsonObject{{"id", from + i}});
    return out;
}

// The record belongs to store s1, the store the Harness stream filters on.
QJsonObject orderChange() {
    return QJsonObject{{"type", "UPDATE"}, {"schema", "public"}, {"table", "orders"},
                       {"record", QJsonObject{{"id", "o1"}, {"store_id", "s1"}}}};
}

// One stream of "orders" of store s1 over an in-memory realtime server; every fetch answers
// its own number after `fetchTakes` of clock time.
struct Harness {
    // The order of these members matters: they are destroyed in reverse, so the stream goes first,
    // then the client it watches through, and the hub behind both goes last.
    FakeRealtimeHub hub;
    std::unique_ptr<SupabaseClient> client = std::make_unique<SupabaseClient>(
        QStringLiteral("http://127.0.0.1:9/supabase"), QStringLiteral("anon-key"), std::make_shared<QtHttpClient>(),
        hub.factory());
    std::unique_ptr<RefetchStream<int>> stream;
    int fetches = 0;
    std::chrono::milliseconds fetchTakes{0};
    // Read when a fetch starts, like `fetchTakes`; changing either affects the next fetch and not
    // one already running.
    bool failing = false;
    QList<int> delivered;
    QStringList errors;

    void listen() {
        stream = watchByRefetch<int>(
            [this]() -> QCoro::Task<int> {
                // The number and the outcome are fixed before the wait, so a fetch that overlaps a
                // change of settings still answers as it was started.
                const int n = ++fetches;
                const bool fail = failing;
                co_await sleepFor(fetchTakes);
                if (fail) throw AppException(QStringLiteral("mất mạng"));
                co_return n;
            },
            QStringLiteral("s1"), QStringLiteral("orders"), client.get());
        stream->listen([this](const int &n) { delivered << n; },
                       [this](std::exception_ptr e) {
                           // The stream hands errors over as exception_ptr, so the message can
                           // only be read by rethrowing. Only AppException is caught here; another
                           // type would leave the callback.
                           try {
                               std::rethrow_exception(e);
                           } catch (const AppException &ex) {
                               errors << ex.message();
                           }
                       });
        // Lets the hub answer the join, so on return the channel is subscribed if connections are
        // accepted.
        hub.pump();
    }
    // Moves the clock in steps, letting the realtime server answer after each.
    void run(TestClock &clock, std::chrono::milliseconds total, std::chrono::milliseconds step = 100ms) {
        while (total.count() > 0) {
            // The last step is cut to what is left, so the clock never passes `total`: 250 ms in
            // steps of 100 moves by 100, 100 and 50.
            const auto by = std::min(step, total);
            clock.advance(by);
            hub.pump();
            total -= by;
        }
    }
    // The newest join, which after a replacement is the new channel's name. There must have been
    // at least one join, since last() needs a list that is not empty.
    QString topic() const { return hub.joinedTopics().last(); }
    void change() {
        hub.pushPostgresChange(topic(), orderChange());
        hub.pump();
    }
};

}  // namespace

class TestPagedQuery : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void fetchAllPagesReadsUntilAShortPage_data() {
        QTest::addColumn<int>("total");
        QTest::addColumn<QList<int>>("froms");
        QTest::newRow("2500 rows") << 2500 << QList<int>{0, 1000, 2000};
        // With no count to go by, a full second page does not show that the table has ended; only
        // the empty page at 2000 does.
        QTest::newRow("exactly 2000 rows") << 2000 << QList<int>{0, 1000, 2000};
        QTest::newRow("999 rows") << 999 << QList<int>{0};
        QTest::newRow("no rows") << 0 << QList<int>{0};
    }
    void fetchAllPagesReadsUntilAShortPage() {
        QFETCH(int, total);
        QFETCH(QList<int>, froms);
        QList<int> askedFrom;
        auto out = startTask(fetchAllPages([&](int from, int to) -> QCoro::Task<QJsonArray> {
            askedFrom << from;
            // Both ends of a range are included, so `from + 999` asks for 1000 rows.
            if (to != from + 999) throw StateError("bad range");
            co_return rows(from, std::clamp(total - from, 0, 1000));
        }));
        // Nothing in the page coroutine suspends, so the whole read is over when startTask()
        // returns.
        QVERIFY(out->done);
        QVERIFY2(!out->error, qPrintable(out->errorText()));
        QCOMPARE(askedFrom, froms);
        QCOMPARE(out->value->size(), total);
        // Sampling every 499th row still touches each page: for 2500 rows it checks 0, 499, 998,
        // 1497, 1996 and 2495.
        for (int i = 0; i < total; i += 499) QCOMPARE(out->value->at(i).toObject().value("id").toInt(), i);

        // A caller that takes each page's rows itself is asked for the same pages.
        QList<int> readFrom;
        auto read = startTask(forEachPageRead([&](int from, int to) -> QCoro::Task<qsizetype> {
            readFrom << from;
            if (to != from + 999) throw StateError("bad range");
            co_return std::clamp(total - from, 0, 1000);
        }));
        QVERIFY(read->done);
        QVERIFY2(!read->error, qPrintable(read->errorText()));
        QCOMPARE(readFrom, froms);
    }

    void fetchCountedPagesStopsAtTheCount_data() {
        QTest::addColumn<int>("total");
        QTest::addColumn<bool>("counted");
        QTest::addColumn<QList<int>>("froms");
        QTest::newRow("2500 rows") << 2500 << true << QList<int>{0, 1000, 2000};
        // Here the count saves a request: 2000 rows are known to be complete after two pages, so
        // the empty third page is not asked for.
        QTest::newRow("exactly 2000 rows") << 2000 << true << QList<int>{0, 1000};
        QTest::newRow("exactly a page") << 1000 << true << QList<int>{0};
        QTest::newRow("a page and one") << 1001 << true << QList<int>{0, 1000};
        QTest::newRow("999 rows") << 999 << true << QList<int>{0};
        QTest::newRow("no rows") << 0 << true << QList<int>{0};
        // Without a count the reader falls back to reading until a short page, so one full page
        // costs a second, empty request.
        QTest::newRow("no count answered") << 1000 << false << QList<int>{0, 1000};
    }
    void fetchCountedPagesStopsAtTheCount() {
        QFETCH(int, total);
        QFETCH(bool, counted);
        QFETCH(QList<int>, froms);
        QList<int> askedFrom;
        QList<bool> askedCount;
        auto out = startTask(fetchCountedPages([&](int from, int to, bool count) -> QCoro::Task<PostgrestResponse> {
            askedFrom << from;
            askedCount << count;
            if (to != from + 999) throw StateError("bad range");
            PostgrestResponse r;
            r.data = rows(from, std::clamp(total - from, 0, 1000));
            // The count stays unset when it was not asked for, or when the row plays a server that
            // gives none.
            if (count && counted) r.count = total;
            co_return r;
        }));
        QVERIFY(out->done);
        QVERIFY2(!out->error, qPrintable(out->errorText()));
        QCOMPARE(askedFrom, froms);
        // Only the first page counts.
        QCOMPARE(askedCount.count(true), 1);
        QVERIFY(askedCount.first());
        QCOMPARE(out->value->size(), total);
        for (int i = 0; i < total; i += 499) QCOMPARE(out->value->at(i).toObject().value("id").toInt(), i);
    }

    // The first page alone (it counts), the second alone (the gateway reads the rest of the
    // statement then), and every page after them at once, the rows kept in the table's order.
    void fetchCountedPagesAsksThePagesAfterTheSecondTogether_data() {
        QTest::addColumn<int>("total");
        // For each answer, how many pages were asked for by then.
        QTest::addColumn<QList<int>>("askedByAnswer");
        // Six pages: the first is answered with 1 asked for, the second with 2, then pages 3 to 6
        // go out together, so each of their four answers sees 6.
        QTest::newRow("5500 rows") << 5500 << QList<int>{1, 2, 6, 6, 6, 6};
        QTest::newRow("exactly 3000 rows") << 3000 << QList<int>{1, 2, 3};
        // The single row past 2000 still needs a third page.
        QTest::newRow("2001 rows") << 2001 << QList<int>{1, 2, 3};
        QTest::newRow("two pages") << 2000 << QList<int>{1, 2};
    }
    void fetchCountedPagesAsksThePagesAfterTheSecondTogether() {
        QFETCH(int, total);
        QFETCH(QList<int>, askedByAnswer);
        QList<int> askedFrom;
        QList<int> askedWhenAnswered;
        auto out = startTask(fetchCountedPages([&](int from, int, bool count) -> QCoro::Task<PostgrestResponse> {
            askedFrom << from;
            // Later pages answer sooner, so the rows' order cannot come from the answers' order.
            co_await sleepFor(std::chrono::milliseconds(20 - from / 1000));
            // Taken after the wait, so it counts the pages asked for while this one was on its
            // way.
            askedWhenAnswered << int(askedFrom.size());
            PostgrestResponse r;
            r.data = rows(from, std::clamp(total - from, 0, 1000));
            if (count) r.count = total;
            co_return r;
        }));
        QVERIFY(waitDone(out, 5000));
        QVERIFY2(!out->error, qPrintable(out->errorText()));
        QList<int> sorted = askedWhenAnswered;
        std::sort(sorted.begin(), sorted.end());
        QCOMPARE(sorted, askedByAnswer);
        QCOMPARE(out->value->size(), total);
        // Checks every row, unlike the sampling above, because the order across pages answered out
        // of turn is the point here.
        for (int i = 0; i < total; ++i) QCOMPARE(out->value->at(i).toObject().value("id").toInt(), i);
    }

    void fetchCountedPagesFailsWithAnyPagesError_data() {
        QTest::addColumn<int>("failing");
        QTest::newRow("the first") << 0;
        QTest::newRow("the second") << 1000;
        // 4500 rows make five pages, from 0 to 4000. The one at 3000 is asked for together with
        // those at 2000 and 4000, so its error comes while others are in flight.
        QTest::newRow("one asked together") << 3000;
        QTest::newRow("the last") << 4000;
    }
    void fetchCountedPagesFailsWithAnyPagesError() {
        QFETCH(int, failing);
        auto out = startTask(fetchCountedPages([failing](int from, int, bool count) -> QCoro::Task<PostgrestResponse> {
            co_await sleepFor(std::chrono::milliseconds(5));
            if (from == failing) throw AppException(QStringLiteral("mất mạng"));
            PostgrestResponse r;
            r.data = rows(from, std::clamp(4500 - from, 0, 1000));
            if (count) r.count = 4500;
            co_return r;
        }));
        QVERIFY(waitDone(out, 5000));
        QCOMPARE(out->errorText(), QStringLiteral("Exception: mất mạng"));
    }

    void fetchAllPagesFailsWithThePagesError() {
        auto out = startTask(fetchAllPages([](int from, int) -> QCoro::Task<QJsonArray> {
            // The other pages are always full, so it is this error and not a short page that ends
            // the read.
            if (from == 1000) throw AppException(QStringLiteral("mất mạng"));
            co_return rows(from, 1000);
        }));
        QVERIFY(out->done);
        QCOMPARE(out->errorText(), QStringLiteral("Exception: mất mạng"));
    }

    void fetchAllPagesAsksTheTableInRanges() {
        LoopbackHttpServer server;
        QVERIFY(server.start());
        server.setHandler([](const RecordedRequest &r) {
            // The rows follow from the offset alone: offsets 0 and 1000 get 1000 rows, and 2000
            // gets the last 500, the short page that ends the read.
            const int offset = r.queryValue("offset").toInt();
            return ScriptedResponse::json(
                200, QJsonDocument(rows(offset, std::min(1000, 2500 - offset))).toJson(QJsonDocument::Compact));
        });
        SupabaseClient client(server.baseUrl() + "/supabase", "anon-key", std::make_shared<QtHttpClient>());
        auto out = startTask(fetchAllPages([&](int from, int to) -> QCoro::Task<QJsonArray> {
            // Ordering by id after created_at gives rows with the same time a fixed order; without
            // it a row could appear on two pages or on none. range() with both ends included
            // becomes an offset and a limit of 1000.
            const PostgrestResponse r = co_await client.from("stock_movements")
                                            .select("id")
                                            .eq("store_id", "s1")
                                            .order("created_at", false)
                                            .order("id", false)
                                            .range(from, to)
                                            .execute();
            co_return r.data.toArray();
        }));
        // This goes through a real HTTP client and server, so the event loop has to run before the
        // task can finish.
        QVERIFY(waitDone(out));
        QVERIFY2(!out->error, qPrintable(out->errorText()));
        QCOMPARE(out->value->size(), 2500);
        QCOMPARE(server.requests().size(), 3);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(server.requests().at(i).queryValue("offset"), QString::number(i * 1000));
            QCOMPARE(server.requests().at(i).queryValue("limit"), QStringLiteral("1000"));
        }
    }

    void firstFetchAndChannelStartTogether() {
        // Declared before the Harness so that it is destroyed after it, while the stream's timers
        // still have a clock.
        ScopedTestClock clock;
        Harness h;
        h.listen();
        QCOMPARE(h.delivered, QList<int>{1});
        const QString topic = h.topic();
        QVERIFY(topic.startsWith(QStringLiteral("realtime:mv_watch_orders_s1_")));
        const PhoenixFrame join = h.hub.sentWith("phx_join").at(0);
        QCOMPARE(join.payload.value("config").toObject().value("postgres_changes").toArray(),
                 (QJsonArray{QJsonObject{{"event", "*"}, {"schema", "public"}, {"table", "orders"},
                                         {"filter", "store_id=eq.s1"}}}));
        // Subscribed: one more fetch 400 ms later catches what the channel missed.
        clock->advance(399ms);
        // Stopping 1 ms short and then adding it pins the delay at exactly 400 ms.
        QCOMPARE(h.fetches, 1);
        clock->advance(1ms);
        QCOMPARE(h.delivered, (QList<int>{1, 2}));
    }

    void everyStreamAndReconnectionHasItsOwnChannelName() {
        ScopedTestClock clock;
        Harness a;
        a.listen();
        Harness b;
        b.listen();
        // The number after the last "_" comes from a counter shared by all streams, so two streams
        // started one after the other differ by one.
        const QString na = a.topic().section('_', -1);
        const QString nb = b.topic().section('_', -1);
        QCOMPARE(nb.toInt(), na.toInt() + 1);
    }

    void aBurstOfChangesCostsOneFetch() {
        ScopedTestClock clock;
        Harness h;
        h.listen();
        clock->advance(400ms);
        QCOMPARE(h.fetches, 2);
        // The changes are 30 ms apart, so the last comes 270 ms after the first. Each one restarts
        // the 400 ms wait: counted from the first change, the fetch would come 130 ms after the
        // last, and the check at 399 ms would fail.
        for (int i = 0; i < 10; ++i) {
            h.change();
            if (i < 9) clock->advance(30ms);  // ten events within 300 ms
        }
        clock->advance(399ms);
        QCOMPARE(h.fetches, 2);
        clock->advance(1ms);
        QCOMPARE(h.fetches, 3);
        clock->advance(5s);
        QCOMPARE(h.fetches, 3);
        QCOMPARE(h.delivered, (QList<int>{1, 2, 3}));
    }

    void changesDuringAFetchLeadToExactlyOneMore() {
        ScopedTestClock clock;
        Harness h;
        h.listen();
        clock->advance(400ms);
        h.fetchTakes = 2s;
        h.change();
        clock->advance(400ms);  // fetch 3 starts and runs for 2 s
        QCOMPARE(h.fetches, 3);
        // Three rounds of 400 ms use 1200 of the 2000 ms fetch 3 takes, so every debounce ends
        // while it is running and 800 ms are left.
        for (int i = 0; i < 3; ++i) {
            h.change();
            clock->advance(400ms);  // each debounce asks while fetch 3 runs
        }
        QCOMPARE(h.fetches, 3);
        // Applies to fetch 4 only, as fetch 3 read its 2 s when it started.
        h.fetchTakes = 0ms;
        clock->advance(800ms);  // fetch 3 ends; the cycle repeats once
        QCOMPARE(h.fetches, 4);
        QCOMPARE(h.delivered, (QList<int>{1, 2, 3, 4}));
        clock->advance(10s);
        QCOMPARE(h.fetches, 4);
    }

    void aFailedFirstLoadIsReportedAndRetriedEvery10Seconds() {
        ScopedTestClock clock;
        Harness h;
        h.hub.acceptConnections = false;  // no channel status at all: only the retry runs
        h.failing = true;
        h.listen();
        QCOMPARE(h.fetches, 1);
        QCOMPARE(h.errors, QStringList{QStringLiteral("mất mạng")});
        // The retry is due 10 s after the failure, so 9.9 s must bring none.
        h.run(clock.get(), 9900ms);
        QCOMPARE(h.fetches, 1);
        h.run(clock.get(), 100ms);
        QCOMPARE(h.fetches, 2);
        QCOMPARE(h.errors.size(), 2);
        h.failing = false;
        h.run(clock.get(), 10s);
        QCOMPARE(h.fetches, 3);
        // The first two fetches failed and used up numbers 1 and 2, so the first result to arrive
        // is 3.
        QCOMPARE(h.delivered, QList<int>{3});
        QCOMPARE(h.errors.size(), 2);
        h.run(clock.get(), 30s);
        QCOMPARE(h.fetches, 3);  // no retry once data is there
    }

    void aFetchLongerThan30SecondsCountsAsFailed() {
        ScopedTestClock clock;
        Harness h;
        h.hub.acceptConnections = false;
        h.fetchTakes = 60s;
        h.listen();
        h.run(clock.get(), 29900ms);
        QVERIFY(h.errors.isEmpty());
        // Reaches the 30 s limit while fetch 1 still has 30 s to go.
        h.run(clock.get(), 100ms);
        QCOMPARE(h.errors.size(), 1);
        QVERIFY(h.delivered.isEmpty());
        h.run(clock.get(), 10s);
        QCOMPARE(h.fetches, 2);
        // The clock goes from 40 s to 70 s. Fetch 1 answers at 60 s, too late to count, and fetch
        // 2, begun at 40 s, has not answered by the end.
        h.run(clock.get(), 30s);  // the late answer of fetch 1 is not delivered
        QVERIFY(h.delivered.isEmpty());
    }

    void aFailedRefetchKeepsTheLastResult() {
        ScopedTestClock clock;
        Harness h;
        h.listen();
        clock->advance(400ms);
        h.failing = true;
        h.change();
        clock->advance(400ms);
        QCOMPARE(h.fetches, 3);
        QCOMPARE(h.delivered, (QList<int>{1, 2}));
        // Once data has been delivered, a failed refetch is not reported: the listener keeps what
        // it has.
        QVERIFY(h.errors.isEmpty());
        h.run(clock.get(), 30s);
        QCOMPARE(h.fetches, 3);  // no retry timer after data
    }

    void aClosedChannelPollsAndIsReplacedAfter10Seconds() {
        ScopedTestClock clock;
        Harness h;
        h.listen();
        clock->advance(400ms);
        QCOMPARE(h.fetches, 2);
        const QString first = h.topic();
        h.hub.pushClose(first);
        h.hub.pump();
        // The close does not lead to a new join at once; the replacement waits for its 10 s.
        QCOMPARE(h.hub.joinedTopics().size(), 1);
        h.run(clock.get(), 9900ms);
        QCOMPARE(h.fetches, 2);
        h.run(clock.get(), 100ms);  // the poll and the new channel, both at 10 s
        QCOMPARE(h.fetches, 3);
        QCOMPARE(h.hub.joinedTopics().size(), 2);
        const QString second = h.topic();
        QVERIFY(second != first);
        QVERIFY(second.startsWith(QStringLiteral("realtime:mv_watch_orders_s1_")));
        // The closed channel has been taken off the client, so replacements do not pile up there.
        QCOMPARE(h.client->realtime().channels().size(), 1);
        // Subscribed again: polling stops and one fetch follows 400 ms later.
        h.run(clock.get(), 300ms);
        QCOMPARE(h.fetches, 3);
        h.run(clock.get(), 100ms);
        QCOMPARE(h.fetches, 4);
        h.run(clock.get(), 30s);
        QCOMPARE(h.fetches, 4);

        // Whatever still arrives for the replaced channel changes nothing.
        h.hub.push(first, QStringLiteral("phx_close"), {});
        h.hub.pushPostgresChange(first, orderChange());
        h.hub.pump();
        h.run(clock.get(), 30s);
        QCOMPARE(h.fetches, 4);
        QCOMPARE(h.hub.joinedTopics().size(), 2);
    }

    void aDroppedConnectionPollsUntilTheChannelIsBack() {
        ScopedTestClock clock;
        Harness h;
        h.listen();
        clock->advance(400ms);
        QCOMPARE(h.fetches, 2);
        h.hub.acceptConnections = false;
        h.hub.dropConnection();
        h.hub.pump();  // channel error: poll, and rely on the client's own rejoin
        // While the channel is down the stream polls every 10 s, which gives fetches 3 and 4 at 10
        // s and 20 s.
        h.run(clock.get(), 10s);
        QCOMPARE(h.fetches, 3);
        h.run(clock.get(), 10s);
        QCOMPARE(h.fetches, 4);
        QCOMPARE(h.hub.joinedTopics().size(), 1);
        // Set at 20 s, after the attempts at 1, 3, 8 and 18 s have been refused.
        h.hub.acceptConnections = true;
        // The client tries again 1, 2, 5 and then 10 s apart: the attempt at 28 s gets through.
        h.run(clock.get(), 7900ms);
        QCOMPARE(h.hub.joinedTopics().size(), 1);
        h.run(clock.get(), 100ms);
        QCOMPARE(h.hub.joinedTopics().size(), 2);
        QCOMPARE(h.hub.joinedTopics().at(1), h.hub.joinedTopics().at(0));  // the same channel rejoined
        // Joined again at 28 s, so the catch-up fetch comes at 28.4 s, ahead of the poll that was
        // due at 30 s.
        h.run(clock.get(), 400ms);
        QCOMPARE(h.fetches, 5);
        h.run(clock.get(), 30s);  // the poll due at 30 s was stopped
        QCOMPARE(h.fetches, 5);
        QCOMPARE(h.delivered, (QList<int>{1, 2, 3, 4, 5}));
    }

    void whilePausedOnlyOneFetchIsRemembered() {
        ScopedTestClock clock;
        Harness h;
        h.listen();
        clock->advance(400ms);
        h.stream->pause();
        // Each change has its full 400 ms, so three separate fetches would have run had the stream
        // not been paused.
        for (int i = 0; i < 3; ++i) {
            h.change();
            clock->advance(400ms);
        }
        QCOMPARE(h.fetches, 2);
        // The remembered fetch starts inside resume(), with no further debounce.
        h.stream->resume();
        QCOMPARE(h.fetches, 3);
        QCOMPARE(h.delivered, (QList<int>{1, 2, 3}));
        clock->advance(10s);
        QCOMPARE(h.fetches, 3);
    }

    void aSecondListenIsRefused() {
        ScopedTestClock clock;
        Harness h;
        h.listen();
        // A stream takes one listener for its lifetime; a second call throws and does not replace
        // the first.
        QVERIFY_THROWS_EXCEPTION(StateError, h.stream->listen([](const int &) {}));
    }

    void cancelStopsEverything() {
        ScopedTestClock clock;
        Harness h;
        h.listen();
        clock->advance(400ms);
        const QString topic = h.topic();
        // Sets up both kinds of unfinished work before the cancel: a fetch that is running and a
        // debounce that is waiting.
        h.fetchTakes = 1s;
        h.change();
        clock->advance(400ms);  // fetch 3 in flight
        QCOMPARE(h.fetches, 3);
        h.change();             // a debounce pending
        h.stream->cancel();
        QVERIFY(h.stream->isCancelled());
        QCOMPARE(h.hub.sentWith("phx_leave", topic).size(), 1);
        QVERIFY(h.client->realtime().channels().isEmpty());
        h.hub.pushPostgresChange(topic, orderChange());
        h.hub.pump();
        // A minute outlasts the fetch in flight, the debounce, the 10 s poll and the 30 s limit,
        // so any of them left active would show up.
        h.run(clock.get(), 60s, 1s);
        QCOMPARE(h.fetches, 3);
        QCOMPARE(h.delivered, (QList<int>{1, 2}));
        QVERIFY(h.errors.isEmpty());
        // No timer may be left on the clock, since one that still fired would reach a cancelled
        // stream.
        QCOMPARE(clock->pendingTimers(), 0);
    }

    void droppingTheStreamCancelsIt() {
        ScopedTestClock clock;
        Harness h;
        h.listen();
        const QString topic = h.topic();
        // Destroying the stream must do the work of cancel(): leave the channel and drop the fetch
        // due 400 ms after subscribing, which is why the count stays at 1.
        h.stream.reset();
        QCOMPARE(h.hub.sentWith("phx_leave", topic).size(), 1);
        h.run(clock.get(), 60s, 1s);
        QCOMPARE(h.fetches, 1);
    }
};

QTEST_GUILESS_MAIN(TestPagedQuery)
#include "test_paged_query.moc"
