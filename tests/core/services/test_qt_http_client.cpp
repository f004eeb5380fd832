/*
 * Runs QtHttpClient against a real server on the loopback interface and checks what goes over the
 * wire and what comes back. A test queues scripted answers first, then sends, then waits for the
 * outcome of the task, since the server hands out answers in the order they were queued. HTTP
 * errors such as 401 arrive as ordinary responses, while a refused address, a broken connection, a
 * timeout or too many redirects end as HttpClientException. Servers and clients are local to the
 * test functions, so queued answers and recorded requests do not carry over between tests.
 */
#include <QtTest>

#include <QTcpServer>

#include "core/services/qt_http_client.h"
#include "core/clock/clock.h"
#include "tests/support/http/loopback_http_server.h"
#include "tests/support/http/task_outcome.h"

using namespace std::chrono_literals;

class TestQtHttpClient : public QObject {
    Q_OBJECT

    static HttpRequest get(const QString &url) {
        // Sets the address alone; the tests change method, body, timeout or redirect settings on
        // the returned copy where they need to.
        HttpRequest r;
        r.url = QUrl(url);
        return r;
    }

private Q_SLOTS:
    void answersStatusReasonHeadersInOrderAndBody() {
        LoopbackHttpServer server;
        QVERIFY(server.start());
        ScriptedResponse scripted;
        // A 401 must come back as a response with its body, not as an exception, so that the
        // caller can read the error code in it.
        scripted.status = 401;
        // Not the standard phrase for 401, so a client that looked the phrase up from the number
        // would fail.
        scripted.reason = "Token Rejected";
        scripted.headers = {{"X-Zeta", "1"}, {"Content-Type", "application/json"}, {"X-Alpha", "2"}};
        // The text is 12 bytes and the last one, 0xff, is not valid UTF-8; passing the body
        // through a QString would change it. The length of 13 counts both.
        scripted.body = QByteArray("{\"code\":\"X\"}\xff", 13);
        server.enqueue(scripted);

        QtHttpClient client;
        auto out = startTask(client.send(get(server.baseUrl() + "/rest/v1/stores")));
        QVERIFY(waitDone(out));
        QVERIFY2(!out->error, qPrintable(out->errorText()));
        const HttpResponse &r = *out->value;
        QCOMPARE(r.statusCode, 401);
        QCOMPARE(r.reasonPhrase, QStringLiteral("Token Rejected"));
        QCOMPARE(r.body, scripted.body);
        QCOMPARE(r.contentLength, qint64(scripted.body.size()));
        QStringList names;
        // Header names are case-insensitive, so they are lowered before their order is compared.
        for (const auto &item : r.headers.items()) names << item.first.toLower();
        // Zeta, Content-Type, Alpha is neither alphabetical nor its reverse, so a client that
        // sorted the headers would be caught.
        QVERIFY(names.indexOf("x-zeta") < names.indexOf("content-type"));
        QVERIFY(names.indexOf("content-type") < names.indexOf("x-alpha"));
        QCOMPARE(r.request.url.path(), QStringLiteral("/rest/v1/stores"));
    }

    // DELETE, GET and HEAD run with an empty body, which must reach the server as no body at all;
    // POST and PATCH must deliver theirs byte for byte.
    void sendsMethodHeadersAndBody_data() {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("POST") << QByteArray("POST") << QByteArray("[{\"a\":1}]");
        QTest::newRow("PATCH") << QByteArray("PATCH") << QByteArray("{\"a\":2}");
        QTest::newRow("DELETE") << QByteArray("DELETE") << QByteArray();
        QTest::newRow("GET") << QByteArray("GET") << QByteArray();
        QTest::newRow("HEAD") << QByteArray("HEAD") << QByteArray();
    }
    void sendsMethodHeadersAndBody() {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, body);
        LoopbackHttpServer server;
        QVERIFY(server.start());
        server.enqueue(ScriptedResponse::json(200, "[]"));

