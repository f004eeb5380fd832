/*
 * Works on Google Drive as a service account: it trades a signed assertion for an access token,
 * then uses that token to find and create folders and to upload and delete files. The Drive
 * operations go through api, which obtains a token on first use and hands the request to send,
 * where the network is reached. Tokens are kept in a mutex-guarded cache that sessions can share,
 * keyed by a digest of the credentials, so a later session for the same account can skip the
 * exchange. Calls block until the answer is in; transport and HTTP failures become DriveError, and
 * no request is retried here.
 */
#include "backend/gateway/google_drive.h"

#include <QCryptographicHash>
#include <QEventLoop>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUuid>

#include "core/clock/clock.h"

namespace {

// This scope reaches only files the application created or was given access to, so searches do not
// see the rest of the account's Drive.
const QString kDriveFileScope = QStringLiteral("https://www.googleapis.com/auth/drive.file");
constexpr int kDriveRequestTimeoutMs = 20000;
constexpr qint64 kDriveRenewBeforeMs = 5 * 60 * 1000;
constexpr qint64 kDriveTokenLifetimeS = 3600;

// Encodes everything but unreserved characters, so a quote, space, & or = inside a query cannot
// break up the URL.
QByteArray driveEncoded(const QString &value) { return QUrl::toPercentEncoding(value); }

QByteArray driveCompact(const QJsonObject &o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }

}  // namespace

// A token counts as missing five minutes before it expires, so a request begun with it has time to
// finish. One stored at 0 for 3600 s is served while nowMs is below 3,300,000. An expired entry is
// not removed here; the next put for that account replaces it.
std::optional<QString> DriveTokenCache::find(const QByteArray &account, qint64 nowMs) const {
    std::lock_guard lock(m_mutex);
    const auto it = m_entries.constFind(account);
    if (it == m_entries.constEnd() || nowMs >= it->expiresAtMs - kDriveRenewBeforeMs) return std::nullopt;
    return it->token;
}

// The lock is not held while a token is being fetched, so two threads that both miss may each
// fetch one; the later put wins.
void DriveTokenCache::put(const QByteArray &account, const QString &token, qint64 expiresAtMs) {
    std::lock_guard lock(m_mutex);
    m_entries.insert(account, Entry{token, expiresAtMs});
}

void DriveTokenCache::forget(const QByteArray &account, const QString &token) {
    std::lock_guard lock(m_mutex);
    // Only the refused token: another thread may already have put a fresh one.
    const auto it = m_entries.find(account);
    if (it != m_entries.end() && it->token == token) m_entries.erase(it);
}

// Makes no request; the first api call does. The token cache is held by reference and must outlive
// the session. The network manager belongs to the thread that constructs the session, so the
// session must be used on that thread.
DriveSession::DriveSession(const DriveEndpoints &endpoints, DriveTokenCache &tokens, const QJsonObject &credentials)
    : m_endpoints(endpoints),
      m_tokens(tokens),
      m_clientEmail(credentials.value(QStringLiteral("client_email")).toString()),
      m_privateKeyId(credentials.value(QStringLiteral("private_key_id")).toString()),
      m_privateKey(credentials.value(QStringLiteral("private_key")).toString().toUtf8()),
      m_network(std::make_unique<QNetworkAccessManager>()) {
    if (m_clientEmail.isEmpty() || m_privateKey.isEmpty())
        throw DriveError(QStringLiteral("Khóa tài khoản dịch vụ thiếu client_email hoặc private_key"));
    QCryptographicHash digest(QCryptographicHash::Sha256);
    // The cache key covers the endpoint, the account and the private key, so a session with a
    // replaced key never picks up a token obtained with the old one. Hashing keeps the private key
    // itself out of the cache.
    digest.addData(m_endpoints.tokenUrl.toUtf8() + '\n' + m_clientEmail.toUtf8() + '\n' + m_privateKey);
    m_account = digest.result();
}

DriveSession::~DriveSession() { m_privateKey.fill('\0'); }

QString DriveSession::quoted(QString value) {
    // Backslashes must be doubled first. In the other order the backslash added before a quote
    // would itself be doubled, and the quote would end the literal early. O'Brien becomes
    // 'O\'Brien'.
    value.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    value.replace(QLatin1Char('\''), QLatin1String("\\'"));
    return QLatin1Char('\'') + value + QLatin1Char('\'');
}

