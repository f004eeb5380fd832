#include "core/services/drive_service.h"

#include <QDebug>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QUrl>
#include <QUuid>
#include <memory>

#include "core/services/postgrest_query.h"
#include "core/services/qt_http_client.h"
#include "core/services/service_account_jwt.h"
#include "core/services/storage_client.h"
#include "core/services/supabase_client.h"
#include "core/utils/app_error.h"
#include "core/clock/clock.h"

namespace {

const QString kFolderMime = QStringLiteral("application/vnd.google-apps.folder");
const QString kDriveScope = QStringLiteral("https://www.googleapis.com/auth/drive.file");
const QString kDescription = QStringLiteral("Chấm công tự động — Melvora POS");
const QString kStaffBucket = QStringLiteral("staff-photos");
constexpr int kKeepDays = 90;

std::optional<DriveService::Endpoints> &endpointsOverride() {
    static std::optional<DriveService::Endpoints> value;
    return value;
}

DriveService::Endpoints endpoints() {
    DriveService::Endpoints e = endpointsOverride().value_or(DriveService::Endpoints{});
    if (!e.makeHttp) e.makeHttp = [] { return std::make_shared<QtHttpClient>(); };
    return e;
}

SupabaseClient *driveBackend(SupabaseClient *client) {
    if (!client) throw StateError(QStringLiteral("Chưa kết nối máy chủ"));
    return client;
}

// A value of the Drive query language: quoted, with quote and backslash escaped.
QString quoted(QString value) {
    value.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    value.replace(QLatin1Char('\''), QLatin1String("\\'"));
    return QLatin1Char('\'') + value + QLatin1Char('\'');
}

QByteArray encoded(const QString &value) { return QUrl::toPercentEncoding(value); }

// The store's own service-account row: the settings row is read with the store condition, so
// another store's key can never be picked up.
QCoro::Task<std::optional<QJsonObject>> loadCredentials(SupabaseClient *client, QString storeId) {
    try {
        const PostgrestResponse response = co_await driveBackend(client)
                                               ->from(QStringLiteral("app_settings"))
                                               .select(QStringLiteral("value"))
                                               .eq(QStringLiteral("store_id"), storeId)
                                               .eq(QStringLiteral("key"), QStringLiteral("drive_service_account"))
                                               .maybeSingle()
                                               .execute();
        if (!response.data.isObject()) co_return std::nullopt;
        const QJsonValue value = response.data.toObject().value(QStringLiteral("value"));
        // Parse errors carry offsets only, never the text, so the key cannot reach the console.
        const QJsonDocument doc = QJsonDocument::fromJson(value.toString().toUtf8());
        if (!doc.isObject()) throw AppException(QStringLiteral("Khóa tài khoản dịch vụ không phải đối tượng JSON"));
        co_return doc.object();
    } catch (const std::exception &e) {
        qWarning().noquote() << "[DriveService] loadCredentials error: " + errorText(e);
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> loadFolderId(SupabaseClient *client, QString storeId) {
    const PostgrestResponse response = co_await driveBackend(client)
                                           ->from(QStringLiteral("app_settings"))
                                           .select(QStringLiteral("value"))
                                           .eq(QStringLiteral("store_id"), storeId)
                                           .eq(QStringLiteral("key"), QStringLiteral("drive_folder_id"))
                                           .maybeSingle()
                                           .execute();
    if (!response.data.isObject()) co_return std::nullopt;
    const QJsonValue value = response.data.toObject().value(QStringLiteral("value"));
    if (!value.isString()) co_return std::nullopt;
    co_return value.toString();
}

// One authorised Drive session; made per upload or clean-up, its token forgotten with it.
class DriveApi {
public:
    explicit DriveApi(DriveService::Endpoints endpoints)
        : m_endpoints(std::move(endpoints)), m_http(m_endpoints.makeHttp()) {}

    QCoro::Task<> authorize(const QJsonObject &credentials) {
        ServiceAccountJwt::Claims claims;
        claims.clientEmail = credentials.value(QStringLiteral("client_email")).toString();
        claims.privateKeyId = credentials.value(QStringLiteral("private_key_id")).toString();
        claims.scope = kDriveScope;
        // The audience is the endpoint the assertion is sent to, never a URL from the key file.
        claims.audience = m_endpoints.tokenUrl;
        claims.issuedAt = Clock::now();
        const QString privateKey = credentials.value(QStringLiteral("private_key")).toString();
        if (claims.clientEmail.isEmpty() || privateKey.isEmpty()) {
            throw AppException(QStringLiteral("Khóa tài khoản dịch vụ thiếu client_email hoặc private_key"));
        }
        const QByteArray assertion = ServiceAccountJwt::assertion(claims, privateKey.toUtf8());

        HttpRequest request;
        request.method = "POST";
        request.url = QUrl(m_endpoints.tokenUrl);
        request.headers.set(QStringLiteral("Content-Type"), QStringLiteral("application/x-www-form-urlencoded"));
        request.body = "grant_type=" + encoded(QStringLiteral("urn:ietf:params:oauth:grant-type:jwt-bearer")) +
                       "&assertion=" + assertion;
        const HttpResponse response = co_await m_http->send(std::move(request));
        const QJsonObject answer = QJsonDocument::fromJson(response.body).object();
        if (response.statusCode != 200) {
            // Google's error code and description name the fault, never the token or the key.
            throw AppException(QStringLiteral("Google từ chối cấp quyền (HTTP %1: %2 %3)")
                                   .arg(response.statusCode)
                                   .arg(answer.value(QStringLiteral("error")).toString(),
                                        answer.value(QStringLiteral("error_description")).toString())
                                   .trimmed());
        }
        m_accessToken = answer.value(QStringLiteral("access_token")).toString();
        if (m_accessToken.isEmpty()) throw AppException(QStringLiteral("Google không cấp mã truy cập"));
    }

    QCoro::Task<QJsonArray> listFiles(QString query, QString fields) {
        HttpRequest request = apiRequest("GET", "/drive/v3/files?q=" + encoded(query) + "&spaces=drive&fields=" +
                                                    encoded(fields));
        const QJsonObject answer = co_await sendJson(std::move(request));
        co_return answer.value(QStringLiteral("files")).toArray();
    }

    QCoro::Task<QString> createFolder(QString name, QString parentId) {
        HttpRequest request = apiRequest("POST", "/drive/v3/files?fields=id");
        request.headers.set(QStringLiteral("Content-Type"), QStringLiteral("application/json; charset=UTF-8"));
        request.body = QJsonDocument(QJsonObject{{QStringLiteral("name"), name},
                                                 {QStringLiteral("mimeType"), kFolderMime},
                                                 {QStringLiteral("parents"), QJsonArray{parentId}}})
                           .toJson(QJsonDocument::Compact);
        const QJsonObject answer = co_await sendJson(std::move(request));
        const QString id = answer.value(QStringLiteral("id")).toString();
        if (id.isEmpty()) throw AppException(QStringLiteral("Google Drive không trả về mã thư mục"));
        co_return id;
    }

    QCoro::Task<DriveUploadResult> createFile(QString name, QString parentId, QByteArray bytes) {
        HttpRequest request = apiRequest("POST", "/upload/drive/v3/files?uploadType=multipart&fields=" +
                                                     encoded(QStringLiteral("id,webViewLink")));
        const QByteArray boundary = "melvora_" + QUuid::createUuid().toString(QUuid::Id128).toLatin1();
        const QByteArray metadata = QJsonDocument(QJsonObject{{QStringLiteral("name"), name},
                                                              {QStringLiteral("parents"), QJsonArray{parentId}},
                                                              {QStringLiteral("description"), kDescription}})
                                        .toJson(QJsonDocument::Compact);
        QByteArray body;
        body += "--" + boundary + "\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n" + metadata + "\r\n";
        body += "--" + boundary + "\r\nContent-Type: image/jpeg\r\nContent-Length: " +
                QByteArray::number(bytes.size()) + "\r\n\r\n";
        body += bytes;
        body += "\r\n--" + boundary + "--\r\n";
        request.headers.set(QStringLiteral("Content-Type"),
                            QStringLiteral("multipart/related; boundary=") + QString::fromLatin1(boundary));
        request.body = std::move(body);
        request.bodyKind = HttpRequest::BodyKind::Multipart;
        const QJsonObject answer = co_await sendJson(std::move(request));
        DriveUploadResult result;
        result.fileId = answer.value(QStringLiteral("id")).toString();
        if (result.fileId.isEmpty()) throw AppException(QStringLiteral("Google Drive không trả về mã tệp"));
        const QJsonValue link = answer.value(QStringLiteral("webViewLink"));
        if (link.isString()) result.viewLink = link.toString();
        co_return result;
    }

    QCoro::Task<> deleteFile(QString id) {
        co_await sendJson(apiRequest("DELETE", "/drive/v3/files/" + encoded(id)));
    }

private:
    HttpRequest apiRequest(QByteArray method, const QByteArray &pathAndQuery) const {
        HttpRequest request;
        request.method = std::move(method);
        request.url = QUrl::fromEncoded(m_endpoints.apiBaseUrl.toUtf8() + pathAndQuery, QUrl::StrictMode);
        request.headers.set(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + m_accessToken);
        return request;
    }

    QCoro::Task<QJsonObject> sendJson(HttpRequest request) {
        const HttpResponse response = co_await m_http->send(std::move(request));
        const QJsonObject answer = QJsonDocument::fromJson(response.body).object();
        if (response.statusCode < 200 || response.statusCode > 299) {
            const QString message = answer.value(QStringLiteral("error")).toObject().value(QStringLiteral("message")).toString();
            throw AppException(QStringLiteral("Google Drive trả về mã HTTP %1 %2").arg(response.statusCode).arg(message).trimmed());
        }
        co_return answer;
    }

    DriveService::Endpoints m_endpoints;
    HttpClientPtr m_http;
    QString m_accessToken;
};

QString folderQuery(const QString &name, const QString &parentId) {
    return QStringLiteral("name = %1 and %2 in parents and mimeType = %3 and trashed = false")
        .arg(quoted(name), quoted(parentId), quoted(kFolderMime));
}

QCoro::Task<std::optional<QString>> findFolder(DriveApi &api, QString name, QString parentId) {
    const QJsonArray files = co_await api.listFiles(folderQuery(name, parentId), QStringLiteral("files(id)"));
    for (const QJsonValue &f : files) {
        const QString id = f.toObject().value(QStringLiteral("id")).toString();
        if (!id.isEmpty()) co_return id;
    }
    co_return std::nullopt;
}

QCoro::Task<QString> getOrCreateFolder(DriveApi &api, QString name, QString parentId) {
    if (const std::optional<QString> found = co_await findFolder(api, name, parentId)) co_return *found;
    co_return co_await api.createFolder(name, parentId);
}

// The last day of a "yyyy-MM" folder's month at local midnight; nullopt for any other name.
std::optional<QDateTime> monthFolderEnd(const QString &name) {
    const QStringList parts = name.split(QLatin1Char('-'));
    if (parts.size() != 2) return std::nullopt;
    bool yearOk = false;
    bool monthOk = false;
    const int year = parts.at(0).toInt(&yearOk);
    const int month = parts.at(1).toInt(&monthOk);
    if (!yearOk || !monthOk) return std::nullopt;
    const QDate first(year, 1, 1);
    if (!first.isValid()) return std::nullopt;
    const QDate last = first.addMonths(month).addDays(-1);
    if (!last.isValid()) return std::nullopt;
    return QDateTime(last, QTime(0, 0), Qt::LocalTime);
}

QCoro::Task<> deleteOldSubfolders(QDateTime cutoff, DriveApi &api, QString parentId) {
    const QString query = QStringLiteral("%1 in parents and mimeType = %2 and trashed = false")
                              .arg(quoted(parentId), quoted(kFolderMime));
    const QJsonArray folders = co_await api.listFiles(query, QStringLiteral("files(id,name)"));
    for (const QJsonValue &f : folders) {
        const QString id = f.toObject().value(QStringLiteral("id")).toString();
        const QString name = f.toObject().value(QStringLiteral("name")).toString();
        const std::optional<QDateTime> end = monthFolderEnd(name);
        if (!end || id.isEmpty() || !(*end < cutoff)) continue;
        QString failure;
        try {
            co_await api.deleteFile(id);
        } catch (const std::exception &e) {
            failure = errorText(e);
        }
        if (failure.isEmpty()) {
            qDebug().noquote() << "[DriveService] Xóa folder " + name + " (" + id + ")";
        } else {
            qWarning().noquote() << "[DriveService] Không thể xóa " + name + ": " + failure;
        }
    }
}

QString randomSuffix() {
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(words), sizeof(words)).toHex());
}

// "name.jpg" -> "name_<random>.jpg"
QString withRandomSuffix(const QString &name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString suffix = QLatin1Char('_') + randomSuffix();
    if (dot <= 0) return name + suffix;
    return name.left(dot) + suffix + name.mid(dot);
}

StorageBucket staffPhotos(SupabaseClient *client) {
    StorageBucket bucket = client->storage().from(kStaffBucket);
    const QString authorization = client->restHeader(QStringLiteral("Authorization"));
    if (!authorization.isEmpty()) bucket.setHeader(QStringLiteral("Authorization"), authorization);
    return bucket;
}

QString storeFolder(const QString &storeId) {
    const QString folder = SupabaseStorageFallback::sanitizeKey(storeId);
    // Without a store the key would land outside every store's folder.
    if (folder.isEmpty()) throw StateError(QStringLiteral("Chưa chọn cửa hàng"));
    return folder;
}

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

bool keepsInKey(char32_t c) {
    return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9') || c == U'_' ||
           c == U'.' || c == U'-';
}

}  // namespace

