/*
 * Each log entry goes three ways: to the console, to a local text file that rotates, and into a
 * queue of cloud records mirrored line by line in a pending file. A flush groups the queue by
 * store, sends it in batches through the installed sender and removes what was accepted; the rest
 * waits for a timer. Errors, critical actions, a filled queue and the app going to the background
 * start a flush early. All of this shares one LoggerState. After a start, restorePending brings
 * unsent records back, while updateSession supplies the store without which nothing is queued for
 * the cloud.
 */
#include "core/utils/app_logger.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QSet>
#include <QStandardPaths>
#include <cmath>
#include <deque>
#include <stdexcept>

#include "core/utils/canonical_json.h"
#include "core/clock/clock.h"
#include "core/utils/server_time.h"

namespace {

Q_LOGGING_CATEGORY(lcAppLogConsole, "melvora.console")

using namespace std::chrono_literals;

const QString kLevelInfo = QStringLiteral("INFO");
const QString kLevelWarning = QStringLiteral("WARNING");
const QString kLevelError = QStringLiteral("ERROR");
const QString kLocalFile = QStringLiteral("app_logs.txt");
const QString kOldFile = QStringLiteral("app_logs_old.txt");
const QString kPendingFile = QStringLiteral("app_logs_pending.jsonl");
// In bytes: 5 * 1024 * 1024 = 5,242,880. The size is tested before a write, so the file passes
// this limit by its last entry before it is moved aside.
constexpr qint64 kRotateAbove = 5'242'880;
constexpr std::size_t kQueueCap = 2000;
// Counts the whole queue, not just new records: while sends fail and 60 or more are waiting, each
// further record tries a flush at once.
constexpr std::size_t kUploadAt = 60;
constexpr std::size_t kBatchSize = 200;
constexpr auto kFlushDelay = 180s;
constexpr auto kRestoreDelay = 20s;
constexpr auto kMaxAge = 24h;
// Only the presence of the variable counts, not its value.
const char kNoTimersVariable[] = "MELVORA_NO_LOG_TIMERS";

// The keys of a cloud record, in the order in which they are written.
const QStringList &recordKeys() {
    static const QStringList keys = {
        QStringLiteral("store_id"), QStringLiteral("device_id"), QStringLiteral("staff_name"),
        QStringLiteral("level"),    QStringLiteral("tag"),       QStringLiteral("message"),
        QStringLiteral("details"),  QStringLiteral("created_at"),
    };
    return keys;
}

struct QueuedRecord {
    quint64 id;  // identity: a batch's success removes exactly its own records
    JsonObject fields;
};

// Translates Qt's application signals into the logger's own lifecycle states. It is the context
// object of its connections, so destroying it, as a reset does, also ends them. The application
// object must exist before this is built, or nothing gets connected.
class LifecycleFlusher : public QObject {
public:
    LifecycleFlusher() {
        // The cast gives null under a plain QCoreApplication, which has no application state; such
        // a process still gets the quit signal below.
        if (auto *gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
            connect(gui, &QGuiApplication::applicationStateChanged, this, [](Qt::ApplicationState s) {
                using S = AppLogger::LifecycleState;
                switch (s) {
                case Qt::ApplicationActive: AppLogger::didChangeAppLifecycleState(S::Resumed); break;
                case Qt::ApplicationInactive: AppLogger::didChangeAppLifecycleState(S::Inactive); break;
                case Qt::ApplicationHidden: AppLogger::didChangeAppLifecycleState(S::Hidden); break;
                case Qt::ApplicationSuspended: AppLogger::didChangeAppLifecycleState(S::Paused); break;
                }
            });
        }
        if (auto *app = QCoreApplication::instance()) {
            connect(app, &QCoreApplication::aboutToQuit, this,
                    [] { AppLogger::didChangeAppLifecycleState(AppLogger::LifecycleState::Detached); });
        }
    }
};

// Everything the logger remembers between calls. A default-constructed value is the complete
// starting state, which is what a reset assigns, so a new member needs an initializer that is
// right for a fresh start.
struct LoggerState {
    std::optional<QString> storeId;
    std::optional<QString> staffName;
    std::optional<QString> deviceId;
    std::deque<QueuedRecord> queue;
    quint64 nextId = 0;
    ClockTimerPtr flushTimer;
    bool flushing = false;
    // Set by a flush request that finds another flush running; the running one then makes a
    // further pass over the queue.
    bool flushAgain = false;
    std::optional<bool> timersEnabled;
    std::unique_ptr<LifecycleFlusher> lifecycleObserver;
    AppLogger::Sender sender;
    std::optional<QString> documentsDir;
    // Bumped by a reset so that an upload suspended across it never touches the new state.
    quint64 generation = 0;
};

// Built on first use and never moved: a reset assigns into the same object, so a reference held by
// a suspended flush stays valid, though its contents may have been replaced.
LoggerState &state() {
    static LoggerState s;
    return s;
}

bool timersEnabled() {
    auto &s = state();
    // The environment is read once and the answer kept until a reset. With timers off, uploads
    // still run when something starts them directly, but a failed one is not tried again by
    // itself.
    if (!s.timersEnabled) s.timersEnabled = !qEnvironmentVariableIsSet(kNoTimersVariable);
    return *s.timersEnabled;
}

QString orUnknown(const std::optional<QString> &v) { return v ? *v : QStringLiteral("Unknown"); }
QString orSystem(const std::optional<QString> &v) { return v ? *v : QStringLiteral("System"); }

// Microseconds are written only when not zero; QDateTime holds milliseconds, so they never are.
QString localStamp(const QDateTime &utc) {
    // The local file shows the device's own time while cloud records carry UTC: 03:00:00.000 UTC
    // is written here as 10:00:00.000 on a device at UTC+7.
    return utc.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}
QString utcStamp(const QDateTime &utc) {
    return utc.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
}

void console(QtMsgType type, const QString &line) {
    // printf form: the message is taken byte for byte (a stream would drop a final blank).
    switch (type) {
    // The fixed format also keeps a percent sign inside the message from being read as a
    // placeholder.
    case QtWarningMsg: qCWarning(lcAppLogConsole, "%s", qUtf8Printable(line)); break;
    case QtCriticalMsg: qCCritical(lcAppLogConsole, "%s", qUtf8Printable(line)); break;
    default: qCDebug(lcAppLogConsole, "%s", qUtf8Printable(line)); break;
    }
}

std::optional<QString> documentsFolder() {
    auto &s = state();
    // A folder set through setDocumentsDir wins over the platform's. Setting an empty one turns
    // file output off, because the test below then yields no folder.
    const QString dir = s.documentsDir ? *s.documentsDir
                                       : QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (dir.isEmpty()) return std::nullopt;
    // A home without the folder (a fresh account, a server install) would otherwise lose every
    // entry and the unsent queue.
    if (!QFileInfo(dir).isDir() && !QDir().mkpath(dir)) return std::nullopt;
    return dir;
}

std::optional<QString> pendingFile() {
    const auto dir = documentsFolder();
    if (!dir) return std::nullopt;
    return *dir + QLatin1Char('/') + kPendingFile;
}

// One write call per entry keeps each entry whole in the file.
void appendBytes(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append)) return;
    f.write(bytes);
    f.flush();
}

