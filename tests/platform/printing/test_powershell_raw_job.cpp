/*
 * Checks how PowerShellRawJob turns a data job or a drawer kick into one run of powershell.exe and
 * how it judges the answer, with no child process started. FakeRunner stands where the process
 * runner would: it records the call, reads the file named in MV_FILE and returns the scripted
 * answer. A job test sets that answer first, starts the task, then compares both the outcome and
 * the recorded run. The fake never suspends, so a task is done as soon as startTask returns and no
 * event loop is needed. The script builders and the encoder are checked directly as text.
 */
#include <QtTest>

#include <QFile>
#include <QTemporaryDir>

#include "core/clock/clock.h"
#include "platform/printing/powershell_raw_job.h"
#include "tests/support/http/task_outcome.h"

namespace {

// Records each run and answers what the test scripted; it also looks at the job's file while the
// "child" runs.
class FakeRunner : public ChildProcessRunner {
public:
    struct Run {
        QString program;
        QStringList arguments;
        Environment environment;
        std::chrono::milliseconds limit{0};
        QByteArray fileDuringRun;
        // Kept apart from the contents, because a file that could not be opened also reads as
        // empty bytes.
        bool fileExisted = false;
    };
    // Has to be set before the job starts. It is copied into each result, so a test may replace it
    // between two jobs on the same runner.
    ChildProcessResult answer;
    QList<Run> runs;

    QCoro::Task<ChildProcessResult> run(QString program, QStringList arguments, Environment environment,
                                        std::chrono::milliseconds limit) override {
        Run r{program, arguments, environment, limit, {}, false};
        for (const auto &[name, value] : environment) {
            // A drawer kick passes no MV_FILE, so its run keeps the empty contents and the false
            // flag.
            if (name != QLatin1String("MV_FILE")) continue;
            QFile file(value);
            r.fileExisted = file.open(QIODevice::ReadOnly);
            // Copied now because the job deletes the file after the run; a test that looked later
            // would find nothing.
            r.fileDuringRun = file.readAll();
        }
        runs.append(r);
        co_return answer;
    }
};

// A child that ran to its end with exit code 0. With the exit code fixed, success or failure has
// to come from the text of its output.
ChildProcessResult finished(const QByteArray &out, const QByteArray &err = {}) {
    ChildProcessResult r;
    r.started = true;
    r.exitCode = 0;
    r.standardOutput = out;
    r.standardError = err;
    return r;
}

// Undoes encodePowerShell: Base64 to bytes, then two bytes to each UTF-16 unit. "SABpAA==" gives
// the four bytes 48 00 69 00, so the length is 4 / 2 = 2 and the text "Hi". The cast reads units
// in the machine's byte order, which must be little-endian.
QString decode(const QString &encoded) {
    const QByteArray utf16 = QByteArray::fromBase64(encoded.toLatin1());
    return QString::fromUtf16(reinterpret_cast<const char16_t *>(utf16.constData()), utf16.size() / 2);
}

QString envOf(const FakeRunner::Run &run, const QString &name) {
    for (const auto &[key, value] : run.environment)
        if (key == name) return value;
    // Keeps a variable that was not passed apart from one passed with an empty value; the drawer
    // test needs both answers.
    return QStringLiteral("<absent>");
}

}  // namespace

class TestPowerShellRawJob : public QObject {
    Q_OBJECT
    QTemporaryDir m_temp;

    // The fixed time makes the name of the job's file predictable: 42 gives mv_raw_42.bin. Tests
    // call the returned job as a temporary, which is enough only because the task finishes within
    // the same expression.
    PowerShellRawJob job(const std::shared_ptr<FakeRunner> &runner, qint64 micros = 1736000000123456) {
        return PowerShellRawJob(runner, m_temp.path(), [micros] { return micros; });
    }

private slots:
    void encodesUtf16LittleEndianBase64() {
        // "Hi" is 48 00 69 00; "Ư" (U+01AF) is AF 01.
        QCOMPARE(powershell_raw::encodePowerShell(QStringLiteral("Hi")), QStringLiteral("SABpAA=="));
        QCOMPARE(powershell_raw::encodePowerShell(QStringLiteral("Ư")), QStringLiteral("rwE="));
        const QString script = powershell_raw::dataScript(false);
        QCOMPARE(decode(powershell_raw::encodePowerShell(script)), script);
    }

