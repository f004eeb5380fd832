/*
 * Checks where staff photos go: upload and cleanup through the gateway's Drive functions, and the
 * same two jobs on the storage bucket that serves as fallback. A Fixture routes requests by path
 * to canned answers, which a test may replace after start() and before its task runs. The tests
 * then look at the recorded requests, at the task's value and, where the outcome is only logged,
 * at the console lines gathered by CapturedMessages. Uploads give a nested optional, so a finished
 * task that stored nothing differs from one that gave no value.
 */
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
#include "tests/support/http/loopback_http_server.h"
#include "tests/support/http/task_outcome.h"

namespace {

// The gateway's Drive functions and the back end's staff-photo bucket on one loopback server.
struct Fixture {
    LoopbackHttpServer server;
    // The default answers describe a working Drive. handle() reads these fields on each request,
    // so a test can assign a new answer after start().
    ScriptedResponse uploadAnswer = ScriptedResponse::json(
        200, R"({"configured":true,"file_id":"file-1","view_link":"https://drive.google.com/file/d/file-1/view"})");
    ScriptedResponse cleanupAnswer = ScriptedResponse::json(200, R"({"configured":true,"deleted":[],"failed":[]})");
    // Returned as it stands for any listing request; prefix, limit and sort order are not applied,
    // so tests check those in the request body.
    QJsonArray storageListing;
    std::shared_ptr<SupabaseClient> client;

    bool start() {
        if (!server.start()) return false;
        // The handler keeps a pointer to this Fixture, so the object must not be copied or moved
        // after start().
        server.setHandler([this](const RecordedRequest &r) { return handle(r); });
        client = std::make_shared<SupabaseClient>(server.baseUrl() + "/supabase", "anon-key",
                                                  std::make_shared<QtHttpClient>());
        // Every test starts out with a store token, so a request that shows the anon key as bearer
        // has lost it.
        client->setAuthorizationBearer("store-token");
        return true;
    }

    // Returns copies of the matching requests in the order recorded. The prefix
    // ".../object/staff-photos/" picks uploads only, because listings go to
    // ".../object/list/staff-photos".
    QList<RecordedRequest> requestsTo(const QString &prefix) const {
        QList<RecordedRequest> out;
        for (const RecordedRequest &r : server.requests()) {
            if (r.path.startsWith(prefix)) out << r;
        }
        return out;
    }

    // Routes by path alone and ignores the method. An unknown path gets a 404, so a wrong address
    // shows up as a failed call instead of passing unnoticed.
    ScriptedResponse handle(const RecordedRequest &r) {
        if (r.path == "/supabase/functions/v1/drive-photo-upload") return uploadAnswer;
        if (r.path == "/supabase/functions/v1/drive-photo-cleanup") return cleanupAnswer;
        if (r.path == "/supabase/storage/v1/object/list/staff-photos") {
            return ScriptedResponse::json(200, QJsonDocument(storageListing).toJson(QJsonDocument::Compact));
        }
        // Matches uploads below the bucket as well as the bare bucket path that removals use. A
        // test that expects a removal therefore puts its own handler in front.
        if (r.path.startsWith("/supabase/storage/v1/object/staff-photos")) {
            return ScriptedResponse::json(200, R"({"Key":"staff-photos/x"})");
        }
        return ScriptedResponse::json(404, R"({"message":"unexpected"})");
    }
};

// Returns an empty path if the file can't be opened. The QFile destructor closes and flushes the
// file on return, so the caller can read it at once. The name is fixed, so a second call with the
// same directory overwrites the first photo.
QString writePhoto(const QTemporaryDir &dir, const QByteArray &bytes) {
    const QString path = dir.filePath("photo.jpg");
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return {};
    f.write(bytes);
    return path;
}

// Every console line while it lives.
struct CapturedMessages {
    // A Qt message handler is a plain function pointer and can't capture an object, so the lines
    // live in static storage shared by all instances.
    static QStringList &lines() {
        static QStringList l;
        return l;
    }
    CapturedMessages() {
        // Drops whatever an earlier instance left behind.
        lines().clear();
        // While this handler is installed, messages are collected and not passed on to the
        // previous one. Two live instances would share one list and must end in reverse order to
        // restore the handlers properly.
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
    // The device holds no Drive key: the photo goes to the gateway's function with the member's
    // store token, and the gateway's answer is the result.
    void uploadHandsThePhotoToTheGatewayWithTheStoreToken() {
        ScopedTestClock clock;
        Fixture f;
        QVERIFY(f.start());
        QTemporaryDir dir;
        static const char photo[] = "\xff\xd8\xff\xe0 photo \r\n--x\xff\xd9";
        // The length leaves out the closing NUL that the compiler adds to the literal. The sample
        // mixes high bytes, a line break and dashes, which a careless text or multipart step would
        // damage.
        const QByteArray jpeg(photo, sizeof photo - 1);
        auto out = startTask(DriveService::uploadPhoto(f.client.get(), "ops_proof_2025-03-05_log-7.jpg", writePhoto(dir, jpeg),
                                                       "s1", "ops_proofs/2025-03"));
        QVERIFY(waitDone(out));
        QVERIFY(out->value && *out->value);
        // Both fields come straight from the gateway's default answer in the Fixture.
        QCOMPARE(**out->value, (DriveUploadResult{"file-1", QString("https://drive.google.com/file/d/file-1/view")}));

        QCOMPARE(f.server.requests().size(), 1);
        const RecordedRequest &call = f.server.requests().at(0);
        QCOMPARE(call.path, QStringLiteral("/supabase/functions/v1/drive-photo-upload"));
        QCOMPARE(call.method, QByteArray("POST"));
        QCOMPARE(call.headers.value("Authorization"), QStringLiteral("Bearer store-token"));
        const QJsonObject body = QJsonDocument::fromJson(call.body).object();
        QCOMPARE(body.value("store_id").toString(), QStringLiteral("s1"));
        QCOMPARE(body.value("file_name").toString(), QStringLiteral("ops_proof_2025-03-05_log-7.jpg"));
        QCOMPARE(body.value("subfolder").toString(), QStringLiteral("ops_proofs/2025-03"));
        // The photo travels as base64 text inside the JSON body, so it is decoded before
        // comparing.
        QCOMPARE(QByteArray::fromBase64(body.value("photo").toString().toLatin1()), jpeg);
        // store_id, file_name, subfolder and photo, and nothing more: an added field fails here.
        QCOMPARE(body.keys().size(), 4);
    }

    // "Not configured" arrives as a normal 200 answer, not as an error status. The value of
    // "missing" decides which line is logged.
    void withoutDriveSetUpTheCallerFallsBack_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("line");
        QTest::newRow("no key") << QByteArray(R"({"configured":false,"missing":"service_account"})")
                                << "[DriveService] No credentials found — fallback to Supabase Storage";
        QTest::newRow("no folder") << QByteArray(R"({"configured":false,"missing":"folder_id"})")
                                   << "[DriveService] No folder ID found";
    }
    void withoutDriveSetUpTheCallerFallsBack() {
        QFETCH(QByteArray, answer);
        QFETCH(QString, line);
        ScopedTestClock clock;
        Fixture f;
        QVERIFY(f.start());
        f.uploadAnswer = ScriptedResponse::json(200, answer);
        QTemporaryDir dir;
        // Declared after the Fixture and so destroyed before it, which puts the old message
        // handler back first.
        CapturedMessages messages;
        auto out = startTask(DriveService::uploadPhoto(f.client.get(), "a.jpg", writePhoto(dir, "jpg"), "s1", "2026-01"));
        QVERIFY(waitDone(out));
        // The task finished, but without a result: that is the caller's sign to use the fallback.
        QVERIFY(out->value && !*out->value);
        // The captured lines are printed on failure, since they did not reach the console when
        // they were logged.
        QVERIFY2(messages.all().contains(line), qPrintable(messages.all()));
    }

