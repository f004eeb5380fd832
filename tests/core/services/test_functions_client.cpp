/*
 * Runs FunctionsClient against a real HTTP exchange on the loopback interface. The tests start a
 * LoopbackHttpServer, queue one scripted answer, then call invoke() through a QtHttpClient and
 * wait for the task to end. They then check both sides: the outcome handed to the caller and the
 * request the server recorded. The server has to be started before its baseUrl() goes into the
 * client, and the answer queued before invoke().
 */
#include <QtTest>

#include "core/services/functions_client.h"
#include "core/services/qt_http_client.h"
#include "tests/support/http/loopback_http_server.h"
#include "tests/support/http/recording_http_client.h"
#include "tests/support/http/task_outcome.h"

using namespace std::chrono_literals;

class TestFunctionsClient : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // With no Authorization from the caller the anon key doubles as the bearer; a header from the
    // caller replaces it. The apikey header stays the anon key in both rows.
    void invokePostsJsonWithTheRightBearer_data() {
        QTest::addColumn<QString>("authorization");  // empty: none given
        QTest::addColumn<QString>("sent");
        QTest::newRow("anonymous by default") << QString() << "Bearer anon-key";
        QTest::newRow("the caller's own") << "Bearer store-token" << "Bearer store-token";
    }
    void invokePostsJsonWithTheRightBearer() {
        QFETCH(QString, authorization);
        QFETCH(QString, sent);
        LoopbackHttpServer server;
        QVERIFY(server.start());
        server.enqueue(ScriptedResponse::json(200, "{\"answer\":\"Chào bạn\",\"log_id\":7}"));
        // The timeout never appears on the wire, so the server cannot report it. This wrapper
        // around the real client keeps the request as FunctionsClient built it, and the last check
        // reads the timeout there.
        auto http = std::make_shared<RecordingHttpClient>(std::make_shared<QtHttpClient>());
        FunctionsClient functions(QUrl(server.baseUrl() + "/supabase/functions/v1"), "anon-key", http);
        HttpHeaders headers;
        // Left out for the empty row, so that the default is tested against a missing header and
        // not a blank one.
        if (!authorization.isEmpty()) headers.set("Authorization", authorization);
        auto out = startTask(functions.invoke("tulix-chat", QJsonObject{{"question", "Hôm nay bán bao nhiêu?"}}, headers, 20s));
        QVERIFY(waitDone(out));
        QVERIFY2(!out->error, qPrintable(out->errorText()));
        QCOMPARE(out->value->status, 200);
        QCOMPARE(out->value->data.toObject().value("answer").toString(), QStringLiteral("Chào bạn"));
        const RecordedRequest &r = server.requests().at(0);
        QCOMPARE(r.method, QByteArray("POST"));
        QCOMPARE(r.path, QStringLiteral("/supabase/functions/v1/tulix-chat"));
        QCOMPARE(r.headers.value("apikey"), QStringLiteral("anon-key"));
        QCOMPARE(r.headers.value("Authorization"), sent);
        QCOMPARE(r.headers.value("Content-Type"), QStringLiteral("application/json"));
        QCOMPARE(QJsonDocument::fromJson(r.body).object().value("question").toString(),
                 QStringLiteral("Hôm nay bán bao nhiêu?"));
        QCOMPARE(http->requests().at(0).timeout, std::chrono::milliseconds(20s));
    }

    void textAnswersStayText() {
        LoopbackHttpServer server;
        QVERIFY(server.start());
        ScriptedResponse r;
        r.headers = {{"Content-Type", "text/plain"}};
        // Not valid JSON, so an attempt to parse it whatever the Content-Type could not give this
        // string back.
        r.body = "pong";
        server.enqueue(r);
        FunctionsClient functions(QUrl(server.baseUrl() + "/supabase/functions/v1"), "anon-key",
                                  std::make_shared<QtHttpClient>());
        auto out = startTask(functions.invoke("ping"));
        QVERIFY(waitDone(out));
        QVERIFY2(!out->error, qPrintable(out->errorText()));
        QCOMPARE(out->value->data.toString(), QStringLiteral("pong"));
        // Calling invoke() without a body argument must send no bytes at all, not "null" or "{}".
        QVERIFY(server.requests().at(0).body.isEmpty());
    }

    void errorStatusesThrowWithTheirDetails() {
        LoopbackHttpServer server;
        QVERIFY(server.start());
        server.enqueue(ScriptedResponse::json(401, "{\"error\":\"anon refused\"}"));
        FunctionsClient functions(QUrl(server.baseUrl() + "/supabase/functions/v1"), "anon-key",
                                  std::make_shared<QtHttpClient>());
        auto out = startTask(functions.invoke("tulix-chat", QJsonObject{}));
        QVERIFY(waitDone(out));
        // Stops the test for any other exception type, which the catch below would not handle.
        QVERIFY(out->failedWith<FunctionException>());
        try {
            std::rethrow_exception(out->error);
        } catch (const FunctionException &e) {
            QCOMPARE(e.status(), 401);
            QCOMPARE(e.details().toObject().value("error").toString(), QStringLiteral("anon refused"));
            QCOMPARE(e.reasonPhrase(), QStringLiteral("Unauthorized"));
        }
    }
};

QTEST_GUILESS_MAIN(TestFunctionsClient)
#include "test_functions_client.moc"