    void scriptsFollowTheProtocol() {
        const QString named = powershell_raw::dataScript(false);
        const QString unnamed = powershell_raw::dataScript(true);
        const QString drawer = powershell_raw::drawerScript();
        // With 'Stop', PowerShell ends at an error it would otherwise pass over, so the line has
        // to come first to cover the whole data script.
        QVERIFY(named.startsWith(QStringLiteral("$ErrorActionPreference = 'Stop'\n")));
        QVERIFY(!drawer.contains(QStringLiteral("$ErrorActionPreference")));
        for (const QString &script : {named, unnamed, drawer}) {
            QVERIFY(script.contains(QStringLiteral("public static class MvRawPrn")));
            QVERIFY(script.contains(QStringLiteral("\"winspool.drv\"")));
            QVERIFY(script.contains(QStringLiteral("pDocName = \"Melvora drawer\"")));
            QVERIFY(script.contains(QStringLiteral("pDataType = \"RAW\"")));
            // Every script needs both marks, since the job reads its result from them in the
            // child's output.
            QVERIFY(script.contains(QStringLiteral("MV_OK")));
            QVERIFY(script.contains(QStringLiteral("MV_FAIL")));
        }
        // The default printer is looked up only for a job without a name; the drawer always checks.
        QVERIFY(!named.contains(QStringLiteral("Win32_Printer")));
        QVERIFY(unnamed.contains(QStringLiteral("Win32_Printer")));
        QVERIFY(drawer.contains(QStringLiteral("IsNullOrWhiteSpace($name)")));
        QVERIFY(drawer.contains(QStringLiteral("0x1B, 0x70, 0x00, 0x19, 0xFA, 0x1B, 0x70, 0x01, 0x19, 0xFA")));
        // The order matters: PowerShell takes the argument after -EncodedCommand as the script, so
        // that switch closes the fixed part.
        QCOMPARE(powershell_raw::arguments(named).mid(0, 5),
                 (QStringList{"-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass", "-EncodedCommand"}));
    }

    void namesTravelOnlyInTheEnvironment() {
        auto runner = std::make_shared<FakeRunner>();
        runner->answer = finished("MV_OK\r\n");
        // Pasted into the script, the quote would end a single-quoted string and the rest would
        // run as commands.
        const QString hostile = QStringLiteral("MV-ThuNgan'; Remove-Item C:\\ -Recurse; '");
        const auto outcome = startTask(job(runner).sendData(hostile, QByteArray("\x1B\x40", 2)));
        QVERIFY(outcome->done);
        QVERIFY(outcome->value->ok);
        QCOMPARE(runner->runs.size(), 1);
        const FakeRunner::Run &run = runner->runs.first();
        QCOMPARE(run.program, QStringLiteral("powershell.exe"));
        for (const QString &argument : run.arguments) QVERIFY(!argument.contains(QStringLiteral("ThuNgan")));
        // The script is Base64 in the arguments, so a name inside it would escape the plain search
        // above and has to be looked for in the decoded text.
        QVERIFY(!decode(run.arguments.last()).contains(QStringLiteral("ThuNgan")));
        QCOMPARE(envOf(run, QStringLiteral("MV_PRN")), hostile);
    }

