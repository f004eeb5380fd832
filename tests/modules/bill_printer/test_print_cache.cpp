/*
 * Checks the cache that remembers which task keys, orders and tickets were printed, and the
 * recovery scanner that pages through older work and hands what is not yet printed to a handler.
 * The cache sits on preferences that can refuse writes, and a second cache over the same
 * preferences plays a restart. A cache is initialised for a store before use; a write that fails
 * for good makes it unusable until a later init succeeds. Scanner tests script the repository's
 * pages and inspect the cutoff and cursor it was asked with. Delayed tasks go on only when the
 * test clock is advanced.
 */
#include <QtTest>

#include "modules/bill_printer/print_server/print_cache.h"
#include "modules/bill_printer/print_server/recovery_scanner.h"
#include "tests/modules/bill_printer/print_server_support.h"

using namespace std::chrono_literals;

namespace {

const QString kStore = QStringLiteral("store-a");

// Pages as the back end would answer them, with every call recorded.
class FakeRecoveryRepository : public RecoveryRepository {
public:
    // Arguments of one request; the unnamed int is not recorded. cursorId is empty when the
    // scanner starts from the beginning.
    struct Call {
        QString cutoff;
        std::optional<QString> cursorId, cursorTime;
        QString storeId;
    };
    QList<Call> ticketCalls, orderCalls;
    // Scripted answers, taken from the front. Once they run out the fake answers with an empty
    // page.
    std::deque<QList<RecoveryTicketTarget>> ticketPages;
    std::deque<QList<RecoveryOrderTarget>> orderPages;
    std::chrono::milliseconds answerAfter{0};  // on the test clock, as a slow back end answers

    QCoro::Task<QList<RecoveryTicketTarget>> fetchTicketPage(QString cutoff, std::optional<QString> cursorId,
                                                             std::optional<QString> cursorTime, int,
                                                             QString storeId) override {
        // Recorded before the wait, so the call can be seen while its answer is still on the way.
        // The page is taken from the queue only after the wait.
        ticketCalls.append({cutoff, cursorId, cursorTime, storeId});
        if (answerAfter.count() > 0) co_await sleepFor(answerAfter);
        QList<RecoveryTicketTarget> page;
        if (!ticketPages.empty()) {
            page = ticketPages.front();
            ticketPages.pop_front();
        }
        co_return page;
    }
    QCoro::Task<QList<RecoveryOrderTarget>> fetchOrderPage(QString cutoff, std::optional<QString> cursorId,
                                                           std::optional<QString> cursorTime, int,
                                                           QString storeId) override {
        orderCalls.append({cutoff, cursorId, cursorTime, storeId});
        QList<RecoveryOrderTarget> page;
        if (!orderPages.empty()) {
            page = orderPages.front();
            orderPages.pop_front();
        }
        co_return page;
    }
};

// Ids are padded to four digits so that text order equals number order: from 50 with count 3 gives
// o0050, o0051, o0052. The rows share one time, which leaves the id as the only thing that tells
// them apart.
QList<RecoveryOrderTarget> orderPage(int from, int count, const QString &time) {
    QList<RecoveryOrderTarget> page;
    for (int i = from; i < from + count; ++i) page.append({QStringLiteral("o%1").arg(i, 4, 10, QLatin1Char('0')), time});
    return page;
}

}  // namespace

class TestPrintCache : public QObject {
    Q_OBJECT

    std::unique_ptr<ScopedTestClock> m_clock;
    std::shared_ptr<FlakyPreferences> m_prefs;

    // Each call builds a fresh cache over the same m_prefs, so whatever a new one knows after init
    // came from storage and not from memory.
    std::shared_ptr<SharedPreferencesPrintCache> newCache() {
        return std::make_shared<SharedPreferencesPrintCache>(std::make_shared<SharedPreferencesCacheStorage>(m_prefs));
    }
    // False covers three cases: the task did not finish, it finished without a value, or it
    // returned false. A test that has to tell them apart calls runOnClock itself.
    bool run(QCoro::Task<bool> task) {
        auto out = runOnClock(m_clock->get(), std::move(task));
        return out->done && out->value && *out->value;
    }

private Q_SLOTS:
    void init() {
        m_clock = std::make_unique<ScopedTestClock>();
        m_prefs = std::make_shared<FlakyPreferences>();
    }
    // Without this the assignment in init would build the next clock before the old one is
    // destroyed.
    void cleanup() { m_clock.reset(); }

