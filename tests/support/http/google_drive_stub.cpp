/*
 * Answers the gateway's token and Drive requests from lists held in memory. Once start() has
 * installed it, handle() receives each request: a POST to /token goes to grant(), which checks the
 * signed assertion and records the outcome, and paths under /google/ are served only with a bearer
 * token found among those grants. Folder creation, uploads and deletes then change the public
 * lists, which a test can fill beforehand or read afterwards. Tokens, folders and files draw their
 * numbers from one counter, so a first token at-1 may be followed by folder-2 and file-3.
 */
#include "tests/support/http/google_drive_stub.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUrlQuery>

namespace {

const QString kFolderMime = QStringLiteral("application/vnd.google-apps.folder");

// Undoes the escapes of a quoted query value: O\'Brien becomes O'Brien, and a doubled backslash
// becomes a single one.
QString unquoted(QString v) {
    v.replace(QLatin1String("\\'"), QLatin1String("'"));
    v.replace(QLatin1String("\\\\"), QLatin1String("\\"));
    return v;
}

QByteArray compact(const QJsonObject &o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }

QByteArray fromBase64Url(const QByteArray &part) {
    // JWT parts use the URL alphabet, with - and _ in place of + and /, and carry no = padding.
    return QByteArray::fromBase64(part, QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

ScriptedResponse unauthorized() {
    return ScriptedResponse::json(401, R"({"error":{"code":401,"message":"Request had invalid authentication credentials."}})");
}

// The JSON part of a multipart upload: between the first part's headers and the next boundary.
QJsonObject metadataOf(const QByteArray &body) {
    const qsizetype start = body.indexOf("\r\n\r\n");
    const qsizetype end = body.indexOf("\r\n--", start);
    // Searched from the blank line on, so the boundary that opens the first part is not taken for
    // its end. The 4 below is the length of that blank line's two CRLFs.
    if (start < 0 || end < 0) return {};
    return QJsonDocument::fromJson(body.mid(start + 4, end - start - 4)).object();
}

}  // namespace

QByteArray GoogleDriveStub::Upload::content() const {
    // Both searches run from the back: the last blank line ends the file part's headers and the
    // last boundary follows its bytes. A body ending in "\r\n\r\nPDF\r\n--b--" gives "PDF"; with
    // no boundary after the headers, length -1 takes everything to the end.
    const qsizetype start = body.lastIndexOf("\r\n\r\n");
    if (start < 0) return {};
    const qsizetype end = body.lastIndexOf("\r\n--");
    return body.mid(start + 4, end > start ? end - start - 4 : -1);
}

GoogleDriveStub::GoogleDriveStub() = default;

GoogleDriveStub::~GoogleDriveStub() = default;

bool GoogleDriveStub::start() {
    // The key is checked first, so the server is not started when no assertion could be signed.
    if (!m_key.valid() || !server.start()) return false;
    server.setHandler([this](const RecordedRequest &r) { return handle(r); });
    return true;
}

QList<QPair<QString, QString>> GoogleDriveStub::gatewaySettings() const {
    // The /google prefix in the API address keeps Drive calls apart from /token; handle() and
    // driveRequests() both rely on it.
    return {{QStringLiteral("drive/token_url"), tokenUrl()},
            {QStringLiteral("drive/api_url"), server.baseUrl() + QStringLiteral("/google")}};
}

QString GoogleDriveStub::credentialsJson() const {
    // The email and key here are the ones grant() checks against, so an assertion built from this
    // JSON can pass.
    return QString::fromUtf8(compact(QJsonObject{{QStringLiteral("type"), QStringLiteral("service_account")},
                                                 {QStringLiteral("client_email"), clientEmail()},
                                                 {QStringLiteral("private_key"), QString::fromLatin1(m_key.privatePem())},
                                                 {QStringLiteral("private_key_id"), QStringLiteral("kid-1")},
                                                 // Never where the assertion goes: the gateway's setting is.
                                                 {QStringLiteral("token_uri"), QStringLiteral("http://127.0.0.1:9/elsewhere")}}));
}

GoogleDriveStub::Folder GoogleDriveStub::folder(const QString &name, const QString &parent) const {
    // Names need not be unique; the first match in list order wins.
    for (const Folder &f : folders)
        if (f.name == name && f.parent == parent) return f;
    return {};
}

QList<RecordedRequest> GoogleDriveStub::driveRequests() const {
    QList<RecordedRequest> out;
    // Only the path counts, whatever answer the request got.
    for (const RecordedRequest &r : server.requests())
        if (r.path.startsWith(QLatin1String("/google/"))) out << r;
    return out;
}

ScriptedResponse GoogleDriveStub::grant(const RecordedRequest &r) {
    const QUrlQuery form(QString::fromLatin1(r.body));
    Grant g;
    const QList<QByteArray> jwt = form.queryItemValue(QStringLiteral("assertion")).toLatin1().split('.');
    // An assertion without exactly three parts leaves the signature marked invalid and the claims
    // empty, and so is refused below.
    if (jwt.size() == 3) {
        // The signature covers the first two parts in their encoded form, so they are joined again
        // as received, not decoded.
        g.signatureValid = m_key.verifyRs256(jwt[0] + '.' + jwt[1], fromBase64Url(jwt[2]));
        g.claims = QJsonDocument::fromJson(fromBase64Url(jwt[1])).object();
    }
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // All conditions must hold: grant type, signature, issuer, audience and expiry. A missing exp
    // reads as 0 and so counts as expired.
    const bool ok = form.queryItemValue(QStringLiteral("grant_type"), QUrl::FullyDecoded) ==
                        QLatin1String("urn:ietf:params:oauth:grant-type:jwt-bearer") &&
                    g.signatureValid && g.claims.value(QLatin1String("iss")).toString() == clientEmail() &&
                    g.claims.value(QLatin1String("aud")).toString() == tokenUrl() &&
                    qint64(g.claims.value(QLatin1String("exp")).toDouble()) > now;
    if (ok) g.token = QStringLiteral("at-%1").arg(m_nextId++);
    // Refused assertions are recorded too, so a test can inspect their claims.
    grants << g;
    if (!ok) return ScriptedResponse::json(400, R"({"error":"invalid_grant","error_description":"Invalid JWT Signature."})");
    // The lifetime is only reported: granted() compares no times, so a token keeps working as long
    // as its grant stays in the list.
    return ScriptedResponse::json(200, compact(QJsonObject{{QStringLiteral("access_token"), g.token},
                                                           {QStringLiteral("expires_in"), 3599},
                                                           {QStringLiteral("token_type"), QStringLiteral("Bearer")}}));
}

bool GoogleDriveStub::granted(const RecordedRequest &r) const {
    const QString authorization = r.headers.value(QStringLiteral("Authorization"));
    // Refused grants hold an empty token; without the first test, a header of just "Bearer " would
    // match them.
    for (const Grant &g : grants)
        if (!g.token.isEmpty() && authorization == QStringLiteral("Bearer ") + g.token) return true;
    return false;
}

ScriptedResponse GoogleDriveStub::handle(const RecordedRequest &r) {
    if (r.path == QLatin1String("/token") && r.method == "POST") return grant(r);
    if (!r.path.startsWith(QLatin1String("/google/"))) return ScriptedResponse::json(404, R"({"error":{"message":"unexpected"}})");
    // Checked before any Drive route, so even an unknown path under /google/ gets 401, not 404,
    // without a granted token.
    if (!granted(r)) return unauthorized();
    if (r.path == QLatin1String("/google/drive/v3/files") && r.method == "GET") return listAnswer(folders, r.queryValue(QStringLiteral("q")));
    if (r.path == QLatin1String("/google/drive/v3/files") && r.method == "POST") {
        const QJsonObject body = QJsonDocument::fromJson(r.body).object();
        // Just the first parent is kept. Nothing looks for an existing folder, so creating the
        // same name twice gives two folders with different ids.
        const Folder f{QStringLiteral("folder-%1").arg(m_nextId++), body.value(QLatin1String("name")).toString(),
                       body.value(QLatin1String("parents")).toArray().at(0).toString()};
        folders << f;
        return ScriptedResponse::json(200, compact(QJsonObject{{QStringLiteral("id"), f.id}}));
    }
    if (r.path == QLatin1String("/google/upload/drive/v3/files") && r.method == "POST") {
        // Refused before anything is stored: uploads does not grow and no id is used up.
        if (failUploads) return ScriptedResponse::json(500, R"({"error":{"message":"backend error"}})");
        const Upload u{QStringLiteral("file-%1").arg(m_nextId++), r.headers.value(QStringLiteral("Authorization")),
                       metadataOf(r.body), r.body};
        uploads << u;
        return ScriptedResponse::json(
            200, compact(QJsonObject{{QStringLiteral("id"), u.id},
                                     {QStringLiteral("webViewLink"), QStringLiteral("https://drive.google.com/file/d/%1/view").arg(u.id)}}));
    }
    if (r.path.startsWith(QLatin1String("/google/drive/v3/files/")) && r.method == "DELETE") {
        // The id is the last path segment: /google/drive/v3/files/folder-2 gives folder-2.
        const QString id = r.path.section(QLatin1Char('/'), -1);
        // A failing delete leaves both the folder and the deleted list as they were.
        if (failingDeletes.contains(id)) return ScriptedResponse::json(403, R"({"error":{"message":"forbidden"}})");
        // Recorded even if no folder has this id. Deleting a file leaves its entry in uploads, and
        // deleting a folder leaves its subfolders listed.
        deleted << id;
        folders.removeIf([&](const Folder &f) { return f.id == id; });
        ScriptedResponse none;
        none.status = 204;
        return none;
    }
    return ScriptedResponse::json(404, R"({"error":{"message":"unexpected"}})");
}

ScriptedResponse GoogleDriveStub::listAnswer(const QList<Folder> &folders, const QString &q) {
    // Both patterns are anchored, so a query worded or ordered differently gets a 400 instead of a
    // wrong list. The value groups accept a backslash with the character after it, so the quote in
    // 'O\'Brien' does not end the name.
    static const QRegularExpression byName(
        QStringLiteral(R"(^name = '((?:[^'\\]|\\.)*)' and '((?:[^'\\]|\\.)*)' in parents and mimeType = '([^']*)' and trashed = false$)"));
    static const QRegularExpression byParent(
        QStringLiteral(R"(^'((?:[^'\\]|\\.)*)' in parents and mimeType = '([^']*)' and trashed = false$)"));
    QJsonArray files;
    // Groups are name, parent and MIME type. Another type than the folder one fails here and in
    // the branch below, and ends in the 400.
    if (const auto m = byName.match(q); m.hasMatch() && m.captured(3) == kFolderMime) {
        for (const Folder &f : folders)
            if (f.name == unquoted(m.captured(1)) && f.parent == unquoted(m.captured(2))) files << QJsonObject{{QStringLiteral("id"), f.id}};
    } else if (const auto p = byParent.match(q); p.hasMatch() && p.captured(2) == kFolderMime) {
        // Listing by parent returns names as well as ids, while the lookup by name returns ids
        // alone. No match in either gives 200 with an empty array.
        for (const Folder &f : folders)
            if (f.parent == unquoted(p.captured(1)))
                files << QJsonObject{{QStringLiteral("id"), f.id}, {QStringLiteral("name"), f.name}};
    } else {
        return ScriptedResponse::json(400, R"({"error":{"message":"Invalid Value"}})");
    }
    return ScriptedResponse::json(200, compact(QJsonObject{{QStringLiteral("files"), files}}));
}
