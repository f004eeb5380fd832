/*
 * Checks the two time-based guards of bill printing on a test clock that the tests move with
 * advance(), so no test really waits. BillPrintWatchdog starts pending and ends as printed or
 * overdue, with a callback when the time runs out or a print fails. PrintClickGuard refuses a new
 * start while a print runs and for a while after finish(). The tests step to just before and
 * exactly onto each limit.
 */
#include <QtTest>

#include "modules/bill_printer/bill_print_guards.h"

using namespace std::chrono_literals;

class TestBillPrintGuards : public QObject {
    Q_OBJECT

private slots:
    void overdueAfter30sWithOneCallback() {
        ScopedTestClock clock;
        int calls = 0;
        BillPrintWatchdog watchdog([&] { ++calls; });
        QList<BillPrintStatus> seen;
        connect(&watchdog, &BillPrintWatchdog::statusChanged, this, [&](BillPrintStatus s) { seen.append(s); });
        watchdog.start();
        // 29999 ms is still pending; the next 1 ms makes exactly 30 s and tips it over, so the
        // limit itself counts as overdue.
        clock->advance(29999ms);
        QCOMPARE(watchdog.status(), BillPrintStatus::pending);
        clock->advance(1ms);
        QCOMPARE(watchdog.status(), BillPrintStatus::overdue);
        QCOMPARE(calls, 1);
        watchdog.markOverdue();  // already overdue: no second callback
        clock->advance(60s);
        QCOMPARE(calls, 1);
        // A single entry shows that the second markOverdue() emitted no signal either.
        QCOMPARE(seen, (QList<BillPrintStatus>{BillPrintStatus::overdue}));
    }

    void printedAt29sNeverCallsBack() {
        ScopedTestClock clock;
        int calls = 0;
        BillPrintWatchdog watchdog([&] { ++calls; });
        watchdog.start();
        clock->advance(29s);
        watchdog.markPrinted();
        clock->advance(10s);
        QCOMPARE(watchdog.status(), BillPrintStatus::printed);
        QCOMPARE(calls, 0);
        // markPrinted() has to cancel the timer, not just ignore it when it fires at 30 s.
        QCOMPARE(clock->pendingTimers(), 0);
    }

    void notConfiguredIsOverdueWithoutCallback() {
        ScopedTestClock clock;
        int calls = 0;
        BillPrintWatchdog watchdog([&] { ++calls; });
        watchdog.start();
        // With true the watchdog goes overdue as not configured, which must not call back, now or
        // when the 30 s have passed.
        watchdog.markOverdue(true);
        QCOMPARE(watchdog.status(), BillPrintStatus::overdue);
        QVERIFY(watchdog.notConfigured());
        clock->advance(31s);
        QCOMPARE(calls, 0);
        // A failed print while pending calls back at once.
        BillPrintWatchdog failed([&] { ++calls; });
        failed.start();
        failed.markOverdue();
        QCOMPARE(calls, 1);
    }

    void restartIsAFreshPendingPhase() {
        ScopedTestClock clock;
        int calls = 0;
        BillPrintWatchdog watchdog([&] { ++calls; });
        watchdog.start();
        watchdog.markOverdue(true);
        clock->advance(5s);
        watchdog.restart();
        QCOMPARE(watchdog.status(), BillPrintStatus::pending);
        QVERIFY(!watchdog.notConfigured());
        // The 5 s before restart() do not count: 5 + 29.999 s have passed since start() and there
        // is still no callback.
        clock->advance(29999ms);
        QCOMPARE(calls, 0);
        clock->advance(1ms);
        QCOMPARE(calls, 1);
    }

    void startTwiceKeepsOneTimer() {
        ScopedTestClock clock;
        int calls = 0;
        BillPrintWatchdog watchdog([&] { ++calls; });
        watchdog.start();
        clock->advance(20s);
        watchdog.start();
        // 40 s after the first start but only 20 s after the second. The callback comes 10 s
        // later, so the second start replaced the first timer.
        clock->advance(20s);
        QCOMPARE(calls, 0);
        clock->advance(10s);
        QCOMPARE(calls, 1);
    }

    void aDestroyedWatchdogNeverCallsBack() {
        ScopedTestClock clock;
        int calls = 0;
        {
            BillPrintWatchdog watchdog([&] { ++calls; });
            watchdog.start();
        }
        clock->advance(31s);
        QCOMPARE(calls, 0);
    }

    void clickGuardRefusesWhileRunningAndFor8s_data() {
        QTest::addColumn<int>("afterMs");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("7.9 s") << 7900 << false;
        QTest::newRow("7.999 s") << 7999 << false;
        QTest::newRow("8.0 s") << 8000 << true;
        QTest::newRow("9 s") << 9000 << true;
    }
    void clickGuardRefusesWhileRunningAndFor8s() {
        QFETCH(int, afterMs);
        QFETCH(bool, allowed);
        ScopedTestClock clock;
        PrintClickGuard guard;
        QVERIFY(guard.tryStart());
        QVERIFY(!guard.tryStart());
        // 20 s is well past the 8 s pause, so this refusal can only come from the print that has
        // not finished.
        clock->advance(20s);
        QVERIFY(!guard.tryStart());  // still running, however long
        guard.finish();
        // The pause counts from finish(), not from tryStart(): 7999 ms later is refused, 8000 ms
        // is allowed.
        clock->advance(std::chrono::milliseconds(afterMs));
        QCOMPARE(guard.tryStart(), allowed);
    }
};

QTEST_GUILESS_MAIN(TestBillPrintGuards)
#include "test_bill_print_guards.moc"
