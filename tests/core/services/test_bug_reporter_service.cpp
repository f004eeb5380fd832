/*
 * Runs BugReporterService against a loopback HTTP server and checks both what is sent and what the
 * caller gets back. The usual order in a networked test is to pin the clock to kNow, start a
 * Fixture, queue the server's answer, start the task, wait for it and then read the recorded
 * requests. The device info tests call the service directly with a fixed time and need no server.
 * The package info set by the Fixture is shared by the whole process, so it is cleared after each
 * test.
 */
#include <QtTest>

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include "core/services/bug_reporter_service.h"
#include "core/services/qt_http_client.h"
#include "core/services/supabase_client.h"
#include "core/services/supabase_service.h"
#include "core/clock/clock.h"
#include "platform/app_package_info.h"
#include "tests/support/http/loopback_http_server.h"
#include "tests/support/http/task_outcome.h"

namespace {

// 10:00:00.123 in Ho Chi Minh City.
const QDateTime kNow(QDate(2026, 1, 5), QTime(3, 0, 0, 123), Qt::UTC);

// One server and one client per test. The client stays null until start() has succeeded, so tests
// check start() before using it. Members are destroyed in reverse order, so the client reference
// goes before the server it talks to.
struct Fixture {
    LoopbackHttpServer server;
    std::shared_ptr<SupabaseClient> client;
    bool start() {
        if (!server.start()) return false;
        client = std::make_shared<SupabaseClient>(server.baseUrl() + "/supabase", "anon-key", std::make_shared<QtHttpClient>());
        AppPackageInfo::setCurrent(AppPackageInfo{"Melvora POS", "1.2.0", "57"});
        return true;
    }
};

// Lists the keys in iteration order, which lets a test compare the order itself. QJsonObject would
// not do here, since it sorts its keys.
QStringList keysOf(const JsonObject &o) {
    QStringList keys;
    for (const auto &[k, v] : o) keys << k;
    return keys;
}

}  // namespace

