/*
 * Drives the Platewise client over HTTP against a scripted server on the loopback interface. The
 * server and the client are created once and shared, so the log of received requests is emptied
 * before each test and each data row. A test queues the answer first, then starts the task, waits
 * for it and checks both the outcome and what the server recorded. Failures arrive as an error
 * text in the task's outcome, so the tests compare the Vietnamese messages word for word.
 */
#include <QBuffer>
#include <QImage>
#include <QtTest>

#include "tests/support/widgets/png_bytes.h"

#include "core/services/platewise_client.h"
#include "core/services/qt_http_client.h"
#include "core/clock/clock.h"
#include "tests/support/http/loopback_http_server.h"
#include "tests/support/http/task_outcome.h"

using namespace std::chrono_literals;

namespace {

QByteArray pngBytes() { return redPngBytes(); }

// The content type is the caller's claim and need not fit the bytes, so a row can send HTML
// labelled as a PNG.
ScriptedResponse body(int status, const QByteArray &bytes, const QByteArray &type) {
    ScriptedResponse r;
    r.status = status;
    r.body = bytes;
    r.headers = {{"Content-Type", type}};
    return r;
}

}  // namespace

// The recipe-image search: request shape, the picture checks, and every failure's text.
class TestPlatewiseClient : public QObject {
    Q_OBJECT

    LoopbackHttpServer m_server;
    std::unique_ptr<PlatewiseClient> m_client;

private slots:
    void initTestCase() {
        QVERIFY(m_server.start());
        // The base address ends in a slash here, while pictureAddresses() expects results with a
        // single slash or none, so the client has to strip it.
        m_client = std::make_unique<PlatewiseClient>(std::make_shared<QtHttpClient>(), m_server.baseUrl() + "/");
    }
    // Qt Test calls this before each data row as well, so requests().first() is the request of the
    // row being run.
    void init() { m_server.clearRequests(); }

    void searchSendsTheNameAsAUriComponent() {
        m_server.enqueue(ScriptedResponse::json(200, R"([{"image":"/img/a.png","name":"Cà phê sữa đá"},{"name":"x"}])"));
        auto out = startTask(m_client->search(QStringLiteral("Cà phê sữa (đá)!*'~")));
        QVERIFY(waitDone(out));
        QVERIFY2(!out->error, qPrintable(out->errorText()));
        QCOMPARE(out->value->size(), 2);
        const RecordedRequest &r = m_server.requests().first();
        QCOMPARE(r.method, QByteArray("GET"));
        QCOMPARE(r.path, QString("/api/recipes/"));
        // Each UTF-8 byte outside the unreserved set is escaped, so "à" becomes %C3%A0 and a space
        // becomes %20 rather than a plus sign. The characters ( ) ! * ' ~ stay as they are, as in
        // JavaScript's encodeURIComponent.
        QCOMPARE(r.rawQuery, QByteArray("action=search&q=C%C3%A0%20ph%C3%AA%20s%E1%BB%AFa%20(%C4%91%C3%A1)!*'~&limit=9"));
        QCOMPARE(r.headers.value("Accept"), QString("application/json"));
        QVERIFY(!r.headers.contains("Authorization"));
        QVERIFY(!r.headers.contains("apikey"));
    }

    void searchFailures_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("text");
        // The body is a valid empty list, so the status alone has to cause this failure.
        QTest::newRow("status not 200") << 502 << QByteArray("[]") << "Exception: Không kết nối được Platewise";
        QTest::newRow("not JSON") << 200 << QByteArray("<html>")
                                  << "Exception: Câu trả lời của Platewise không đúng định dạng";
        QTest::newRow("an object, not a list") << 200 << QByteArray("{}")
                                               << "Exception: Câu trả lời của Platewise không đúng định dạng";
    }
    void searchFailures() {
        QFETCH(int, status);
        QFETCH(QByteArray, answer);
        QFETCH(QString, text);
        m_server.enqueue(ScriptedResponse::json(status, answer));
        auto out = startTask(m_client->search(QStringLiteral("Phở")));
        QVERIFY(waitDone(out));
        QCOMPARE(out->errorText(), text);
    }

    void withoutAUsableAddressNothingIsAsked_data() {
        QTest::addColumn<QString>("base");
        QTest::newRow("none") << "";
        QTest::newRow("plain http to another machine") << "http://platewise.example.com";
        QTest::newRow("not an address") << "platewise";
    }
    void withoutAUsableAddressNothingIsAsked() {
        QFETCH(QString, base);
        // A bad address does not fail in the constructor. It shows up when search() runs, with the
        // same text as an HTTP status other than 200.
        PlatewiseClient client(std::make_shared<QtHttpClient>(), base);
        auto out = startTask(client.search(QStringLiteral("Phở")));
        QVERIFY(waitDone(out));
        QCOMPARE(out->errorText(), QString("Exception: Không kết nối được Platewise"));
        QCOMPARE(m_server.requests().size(), 0);
    }

    void searchGivesUpAfterTenSeconds() {
        ScopedTestClock clock;
        m_server.enqueue(ScriptedResponse::hang());
        auto out = startTask(m_client->search(QStringLiteral("Phở")));
        // The clock may move once the request has arrived; the hang then starts from a request
        // that is really out. 9900 ms leaves it pending and the next 100 ms complete the ten
        // seconds.
        QVERIFY(m_server.waitForRequests(1));
        clock->advance(9900ms);
        QCoreApplication::processEvents();
        QVERIFY(!out->done);
        clock->advance(100ms);
        QVERIFY(waitDone(out));
        QVERIFY(out->errorText().contains("Hết thời gian chờ máy chủ phản hồi"));
    }

    void pictureAddresses() {
        QCOMPARE(m_client->imageUrlOf(QJsonObject{{"image", "/img/a.png"}}), m_server.baseUrl() + "/img/a.png");
        QCOMPARE(m_client->imageUrlOf(QJsonObject{{"image", "https://cdn.example.vn/a.png"}}),
                 QString("https://cdn.example.vn/a.png"));
        // A recipe without an image gives the bare base address, not an empty string.
        QCOMPARE(m_client->imageUrlOf(QJsonObject{}), m_server.baseUrl());
    }

    void downloadKeepsOnlyPictures_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("picture");
        QTest::newRow("a PNG") << 200 << pngBytes() << true;
        QTest::newRow("not found") << 404 << pngBytes() << false;
        QTest::newRow("an HTML page") << 200 << QByteArray("<html><body>Trang lỗi</body></html>") << false;
        // These bytes begin with the same PNG as the first row, so the size of just over 21 MiB is
        // what gets the answer refused.
        QTest::newRow("21 MiB") << 200 << (pngBytes() + QByteArray(21 * 1024 * 1024, 'x')) << false;
    }
    void downloadKeepsOnlyPictures() {
        QFETCH(int, status);
        QFETCH(QByteArray, answer);
        QFETCH(bool, picture);
        // Each row is labelled image/png, so the HTML page has to be recognised by its content,
        // not by its header.
        m_server.enqueue(body(status, answer, "image/png"));
        auto out = startTask(m_client->download(m_server.baseUrl() + "/img/a.png"));
        // The 21 MiB row has to cross the loopback connection within this longer limit.
        QVERIFY(waitDone(out, 30000));
        if (picture) {
            QCOMPARE(*out->value, answer);
        } else {
            QCOMPARE(out->errorText(), QString("Exception: Không tải được ảnh"));
        }
        QCOMPARE(m_server.requests().first().path, QString("/img/a.png"));
    }
};

QTEST_MAIN(TestPlatewiseClient)
#include "test_platewise_client.moc"
