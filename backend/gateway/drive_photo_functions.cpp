/*
 * Answers the two Drive calls, uploading a photo and deleting old month folders. Both go the same
 * way: checkDriveCall settles who asks and for which store, loadStoreDrive reads membership and
 * Drive settings from the database, and a DriveSession then does the work. Each of the first two
 * stages can end the call, so its result must be looked at before going on. The connection pool
 * and the token cache are shared between calls, and a DriveError on the way becomes a 502 reply.
 */
#include "backend/gateway/drive_photo_functions.h"

#include <QJsonDocument>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QUuid>

#include "backend/gateway/request_auth.h"
#include "backend/pg/caller_transaction.h"
#include "core/clock/clock.h"

Q_LOGGING_CATEGORY(lcDrive, "melvora.backend.drive")

namespace {

const QString kDrivePhotoDescription = QStringLiteral("Chấm công tự động — Melvora POS");
// The log line at the end of cleanup spells out 90 as well, so change both together.
constexpr int kDriveKeepDays = 90;
constexpr qsizetype kMaxFileNameChars = 200;

HttpReply driveRefusal(int status, const char *code, const QString &message) {
    return HttpReply::json(status, QJsonObject{{QStringLiteral("error"), QString::fromLatin1(code)},
                                               {QStringLiteral("message"), message}});
}

// Status 200, because a store without Drive is a normal state that the caller reads from the
// configured field.
HttpReply driveNotConfigured(const char *missing) {
    return HttpReply::json(200, QJsonObject{{QStringLiteral("configured"), false},
                                            {QStringLiteral("missing"), QString::fromLatin1(missing)}});
}

// A member's call for its own store, or the refusal to answer.
struct DriveCall {
    std::optional<HttpReply> refusal;
    QString storeId;
    QString userId;
    QJsonObject body;
};

// The checks run in a fixed order: method 405, login 401, body 400, store 403. The other fields
// count only when refusal is empty, since a refused call comes back with just what was filled in
// so far.
DriveCall checkDriveCall(const GatewayRequest &request, const RequestAuth &auth) {
    DriveCall call;
    const auto refuse = [&call](HttpReply reply) {
        call.refusal = std::move(reply);
        return call;
    };
    if (request.method != "POST") return refuse(driveRefusal(405, "METHOD_NOT_ALLOWED", QStringLiteral("Chỉ nhận POST")));
    call.userId = auth.claims.value(QStringLiteral("sub")).toString();
    const QString tokenStore = auth.claims.value(QStringLiteral("store_id")).toString();
    // QUuid::fromString gives a null id for text it can't read. This function tests both ids
    // because loadStoreDrive casts them to uuid in SQL, where a bad one would be a database error
    // instead of a clear refusal.
    if (auth.anonymous() || QUuid::fromString(call.userId).isNull())
        return refuse(driveRefusal(401, "UNAUTHORIZED", QStringLiteral("Cần đăng nhập bằng tài khoản của quán")));
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(request.body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject())
        return refuse(driveRefusal(400, "INVALID_REQUEST", QStringLiteral("Nội dung yêu cầu không hợp lệ")));
    call.body = doc.object();
    call.storeId = call.body.value(QStringLiteral("store_id")).toString();
    // The store in the body must be the one in the token, so a call that names another store never
    // reaches the database. A token without a store is refused as well.
    if (tokenStore.isEmpty() || call.storeId != tokenStore || QUuid::fromString(call.storeId).isNull())
        return refuse(driveRefusal(403, "STORE_MISMATCH", QStringLiteral("Không thuộc quán đang đăng nhập")));
    return call;
}

// The store's Drive set-up as the gateway's own login reads it, for a member only.
struct StoreDrive {
    bool member = false;
    const char *missing = nullptr;
    QJsonObject credentials;
    QString folderId;
};

StoreDrive loadStoreDrive(PgPool &pool, const DriveCall &call) {
    // The lease ends with this function, so it isn't held during the slow calls to Drive that
    // follow.
    PgPool::Lease db = pool.acquire();
    CallerTransaction tx(db, nullptr, true);
    const PgQueryResult r = tx.exec("SELECT app_gateway.drive_settings($1::uuid, $2::uuid)::text",
                                    {call.storeId.toUtf8(), call.userId.toUtf8()});
    tx.rollback();
    const QJsonObject settings = QJsonDocument::fromJson(r.bytes(0, 0)).object();
    StoreDrive drive;
    drive.member = settings.value(QStringLiteral("member")).toBool();
    // Membership is settled before the missing parts, so an outsider isn't told how the store is
    // set up.
    if (!drive.member) return drive;
    const QJsonValue key = settings.value(QStringLiteral("service_account"));
    drive.folderId = settings.value(QStringLiteral("folder_id")).toString();
    if (!key.isString()) {
        drive.missing = "service_account";
        return drive;
    }
    if (drive.folderId.isEmpty()) {
        drive.missing = "folder_id";
        return drive;
    }
    // Parse errors carry offsets only, never the text, so the key cannot reach a log.
    const QJsonDocument parsed = QJsonDocument::fromJson(key.toString().toUtf8());
    // Thrown rather than returned, so loadStoreDrive has to be called inside the callers' try,
    // where this becomes a 502.
    if (!parsed.isObject()) throw DriveError(QStringLiteral("Khóa tài khoản dịch vụ không phải đối tượng JSON"));
    drive.credentials = parsed.object();
    return drive;
}

HttpReply refusedNonMember() {
    return driveRefusal(403, "NOT_MEMBER", QStringLiteral("Bạn không còn là thành viên của quán này"));
}

HttpReply driveFailed(const char *step, const DriveError &e) {
    qCWarning(lcDrive).noquote() << "[DriveService]" << step << "error:" << e.message();
    return driveRefusal(502, "DRIVE_FAILED", e.message());
}

// Refuses control characters such as a line break, and invisible format characters such as the
// right-to-left override, which can make a name read differently from what it is.
bool plainFileName(const QString &s) {
    for (const QChar c : s)
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format) return false;
    return true;
}

