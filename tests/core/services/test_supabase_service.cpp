/*
 * Checks how the back-end service builds its client from the installation settings, passes
 * requests through the token gate and uploads log batches. Most tests talk over real HTTP to a
 * loopback server, so they wait for the task to finish and then inspect the recorded requests.
 * Initializing the service also gives the process-wide logger its upload, which is why the logger
 * is reset between tests and why its behaviour after the service's destruction is tested too.
 */
#include <QtTest>

#include <QTemporaryDir>

#include "core/services/installation_settings.h"
#include "core/services/qt_http_client.h"
#include "core/services/supabase_client.h"
#include "core/services/supabase_service.h"
#include "core/utils/app_logger.h"
#include "core/clock/clock.h"
#include "tests/support/http/loopback_http_server.h"
#include "tests/support/http/task_outcome.h"
#include "core/utils/async_tools.h"

using namespace std::chrono_literals;

namespace {

InstallationSettings settingsAt(const QString &baseUrl) {
    InstallationSettings::Values v;
    v.makerBaseUrl = baseUrl;
    v.anonKey = QStringLiteral("anon-key");
    return InstallationSettings(v);
}

// One root's back-end client over the installation settings it is given (which a test may
// change between two initialize calls).
struct Root {
    explicit Root(const QString &baseUrl) : settings(std::make_shared<InstallationSettings>(settingsAt(baseUrl))) {}
    std::shared_ptr<InstallationSettings> settings;
    // Has to stay below `settings`: members are initialized in the order of declaration, and the
    // service is built from that pointer. Both share one settings object, so a test that assigns
    // through the pointer changes what the next initialize reads.
    SupabaseService service{settings};
};

// Only the store and the message vary; the fixed fields let a batch be compared as a whole with
// the body the server received.
QJsonObject logRecord(const QString &store, const QString &message) {
    return QJsonObject{{"store_id", store}, {"device_id", "PC-1"}, {"staff_name", "An"}, {"level", "INFO"},
                       {"tag", "auth"},     {"message", message}, {"details", QJsonValue()},
                       {"created_at", "2026-01-05T03:00:00.000Z"}};
}

}  // namespace