void writeLocal(const QString &level, const QString &tag, const QString &message,
                const std::optional<QString> &details) {
    const auto dir = documentsFolder();
    if (!dir) return;
    const QString path = *dir + QLatin1Char('/') + kLocalFile;
    const QFileInfo info(path);
    if (info.exists() && info.size() > kRotateAbove) {
        const QString old = *dir + QLatin1Char('/') + kOldFile;
        // QFile::rename does not overwrite an existing file, so the older log has to go first. At
        // most two generations are kept, the current file and the one before it.
        if (QFile::exists(old)) QFile::remove(old);
        QFile::rename(path, old);
    }
    auto &s = state();
    QString entry = QLatin1Char('[') + localStamp(Clock::now()) + QStringLiteral("] [") + level +
                    QStringLiteral("] [") + orUnknown(s.deviceId) + QStringLiteral("] [") +
                    orSystem(s.staffName) + QStringLiteral("] [") + tag + QStringLiteral("] ") + message;
    // Details go on a line of their own below the message, so one entry can span several lines of
    // the file.
    if (details) entry += QStringLiteral("\n--> DETAILS: ") + *details;
    entry += QLatin1Char('\n');
    appendBytes(path, entry.toUtf8());
}

QByteArray jsonLine(const JsonObject &record) { return CanonicalJson::write(record) + '\n'; }

// Runs as soon as a record is queued, before any upload, so that a record still unsent when the
// process ends can be restored at the next start.
void persistAppend(const JsonObject &record) {
    if (const auto path = pendingFile()) appendBytes(*path, jsonLine(record));
}

