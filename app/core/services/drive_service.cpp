/*
 * Sends staff photos to Google Drive through gateway functions, or to a storage bucket, and clears
 * old ones from both. The helpers throw on a missing client, a missing store or a refused call;
 * the four public coroutines catch that, log it and answer null or just end. The Drive path runs
 * callDrive, then configured, then reads the answer. The bucket path builds its folder with
 * storeFolder for upload and clean-up alike, so both look in the same place.
 */
#include "core/services/drive_service.h"

#include <QDebug>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <chrono>

#include "core/services/functions_client.h"
#include "core/services/storage_client.h"
#include "core/services/supabase_client.h"
#include "core/utils/app_error.h"
#include "core/clock/clock.h"

namespace {

const QString kStaffBucket = QStringLiteral("staff-photos");
// Used by the bucket clean-up alone. The Drive clean-up sends no age to the gateway, so changing
// this number leaves Drive's own limit as it was.
constexpr int kKeepDays = 90;
// The gateway may make several bounded requests to Google for one upload.
constexpr std::chrono::seconds kDriveCallTimeout{90};

// Checks the pointer before its first use. Callers run this inside their try block, so a null
// client ends as a log line and not as a crash.
SupabaseClient *driveBackend(SupabaseClient *client) {
    if (!client) throw StateError(QStringLiteral("Chưa kết nối máy chủ"));
    return client;
}

// A Drive function of the gateway, called with the member's store token.
QCoro::Task<QJsonObject> callDrive(SupabaseClient *client, QString name, QJsonObject body) {
    HttpHeaders headers;
    // With no token the header is left out, and invoke then sends its default, the anonymous key.
    const QString authorization = driveBackend(client)->restHeader(QStringLiteral("Authorization"));
    if (!authorization.isEmpty()) headers.set(QStringLiteral("Authorization"), authorization);
    try {
        const FunctionResponse response = co_await client->functions().invoke(name, body, headers, kDriveCallTimeout);
        // An answer that is not a JSON object becomes an empty one, which configured() then reads
        // as "not set up".
        co_return response.data.toObject();
    } catch (const FunctionException &e) {
        // The function's own "message" is worded for the log better than a status dump, so it
        // replaces the exception. Details that are not an object, or that lack the message, give
        // an empty string here and the original exception goes on unchanged.
        const QString message = e.details().toObject().value(QStringLiteral("message")).toString();
        if (message.isEmpty()) throw;
        throw AppException(message);
    }
}

// True when the store has Drive set up; else prints which part is missing.
bool configured(const QJsonObject &answer, bool quiet) {
    // A missing or non-boolean "configured" counts as false. The upload passes quiet = false to
    // log the reason; the clean-up passes true and just stops.
    if (answer.value(QStringLiteral("configured")).toBool()) return true;
    if (quiet) return false;
    if (answer.value(QStringLiteral("missing")).toString() == QLatin1String("folder_id")) {
        qDebug().noquote() << QStringLiteral("[DriveService] No folder ID found");
    } else {
        qDebug().noquote() << QStringLiteral("[DriveService] No credentials found — fallback to Supabase Storage");
    }
    return false;
}

// Four 32-bit words are 16 bytes, which print as 32 hex digits.
QString randomSuffix() {
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(words), sizeof(words)).toHex());
}

// "name.jpg" -> "name_<random>.jpg"
QString withRandomSuffix(const QString &name) {
    // The last dot marks the extension: "a.b.jpg" becomes "a.b_<hex>.jpg". With no dot (-1) or
    // only a leading one (0) there is no extension to protect, so the suffix goes at the end.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString suffix = QLatin1Char('_') + randomSuffix();
    if (dot <= 0) return name + suffix;
    return name.left(dot) + suffix + name.mid(dot);
}

// The client must not be null; callers pass it through driveBackend first. The token is asked for
// each time a bucket handle is made, so keep no handle for later calls.
StorageBucket staffPhotos(SupabaseClient *client) {
    StorageBucket bucket = client->storage().from(kStaffBucket);
    const QString authorization = client->restHeader(QStringLiteral("Authorization"));
    if (!authorization.isEmpty()) bucket.setHeader(QStringLiteral("Authorization"), authorization);
    return bucket;
}

// sanitizeKey gives one character for each one it reads, so the folder is empty only when the
// store id is.
QString storeFolder(const QString &storeId) {
    const QString folder = SupabaseStorageFallback::sanitizeKey(storeId);
    // Without a store the key would land outside every store's folder.
    if (folder.isEmpty()) throw StateError(QStringLiteral("Chưa chọn cửa hàng"));
    return folder;
}