    void firstUseWritesVersionAndBaseline() {
        auto cache = newCache();
        // The test clock starts at 2026-01-05T03:00Z, and the first init takes that moment as the
        // store's baseline.
        QVERIFY(run(cache->init(kStore)));
        QCOMPARE(m_prefs->getInt(print_cache_keys::version), std::optional<qint64>(1));
        QCOMPARE(m_prefs->getString(print_cache_keys::baselinePrefix + kStore),
                 std::optional<QString>(QStringLiteral("2026-01-05T03:00:00.000Z")));
        QCOMPARE(cache->getBaselineTimestamp(kStore), QStringLiteral("2026-01-05T03:00:00.000Z"));
    }

    void newStoreGetsOwnBaselineAndKeepsLists() {
        auto first = newCache();
        QVERIFY(run(first->init(kStore)));
        QVERIFY(run(first->markOrderPrinted(QStringLiteral("o1"))));
        // One hour apart, the two baselines differ: 03:00 for store-a and 04:00 for store-b. The
        // printed lists are not kept per store, so o1 is still known after the switch.
        m_clock->get().advance(1h);
        auto second = newCache();
        QVERIFY(run(second->init(QStringLiteral("store-b"))));
        QCOMPARE(second->getBaselineTimestamp(QStringLiteral("store-b")), QStringLiteral("2026-01-05T04:00:00.000Z"));
        QCOMPARE(m_prefs->getString(print_cache_keys::baselinePrefix + kStore),
                 std::optional<QString>(QStringLiteral("2026-01-05T03:00:00.000Z")));
        QVERIFY(second->isOrderPrinted(QStringLiteral("o1")));
    }

    void baselineWithoutVersionIsReplaced() {
        // No version key is stored next to it, so init does not accept the 2020 value and writes
        // the current time over it.
        m_prefs->setString(print_cache_keys::baselinePrefix + kStore, QStringLiteral("2020-01-01T00:00:00.000Z"));
        auto cache = newCache();
        QVERIFY(run(cache->init(kStore)));
        QCOMPARE(cache->getBaselineTimestamp(kStore), QStringLiteral("2026-01-05T03:00:00.000Z"));
    }

    // A refused baseline write fails closed; once storage works again the next init writes the
    // baseline and every list and the cache serves again.
    void refusedBaselineFailsThenRecovers() {
        m_prefs->setFailWrites(true);
        auto cache = newCache();
        QVERIFY(!run(cache->init(kStore)));
        QVERIFY(cache->isUnusable());
        QCOMPARE(cache->lastError(), std::optional<QString>(QStringLiteral("Failed to persist T0 baseline to storage")));
        // Calling init again does not help by itself; storage has to take the write first.
        QVERIFY(!run(cache->init(kStore)));
        m_prefs->setFailWrites(false);
        QVERIFY(run(cache->init(kStore)));
        QVERIFY(!cache->isUnusable());
        QVERIFY(m_prefs->getStringList(print_cache_keys::taskKeys).has_value());
        QVERIFY(m_prefs->getStringList(print_cache_keys::orderIds).has_value());
        QVERIFY(m_prefs->getStringList(print_cache_keys::ticketIds).has_value());
    }

    void writeRetries_data() {
        QTest::addColumn<int>("failures");
        QTest::addColumn<bool>("stored");
        // A write gets three attempts: after one or two refusals a later attempt still succeeds,
        // after three none is left.
        QTest::newRow("once") << 1 << true;
        QTest::newRow("twice then success") << 2 << true;
        QTest::newRow("three times") << 3 << false;
    }
    void writeRetries() {
        QFETCH(int, failures);
        QFETCH(bool, stored);
        auto cache = newCache();
        QVERIFY(run(cache->init(kStore)));
        m_prefs->failNext = failures;
        auto out = runOnClock(m_clock->get(), cache->markTaskKeyPrinted(QStringLiteral("t1:nong")));
        QVERIFY(out->done);
        QCOMPARE(*out->value, stored);
        QCOMPARE(cache->isUnusable(), !stored);
        QVERIFY(cache->isTaskKeyPrinted(QStringLiteral("t1:nong")));  // in memory at once, whatever storage says
        if (!stored) {
            QCOMPARE(cache->lastError(), std::optional<QString>(QStringLiteral("Storage write failed after 3 attempts")));
            // It recovers once storage takes writes again.
            QVERIFY(run(cache->init(kStore)));
            QVERIFY(!cache->isUnusable());
            // Entries are stored as id|time, so the trailing bar makes sure the key ends here. The
            // mark was only in memory until this init wrote it out.
            QVERIFY(m_prefs->getStringList(print_cache_keys::taskKeys)->join(u',').contains(QStringLiteral("t1:nong|")));
        }
    }

