/*
 * Drives a backend over HTTP and WebSocket and checks what its routes answer: version lookup,
 * installer file, unknown paths, realtime, storage and request sizes. Setup writes the installer
 * file first, then starts the backend with the seed SQL and the file's path, and last builds the
 * HTTP client that most slots share. State carries over between slots: the download check deletes
 * the installer, and the last slot restarts the backend and so makes a client from the address
 * read afterwards. One slot leaves the shared backend alone and starts a second gateway process
 * that must refuse to run.
 */
#include "tests/support/backend/backend_fixture.h"
#include "tests/support/backend/test_http_client.h"
#include "tests/support/pg/pg_fixture.h"
#include "tests/support/pg/pg_session.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWebSocket>
#include <QUuid>
#include <QtTest>

namespace {

// Two windows rows make "newest" a real choice: build 58 must win over 57, and only 58 is a forced
// update with a non-ASCII changelog of its own. Android has a higher build than both, so a lookup
// that ignored the platform would return 999. No linux row exists, which gives the null case.
// gw_length lets a caller learn how many characters reached the database.
const char *kSetup = R"SQL(
INSERT INTO public.app_versions (platform, version_name, build_number, download_url, changelog, is_force_update)
VALUES ('windows', '1.0.57', 57, '', 'cũ', false),
       ('windows', '1.0.58', 58, 'http://127.0.0.1/x.exe', 'Sửa lỗi in hoá đơn', true),
       ('android', '9.9.9', 999, '', '', false);
CREATE FUNCTION public.gw_length(p_text text) RETURNS int LANGUAGE sql IMMUTABLE AS $$ SELECT length(p_text) $$;
)SQL";

}  // namespace

// The maker's endpoints beside the PostgREST surface, the hand-offs to realtime and storage,
// large bodies, and the program's start-up rules.
class TestGatewayEndpoints : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs the slots in the order declared here, with initTestCase first, so a slot that
    // changes shared state affects those below it.
    void initTestCase();
    void newestVersionOfAPlatform_data();
    void newestVersionOfAPlatform();
    void installerDownload();
    void unknownFunctionsAndPaths();
    void realtimeSocketIsHandedToTheHub();
    void httpBroadcastNeedsAStoreToken();
    void storageRequestsAreHandedOver();
    void largeBodiesArrive();
    void droppedDatabaseConnectionsAreReplaced();
    void nonLoopbackHostIsRefused();
    void restartKeepsTheSecrets();

private:
    // Sends the public key alone, with no Authorization header: a caller who has not signed in.
    TestHttpClient::Headers anon() const { return {{"apikey", m_backend->anonKey().toLatin1()}}; }

    // Declared before the backend on purpose or not, the order matters: members are destroyed in
    // reverse, so the backend goes before the directory that holds the installer it serves.
    QTemporaryDir m_files;
    QByteArray m_installer;
    std::unique_ptr<BackendFixture> m_backend;
    std::unique_ptr<TestHttpClient> m_http;
};

void TestGatewayEndpoints::initTestCase() {
    QVERIFY(m_files.isValid());
    // The bytes step by 7 modulo 251, so they run through 0 to 250 and repeat after 251 bytes: i =
    // 35 gives 245, i = 36 gives 1. Zero bytes and bytes above 127 are among them, so a download
    // cut at a null or treated as text would not match.
    for (int i = 0; i < 300000; ++i) m_installer.append(char(i * 7 % 251));
    QFile installer(m_files.filePath(QStringLiteral("MelvoraPOS-setup.exe")));
    QVERIFY(installer.open(QIODevice::WriteOnly));
    installer.write(m_installer);
    // Closing flushes the file, so its full content is on disk before the backend starts.
    installer.close();
    m_backend = std::make_unique<BackendFixture>(BackendFixture::Options{QString::fromUtf8(kSetup), installer.fileName()});
    QVERIFY2(m_backend->isReady(), qPrintable(m_backend->error()));
    m_http = std::make_unique<TestHttpClient>(m_backend->baseUrl());
}

