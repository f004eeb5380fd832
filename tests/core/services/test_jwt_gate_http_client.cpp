/*
 * Tests the gate that sits between callers and the real HTTP client and looks after the store
 * token. A request may first be held while the token service restores a session; after a 401 that
 * names an expired token, the gate asks for a new one and sends the request a second time.
 * FakeTokenService supplies the hooks for both steps and records what it was asked, while a
 * LoopbackHttpServer shows what really went out. Tests about waiting replace the clock, so fifteen
 * seconds pass at once.
 */
#include <QtTest>

#include "core/services/jwt_gate_http_client.h"
#include "core/services/qt_http_client.h"
#include "core/clock/clock.h"
#include "tests/support/http/loopback_http_server.h"
#include "tests/support/http/task_outcome.h"
#include "core/utils/async_tools.h"

using namespace std::chrono_literals;

namespace {

const QString kAnon = QStringLiteral("anon-key");
const QString kAuthorization = QStringLiteral("Authorization");

// The token service's side of the gate, as far as a test needs it.
struct FakeTokenService {
    // Read through the hook each time the gate asks, so a test can set it after calling hooks().
    bool waiting = false;
    // Shared with the waiting coroutine, which sees the change when a test sets it to true.
    std::shared_ptr<bool> released = std::make_shared<bool>(false);
    // What a refresh yields; nullopt stands for a refresh that brings no token.
    std::optional<QString> renewed;
    // The tokens reported as rejected, in order. Its size is also the number of refreshes asked
    // for.
    QStringList rejected;

    // Static, with the pointer taken by value, so the coroutine keeps its own share of the flag
    // and does not depend on this object while it is suspended.
    static QCoro::Task<bool> waitForJwt(std::shared_ptr<bool> released) {
        const qint64 start = Clock::nowMs();
        while (!*released) {
            // Time comes from Clock, so a test clock drives the loop. It wakes every 100 ms: at
            // 14900 ms it sleeps once more, at 15000 ms it gives up. The flag is looked at first,
            // so a release seen on that last wake still counts.
            if (Clock::nowMs() - start >= 15000) co_return false;
            co_await sleepFor(100ms);
        }
        co_return true;
    }

    // Two of the hooks hold a pointer to this object, so it has to outlive the gate. The tests
    // declare it first for that reason.
    JwtGateHooks hooks() {
        JwtGateHooks h;
        h.waitingForRefresh = [this] { return waiting; };
        h.waitForJwt = [r = released] { return waitForJwt(r); };
        h.onJwtRejected = [this](QString token) -> QCoro::Task<std::optional<QString>> {
            rejected << token;
            co_return renewed;
        };
        return h;
    }
};

// A JSON POST whose apikey is the anon key in every case; just the bearer differs between tests.
// Tests that expect a refresh must pass the same token to setCurrentJwt().
HttpRequest request(const QString &url, const QString &bearer) {
    HttpRequest r;
    r.method = "POST";
    r.url = QUrl(url + QStringLiteral("/supabase/rest/v1/rpc/complete_pos_sale_v1"));
    r.headers.set(QStringLiteral("apikey"), kAnon);
    r.headers.set(kAuthorization, QStringLiteral("Bearer ") + bearer);
    r.headers.set(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
    r.body = "{\"p_store_id\":\"s1\"}";
    return r;
}

// A 401 with extra headers, so that a test can tell whether the gate hands back the server's own
// answer or one it put together itself.
ScriptedResponse rejection(const QByteArray &body) {
    ScriptedResponse r;
    r.status = 401;
    r.headers = {{"WWW-Authenticate", "Bearer"}, {"X-Trace", "t-1"}, {"Content-Type", "application/json"}};
    r.body = body;
    return r;
}

// The scripted headers must come back with their values and in their order.
bool keepsHeaders(const HttpHeaders &got, const QList<QPair<QByteArray, QByteArray>> &sent) {
    // Not reset between names, so each search goes on behind the previous match and the order is
    // checked too. Headers the server adds in between are skipped. If X-Trace came before
    // WWW-Authenticate, the search for X-Trace would start past it and fail.
    qsizetype at = 0;
    for (const auto &[name, value] : sent) {
        bool found = false;
        for (; at < got.items().size(); ++at) {
            const auto &item = got.items().at(at);
            if (item.first.compare(QString::fromLatin1(name), Qt::CaseInsensitive) == 0) {
                // The first entry with the name decides; a later repeat with the right value does
                // not make up for a wrong one.
                found = item.second == QString::fromLatin1(value);
                ++at;
                break;
            }
        }
        if (!found) return false;
    }
    return true;
}

}  // namespace

class TestJwtGateHttpClient : public QObject {
    Q_OBJECT
private Q_SLOTS:

    // Both codes lead to one refresh and one more send, whatever the second answer is. A second
    // 401 or a 500 goes to the caller as it came and starts no further round.
    void rejectedStoreTokenIsRenewedAndSentOnceMore_data() {
        QTest::addColumn<QByteArray>("code");
        QTest::addColumn<int>("secondStatus");
        QTest::addColumn<QByteArray>("secondBody");
        QTest::newRow("PGRST301, then 200") << QByteArray("PGRST301") << 200 << QByteArray("{\"success\":true}");
        QTest::newRow("PGRST303, then 200") << QByteArray("PGRST303") << 200 << QByteArray("{\"success\":true}");
        QTest::newRow("PGRST301, then 401 again")
            << QByteArray("PGRST301") << 401 << QByteArray("{\"code\":\"PGRST301\",\"message\":\"JWT expired\"}");
        QTest::newRow("PGRST303, then 500") << QByteArray("PGRST303") << 500 << QByteArray("{\"message\":\"boom\"}");
    }
    void rejectedStoreTokenIsRenewedAndSentOnceMore() {
        QFETCH(QByteArray, code);
        QFETCH(int, secondStatus);
        QFETCH(QByteArray, secondBody);
        LoopbackHttpServer server;
        QVERIFY(server.start());
        server.enqueue(rejection("{\"code\":\"" + code + "\",\"message\":\"JWT expired\"}"));
        server.enqueue(ScriptedResponse::json(secondStatus, secondBody));

        FakeTokenService tokens;
        tokens.renewed = QStringLiteral("new-token");
        JwtGateHttpClient gate(kAnon, std::make_shared<QtHttpClient>(), tokens.hooks());
        // The gate compares the request's bearer with this token. Without this call the 401 would
        // be returned with no refresh.
        gate.setCurrentJwt(QStringLiteral("old-token"));
        auto out = startTask(gate.send(request(server.baseUrl(), QStringLiteral("old-token"))));
        QVERIFY(waitDone(out));
        QVERIFY2(!out->error, qPrintable(out->errorText()));

        QCOMPARE(out->value->statusCode, secondStatus);
        QCOMPARE(out->value->body, secondBody);
        QCOMPARE(tokens.rejected, QStringList{QStringLiteral("old-token")});
        QCOMPARE(server.requests().size(), 2);
        const RecordedRequest &first = server.requests().at(0);
        const RecordedRequest &second = server.requests().at(1);
        QCOMPARE(first.headers.value(kAuthorization), QStringLiteral("Bearer old-token"));
        QCOMPARE(second.headers.value(kAuthorization), QStringLiteral("Bearer new-token"));
        // The repeat must be the same call with a new bearer: method, target, body and apikey are
        // unchanged.
        QCOMPARE(second.method, first.method);
        QCOMPARE(second.target, first.target);
        QCOMPARE(second.body, first.body);
        QCOMPARE(second.headers.value(QStringLiteral("apikey")), kAnon);
    }

