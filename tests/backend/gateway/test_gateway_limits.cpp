/*
 * Plays badly behaved clients against one backend with lowered limits and checks that each is
 * refused, closed or timed out. Raw connections send what a proper HTTP client would not, such as
 * endless headers or a body that never comes, and a separate one-row read shows that others are
 * still served. A gate table lets one session hold a request inside the database and release it on
 * cue. The connection-cap slot must stay last, since it uses up the allowance for the address and
 * drops the shared HTTP client.
 */
#include "tests/backend/realtime/phoenix_test_client.h"
#include "tests/support/backend/backend_fixture.h"
#include "tests/support/backend/raw_http_connection.h"
#include "tests/support/backend/test_http_client.h"
#include "tests/support/pg/pg_session.h"

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QtTest>

namespace {

// Both limits are handed to the backend as settings and used again in the checks, so changing a
// value here moves the two together.
constexpr int kMaxPerAddress = 12;
constexpr int kMaxChannels = 20;

// gw_wait_for_gate looks up to 40 times, 0.05 s apart, and returns the turn on which it found the
// gate open, or 0 if it never did. It must stay VOLATILE, the default: marked STABLE it would keep
// the snapshot of the calling query and never see another session open the gate. Its 2 s also stay
// below the 3 s statement timeout of anon. The grant is needed both by this function and by the
// plain reads of gw_gate.
const char *kSetup = R"SQL(
CREATE TABLE public.gw_gate (id int PRIMARY KEY, open boolean NOT NULL DEFAULT false);
INSERT INTO public.gw_gate VALUES (1, false);
GRANT SELECT ON public.gw_gate TO anon;
-- Holds its request until the gate opens (2 s at most): a slow request on cue.
CREATE FUNCTION public.gw_wait_for_gate() RETURNS int LANGUAGE plpgsql AS $$
BEGIN
  FOR i IN 1 .. 40 LOOP
    IF (SELECT open FROM public.gw_gate WHERE id = 1) THEN
      RETURN i;
    END IF;
    PERFORM pg_sleep(0.05);
  END LOOP;
  RETURN 0;
END $$;
CREATE FUNCTION public.gw_sleep(p_seconds float8) RETURNS int LANGUAGE sql AS $$ SELECT 1 FROM pg_sleep(p_seconds) $$;
CREATE FUNCTION public.gw_setting(p_name text) RETURNS text LANGUAGE sql STABLE AS $$ SELECT current_setting(p_name) $$;
CREATE FUNCTION public.gw_client_address() RETURNS text LANGUAGE sql STABLE AS $$ SELECT app.client_address() $$;
)SQL";

}  // namespace

// What a misbehaving or slow client may cost: each is answered or closed before it can stall
// anyone else, while another client's reads keep answering.
class TestGatewayLimits : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void oversizedHeaderIsRefused();
    void oversizedBodyIsRefusedFromItsHeaders();
    void oversizedChunkedBodyIsRefused();
    void uploadOverTheBucketLimitIsRefusedFromItsHeaders();
    void slowLorisIsClosed();
    void keepAliveAndConnectionClose();
    void slowRequestDoesNotDelayAnotherRead();
    void statementTimeoutPerRole_data();
    void statementTimeoutPerRole();
    void runawayStatementIsCancelled();
    void clientAddressReachesSqlFromTheSocket();
    void channelFloodIsRefused();
    void gatewayLogsInAsItsOwnRole();
    void connectionsPerAddressAreCapped();  // last: closed connections leave the count a moment later

private:
    // Another client's one-row read: answered while the misbehaving one is at it.
    void otherReadStillAnswers();
    TestHttpClient::Headers anon() const { return {{"apikey", m_backend->anonKey().toLatin1()}}; }
    QByteArray anonHeader() const { return "apikey: " + m_backend->anonKey().toLatin1() + "\r\n"; }
    QString memberToken() const;

    std::unique_ptr<BackendFixture> m_backend;
    std::unique_ptr<TestHttpClient> m_http;
};