void TestGatewayEndpoints::newestVersionOfAPlatform_data() {
    QTest::addColumn<QString>("query");
    QTest::addColumn<int>("build");  // 0: data is null
    QTest::newRow("windows") << "?platform=windows" << 58;
    // The encoded spaces and the capital W must be removed before the lookup, since the stored
    // platform is plain "windows".
    QTest::newRow("trimmed and lowered") << "?platform=%20Windows%20" << 58;
    QTest::newRow("other platform") << "?platform=android" << 999;
    QTest::newRow("none published") << "?platform=linux" << 0;
    QTest::newRow("no platform") << "" << 0;
}

void TestGatewayEndpoints::newestVersionOfAPlatform() {
    QFETCH(QString, query);
    QFETCH(int, build);
    const auto r = m_http->get(QStringLiteral("/api/versions") + query);
    QCOMPARE(r.status, 200);
    // The key must be there even when nothing is published; its value is then an explicit null,
    // with status 200 and not 404.
    QVERIFY(r.object().contains("data"));
    const QJsonValue data = r.object().value("data");
    if (build == 0) {
        QVERIFY(data.isNull());
        return;
    }
    const QJsonObject v = data.toObject();
    QCOMPARE(v.value("build_number").toInt(), build);
    // The key doubles as the failure message, so a failing run names the field that is absent.
    for (const char *key : {"id", "platform", "version_name", "build_number", "download_url", "changelog",
                            "is_force_update", "created_at"})
        QVERIFY2(v.contains(QLatin1String(key)), key);
    // Only the build 58 row has this text and the flag set, which shows that the whole row belongs
    // to the newest build and that UTF-8 survives from SQL to JSON.
    if (build == 58) {
        QCOMPARE(v.value("changelog").toString(), QStringLiteral("Sửa lỗi in hoá đơn"));
        QCOMPARE(v.value("is_force_update").toBool(), true);
    }
}

void TestGatewayEndpoints::installerDownload() {
    const auto r = m_http->get(QStringLiteral("/download/MelvoraPOS-latest.exe"));
    QCOMPARE(r.status, 200);
    QCOMPARE(r.header("content-type"), QByteArray("application/octet-stream"));
    // Sizes are compared first because a mismatch then prints two numbers; the content check below
    // only reports true or false.
    QCOMPARE(r.body.size(), m_installer.size());
    QVERIFY(r.body == m_installer);

    // The file goes away while the backend runs, so the second answer must follow what is on disk
    // now. Any slot that needs the installer has to run before this point.
    QVERIFY(QFile::remove(m_files.filePath(QStringLiteral("MelvoraPOS-setup.exe"))));
    const auto gone = m_http->get(QStringLiteral("/download/MelvoraPOS-latest.exe"));
    QCOMPARE(gone.status, 404);
    // The default of true makes a reply without a "success" field fail here instead of passing as
    // false.
    QCOMPARE(gone.object().value("success").toBool(true), false);
}

void TestGatewayEndpoints::unknownFunctionsAndPaths() {
    const auto function = m_http->post(QStringLiteral("/supabase/functions/v1/no-such-function"), "{}", anon());
    QCOMPARE(function.status, 404);
    QCOMPARE(function.object().value("code").toString(), QStringLiteral("NOT_FOUND"));
    QCOMPARE(m_http->get(QStringLiteral("/nothing/here")).status, 404);
    QCOMPARE(m_http->get(QStringLiteral("/supabase/rest/v1/"), anon()).status, 404);
    // This path exists, as the broadcast test posts to it, so a GET is the wrong method (405) and
    // not an unknown path (404).
    QCOMPARE(m_http->get(QStringLiteral("/api/auth/pos-jwt")).status, 405);
}

