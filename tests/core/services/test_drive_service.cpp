#include <QtTest>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "core/services/drive_service.h"
#include "core/services/qt_http_client.h"
#include "core/services/supabase_client.h"
#include "core/services/supabase_service.h"
#include "core/clock/clock.h"
#include "tests/support/http/test_rsa_key.h"
#include "tests/support/http/google_drive_stub.h"
#include "tests/support/http/loopback_http_server.h"
#include "tests/support/http/task_outcome.h"

namespace {

const QString kFolderMime = QStringLiteral("application/vnd.google-apps.folder");

QByteArray fromBase64Url(const QByteArray &part) {
    return QByteArray::fromBase64(part, QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// The parts of a multipart body: headers text and content of each.
QList<QPair<QByteArray, QByteArray>> parts(const QByteArray &body, const QByteArray &boundary) {
    QList<QPair<QByteArray, QByteArray>> out;
    const QByteArray delimiter = "--" + boundary;
    qsizetype at = body.indexOf(delimiter);
    while (at >= 0) {
        at += delimiter.size();
        if (body.mid(at, 2) == "--") break;
        at += 2;
        const qsizetype headersEnd = body.indexOf("\r\n\r\n", at);
        const qsizetype next = body.indexOf("\r\n" + delimiter, headersEnd);
        out.append({body.mid(at, headersEnd - at), body.mid(headersEnd + 4, next - headersEnd - 4)});
        at = next + 2;
    }
    return out;
}

using DriveFolder = GoogleDriveStub::Folder;

TestRsaKey &sharedKey() {
    static TestRsaKey key;
    return key;
}

// Google's token endpoint and a Drive of folders, plus the back end's settings rows and the
// staff-photo bucket, all on one loopback server.
struct Fixture {
    LoopbackHttpServer server;
    // One key for the run: making a 2048-bit key takes a noticeable moment.
    TestRsaKey &key = sharedKey();
    QList<DriveFolder> folders;
    QStringList deleted;
    QStringList failingDeletes;
    std::optional<QJsonArray> credentialRows;  // nullopt: the settings read fails
    QJsonArray folderRows;
    ScriptedResponse tokenAnswer = ScriptedResponse::json(200, R"({"access_token":"at-1","expires_in":3600,"token_type":"Bearer"})");
    std::optional<ScriptedResponse> createFolderAnswer;
    ScriptedResponse uploadAnswer = ScriptedResponse::json(200, R"({"id":"file-1","webViewLink":"https://drive.example/view/file-1"})");
    QJsonArray storageListing;
    int nextId = 1;
    std::shared_ptr<SupabaseClient> client;

    bool start() {
        if (!key.valid() || !server.start()) return false;
        server.setHandler([this](const RecordedRequest &r) { return handle(r); });
        DriveService::Endpoints e;
        e.tokenUrl = server.baseUrl() + "/token";
        e.apiBaseUrl = server.baseUrl() + "/google";
        DriveService::setEndpointsForTests(e);
        client = std::make_shared<SupabaseClient>(server.baseUrl() + "/supabase", "anon-key",
                                                  std::make_shared<QtHttpClient>());
        client->setAuthorizationBearer("store-token");
        return true;
    }

    QString credentialsJson() const {
        return QString::fromUtf8(QJsonDocument(QJsonObject{{"type", "service_account"},
                                                           {"client_email", "pos@shop.iam.gserviceaccount.com"},
                                                           {"private_key", QString::fromLatin1(key.privatePem())},
                                                           {"private_key_id", "kid-7"},
                                                           {"token_uri", "https://elsewhere.example/token"}})
                                     .toJson(QJsonDocument::Compact));
    }
    void configure(const QString &rootId = "root-1") {
        credentialRows = QJsonArray{QJsonObject{{"value", credentialsJson()}}};
        folderRows = QJsonArray{QJsonObject{{"value", rootId}}};
    }

    QList<RecordedRequest> requestsTo(const QString &prefix) const {
        QList<RecordedRequest> out;
        for (const RecordedRequest &r : server.requests()) {
            if (r.path.startsWith(prefix)) out << r;
        }
        return out;
    }

    ScriptedResponse handle(const RecordedRequest &r) {
        if (r.path == "/supabase/rest/v1/app_settings") {
            const QString key = r.queryValue("key");
            if (key == "eq.drive_service_account") {
                if (!credentialRows) return ScriptedResponse::json(500, R"({"message":"boom","code":"XX000"})");
                return ScriptedResponse::json(200, QJsonDocument(*credentialRows).toJson(QJsonDocument::Compact));
            }
            if (key == "eq.drive_folder_id") return ScriptedResponse::json(200, QJsonDocument(folderRows).toJson(QJsonDocument::Compact));
        }
        if (r.path == "/token") return tokenAnswer;
        if (r.path == "/google/drive/v3/files" && r.method == "GET") return list(r.queryValue("q"));
        if (r.path == "/google/drive/v3/files" && r.method == "POST") {
            if (createFolderAnswer) return *createFolderAnswer;
            const QJsonObject body = QJsonDocument::fromJson(r.body).object();
            DriveFolder f{QStringLiteral("new-%1").arg(nextId++), body.value("name").toString(),
                          body.value("parents").toArray().at(0).toString()};
            folders << f;
            return ScriptedResponse::json(200, QJsonDocument(QJsonObject{{"id", f.id}}).toJson(QJsonDocument::Compact));
        }
        if (r.path == "/google/upload/drive/v3/files") return uploadAnswer;
        if (r.path.startsWith("/google/drive/v3/files/") && r.method == "DELETE") {
            const QString id = r.path.section('/', -1);
            if (failingDeletes.contains(id)) return ScriptedResponse::json(403, R"({"error":{"message":"forbidden"}})");
            deleted << id;
            ScriptedResponse none;
            none.status = 204;
            return none;
        }
        if (r.path == "/supabase/storage/v1/object/list/staff-photos") {
            return ScriptedResponse::json(200, QJsonDocument(storageListing).toJson(QJsonDocument::Compact));
        }
        if (r.path.startsWith("/supabase/storage/v1/object/staff-photos")) {
            return ScriptedResponse::json(200, R"({"Key":"staff-photos/x"})");
        }
        return ScriptedResponse::json(404, R"({"message":"unexpected"})");
    }

    ScriptedResponse list(const QString &q) const { return GoogleDriveStub::listAnswer(folders, q); }
};

QString writePhoto(const QTemporaryDir &dir, const QByteArray &bytes) {
    const QString path = dir.filePath("photo.jpg");
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return {};
    f.write(bytes);
    return path;
}

// Every console line while it lives.
struct CapturedMessages {
    static QStringList &lines() {
        static QStringList l;
        return l;
    }
    CapturedMessages() {
        lines().clear();
        m_previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &m) { lines() << m; });
    }
    ~CapturedMessages() { qInstallMessageHandler(m_previous); }
    QString all() const { return lines().join('\n'); }
    QtMessageHandler m_previous;
};

}  // namespace

class TestDriveService : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cleanup() {
        DriveService::setEndpointsForTests(std::nullopt);
    }