    // Marks that overlap a retrying write are all stored: each write merges what is stored.
    void overlappingMarksLoseNothing() {
        auto cache = newCache();
        QVERIFY(run(cache->init(kStore)));
        m_prefs->failNext = 1;
        auto a = startTask(cache->markTaskKeyPrinted(QStringLiteral("a:nong")));
        auto b = startTask(cache->markTaskKeyPrinted(QStringLiteral("b:nong")));
        // At most 100 steps of 10 ms: one second of clock time has to be enough for the retry, and
        // a stuck task fails the check below instead of looping for ever.
        for (int i = 0; i < 100 && !(a->done && b->done); ++i) m_clock->get().advance(10ms);
        QVERIFY(a->done && b->done && *a->value && *b->value);
        auto restarted = newCache();
        QVERIFY(run(restarted->init(kStore)));
        QVERIFY(restarted->isTaskKeyPrinted(QStringLiteral("a:nong")));
        QVERIFY(restarted->isTaskKeyPrinted(QStringLiteral("b:nong")));
    }

    // A busy day: 600 orders (1200 task keys) are all still known after a restart, since the
    // 24-hour catch-up still sees them.
    void busyDaySurvivesRestart() {
        auto cache = newCache();
        QVERIFY(run(cache->init(kStore)));
        // 600 marks one minute apart span ten hours. That is more entries than the cap of 500, but
        // none is near 48 hours old, so none may be dropped.
        for (int i = 0; i < 600; ++i) {
            QVERIFY(run(cache->markOrderPrinted(QStringLiteral("order-%1").arg(i))));
            m_clock->get().advance(60s);
        }
        auto restarted = newCache();
        QVERIFY(run(restarted->init(kStore)));
        for (int i = 0; i < 600; ++i) QVERIFY(restarted->isOrderPrinted(QStringLiteral("order-%1").arg(i)));
        QCOMPARE(m_prefs->getStringList(print_cache_keys::orderIds)->size(), 600);
    }

    // Beyond 48 hours only the last 500 / 1000 stay.
    void oldEntriesBeyondTheCapArePruned() {
        auto cache = newCache();
        QVERIFY(run(cache->init(kStore)));
        // After 49 hours the 510 old entries are past the age limit, and marking one more prunes
        // down to 500: old-11 to old-509, which are 499, plus new. old-0 to old-10 go.
        for (int i = 0; i < 510; ++i) QVERIFY(run(cache->markOrderPrinted(QStringLiteral("old-%1").arg(i))));
        m_clock->get().advance(49h);
        QVERIFY(run(cache->markOrderPrinted(QStringLiteral("new"))));
        const QStringList stored = *m_prefs->getStringList(print_cache_keys::orderIds);
        QCOMPARE(stored.size(), 500);
        QVERIFY(stored.last().startsWith(QStringLiteral("new|")));
        QVERIFY(!cache->isOrderPrinted(QStringLiteral("old-0")));
        QVERIFY(cache->isOrderPrinted(QStringLiteral("old-509")));
    }

