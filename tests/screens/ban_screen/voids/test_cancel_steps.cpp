/*
 * Runs runCancelSteps over scripted steps in place of real ones and checks which ran, in what
 * order, and which failure came out. Each row names the steps that must fail; every action notes
 * itself in a shared Script, which the test compares with the expected order once the task is
 * done. A success must carry no error, and a failure must name its step and keep the cause's text.
 */
#include <QtTest>

#include "core/utils/app_error.h"
#include "screens/ban_screen/voids/cancel_steps.h"
#include "tests/support/http/task_outcome.h"

namespace {

struct Script {
    QStringList ran;
    QSet<QString> failing;
};

CancelStep step(std::shared_ptr<Script> script, const QString &name, bool optional) {
    // The outer lambda is no coroutine: it passes its captures as arguments to one that captures
    // nothing. Coroutine parameters are copied into the frame, so script and name stay alive even
    // if the std::function is gone before the task ends.
    std::function<QCoro::Task<>()> action = [script, name]() -> QCoro::Task<> {
        return [](std::shared_ptr<Script> s, QString n) -> QCoro::Task<> {
            // The name is noted before the throw, so a failing step still counts as run: with "b"
            // failing, the list ends in "b".
            s->ran << n;
            if (s->failing.contains(n)) throw AppException(QStringLiteral("mất mạng"));
            co_return;
        }(script, name);
    };
    return CancelStep{name, action, optional};
}

}  // namespace

// The runner of a table cancellation's steps: optional failures are skipped, a required one
// stops everything after it, and the close-session action fails as "đóng phiên".
class TestCancelSteps : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void runs_data() {
        QTest::addColumn<QStringList>("failing");
        QTest::addColumn<QStringList>("ran");
        QTest::addColumn<QString>("failure");  // the failed step, empty for success
        QTest::newRow("all pass") << QStringList{} << QStringList{"a", "phụ", "b", "close"} << "";
        QTest::newRow("optional failure skipped") << QStringList{"phụ"} << QStringList{"a", "phụ", "b", "close"} << "";
        QTest::newRow("required failure stops") << QStringList{"a"} << QStringList{"a"} << "a";
        QTest::newRow("later required failure") << QStringList{"b"} << QStringList{"a", "phụ", "b"} << "b";
        QTest::newRow("close fails") << QStringList{"close"} << QStringList{"a", "phụ", "b", "close"} << "đóng phiên";
    }
    void runs() {
        QFETCH(QStringList, failing);
        QFETCH(QStringList, ran);
        QFETCH(QString, failure);
        auto script = std::make_shared<Script>();
        for (const QString &f : failing) script->failing.insert(f);
        const QList<CancelStep> steps{step(script, "a", false), step(script, "phụ", true), step(script, "b", false)};
        const CancelStep close = step(script, "close", false);
        auto outcome = startTask(runCancelSteps(close.action, "s1", steps, "Bàn 5"));
        QVERIFY(waitDone(outcome, 2000));
        QCOMPARE(script->ran, ran);
        if (failure.isEmpty()) {
            QVERIFY2(!outcome->error, qPrintable(outcome->errorText()));
            return;
        }
        QVERIFY(outcome->failedWith<CancelStepFailure>());
        try {
            std::rethrow_exception(outcome->error);
        } catch (const CancelStepFailure &f) {
            QCOMPARE(f.step(), failure);
            QVERIFY(f.text().startsWith(QStringLiteral("Bước \"") + failure + QStringLiteral("\" lỗi: ")));
            QVERIFY(f.text().contains("mất mạng"));
        }
    }
};

// No widget is created here, so a core application is enough and no display is needed.
QTEST_GUILESS_MAIN(TestCancelSteps)
#include "test_cancel_steps.moc"