// The month folders directly in `parentId` that ended before `cutoff` go, files and all; a
// folder of any other name is never touched, and a failed delete skips only that folder.
void deleteOldSubfolders(const QDateTime &cutoff, DriveSession &drive, const QString &parentId, QJsonArray &deleted,
                         QJsonArray &failed) {
    const QString query = QStringLiteral("%1 in parents and mimeType = %2 and trashed = false")
                              .arg(DriveSession::quoted(parentId), DriveSession::quoted(DriveSession::kFolderMime));
    // A failed listing isn't caught here: it leaves through cleanup's catch and the whole call
    // answers 502, even if some folders were deleted already.
    for (const QJsonValue &f : drive.listFiles(query, QStringLiteral("files(id,name)"))) {
        const QString id = f.toObject().value(QStringLiteral("id")).toString();
        const QString name = f.toObject().value(QStringLiteral("name")).toString();
        const std::optional<QDateTime> end = DrivePhotoFunctions::monthFolderEnd(name);
        // With 90 days kept, 2024-02 has its end at 2024-02-29 00:00 and goes once local time is
        // past 2024-05-29 00:00.
        if (!end || id.isEmpty() || !(*end < cutoff)) continue;
        try {
            drive.deleteFile(id);
            qCInfo(lcDrive).noquote() << "[DriveService] Xóa folder " + name + " (" + id + ")";
            deleted.append(QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("name"), name}});
        } catch (const DriveError &e) {
            qCWarning(lcDrive).noquote() << "[DriveService] Không thể xóa " + name + ": " + e.message();
            failed.append(QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("message"), e.message()}});
        }
    }
}

}  // namespace

DrivePhotoFunctions::DrivePhotoFunctions(PgPool &pool, DriveEndpoints endpoints)
    : m_pool(pool), m_endpoints(std::move(endpoints)) {}

std::optional<QDateTime> DrivePhotoFunctions::monthFolderEnd(const QString &name) {
    const QStringList parts = name.split(QLatin1Char('-'));
    if (parts.size() != 2) return std::nullopt;
    bool yearOk = false;
    bool monthOk = false;
    const int year = parts.at(0).toInt(&yearOk);
    const int month = parts.at(1).toInt(&monthOk);
    if (!yearOk || !monthOk) return std::nullopt;
    const QDate first(year, 1, 1);
    if (!first.isValid()) return std::nullopt;
    // 1 January plus the month number in months is the first day of the following month, and one
    // day less is the last of this one. For 2024-02 that is 1 March, then 29 February, so leap
    // years need no case of their own.
    const QDate last = first.addMonths(month).addDays(-1);
    if (!last.isValid()) return std::nullopt;
    return QDateTime(last, QTime(0, 0), Qt::LocalTime);
}

