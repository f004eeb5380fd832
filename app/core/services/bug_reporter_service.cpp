/*
 * Sends a bug report to the back end in two independent steps. uploadScreenshot stores an image
 * and answers its public URL, which fits the optional URL that submitReport writes into the report
 * row next to the text and the output of deviceInfo. Both catch standard exceptions, log them and
 * answer with false or no value, so a caller learns that a step failed but not why.
 */
#include "core/services/bug_reporter_service.h"

#include <QDebug>
#include <QFile>
#include <QJsonObject>
#include <QLocale>
#include <QSysInfo>

#include "core/services/postgrest_query.h"
#include "core/services/storage_client.h"
#include "core/services/supabase_client.h"
#include "core/utils/app_error.h"
#include "core/clock/clock.h"
#include "platform/app_package_info.h"

namespace {

// Called inside the try blocks below, so a missing client ends as an ordinary logged failure.
SupabaseClient *backend(SupabaseClient *client) {
    if (!client) throw StateError(QStringLiteral("Chưa kết nối máy chủ"));
    return client;
}

QString operatingSystem() {
#if defined(Q_OS_WIN)
    return QStringLiteral("windows");
#elif defined(Q_OS_MACOS)
    return QStringLiteral("macos");
#elif defined(Q_OS_LINUX)
    return QStringLiteral("linux");
#else
    return QSysInfo::kernelType();
#endif
}

}  // namespace

JsonObject BugReporterService::deviceInfo(const AppPackageInfo &package, const QString &storeId,
                                          const QString &userId, const QDateTime &now) {
    // The written times are local and carry no zone offset; the epoch milliseconds in "timestamp"
    // fix the exact moment.
    const QDateTime local = now.toLocalTime();
    // Also forms the trace id: 1700000000000 gives "TRACE-1700000000000". Two reports in the same
    // millisecond would share it.
    const qint64 ms = now.toMSecsSinceEpoch();
    // QDateTime holds milliseconds, so the microsecond digits, written only when not zero, never are.
    JsonObject info{
        {QStringLiteral("app_version"), package.version},
        {QStringLiteral("build_number"), package.buildNumber},
        {QStringLiteral("app_name"), package.appName},
        {QStringLiteral("reported_at"), local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"))},
        {QStringLiteral("store_id"), storeId},
        {QStringLiteral("user_id"), userId},
        {QStringLiteral("system_logs"),
         JsonObject{{QStringLiteral("timestamp"), ms},
                    {QStringLiteral("formatted_time"), local.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"))},
                    {QStringLiteral("session_active"), !userId.isEmpty()},
                    {QStringLiteral("store_linked"), !storeId.isEmpty()},
                    {QStringLiteral("trace_id"), QStringLiteral("TRACE-") + QString::number(ms)}}},
    };
    info.insert(QStringLiteral("os"), operatingSystem());
    info.insert(QStringLiteral("os_version"), QSysInfo::prettyProductName());
    info.insert(QStringLiteral("locale"), QLocale::system().name());
    return info;
}

QCoro::Task<bool> BugReporterService::submitReport(SupabaseClient *backendClient, QString description,
                                                   std::optional<QString> screenshotUrl, QString storeId,
                                                   QString userId) {
    try {
        SupabaseClient *client = backend(backendClient);
        const JsonObject info = deviceInfo(AppPackageInfo::current(), storeId, userId, Clock::now());
        // A report without a screenshot gets an explicit JSON null in "screenshot_url", not an
        // empty string. The store and user ids are written as given, even when empty.
        const QJsonObject row{
            {QStringLiteral("user_id"), userId},
            {QStringLiteral("store_id"), storeId},
            {QStringLiteral("description"), description},
            {QStringLiteral("screenshot_url"), screenshotUrl ? QJsonValue(*screenshotUrl) : QJsonValue(QJsonValue::Null)},
            {QStringLiteral("device_info"), JsonValue(info).toQJson()},
            {QStringLiteral("screen_name"), QStringLiteral("Settings > Gửi phản hồi")},
            {QStringLiteral("status"), QStringLiteral("open")},
        };
        co_await client->from(QStringLiteral("bug_reports")).insert(row).execute();
        co_return true;
    } catch (const std::exception &e) {
        qWarning().noquote() << "[BugReporter] Submit error: " + errorText(e);
    }
    co_return false;
}

QCoro::Task<std::optional<QString>> BugReporterService::uploadScreenshot(SupabaseClient *backendClient,
                                                                         QString imagePath) {
    try {
        SupabaseClient *client = backend(backendClient);
        QFile file(imagePath);
        // Thrown to reach the handler below, so an unreadable image gives no value just like a
        // failed upload.
        if (!file.open(QIODevice::ReadOnly)) throw AppException(QStringLiteral("Không đọc được ảnh: ") + file.errorString());
        // The whole image is held in memory, so the file can be closed before the upload starts.
        const QByteArray bytes = file.readAll();
        file.close();
        // The name comes from the clock in milliseconds alone, for example
        // "reports/bug_1700000000000.jpg"; the name of the local file is not used.
        const QString path = QStringLiteral("reports/bug_") + QString::number(Clock::nowMs()) + QStringLiteral(".jpg");
        StorageBucket bucket = client->storage().from(QStringLiteral("bug-screenshots"));
        // The upload uses the authorization of the client's REST calls. When that is empty, the
        // bucket keeps the headers it was made with.
        const QString authorization = client->restHeader(QStringLiteral("Authorization"));
        if (!authorization.isEmpty()) bucket.setHeader(QStringLiteral("Authorization"), authorization);
        const QString contentType = QStringLiteral("image/jpeg");
        const QString cacheControl = QStringLiteral("3600");
        co_await bucket.upload(path, bytes, contentType, true, cacheControl);
        co_return bucket.getPublicUrl(path);
    } catch (const std::exception &e) {
        qWarning().noquote() << "[BugReporter] Upload error: " + errorText(e);
    }
    // Reached just after a failure; the empty value can go straight into submitReport, which then
    // stores null.
    co_return std::nullopt;
}