void TestGatewayEndpoints::realtimeSocketIsHandedToTheHub() {
    QWebSocket socket;
    // Both spies are attached before open(), so no signal can be missed.
    QSignalSpy opened(&socket, &QWebSocket::connected);
    QSignalSpy messages(&socket, &QWebSocket::textMessageReceived);
    const QString base = m_backend->baseUrl().replace(QLatin1String("http://"), QLatin1String("ws://"));
    socket.open(QUrl(base + QStringLiteral("/supabase/realtime/v1/websocket?apikey=%1&vsn=1.0.0").arg(m_backend->anonKey())));
    QVERIFY(opened.wait(10000));
    socket.sendTextMessage(QStringLiteral(R"({"topic":"phoenix","event":"heartbeat","payload":{},"ref":"7"})"));
    QVERIFY(messages.wait(10000));
    // The first recorded signal, and its first argument, which is the message text. The reply must
    // echo ref "7", since that is how a client pairs it with the heartbeat it sent.
    const QJsonObject reply = QJsonDocument::fromJson(messages.first().first().toString().toUtf8()).object();
    QCOMPARE(reply.value("event").toString(), QStringLiteral("phx_reply"));
    QCOMPARE(reply.value("ref").toString(), QStringLiteral("7"));
    QCOMPARE(reply.value("payload").toObject().value("status").toString(), QStringLiteral("ok"));

    // A socket on any other path must not stay open; here it is enough that it ends within ten
    // seconds.
    QWebSocket stray;
    QSignalSpy closed(&stray, &QWebSocket::disconnected);
    stray.open(QUrl(base + QStringLiteral("/elsewhere")));
    QVERIFY(closed.wait(10000));
}

void TestGatewayEndpoints::httpBroadcastNeedsAStoreToken() {
    const QByteArray body = R"({"messages":[{"topic":"store_broadcast","event":"checkout_completed","payload":{}}]})";
    const QString path = QStringLiteral("/supabase/realtime/v1/api/broadcast");
    // Three outcomes for the same body: the public key alone is known but not allowed (403), a
    // token that fails verification is rejected (401), and a token issued for a store is accepted
    // (202).
    QCOMPARE(m_http->post(path, body, anon()).status, 403);
    QCOMPARE(m_http->post(path, body, {{"Authorization", "Bearer forged.token.here"}}).status, 401);

    // The account and store are created directly in the backend's own database, so that the login
    // below finds them.
    PgSession db(m_backend->conninfo());
    PgFixture people(db);
    const auto owner = people.account(QStringLiteral("Chủ"));
    const auto store = people.store(owner, QStringLiteral("Quán"));
    const auto token = m_http->postJson(QStringLiteral("/api/auth/pos-jwt"),
                                        {{"phone", owner.phone}, {"password", owner.password}, {"store_id", store.id}});
    const QByteArray jwt = token.object().value("pos_jwt").toString().toLatin1();
    QCOMPARE(m_http->post(path, body, {{"apikey", m_backend->anonKey().toLatin1()}, {"Authorization", "Bearer " + jwt}}).status, 202);
}

void TestGatewayEndpoints::storageRequestsAreHandedOver() {
    const auto missing = m_http->get(QStringLiteral("/supabase/storage/v1/object/public/product-images/none.jpg"));
    QCOMPARE(missing.status, 404);
    // A 404 alone would look like the one for an unknown path; the statusCode field in the body is
    // what sets this answer apart.
    QVERIFY(missing.object().contains("statusCode"));
    // Same missing object as above, so only the token differs: a bad token is reported before the
    // lookup result.
    const auto badToken = m_http->get(QStringLiteral("/supabase/storage/v1/object/public/product-images/none.jpg"),
                                      {{"Authorization", "Bearer not.a.token"}});
    QCOMPARE(badToken.status, 401);
}

void TestGatewayEndpoints::largeBodiesArrive() {
    // 4 MiB plus 17 is 4194321 characters. The odd tail keeps the size off a round block boundary,
    // and the function must return exactly that number.
    const QString text(4 * 1024 * 1024 + 17, QLatin1Char('x'));
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const QString token = m_backend->signToken({{"role", "authenticated"}, {"sub", QUuid::createUuid().toString(QUuid::WithoutBraces)},
                                                {"iat", now}, {"exp", now + 600}});
    const TestHttpClient::Headers signedIn{{"apikey", m_backend->anonKey().toLatin1()},
                                           {"Authorization", "Bearer " + token.toLatin1()}};
    const auto r = m_http->postJson(QStringLiteral("/supabase/rest/v1/rpc/gw_length"), {{"p_text", text}}, signedIn);
    QCOMPARE(r.status, 200);
    QCOMPARE(r.body, QByteArray::number(text.size()));
    // A caller without a token of its own sends nothing larger than a guest's cart.
    const QString over(65 * 1024, QLatin1Char('x'));
    QCOMPARE(m_http->postJson(QStringLiteral("/supabase/rest/v1/rpc/gw_length"), {{"p_text", over}}, anon()).status, 413);
    const QString small(60 * 1024, QLatin1Char('x'));
    QCOMPARE(m_http->postJson(QStringLiteral("/supabase/rest/v1/rpc/gw_length"), {{"p_text", small}}, anon()).status, 200);
}