    void uploadFindsOrCreatesEachFolderLevelAndUploadsThePhoto() {
        ScopedTestClock clock(QDateTime(QDate(2025, 3, 5), QTime(1, 30), Qt::UTC));
        Fixture f;
        QVERIFY(f.start());
        f.configure();
        f.folders << DriveFolder{"ops-1", "ops_proofs", "root-1"} << DriveFolder{"x-9", "2025-03", "root-1"};
        QTemporaryDir dir;
        const QByteArray jpeg("\xff\xd8\xff\xe0 photo \r\n--x\xff\xd9", 20);
        const QString photo = writePhoto(dir, jpeg);

        auto out = startTask(DriveService::uploadPhoto(f.client.get(), "ops_proof_2025-03-05_log-7.jpg", photo, "s1", "ops_proofs/2025-03"));
        QVERIFY(waitDone(out));
        QVERIFY(out->value && *out->value);
        QCOMPARE(**out->value, (DriveUploadResult{"file-1", QString("https://drive.example/view/file-1")}));

        const auto settings = f.requestsTo("/supabase/rest/v1/app_settings");
        QCOMPARE(settings.size(), 2);
        for (const RecordedRequest &r : settings) {
            QCOMPARE(r.queryValue("store_id"), QStringLiteral("eq.s1"));
            QCOMPARE(r.queryValue("select"), QStringLiteral("value"));
        }
        QCOMPARE(settings.at(0).queryValue("key"), QStringLiteral("eq.drive_service_account"));
        QCOMPARE(settings.at(1).queryValue("key"), QStringLiteral("eq.drive_folder_id"));

        // The token request: a JWT bearer grant whose assertion the account's public key verifies,
        // addressed to the endpoint it is sent to, not to a URL taken from the key file.
        const auto token = f.requestsTo("/token");
        QCOMPARE(token.size(), 1);
        QCOMPARE(token.at(0).method, QByteArray("POST"));
        QCOMPARE(token.at(0).headers.value("Content-Type"), QStringLiteral("application/x-www-form-urlencoded"));
        QUrlQuery form(QString::fromLatin1(token.at(0).body));
        QCOMPARE(form.queryItemValue("grant_type", QUrl::FullyDecoded), QStringLiteral("urn:ietf:params:oauth:grant-type:jwt-bearer"));
        const QList<QByteArray> jwt = form.queryItemValue("assertion").toLatin1().split('.');
        QCOMPARE(jwt.size(), 3);
        QVERIFY(f.key.verifyRs256(jwt[0] + '.' + jwt[1], fromBase64Url(jwt[2])));
        const QJsonObject claims = QJsonDocument::fromJson(fromBase64Url(jwt[1])).object();
        QCOMPARE(claims.value("iss").toString(), QStringLiteral("pos@shop.iam.gserviceaccount.com"));
        QCOMPARE(claims.value("aud").toString(), f.server.baseUrl() + "/token");
        QCOMPARE(claims.value("scope").toString(), QStringLiteral("https://www.googleapis.com/auth/drive.file"));
        QCOMPARE(qint64(claims.value("iat").toDouble()), clock->now().toSecsSinceEpoch());

        const auto lists = f.requestsTo("/google/drive/v3/files");
        QCOMPARE(lists.size(), 3);  // find ops_proofs, find 2025-03 in it, create 2025-03
        QCOMPARE(lists.at(0).queryValue("q"),
                 QStringLiteral("name = 'ops_proofs' and 'root-1' in parents and mimeType = "
                                "'application/vnd.google-apps.folder' and trashed = false"));
        QCOMPARE(lists.at(0).queryValue("spaces"), QStringLiteral("drive"));
        QCOMPARE(lists.at(0).queryValue("fields"), QStringLiteral("files(id)"));
        QCOMPARE(lists.at(1).queryValue("q").section(" in parents", 0, 0), QStringLiteral("name = '2025-03' and 'ops-1'"));
        QCOMPARE(lists.at(2).method, QByteArray("POST"));
        QCOMPARE(lists.at(2).queryValue("fields"), QStringLiteral("id"));
        QCOMPARE(QJsonDocument::fromJson(lists.at(2).body).object(),
                 (QJsonObject{{"name", "2025-03"}, {"mimeType", kFolderMime}, {"parents", QJsonArray{"ops-1"}}}));
        for (const RecordedRequest &r : lists) QCOMPARE(r.headers.value("Authorization"), QStringLiteral("Bearer at-1"));

        const auto uploads = f.requestsTo("/google/upload/drive/v3/files");
        QCOMPARE(uploads.size(), 1);
        const RecordedRequest &u = uploads.at(0);
        QCOMPARE(u.queryValue("uploadType"), QStringLiteral("multipart"));
        QCOMPARE(u.queryValue("fields"), QStringLiteral("id,webViewLink"));
        QCOMPARE(u.headers.value("Authorization"), QStringLiteral("Bearer at-1"));
        const QString contentType = u.headers.value("Content-Type");
        QVERIFY(contentType.startsWith("multipart/related; boundary="));
        const auto body = parts(u.body, contentType.section("boundary=", 1).toLatin1());
        QCOMPARE(body.size(), 2);
        QCOMPARE(body.at(0).first, QByteArray("Content-Type: application/json; charset=UTF-8"));
        QCOMPARE(QJsonDocument::fromJson(body.at(0).second).object(),
                 (QJsonObject{{"name", "ops_proof_2025-03-05_log-7.jpg"},
                              {"parents", QJsonArray{"new-1"}},
                              {"description", QStringLiteral("Chấm công tự động — Melvora POS")}}));
        QCOMPARE(body.at(1).first, QByteArray("Content-Type: image/jpeg\r\nContent-Length: 20"));
        QCOMPARE(body.at(1).second, jpeg);
    }