void DriveService::setEndpointsForTests(std::optional<Endpoints> e) { endpointsOverride() = std::move(e); }

QCoro::Task<std::optional<DriveUploadResult>> DriveService::uploadPhoto(SupabaseClient *client, QString fileName,
                                                                        QString filePath, QString storeId,
                                                                        QString subfolder) {
    try {
        std::optional<QJsonObject> credentials = co_await loadCredentials(client, storeId);
        if (!credentials) {
            qDebug().noquote() << QStringLiteral("[DriveService] No credentials found — fallback to Supabase Storage");
            co_return std::nullopt;
        }
        const std::optional<QString> rootId = co_await loadFolderId(client, storeId);
        if (!rootId) {
            qDebug().noquote() << QStringLiteral("[DriveService] No folder ID found");
            co_return std::nullopt;
        }
        DriveApi api(endpoints());
        co_await api.authorize(*credentials);
        credentials.reset();

        QString parentId = *rootId;
        for (const QString &level : subfolder.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
            parentId = co_await getOrCreateFolder(api, level, parentId);
        }
        QFile file(filePath);
        if (!file.open(QIODevice::ReadOnly)) {
            throw AppException(QStringLiteral("Không đọc được ảnh: ") + file.errorString());
        }
        const QByteArray bytes = file.readAll();
        file.close();
        const DriveUploadResult result = co_await api.createFile(fileName, parentId, bytes);
        qDebug().noquote() << "[DriveService] Uploaded: " + result.fileId;
        co_return result;
    } catch (const std::exception &e) {
        qWarning().noquote() << "[DriveService] uploadPhoto error: " + errorText(e);
    }
    co_return std::nullopt;
}