    // Covers three sources for the reason: the message in a JSON error, the service's own text
    // when a 200 lacks the file id, and the FunctionException text when the body is not JSON.
    void failuresAnswerNullWithTheGatewaysReason_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("reason");
        // The raw string needs its own delimiter j, because the text contains a closing
        // parenthesis followed by a quote, which would end a plain one early.
        QTest::newRow("Drive refused") << 502 << QByteArray(R"j({"error":"DRIVE_FAILED","message":"Google từ chối cấp quyền (HTTP 400: invalid_grant)"})j")
                                       << "Google từ chối cấp quyền (HTTP 400: invalid_grant)";
        QTest::newRow("not a member") << 403 << QByteArray(R"({"error":"NOT_MEMBER","message":"Bạn không còn là thành viên của quán này"})")
                                      << "Bạn không còn là thành viên của quán này";
        // A 200 status with configured true is not enough; without file_id the upload counts as
        // failed.
        QTest::newRow("no file id") << 200 << QByteArray(R"({"configured":true,"view_link":"x"})")
                                    << "Google Drive không trả về mã tệp";
        // Only the start of the exception text is given, which is enough because the check uses
        // contains().
        QTest::newRow("gateway down") << 500 << QByteArray("oops") << "FunctionException(status: 500";
    }
    void failuresAnswerNullWithTheGatewaysReason() {
        QFETCH(int, status);
        QFETCH(QByteArray, answer);
        QFETCH(QString, reason);
        ScopedTestClock clock;
        Fixture f;
        QVERIFY(f.start());
        f.uploadAnswer = ScriptedResponse::json(status, answer);
        QTemporaryDir dir;
        CapturedMessages messages;
        auto out = startTask(DriveService::uploadPhoto(f.client.get(), "a.jpg", writePhoto(dir, "jpg"), "s1", "2026-01"));
        QVERIFY(waitDone(out));
        QVERIFY(out->value && !*out->value);
        QVERIFY2(messages.all().contains("[DriveService] uploadPhoto error: Exception: " + reason), qPrintable(messages.all()));
    }

