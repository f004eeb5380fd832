/*
 * Runs timers and a coroutine sleep against a ScopedTestClock, whose time a case moves with
 * advance(), so callbacks that fall due have run when that call returns and the next line can
 * check them. Each such case makes its clock before it schedules, since the static Clock functions
 * take no clock argument. The last case makes none and waits in real time, spinning the event
 * loop.
 */
#include <QtTest>

#include "core/clock/clock.h"
#include "core/utils/async_tools.h"

class TestClockBehaviour : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void timersFireInDueOrderAsTimeAdvances() {
        ScopedTestClock clock;
        QStringList fired;
        Clock::singleShot(std::chrono::seconds(30), [&] { fired << "30"; });
        Clock::singleShot(std::chrono::seconds(10), [&] { fired << "10"; });
        auto cancelled = Clock::singleShot(std::chrono::seconds(20), [&] { fired << "20"; });
        cancelled->cancel();
        // Second 29 lies past the cancelled timer's 20 s, so its absence from the list shows that
        // the cancel held.
        clock->advance(std::chrono::seconds(29));
        QCOMPARE(fired, QStringList({"10"}));
        clock->advance(std::chrono::seconds(1));
        QCOMPARE(fired, QStringList({"10", "30"}));
        QCOMPARE(clock->pendingTimers(), 0);
    }

    void periodicTimerRepeatsUntilCancelled() {
        ScopedTestClock clock;
        int n = 0;
        auto t = Clock::periodic(std::chrono::seconds(10), [&] { ++n; });
        // 35 s covers the due times 10, 20 and 30.
        clock->advance(std::chrono::seconds(35));
        QCOMPARE(n, 3);
        t->cancel();
        clock->advance(std::chrono::seconds(60));
        QCOMPARE(n, 3);
    }

    void callbackSeesItsOwnDueTime() {
        ScopedTestClock clock;
        const QDateTime start = Clock::now();
        QDateTime seen;
        Clock::singleShot(std::chrono::milliseconds(1500), [&] { seen = Clock::now(); });
        // One jump of 10 s, yet the callback reads 1500 ms: now() stands at the due time while a
        // timer runs, then moves on.
        clock->advance(std::chrono::seconds(10));
        QCOMPARE(start.msecsTo(seen), 1500);
        QCOMPARE(start.msecsTo(Clock::now()), 10000);
    }

    void sleepForResumesOnlyWhenTimeHasPassed() {
        ScopedTestClock clock;
        bool done = false;
        // The flag goes in as a parameter: the frame keeps its parameters, while the lambda
        // holding a capture is gone once the call returns.
        auto task = [](bool &finished) -> QCoro::Task<> {
            co_await sleepFor(std::chrono::seconds(15));
            finished = true;
        }(done);
        clock->advance(std::chrono::milliseconds(14999));
        QVERIFY(!done);
        clock->advance(std::chrono::milliseconds(1));
        QVERIFY(done);
    }

    void systemClockTimerFires() {
        bool fired = false;
        Clock::singleShot(std::chrono::milliseconds(1), [&] { fired = true; });
        QTRY_VERIFY_WITH_TIMEOUT(fired, 2000);
    }
};

QTEST_GUILESS_MAIN(TestClockBehaviour)
#include "test_clock.moc"