QString DriveSession::folderQuery(const QString &name, const QString &parentId) {
    // The three values go into one arg call, which substitutes in a single pass, so a folder name
    // containing %2 stays as it is. The trashed condition is needed because Drive also lists items
    // in the trash.
    return QStringLiteral("name = %1 and %2 in parents and mimeType = %3 and trashed = false")
        .arg(quoted(name), quoted(parentId), quoted(kFolderMime));
}

// Waits in a local event loop, so the calling thread blocks while its Qt events are still
// processed. It does not throw on a failed request; the callers judge the Answer.
DriveSession::Answer DriveSession::send(const QByteArray &method, const QUrl &url,
                                        const QList<QPair<QByteArray, QByteArray>> &headers, const QByteArray &body) {
    QNetworkRequest request(url);
    // A stalled transfer is aborted after this time, which also finishes the reply and so ends the
    // wait below.
    request.setTransferTimeout(kDriveRequestTimeoutMs);
    // A redirect would carry the bearer token (or the assertion) to another address.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    for (const auto &[name, value] : headers) request.setRawHeader(name, value);
    std::unique_ptr<QNetworkReply> reply(m_network->sendCustomRequest(request, method, body));
    if (!reply->isFinished()) {
        QEventLoop loop;
        QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
    }
    Answer answer;
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.body = reply->readAll();
    // A status of 0 means no HTTP response arrived, for example after a refused connection. An
    // HTTP error such as 404 keeps its status and leaves failure empty, so callers can still read
    // the error body.
    if (answer.status == 0) answer.failure = reply->errorString();
    return answer;
}

QString DriveSession::accessToken() {
    if (const std::optional<QString> cached = m_tokens.find(m_account, Clock::nowMs())) return *cached;
    ServiceAccountJwt::Claims claims;
    claims.clientEmail = m_clientEmail;
    claims.privateKeyId = m_privateKeyId;
    claims.scope = kDriveFileScope;
    // The audience is the endpoint the assertion is sent to, never a URL from the key file.
    claims.audience = m_endpoints.tokenUrl;
    claims.issuedAt = Clock::now();
    const QByteArray assertion = ServiceAccountJwt::assertion(claims, m_privateKey);
    // The assertion is appended unencoded because a JWT consists of base64url text and dots, which
    // need no escaping in a form.
    const Answer answer =
        send("POST", QUrl(m_endpoints.tokenUrl), {{"Content-Type", "application/x-www-form-urlencoded"}},
             "grant_type=" + driveEncoded(QStringLiteral("urn:ietf:params:oauth:grant-type:jwt-bearer")) +
                 "&assertion=" + assertion);
    if (!answer.failure.isEmpty())
        throw DriveError(QStringLiteral("Không kết nối được máy chủ cấp quyền Google: ") + answer.failure);
    // A body that is not JSON gives an empty object, so the checks below see empty strings instead
    // of failing to parse.
    const QJsonObject o = QJsonDocument::fromJson(answer.body).object();
    if (answer.status != 200) {
        // Google's error code and description name the fault, never the token or the key.
        throw DriveError(QStringLiteral("Google từ chối cấp quyền (HTTP %1: %2 %3)")
                             .arg(answer.status)
                             .arg(o.value(QStringLiteral("error")).toString(),
                                  o.value(QStringLiteral("error_description")).toString())
                             .trimmed());
    }
    const QString token = o.value(QStringLiteral("access_token")).toString();
    if (token.isEmpty()) throw DriveError(QStringLiteral("Google không cấp mã truy cập"));
    // Google gives the lifetime in seconds and the cache wants milliseconds: 3599 is stored as now
    // plus 3,599,000. Without a usable expires_in, one hour is assumed.
    const qint64 lifetime = o.value(QStringLiteral("expires_in")).toInteger(kDriveTokenLifetimeS);
    m_tokens.put(m_account, token, Clock::nowMs() + lifetime * 1000);
    return token;
}