HttpReply DrivePhotoFunctions::upload(const GatewayRequest &request, const RequestAuth &auth) {
    DriveCall call = checkDriveCall(request, auth);
    if (call.refusal) return std::move(*call.refusal);

    // Allows a month, or a month under ops_proofs, so the path has one or two levels. A month such
    // as 2024-13 doesn't match.
    static const QRegularExpression subfolderForm(QStringLiteral("^(ops_proofs/)?[0-9]{4}-(0[1-9]|1[0-2])$"));
    const QString fileName = call.body.value(QStringLiteral("file_name")).toString();
    const QString subfolder = call.body.value(QStringLiteral("subfolder")).toString();
    const QJsonValue photo = call.body.value(QStringLiteral("photo"));
    if (fileName.trimmed().isEmpty() || fileName.size() > kMaxFileNameChars || !plainFileName(fileName))
        return driveRefusal(400, "INVALID_FILE_NAME", QStringLiteral("Tên ảnh không hợp lệ"));
    if (!subfolderForm.match(subfolder).hasMatch())
        return driveRefusal(400, "INVALID_FOLDER", QStringLiteral("Thư mục ảnh không hợp lệ"));
    if (!photo.isString()) return driveRefusal(400, "INVALID_PHOTO", QStringLiteral("Thiếu ảnh"));
    const QByteArray encodedPhoto = photo.toString().toLatin1();
    // Sizes the text before decoding it: three bytes take four characters, so 4194304 bytes need
    // at most 5592408.
    if (encodedPhoto.size() > (kMaxPhotoBytes + 2) / 3 * 4)
        return driveRefusal(413, "PHOTO_TOO_LARGE", QStringLiteral("Ảnh quá lớn (tối đa 4 MB)"));
    const auto decoded = QByteArray::fromBase64Encoding(encodedPhoto, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return driveRefusal(400, "INVALID_PHOTO", QStringLiteral("Ảnh không đọc được"));
    const QByteArray jpeg = *decoded;
    // The text limit rounds up to whole groups of three and would let 4194306 bytes through, two
    // too many, so the decoded size is tested too.
    if (jpeg.size() > kMaxPhotoBytes) return driveRefusal(413, "PHOTO_TOO_LARGE", QStringLiteral("Ảnh quá lớn (tối đa 4 MB)"));
    // JPEG data begins with these three bytes; the file name plays no part in the test.
    if (!jpeg.startsWith("\xff\xd8\xff")) return driveRefusal(415, "NOT_JPEG", QStringLiteral("Ảnh phải là tệp JPEG"));

    try {
        const StoreDrive store = loadStoreDrive(m_pool, call);
        if (!store.member) return refusedNonMember();
        if (store.missing) return driveNotConfigured(store.missing);
        DriveSession drive(m_endpoints, m_tokens, store.credentials);
        QString parentId = store.folderId;
        // Each folder becomes the parent of the next: ops_proofs/2024-05 finds or makes ops_proofs
        // in the store's folder, then 2024-05 inside that.
        for (const QString &level : subfolder.split(QLatin1Char('/'))) parentId = drive.getOrCreateFolder(level, parentId);
        const DriveFile file = drive.createFile(fileName, parentId, kDrivePhotoDescription, jpeg);
        qCInfo(lcDrive).noquote() << "[DriveService] Uploaded: " + file.id;
        return HttpReply::json(200, QJsonObject{{QStringLiteral("configured"), true},
                                                {QStringLiteral("file_id"), file.id},
                                                {QStringLiteral("view_link"),
                                                 file.viewLink ? QJsonValue(*file.viewLink) : QJsonValue(QJsonValue::Null)}});
    } catch (const DriveError &e) {
        return driveFailed("uploadPhoto", e);
    }
}

HttpReply DrivePhotoFunctions::cleanup(const GatewayRequest &request, const RequestAuth &auth) {
    DriveCall call = checkDriveCall(request, auth);
    if (call.refusal) return std::move(*call.refusal);
    try {
        const StoreDrive store = loadStoreDrive(m_pool, call);
        if (!store.member) return refusedNonMember();
        if (store.missing) return driveNotConfigured(store.missing);
        DriveSession drive(m_endpoints, m_tokens, store.credentials);
        const QDateTime cutoff = Clock::nowLocal().addDays(-kDriveKeepDays);
        QJsonArray deleted;
        QJsonArray failed;
        deleteOldSubfolders(cutoff, drive, store.folderId, deleted, failed);
        // Looked up and not created, so a store without ops_proofs stays without it. The first
        // pass left this folder alone because its name isn't a month. Both passes add to the same
        // two lists.
        if (const std::optional<QString> ops = drive.findFolder(QStringLiteral("ops_proofs"), store.folderId))
            deleteOldSubfolders(cutoff, drive, *ops, deleted, failed);
        qCInfo(lcDrive).noquote() << QStringLiteral("[DriveService] Cleanup hoàn tất (> 90 ngày)");
        return HttpReply::json(200, QJsonObject{{QStringLiteral("configured"), true},
                                                {QStringLiteral("deleted"), deleted},
                                                {QStringLiteral("failed"), failed}});
    } catch (const DriveError &e) {
        return driveFailed("cleanupOldDrivePhotos", e);
    }
}