QCoro::Task<> DriveService::cleanupOldDrivePhotos(SupabaseClient *client, QString storeId) {
    try {
        std::optional<QJsonObject> credentials = co_await loadCredentials(client, storeId);
        if (!credentials) co_return;
        const std::optional<QString> rootId = co_await loadFolderId(client, storeId);
        if (!rootId) co_return;
        DriveApi api(endpoints());
        co_await api.authorize(*credentials);
        credentials.reset();
        const QDateTime cutoff = Clock::nowLocal().addDays(-kKeepDays);

        co_await deleteOldSubfolders(cutoff, api, *rootId);
        if (const std::optional<QString> ops = co_await findFolder(api, QStringLiteral("ops_proofs"), *rootId)) {
            co_await deleteOldSubfolders(cutoff, api, *ops);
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
        const QString key = storeFolder(storeId) + QLatin1Char('/') + withRandomSuffix(sanitizeKey(fileName));
        const StorageBucket bucket = staffPhotos(client);
        co_await bucket.upload(key, bytes, QStringLiteral("image/jpeg"), true, QStringLiteral("3600"));
        co_return bucket.getPublicUrl(key);
    } catch (const std::exception &e) {
        qWarning().noquote() << "[SupabaseStorage] upload error: " + errorText(e);
    }
    co_return std::nullopt;
}

QString SupabaseStorageFallback::sanitizeKey(const QString &text) {
    const QHash<QChar, QChar> &letters = vietnameseLetters();
    QString out;
    out.reserve(text.size());
    for (char32_t c : text.toUcs4()) {
        if (c <= 0xFFFF) {
            const auto it = letters.constFind(QChar(char16_t(c)));
            if (it != letters.constEnd()) {
                out.append(*it);
                continue;
            }
        }
        out.append(keepsInKey(c) ? QChar(char16_t(c)) : QLatin1Char('_'));
    }
    return out;
}

QCoro::Task<> SupabaseStorageFallbackCleanup::cleanupOldAttendancePhotos(SupabaseClient *backendClient,
                                                                         QString storeId) {
    try {
        SupabaseClient *client = driveBackend(backendClient);
        const QDateTime cutoff = Clock::nowLocal().addDays(-kKeepDays);
        const QString folder = storeFolder(storeId);
        const StorageBucket bucket = staffPhotos(client);
        const StorageSortBy byName;  // named: GCC 12 mishandles braced temporaries in co_await
        const QJsonArray entries = co_await bucket.list(folder, 100, 0, byName);
        QStringList old;
        for (const QJsonValue &entry : entries) {
            const QString name = entry.toObject().value(QStringLiteral("name")).toString();
            if (name.size() < 10) continue;
            const QDate day = QDate::fromString(name.left(10), QStringLiteral("yyyy-MM-dd"));
            if (!day.isValid() || !(QDateTime(day, QTime(0, 0), Qt::LocalTime) < cutoff)) continue;
            old << folder + QLatin1Char('/') + name;
        }
        if (old.isEmpty()) co_return;
        co_await bucket.remove(old);
        qDebug().noquote() << QStringLiteral("[SupabaseStorage] Xóa %1 ảnh chấm công > %2 ngày").arg(old.size()).arg(kKeepDays);
    } catch (const std::exception &e) {
        qWarning().noquote() << "[SupabaseStorage] cleanup error: " + errorText(e);
    }
}