    // Ids of every shape are found as written and only so, keep their order and times through
    // growth and pruning: short and long ones, at the length a slot holds and one past it,
    // Latin-1 and beyond it.
    void entriesHoldIdsOfEveryShape() {
        using Entries = SharedPreferencesPrintCache::Entries;
        const QString uuid = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
        // A uuid has 36 characters, so with :barLabel it has 45; the runs of x at 46 and 47 sit on
        // the two sides of the slot length.
        const QStringList ids{QStringLiteral(""),
                              QStringLiteral("a"),
                              uuid,
                              uuid + QStringLiteral(":barLabel"),
                              QString(46, u'x'),
                              QString(47, u'x'),
                              QStringLiteral("café-1"),
                              QStringLiteral("đơn-1"),
                              uuid + QStringLiteral(":bếp nóng")};
        // Each is close to one of the ids above: other letter case, one character fewer or more, a
        // missing accent, another ending. A hit here would show that ids are not compared in full.
        const QStringList near{QStringLiteral("A"),
                               uuid.left(35),
                               uuid + QStringLiteral(":barLabe"),
                               QString(45, u'x'),
                               QString(48, u'x'),
                               QStringLiteral("cafe-1"),
                               QStringLiteral("đơn-2"),
                               uuid + QStringLiteral(":bếp nguội")};
        Entries entries;
        for (const QString &id : near) QVERIFY(!entries.contains(id));
        for (int i = 0; i < ids.size(); ++i) entries.add(ids[i], 1000 + i);
        // Many more, so the table grows and runs of taken slots form.
        for (int i = 0; i < 5000; ++i) entries.add(QStringLiteral("order-%1").arg(i), 5000 + i);
        entries.add(ids[2], 1);  // known: keeps its place and time
        QCOMPARE(entries.size(), ids.size() + 5000);
        for (const QString &id : ids) QVERIFY2(entries.contains(id), qPrintable(id));
        for (const QString &id : near) QVERIFY2(!entries.contains(id), qPrintable(id));
        for (int i = 0; i < 5000; i += 97) QVERIFY(entries.contains(QStringLiteral("order-%1").arg(i)));
        QVERIFY(!entries.contains(QStringLiteral("order-5000")));
        const QStringList stored = entries.toStored();
        // The ids come first because the order is that of insertion. ids[2] still carries 1002,
        // not the 1 from the second add.
        for (int i = 0; i < ids.size(); ++i) QCOMPARE(stored[i], ids[i] + u'|' + QString::number(1000 + i));
        QCOMPARE(stored.last(), QStringLiteral("order-4999|9999"));
        // Older than 7000 and not among the last 100: the first ids and orders 0..1999 go.
        entries.prune(7000, 100);
        // order-2000 carries the time 5000 + 2000 = 7000 and stays, so only times below the limit
        // are dropped. 3000 of the 5000 orders are left, far more than the last 100, so the count
        // rule saves nothing extra here.
        QCOMPARE(entries.size(), 3000);
        for (const QString &id : ids) QVERIFY2(!entries.contains(id), qPrintable(id));
        QVERIFY(!entries.contains(QStringLiteral("order-1999")));
        for (int i = 2000; i < 5000; i += 89) QVERIFY(entries.contains(QStringLiteral("order-%1").arg(i)));
        QCOMPARE(entries.toStored().first(), QStringLiteral("order-2000|7000"));
        // A pruned id can be added again and goes to the end: place follows insertion, not time,
        // since 42 is the smallest time in the table.
        entries.add(ids[7], 42);
        QVERIFY(entries.contains(ids[7]));
        QCOMPARE(entries.toStored().last(), ids[7] + QStringLiteral("|42"));
    }

    void entriesOfAnOlderListAreRead() {
        m_prefs->setInt(print_cache_keys::version, 1);
        m_prefs->setString(print_cache_keys::baselinePrefix + kStore, QStringLiteral("2026-01-05T00:00:00.000Z"));
        // No |time part: an entry written without one still has to count as printed. Version and
        // baseline are set first so that init finds storage already in use.
        m_prefs->setStringList(print_cache_keys::orderIds, {QStringLiteral("legacy-order")});
        auto cache = newCache();
        QVERIFY(run(cache->init(kStore)));
        QVERIFY(cache->isOrderPrinted(QStringLiteral("legacy-order")));
    }

    // ---- Recovery scanner ----