// Makes the pending file match the queue again after sent, expired or trimmed records have left
// it; appending alone could never remove a line. An empty queue deletes the file, so the next
// start finds nothing to restore.
void persistRewrite() {
    const auto path = pendingFile();
    if (!path) return;
    auto &s = state();
    if (s.queue.empty()) {
        if (QFile::exists(*path)) QFile::remove(*path);
        return;
    }
    QByteArray content;
    for (const QueuedRecord &r : s.queue) content += jsonLine(r.fields);
    QFile f(*path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
    f.write(content);
    f.flush();
}

QCoro::Task<> flush();

// Starts the upload without waiting for it. The coroutine runs at once up to its first suspension,
// and dropping a QCoro task does not cancel it, so the rest continues on its own.
void startFlush() { [[maybe_unused]] auto task = flush(); }

void startFlushTimer(std::chrono::milliseconds delay) {
    auto &s = state();
    // A timer already running is left alone. The delay therefore counts from the first waiting
    // record and a steady stream of entries cannot keep pushing the upload back.
    if (!timersEnabled() || s.flushTimer) return;
    const quint64 generation = s.generation;
    s.flushTimer = Clock::singleShot(delay, [generation] {
        auto &st = state();
        // A timer armed before a reset must not act on the state that replaced it.
        if (st.generation != generation) return;
        // Cleared before the flush, because startFlushTimer refuses to arm while a timer object is
        // held and a failed flush needs to arm the next one.
        st.flushTimer.reset();
        startFlush();
    });
}

void cancelFlushTimer() {
    auto &s = state();
    if (s.flushTimer) s.flushTimer->cancel();
    s.flushTimer.reset();
}

// Gives up the oldest records first: a queue of 2,050 loses its first 50. The pending file keeps
// their lines until the next rewrite.
void trimQueueFront() {
    auto &q = state().queue;
    while (q.size() > kQueueCap) q.pop_front();
}

void enqueueCloud(const QString &level, const QString &tag, const QString &message,
                  const std::optional<QString> &details, bool immediate) {
    auto &s = state();
    // Without a store the entry stays on the console and in the local file only. It is not queued
    // later when a store becomes known.
    if (!s.storeId || s.storeId->isEmpty()) return;
    // Store, staff and device are copied in now, so a later change of session does not relabel
    // records that are already waiting.
    JsonObject record{
        {QStringLiteral("store_id"), *s.storeId},
        {QStringLiteral("device_id"), orUnknown(s.deviceId)},
        {QStringLiteral("staff_name"), orSystem(s.staffName)},
        {QStringLiteral("level"), level},
        {QStringLiteral("tag"), tag},
        {QStringLiteral("message"), message},
        {QStringLiteral("details"), details ? JsonValue(*details) : JsonValue()},
        {QStringLiteral("created_at"), utcStamp(Clock::now())},
    };
    s.queue.push_back({++s.nextId, record});
    trimQueueFront();
    persistAppend(record);
    if (immediate || s.queue.size() >= kUploadAt)
        startFlush();
    else
        startFlushTimer(kFlushDelay);
}

void logEntry(QtMsgType consoleType, const QString &consoleLine, const QString &level, const QString &tag,
         const QString &message, const std::optional<QString> &details, bool immediate) {
    console(consoleType, consoleLine);
    writeLocal(level, tag, message, details);
    enqueueCloud(level, tag, message, details, immediate);
}

void dropExpired() {
    // An expired record is dropped unsent. One whose created_at cannot be parsed has no known age
    // and is kept.
    const QDateTime cutoff = Clock::now().addMSecs(-std::chrono::milliseconds(kMaxAge).count());
    std::erase_if(state().queue, [&](const QueuedRecord &r) {
        const auto created = parseServerTime(r.fields.value(QStringLiteral("created_at")).toString());
        return created && *created < cutoff;
    });
}

// Sends the queue, one run at a time. Failures do not reach the caller: they leave the records
// queued and arm the timer. New records may be queued at each co_await, so what is sent comes from
// a copy and what is removed is matched by id, not by position.
QCoro::Task<> flush() {
    auto &s = state();
    if (s.flushing) {
        s.flushAgain = true;
        co_return;
    }
    if (s.queue.empty()) co_return;
    s.flushing = true;
    // This run takes over the work of the waiting timer. Clearing it also lets a failure below arm
    // a fresh delay.
    cancelFlushTimer();
    const quint64 generation = s.generation;

    for (;;) {
        bool anotherPass = false;
        try {
            // Requests made up to here are covered by the copy taken next, so only those that
            // arrive during the sends count for another pass.
            s.flushAgain = false;
            dropExpired();

            // QHash has no dependable order, so this list keeps the stores in the order of their
            // first record. Grouping is needed because the sender takes one store per batch, while
            // the queue can hold several after a change of session.
            QStringList storeOrder;
            QHash<QString, std::vector<QueuedRecord>> groups;
            for (const QueuedRecord &r : s.queue) {
                const QString store = r.fields.value(QStringLiteral("store_id")).toString();
                if (!groups.contains(store)) storeOrder << store;
                groups[store].push_back(r);
            }

            bool failed = false;
            for (const QString &store : storeOrder) {
                const auto &records = groups[store];
                for (std::size_t from = 0; from < records.size(); from += kBatchSize) {
                    // For 450 records of one store the ranges are 0 to 199, 200 to 399 and 400 to
                    // 449.
                    const std::size_t to = std::min(records.size(), from + kBatchSize);
                    QJsonArray batch;
                    QSet<quint64> ids;
                    for (std::size_t i = from; i < to; ++i) {
                        batch.append(JsonValue(records[i].fields).toQJson());
                        ids.insert(records[i].id);
                    }
                    // A copy: the sender may be replaced while this batch is in flight.
                    const AppLogger::Sender sender = s.sender;
                    bool sent = false;
                    try {
                        // A missing sender is treated like a failed send, so records logged before
                        // setSender is called remain queued.
                        if (!sender) throw std::runtime_error("no log sender installed");
                        co_await sender(store, batch);
                        sent = true;
                    } catch (...) {
                    }
                    // A reset happened during the send. The flushing flag, the queue and the
                    // pending file now belong to the new state, so this run leaves without
                    // touching them, not even to clear the flag.
                    if (s.generation != generation) co_return;
                    if (!sent) {
                        failed = true;
                        // Skips the remaining batches of this store only; the other stores still
                        // get their attempt in this pass.
                        break;
                    }
                    // Removed after each accepted batch, so a later failure does not cause this
                    // batch to be sent again.
                    std::erase_if(s.queue, [&](const QueuedRecord &r) { return ids.contains(r.id); });
                }
            }

            // Runs even when a batch failed, so that the accepted ones do not come back after a
            // restart.
            persistRewrite();
            // Jumps to the handler below, which arms the retry. anotherPass is still false there,
            // so a failing server is not called again in a tight loop, even if another flush was
            // requested meanwhile.
            if (failed) throw std::runtime_error("một phần log chưa gửi được");
            anotherPass = s.flushAgain && !s.queue.empty();
        } catch (...) {
            startFlushTimer(kFlushDelay);
        }
        if (!anotherPass) break;
    }
    s.flushing = false;
}

// Records of the logger's own lines keep their key order when rewritten; keys it does not know
// follow in the order QJsonObject gives them.
JsonObject restoredRecord(const QJsonObject &object) {
    // QJsonObject sorts its keys by name, so the known ones are picked out in their written order
    // first.
    JsonObject out;
    for (const QString &key : recordKeys())
        if (object.contains(key)) out.insert(key, JsonValue::fromQJson(object.value(key)));
    for (auto it = object.begin(); it != object.end(); ++it)
        if (!out.contains(it.key())) out.insert(it.key(), JsonValue::fromQJson(it.value()));
    return out;
}

QString roundedTotal(Decimal total) { return QString::number(total.roundToWhole()); }

}  // namespace

