// The step chain of sequential test programs: a program of steps runs in its own process, whole
// or with some of its cases named, and tells what ran in which order.
#include <QProcess>
#include <QtTest>

#include "step_chain.h"

namespace {

// The executable plays two parts, chosen in main() by an environment variable. Without it,
// TestStepChain starts the same executable again for each data row, with the variable set and the
// row's case names as arguments. That inner process runs Steps, whose slots add to one list that
// is printed at the end. The outer test reads this list, the failure lines and the exit code back
// from the process, so failures provoked on purpose never count as its own.
const char *const kInner = "MELVORA_STEP_CHAIN_INNER";
const char *const kFailFirst = "MELVORA_STEP_CHAIN_FAIL_FIRST";

}  // namespace

// The program under test: every step and the hooks between them write their name down.
class Steps : public QObject {
    Q_OBJECT
public:
    // Static, so the list grows over the whole inner run, across all hooks and steps.
    static QStringList &events() {
        static QStringList list;
        return list;
    }

private slots:
    // Qt Test calls this after the last case, failed cases included; runs() searches the output
    // for this exact prefix.
    void cleanupTestCase() { printf("events: %s\n", qPrintable(events().join(u' '))); }
    void init() { events() << QStringLiteral("init"); }
    void cleanup() { events() << QStringLiteral("cleanup"); }
    void first() {
        FIRST_STEP(m_steps);
        events() << QStringLiteral("first");
        // The event is written before the check, so a failing first step still shows in the list,
        // while a follower turned back by its macro leaves no name.
        QVERIFY(qEnvironmentVariableIsEmpty(kFailFirst));
    }
    void second() {
        STEP_AFTER(m_steps, first);
        events() << QStringLiteral("second");
    }
    void third() {
        STEP_AFTER(m_steps, second);
        events() << QStringLiteral("third");
    }
    void loose() { events() << QStringLiteral("loose"); }
    void rows_data() {
        QTest::addColumn<int>("row");
        QTest::newRow("a") << 1;
        QTest::newRow("b") << 2;
    }
    void rows() {
        STEP_AFTER(m_steps, first);
        QFETCH(int, row);
        events() << QStringLiteral("rows%1").arg(row);
    }
    void afterRows() {
        STEP_AFTER(m_steps, rows);
        events() << QStringLiteral("afterRows");
    }

private:
    // One chain for all slots: what it recorded in one case must still be there in the next.
    StepChain m_steps{this};
};

class TestStepChain : public QObject {
    Q_OBJECT
private slots:
    void runs_data();
    void runs();
};

void TestStepChain::runs_data() {
    QTest::addColumn<QStringList>("cases");
    QTest::addColumn<bool>("failFirst");
    QTest::addColumn<QString>("events");
    QTest::addColumn<QStringList>("failed");

    QTest::newRow("whole, each step once in its order")
        << QStringList{"first", "second", "third", "loose"} << false
        << "init first cleanup init second cleanup init third cleanup init loose cleanup" << QStringList{};
    QTest::newRow("alone, the earlier steps first with the hooks between")
        << QStringList{"third"} << false << "init first cleanup init second cleanup init third cleanup" << QStringList{};
    QTest::newRow("an earlier step named too runs once")
        << QStringList{"second", "third"} << false << "init first cleanup init second cleanup init third cleanup" << QStringList{};
    QTest::newRow("a case outside the chain runs nothing else") << QStringList{"loose"} << false << "init loose cleanup" << QStringList{};
    // Row "a" runs first as setup; row "b" finds it passed, so only init and cleanup stand between
    // rows1 and rows2.
    QTest::newRow("a data-driven step reaches its earlier step once")
        << QStringList{"rows"} << false << "init first cleanup init rows1 cleanup init rows2 cleanup" << QStringList{};
    // The failure inside first counts against third, the case Qt Test is running, and no cleanup
    // and init pair follows the failed setup.
    QTest::newRow("a failed earlier step fails its followers, run alone")
        << QStringList{"third"} << true << "init first cleanup" << QStringList{"third"};
    QTest::newRow("a failed earlier step fails its followers, run whole")
        << QStringList{"first", "second", "third"} << true << "init first cleanup init cleanup init cleanup"
        << QStringList{"first", "second", "third"};
    // Naming second already ran first as its setup, so first's own turn fails before its body:
    // hence the bare "init cleanup" at the end.
    QTest::newRow("a step listed after one that follows it runs once only")
        << QStringList{"second", "first"} << false << "init first cleanup init second cleanup init cleanup" << QStringList{"first"};
    QTest::newRow("a data-driven step is no setup") << QStringList{"afterRows"} << false << "init cleanup" << QStringList{"afterRows"};
}

void TestStepChain::runs() {
    QFETCH(QStringList, cases);
    QFETCH(bool, failFirst);
    QFETCH(QString, events);
    QFETCH(QStringList, failed);

    QProcess inner;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kInner), QStringLiteral("1"));
    // Removed because the inner process inherits this environment, where the variable may be set.
    if (failFirst) env.insert(QString::fromLatin1(kFailFirst), QStringLiteral("1"));
    else env.remove(QString::fromLatin1(kFailFirst));
    inner.setProcessEnvironment(env);
    inner.start(QCoreApplication::applicationFilePath(), cases);
    QVERIFY(inner.waitForFinished(60000));
    const QString out = QString::fromUtf8(inner.readAllStandardOutput());

    QString ran;
    for (const QString &line : out.split(u'\n'))
        if (line.startsWith(QLatin1String("events: "))) ran = line.mid(8).trimmed();
    QVERIFY2(ran == events, qPrintable(out));
    QStringList failures;
    // The prefix is 16 characters long, so "FAIL!  : Steps::third() ..." gives "third".
    for (const QString &line : out.split(u'\n'))
        if (line.startsWith(QLatin1String("FAIL!  : Steps::"))) failures << line.mid(16).section(u'(', 0, 0);
    QCOMPARE(failures, failed);
    // qExec returns the number of failed tests, which main passes on as the exit code.
    QCOMPARE(inner.exitCode(), int(failed.size()));
}

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    if (!qEnvironmentVariableIsEmpty(kInner)) {
        Steps steps;
        return QTest::qExec(&steps, argc, argv);
    }
    TestStepChain test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_step_chain.moc"