void TestGatewayLimits::initTestCase() {
    BackendFixture::Options options;
    options.setupSql = QString::fromUtf8(kSetup);
    // The short header timeout, 400 ms, keeps the slow-client test quick.
    options.settings = {{"limits/header_timeout_ms", "400"},
                        {"limits/max_connections_per_address", QString::number(kMaxPerAddress)},
                        {"limits/max_channels_per_socket", QString::number(kMaxChannels)}};
    m_backend = std::make_unique<BackendFixture>(options);
    QVERIFY2(m_backend->isReady(), qPrintable(m_backend->error()));
    m_http = std::make_unique<TestHttpClient>(m_backend->baseUrl());
}

// Signs a token for the authenticated role with a fixed subject; no account is created for it
// here. It is valid for 600 s from the call.
QString TestGatewayLimits::memberToken() const {
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    return m_backend->signToken({{"sub", "00000000-0000-4000-8000-000000000001"}, {"role", "authenticated"},
                                 {"aud", "authenticated"}, {"iat", now}, {"exp", now + 600}});
}

// A failed comparison returns from this helper only: the test is marked as failed, but the calling
// slot goes on to its next line.
void TestGatewayLimits::otherReadStillAnswers() {
    const auto r = m_http->get(QStringLiteral("/supabase/rest/v1/gw_gate?select=id&id=eq.1"), anon());
    QCOMPARE(r.status, 200);
    QCOMPARE(r.body, QByteArray(R"([{"id":1}])"));
}

void TestGatewayLimits::oversizedHeaderIsRefused() {
    RawHttpConnection c(m_backend->port());
    QVERIFY(c.isConnected());
    // Far past the cap, never finished: the answer comes from the size alone.
    QByteArray head = "GET /supabase/rest/v1/gw_gate HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Filler: ";
    // 200 KiB of one header value with no line end, so the request can never be parsed as
    // complete.
    head += QByteArray(200 * 1024, 'a');
    c.write(head);
    const auto answer = c.nextAnswer();
    QVERIFY(answer);
    QCOMPARE(answer->status, 431);
    // The rest of the request cannot be skipped reliably, so the answer announces the close and
    // the connection must then really end.
    QCOMPARE(answer->header("connection"), QByteArray("close"));
    QVERIFY(c.waitClosed());
    otherReadStillAnswers();
}

void TestGatewayLimits::oversizedBodyIsRefusedFromItsHeaders() {
    RawHttpConnection c(m_backend->port());
    QVERIFY(c.isConnected());
    // A gigabyte announced to an endpoint that needs no sign-in; not one byte of it is sent.
    c.write("POST /api/auth/onboarding-jwt HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
            "Content-Length: 1073741824\r\n\r\n");
    const auto answer = c.nextAnswer();
    QVERIFY(answer);
    QCOMPARE(answer->status, 413);
    QVERIFY(c.waitClosed());
    otherReadStillAnswers();
}

void TestGatewayLimits::oversizedChunkedBodyIsRefused() {
    RawHttpConnection c(m_backend->port());
    QVERIFY(c.isConnected());
    c.write("POST /api/auth/onboarding-jwt HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n");
    // One chunk is its length in hex, "100000" for 1048576 bytes, then the data and a line end.
    const QByteArray chunk = QByteArray::number(1024 * 1024, 16) + "\r\n" + QByteArray(1024 * 1024, 'x') + "\r\n";
    std::optional<RawHttpConnection::Answer> answer;
    // Offers up to 12 MiB with no total announced, so the backend has to count as it reads. It may
    // answer and close in the middle of a chunk; a failed write therefore ends the loop and is not
    // an error. The final empty chunk is never sent, so the 413 cannot depend on reaching the end
    // of the body.
    for (int i = 0; i < 12 && c.isConnected(); ++i)
        if (!c.write(chunk)) break;
    answer = c.nextAnswer();
    QVERIFY(answer);
    QCOMPARE(answer->status, 413);
    otherReadStillAnswers();
}

