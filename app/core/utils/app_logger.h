#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <exception>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/utils/decimal.h"

// The one logger of the system: console, local file with rotation, and a cloud queue uploaded in
// batches to `app_logs` while a store is chosen. Logging never fails and never blocks the caller.
// Console lines go to the logging category "melvora.console". No upload timer is ever started
// while the environment variable MELVORA_NO_LOG_TIMERS is set (read on first use).
class AppLogger {
public:
    AppLogger() = delete;

    static void info(const QString &tag, const QString &message);
    static void warning(const QString &tag, const QString &message);
    // `error` and `stackTrace` are optional; pass the caught exception's text as `error`.
    static void error(const QString &tag, const QString &message,
                      const std::optional<QString> &error = std::nullopt,
                      const std::optional<QString> &stackTrace = std::nullopt);
    static void logUserAction(const QString &message, const QJsonObject &data, const QString &tag,
                              const QString &level = QStringLiteral("INFO"), bool critical = false);

    struct ActionFields {
        std::optional<QString> table;
        std::optional<QString> sessionId;
        std::optional<QString> orderId;
        std::optional<int> lines;
        std::optional<Decimal> total;  // rounded to whole đồng in the entry
        std::optional<QString> approver;
        std::optional<QString> result;
        std::optional<QString> reason;
        QJsonObject extra;
        QString level = QStringLiteral("INFO");
        bool critical = false;
    };
    // (Two overloads: a nested struct with member initialisers cannot be a default argument of
    // its own class's members.)
    static void action(const QString &act, const QString &summary, const ActionFields &fields);
    static void action(const QString &act, const QString &summary);

    static void updateSession(const std::optional<QString> &storeId, const std::optional<QString> &staffName);
    static void setDeviceId(const std::optional<QString> &deviceId);
    static std::optional<QString> storeId();
    static std::optional<QString> staffName();
    static std::optional<QString> deviceId();

    static QCoro::Task<> flushNow();
    // Uploads when the application is hidden, suspended or about to quit; only the first call
    // registers.
    static void attachLifecycle();
    static QCoro::Task<> restorePending();
    static QCoro::Task<> clearLocalLogs();

    // Application lifecycle states as the platform reports them.
    enum class LifecycleState { Resumed, Inactive, Hidden, Paused, Detached };
    static void didChangeAppLifecycleState(LifecycleState state);

    // The upload of one batch of cloud records of one store; throws on failure. The back-end
    // client installs the real one when it is initialised; until then uploads fail and records
    // stay queued.
    using Sender = std::function<QCoro::Task<>(const QString &storeId, const QJsonArray &batch)>;
    static void setSender(Sender sender);

    // Test hooks: the documents folder (default: the platform's documents directory), and a
    // reset of the process-wide state (all but the documents folder; the timer switch is read
    // from the environment again).
    static void setDocumentsDir(const QString &dir);
    static QString documentsDir();
    static int queueLength();
    static QJsonArray queueSnapshot();
    static bool flushTimerPending();
    static void resetForTests();
};