void AppLogger::info(const QString &tag, const QString &message) {
    logEntry(QtDebugMsg, QStringLiteral("[INFO] [") + tag + QStringLiteral("] ") + message, kLevelInfo, tag,
        message, std::nullopt, false);
}

// The console prefix is the short WARN, while the file and the cloud record carry WARNING.
void AppLogger::warning(const QString &tag, const QString &message) {
    logEntry(QtWarningMsg, QStringLiteral("[WARN] [") + tag + QStringLiteral("] ") + message, kLevelWarning,
        tag, message, std::nullopt, false);
}

void AppLogger::error(const QString &tag, const QString &message, const std::optional<QString> &error,
                      const std::optional<QString> &stackTrace) {
    QString details;
    // The line break separates the error from the stack trace and stays when no trace follows:
    // "timeout" alone gives the details "timeout\n".
    if (error) details += *error + QLatin1Char('\n');
    if (stackTrace) details += *stackTrace;
    QString line = QStringLiteral("[ERROR] [") + tag + QStringLiteral("] ") + message + QLatin1Char(' ');
    if (!details.isEmpty()) line += QStringLiteral("\nDetails: ") + details;
    // The final true asks for an upload right away instead of after the delay.
    logEntry(QtCriticalMsg, line, kLevelError, tag, message,
        details.isEmpty() ? std::nullopt : std::optional<QString>(details), true);
}