    void dataJobWritesItsFileAndAlwaysDeletesIt_data() {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<bool>("timedOut");
        QTest::addColumn<bool>("expected");
        QTest::newRow("printed") << QByteArray("MV_OK\n") << false << true;
        QTest::newRow("spooler refused") << QByteArray("MV_FAIL\n") << false << false;
        QTest::newRow("error before the result") << QByteArray() << false << false;
        QTest::newRow("killed at 30 s") << QByteArray() << true << false;
    }
    void dataJobWritesItsFileAndAlwaysDeletesIt() {
        QFETCH(QByteArray, output);
        QFETCH(bool, timedOut);
        QFETCH(bool, expected);
        auto runner = std::make_shared<FakeRunner>();
        // The error text is there in the printed row too, so output on standard error alone must
        // not fail a job.
        runner->answer = finished(output, "At line 3: error");
        if (timedOut) {
            // Built afresh instead of changed, so that nothing of the finished answer, such as its
            // exit code, is left in a killed run.
            runner->answer = ChildProcessResult{};
            runner->answer.started = true;
            runner->answer.timedOut = true;
            runner->answer.errorText = QStringLiteral("TimeoutException after 30 s");
        }
        // The length is given because the last byte is zero; without it the array would stop there
        // and hold five bytes.
        const QByteArray bytes("\x1B\x40\x1D\x76\x30\x00", 6);
        const auto outcome = startTask(job(runner, 42).sendData(QStringLiteral("MV-Bep"), bytes));
        QVERIFY(outcome->done);
        QCOMPARE(outcome->value->ok, expected);
        const FakeRunner::Run &run = runner->runs.first();
        const QString path = envOf(run, QStringLiteral("MV_FILE"));
        QCOMPARE(path, QDir::toNativeSeparators(m_temp.path() + QStringLiteral("/mv_raw_42.bin")));
        QVERIFY(run.fileExisted);
        QCOMPARE(run.fileDuringRun, bytes);
        QCOMPARE(run.limit, std::chrono::milliseconds(30000));
        // FakeRunner deletes nothing, so the job itself has to remove the file, after a killed run
        // as well.
        QVERIFY(!QFile::exists(path));
        if (timedOut) QVERIFY(outcome->value->failure);
    }

    void aTakenNameFailsTheJobAndLeavesTheFile() {
        // The same function names the job's file, so with time 7 the job below meets a file that
        // already exists.
        const QString path = powershell_raw::tempFilePath(m_temp.path(), 7);
        QFile other(path);
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.write("another job");
        other.close();
        auto runner = std::make_shared<FakeRunner>();
        // A success is scripted, so a failed outcome can only come from the taken name.
        runner->answer = finished("MV_OK");
        const auto outcome = startTask(job(runner, 7).sendData(QStringLiteral("MV-Bep"), QByteArray("x")));
        QVERIFY(outcome->done);
        QVERIFY(!outcome->value->ok);
        QVERIFY(runner->runs.isEmpty());
        QVERIFY(other.open(QIODevice::ReadOnly));
        QCOMPARE(other.readAll(), QByteArray("another job"));
        // The directory is shared by the tests of this class, and the job left the file in place.
        QFile::remove(path);
    }

    void drawerKickHasNoFileAndTwentySeconds() {
        auto runner = std::make_shared<FakeRunner>();
        runner->answer = finished("MV_OK EPSON TM-T82\r\n");
        // An empty name asks for the default printer: MV_PRN is still passed, but empty, and the
        // script looks the printer up itself.
        const auto outcome = startTask(job(runner).kickDrawer(QString()));
        QVERIFY(outcome->done);
        QVERIFY(outcome->value->ok);
        // The line break is trimmed, while the printer's name after the mark is kept.
        QCOMPARE(outcome->value->output, QStringLiteral("MV_OK EPSON TM-T82"));
        const FakeRunner::Run &run = runner->runs.first();
        QCOMPARE(run.limit, std::chrono::milliseconds(20000));
        QCOMPARE(envOf(run, QStringLiteral("MV_PRN")), QString());
        QCOMPARE(envOf(run, QStringLiteral("MV_FILE")), QStringLiteral("<absent>"));
        QCOMPARE(decode(run.arguments.last()), powershell_raw::drawerScript());

        runner->answer = finished("MV_FAIL EPSON TM-T82\r\n");
        const auto refused = startTask(job(runner).kickDrawer(QStringLiteral("EPSON TM-T82")));
        QVERIFY(!refused->value->ok);
    }
};

QTEST_GUILESS_MAIN(TestPowerShellRawJob)
#include "test_powershell_raw_job.moc"