void TestGatewayLimits::uploadOverTheBucketLimitIsRefusedFromItsHeaders() {
    RawHttpConnection c(m_backend->port());
    QVERIFY(c.isConnected());
    // Within the general cap, beyond the bug-screenshot bucket's 2 MB.
    c.write("POST /supabase/storage/v1/object/bug-screenshots/reports/bug_1.jpg HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
            anonHeader() + "Content-Type: image/jpeg\r\nContent-Length: 3145728\r\n\r\n");
    // Only headers were sent, 3145728 bytes announced. The bucket name is in the path, so its
    // limit can be applied before any image data arrives.
    const auto answer = c.nextAnswer();
    QVERIFY(answer);
    QCOMPARE(answer->status, 413);
}

void TestGatewayLimits::slowLorisIsClosed() {
    RawHttpConnection loris(m_backend->port());
    QVERIFY(loris.isConnected());
    // The blank line that ends the headers is missing and never follows, so only the header
    // timeout can finish this request.
    loris.write("GET /supabase/rest/v1/gw_gate HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    // Still sending its headers a byte at a time; others are served meanwhile.
    loris.write("X");
    otherReadStillAnswers();
    loris.write("-");
    const auto answer = loris.nextAnswer();
    QVERIFY(answer);
    // The client is told with a 408 before the connection is closed, not just cut off.
    QCOMPARE(answer->status, 408);
    QVERIFY(loris.waitClosed());
}

void TestGatewayLimits::keepAliveAndConnectionClose() {
    RawHttpConnection c(m_backend->port());
    QVERIFY(c.isConnected());
    const QByteArray read = RawHttpConnection::request("GET", "/supabase/rest/v1/gw_gate?select=id", anonHeader());
    // Two requests on one connection, the second sent before the first was answered.
    c.write(read + read);
    // Both answers must come back whole and separate on the one connection. No Connection header
    // is expected, since staying open is the default in HTTP/1.1.
    for (int i = 0; i < 2; ++i) {
        const auto answer = c.nextAnswer();
        QVERIFY(answer);
        QCOMPARE(answer->status, 200);
        QCOMPARE(answer->body, QByteArray(R"([{"id":1}])"));
        QVERIFY(!answer->header("date").isEmpty());
        QVERIFY(answer->header("connection").isEmpty());
    }
    QVERIFY(c.isConnected());
    // The same read with an explicit wish to close: it is still answered in full, and the close
    // comes after the answer.
    c.write(RawHttpConnection::request("GET", "/supabase/rest/v1/gw_gate?select=id", anonHeader() + "Connection: close\r\n"));
    const auto last = c.nextAnswer();
    QVERIFY(last);
    QCOMPARE(last->status, 200);
    QCOMPARE(last->header("connection"), QByteArray("close"));
    QVERIFY(c.waitClosed());
}

void TestGatewayLimits::connectionsPerAddressAreCapped() {
    // Keeps the connections alive; destroying an entry gives its place back. With 12 held here,
    // the extra one below is at least the 13th.
    std::vector<std::unique_ptr<RawHttpConnection>> held;
    // TestHttpClient keeps connections of its own open; the cap counts those too.
    for (int i = 0; i < kMaxPerAddress; ++i) held.push_back(std::make_unique<RawHttpConnection>(m_backend->port()));
    const QByteArray read = RawHttpConnection::request("GET", "/supabase/rest/v1/gw_gate?select=id", anonHeader());
    RawHttpConnection extra(m_backend->port());
    extra.write(read);
    const auto refused = extra.nextAnswer();
    QVERIFY(refused);
    // The refusal is an HTTP answer, 503, so a client can tell a full server from a broken one.
    QCOMPARE(refused->status, 503);
    QVERIFY(extra.waitClosed());
    // Room again once connections go away: the whole cap, on fresh connections (a connection
    // kept alive from before would be served whatever the count says).
    held.clear();
    // The shared client's connections count towards the cap as well, so they must go before 12
    // fresh ones can fit. After this m_http is null and no later slot could use it.
    m_http.reset();
    std::vector<std::unique_ptr<RawHttpConnection>> fresh;
    // One attempt to fill the cap: opens 12 connections, sends a read on each and succeeds only if
    // all are answered with 200. Connections from an earlier attempt are dropped first, because
    // they would count against this one.
    const auto served = [&] {
        if (!fresh.empty()) {
            fresh.clear();
            QTest::qWait(200);  // the server sees the tried ones go before the next try
        }
        for (int i = 0; i < kMaxPerAddress; ++i) fresh.push_back(std::make_unique<RawHttpConnection>(m_backend->port()));
        for (auto &c : fresh) c->write(read);
        for (auto &c : fresh)
            if (const auto answer = c->nextAnswer(); !answer || answer->status != 200) return false;
        return true;
    };
    // The macro evaluates its expression again after it has been true, so served() has to be
    // repeatable. Whichever call was last leaves its 12 connections open in fresh.
    QTRY_VERIFY_WITH_TIMEOUT(served(), 5000);
    // The 13th beside the 12 still held in fresh, so the cap is shown to apply again after places
    // were freed.
    RawHttpConnection over(m_backend->port());
    over.write(read);
    const auto refusedAgain = over.nextAnswer();
    QVERIFY(refusedAgain);
    QCOMPARE(refusedAgain->status, 503);
}

void TestGatewayLimits::slowRequestDoesNotDelayAnotherRead() {
    PgSession db(m_backend->conninfo());
    // Closes the gate first, so that the slow call has to wait whatever state the table was in.
    QVERIFY(db.exec(QStringLiteral("UPDATE public.gw_gate SET open = false")).ok);
    QNetworkAccessManager nam;
    QNetworkRequest request(QUrl(m_backend->baseUrl() + QStringLiteral("/supabase/rest/v1/rpc/gw_wait_for_gate")));
    request.setRawHeader("apikey", m_backend->anonKey().toLatin1());
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    // The reply belongs to nam, which deletes it if a check below returns early.
    QNetworkReply *slow = nam.post(request, QByteArray("{}"));
    // The slow one is inside the database before the quick read is sent.
    QTRY_VERIFY_WITH_TIMEOUT(db.exec(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE query LIKE '%gw_wait_for_gate%' "
                                                    "AND state = 'active' AND pid <> pg_backend_pid()"))
                                     .scalar()
                                     .toInt() == 1,
                             5000);
    otherReadStillAnswers();
    // Order matters: the read has been answered by now, and the slow call must still be open for
    // that to prove anything.
    QVERIFY(!slow->isFinished());
    QVERIFY(db.exec(QStringLiteral("UPDATE public.gw_gate SET open = true")).ok);
    QTRY_VERIFY_WITH_TIMEOUT(slow->isFinished(), 5000);
    QCOMPARE(slow->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    // The result is the turn on which the gate was seen open. Opened about 120 ms in, it is found
    // on the fourth look, at 150 ms, and returns 4; 1 would mean no waiting, and 0 that the wait
    // ran out.
    QVERIFY(slow->readAll().toInt() > 1);  // it was still waiting when the read was answered
    slow->deleteLater();
}

void TestGatewayLimits::statementTimeoutPerRole_data() {
    QTest::addColumn<bool>("member");
    QTest::addColumn<QByteArray>("expected");
    // The body is a JSON string, so the quotes are part of the expected bytes.
    QTest::newRow("anon") << false << QByteArray(R"("3s")");
    QTest::newRow("authenticated") << true << QByteArray(R"("8s")");
}

void TestGatewayLimits::statementTimeoutPerRole() {
    QFETCH(bool, member);
    QFETCH(QByteArray, expected);
    TestHttpClient::Headers headers = anon();
    // The public key stays in the headers; the added token alone moves the request to the
    // authenticated role and its longer timeout.
    if (member) headers.append({"Authorization", "Bearer " + memberToken().toLatin1()});
    const auto r = m_http->postJson(QStringLiteral("/supabase/rest/v1/rpc/gw_setting"), {{"p_name", "statement_timeout"}}, headers);
    QCOMPARE(r.status, 200);
    QCOMPARE(r.body, expected);
}

void TestGatewayLimits::runawayStatementIsCancelled() {
    // Asks for 30 s as anon, whose statement timeout is 3 s, so the database ends the statement.
    // 57014 is PostgreSQL's code for a cancelled query, passed on in the error body.
    const auto r = m_http->postJson(QStringLiteral("/supabase/rest/v1/rpc/gw_sleep"), {{"p_seconds", 30}}, anon());
    QCOMPARE(r.status, 500);
    QCOMPARE(r.object().value("code").toString(), QStringLiteral("57014"));
    otherReadStillAnswers();
}

void TestGatewayLimits::clientAddressReachesSqlFromTheSocket() {
    TestHttpClient::Headers headers = anon();
    headers.append({QByteArray("X-Forwarded-For"), QByteArray("10.9.9.9")});  // a client's own claim is not believed
    const auto r = m_http->postJson(QStringLiteral("/supabase/rest/v1/rpc/gw_client_address"), {}, headers);
    QCOMPARE(r.status, 200);
    QCOMPARE(r.body, QByteArray(R"("127.0.0.1")"));
}

void TestGatewayLimits::channelFloodIsRefused() {
    QUrl url(QStringLiteral("ws://127.0.0.1:%1/supabase/realtime/v1/websocket?vsn=1.0.0&apikey=%2")
                 .arg(m_backend->port())
                 .arg(m_backend->anonKey()));
    PhoenixTestClient flood(url);
    QVERIFY(flood.waitConnected());
    QStringList refs;
    // Sends 100 joins for different topics without waiting for replies, five times what one socket
    // may have.
    for (int i = 0; i < kMaxChannels * 5; ++i) {
        const QString ref = flood.nextRef();
        flood.send({{"topic", QStringLiteral("realtime:flood_%1").arg(i)}, {"event", "phx_join"},
                    {"payload", QJsonObject{{"config", changesConfig({change("*", "gw_gate")})}}},
                    {"ref", ref}, {"join_ref", ref}});
        refs << ref;
    }
    otherReadStillAnswers();
    int ok = 0, refused = 0;
    // Each join must get a reply of its own. One that failed for another reason is counted in
    // neither total, so the exact figures, 20 accepted and 80 refused, would not be met.
    for (const QString &ref : refs) {
        const auto reply = flood.replyTo(ref);
        QVERIFY(reply);
        const QJsonObject payload = reply->value("payload").toObject();
        if (payload.value("status").toString() == "ok") ++ok;
        else if (payload.value("response").toObject().value("reason").toString().contains("too many channels")) ++refused;
    }
    QCOMPARE(ok, kMaxChannels);
    QCOMPARE(refused, kMaxChannels * 4);
    otherReadStillAnswers();
}

void TestGatewayLimits::gatewayLogsInAsItsOwnRole() {
    PgSession db(m_backend->conninfo());
    // One row with two counts over the same sessions: those logged in as authenticator, and all of
    // them. They are equal only if no gateway session uses another role.
    const PgResult logins = db.exec(QStringLiteral(
        "SELECT count(*) FILTER (WHERE usename = 'authenticator') AS own, count(*) AS all_ FROM pg_stat_activity "
        "WHERE datname = current_database() AND application_name = 'melvora-backend'"));
    QVERIFY(logins.ok);
    const QJsonObject row = logins.rows.first().toObject();
    QVERIFY(row.value("all_").toInt() >= 2);  // the pool and the realtime feed
    QCOMPARE(row.value("own").toInt(), row.value("all_").toInt());
    // Checks that the server stores the password in SCRAM form. Reading pg_authid takes superuser
    // rights, so the test's own session needs them.
    QCOMPARE(db.exec(QStringLiteral("SELECT rolpassword LIKE 'SCRAM-SHA-256$%' FROM pg_authid WHERE rolname = 'authenticator'"))
                 .scalar()
                 .toBool(),
             true);
    const QFileInfo password(QDir(m_backend->dataDir()).filePath(QStringLiteral("db_password")));
    QVERIFY(password.isFile());
    // Masks out everything but read and write for group and others; the result must be empty,
    // leaving the file to its owner.
    QCOMPARE(password.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
             QFile::Permissions());
}

MELVORA_BACKEND_TEST_MAIN(TestGatewayLimits)
#include "test_gateway_limits.moc"