    void uploadUsesTheFirstOfTwoSameNamedFolders() {
        ScopedTestClock clock;
        Fixture f;
        QVERIFY(f.start());
        f.configure();
        f.folders << DriveFolder{"m-a", "2026-01", "root-1"} << DriveFolder{"m-b", "2026-01", "root-1"};
        QTemporaryDir dir;
        auto out = startTask(DriveService::uploadPhoto(f.client.get(), "2026-01-05_10-00_An.jpg", writePhoto(dir, "jpg"), "s1", "2026-01"));
        QVERIFY(waitDone(out));
        QVERIFY(out->value && *out->value);
        const auto uploads = f.requestsTo("/google/upload/");
        QCOMPARE(uploads.size(), 1);
        QVERIFY(uploads.at(0).body.contains(R"("parents":["m-a"])"));
        QCOMPARE(f.folders.size(), 2);  // nothing created
    }

    void folderNamesAreQuotedForTheDriveQuery() {
        ScopedTestClock clock;
        Fixture f;
        QVERIFY(f.start());
        f.configure("root' or name contains 'x");
        QTemporaryDir dir;
        auto out = startTask(DriveService::uploadPhoto(f.client.get(), "a.jpg", writePhoto(dir, "jpg"), "s1", "Bếp's\\ca"));
        QVERIFY(waitDone(out));
        QVERIFY(out->value && *out->value);
        const auto lists = f.requestsTo("/google/drive/v3/files");
        QCOMPARE(lists.at(0).queryValue("q"),
                 QStringLiteral("name = 'Bếp\\'s\\\\ca' and 'root\\' or name contains \\'x' in parents and mimeType = "
                                "'application/vnd.google-apps.folder' and trashed = false"));
        QCOMPARE(f.folders.at(0).name, QStringLiteral("Bếp's\\ca"));
    }