    void fullPageMovesCursorAndPartialPageResets() {
        auto cache = newCache();
        QVERIFY(run(cache->init(kStore)));
        auto repo = std::make_shared<FakeRecoveryRepository>();
        const QString t = QStringLiteral("2026-01-05T03:00:01.5+00:00");
        // 50 rows count as a full page, so more may follow and the cursor moves to the last row,
        // o0049. The 3 rows of the next page, o0050 to o0052, make a short page: the scan has
        // reached the end and the cursor is cleared.
        repo->orderPages.push_back(orderPage(0, 50, t));
        repo->orderPages.push_back(orderPage(50, 3, t));
        RecoveryScanner scanner(repo);
        QStringList handled;
        auto handler = [&handled](QString id) -> QCoro::Task<> {
            handled.append(id);
            co_return;
        };
        const QString bound = QStringLiteral("2026-01-04T03:00:00.000Z");
        auto first = runOnClock(m_clock->get(), scanner.scanNextOrders(*cache, bound, handler, kStore));
        QCOMPARE(first->value->scanned, 50);
        QCOMPARE(first->value->processed, 50);
        QCOMPARE(scanner.orderCursor(), std::optional(RecoveryScanner::Cursor{t, QStringLiteral("o0049")}));
        auto second = runOnClock(m_clock->get(), scanner.scanNextOrders(*cache, bound, handler, kStore));
        QCOMPARE(second->value->scanned, 3);
        QCOMPARE(repo->orderCalls.at(1).cursorId, std::optional<QString>(QStringLiteral("o0049")));
        QCOMPARE(repo->orderCalls.at(1).cursorTime, std::optional<QString>(t));
        QVERIFY(!scanner.orderCursor());
        // The baseline (now) is later than the 24-hour bound: it is the cutoff.
        QCOMPARE(repo->orderCalls.at(0).cutoff, QStringLiteral("2026-01-05T03:00:00.000Z"));
        QCOMPARE(handled.size(), 53);
    }

    void printedAreSkippedAndFailuresCollected() {
        auto cache = newCache();
        QVERIFY(run(cache->init(kStore)));
        QVERIFY(run(cache->markTicketPrinted(QStringLiteral("t1"))));
        auto repo = std::make_shared<FakeRecoveryRepository>();
        repo->ticketPages.push_back({{QStringLiteral("t1"), QStringLiteral("x")},
                                     {QStringLiteral("t2"), QStringLiteral("x")},
                                     {QStringLiteral("t3"), QStringLiteral("x")}});
        RecoveryScanner scanner(repo);
        auto handler = [](QString id) -> QCoro::Task<> {
            if (id == QStringLiteral("t2")) throw StateError(QStringLiteral("máy in lỗi"));
            co_return;
        };
        auto out = runOnClock(m_clock->get(), scanner.scanNextTickets(*cache, QStringLiteral("2026-01-04T03:00:00Z"),
                                                                      handler, kStore));
        // Three rows were scanned: t1 was left out as already printed, t2 failed and is listed,
        // and t3 was still handled, so one failure does not end the scan.
        QCOMPARE(*out->value, (ScanResult{3, 1, {QStringLiteral("t2")}, 1}));
    }

    // The print server stops (signed out, the device closed) while a page or a job is on its way:
    // what comes back afterwards leaves the gone scanner alone. It wrote the page's cursor into it.
    void scannerGoneMidScanIsLeftAlone_data() {
        QTest::addColumn<bool>("duringThePage");
        QTest::newRow("while the page is read") << true;
        QTest::newRow("while a ticket prints") << false;
    }
    void scannerGoneMidScanIsLeftAlone() {
        QFETCH(bool, duringThePage);
        auto cache = newCache();
        QVERIFY(run(cache->init(kStore)));
        auto repo = std::make_shared<FakeRecoveryRepository>();
        repo->ticketPages.push_back({{QStringLiteral("t1"), QStringLiteral("x")}, {QStringLiteral("t2"), QStringLiteral("x")}});
        if (duringThePage) repo->answerAfter = 1s;
        auto scanner = std::make_unique<RecoveryScanner>(repo);
        QStringList handled;
        auto handler = [&handled, duringThePage](QString id) -> QCoro::Task<> {
            handled << id;
            if (!duringThePage) co_await sleepFor(1s);
        };
        auto out = startTask(scanner->scanNextTickets(*cache, QStringLiteral("2026-01-04T03:00:00Z"), handler, kStore));
        // The task has to be waiting at this point, or destroying the scanner would test nothing.
        QVERIFY(!out->done);
        scanner.reset();
        for (int i = 0; i < 300 && !out->done; ++i) m_clock->get().advance(10ms);
        QVERIFY(out->done);
        // When the page arrives late no ticket is started. In the other case t1 was already being
        // printed when the scanner went, and t2 is not begun.
        QCOMPARE(handled, duringThePage ? QStringList() : QStringList{QStringLiteral("t1")});
    }