namespace {

void logUserActionOrdered(const QString &message, const JsonObject &data, const QString &tag,
                          const QString &level, bool critical) {
    // A level other than the three known ones is recorded as INFO.
    const QString lvl = (level == kLevelWarning || level == kLevelError) ? level : kLevelInfo;
    const std::optional<QString> details =
        data.isEmpty() ? std::nullopt : std::optional<QString>(QString::fromUtf8(CanonicalJson::write(data)));
    const QString line = QLatin1Char('[') + lvl + QStringLiteral("] [") + tag + QStringLiteral("] ") + message;
    // An action at ERROR level is uploaded at once even if the caller did not mark it critical.
    logEntry(lvl == kLevelError ? QtCriticalMsg : lvl == kLevelWarning ? QtWarningMsg : QtDebugMsg, line, lvl, tag,
        message, details, critical || lvl == kLevelError);
}

}  // namespace

void AppLogger::logUserAction(const QString &message, const QJsonObject &data, const QString &tag,
                              const QString &level, bool critical) {
    logUserActionOrdered(message, JsonValue::fromQJson(data).toObject(), tag, level, critical);
}

// Records one action twice over: as named fields in the details, and as a readable line for the
// message. Session and order ids go only into the fields. For the summary "Pay" with table "T5", 3
// lines and a total of 120000, the message is "Pay · T5 · 3 dòng · 120000đ".
void AppLogger::action(const QString &act, const QString &summary, const ActionFields &f) {
    auto &s = state();
    const bool hasTotal = f.total.has_value();

    JsonObject data{{QStringLiteral("act"), act}};
    if (f.table) data.insert(QStringLiteral("table"), *f.table);
    if (f.sessionId) data.insert(QStringLiteral("session"), *f.sessionId);
    if (f.orderId) data.insert(QStringLiteral("order"), *f.orderId);
    if (f.lines) data.insert(QStringLiteral("lines"), *f.lines);
    if (hasTotal) data.insert(QStringLiteral("total"), f.total->roundToWhole());
    if (f.approver) data.insert(QStringLiteral("approver"), *f.approver);
    if (f.result) data.insert(QStringLiteral("result"), *f.result);
    if (f.reason) data.insert(QStringLiteral("reason"), *f.reason);
    // Staff and device are left out here when unknown, whereas the record around these details
    // then says "System" and "Unknown".
    if (s.staffName) data.insert(QStringLiteral("staff"), *s.staffName);
    if (s.deviceId) data.insert(QStringLiteral("device"), *s.deviceId);
    const JsonValue extra = JsonValue::fromQJson(f.extra);
    for (const auto &[key, value] : extra.toObject()) data.insert(key, value);

    QStringList parts{summary};
    if (f.table) parts << *f.table;
    if (f.lines) parts << QString::number(*f.lines) + QStringLiteral(" dòng");
    if (hasTotal) parts << roundedTotal(*f.total) + QStringLiteral("đ");
    if (f.approver) parts << QStringLiteral("duyệt: ") + *f.approver;
    if (f.reason) parts << QStringLiteral("lý do: ") + *f.reason;
    if (f.result) parts << *f.result;

    logUserActionOrdered(parts.join(QStringLiteral(" · ")), data, QStringLiteral("action"), f.level, f.critical);
}

void AppLogger::action(const QString &act, const QString &summary) { action(act, summary, ActionFields()); }

// Both values are replaced together, so passing no staff name clears the earlier one. Records
// already queued keep their old store and are still sent to it.
void AppLogger::updateSession(const std::optional<QString> &storeId, const std::optional<QString> &staffName) {
    auto &s = state();
    s.storeId = storeId;
    s.staffName = staffName;
}

void AppLogger::setDeviceId(const std::optional<QString> &deviceId) { state().deviceId = deviceId; }
std::optional<QString> AppLogger::storeId() { return state().storeId; }
std::optional<QString> AppLogger::staffName() { return state().staffName; }
std::optional<QString> AppLogger::deviceId() { return state().deviceId; }