// The path must begin with a slash and already be percent-encoded. Any status outside 200 to 299
// throws, and an empty successful body gives an empty object.
QJsonObject DriveSession::api(const QByteArray &method, const QByteArray &pathAndQuery, const QByteArray &contentType,
                              const QByteArray &body) {
    // The token is kept for the session's lifetime, so later calls do not ask the cache again.
    if (m_token.isEmpty()) m_token = accessToken();
    QList<QPair<QByteArray, QByteArray>> headers{{"Authorization", "Bearer " + m_token.toUtf8()}};
    if (!contentType.isEmpty()) headers.append({"Content-Type", contentType});
    const Answer answer =
        send(method, QUrl::fromEncoded(m_endpoints.apiBaseUrl.toUtf8() + pathAndQuery, QUrl::StrictMode), headers, body);
    if (!answer.failure.isEmpty()) throw DriveError(QStringLiteral("Không kết nối được Google Drive: ") + answer.failure);
    const QJsonObject o = QJsonDocument::fromJson(answer.body).object();
    // Drops the refused token from the shared cache before the throw below, so that a later
    // session fetches a fresh one.
    if (answer.status == 401) m_tokens.forget(m_account, m_token);
    if (answer.status < 200 || answer.status > 299) {
        const QString message = o.value(QStringLiteral("error")).toObject().value(QStringLiteral("message")).toString();
        throw DriveError(QStringLiteral("Google Drive trả về mã HTTP %1 %2").arg(answer.status).arg(message).trimmed());
    }
    return o;
}

// The fields value must name the files member, as in files(id), or the answer holds no array to
// return.
QJsonArray DriveSession::listFiles(const QString &query, const QString &fields) {
    return api("GET", "/drive/v3/files?q=" + driveEncoded(query) + "&spaces=drive&fields=" + driveEncoded(fields))
        .value(QStringLiteral("files"))
        .toArray();
}

// Drive allows several folders of the same name under one parent; the first one listed with an id
// is taken.
std::optional<QString> DriveSession::findFolder(const QString &name, const QString &parentId) {
    for (const QJsonValue &f : listFiles(folderQuery(name, parentId), QStringLiteral("files(id)"))) {
        const QString id = f.toObject().value(QStringLiteral("id")).toString();
        if (!id.isEmpty()) return id;
    }
    return std::nullopt;
}

QString DriveSession::getOrCreateFolder(const QString &name, const QString &parentId) {
    // A failed search throws instead of returning nullopt, so a folder is created only after Drive
    // has answered that none was found.
    if (const std::optional<QString> found = findFolder(name, parentId)) return *found;
    const QJsonObject answer = api("POST", "/drive/v3/files?fields=id", "application/json; charset=UTF-8",
                                   driveCompact(QJsonObject{{QStringLiteral("name"), name},
                                                       {QStringLiteral("mimeType"), kFolderMime},
                                                       {QStringLiteral("parents"), QJsonArray{parentId}}}));
    const QString id = answer.value(QStringLiteral("id")).toString();
    if (id.isEmpty()) throw DriveError(QStringLiteral("Google Drive không trả về mã thư mục"));
    return id;
}

DriveFile DriveSession::createFile(const QString &name, const QString &parentId, const QString &description,
                                   const QByteArray &jpeg) {
    // The boundary must not occur inside the image; 32 random hex digits make that practically
    // impossible.
    const QByteArray boundary = "melvora_" + QUuid::createUuid().toString(QUuid::Id128).toLatin1();
    const QByteArray metadata = driveCompact(QJsonObject{{QStringLiteral("name"), name},
                                                    {QStringLiteral("parents"), QJsonArray{parentId}},
                                                    {QStringLiteral("description"), description}});
    QByteArray body;
    body += "--" + boundary + "\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n" + metadata + "\r\n";
    body += "--" + boundary + "\r\nContent-Type: image/jpeg\r\nContent-Length: " + QByteArray::number(jpeg.size()) +
            "\r\n\r\n";
    body += jpeg;
    // The line break before the dashes belongs to the delimiter, not to the image, and the two
    // trailing dashes close the last part.
    body += "\r\n--" + boundary + "--\r\n";
    const QJsonObject answer = api("POST", "/upload/drive/v3/files?uploadType=multipart&fields=" +
                                               driveEncoded(QStringLiteral("id,webViewLink")),
                                   "multipart/related; boundary=" + boundary, body);
    DriveFile file;
    file.id = answer.value(QStringLiteral("id")).toString();
    if (file.id.isEmpty()) throw DriveError(QStringLiteral("Google Drive không trả về mã tệp"));
    // The id is required because deleteFile needs it, while a missing link is tolerated and leaves
    // viewLink at its default.
    const QJsonValue link = answer.value(QStringLiteral("webViewLink"));
    if (link.isString()) file.viewLink = link.toString();
    return file;
}

// A file that is already gone answers 404, which api throws as a DriveError, so callers that
// accept this must catch it.
void DriveSession::deleteFile(const QString &id) { api("DELETE", "/drive/v3/files/" + driveEncoded(id)); }