    // Each row breaks one condition for sending again. The first nine must not even ask for a
    // refresh, though "new" is on offer; the last two ask once and get nothing they can use.
    void other401sComeBackAsTheyWere_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("bearer");
        QTest::addColumn<QString>("current");  // empty: no token applied
        QTest::addColumn<QString>("renewed");  // empty: the refresh yields nothing
        QTest::addColumn<int>("refreshCalls");
        const QString tok = QStringLiteral("store-token");
        QTest::newRow("other code") << QByteArray("{\"code\":\"PGRST999\"}") << tok << tok << "new" << 0;
        QTest::newRow("not JSON") << QByteArray("Unauthorized") << tok << tok << "new" << 0;
        // The code is one that would count, but \xc3 opens a two-byte UTF-8 sequence and \x28
        // cannot continue it, so the whole body is refused.
        QTest::newRow("invalid UTF-8") << QByteArray("{\"code\":\"PGRST301\",\"m\":\"\xc3\x28\"}") << tok << tok << "new" << 0;
        QTest::newRow("JSON array") << QByteArray("[{\"code\":\"PGRST301\"}]") << tok << tok << "new" << 0;
        QTest::newRow("code not text") << QByteArray("{\"code\":301}") << tok << tok << "new" << 0;
        QTest::newRow("empty body") << QByteArray() << tok << tok << "new" << 0;
        QTest::newRow("anonymous bearer") << QByteArray("{\"code\":\"PGRST301\"}") << kAnon << tok << "new" << 0;
        // A token that is no longer the current one says nothing about the current one, so its
        // rejection triggers no refresh.
        QTest::newRow("not the current token") << QByteArray("{\"code\":\"PGRST301\"}") << "older" << tok << "new" << 0;
        QTest::newRow("no token applied") << QByteArray("{\"code\":\"PGRST301\"}") << tok << "" << "new" << 0;
        QTest::newRow("refresh yields nothing") << QByteArray("{\"code\":\"PGRST301\"}") << tok << tok << "" << 1;
        // Sending the same token again could only meet the same refusal, so the first answer
        // stands.
        QTest::newRow("refresh yields the same token") << QByteArray("{\"code\":\"PGRST303\"}") << tok << tok << tok << 1;
    }
    void other401sComeBackAsTheyWere() {
        QFETCH(QByteArray, body);
        QFETCH(QString, bearer);
        QFETCH(QString, current);
        QFETCH(QString, renewed);
        QFETCH(int, refreshCalls);
        LoopbackHttpServer server;
        QVERIFY(server.start());
        const ScriptedResponse scripted = rejection(body);
        server.enqueue(scripted);
        // Should stay unused. If the gate did send again, the status, the body and the request
        // count below would all give it away.
        server.enqueue(ScriptedResponse::json(200, "{\"resent\":true}"));

        FakeTokenService tokens;
        // An empty column leaves the nullopt in place, so the hook reports no token and not an
        // empty one.
        if (!renewed.isEmpty()) tokens.renewed = renewed;
        JwtGateHttpClient gate(kAnon, std::make_shared<QtHttpClient>(), tokens.hooks());
        if (!current.isEmpty()) gate.setCurrentJwt(current);
        auto out = startTask(gate.send(request(server.baseUrl(), bearer)));
        QVERIFY(waitDone(out));
        QVERIFY2(!out->error, qPrintable(out->errorText()));

        QCOMPARE(out->value->statusCode, 401);
        QCOMPARE(out->value->reasonPhrase, QStringLiteral("Unauthorized"));
        QCOMPARE(out->value->body, body);
        QCOMPARE(out->value->contentLength, qint64(body.size()));
        QVERIFY(keepsHeaders(out->value->headers, scripted.headers));
        QCOMPARE(server.requests().size(), 1);
        QCOMPARE(tokens.rejected.size(), refreshCalls);
    }

    // Everything else here would justify a second send: a current token, a matching code and a new
    // token ready. The multipart body kind alone prevents it, and the refresh is not asked for
    // either.
    void multipartUploadIsNeverResent() {
        LoopbackHttpServer server;
        QVERIFY(server.start());
        server.enqueue(rejection("{\"code\":\"PGRST301\"}"));
        server.enqueue(ScriptedResponse::json(200, "{}"));

        FakeTokenService tokens;
        tokens.renewed = QStringLiteral("new-token");
        JwtGateHttpClient gate(kAnon, std::make_shared<QtHttpClient>(), tokens.hooks());
        gate.setCurrentJwt(QStringLiteral("old-token"));
        HttpRequest upload = request(server.baseUrl(), QStringLiteral("old-token"));
        upload.bodyKind = HttpRequest::BodyKind::Multipart;
        upload.headers.set(QStringLiteral("Content-Type"), QStringLiteral("multipart/form-data; boundary=x"));
        auto out = startTask(gate.send(upload));
        QVERIFY(waitDone(out));
        QVERIFY2(!out->error, qPrintable(out->errorText()));
        QCOMPARE(out->value->statusCode, 401);
        QCOMPARE(out->value->body, QByteArray("{\"code\":\"PGRST301\"}"));
        QCOMPARE(server.requests().size(), 1);
        QVERIFY(tokens.rejected.isEmpty());
    }

    void aRequestThatWaitedGetsTheRestoredToken_data() {
        QTest::addColumn<QString>("bearer");
        QTest::addColumn<QString>("sent");
        QTest::newRow("anonymous bearer is replaced") << kAnon << QStringLiteral("Bearer restored");
        QTest::newRow("its own bearer is kept") << QStringLiteral("onboarding") << QStringLiteral("Bearer onboarding");
    }
    void aRequestThatWaitedGetsTheRestoredToken() {
        QFETCH(QString, bearer);
        QFETCH(QString, sent);
        // Moves the 15 second limit onto a clock the test controls. Network traffic still takes
        // real time, which is why waitDone() is used for the end of the exchange.
        ScopedTestClock clock;
        LoopbackHttpServer server;
        QVERIFY(server.start());
        server.enqueue(ScriptedResponse::json(200, "{}"));

        FakeTokenService tokens;
        tokens.waiting = true;
        JwtGateHttpClient gate(kAnon, std::make_shared<QtHttpClient>(), tokens.hooks());
        auto out = startTask(gate.send(request(server.baseUrl(), bearer)));
        clock->advance(10s);
        // Gives a request that slipped through the chance to reach the server, so that the empty
        // list below means something.
        QCoreApplication::processEvents();
        QVERIFY(!out->done);
        QVERIFY(server.requests().isEmpty());

        // The token is set before the wait is released, so it is in place when the held request
        // goes on.
        gate.setCurrentJwt(QStringLiteral("restored"));
        *tokens.released = true;
        // One polling step, enough for waitForJwt() to wake and see the flag.
        clock->advance(100ms);
        QVERIFY(waitDone(out));
        QVERIFY2(!out->error, qPrintable(out->errorText()));
        QCOMPARE(server.requests().size(), 1);
        QCOMPARE(server.requests().at(0).headers.value(kAuthorization), sent);
    }

