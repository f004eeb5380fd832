/*
 * Drives the static AppLogger through its public calls and checks what comes out: the local text
 * file, the console line, the queued cloud record and the batches handed to the sender. A logged
 * record goes to the local file and, when a store is set, into an in-memory queue mirrored line by
 * line in app_logs_pending.jsonl; a timer, a full queue, an error or a lifecycle change then
 * uploads it. The logger's state is shared by the whole process, so init and cleanup reset it
 * around each test. Time comes from a test clock and uploads go to FakeSender, so nothing here
 * waits or touches a network.
 */
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QtTest>
#include <coroutine>
#include <memory>
#include <stdexcept>

#include "core/utils/app_logger.h"
#include "core/utils/canonical_json.h"
#include "core/clock/clock.h"

// Registered as metatypes so these types can be columns of a data table, stored by addColumn and
// read back by QFETCH.
Q_DECLARE_METATYPE(AppLogger::ActionFields)
Q_DECLARE_METATYPE(AppLogger::LifecycleState)
Q_DECLARE_METATYPE(JsonValue)

using namespace std::chrono_literals;

namespace {

// Holds suspended senders until the test opens it.
struct Gate {
    // await_ready answers false, so a co_await on the gate suspends each time, even after an
    // earlier open(). The handle is stored in the gate, which therefore has to outlive the
    // suspended coroutine.
    struct Awaiter {
        Gate *gate;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> h) { gate->waiters.push_back(h); }
        void await_resume() const noexcept {}
    };
    Awaiter wait() { return {this}; }
    void open() {
        // The list is moved out before anything is resumed. A resumed coroutine may run far enough
        // to wait on this gate again, and that push_back would otherwise change the vector being
        // looped over.
        auto waiting = std::move(waiters);
        waiters.clear();
        for (auto h : waiting) h.resume();
    }
    std::vector<std::coroutine_handle<>> waiters;
};

// Records every batch; fails or holds on demand.
struct FakeSender {
    struct Batch {
        QString storeId;
        QJsonArray records;
    };
    QList<Batch> batches;
    QSet<QString> failingStores;
    // Zero-based position in batches, so 1 fails the second call. The default -1 matches no call.
    int failOnCall = -1;
    bool failAll = false;
    bool hold = false;
    Gate gate;

    void install() {
        AppLogger::setSender([this](const QString &storeId, const QJsonArray &batch) -> QCoro::Task<> {
            // The arguments are references, so they are copied into the record before the
            // coroutine can suspend; after a wait the caller's objects need not exist any more.
            batches.append({storeId, batch});
            // Taken before the wait, so a held call keeps its own number even if other batches
            // arrive meanwhile.
            const int index = int(batches.size()) - 1;
            // The flag is read when the call starts, but the failure settings below are read after
            // the wait. A test can therefore decide on the outcome while the upload is in flight.
            if (hold) co_await gate.wait();
            if (failAll || failingStores.contains(storeId) || index == failOnCall)
                throw std::runtime_error("offline");
        });
    }
    void release() {
        // Cleared before the gate opens: resuming a sender can start the next upload pass at once,
        // and with hold still set that pass would suspend again with nobody left to release it.
        hold = false;
        gate.open();
    }
    QList<int> sizes() const {
        QList<int> out;
        for (const Batch &b : batches) out << int(b.records.size());
        return out;
    }
    QStringList messagesOf(int call) const {
        QStringList out;
        for (const auto &r : batches.at(call).records) out << r.toObject().value(u"message"_qs).toString();
        return out;
    }
};

// The start time has 123 milliseconds so that lost or rounded fractions show. Local entries are
// expected at 10:00:00.123, seven hours ahead, while cloud records keep 03:00 in UTC.
const QDateTime kStart(QDate(2026, 1, 5), QTime(3, 0, 0, 123), Qt::UTC);

// Builds one line of the pending file as an earlier run would have left it. createdAt is a JSON
// value and not a string, so a test can also put in a number or text that is no date.
QByteArray recordLine(const QString &store, const JsonValue &createdAt, const QString &message) {
    const JsonObject record{
        {u"store_id"_qs, store},  {u"device_id"_qs, u"POS-1"_qs}, {u"staff_name"_qs, u"Chị Lan"_qs},
        {u"level"_qs, u"INFO"_qs}, {u"tag"_qs, u"pos"_qs},         {u"message"_qs, message},
        {u"details"_qs, nullptr},  {u"created_at"_qs, createdAt},
    };
    return CanonicalJson::write(record) + '\n';
}

// The Z is literal text in the pattern and converts nothing, so the argument must already be in
// UTC.
QString iso(const QDateTime &utc) { return utc.toString(u"yyyy-MM-ddTHH:mm:ss.zzzZ"_qs); }

QStringList queueMessages() {
    QStringList out;
    for (const auto &r : AppLogger::queueSnapshot()) out << r.toObject().value(u"message"_qs).toString();
    return out;
}

void setConsole(bool on) {
    // Setting filter rules replaces the ones set before, so a single rule is enough to switch the
    // category on or off.
    QLoggingCategory::setFilterRules(on ? u"melvora.console=true"_qs : u"melvora.console=false"_qs);
}

}  // namespace

