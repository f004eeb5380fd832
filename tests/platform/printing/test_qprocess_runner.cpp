/*
 * Runs QProcessRunner with real child programs and checks a normal end, a kill at the limit and a
 * failed start. Real ends are awaited with waitDone, while the limit is reached by advancing the
 * test clock. The machine has to provide printenv and sleep.
 */
#include <QtTest>

#include "core/clock/clock.h"
#include "platform/printing/child_process_runner.h"
#include "tests/support/http/task_outcome.h"

using namespace std::chrono_literals;

class TestQProcessRunner : public QObject {
    Q_OBJECT

private slots:
    void passesExtraEnvironmentAndCapturesOutput() {
        QProcessRunner runner;
        // The accented name has to survive the way into the child's environment and back out as
        // UTF-8.
        const auto outcome = startTask(runner.run(QStringLiteral("printenv"), {QStringLiteral("MV_PRN")},
                                                  {{QStringLiteral("MV_PRN"), QStringLiteral("MV-Bếp 2")}}, 30s));
        QVERIFY(waitDone(outcome));
        QVERIFY(outcome->value->started);
        QVERIFY(!outcome->value->timedOut);
        QCOMPARE(outcome->value->exitCode, 0);
        QCOMPARE(QString::fromUtf8(outcome->value->standardOutput).trimmed(), QStringLiteral("MV-Bếp 2"));
    }

    void killsTheChildAtItsLimitOnTheProjectClock() {
        ScopedTestClock clock;
        QProcessRunner runner;
        const auto outcome = startTask(runner.run(QStringLiteral("sleep"), {QStringLiteral("600")}, {}, 30s));
        // The one pending timer shows that the limit is counted on the project clock, where
        // advance can reach it.
        QCOMPARE(clock->pendingTimers(), 1);
        clock->advance(29999ms);
        QCoreApplication::processEvents();
        QVERIFY(!outcome->done);
        clock->advance(1ms);
        QVERIFY(outcome->done);
        QVERIFY(outcome->value->timedOut);
    }

    void aMissingProgramIsNotStarted() {
        QProcessRunner runner;
        const auto outcome = startTask(runner.run(QStringLiteral("/nonexistent/powershell.exe"), {}, {}, 30s));
        QVERIFY(waitDone(outcome));
        // A failed start is told by this flag and the error text, not by a time-out.
        QVERIFY(!outcome->value->started);
        QVERIFY(!outcome->value->errorText.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestQProcessRunner)
#include "test_qprocess_runner.moc"