    void withoutUsableCredentialsNothingReachesDrive_data() {
        QTest::addColumn<int>("rows");  // -1: the read fails
        QTest::addColumn<QString>("value");
        QTest::newRow("no row") << 0 << "";
        QTest::newRow("not an object") << 1 << "[1,2]";
        QTest::newRow("not JSON") << 1 << "-----BEGIN PRIVATE KEY----- secret";
        QTest::newRow("two rows") << 2 << "{}";
        QTest::newRow("read fails") << -1 << "";
    }
    void withoutUsableCredentialsNothingReachesDrive() {
        QFETCH(int, rows);
        QFETCH(QString, value);
        ScopedTestClock clock;
        Fixture f;
        QVERIFY(f.start());
        f.configure();
        if (rows < 0) f.credentialRows.reset();
        else {
            f.credentialRows = QJsonArray{};
            for (int i = 0; i < rows; ++i) f.credentialRows->append(QJsonObject{{"value", value}});
        }
        QTemporaryDir dir;
        CapturedMessages messages;
        auto out = startTask(DriveService::uploadPhoto(f.client.get(), "a.jpg", writePhoto(dir, "jpg"), "s1", "2026-01"));
        QVERIFY(waitDone(out));
        QVERIFY(out->value && !*out->value);
        QCOMPARE(f.requestsTo("/token").size(), 0);
        QCOMPARE(f.requestsTo("/google").size(), 0);
        QCOMPARE(f.requestsTo("/supabase/rest/v1/app_settings").size(), 1);
        QVERIFY(messages.all().contains("[DriveService] No credentials found — fallback to Supabase Storage"));
        QVERIFY(!messages.all().contains("PRIVATE KEY"));
    }

    void withoutARootFolderNothingReachesDrive_data() {
        QTest::addColumn<QJsonArray>("rows");
        QTest::newRow("no row") << QJsonArray{};
        QTest::newRow("null value") << QJsonArray{QJsonObject{{"value", QJsonValue::Null}}};
    }
    void withoutARootFolderNothingReachesDrive() {
        QFETCH(QJsonArray, rows);
        ScopedTestClock clock;
        Fixture f;
        QVERIFY(f.start());
        f.configure();
        f.folderRows = rows;
        QTemporaryDir dir;
        CapturedMessages messages;
        auto out = startTask(DriveService::uploadPhoto(f.client.get(), "a.jpg", writePhoto(dir, "jpg"), "s1", "2026-01"));
        QVERIFY(waitDone(out));
        QVERIFY(out->value && !*out->value);
        QCOMPARE(f.requestsTo("/token").size() + f.requestsTo("/google").size(), 0);
        QVERIFY(messages.all().contains("[DriveService] No folder ID found"));
    }