// Built once, on the first call. Each key is a single QChar, so only composed letters match: an
// "a" followed by a separate accent mark comes out of sanitizeKey as "a_".
const QHash<QChar, QChar> &vietnameseLetters() {
    static const QHash<QChar, QChar> table = [] {
        const std::pair<const char *, char> groups[] = {
            {"àáạảãâầấậẩẫăằắặẳẵ", 'a'}, {"ÀÁẠẢÃÂẦẤẬẨẪĂẰẮẶẲẴ", 'A'}, {"èéẹẻẽêềếệểễ", 'e'},
            {"ÈÉẸẺẼÊỀẾỆỂỄ", 'E'},       {"òóọỏõôồốộổỗơờớợởỡ", 'o'}, {"ÒÓỌỎÕÔỒỐỘỔỖƠỜỚỢỞỠ", 'O'},
            {"ùúụủũưừứựửữ", 'u'},       {"ÙÚỤỦŨƯỪỨỰỬỮ", 'U'},       {"ìíịỉĩ", 'i'},
            {"ÌÍỊỈĨ", 'I'},             {"đ", 'd'},                 {"Đ", 'D'},
            {"ỳýỵỷỹ", 'y'},             {"ỲÝỴỶỸ", 'Y'},
        };
        QHash<QChar, QChar> t;
        for (const auto &[letters, base] : groups) {
            for (QChar c : QString::fromUtf8(letters)) t.insert(c, QLatin1Char(base));
        }
        return t;
    }();
    return table;
}

// "/" is not in the set, so neither a store id nor a file name can add a folder level to a key.
bool keepsInKey(char32_t c) {
    return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9') || c == U'_' ||
           c == U'.' || c == U'-';
}

}  // namespace

// Reads the whole file into memory and posts it in one JSON body. A null answer covers both "not
// configured" and any failure, so the caller needs one test before it turns to the fallback.
QCoro::Task<std::optional<DriveUploadResult>> DriveService::uploadPhoto(SupabaseClient *client, QString fileName,
                                                                        QString filePath, QString storeId,
                                                                        QString subfolder) {
    try {
        QFile file(filePath);
        if (!file.open(QIODevice::ReadOnly)) {
            throw AppException(QStringLiteral("Không đọc được ảnh: ") + file.errorString());
        }
        const QByteArray bytes = file.readAll();
        file.close();
        // Named: GCC 12 mishandles braced temporaries in co_await.
        QJsonObject body;
        body.insert(QStringLiteral("store_id"), storeId);
        body.insert(QStringLiteral("file_name"), fileName);
        body.insert(QStringLiteral("subfolder"), subfolder);
        // JSON cannot hold raw bytes; Base64 turns every 3 bytes into 4 characters, so a 3 MB
        // photo adds about 4 MB to the request.
        body.insert(QStringLiteral("photo"), QString::fromLatin1(bytes.toBase64()));
        const QString function = QStringLiteral("drive-photo-upload");
        const QJsonObject answer = co_await callDrive(client, function, std::move(body));
        if (!configured(answer, false)) co_return std::nullopt;
        DriveUploadResult result;
        result.fileId = answer.value(QStringLiteral("file_id")).toString();
        // Without a file id the upload cannot be referred to later, so it counts as failed; the
        // catch below turns this into null.
        if (result.fileId.isEmpty()) throw AppException(QStringLiteral("Google Drive không trả về mã tệp"));
        // The link is optional: when it is missing or not a string, viewLink stays null and the
        // upload still succeeds.
        const QJsonValue link = answer.value(QStringLiteral("view_link"));
        if (link.isString()) result.viewLink = link.toString();
        qDebug().noquote() << "[DriveService] Uploaded: " + result.fileId;
        co_return result;
    } catch (const std::exception &e) {
        qWarning().noquote() << "[DriveService] uploadPhoto error: " + errorText(e);
    }
    co_return std::nullopt;
}

QCoro::Task<> DriveService::cleanupOldDrivePhotos(SupabaseClient *client, QString storeId) {
    try {
        QJsonObject body;
        body.insert(QStringLiteral("store_id"), storeId);
        const QString function = QStringLiteral("drive-photo-cleanup");
        // The gateway picks and deletes the folders; the code here only logs what it reports.
        const QJsonObject answer = co_await callDrive(client, function, std::move(body));
        if (!configured(answer, true)) co_return;
        for (const QJsonValue &f : answer.value(QStringLiteral("deleted")).toArray()) {
            const QJsonObject folder = f.toObject();
            qDebug().noquote() << "[DriveService] Xóa folder " + folder.value(QStringLiteral("name")).toString() + " (" +
                                      folder.value(QStringLiteral("id")).toString() + ")";
        }
        // Folders that could not be deleted arrive inside a successful answer, so they are logged
        // one by one and do not end the clean-up as an error.
        for (const QJsonValue &f : answer.value(QStringLiteral("failed")).toArray()) {
            const QJsonObject folder = f.toObject();
            qWarning().noquote() << "[DriveService] Không thể xóa " + folder.value(QStringLiteral("name")).toString() +
                                        ": " + folder.value(QStringLiteral("message")).toString();
        }
        qDebug().noquote() << QStringLiteral("[DriveService] Cleanup hoàn tất (> 90 ngày)");
    } catch (const std::exception &e) {
        qWarning().noquote() << "[DriveService] cleanupOldDrivePhotos error: " + errorText(e);
    }
}