class TestBugReporterService : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs this after each test function and each data row, also when a check has failed
    // and returned early, so one test's package info can't leak into the next.
    void cleanup() { AppPackageInfo::setCurrent(std::nullopt); }

    void submitInsertsOneOpenReport() {
        // With the time pinned, reported_at and trace_id can be compared with exact values.
        ScopedTestClock clock(kNow);
        Fixture f;
        QVERIFY(f.start());
        f.client->setAuthorizationBearer("store-token");
        f.server.enqueue(ScriptedResponse::json(201, ""));
        auto out = startTask(BugReporterService::submitReport(f.client.get(), "[ui] Nút In bill bị lệch", QString("https://x/shot.jpg"), "s1", "u1"));
        QVERIFY(waitDone(out));
        // Comparing with a filled optional tells three cases apart: true, false, and a task that
        // gave no value. An empty 201 body counts as success.
        QCOMPARE(out->value, std::optional<bool>(true));

        QCOMPARE(f.server.requests().size(), 1);
        const RecordedRequest &r = f.server.requests().at(0);
        QCOMPARE(r.method, QByteArray("POST"));
        QCOMPARE(r.path, QStringLiteral("/supabase/rest/v1/bug_reports"));
        QCOMPARE(r.headers.value("Authorization"), QStringLiteral("Bearer store-token"));
        const QJsonObject row = QJsonDocument::fromJson(r.body).object();
        QCOMPARE(row.value("user_id").toString(), QStringLiteral("u1"));
        QCOMPARE(row.value("store_id").toString(), QStringLiteral("s1"));
        QCOMPARE(row.value("description").toString(), QStringLiteral("[ui] Nút In bill bị lệch"));
        QCOMPARE(row.value("screenshot_url").toString(), QStringLiteral("https://x/shot.jpg"));
        QCOMPARE(row.value("screen_name").toString(), QStringLiteral("Settings > Gửi phản hồi"));
        QCOMPARE(row.value("status").toString(), QStringLiteral("open"));
        const QJsonObject info = row.value("device_info").toObject();
        QCOMPARE(info.value("app_version").toString(), QStringLiteral("1.2.0"));
        QCOMPARE(info.value("build_number").toString(), QStringLiteral("57"));
        // Local time without an offset: 03:00:00.123 UTC plus 7 hours gives 10:00:00.123.
        QCOMPARE(info.value("reported_at").toString(), QStringLiteral("2026-01-05T10:00:00.123"));
        // The trace id is built from the same moment in milliseconds, here TRACE-1767582000123.
        QCOMPARE(info.value("system_logs").toObject().value("trace_id").toString(),
                 QStringLiteral("TRACE-%1").arg(kNow.toMSecsSinceEpoch()));
        // The six columns checked above plus device_info make 7, so an extra column sent by
        // mistake fails here.
        QCOMPARE(row.size(), 7);
    }

    // An absent screenshot is sent as an explicit null, and empty ids do not stop the report.
    void withoutAScreenshotTheUrlIsNull() {
        ScopedTestClock clock(kNow);
        Fixture f;
        QVERIFY(f.start());
        f.server.enqueue(ScriptedResponse::json(201, ""));
        auto out = startTask(BugReporterService::submitReport(f.client.get(), "[bug] x", std::nullopt, "", ""));
        QVERIFY(waitDone(out));
        QCOMPARE(out->value, std::optional<bool>(true));
        const QJsonObject row = QJsonDocument::fromJson(f.server.requests().at(0).body).object();
        // A missing key reads as Undefined, which isNull() rejects as well; this check shows which
        // of the two went wrong.
        QVERIFY(row.contains("screenshot_url"));
        QVERIFY(row.value("screenshot_url").isNull());
        QCOMPARE(row.value("store_id").toString(), QString(""));
        // No bearer was set on this client, so it falls back to the key it was built with.
        QCOMPARE(f.server.requests().at(0).headers.value("Authorization"), QStringLiteral("Bearer anon-key"));
    }

    // The time is an argument here, so no test clock is needed. The same kNow must show up in each
    // time field, in milliseconds and as local text.
    void deviceInfoKeepsItsOrderAndOneMoment() {
        const JsonObject info = BugReporterService::deviceInfo(AppPackageInfo{"Melvora POS", "1.2.0", "57"}, "s1", "u1", kNow);
        // Lists are compared element by element, so swapping two keys fails even when their values
        // are right.
        QCOMPARE(keysOf(info), (QStringList{"app_version", "build_number", "app_name", "reported_at", "store_id", "user_id",
                                            "system_logs", "os", "os_version", "locale"}));
        QCOMPARE(info.value("app_name").toString(), QStringLiteral("Melvora POS"));
        const JsonObject logs = info.value("system_logs").toObject();
        QCOMPARE(keysOf(logs), (QStringList{"timestamp", "formatted_time", "session_active", "store_linked", "trace_id"}));
        QCOMPARE(logs.value("timestamp"), JsonValue(kNow.toMSecsSinceEpoch()));
        // Unlike reported_at, this form has a blank between date and time instead of a T.
        QCOMPARE(logs.value("formatted_time").toString(), QStringLiteral("2026-01-05 10:00:00.123"));
        QCOMPARE(logs.value("trace_id").toString(), QStringLiteral("TRACE-%1").arg(kNow.toMSecsSinceEpoch()));
#ifdef Q_OS_LINUX
        // The expected name is fixed for Linux builds only; elsewhere os is checked just for its
        // place among the keys.
        QCOMPARE(info.value("os").toString(), QStringLiteral("linux"));
#endif
        // The value depends on the machine running the test, so it only has to be non-empty.
        QVERIFY(!info.value("locale").toString().isEmpty());
    }

    // The "no store" row separates the two flags: session_active follows the user id and
    // store_linked follows the store id.
    void sessionFlagsFollowTheIds_data() {
        QTest::addColumn<QString>("storeId");
        QTest::addColumn<QString>("userId");
        QTest::addColumn<bool>("sessionActive");
        QTest::addColumn<bool>("storeLinked");
        QTest::newRow("both") << "s1" << "u1" << true << true;
        QTest::newRow("no store") << "" << "u1" << true << false;
        QTest::newRow("nobody") << "" << "" << false << false;
    }
    void sessionFlagsFollowTheIds() {
        QFETCH(QString, storeId);
        QFETCH(QString, userId);
        QFETCH(bool, sessionActive);
        QFETCH(bool, storeLinked);
        // Empty package info is enough, because the flags come from the ids alone.
        const JsonObject logs = BugReporterService::deviceInfo({}, storeId, userId, kNow).value("system_logs").toObject();
        QCOMPARE(logs.value("session_active"), JsonValue(sessionActive));
        QCOMPARE(logs.value("store_linked"), JsonValue(storeLinked));
    }

    // Both failures end as a plain false with a logged warning, so the caller has no exception to
    // handle.
    void aRejectedOrImpossibleInsertAnswersFalse() {
        ScopedTestClock clock(kNow);
        Fixture f;
        QVERIFY(f.start());
        f.server.enqueue(ScriptedResponse::json(401, R"({"code":"42501","message":"permission denied"})"));
        // Must be registered before the task runs. The text has to match exactly, and the test
        // fails if the warning never comes. It quotes the message from the 401 body, not the
        // status.
        QTest::ignoreMessage(QtWarningMsg, "[BugReporter] Submit error: permission denied");
        auto rejected = startTask(BugReporterService::submitReport(f.client.get(), "[bug] x", std::nullopt, "s1", "u1"));
        QVERIFY(waitDone(rejected));
        QCOMPARE(rejected->value, std::optional<bool>(false));

        // From here get() returns null. The reset waits until the first task is done, because that
        // task was given the raw pointer.
        f.client.reset();
        QTest::ignoreMessage(QtWarningMsg, "[BugReporter] Submit error: Bad state: Chưa kết nối máy chủ");
        auto offline = startTask(BugReporterService::submitReport(f.client.get(), "[bug] x", std::nullopt, "s1", "u1"));
        QVERIFY(waitDone(offline));
        QCOMPARE(offline->value, std::optional<bool>(false));
    }

    void screenshotIsUploadedUnderReportsWithTheAppliedToken_data() {
        QTest::addColumn<QString>("token");  // empty: nobody signed in
        QTest::newRow("anonymous") << "";
        QTest::newRow("store token") << "store-token";
    }
    void screenshotIsUploadedUnderReportsWithTheAppliedToken() {
        QFETCH(QString, token);
        ScopedTestClock clock(kNow);
        Fixture f;
        QVERIFY(f.start());
        // An empty token leaves the client on its anon key, which is what the "anonymous" row
        // expects.
        if (!token.isEmpty()) f.client->setAuthorizationBearer(token);
        QTemporaryDir dir;
        const QString image = dir.filePath("shot.jpg");
        QFile file(image);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Bytes above 0x7F would change in a text conversion, so finding them intact in the body
        // shows that the file is sent raw.
        file.write("\xff\xd8jpeg\xff\xd9");
        // Closing flushes the buffer; the service opens the file by its path and would otherwise
        // find it incomplete.
        file.close();
        // The object name carries the pinned time, here reports/bug_1767582000123.jpg.
        const QString name = QStringLiteral("reports/bug_%1.jpg").arg(kNow.toMSecsSinceEpoch());
        f.server.enqueue(ScriptedResponse::json(200, "{\"Key\":\"bug-screenshots/" + name.toUtf8() + "\"}"));

        auto out = startTask(BugReporterService::uploadScreenshot(f.client.get(), image));
        QVERIFY(waitDone(out));
        // The outer optional says the task produced a value, the inner one that there is a URL.
        QVERIFY(out->value && *out->value);
        // The returned address has "public" in its path, while the upload below goes to the same
        // object without it.
        QCOMPARE(**out->value, f.server.baseUrl() + "/supabase/storage/v1/object/public/bug-screenshots/" + name);

        const RecordedRequest &r = f.server.requests().at(0);
        QCOMPARE(r.method, QByteArray("POST"));
        QCOMPARE(r.path, "/supabase/storage/v1/object/bug-screenshots/" + name);
        QCOMPARE(r.headers.value("apikey"), QStringLiteral("anon-key"));
        // Only the bearer changes with the sign-in; the apikey header stays the anon key in both
        // rows.
        QCOMPARE(r.headers.value("Authorization"), "Bearer " + (token.isEmpty() ? QStringLiteral("anon-key") : token));
        QCOMPARE(r.headers.value("x-upsert"), QStringLiteral("true"));
        QVERIFY(r.body.contains("name=\"cacheControl\"\r\n\r\n3600\r\n"));
        QVERIFY(r.body.contains("Content-Type: image/jpeg\r\n\r\n\xff\xd8jpeg\xff\xd9\r\n"));
    }

    void aFailedScreenshotUploadAnswersNull() {
        ScopedTestClock clock(kNow);
        Fixture f;
        QVERIFY(f.start());
        QTemporaryDir dir;
        // A pattern is used because only the start of the text is fixed here. The brackets are
        // escaped, as they would otherwise open a character class.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^\\[BugReporter\\] Upload error: Exception: Không đọc được ảnh"));
        auto missing = startTask(BugReporterService::uploadScreenshot(f.client.get(), dir.filePath("none.jpg")));
        QVERIFY(waitDone(missing));
        QVERIFY(missing->value && !*missing->value);
        // Reading the file fails before anything is sent.
        QCOMPARE(f.server.requests().size(), 0);

        const QString image = dir.filePath("shot.jpg");
        QFile file(image);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("jpeg");
        file.close();
        f.server.enqueue(ScriptedResponse::json(413, R"({"statusCode":"413","error":"Payload too large","message":"The object exceeded the maximum allowed size"})"));
        // Of the fields in the 413 body, the log shows message, not error.
        QTest::ignoreMessage(QtWarningMsg, "[BugReporter] Upload error: The object exceeded the maximum allowed size");
        auto refused = startTask(BugReporterService::uploadScreenshot(f.client.get(), image));
        QVERIFY(waitDone(refused));
        QVERIFY(refused->value && !*refused->value);
    }
};

// A guiless main still provides the QCoreApplication that Qt networking needs. The moc include
// after it is required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestBugReporterService)
#include "test_bug_reporter_service.moc"