class TestAppLogger : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ScopedTestClock> m_clock;
    FakeSender m_sender;

    QString path(const QString &name) const { return m_dir->filePath(name); }
    // A file that cannot be opened reads as empty. Tests that need to tell a missing file from an
    // empty one ask QFile::exists instead.
    QByteArray read(const QString &name) const {
        QFile f(path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Truncates, so writing the pending file here discards lines the logger has already appended
    // to it. Several restore tests use this to stand in for a file from a previous run.
    void write(const QString &name, const QByteArray &bytes) const {
        QFile f(path(name));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    QList<QByteArray> pendingLines() const {
        // Each record ends in a line break, so the split leaves an empty piece at the end:
        // "a\nb\n" gives a, b and "". Dropping it makes the list size the number of records, and a
        // missing file gives an empty list.
        QList<QByteArray> lines = read(u"app_logs_pending.jsonl"_qs).split('\n');
        if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
        return lines;
    }
    // Resetting comes first, so the directory set next belongs to the fresh state. The sender goes
    // back to its defaults but is not installed; a test does that itself, after choosing how it
    // should fail.
    void freshLogger() {
        AppLogger::resetForTests();
        AppLogger::setDocumentsDir(m_dir->path());
        m_sender = {};
    }

private Q_SLOTS:
    void initTestCase() { setConsole(false); }

    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        // The clock is put in place before the logger is reset, so a timer or timestamp made from
        // then on uses test time. The environment variable is cleared first as well, since the
        // logger's start must not inherit it from the shell.
        m_clock = std::make_unique<ScopedTestClock>(kStart);
        qunsetenv("MELVORA_NO_LOG_TIMERS");
        freshLogger();
    }

    void cleanup() {
        // Held senders are let go first, while the logger, the clock and the directory they may
        // still use exist. The rest follows in reverse order of need, with the directory last.
        // This runs after a failed test too, so a test that stopped early leaves no suspended
        // upload behind.
        m_sender.release();
        AppLogger::resetForTests();
        m_clock.reset();
        m_dir.reset();
        setConsole(false);
    }

    // ---- local file ----

    void localEntryFormat_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("known");
        QTest::addColumn<QByteArray>("expected");
        // The local file shows 10:00 for a start time of 03:00 UTC, that is +07:00, with
        // milliseconds and without a zone mark.
        const QByteArray at = "[2026-01-05 10:00:00.123] ";
        // Until a device and a staff name are set, the entry carries the placeholders Unknown and
        // System.
        QTest::newRow("info, device and staff unknown")
            << "info" << false << at + "[INFO] [Unknown] [System] [pos] Mở bàn\n";
        QTest::newRow("warning, device and staff known")
            << "warning" << true << at + "[WARNING] [POS-1] [Chị Lan] [printer] Máy in chậm\n";
        QTest::newRow("error with error and stack trace")
            << "error-both" << true << at + "[ERROR] [POS-1] [Chị Lan] [checkout] Lỗi\n--> DETAILS: Exception: x\n#0 main\n";
        // Details are the error and the stack trace joined by a line break. With the trace alone
        // there must be no empty line in front of it, and with neither the DETAILS line is left
        // out.
        QTest::newRow("error with a stack trace only")
            << "error-stack" << true << at + "[ERROR] [POS-1] [Chị Lan] [checkout] Lỗi\n--> DETAILS: #0 main\n";
        QTest::newRow("error without details")
            << "error-none" << true << at + "[ERROR] [POS-1] [Chị Lan] [checkout] Lỗi\n";
        QTest::newRow("message line breaks as they are")
            << "multiline" << false << at + "[INFO] [Unknown] [System] [pos] a\nb\n";
        QTest::newRow("user action with data")
            << "action" << true << at + "[INFO] [POS-1] [Chị Lan] [action] Hủy bàn\n--> DETAILS: {\"table\":\"Bàn 5\"}\n";
    }
    void localEntryFormat() {
        QFETCH(QString, kind);
        QFETCH(bool, known);
        QFETCH(QByteArray, expected);
        if (known) {
            AppLogger::setDeviceId(u"POS-1"_qs);
            // No store is given here, so these cases stay with the local file, and an error does
            // not set off an upload.
            AppLogger::updateSession(std::nullopt, u"Chị Lan"_qs);
        }
        if (kind == "info") AppLogger::info(u"pos"_qs, u"Mở bàn"_qs);
        if (kind == "warning") AppLogger::warning(u"printer"_qs, u"Máy in chậm"_qs);
        if (kind == "error-both") AppLogger::error(u"checkout"_qs, u"Lỗi"_qs, u"Exception: x"_qs, u"#0 main"_qs);
        if (kind == "error-stack") AppLogger::error(u"checkout"_qs, u"Lỗi"_qs, std::nullopt, u"#0 main"_qs);
        if (kind == "error-none") AppLogger::error(u"checkout"_qs, u"Lỗi"_qs);
        if (kind == "multiline") AppLogger::info(u"pos"_qs, u"a\nb"_qs);
        if (kind == "action") AppLogger::logUserAction(u"Hủy bàn"_qs, QJsonObject{{u"table"_qs, u"Bàn 5"_qs}}, u"action"_qs);
        QCOMPARE(read(u"app_logs.txt"_qs), expected);
    }

    // The limit is 5 * 1024 * 1024 = 5,242,880 bytes, and a file of exactly that size still takes
    // another entry. One byte more moves it to app_logs_old.txt, replacing what was there.
    void rotation_data() {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("rotated");
        QTest::newRow("exactly 5,242,880 bytes: kept") << qint64(5242880) << false;
        QTest::newRow("5,242,881 bytes: rotated, old generation replaced") << qint64(5242881) << true;
    }
    void rotation() {
        QFETCH(qint64, size);
        QFETCH(bool, rotated);
        write(u"app_logs.txt"_qs, QByteArray(size, 'x'));
        write(u"app_logs_old.txt"_qs, "older generation\n");
        AppLogger::info(u"pos"_qs, u"next"_qs);
        const QByteArray entry = "[2026-01-05 10:00:00.123] [INFO] [Unknown] [System] [pos] next\n";
        const QByteArray current = read(u"app_logs.txt"_qs);
        const QByteArray old = read(u"app_logs_old.txt"_qs);
        if (rotated) {
            // The new entry stands alone in the current file and the old one holds just the
            // filler, so the size is tested before the entry is written, not after.
            QCOMPARE(current, entry);
            QCOMPARE(old, QByteArray(size, 'x'));
        } else {
            QCOMPARE(current.size(), size + entry.size());
            QVERIFY(current.endsWith(entry));
            QCOMPARE(old, QByteArray("older generation\n"));
        }
    }

    // Clearing concerns the readable logs alone. The record waiting for upload has to survive both
    // in the queue and in its mirror file, or clearing would lose it for the cloud.
    void clearLocalLogsRemovesOnlyTheLocalFiles() {
        AppLogger::updateSession(u"s1"_qs, std::nullopt);
        AppLogger::info(u"pos"_qs, u"m"_qs);
        write(u"app_logs_old.txt"_qs, "old\n");
        QCoro::waitFor(AppLogger::clearLocalLogs());
        QVERIFY(!QFile::exists(path(u"app_logs.txt"_qs)));
        QVERIFY(!QFile::exists(path(u"app_logs_old.txt"_qs)));
        QCOMPARE(pendingLines().size(), 1);
        QCOMPARE(AppLogger::queueLength(), 1);
    }

    // ---- console ----

    void consoleLine_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("line");
        QTest::newRow("info") << "info" << int(QtDebugMsg) << "[INFO] [pos] open";
        QTest::newRow("warning") << "warning" << int(QtWarningMsg) << "[WARN] [printer] slow";
        // The space after the message is there even when no details follow; the expected text must
        // keep it, as messages are compared exactly.
        QTest::newRow("error keeps its trailing blank") << "error-none" << int(QtCriticalMsg) << "[ERROR] [pos] boom ";
        QTest::newRow("error with details") << "error-both" << int(QtCriticalMsg)
                                            << "[ERROR] [pos] boom \nDetails: Exception: x\n#0 main";
        QTest::newRow("error with a stack trace only") << "error-stack" << int(QtCriticalMsg)
                                                       << "[ERROR] [pos] boom \nDetails: #0 main";
        // The short tag WARN belongs to warning(). A user action prints the level name it was
        // given, so the same severity reads WARNING here.
        QTest::newRow("user action at WARNING") << "action" << int(QtWarningMsg) << "[WARNING] [kho] moved";
    }
    void consoleLine() {
        QFETCH(QString, kind);
        QFETCH(int, type);
        QFETCH(QString, line);
        setConsole(true);
        // Must precede the logging call. The test fails if no message of this type and text
        // appears, which is how a silent console or a wrong severity is caught.
        QTest::ignoreMessage(QtMsgType(type), line.toUtf8().constData());
        if (kind == "info") AppLogger::info(u"pos"_qs, u"open"_qs);
        if (kind == "warning") AppLogger::warning(u"printer"_qs, u"slow"_qs);
        if (kind == "error-none") AppLogger::error(u"pos"_qs, u"boom"_qs);
        if (kind == "error-both") AppLogger::error(u"pos"_qs, u"boom"_qs, u"Exception: x"_qs, u"#0 main"_qs);
        if (kind == "error-stack") AppLogger::error(u"pos"_qs, u"boom"_qs, std::nullopt, u"#0 main"_qs);
        if (kind == "action") AppLogger::logUserAction(u"moved"_qs, {}, u"kho"_qs, u"WARNING"_qs);
    }

    // ---- cloud record and its mirror ----

    void cloudRecordMirrorLine_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("line");
        // created_at is in UTC with milliseconds and a Z, unlike the local file, and comes last in
        // the line. The order of keys is part of what is checked, because the mirror is compared
        // as bytes.
        const QByteArray at = "\"created_at\":\"2026-01-05T03:00:00.123Z\"}";
        QTest::newRow("info, device and staff unknown")
            << "info"
            << "{\"store_id\":\"s1\",\"device_id\":\"Unknown\",\"staff_name\":\"System\",\"level\":\"INFO\","
               "\"tag\":\"pos\",\"message\":\"Bàn \\\"5\\\"\",\"details\":null," + at;
        QTest::newRow("error with details, device and staff known")
            << "error"
            << "{\"store_id\":\"s1\",\"device_id\":\"POS-1\",\"staff_name\":\"Chị Lan\",\"level\":\"ERROR\","
               "\"tag\":\"pos\",\"message\":\"Lỗi\",\"details\":\"Exception: x\\n#0 main\"," + at;
        // The details of an action are themselves JSON stored as a string, so their quotes are
        // escaped once more inside the record. Staff and device appear in them as well as in the
        // record's own fields.
        QTest::newRow("user action details are compact JSON")
            << "action"
            << "{\"store_id\":\"s1\",\"device_id\":\"POS-1\",\"staff_name\":\"Chị Lan\",\"level\":\"INFO\","
               "\"tag\":\"action\",\"message\":\"Mở bàn\",\"details\":"
               "\"{\\\"act\\\":\\\"open_table\\\",\\\"staff\\\":\\\"Chị Lan\\\",\\\"device\\\":\\\"POS-1\\\"}\"," + at;
    }
    void cloudRecordMirrorLine() {
        QFETCH(QString, kind);
        QFETCH(QByteArray, line);
        if (kind == "info") {
            AppLogger::updateSession(u"s1"_qs, std::nullopt);
            AppLogger::info(u"pos"_qs, u"Bàn \"5\""_qs);
        } else {
            AppLogger::updateSession(u"s1"_qs, u"Chị Lan"_qs);
            AppLogger::setDeviceId(u"POS-1"_qs);
            if (kind == "error") AppLogger::error(u"pos"_qs, u"Lỗi"_qs, u"Exception: x"_qs, u"#0 main"_qs);
            if (kind == "action") AppLogger::action(u"open_table"_qs, u"Mở bàn"_qs);
        }
        // No sender is installed, so the immediate upload that an error starts fails and the
        // record stays in both places. The line is then parsed and compared with the queued
        // object, which ties the mirror to the queue.
        QCOMPARE(pendingLines(), QList<QByteArray>{line});
        QCOMPARE(AppLogger::queueLength(), 1);
        const QJsonObject queued = AppLogger::queueSnapshot().at(0).toObject();
        QCOMPARE(queued, QJsonDocument::fromJson(line).object());
    }

    void noStoreMeansNoCloudRecord_data() {
        QTest::addColumn<std::optional<QString>>("store");
        // An empty store id has to count as no store, otherwise records would be queued for an
        // upload that belongs to nobody.
        QTest::newRow("no store") << std::optional<QString>();
        QTest::newRow("empty store") << std::optional<QString>(QString());
    }
    void noStoreMeansNoCloudRecord() {
        QFETCH(std::optional<QString>, store);
        AppLogger::updateSession(store, u"Lan"_qs);
        // An error is used because it would upload at once if it were queued. Without a store it
        // still reaches the local file, but leaves no queue entry, no pending file and no timer.
        AppLogger::error(u"auth"_qs, u"failed"_qs);
        QVERIFY(read(u"app_logs.txt"_qs).contains("[auth] failed"));
        QCOMPARE(AppLogger::queueLength(), 0);
        QVERIFY(!QFile::exists(path(u"app_logs_pending.jsonl"_qs)));
        QVERIFY(!AppLogger::flushTimerPending());
    }

    // ---- action and logUserAction ----

    void actionMessageAndData_data() {
        QTest::addColumn<AppLogger::ActionFields>("fields");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("details");
        AppLogger::ActionFields none;
        QTest::newRow("act and summary only") << none << "Mở bàn" << R"({"act":"x","staff":"Lan","device":"POS-1"})";

        AppLogger::ActionFields checkout;
        checkout.table = u"Bàn 5"_qs;
        checkout.lines = 3;
        // Totals are rounded to whole numbers for both texts: 150000.4 becomes 150000 in the
        // message and in the details.
        checkout.total = Decimal::parse(u"150000.4");
        checkout.result = u"ok"_qs;
        QTest::newRow("the checkout example")
            << checkout << "Mở bàn · Bàn 5 · 3 dòng · 150000đ · ok"
            << R"({"act":"x","table":"Bàn 5","lines":3,"total":150000,"result":"ok","staff":"Lan","device":"POS-1"})";

        AppLogger::ActionFields half;
        half.total = Decimal::parse(u"99.5");
        QTest::newRow("total 99.5 rounds to 100")
            << half << "Mở bàn · 100đ" << R"({"act":"x","total":100,"staff":"Lan","device":"POS-1"})";

        AppLogger::ActionFields negative;
        // Shows which way halves go: -2.5 becomes -3, not -2. Together with 99.5 becoming 100 this
        // means halves move away from zero.
        negative.total = Decimal::parse(u"-2.5");
        QTest::newRow("a negative half rounds away from zero")
            << negative << "Mở bàn · -3đ" << R"({"act":"x","total":-3,"staff":"Lan","device":"POS-1"})";

        // Fields are set in a jumbled order to show that the output does not follow assignment.
        // The message runs table, lines, total, approver, reason, result; the details put result
        // before reason. Session and order ids appear in the details but not in the message.
        AppLogger::ActionFields all;
        all.result = u"ok"_qs;
        all.reason = u"khách đổi ý"_qs;
        all.approver = u"Quản lý"_qs;
        all.total = 1234567;
        all.lines = 2;
        all.orderId = u"o1"_qs;
        all.sessionId = u"ss1"_qs;
        all.table = u"Bàn 1"_qs;
        QTest::newRow("every field, in the fixed order")
            << all << "Mở bàn · Bàn 1 · 2 dòng · 1234567đ · duyệt: Quản lý · lý do: khách đổi ý · ok"
            << R"({"act":"x","table":"Bàn 1","session":"ss1","order":"o1","lines":2,"total":1234567,)"
               R"("approver":"Quản lý","result":"ok","reason":"khách đổi ý","staff":"Lan","device":"POS-1"})";

        // An extra key that already exists overwrites the value but keeps its place, so table
        // becomes Bàn 9 near the front, while the message still shows Bàn 1 from the field. New
        // keys go after device, n before note, since QJsonObject keeps its keys sorted.
        AppLogger::ActionFields extra;
        extra.table = u"Bàn 1"_qs;
        extra.extra = QJsonObject{{u"table"_qs, u"Bàn 9"_qs}, {u"note"_qs, u"x"_qs}, {u"n"_qs, 2}};
        QTest::newRow("extra replaces in place and appends")
            << extra << "Mở bàn · Bàn 1"
            << R"({"act":"x","table":"Bàn 9","staff":"Lan","device":"POS-1","n":2,"note":"x"})";
    }
    void actionMessageAndData() {
        QFETCH(AppLogger::ActionFields, fields);
        QFETCH(QString, message);
        QFETCH(QString, details);
        AppLogger::updateSession(u"s1"_qs, u"Lan"_qs);
        AppLogger::setDeviceId(u"POS-1"_qs);
        AppLogger::action(u"x"_qs, u"Mở bàn"_qs, fields);
        const QJsonObject r = AppLogger::queueSnapshot().at(0).toObject();
        QCOMPARE(r.value(u"tag"_qs).toString(), u"action"_qs);
        QCOMPARE(r.value(u"message"_qs).toString(), message);
        QCOMPARE(r.value(u"details"_qs).toString(), details);
    }

    // In the details, an unknown staff name or device is left out altogether. The placeholders
    // System and Unknown belong to the record's own columns.
    void actionWithoutStaffOrDevice() {
        AppLogger::updateSession(u"s1"_qs, std::nullopt);
        AppLogger::action(u"x"_qs, u"Mở bàn"_qs);
        QCOMPARE(AppLogger::queueSnapshot().at(0).toObject().value(u"details"_qs).toString(), QStringLiteral(R"({"act":"x"})"));
    }

    // Only the exact words WARNING and ERROR are kept. Anything else falls back to INFO, including
    // lower-case spelling and an empty text.
    void logUserActionLevel_data() {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("recorded");
        QTest::newRow("DEBUG") << "DEBUG" << "INFO";
        QTest::newRow("lower-case warning") << "warning" << "INFO";
        QTest::newRow("empty") << "" << "INFO";
        QTest::newRow("WARNING") << "WARNING" << "WARNING";
        QTest::newRow("ERROR") << "ERROR" << "ERROR";
    }
    void logUserActionLevel() {
        QFETCH(QString, given);
        QFETCH(QString, recorded);
        AppLogger::updateSession(u"s1"_qs, std::nullopt);
        AppLogger::logUserAction(u"m"_qs, {}, u"kho"_qs, given);
        const QJsonObject r = AppLogger::queueSnapshot().at(0).toObject();
        QCOMPARE(r.value(u"level"_qs).toString(), recorded);
        // isNull is false for a missing key, so this also requires details to be present in the
        // record as a JSON null.
        QVERIFY(r.value(u"details"_qs).isNull());
    }

    // ---- upload triggers ----

    void firstRecordStartsTheTimerThatLaterRecordsDoNotRestart() {
        m_sender.install();
        AppLogger::updateSession(u"s1"_qs, std::nullopt);
        AppLogger::info(u"pos"_qs, u"m1"_qs);
        QVERIFY(AppLogger::flushTimerPending());
        QCOMPARE(m_clock->get().pendingTimers(), 1);
        // The timer runs 180 s from the first record: 100 s here, then 79.999 s, then the last
        // millisecond. Had a later record restarted it, the upload would come 100 s later. Logging
        // stops at 59 because the 60th record would upload by itself.
        m_clock->get().advance(100s);
        for (int i = 2; i <= 59; ++i) AppLogger::info(u"pos"_qs, u"m%1"_qs.arg(i));
        QCOMPARE(m_clock->get().pendingTimers(), 1);
        QVERIFY(m_sender.batches.isEmpty());
        m_clock->get().advance(79999ms);
        QVERIFY(m_sender.batches.isEmpty());
        m_clock->get().advance(1ms);
        QCOMPARE(m_sender.sizes(), QList<int>{59});
        QVERIFY(!AppLogger::flushTimerPending());
        QCOMPARE(AppLogger::queueLength(), 0);
        // Once the queue is empty the pending file is removed, not left behind empty.
        QVERIFY(!QFile::exists(path(u"app_logs_pending.jsonl"_qs)));
    }

    void sixtiethRecordUploadsAtOnce() {
        m_sender.install();
        AppLogger::updateSession(u"s1"_qs, std::nullopt);
        for (int i = 1; i <= 59; ++i) AppLogger::info(u"pos"_qs, u"m%1"_qs.arg(i));
        QVERIFY(m_sender.batches.isEmpty());
        AppLogger::info(u"pos"_qs, u"m60"_qs);
        QCOMPARE(m_sender.sizes(), QList<int>{60});
        QCOMPARE(m_sender.batches.at(0).storeId, u"s1"_qs);
        QCOMPARE(m_sender.messagesOf(0).first(), u"m1"_qs);
        // The upload by count also cancels the timer that the first record started; otherwise it
        // would fire later on an empty queue.
        QVERIFY(!AppLogger::flushTimerPending());
        QCOMPARE(m_clock->get().pendingTimers(), 0);
    }

    // Two things upload at once: the level ERROR and the critical flag, whichever call they come
    // through. Warnings wait for the timer like plain information.
    void immediateUpload_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("immediate");
        QTest::newRow("info") << "info" << false;
        QTest::newRow("warning") << "warning" << false;
        QTest::newRow("error") << "error" << true;
        QTest::newRow("user action at WARNING") << "action-warning" << false;
        QTest::newRow("user action at ERROR") << "action-error" << true;
        QTest::newRow("critical user action") << "action-critical" << true;
        QTest::newRow("business action") << "business" << false;
        QTest::newRow("critical business action at INFO") << "business-critical" << true;
        QTest::newRow("business action at ERROR") << "business-error" << true;
    }
    void immediateUpload() {
        QFETCH(QString, kind);
        QFETCH(bool, immediate);
        m_sender.install();
        AppLogger::updateSession(u"s1"_qs, std::nullopt);
        AppLogger::ActionFields f;
        if (kind == "info") AppLogger::info(u"pos"_qs, u"m"_qs);
        if (kind == "warning") AppLogger::warning(u"pos"_qs, u"m"_qs);
        if (kind == "error") AppLogger::error(u"pos"_qs, u"m"_qs);
        if (kind == "action-warning") AppLogger::logUserAction(u"m"_qs, {}, u"pos"_qs, u"WARNING"_qs);
        if (kind == "action-error") AppLogger::logUserAction(u"m"_qs, {}, u"pos"_qs, u"ERROR"_qs);
        if (kind == "action-critical") AppLogger::logUserAction(u"m"_qs, {}, u"pos"_qs, u"INFO"_qs, true);
        if (kind == "business") AppLogger::action(u"open_table"_qs, u"m"_qs);
        if (kind == "business-critical") {
            f.critical = true;
            AppLogger::action(u"void_audit"_qs, u"m"_qs, f);
        }
        if (kind == "business-error") {
            f.level = u"ERROR"_qs;
            AppLogger::action(u"void_audit"_qs, u"m"_qs, f);
        }
        // A fake sender that is not held finishes without suspending, so the outcome can be read
        // as soon as the logging call returns. Either the record has gone and no timer runs, or it
        // is queued with the timer started.
        QCOMPARE(m_sender.batches.size(), immediate ? 1 : 0);
        QCOMPARE(AppLogger::queueLength(), immediate ? 0 : 1);
        QCOMPARE(AppLogger::flushTimerPending(), !immediate);
    }

    void failedUploadRetriesAfter180Seconds() {
        m_sender.failAll = true;
        m_sender.install();
        AppLogger::updateSession(u"s1"_qs, std::nullopt);
        AppLogger::error(u"pos"_qs, u"m"_qs);
        QCOMPARE(m_sender.batches.size(), 1);
        QCOMPARE(AppLogger::queueLength(), 1);
        QCOMPARE(pendingLines().size(), 1);
        QVERIFY(AppLogger::flushTimerPending());
        // A failed upload is tried again after 180 s, checked to the millisecond. A second failure
        // sets the timer anew, and after a success no timer is left.
        m_clock->get().advance(179999ms);
        QCOMPARE(m_sender.batches.size(), 1);
        m_clock->get().advance(1ms);
        QCOMPARE(m_sender.batches.size(), 2);
        QVERIFY(AppLogger::flushTimerPending());
        m_sender.failAll = false;
        m_clock->get().advance(180s);
        QCOMPARE(m_sender.batches.size(), 3);
        QCOMPARE(AppLogger::queueLength(), 0);
        QVERIFY(!AppLogger::flushTimerPending());
    }

    void flushNowCompletesNormallyAfterAFailure() {
        m_sender.failAll = true;
        m_sender.install();
        AppLogger::updateSession(u"s1"_qs, std::nullopt);
        AppLogger::info(u"pos"_qs, u"m"_qs);
        auto task = AppLogger::flushNow();
        // A failure inside the upload is absorbed: the task ends normally and the record stays
        // queued. Callers can await flushNow without catching anything.
        QVERIFY(task.isReady());
        QCoro::waitFor(task);  // would rethrow a failure
        QCOMPARE(m_sender.batches.size(), 1);
        QCOMPARE(AppLogger::queueLength(), 1);
    }

    // No sender is installed here, which counts as a failed upload: the record remains in the
    // queue and in its mirror, and the retry timer starts.
    void uploadWithoutSenderFailsAndKeepsRecords() {
        AppLogger::updateSession(u"s1"_qs, std::nullopt);
        AppLogger::error(u"pos"_qs, u"m"_qs);
        QCOMPARE(AppLogger::queueLength(), 1);
        QCOMPARE(pendingLines().size(), 1);
        QVERIFY(AppLogger::flushTimerPending());
    }

    void whileFailingEveryRecordFrom60OnTriesAgain() {
        m_sender.failAll = true;
        m_sender.install();
        AppLogger::updateSession(u"s1"_qs, std::nullopt);
        for (int i = 1; i <= 59; ++i) AppLogger::info(u"pos"_qs, u"m%1"_qs.arg(i));
        QCOMPARE(m_sender.batches.size(), 0);
        AppLogger::info(u"pos"_qs, u"m60"_qs);
        AppLogger::info(u"pos"_qs, u"m61"_qs);
        AppLogger::info(u"pos"_qs, u"m62"_qs);
        // From 60 records on, each new one starts an attempt with the whole queue, so the sizes
        // grow by one: 60, 61, 62. The logger does not wait for the retry timer between these
        // attempts.
        QCOMPARE(m_sender.sizes(), QList<int>({60, 61, 62}));
        QCOMPARE(AppLogger::queueLength(), 62);
    }

    void timersOffByEnvironment() {
        // Set before the logger is reset, so the setting is in force when its state is built anew.
        qputenv("MELVORA_NO_LOG_TIMERS", "1");
        freshLogger();
        AppLogger::updateSession(u"s1"_qs, std::nullopt);
        AppLogger::info(u"pos"_qs, u"m"_qs);
        AppLogger::error(u"pos"_qs, u"failed upload, no retry timer"_qs);
        // Replaces the pending file with one older record. Restoring adds it to the two already
        // queued, which gives three, and none of the usual causes (first record, failed upload,
        // restore) may start a timer.
        write(u"app_logs_pending.jsonl"_qs, recordLine(u"s1"_qs, iso(kStart), u"old"_qs));
        QCoro::waitFor(AppLogger::restorePending());
        QCOMPARE(AppLogger::queueLength(), 3);
        QVERIFY(!AppLogger::flushTimerPending());
        QCOMPARE(m_clock->get().pendingTimers(), 0);
    }

    // ---- the queue ----

    void queueCapKeepsTheNewest2000() {
        m_sender.failAll = true;
        m_sender.hold = true;  // one upload stays in flight, so the queue fills without rewrites
        m_sender.install();
        AppLogger::updateSession(u"s1"_qs, std::nullopt);
        // The 60th record starts an upload that stays suspended, and later records are just added.
        // Record 2001 pushes out m1, the oldest, so the queue holds m2 to m2001 while the pending
        // file still has 2001 lines.
        for (int i = 1; i <= 2001; ++i) AppLogger::info(u"pos"_qs, u"m%1"_qs.arg(i));
        QCOMPARE(AppLogger::queueLength(), 2000);
        const QStringList queued = queueMessages();
        QCOMPARE(queued.first(), u"m2"_qs);
        QCOMPARE(queued.last(), u"m2001"_qs);
        QCOMPARE(pendingLines().size(), 2001);  // appended only, until the next rewrite

        // The held upload now fails. Its pass rewrites the pending file from the queue, which
        // brings it down to 2000 lines, and although records arrived during the run, a failure
        // does not lead to another pass.
        m_sender.release();
        QCOMPARE(m_sender.batches.size(), 1);  // the failed pass runs no further pass
        const QList<QByteArray> lines = pendingLines();
        QCOMPARE(lines.size(), 2000);
        QCOMPARE(QJsonDocument::fromJson(lines.first()).object().value(u"message"_qs).toString(), u"m2"_qs);
        QCOMPARE(QJsonDocument::fromJson(lines.last()).object().value(u"message"_qs).toString(), u"m2001"_qs);
    }

    void recordsOlderThan24HoursAreDropped_data() {
        QTest::addColumn<JsonValue>("createdAt");
        QTest::addColumn<bool>("sent");
        // The limit itself is still accepted: a record exactly 24 hours old is sent, one second
        // more and it is dropped.
        QTest::newRow("24 h + 1 s old: dropped") << JsonValue(iso(kStart.addSecs(-24 * 3600 - 1))) << false;
        QTest::newRow("24 h old: kept") << JsonValue(iso(kStart.addSecs(-24 * 3600))) << true;
        QTest::newRow("1 s old: kept") << JsonValue(iso(kStart.addSecs(-1))) << true;
        // 09:00 at +07:00 is 02:00 UTC on the day before the start time, 25 hours back. If the
        // offset were ignored, it would read as 09:00 UTC, 18 hours old, and be sent.
        QTest::newRow("with an offset, 25 h old: dropped") << JsonValue(u"2026-01-04T09:00:00.123+07:00"_qs) << false;
        // An age that cannot be worked out is no reason to drop a record, so unreadable dates and
        // values that are not text are sent as they are.
        QTest::newRow("not a date: kept") << JsonValue(u"không phải ngày"_qs) << true;
        QTest::newRow("not a text: kept") << JsonValue(17) << true;
    }
    void recordsOlderThan24HoursAreDropped() {
        QFETCH(JsonValue, createdAt);
        QFETCH(bool, sent);
        m_sender.install();
        // The fresh record makes sure there is one batch in each case, so a dropped probe shows up
        // as a missing message.
        write(u"app_logs_pending.jsonl"_qs, recordLine(u"s1"_qs, iso(kStart), u"fresh"_qs) +
                                                 recordLine(u"s1"_qs, createdAt, u"probe"_qs));
        QCoro::waitFor(AppLogger::restorePending());
        // Restoring still counts both records. Old ones are sorted out during the upload, and the
        // dropped probe also leaves the queue, which ends up empty.
        QCOMPARE(AppLogger::queueLength(), 2);
        QCoro::waitFor(AppLogger::flushNow());
        QCOMPARE(m_sender.batches.size(), 1);
        QCOMPARE(m_sender.messagesOf(0), sent ? QStringList({u"fresh"_qs, u"probe"_qs}) : QStringList({u"fresh"_qs}));
        QCOMPARE(AppLogger::queueLength(), 0);
    }

    void storesAreUploadedSeparately_data() {
        QTest::addColumn<QString>("failing");
        QTest::addColumn<QStringList>("left");
        QTest::newRow("none fails") << "" << QStringList();
        QTest::newRow("first store fails") << "s1" << QStringList({u"a1"_qs, u"a2"_qs});
        QTest::newRow("second store fails") << "s2" << QStringList({u"b1"_qs, u"b2"_qs});
    }
    void storesAreUploadedSeparately() {
        QFETCH(QString, failing);
        QFETCH(QStringList, left);
        if (!failing.isEmpty()) m_sender.failingStores << failing;
        m_sender.install();
        const QString now = iso(kStart);
        // The two stores alternate in the file, so taking consecutive runs would give four
        // batches. Two are expected, one per store in order of first appearance, each keeping the
        // order of its own records.
        write(u"app_logs_pending.jsonl"_qs, recordLine(u"s1"_qs, now, u"a1"_qs) + recordLine(u"s2"_qs, now, u"b1"_qs) +
                                                 recordLine(u"s1"_qs, now, u"a2"_qs) + recordLine(u"s2"_qs, now, u"b2"_qs));
        QCoro::waitFor(AppLogger::restorePending());
        QCoro::waitFor(AppLogger::flushNow());

        QCOMPARE(m_sender.batches.size(), 2);
        QCOMPARE(m_sender.batches.at(0).storeId, u"s1"_qs);
        QCOMPARE(m_sender.messagesOf(0), QStringList({u"a1"_qs, u"a2"_qs}));
        QCOMPARE(m_sender.batches.at(1).storeId, u"s2"_qs);
        QCOMPARE(m_sender.messagesOf(1), QStringList({u"b1"_qs, u"b2"_qs}));
        for (const auto &r : m_sender.batches.at(1).records)
            QCOMPARE(r.toObject().value(u"store_id"_qs).toString(), u"s2"_qs);
        // A failure in one store neither stops the other nor keeps its sent records. What is left
        // in the queue is the failed store's records, and a retry timer runs for them.
        QCOMPARE(queueMessages(), left);
        QCOMPARE(pendingLines().size(), left.size());
        QCOMPARE(AppLogger::flushTimerPending(), !failing.isEmpty());
    }

    void batchesOf200_data() {
        QTest::addColumn<int>("failOnCall");
        QTest::addColumn<QList<int>>("sizes");
        QTest::addColumn<int>("left");
        QTest::newRow("all succeed") << -1 << QList<int>({200, 200, 50, 10}) << 0;
        // Store s1 has 450 records, split into 200, 200 and 50. When its second batch fails, the
        // last 50 are not tried, so 200 + 50 = 250 remain starting at a200. The 10 records of s2
        // still go out as the third call.
        QTest::newRow("second batch fails: rest of that store skipped, other store sent")
            << 1 << QList<int>({200, 200, 10}) << 250;
    }
    void batchesOf200() {
        QFETCH(int, failOnCall);
        QFETCH(QList<int>, sizes);
        QFETCH(int, left);
        m_sender.failOnCall = failOnCall;
        m_sender.install();
        QByteArray file;
        for (int i = 0; i < 450; ++i) file += recordLine(u"s1"_qs, iso(kStart), u"a%1"_qs.arg(i));
        for (int i = 0; i < 10; ++i) file += recordLine(u"s2"_qs, iso(kStart), u"b%1"_qs.arg(i));
        write(u"app_logs_pending.jsonl"_qs, file);
        QCoro::waitFor(AppLogger::restorePending());
        QCoro::waitFor(AppLogger::flushNow());
        QCOMPARE(m_sender.sizes(), sizes);
        QCOMPARE(m_sender.messagesOf(1).first(), u"a200"_qs);
        QCOMPARE(AppLogger::queueLength(), left);
        QCOMPARE(pendingLines().size(), left);
        if (left) QCOMPARE(queueMessages().first(), u"a200"_qs);
    }

    void singleFlight_data() {
        QTest::addColumn<bool>("recordDuringRun");
        QTest::addColumn<int>("passes");
        QTest::newRow("a record queued during the run: one extra pass") << true << 2;
        QTest::newRow("nothing queued during the run: no extra pass") << false << 1;
    }
    void singleFlight() {
        QFETCH(bool, recordDuringRun);
        QFETCH(int, passes);
        m_sender.hold = true;
        m_sender.install();
        AppLogger::updateSession(u"s1"_qs, std::nullopt);
        for (int i = 1; i <= 3; ++i) AppLogger::info(u"pos"_qs, u"m%1"_qs.arg(i));
        // The sender suspends, so this first upload stays in flight and its task is not ready.
        auto running = AppLogger::flushNow();
        QVERIFY(!running.isReady());
        if (recordDuringRun) AppLogger::info(u"pos"_qs, u"m4"_qs);
        for (int i = 0; i < 3; ++i) {
            // Calls made during a run return finished tasks and send nothing. They do not ask for
            // another pass either: what decides that is whether a record was queued meanwhile.
            auto extra = AppLogger::flushNow();
            QVERIFY(extra.isReady());
        }
        QCOMPARE(m_sender.batches.size(), 1);
        m_sender.release();
        QVERIFY(running.isReady());
        QCOMPARE(m_sender.batches.size(), passes);
        // The batch is fixed when the pass starts, so m4 is not slipped into it. It travels in the
        // extra pass that follows the release, with the gate no longer holding.
        QCOMPARE(m_sender.messagesOf(0), QStringList({u"m1"_qs, u"m2"_qs, u"m3"_qs}));
        if (passes == 2) QCOMPARE(m_sender.messagesOf(1), QStringList({u"m4"_qs}));
        QCOMPARE(AppLogger::queueLength(), 0);
    }

    // ---- restore ----

    void restorePendingKeepsTheNewest2000() {
        m_sender.install();
        QByteArray file;
        for (int i = 1; i <= 2500; ++i) {
            file += recordLine(u"s1"_qs, iso(kStart), u"m%1"_qs.arg(i));
            // Lines that hold no JSON object are skipped without stopping the restore: an empty
            // one, one of blanks, broken JSON, an array and a bare string.
            if (i == 10) file += "\n   \n{broken\n[1,2]\n\"text\"\n";
        }
        write(u"app_logs_pending.jsonl"_qs, file);
        QCoro::waitFor(AppLogger::restorePending());
        QCOMPARE(AppLogger::queueLength(), 2000);
        const QStringList queued = queueMessages();
        // Of 2500 records the newest 2000 stay, so the first kept is 2500 - 2000 + 1 = m501.
        QCOMPARE(queued.first(), u"m501"_qs);
        QCOMPARE(queued.last(), u"m2500"_qs);
        QCOMPARE(read(u"app_logs_pending.jsonl"_qs), file);  // left for the next rewrite

        QVERIFY(AppLogger::flushTimerPending());
        // After a restore the upload waits 20 s, not the 180 s of a first record, and even 2000
        // records do not start it sooner. They then leave in 2000 / 200 = 10 batches.
        m_clock->get().advance(19999ms);
        QVERIFY(m_sender.batches.isEmpty());
        m_clock->get().advance(1ms);
        QCOMPARE(m_sender.batches.size(), 10);
        QCOMPARE(AppLogger::queueLength(), 0);
    }

    void restoredRecordsGoFirstAndKeepTheirBytes() {
        m_sender.failAll = true;
        m_sender.install();
        AppLogger::updateSession(u"s1"_qs, u"Chị Lan"_qs);
        AppLogger::setDeviceId(u"POS-1"_qs);
        AppLogger::info(u"pos"_qs, u"mới"_qs);
        // Read now, because the next write to the pending file removes this line from disk and
        // leaves the record in memory alone.
        const QByteArray newLine = pendingLines().at(0) + '\n';
        const QByteArray old1 = recordLine(u"s1"_qs, iso(kStart.addSecs(-60)), u"cũ \"1\"\tphở"_qs);
        const QByteArray old2 = recordLine(u"s1"_qs, iso(kStart.addSecs(-30)), u"cũ 2"_qs);
        write(u"app_logs_pending.jsonl"_qs, old1 + old2);  // as a previous run left it
        QCoro::waitFor(AppLogger::restorePending());
        // Restored records are older than those logged since the start, so they go in front and
        // the upload order stays chronological.
        QCOMPARE(queueMessages(), QStringList({u"cũ \"1\"\tphở"_qs, u"cũ 2"_qs, u"mới"_qs}));

        QCoro::waitFor(AppLogger::flushNow());  // fails; the rewrite mirrors the queue byte for byte
        // Quotes, a tab and accented letters have to come back from parsing and rewriting
        // unchanged, and with the same key order, or the bytes would differ.
        QCOMPARE(read(u"app_logs_pending.jsonl"_qs), old1 + old2 + newLine);
    }

    void restoreWithoutFileChangesNothing() {
        QCoro::waitFor(AppLogger::restorePending());
        QCOMPARE(AppLogger::queueLength(), 0);
        QVERIFY(!AppLogger::flushTimerPending());
        // A file without a single usable record counts the same as no file: nothing is queued and
        // no timer starts.
        write(u"app_logs_pending.jsonl"_qs, "\nnot json\n");
        QCoro::waitFor(AppLogger::restorePending());
        QCOMPARE(AppLogger::queueLength(), 0);
        QVERIFY(!AppLogger::flushTimerPending());
    }

    // ---- lifecycle ----

    void lifecycleState_data() {
        QTest::addColumn<AppLogger::LifecycleState>("lifecycle");
        QTest::addColumn<bool>("uploads");
        // Losing focus is not enough for an upload. It takes place from Hidden onwards, where the
        // process may be stopped before the timer fires.
        QTest::newRow("resumed") << AppLogger::LifecycleState::Resumed << false;
        QTest::newRow("inactive") << AppLogger::LifecycleState::Inactive << false;
        QTest::newRow("hidden") << AppLogger::LifecycleState::Hidden << true;
        QTest::newRow("paused") << AppLogger::LifecycleState::Paused << true;
        QTest::newRow("detached") << AppLogger::LifecycleState::Detached << true;
    }
    void lifecycleState() {
        QFETCH(AppLogger::LifecycleState, lifecycle);
        QFETCH(bool, uploads);
        m_sender.install();
        AppLogger::updateSession(u"s1"_qs, std::nullopt);
        AppLogger::info(u"pos"_qs, u"m"_qs);
        AppLogger::didChangeAppLifecycleState(lifecycle);
        QCOMPARE(m_sender.batches.size(), uploads ? 1 : 0);
    }

    void attachLifecycleListensOnce() {
        QVERIFY(qobject_cast<QGuiApplication *>(QCoreApplication::instance()));
        m_sender.failAll = true;  // the record stays, so every upload attempt shows as a batch
        m_sender.install();
        AppLogger::attachLifecycle();
        // Called twice on purpose. If the second call connected again, each signal below would
        // produce two batches and the counts would be off.
        AppLogger::attachLifecycle();
        AppLogger::updateSession(u"s1"_qs, std::nullopt);
        AppLogger::info(u"pos"_qs, u"m"_qs);

        auto *app = qGuiApp;
        // The signals are emitted by hand, so no window has to change state. Hidden and Suspended
        // each upload once, while Active and Inactive add nothing. The clock stands still
        // throughout, so the retry timer cannot add a batch.
        Q_EMIT app->applicationStateChanged(Qt::ApplicationHidden);
        QCOMPARE(m_sender.batches.size(), 1);
        Q_EMIT app->applicationStateChanged(Qt::ApplicationActive);
        Q_EMIT app->applicationStateChanged(Qt::ApplicationInactive);
        QCOMPARE(m_sender.batches.size(), 1);
        Q_EMIT app->applicationStateChanged(Qt::ApplicationSuspended);
        QCOMPARE(m_sender.batches.size(), 2);
        // Invoked by name because aboutToQuit is a private signal that code outside Qt cannot emit
        // directly. The direct connection runs it within this call, so the count below is already
        // up to date.
        QVERIFY(QMetaObject::invokeMethod(app, "aboutToQuit", Qt::DirectConnection));
        QCOMPARE(m_sender.batches.size(), 3);
    }
};

// Provides main() and the application object. attachLifecycleListensOnce checks that it is a
// QGuiApplication, since the state signals it emits belong to that class.
QTEST_MAIN(TestAppLogger)
#include "test_app_logger.moc"