    void driveFailuresAnswerNullAndNeverPrintTheKey_data() {
        QTest::addColumn<QString>("failure");
        QTest::newRow("token refused") << "token";
        QTest::newRow("folder not created") << "folder";
        QTest::newRow("no file id") << "upload";
        QTest::newRow("photo unreadable") << "file";
    }
    void driveFailuresAnswerNullAndNeverPrintTheKey() {
        QFETCH(QString, failure);
        ScopedTestClock clock;
        Fixture f;
        QVERIFY(f.start());
        f.configure();
        if (failure == "token") f.tokenAnswer = ScriptedResponse::json(400, R"({"error":"invalid_grant","error_description":"Invalid JWT Signature."})");
        if (failure == "folder") f.createFolderAnswer = ScriptedResponse::json(500, R"({"error":{"message":"backendError"}})");
        if (failure == "upload") f.uploadAnswer = ScriptedResponse::json(200, R"({"webViewLink":"x"})");
        QTemporaryDir dir;
        const QString photo = failure == "file" ? dir.filePath("missing.jpg") : writePhoto(dir, "jpg");
        CapturedMessages messages;
        auto out = startTask(DriveService::uploadPhoto(f.client.get(), "a.jpg", photo, "s1", "2026-01"));
        QVERIFY(waitDone(out));
        QVERIFY(out->value && !*out->value);
        QVERIFY2(messages.all().contains("[DriveService] uploadPhoto error: "), qPrintable(messages.all()));
        if (failure == "token") QVERIFY(messages.all().contains("invalid_grant"));
        QVERIFY(!messages.all().contains("PRIVATE KEY"));
        const QString assertion = QUrlQuery(QString::fromLatin1(f.requestsTo("/token").value(0).body)).queryItemValue("assertion");
        QVERIFY(!assertion.isEmpty());
        QVERIFY(!messages.all().contains(assertion.left(40)));
    }

    void cleanupDeletesMonthFoldersThatEndedBeforeTheCutoff() {
        // Today 2025-06-30: the cutoff is 2025-04-01, so 2025-03 (ends 2025-03-31) goes and 2025-04 stays.
        ScopedTestClock clock(QDateTime(QDate(2025, 6, 30), QTime(5, 0), Qt::UTC));
        Fixture f;
        QVERIFY(f.start());
        f.configure();
        f.folders << DriveFolder{"r-mar", "2025-03", "root-1"} << DriveFolder{"r-apr", "2025-04", "root-1"}
                  << DriveFolder{"ops", "ops_proofs", "root-1"} << DriveFolder{"r-y", "2025", "root-1"}
                  << DriveFolder{"r-d", "2025-03-01", "root-1"} << DriveFolder{"r-abc", "abc-def", "root-1"}
                  << DriveFolder{"r-feb", "2025-02", "root-1"} << DriveFolder{"o-nov", "2024-11", "ops"}
                  << DriveFolder{"o-may", "2025-05", "ops"} << DriveFolder{"elsewhere", "2020-01", "other-root"};
        f.failingDeletes << "r-feb";
        CapturedMessages messages;
        auto out = startTask(DriveService::cleanupOldDrivePhotos(f.client.get(), "s1"));
        QVERIFY(waitDone(out));
        QCOMPARE(f.deleted, (QStringList{"r-mar", "o-nov"}));
        const auto listings = f.requestsTo("/google/drive/v3/files");
        QCOMPARE(listings.at(0).queryValue("fields"), QStringLiteral("files(id,name)"));
        QCOMPARE(listings.at(0).queryValue("q"),
                 QStringLiteral("'root-1' in parents and mimeType = 'application/vnd.google-apps.folder' and trashed = false"));
        QVERIFY(messages.all().contains("[DriveService] Xóa folder 2025-03 (r-mar)"));
        QVERIFY(messages.all().contains("[DriveService] Không thể xóa 2025-02: "));
        QVERIFY(messages.all().contains("[DriveService] Cleanup hoàn tất (> 90 ngày)"));
    }