void TestGatewayEndpoints::droppedDatabaseConnectionsAreReplaced() {
    const QString path = QStringLiteral("/supabase/rest/v1/app_versions?select=id");
    // This first read makes sure the gateway has used a database connection before the sessions
    // are ended.
    QCOMPARE(m_http->get(path, anon()).status, 200);
    // What a database restart does to the gateway's idle connections.
    PgSession db(m_backend->conninfo());
    // The filters limit this to the gateway's sessions in this database. count() counts the
    // non-null results, so the scalar is the number of sessions the call was made for.
    const PgResult killed = db.exec(QStringLiteral(
        "SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity "
        "WHERE datname = current_database() AND application_name = 'melvora-backend'"));
    QVERIFY(killed.ok);
    QVERIFY(killed.scalar().toInt() >= 1);
    // The very next request must succeed without a retry by the client.
    QCOMPARE(m_http->get(path, anon()).status, 200);
    // An unknown refresh token must still get its ordinary refusal, not a server error left over
    // from the lost connections.
    QCOMPARE(m_http->postJson(QStringLiteral("/api/auth/refresh"), {{"refresh_token", "mvr_x"}}).status, 401);
}

void TestGatewayEndpoints::nonLoopbackHostIsRefused() {
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("remote.ini"));
    QFile f(ini);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // Apart from the host, the settings point at a working database, so the address is the reason
    // to refuse. The relative data_dir is expected beside this ini file, where the last check
    // looks for it.
    f.write("[server]\nhost=192.0.2.10\n[database]\nconninfo=\"" + m_backend->conninfo() + "\"\n[paths]\ndata_dir=data\n");
    f.close();
    QProcess gateway;
    gateway.start(QDir(qEnvironmentVariable("MELVORA_BINARY_DIR")).filePath(QStringLiteral("backend/gateway/melvora-backend")),
                  {QStringLiteral("--settings"), ini});
    // Returns false both when the program could not be started and when it is still running after
    // 30 s, so a gateway that went on to listen fails here.
    QVERIFY(gateway.waitForFinished(30000));
    QVERIFY(gateway.exitCode() != 0);
    QVERIFY(gateway.readAllStandardOutput().isEmpty());
    QVERIFY(gateway.readAllStandardError().contains("loopback"));
    // The refusal has to come before any secret is written to the data directory.
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("data/jwt_secret"))));
}

void TestGatewayEndpoints::restartKeepsTheSecrets() {
    const QString anonKey = m_backend->anonKey();
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // Signed before the restart and valid for 600 s, so accepting it afterwards shows that the
    // signing secret was kept and not generated again.
    const QString token = m_backend->signToken({{"role", "anon"}, {"iat", now}, {"exp", now + 600}});
    QVERIFY(m_backend->restart());
    QCOMPARE(m_backend->anonKey(), anonKey);
    // A new client, because the shared one was built from the base URL read before the restart.
    TestHttpClient http(m_backend->baseUrl());
    QCOMPARE(http.get(QStringLiteral("/supabase/rest/v1/app_versions?select=id"), {{"apikey", anonKey.toLatin1()}}).status, 200);
    QCOMPARE(http.get(QStringLiteral("/supabase/rest/v1/app_versions?select=id"),
                      {{"apikey", anonKey.toLatin1()}, {"Authorization", "Bearer " + token.toLatin1()}}).status, 200);
    // Neither secret ever reaches the log.
    const QString log = m_backend->log();
    QVERIFY(!log.contains(anonKey));
    QVERIFY(!log.contains(token));
}

MELVORA_BACKEND_TEST_MAIN(TestGatewayEndpoints)
#include "test_gateway_endpoints.moc"