    void anUnreadablePhotoReachesNobody() {
        ScopedTestClock clock;
        Fixture f;
        QVERIFY(f.start());
        QTemporaryDir dir;
        CapturedMessages messages;
        // The directory exists but the file was never written, so the read fails and no request
        // goes out.
        auto out = startTask(DriveService::uploadPhoto(f.client.get(), "a.jpg", dir.filePath("missing.jpg"), "s1", "2026-01"));
        QVERIFY(waitDone(out));
        QVERIFY(out->value && !*out->value);
        QCOMPARE(f.server.requests().size(), 0);
        QVERIFY2(messages.all().contains("[DriveService] uploadPhoto error: Exception: Không đọc được ảnh: "), qPrintable(messages.all()));
    }

    void cleanupAsksTheGatewayAndPrintsWhatItRemoved() {
        ScopedTestClock clock;
        Fixture f;
        QVERIFY(f.start());
        // One folder removed and one refused in the same answer: both are logged, and the closing
        // line still appears, so a partial failure does not end the run early.
        f.cleanupAnswer = ScriptedResponse::json(
            200, R"({"configured":true,"deleted":[{"id":"r-mar","name":"2025-03"}],"failed":[{"name":"2025-02","message":"Google Drive trả về mã HTTP 403 forbidden"}]})");
        CapturedMessages messages;
        // The result is not examined beyond being done; the outcome is visible in the request and
        // in the log.
        auto out = startTask(DriveService::cleanupOldDrivePhotos(f.client.get(), "s1"));
        QVERIFY(waitDone(out));
        QCOMPARE(f.server.requests().size(), 1);
        const RecordedRequest &call = f.server.requests().at(0);
        QCOMPARE(call.path, QStringLiteral("/supabase/functions/v1/drive-photo-cleanup"));
        QCOMPARE(call.headers.value("Authorization"), QStringLiteral("Bearer store-token"));
        // The body holds the store id alone. The 90 days named in the last log line are not sent
        // along.
        QCOMPARE(QJsonDocument::fromJson(call.body).object(), (QJsonObject{{"store_id", "s1"}}));
        QVERIFY(messages.all().contains("[DriveService] Xóa folder 2025-03 (r-mar)"));
        QVERIFY(messages.all().contains("[DriveService] Không thể xóa 2025-02: Google Drive trả về mã HTTP 403 forbidden"));
        QVERIFY(messages.all().contains("[DriveService] Cleanup hoàn tất (> 90 ngày)"));
    }

    // An empty "line" means that nothing from the service may be logged. That is the case for a
    // store without Drive, while a real failure has to be printed.
    void cleanupWithoutDriveIsSilentAndAFailureIsPrinted_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("line");
        QTest::newRow("not configured") << 200 << QByteArray(R"({"configured":false,"missing":"service_account"})") << "";
        QTest::newRow("Drive failed") << 502 << QByteArray(R"({"error":"DRIVE_FAILED","message":"Không kết nối được Google Drive: x"})")
                                      << "[DriveService] cleanupOldDrivePhotos error: Exception: Không kết nối được Google Drive: x";
    }
    void cleanupWithoutDriveIsSilentAndAFailureIsPrinted() {
        QFETCH(int, status);
        QFETCH(QByteArray, answer);
        QFETCH(QString, line);
        ScopedTestClock clock;
        Fixture f;
        QVERIFY(f.start());
        f.cleanupAnswer = ScriptedResponse::json(status, answer);
        CapturedMessages messages;
        auto out = startTask(DriveService::cleanupOldDrivePhotos(f.client.get(), "s1"));
        QVERIFY(waitDone(out));
        // Neither row may claim that the cleanup was completed.
        QVERIFY(!messages.all().contains("Cleanup hoàn tất"));
        // The empty case needs its own branch, because contains() with an empty string is true for
        // any text and would prove nothing.
        if (line.isEmpty()) QVERIFY2(!messages.all().contains("[DriveService]"), qPrintable(messages.all()));
        else QVERIFY2(messages.all().contains(line), qPrintable(messages.all()));
    }