class TestSupabaseService : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this after every test function. The logger's state is static, so without the
    // reset an upload or a queued record from one test would reach the next.
    void cleanup() { AppLogger::resetForTests(); }

    void initializeBuildsOneClientFromTheInstallationSettings() {
        LoopbackHttpServer server;
        QVERIFY(server.start());
        server.enqueue(ScriptedResponse::json(200, "[]"));
        Root root(server.baseUrl());
        QVERIFY(!root.service.initialized());
        QCOMPARE(root.service.client(), nullptr);

        root.service.initialize();
        QVERIFY(root.service.initialized());
        SupabaseClient *client = root.service.client();
        QVERIFY(client);
        QCOMPARE(client->backendBaseUrl(), server.baseUrl() + "/supabase");
        root.service.initialize();
        // A second initialize keeps the existing client, so pointers taken after the first one
        // stay valid.
        QCOMPARE(root.service.client(), client);

        auto out = startTask(client->from("stores").select("id").execute());
        QVERIFY(waitDone(out));
        QVERIFY2(!out->error, qPrintable(out->errorText()));
        const RecordedRequest &r = server.requests().at(0);
        QCOMPARE(r.path, QStringLiteral("/supabase/rest/v1/stores"));
        QCOMPARE(r.headers.value("apikey"), QStringLiteral("anon-key"));
        // With no session the anonymous key is sent twice, as the apikey and as the bearer token.
        QCOMPARE(r.headers.value("Authorization"), QStringLiteral("Bearer anon-key"));
    }

    void aFailedInitializeIsSilentAndCanBeRetried() {
        Root root(QStringLiteral("http://pos.example.vn"));
        // Must be announced before the call that logs it. It also works as a check, since Qt Test
        // fails the test if the warning does not appear.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("initialize failed")));
        root.service.initialize();
        QVERIFY(!root.service.initialized());
        QCOMPARE(root.service.client(), nullptr);
        *root.settings = settingsAt(QStringLiteral("https://pos.example.vn"));
        // Only the scheme differs from the first try, http then and https now. The failed attempt
        // must leave the service uninitialized, or this call would be skipped like a repeated one.
        root.service.initialize();
        QVERIFY(root.service.initialized());
        QCOMPARE(root.service.client()->backendBaseUrl(), QStringLiteral("https://pos.example.vn/supabase"));
    }

    void requestsGoThroughTheTokenGate() {
        // Put in place before the wait begins, so that the 15 seconds of the gate pass by
        // advancing the clock and not in real time.
        ScopedTestClock clock;
        LoopbackHttpServer server;
        QVERIFY(server.start());
        Root root(server.baseUrl());
        JwtGateHooks hooks;
        hooks.waitingForRefresh = [] { return true; };
        // Plays a refresh that does not come back: the gate waits its 15 seconds and then reports
        // that there is no token.
        hooks.waitForJwt = []() -> QCoro::Task<bool> {
            co_await sleepFor(15s);
            co_return false;
        };
        root.service.initialize(hooks);
        auto out = startTask(root.service.client()->rpc("verify_user_login_v4").execute());
        clock->advance(15s);
        QVERIFY(out->done);
        QVERIFY(out->failedWith<HttpClientException>());
        QCOMPARE(out->errorText(), QStringLiteral("Đang chờ khôi phục phiên đăng nhập (mất mạng)"));
        // The request is given up on the device; sending it without a valid token would only have
        // earned a refusal.
        QVERIFY(server.requests().isEmpty());
    }

    void aLogBatchIsOneInsertUnderItsStore() {
        LoopbackHttpServer server;
        QVERIFY(server.start());
        // The answers are used in order: the first batch is accepted, the second one refused.
        server.enqueue(ScriptedResponse::json(201, ""));
        server.enqueue(ScriptedResponse::json(403, "{\"code\":\"42501\",\"message\":\"denied\"}"));
        SupabaseClient client(server.baseUrl() + "/supabase", "anon-key", std::make_shared<QtHttpClient>());
        // Starts with another store on purpose. The upload has to set the header to the batch's
        // store, and the checks below show that the new value also stays on the client afterwards.
        client.setRestHeader("x-store-id", "s1");
        const QJsonArray batch{logRecord("s2", "one"), logRecord("s2", "two")};
        auto out = startTask(SupabaseService::sendLogBatch(&client, "s2", batch));
        QVERIFY(waitDone(out));
        QVERIFY2(!out->error, qPrintable(out->errorText()));
        QCOMPARE(client.restHeader("x-store-id"), QStringLiteral("s2"));
        QCOMPARE(server.requests().size(), 1);
        const RecordedRequest &r = server.requests().at(0);
        QCOMPARE(r.method, QByteArray("POST"));
        QCOMPARE(r.path, QStringLiteral("/supabase/rest/v1/app_logs"));
        QCOMPARE(r.headers.value("x-store-id"), QStringLiteral("s2"));
        QCOMPARE(QJsonDocument::fromJson(r.body).array(), batch);

        // A refusal by the server must come out as an exception, so that the sender can tell a
        // batch that was not stored from one that was.
        auto refused = startTask(SupabaseService::sendLogBatch(&client, "s3", batch));
        QVERIFY(waitDone(refused));
        QVERIFY(refused->failedWith<PostgrestException>());
    }

    void initializeInstallsTheLoggersUpload() {
        QTemporaryDir docs;
        QVERIFY(docs.isValid());
        AppLogger::resetForTests();
        AppLogger::setDocumentsDir(docs.path());
        LoopbackHttpServer server;
        QVERIFY(server.start());
        server.setHandler([](const RecordedRequest &) { return ScriptedResponse::json(201, ""); });
        Root root(server.baseUrl());
        // Nothing else in this test connects the logger to the server, so the request seen below
        // proves that initialize installed the upload.
        root.service.initialize();

        AppLogger::updateSession(QStringLiteral("s1"), QStringLiteral("An"));
        AppLogger::info(QStringLiteral("auth"), QStringLiteral("đăng nhập"));
        auto out = startTask(AppLogger::flushNow());
        QVERIFY(waitDone(out));
        QVERIFY(server.waitForRequests(1));
        const RecordedRequest &r = server.requests().at(0);
        QCOMPARE(r.path, QStringLiteral("/supabase/rest/v1/app_logs"));
        // The store id given to updateSession travels with the record and ends up as the request's
        // store header.
        QCOMPARE(r.headers.value("x-store-id"), QStringLiteral("s1"));
        const QJsonArray rows = QJsonDocument::fromJson(r.body).array();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.at(0).toObject().value("message").toString(), QStringLiteral("đăng nhập"));
        QCOMPARE(root.service.client()->restHeader("x-store-id"), QStringLiteral("s1"));
    }

    // The logger outlives the root: once the service has gone, its upload sends nothing and the
    // batch waits for the next sender.
    void theLoggersUploadSendsNothingOnceTheServiceHasGone() {
        QTemporaryDir docs;
        QVERIFY(docs.isValid());
        AppLogger::resetForTests();
        AppLogger::setDocumentsDir(docs.path());
        LoopbackHttpServer server;
        QVERIFY(server.start());
        server.setHandler([](const RecordedRequest &) { return ScriptedResponse::json(201, ""); });
        // Held by pointer so that it can be destroyed in the middle of the test, after its upload
        // has been installed.
        auto root = std::make_unique<Root>(server.baseUrl());
        root->service.initialize();
        QVERIFY(root->service.initialized());
        root.reset();

        AppLogger::updateSession(QStringLiteral("s1"), QStringLiteral("An"));
        AppLogger::info(QStringLiteral("auth"), QStringLiteral("đăng xuất"));
        auto out = startTask(AppLogger::flushNow());
        QVERIFY(waitDone(out));
        // Gives a stray request time to arrive; a count of zero taken at once would prove little.
        QTest::qWait(50);
        QCOMPARE(server.requests().size(), 0);
        // The record must still be queued: dropping it would lose the entry, although no sender
        // had taken it.
        QCOMPARE(AppLogger::queueLength(), 1);
    }
};

QTEST_GUILESS_MAIN(TestSupabaseService)
#include "test_supabase_service.moc"