    void aRequestWaitingLongerThan15SecondsFailsUnsent() {
        ScopedTestClock clock;
        LoopbackHttpServer server;
        QVERIFY(server.start());

        FakeTokenService tokens;
        tokens.waiting = true;
        JwtGateHttpClient gate(kAnon, std::make_shared<QtHttpClient>(), tokens.hooks());
        const HttpRequest r = request(server.baseUrl(), kAnon);
        auto out = startTask(gate.send(r));
        // One millisecond short of the limit. The last wake was at 14900 ms and the next is due at
        // 15000 ms, which the following step reaches exactly.
        clock->advance(14999ms);
        QVERIFY(!out->done);
        clock->advance(1ms);
        // Checked without waitDone(): the failure involves no network and must be there as soon as
        // the clock has moved.
        QVERIFY(out->done);
        QVERIFY(out->failedWith<HttpClientException>());
        try {
            std::rethrow_exception(out->error);
        } catch (const HttpClientException &e) {
            QCOMPARE(e.message(), QStringLiteral("Đang chờ khôi phục phiên đăng nhập (mất mạng)"));
            // The exception names the address of the request that was held back.
            QCOMPARE(e.url(), r.url);
        }
        QCoreApplication::processEvents();
        QVERIFY(server.requests().isEmpty());
    }

    // The counterpart of the waiting test: a token is set here too, but as the request was not
    // held, its anonymous bearer stays as the caller chose it.
    void aRequestThatDidNotWaitIsSentAsItIs() {
        LoopbackHttpServer server;
        QVERIFY(server.start());
        server.enqueue(ScriptedResponse::json(200, "{}"));
        FakeTokenService tokens;
        JwtGateHttpClient gate(kAnon, std::make_shared<QtHttpClient>(), tokens.hooks());
        gate.setCurrentJwt(QStringLiteral("store-token"));
        auto out = startTask(gate.send(request(server.baseUrl(), kAnon)));
        QVERIFY(waitDone(out));
        QVERIFY2(!out->error, qPrintable(out->errorText()));
        QCOMPARE(server.requests().at(0).headers.value(kAuthorization), QStringLiteral("Bearer ") + kAnon);
    }

    // Calls the body check directly, without server or token. The code counts just at the top
    // level of a JSON object, in exactly this spelling, within valid UTF-8.
    void rejectionTest_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("rejected");
        QTest::newRow("PGRST301") << QByteArray("{\"code\":\"PGRST301\",\"message\":\"JWT expired\"}") << true;
        // Spaces around the object are legal JSON and must not hide the code.
        QTest::newRow("PGRST303") << QByteArray(" {\"code\":\"PGRST303\"} ") << true;
        QTest::newRow("lower case") << QByteArray("{\"code\":\"pgrst301\"}") << false;
        QTest::newRow("nested") << QByteArray("{\"error\":{\"code\":\"PGRST301\"}}") << false;
        // \xc0\xaf is an overlong form of "/", which UTF-8 forbids, so a strict decoder refuses
        // the body despite its matching code.
        QTest::newRow("overlong UTF-8") << QByteArray("{\"code\":\"PGRST301\",\"x\":\"\xc0\xaf\"}") << false;
        QTest::newRow("truncated JSON") << QByteArray("{\"code\":\"PGRST301\"") << false;
        QTest::newRow("string") << QByteArray("\"PGRST301\"") << false;
    }
    void rejectionTest() {
        QFETCH(QByteArray, body);
        QFETCH(bool, rejected);
        QCOMPARE(JwtGateHttpClient::isJwtRejected(body), rejected);
    }
};

QTEST_GUILESS_MAIN(TestJwtGateHttpClient)
#include "test_jwt_gate_http_client.moc"