    // The rows show the rule: Vietnamese letters lose their accents and Đ becomes D, while plain
    // letters, digits, dots and hyphens stay. Other characters in the rows each turn into one
    // underscore.
    void sanitizeKey_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("key");
        QTest::newRow("photo name") << "Ảnh chấm công sáng.jpg" << "Anh_cham_cong_sang.jpg";
        QTest::newRow("slash and blank") << "Bếp trưởng/ca 1" << "Bep_truong_ca_1";
        // Replacement works character by character, so two blanks give two underscores and are not
        // merged.
        QTest::newRow("two blanks") << "a  b" << "a__b";
        QTest::newRow("sharp s and euro") << "ß€" << "__";
        QTest::newRow("store id") << "3f2a-9B1c-77" << "3f2a-9B1c-77";
        QTest::newRow("all vowels") << "ĐỨC Hậu Yến ỳ Ỹ ì" << "DUC_Hau_Yen_y_Y_i";
        // The accent is a separate code point here. It becomes its own underscore, so the text is
        // not composed first; a composed á would give just "a". Writing the bytes out keeps an
        // editor from joining them.
        QTest::newRow("combining accent") << QString::fromUtf8("a\xcc\x81") << "a_";
        // Both kinds of slash are replaced but the dots remain, so the result is a single name
        // with no folder step in it.
        QTest::newRow("path tricks") << "../x\\y" << ".._x_y";
        QTest::newRow("empty") << "" << "";
    }
    void sanitizeKey() {
        QFETCH(QString, text);
        QFETCH(QString, key);
        QCOMPARE(SupabaseStorageFallback::sanitizeKey(text), key);
    }

    // Uploads the same name twice, one after the other, to show that the stored names still
    // differ. Here the photo is passed as bytes, not as a file path.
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
        // The store id is the folder. Then comes the cleaned name, with "Nguyễn An" turned into
        // "Nguyen_An", and 32 hex digits placed before the extension.
        static const QRegularExpression name(
            R"(^/supabase/storage/v1/object/staff-photos/s-1/2026-01-05_10-00_Nguyen_An_[0-9a-f]{32}\.jpg$)");
        for (const RecordedRequest &r : uploads) {
            QVERIFY2(name.match(r.path).hasMatch(), qPrintable(r.path));
            QCOMPARE(r.headers.value("Authorization"), QStringLiteral("Bearer store-token"));
            QCOMPARE(r.headers.value("apikey"), QStringLiteral("anon-key"));
            QCOMPARE(r.headers.value("x-upsert"), QStringLiteral("true"));
            // Unlike the Drive upload, the bytes go raw into a multipart form, right after the
            // blank line that ends the part's headers.
            QVERIFY(r.body.contains("Content-Type: image/jpeg\r\n\r\njpeg-bytes"));
            QVERIFY(r.body.contains("name=\"cacheControl\"\r\n\r\n3600\r\n"));
        }
        // Since x-upsert is on, a repeated path would replace the earlier photo.
        QVERIFY(uploads.at(0).path != uploads.at(1).path);
        // Takes everything after the first separator, which is the store folder and file name, to
        // build the public address expected below.
        const QString objectPath = uploads.at(0).path.section("/object/staff-photos/", 1);
        QCOMPARE(**first->value, f.server.baseUrl() + "/supabase/storage/v1/object/public/staff-photos/" + objectPath);
    }

    // An empty store id is turned down before any request, as it would leave the photo without a
    // store folder.
    void fallbackRefusesAnEmptyStoreAndReportsFailures() {
        ScopedTestClock clock;
        Fixture f;
        QVERIFY(f.start());
        auto noStore = startTask(SupabaseStorageFallback::uploadPhoto(f.client.get(), "a.jpg", "x", ""));
        QVERIFY(waitDone(noStore));
        QVERIFY(noStore->value && !*noStore->value);
        QCOMPARE(f.server.requests().size(), 0);

        // The queued answer has to win over the Fixture's handler, which would answer this path
        // with 200.
        f.server.enqueue(ScriptedResponse::json(403, R"({"message":"new row violates row-level security policy"})"));
        CapturedMessages messages;
        auto refused = startTask(SupabaseStorageFallback::uploadPhoto(f.client.get(), "a.jpg", "x", "s1"));
        QVERIFY(waitDone(refused));
        QVERIFY(refused->value && !*refused->value);
        QVERIFY(messages.all().contains("[SupabaseStorage] upload error: new row violates row-level security policy"));
    }

    // The age is judged by the date at the start of the file name, as the listing supplies nothing
    // but names.
    void fallbackCleanupRemovesOnlyPhotosOlderThan90Days() {
        // Now 2025-04-06 10:00 local: the cutoff is 2025-01-06 10:00.
        ScopedTestClock clock(QDateTime(QDate(2025, 4, 6), QTime(3, 0), Qt::UTC));
        Fixture f;
        QVERIFY(f.start());
        // The first two are before the cutoff; 2025-01-06 counts because 08:30 is earlier than
        // 10:00. The third is a day too new. The last three have no valid date in front (month 13,
        // too short, date not at the start) and must be kept.
        f.storageListing = QJsonArray{QJsonObject{{"name", "2025-01-05_08-30_An_ab12.jpg"}},
                                      QJsonObject{{"name", "2025-01-06_08-30_Binh_cd34.jpg"}},
                                      QJsonObject{{"name", "2025-01-07_08-30_Chi.jpg"}},
                                      QJsonObject{{"name", "2024-13-01_x.jpg"}},
                                      QJsonObject{{"name", "short.jpg"}},
                                      QJsonObject{{"name", "photo_2024-01-01.jpg"}}};
        // Removals go to the bare bucket path, where handle() would give the upload answer. This
        // handler answers them with a list and leaves the rest to the Fixture. It refers to f,
        // which outlives the task.
        f.server.setHandler([&f](const RecordedRequest &r) {
            if (r.method == "DELETE") return ScriptedResponse::json(200, "[]");
            return f.handle(r);
        });
        CapturedMessages messages;
        auto out = startTask(SupabaseStorageFallbackCleanup::cleanupOldAttendancePhotos(f.client.get(), "s-1"));
        QVERIFY(waitDone(out));

        const auto listing = f.requestsTo("/supabase/storage/v1/object/list/staff-photos");
        // One request covers up to 100 names. Sorting by name ascending puts the oldest first,
        // because the names begin with the date.
        QCOMPARE(listing.size(), 1);
        QCOMPARE(listing.at(0).headers.value("Authorization"), QStringLiteral("Bearer store-token"));
        QCOMPARE(QJsonDocument::fromJson(listing.at(0).body).object(),
                 (QJsonObject{{"prefix", "s-1"}, {"limit", 100}, {"offset", 0},
                              {"sortBy", QJsonObject{{"column", "name"}, {"order", "asc"}}}}));
        QList<RecordedRequest> removes;
        // Selected by method, because the path alone would not tell a removal from an upload.
        for (const RecordedRequest &r : f.server.requests()) {
            if (r.method == "DELETE") removes << r;
        }
        QCOMPARE(removes.size(), 1);
        QCOMPARE(removes.at(0).path, QStringLiteral("/supabase/storage/v1/object/staff-photos"));
        QCOMPARE(removes.at(0).headers.value("Authorization"), QStringLiteral("Bearer store-token"));
        // The listing returns bare names, so the store folder has to be put in front of each one.
        // Both old photos go in a single request.
        QCOMPARE(QJsonDocument::fromJson(removes.at(0).body).object().value("prefixes").toArray(),
                 (QJsonArray{"s-1/2025-01-05_08-30_An_ab12.jpg", "s-1/2025-01-06_08-30_Binh_cd34.jpg"}));
        QVERIFY(messages.all().contains("[SupabaseStorage] Xóa 2 ảnh chấm công > 90 ngày"));
    }

    void fallbackCleanupWithNothingOldSendsNoRemove() {
        ScopedTestClock clock(QDateTime(QDate(2025, 4, 6), QTime(3, 0), Qt::UTC));
        Fixture f;
        QVERIFY(f.start());
        // 2025-03-01 is 36 days before the pinned date, well inside the 90.
        f.storageListing = QJsonArray{QJsonObject{{"name", "2025-03-01_08-30_An.jpg"}}};
        auto out = startTask(SupabaseStorageFallbackCleanup::cleanupOldAttendancePhotos(f.client.get(), "s-1"));
        QVERIFY(waitDone(out));
        // The one request is the listing; an empty removal must not be sent.
        QCOMPARE(f.server.requests().size(), 1);
    }
};

// Provides a QCoreApplication without any GUI, which is enough for the sockets and the event loop
// used here.
QTEST_GUILESS_MAIN(TestDriveService)
#include "test_drive_service.moc"