        HttpRequest request = get(server.baseUrl() + "/rest/v1/orders?select=id");
        request.method = method;
        request.body = body;
        request.headers.set(QStringLiteral("apikey"), QStringLiteral("anon"));
        request.headers.set(QStringLiteral("Prefer"), QStringLiteral("return=minimal"));
        QtHttpClient client;
        auto out = startTask(client.send(request));
        QVERIFY(waitDone(out));
        QVERIFY2(!out->error, qPrintable(out->errorText()));
        QCOMPARE(server.requests().size(), 1);
        const RecordedRequest &seen = server.requests().at(0);
        QCOMPARE(seen.method, method);
        // The target is the raw path with its query, so a lost or re-encoded "?select=id" would
        // show.
        QCOMPARE(seen.target, QByteArray("/rest/v1/orders?select=id"));
        QCOMPARE(seen.headers.value(QStringLiteral("apikey")), QStringLiteral("anon"));
        QCOMPARE(seen.headers.value(QStringLiteral("Prefer")), QStringLiteral("return=minimal"));
        QCOMPARE(seen.body, body);
    }

    // Plain http is accepted for the loopback addresses of the other tests. A LAN address does not
    // count as local, and ftp is refused by its scheme even though its host is loopback.
    void refusesPlainHttpToAnotherHostWithoutSending_data() {
        QTest::addColumn<QString>("url");
        QTest::newRow("http host") << "http://pos.example.vn/rest/v1/stores";
        QTest::newRow("http LAN") << "http://192.168.1.20:54321/x";
        QTest::newRow("other scheme") << "ftp://127.0.0.1/x";
    }
    void refusesPlainHttpToAnotherHostWithoutSending() {
        QFETCH(QString, url);
        QtHttpClient client;
        auto out = startTask(client.send(get(url)));
        // There is no waitDone here on purpose: the task has to be finished as soon as startTask
        // returns.
        QVERIFY(out->done);  // refused before any I/O
        QVERIFY(out->failedWith<HttpClientException>());
        // An exception_ptr cannot be looked into directly, so it is thrown again to reach the
        // address it carries.
        try {
            std::rethrow_exception(out->error);
        } catch (const HttpClientException &e) {
            QCOMPARE(e.url(), QUrl(url));
        }
    }

    void transportFailuresBecomeClientExceptions() {
        QTcpServer probe;
        // Port 0 lets the system choose a free port. Once the probe is closed nobody listens
        // there, so connecting is refused at once and does not run into a timeout.
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        const quint16 closedPort = probe.serverPort();
        probe.close();

        QtHttpClient client;
        const QString refusedUrl = QStringLiteral("http://127.0.0.1:%1/x").arg(closedPort);
        auto refused = startTask(client.send(get(refusedUrl)));
        QVERIFY(waitDone(refused));
        QVERIFY(refused->failedWith<HttpClientException>());
        // A person reads one Vietnamese text in either form; Qt's words and the address stay for the log.
        const QString unreachable = QStringLiteral("Không kết nối được máy chủ. Vui lòng kiểm tra mạng.");
        QCOMPARE(refused->errorText(), unreachable);
        QCOMPARE(errorText(refused->error, ErrorForm::Message), unreachable);
        try {
            std::rethrow_exception(refused->error);
        } catch (const HttpClientException &e) {
            QCOMPARE(e.url(), QUrl(refusedUrl));
            // reason() keeps the technical words, while what() and both error texts give the
            // sentence meant for people.
            QVERIFY2(e.reason().contains(QStringLiteral("refused")), qPrintable(e.reason()));
            QCOMPARE(QString::fromUtf8(e.what()), unreachable);
        }

        LoopbackHttpServer server;
        QVERIFY(server.start());
        // Qt sends a request once more when a connection closes before the answer, so every
        // attempt is dropped.
        server.setHandler([](const RecordedRequest &) { return ScriptedResponse::drop(); });
        // Here the connection is accepted and then lost, a different failure from the refused one,
        // yet the person reads the same sentence.
        auto dropped = startTask(client.send(get(server.baseUrl() + "/y")));
        QVERIFY(waitDone(dropped));
        QVERIFY(dropped->failedWith<HttpClientException>());
        QCOMPARE(dropped->errorText(), unreachable);
    }

    void timeOutRunsOnTheClock() {
        // Installed before the request is sent, so that its timeout is counted on this clock and
        // the test need not wait 20 real seconds.
        ScopedTestClock clock;
        LoopbackHttpServer server;
        QVERIFY(server.start());
        server.enqueue(ScriptedResponse::hang());

        QtHttpClient client;
        HttpRequest request = get(server.baseUrl() + "/slow");
        request.timeout = 20s;
        auto out = startTask(client.send(request));
        // The request must have reached the server first; then the only thing still missing is the
        // answer, which hang() holds back.
        QVERIFY(server.waitForRequests(1));
        clock->advance(19999ms);
        // Gives a timeout that fired too early the chance to finish the task, so the check below
        // would notice it.
        QCoreApplication::processEvents();
        QVERIFY(!out->done);
        // 19999 + 1 = 20000 ms, exactly the limit.
        clock->advance(1ms);
        QVERIFY(waitDone(out));
        QVERIFY(out->failedWith<HttpClientException>());
        // A timeout has its own text, apart from the one for an unreachable server.
        QCOMPARE(out->errorText(), QStringLiteral("Hết thời gian chờ máy chủ phản hồi"));
    }

    void followsRedirectsUpToTheLimit() {
        LoopbackHttpServer server;
        QVERIFY(server.start());
        auto redirect = [&](const QByteArray &to) {
            ScriptedResponse r;
            r.status = 302;
            r.headers = {{"Location", to}};
            return r;
        };
        server.enqueue(redirect("/b"));
        server.enqueue(redirect("/c"));
        server.enqueue(ScriptedResponse::json(200, "{\"ok\":true}"));

        QtHttpClient client;
        HttpRequest request = get(server.baseUrl() + "/a");
        // Two redirects mean up to three requests: /a, /b and /c. The limit counts the hops, not
        // the requests.
        request.maxRedirects = 2;
        auto out = startTask(client.send(request));
        QVERIFY(waitDone(out));
        QVERIFY2(!out->error, qPrintable(out->errorText()));
        QCOMPARE(out->value->statusCode, 200);
        QCOMPARE(server.requests().last().path, QStringLiteral("/c"));

        // Starts the count afresh, so the size checked at the end belongs to the second run.
        server.clearRequests();
        server.enqueue(redirect("/b"));
        server.enqueue(redirect("/c"));
        // This third redirect goes over the limit: /a, /b and /c are requested, the one to /d is
        // not, and the count stays at 3.
        server.enqueue(redirect("/d"));
        request.maxRedirects = 2;
        auto tooMany = startTask(client.send(request));
        QVERIFY(waitDone(tooMany));
        QVERIFY(tooMany->failedWith<HttpClientException>());
        QCOMPARE(server.requests().size(), 3);
    }

    // 302 and 303 turn a POST into a GET and drop its body, whereas 307 and 308 repeat method and
    // body unchanged. Repeating a POST where a GET is expected could carry out an action twice.
    void redirectMethodRules_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("secondMethod");
        QTest::addColumn<QByteArray>("secondBody");
        QTest::newRow("303 turns POST into GET") << 303 << QByteArray("GET") << QByteArray();
        QTest::newRow("302 turns POST into GET") << 302 << QByteArray("GET") << QByteArray();
        QTest::newRow("307 keeps POST and body") << 307 << QByteArray("POST") << QByteArray("{\"a\":1}");
        QTest::newRow("308 keeps POST and body") << 308 << QByteArray("POST") << QByteArray("{\"a\":1}");
    }
    void redirectMethodRules() {
        QFETCH(int, status);
        QFETCH(QByteArray, secondMethod);
        QFETCH(QByteArray, secondBody);
        LoopbackHttpServer server;
        QVERIFY(server.start());
        ScriptedResponse r;
        r.status = status;
        r.headers = {{"Location", "/next"}};
        server.enqueue(r);
        server.enqueue(ScriptedResponse::json(200, "{}"));

        QtHttpClient client;
        HttpRequest request = get(server.baseUrl() + "/first");
        request.method = "POST";
        request.body = "{\"a\":1}";
        auto out = startTask(client.send(request));
        QVERIFY(waitDone(out));
        QVERIFY2(!out->error, qPrintable(out->errorText()));
        QCOMPARE(out->value->statusCode, 200);
        // The response still names the request the caller made, /first, although the answer came
        // from /next.
        QCOMPARE(out->value->request.url.path(), QStringLiteral("/first"));
        QCOMPARE(server.requests().size(), 2);
        QCOMPARE(server.requests().at(1).path, QStringLiteral("/next"));
        QCOMPARE(server.requests().at(1).method, secondMethod);
        QCOMPARE(server.requests().at(1).body, secondBody);
    }

    void redirectHandling_data() {
        QTest::addColumn<bool>("follow");
        QTest::addColumn<QByteArray>("location");
        QTest::addColumn<int>("status");  // 0: refused with an exception
        // The rule for plain http also holds for a redirect target, so a local server cannot send
        // the client on to a foreign host.
        QTest::newRow("to plain http elsewhere is refused") << true << QByteArray("http://pos.example.vn/x") << 0;
        QTest::newRow("not followed when switched off") << false << QByteArray("/elsewhere") << 302;
    }
    void redirectHandling() {
        QFETCH(bool, follow);
        QFETCH(QByteArray, location);
        QFETCH(int, status);
        LoopbackHttpServer server;
        QVERIFY(server.start());
        ScriptedResponse r;
        r.status = 302;
        r.headers = {{"Location", location}};
        server.enqueue(r);

        QtHttpClient client;
        HttpRequest request = get(server.baseUrl() + "/a");
        request.followRedirects = follow;
        auto out = startTask(client.send(request));
        QVERIFY(waitDone(out));
        // A table value of 0 selects the exception branch, since no real answer has that status.
        if (status == 0) {
            QVERIFY(out->failedWith<HttpClientException>());
        } else {
            QVERIFY2(!out->error, qPrintable(out->errorText()));
            QCOMPARE(out->value->statusCode, status);
            // When redirects are off, the 302 itself is the result, and this flag lets the caller
            // see that there is somewhere to go.
            QVERIFY(out->value->isRedirect);
        }
        // Holds for both rows: neither the refused target nor the ignored one leads to a second
        // request.
        QCOMPARE(server.requests().size(), 1);
    }
};

// A core application is enough here, as sockets and timers need an event loop but no display.
QTEST_GUILESS_MAIN(TestQtHttpClient)
#include "test_qt_http_client.moc"