    void storeChangeResetsCursors() {
        auto cache = newCache();
        QVERIFY(run(cache->init(kStore)));
        QVERIFY(run(cache->init(QStringLiteral("store-b"))));
        auto repo = std::make_shared<FakeRecoveryRepository>();
        // A full page, so that a cursor is left over from store-a. The next call asks for store-b
        // and has to begin without it, since that position means nothing in another store's rows.
        repo->orderPages.push_back(orderPage(0, 50, QStringLiteral("2026-01-05T03:00:00Z")));
        RecoveryScanner scanner(repo);
        auto handler = [](QString) -> QCoro::Task<> { co_return; };
        runOnClock(m_clock->get(), scanner.scanNextOrders(*cache, QStringLiteral("2026-01-04T03:00:00Z"), handler, kStore));
        QVERIFY(scanner.orderCursor());
        runOnClock(m_clock->get(),
                   scanner.scanNextOrders(*cache, QStringLiteral("2026-01-04T03:00:00Z"), handler, QStringLiteral("store-b")));
        QCOMPARE(repo->orderCalls.at(1).storeId, QStringLiteral("store-b"));
        QVERIFY(!repo->orderCalls.at(1).cursorId);
    }

    void unusableCacheScansNothing() {
        m_prefs->setFailWrites(true);
        auto cache = newCache();
        QVERIFY(!run(cache->init(kStore)));
        auto repo = std::make_shared<FakeRecoveryRepository>();
        RecoveryScanner scanner(repo);
        auto handler = [](QString) -> QCoro::Task<> { co_return; };
        auto out = runOnClock(m_clock->get(), scanner.scanNextOrders(*cache, QStringLiteral("x"), handler, kStore));
        QCOMPARE(*out->value, ScanResult{});
        // The repository is not asked at all: the scanner gives up on the unusable cache before
        // the first page.
        QVERIFY(repo->orderCalls.isEmpty());
    }

    void cutoffIsTheLaterInstant_data() {
        QTest::addColumn<QString>("baseline");
        QTest::addColumn<QString>("bound");
        QTest::addColumn<QString>("cutoff");
        QTest::newRow("baseline later") << "2026-01-05T03:00:00.000Z" << "2026-01-04T03:00:00.000Z" << "2026-01-05T03:00:00.000Z";
        QTest::newRow("bound later") << "2026-01-01T00:00:00.000Z" << "2026-01-04T03:00:00.000Z" << "2026-01-04T03:00:00.000Z";
        // 10:00 at +07:00 is 03:00 UTC, which is later than 02:00 UTC. Instants are compared, and
        // the winner is returned as written, not turned into UTC.
        QTest::newRow("offset form") << "2026-01-05T10:00:00+07:00" << "2026-01-05T02:00:00Z" << "2026-01-05T10:00:00+07:00";
    }
    void cutoffIsTheLaterInstant() {
        QFETCH(QString, baseline);
        QFETCH(QString, bound);
        QFETCH(QString, cutoff);
        QCOMPARE(RecoveryScanner::effectiveCutoff(baseline, bound), cutoff);
    }

    void filterSelectsStrictlyAfterCursor() {
        // Rows at a later time match, and at the same time only those with a greater id: after the
        // cursor abc, abd is found and abc itself is not. Comparing the time alone would lose the
        // rest of a group that shares one time across a page break.
        QCOMPARE(RecoveryQueryBuilder::buildOrderFilter(QStringLiteral("2026-01-05T03:00:00.5+00:00"), QStringLiteral("abc")),
                 QStringLiteral("updated_at.gt.\"2026-01-05T03:00:00.5+00:00\",and(updated_at.eq.\"2026-01-05T03:00:00.5+00:00\",id.gt.\"abc\")"));
    }
};

QTEST_GUILESS_MAIN(TestPrintCache)
#include "test_print_cache.moc"
