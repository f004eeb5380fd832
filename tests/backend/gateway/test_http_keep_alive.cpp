#include "backend/gateway/http_server.h"
#include "tests/support/backend/raw_http_connection.h"

#include <QtTest>
#include <atomic>
#include <chrono>
#include <thread>

using namespace std::chrono_literals;

// A kept-alive connection's idle limit counts from when its answer has gone out, not from when
// the server queued it: the server's own delay in sending is not the client's.
class TestHttpKeepAlive : public QObject {
    Q_OBJECT
private slots:
    void anAnswerSentLateLeavesTheClientItsIdleTime() {
        HttpLimits limits;
        limits.idleTimeoutMs = 200;
        int requests = 0;
        HttpServer *server = nullptr;
        HttpServer owned(limits, [&](GatewayRequest, HttpServer::Respond respond) {
            respond(HttpReply::json(200, QByteArrayLiteral(R"({"ok":true})")));
            // Once the first answer is queued, the server is held up for longer than the idle
            // limit before it gets to send it, as a loaded machine does.
            if (++requests == 1)
                QMetaObject::invokeMethod(server, [] { std::this_thread::sleep_for(3 * 200ms); }, Qt::QueuedConnection);
        });
        server = &owned;
        const quint16 port = owned.listen(QHostAddress::LocalHost, 0);
        QVERIFY(port != 0);

        std::atomic<int> answered{0};
        std::atomic<bool> finished{false};
        std::thread client([&] {
            RawHttpConnection c(port);
            for (int i = 0; i < 2; ++i) {
                if (!c.write(RawHttpConnection::request("GET", "/ping"))) break;
                const auto answer = c.nextAnswer();
                if (!answer || answer->status != 200) break;
                ++answered;
            }
            finished = true;
        });
        QTRY_VERIFY_WITH_TIMEOUT(finished.load(), 20000);
        client.join();
        QCOMPARE(answered.load(), 2);
        QCOMPARE(requests, 2);
    }
};

QTEST_GUILESS_MAIN(TestHttpKeepAlive)
#include "test_http_keep_alive.moc"