    void cleanupKeepsAMonthUntilItsLastDayIsPastTheCutoff() {
        // The cutoff 2025-03-01 12:00 local lies after 2025-02-28 00:00, so 2025-02 goes; 2025-03 stays.
        ScopedTestClock clock(QDateTime(QDate(2025, 5, 30), QTime(5, 0), Qt::UTC));
        Fixture f;
        QVERIFY(f.start());
        f.configure();
        f.folders << DriveFolder{"feb", "2025-02", "root-1"} << DriveFolder{"mar", "2025-03", "root-1"};
        auto out = startTask(DriveService::cleanupOldDrivePhotos(f.client.get(), "s1"));
        QVERIFY(waitDone(out));
        QCOMPARE(f.deleted, QStringList{"feb"});
    }

    void cleanupWithoutDriveDoesNothing() {
        ScopedTestClock clock;
        Fixture f;
        QVERIFY(f.start());
        f.credentialRows = QJsonArray{};
        auto out = startTask(DriveService::cleanupOldDrivePhotos(f.client.get(), "s1"));
        QVERIFY(waitDone(out));
        QCOMPARE(f.requestsTo("/token").size() + f.requestsTo("/google").size(), 0);
    }

    void sanitizeKey_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("key");
        QTest::newRow("photo name") << "Ảnh chấm công sáng.jpg" << "Anh_cham_cong_sang.jpg";
        QTest::newRow("slash and blank") << "Bếp trưởng/ca 1" << "Bep_truong_ca_1";
        QTest::newRow("two blanks") << "a  b" << "a__b";
        QTest::newRow("sharp s and euro") << "ß€" << "__";
        QTest::newRow("store id") << "3f2a-9B1c-77" << "3f2a-9B1c-77";
        QTest::newRow("all vowels") << "ĐỨC Hậu Yến ỳ Ỹ ì" << "DUC_Hau_Yen_y_Y_i";
        QTest::newRow("combining accent") << QString::fromUtf8("a\xcc\x81") << "a_";
        QTest::newRow("path tricks") << "../x\\y" << ".._x_y";
        QTest::newRow("empty") << "" << "";
    }
    void sanitizeKey() {
        QFETCH(QString, text);
        QFETCH(QString, key);
        QCOMPARE(SupabaseStorageFallback::sanitizeKey(text), key);
    }

    void fallbackUploadUsesTheStoreTokenAndAnUnguessableName() {
        ScopedTestClock clock;
        Fixture f;
        QVERIFY(f.start());
        auto first = startTask(SupabaseStorageFallback::uploadPhoto(f.client.get(), "2026-01-05_10-00_Nguyễn An.jpg", "jpeg-bytes", "s-1"));
        QVERIFY(waitDone(first));
        auto second = startTask(SupabaseStorageFallback::uploadPhoto(f.client.get(), "2026-01-05_10-00_Nguyễn An.jpg", "jpeg-bytes", "s-1"));
        QVERIFY(waitDone(second));
        QVERIFY(first->value && *first->value && second->value && *second->value);

        const auto uploads = f.requestsTo("/supabase/storage/v1/object/staff-photos/");
        QCOMPARE(uploads.size(), 2);
        static const QRegularExpression name(
            R"(^/supabase/storage/v1/object/staff-photos/s-1/2026-01-05_10-00_Nguyen_An_[0-9a-f]{32}\.jpg$)");
        for (const RecordedRequest &r : uploads) {
            QVERIFY2(name.match(r.path).hasMatch(), qPrintable(r.path));
            QCOMPARE(r.headers.value("Authorization"), QStringLiteral("Bearer store-token"));
            QCOMPARE(r.headers.value("apikey"), QStringLiteral("anon-key"));
            QCOMPARE(r.headers.value("x-upsert"), QStringLiteral("true"));
            QVERIFY(r.body.contains("Content-Type: image/jpeg\r\n\r\njpeg-bytes"));
            QVERIFY(r.body.contains("name=\"cacheControl\"\r\n\r\n3600\r\n"));
        }
        QVERIFY(uploads.at(0).path != uploads.at(1).path);
        const QString objectPath = uploads.at(0).path.section("/object/staff-photos/", 1);
        QCOMPARE(**first->value, f.server.baseUrl() + "/supabase/storage/v1/object/public/staff-photos/" + objectPath);
    }

    void fallbackRefusesAnEmptyStoreAndReportsFailures() {
        ScopedTestClock clock;
        Fixture f;
        QVERIFY(f.start());
        auto noStore = startTask(SupabaseStorageFallback::uploadPhoto(f.client.get(), "a.jpg", "x", ""));
        QVERIFY(waitDone(noStore));
        QVERIFY(noStore->value && !*noStore->value);
        QCOMPARE(f.server.requests().size(), 0);

        f.server.enqueue(ScriptedResponse::json(403, R"({"message":"new row violates row-level security policy"})"));
        CapturedMessages messages;
        auto refused = startTask(SupabaseStorageFallback::uploadPhoto(f.client.get(), "a.jpg", "x", "s1"));
        QVERIFY(waitDone(refused));
        QVERIFY(refused->value && !*refused->value);
        QVERIFY(messages.all().contains("[SupabaseStorage] upload error: new row violates row-level security policy"));
    }

    void fallbackCleanupRemovesOnlyPhotosOlderThan90Days() {
        // Now 2025-04-06 10:00 local: the cutoff is 2025-01-06 10:00.
        ScopedTestClock clock(QDateTime(QDate(2025, 4, 6), QTime(3, 0), Qt::UTC));
        Fixture f;
        QVERIFY(f.start());
        f.storageListing = QJsonArray{QJsonObject{{"name", "2025-01-05_08-30_An_ab12.jpg"}},
                                      QJsonObject{{"name", "2025-01-06_08-30_Binh_cd34.jpg"}},
                                      QJsonObject{{"name", "2025-01-07_08-30_Chi.jpg"}},
                                      QJsonObject{{"name", "2024-13-01_x.jpg"}},
                                      QJsonObject{{"name", "short.jpg"}},
                                      QJsonObject{{"name", "photo_2024-01-01.jpg"}}};
        f.server.setHandler([&f](const RecordedRequest &r) {
            if (r.method == "DELETE") return ScriptedResponse::json(200, "[]");
            return f.handle(r);
        });
        CapturedMessages messages;
        auto out = startTask(SupabaseStorageFallbackCleanup::cleanupOldAttendancePhotos(f.client.get(), "s-1"));
        QVERIFY(waitDone(out));

        const auto listing = f.requestsTo("/supabase/storage/v1/object/list/staff-photos");
        QCOMPARE(listing.size(), 1);
        QCOMPARE(listing.at(0).headers.value("Authorization"), QStringLiteral("Bearer store-token"));
        QCOMPARE(QJsonDocument::fromJson(listing.at(0).body).object(),
                 (QJsonObject{{"prefix", "s-1"}, {"limit", 100}, {"offset", 0},
                              {"sortBy", QJsonObject{{"column", "name"}, {"order", "asc"}}}}));
        QList<RecordedRequest> removes;
        for (const RecordedRequest &r : f.server.requests()) {
            if (r.method == "DELETE") removes << r;
        }
        QCOMPARE(removes.size(), 1);
        QCOMPARE(removes.at(0).path, QStringLiteral("/supabase/storage/v1/object/staff-photos"));
        QCOMPARE(removes.at(0).headers.value("Authorization"), QStringLiteral("Bearer store-token"));
        QCOMPARE(QJsonDocument::fromJson(removes.at(0).body).object().value("prefixes").toArray(),
                 (QJsonArray{"s-1/2025-01-05_08-30_An_ab12.jpg", "s-1/2025-01-06_08-30_Binh_cd34.jpg"}));
        QVERIFY(messages.all().contains("[SupabaseStorage] Xóa 2 ảnh chấm công > 90 ngày"));
    }

    void fallbackCleanupWithNothingOldSendsNoRemove() {
        ScopedTestClock clock(QDateTime(QDate(2025, 4, 6), QTime(3, 0), Qt::UTC));
        Fixture f;
        QVERIFY(f.start());
        f.storageListing = QJsonArray{QJsonObject{{"name", "2025-03-01_08-30_An.jpg"}}};
        auto out = startTask(SupabaseStorageFallbackCleanup::cleanupOldAttendancePhotos(f.client.get(), "s-1"));
        QVERIFY(waitDone(out));
        QCOMPARE(f.server.requests().size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestDriveService)
#include "test_drive_service.moc"