QCoro::Task<std::optional<QString>> SupabaseStorageFallback::uploadPhoto(SupabaseClient *backendClient,
                                                                         QString fileName, QByteArray bytes,
                                                                         QString storeId) {
    try {
        SupabaseClient *client = driveBackend(backendClient);
        // The name is cleaned first and the suffix added after it, so the leading date survives:
        // "2025-03-05_Ân.jpg" in store "s1" becomes "s1/2025-03-05_An_<hex>.jpg".
        // cleanupOldAttendancePhotos depends on those first ten characters.
        const QString key = storeFolder(storeId) + QLatin1Char('/') + withRandomSuffix(sanitizeKey(fileName));
        const StorageBucket bucket = staffPhotos(client);
        const QString contentType = QStringLiteral("image/jpeg");
        const QString cacheControl = QStringLiteral("3600");
        // A failed upload throws here, so no address is returned for a photo that is not stored.
        co_await bucket.upload(key, bytes, contentType, true, cacheControl);
        co_return bucket.getPublicUrl(key);
    } catch (const std::exception &e) {
        qWarning().noquote() << "[SupabaseStorage] upload error: " + errorText(e);
    }
    co_return std::nullopt;
}

// "Đỗ Hà.jpg" becomes "Do_Ha.jpg". The letter table is tried before the ASCII test, otherwise each
// accented letter would turn into "_".
QString SupabaseStorageFallback::sanitizeKey(const QString &text) {
    const QHash<QChar, QChar> &letters = vietnameseLetters();
    QString out;
    out.reserve(text.size());
    // Walking whole code points makes an emoji, which takes two QChars, a single "_".
    for (char32_t c : text.toUcs4()) {
        // A QChar holds 16 bits; a larger code point would be cut down and could match the wrong
        // letter.
        if (c <= 0xFFFF) {
            const auto it = letters.constFind(QChar(char16_t(c)));
            if (it != letters.constEnd()) {
                out.append(*it);
                continue;
            }
        }
        // The narrowing cast is reached only for characters keepsInKey accepts, which are all
        // ASCII.
        out.append(keepsInKey(c) ? QChar(char16_t(c)) : QLatin1Char('_'));
    }
    return out;
}

QCoro::Task<> SupabaseStorageFallbackCleanup::cleanupOldAttendancePhotos(SupabaseClient *backendClient,
                                                                         QString storeId) {
    try {
        SupabaseClient *client = driveBackend(backendClient);
        // The cutoff keeps the time of day. At 09:00 on 2025-06-10 it is 09:00 on 2025-03-12; a
        // photo counts from midnight of its day, so those of 2025-03-12 go and those of 2025-03-13
        // stay.
        const QDateTime cutoff = Clock::nowLocal().addDays(-kKeepDays);
        const QString folder = storeFolder(storeId);
        const StorageBucket bucket = staffPhotos(client);
        const StorageSortBy byName;  // named: GCC 12 mishandles braced temporaries in co_await
        const QJsonArray entries = co_await bucket.list(folder, 100, 0, byName);
        QStringList old;
        for (const QJsonValue &entry : entries) {
            const QString name = entry.toObject().value(QStringLiteral("name")).toString();
            // Names too short for a date, or whose first ten characters are not one, are left in
            // place.
            if (name.size() < 10) continue;
            const QDate day = QDate::fromString(name.left(10), QStringLiteral("yyyy-MM-dd"));
            if (!day.isValid() || !(QDateTime(day, QTime(0, 0), Qt::LocalTime) < cutoff)) continue;
            // The listing gives names inside the folder, while removal takes full keys.
            old << folder + QLatin1Char('/') + name;
        }
        if (old.isEmpty()) co_return;
        co_await bucket.remove(old);
        qDebug().noquote() << QStringLiteral("[SupabaseStorage] Xóa %1 ảnh chấm công > %2 ngày").arg(old.size()).arg(kKeepDays);
    } catch (const std::exception &e) {
        qWarning().noquote() << "[SupabaseStorage] cleanup error: " + errorText(e);
    }
}