// Returns without waiting for the upload if another flush is already running; that one is only
// told to make a further pass. Completion therefore does not prove that the queue is empty.
QCoro::Task<> AppLogger::flushNow() { co_await flush(); }

void AppLogger::attachLifecycle() {
    auto &s = state();
    // Later calls keep the first observer, since a second one would report each state change
    // twice.
    if (!s.lifecycleObserver) s.lifecycleObserver = std::make_unique<LifecycleFlusher>();
}

void AppLogger::didChangeAppLifecycleState(LifecycleState lifecycle) {
    switch (lifecycle) {
    case LifecycleState::Hidden:
    case LifecycleState::Paused:
    case LifecycleState::Detached:
        // The process may end before the send completes. Records not yet confirmed are still in
        // the pending file for the next start.
        startFlush();
        break;
    case LifecycleState::Resumed:
    case LifecycleState::Inactive:
        break;
    }
}

// Meant to run once at start: the file is only read here and stays until a flush rewrites it, so a
// second call before then would queue the same records again.
QCoro::Task<> AppLogger::restorePending() {
    const auto path = pendingFile();
    if (!path) co_return;
    QFile f(*path);
    if (!f.exists() || !f.open(QIODevice::ReadOnly)) co_return;

    std::vector<JsonObject> kept;
    while (!f.atEnd()) {
        const QByteArray line = f.readLine().trimmed();
        if (line.isEmpty()) continue;
        QJsonParseError err;
        const QJsonDocument doc = QJsonDocument::fromJson(line, &err);
        // A line that is not a complete JSON object, such as one cut off in the middle of a write,
        // is skipped and the lines after it are still read.
        if (err.error != QJsonParseError::NoError || !doc.isObject()) continue;
        kept.push_back(restoredRecord(doc.object()));
    }
    if (kept.empty()) co_return;

    auto &s = state();
    std::deque<QueuedRecord> restored;
    // Ids are not stored in the file, so restored records draw new ones from the same counter and
    // cannot clash with records queued since the start.
    for (JsonObject &r : kept) restored.push_back({++s.nextId, std::move(r)});
    // Restored records are older than those logged since the start, so they go in front. This
    // keeps the sending order and makes them the first to go if the queue is over its cap.
    s.queue.insert(s.queue.begin(), std::make_move_iterator(restored.begin()),
                   std::make_move_iterator(restored.end()));
    trimQueueFront();
    // The short delay applies only if no timer is running yet; an entry logged earlier may already
    // have armed the longer one.
    startFlushTimer(kRestoreDelay);
}

// Removes the readable logs only. The pending file stays, so unsent cloud records are not lost.
QCoro::Task<> AppLogger::clearLocalLogs() {
    if (const auto dir = documentsFolder()) {
        const QString local = *dir + QLatin1Char('/') + kLocalFile;
        const QString old = *dir + QLatin1Char('/') + kOldFile;
        if (QFile::exists(local)) QFile::remove(local);
        if (QFile::exists(old)) QFile::remove(old);
    }
    co_return;
}

void AppLogger::setSender(Sender sender) { state().sender = std::move(sender); }

void AppLogger::setDocumentsDir(const QString &dir) { state().documentsDir = dir; }

// Not a plain getter: it creates the folder if needed, and gives an empty string when there is
// none to use.
QString AppLogger::documentsDir() { return documentsFolder().value_or(QString()); }

int AppLogger::queueLength() { return int(state().queue.size()); }

QJsonArray AppLogger::queueSnapshot() {
    QJsonArray out;
    for (const QueuedRecord &r : state().queue) out.append(JsonValue(r.fields).toQJson());
    return out;
}

bool AppLogger::flushTimerPending() {
    const auto &t = state().flushTimer;
    return t && t->isActive();
}

// Leaves the files on disk and keeps only the folder. The sender, the session, the lifecycle
// observer and the cached timer setting are all dropped.
void AppLogger::resetForTests() {
    auto &s = state();
    cancelFlushTimer();
    const auto documentsDir = s.documentsDir;
    // Taken before the assignment, which would set the counter back to 0 and let an upload or
    // timer from before the reset pass for a current one.
    const quint64 generation = s.generation + 1;
    s = LoggerState();
    s.documentsDir = documentsDir;
    s.generation = generation;
}
