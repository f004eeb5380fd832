#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/utils/canonical_json.h"

struct AppPackageInfo;
class SupabaseClient;

// Feedback from inside the application: one row in `bug_reports`, with an optional screenshot
// in the bucket "bug-screenshots". Requests carry whatever token the back-end client has applied
// (the anonymous key when nobody is signed in). Nothing here throws.
class BugReporterService {
public:
    BugReporterService() = delete;

    // `description` is stored as given (the form puts "[<type>] " in front). True when the row
    // was inserted.
    static QCoro::Task<bool> submitReport(SupabaseClient *client, QString description,
                                          std::optional<QString> screenshotUrl, QString storeId, QString userId);

    // Uploads the JPEG at `imagePath` as "reports/bug_<ms since epoch>.jpg"; answers its public
    // URL, or null.
    static QCoro::Task<std::optional<QString>> uploadScreenshot(SupabaseClient *client, QString imagePath);

    // The report's "device_info", keys in their fixed order, all times from the one moment `now`.
    static JsonObject deviceInfo(const AppPackageInfo &package, const QString &storeId, const QString &userId,
                                 const QDateTime &now);
};
