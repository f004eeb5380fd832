#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

class SupabaseClient;

// Where a photo landed on Google Drive.
struct DriveUploadResult {
    QString fileId;
    std::optional<QString> viewLink;

    bool operator==(const DriveUploadResult &) const = default;
};

// Clock-in selfies and task proof photos in the store's own Google Drive folder. The gateway does
// the Drive work ("drive-photo-upload", "drive-photo-cleanup"), since only it may read the store's
// service-account key; these calls carry the member's store token. Nothing here throws: failures
// answer null (the caller then stores the photo with SupabaseStorageFallback) and print one
// diagnostic line.
class DriveService {
public:
    DriveService() = delete;

    // Into `subfolder` ("2025-03", or "ops_proofs/2025-03": one folder level per part, found or
    // created) under the store's "drive_folder_id" folder. Null when Drive is not configured for
    // the store or anything fails.
    static QCoro::Task<std::optional<DriveUploadResult>> uploadPhoto(SupabaseClient *client, QString fileName,
                                                                     QString filePath, QString storeId,
                                                                     QString subfolder);

    // Deletes the month folders ("yyyy-MM") that ended more than 90 days ago, in the root folder
    // and in its "ops_proofs" folder; any other folder is left alone.
    static QCoro::Task<> cleanupOldDrivePhotos(SupabaseClient *client, QString storeId);
};

// The back end's bucket "staff-photos", for photos that did not reach Drive. Requests carry the
// token applied to the back-end client (the store token), not the anonymous key.
class SupabaseStorageFallback {
public:
    SupabaseStorageFallback() = delete;

    // Stored as sanitizeKey(store) + "/" + sanitizeKey(file name) with a random suffix before the
    // extension ("s1/2025-03-05_08-30_An_<32 hex>.jpg"): the date prefix stays first for the
    // clean-up, and the public address cannot be guessed. Answers the public URL, or null.
    static QCoro::Task<std::optional<QString>> uploadPhoto(SupabaseClient *client, QString fileName, QByteArray bytes,
                                                           QString storeId);

    // Vietnamese letters to their ASCII base letters, then every character other than an ASCII
    // letter, digit, "_", "." or "-" to "_" (one per character).
    static QString sanitizeKey(const QString &text);
};

class SupabaseStorageFallbackCleanup {
public:
    SupabaseStorageFallbackCleanup() = delete;

    // Removes the store's fallback photos whose name starts with a date more than 90 days ago
    // (first 100 names, oldest first).
    static QCoro::Task<> cleanupOldAttendancePhotos(SupabaseClient *client, QString storeId);
};
