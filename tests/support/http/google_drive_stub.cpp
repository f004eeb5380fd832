#include "tests/support/http/google_drive_stub.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include "core/services/drive_service.h"

namespace {

const QString kFolderMime = QStringLiteral("application/vnd.google-apps.folder");

QString unquoted(QString v) {
    v.replace(QLatin1String("\\'"), QLatin1String("'"));
    v.replace(QLatin1String("\\\\"), QLatin1String("\\"));
    return v;
}

QByteArray compact(const QJsonObject &o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }

}  // namespace

QByteArray GoogleDriveStub::Upload::content() const {
    const qsizetype start = body.lastIndexOf("\r\n\r\n");
    if (start < 0) return {};
    const qsizetype end = body.lastIndexOf("\r\n--");
    return body.mid(start + 4, end > start ? end - start - 4 : -1);
}

GoogleDriveStub::GoogleDriveStub() = default;

GoogleDriveStub::~GoogleDriveStub() { DriveService::setEndpointsForTests(std::nullopt); }

bool GoogleDriveStub::start() {
    if (!m_key.valid() || !server.start()) return false;
    server.setHandler([this](const RecordedRequest &r) { return handle(r); });
    DriveService::Endpoints e;
    e.tokenUrl = server.baseUrl() + QStringLiteral("/token");
    e.apiBaseUrl = server.baseUrl() + QStringLiteral("/google");
    DriveService::setEndpointsForTests(e);
    return true;
}

QString GoogleDriveStub::credentialsJson() const {
    return QString::fromUtf8(compact(QJsonObject{{QStringLiteral("type"), QStringLiteral("service_account")},
                                                 {QStringLiteral("client_email"), QStringLiteral("pos@shop.iam.gserviceaccount.com")},
                                                 {QStringLiteral("private_key"), QString::fromLatin1(m_key.privatePem())},
                                                 {QStringLiteral("private_key_id"), QStringLiteral("kid-1")}}));
}

GoogleDriveStub::Folder GoogleDriveStub::folder(const QString &name, const QString &parent) const {
    for (const Folder &f : folders)
        if (f.name == name && f.parent == parent) return f;
    return {};
}

ScriptedResponse GoogleDriveStub::handle(const RecordedRequest &r) {
    if (r.path == QLatin1String("/token"))
        return ScriptedResponse::json(200, R"({"access_token":"at-1","expires_in":3600,"token_type":"Bearer"})");
    if (r.path == QLatin1String("/google/drive/v3/files") && r.method == "GET") return listAnswer(folders, r.queryValue(QStringLiteral("q")));
    if (r.path == QLatin1String("/google/drive/v3/files") && r.method == "POST") {
        const QJsonObject body = QJsonDocument::fromJson(r.body).object();
        const Folder f{QStringLiteral("folder-%1").arg(m_nextId++), body.value(QLatin1String("name")).toString(),
                       body.value(QLatin1String("parents")).toArray().at(0).toString()};
        folders << f;
        return ScriptedResponse::json(200, compact(QJsonObject{{QStringLiteral("id"), f.id}}));
    }
    if (r.path == QLatin1String("/google/upload/drive/v3/files")) {
        if (failUploads) return ScriptedResponse::json(500, R"({"error":{"message":"backend error"}})");
        const Upload u{QStringLiteral("file-%1").arg(m_nextId++), r.body};
        uploads << u;
        return ScriptedResponse::json(
            200, compact(QJsonObject{{QStringLiteral("id"), u.id},
                                     {QStringLiteral("webViewLink"), QStringLiteral("https://drive.google.com/file/d/%1/view").arg(u.id)}}));
    }
    return ScriptedResponse::json(404, R"({"error":{"message":"unexpected"}})");
}

ScriptedResponse GoogleDriveStub::listAnswer(const QList<Folder> &folders, const QString &q) {
    static const QRegularExpression byName(
        QStringLiteral(R"(^name = '((?:[^'\\]|\\.)*)' and '((?:[^'\\]|\\.)*)' in parents and mimeType = '([^']*)' and trashed = false$)"));
    static const QRegularExpression byParent(
        QStringLiteral(R"(^'((?:[^'\\]|\\.)*)' in parents and mimeType = '([^']*)' and trashed = false$)"));
    QJsonArray files;
    if (const auto m = byName.match(q); m.hasMatch() && m.captured(3) == kFolderMime) {
        for (const Folder &f : folders)
            if (f.name == unquoted(m.captured(1)) && f.parent == unquoted(m.captured(2))) files << QJsonObject{{QStringLiteral("id"), f.id}};
    } else if (const auto p = byParent.match(q); p.hasMatch() && p.captured(2) == kFolderMime) {
        for (const Folder &f : folders)
            if (f.parent == unquoted(p.captured(1)))
                files << QJsonObject{{QStringLiteral("id"), f.id}, {QStringLiteral("name"), f.name}};
    } else {
        return ScriptedResponse::json(400, R"({"error":{"message":"Invalid Value"}})");
    }
    return ScriptedResponse::json(200, compact(QJsonObject{{QStringLiteral("files"), files}}));
}
