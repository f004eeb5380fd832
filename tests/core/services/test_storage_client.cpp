/*
 * Tests StorageClient over real HTTP: its requests pass through a RecordingHttpClient and a
 * QtHttpClient to a loopback server that plays back queued answers. A test queues the answer,
 * starts the call as a task, waits for it, and then compares the result and the request the server
 * received. The recorder sees requests on the client side, which shows the kind of body chosen and
 * proves that a refused path sent nothing. Fixture wires these together, and parts() takes a
 * multipart body apart for the upload test.
 */
#include <QtTest>

#include "core/services/qt_http_client.h"
#include "core/services/storage_client.h"
#include "tests/support/http/loopback_http_server.h"
#include "tests/support/http/recording_http_client.h"
#include "tests/support/http/task_outcome.h"

namespace {

struct Fixture {
    LoopbackHttpServer server;
    std::shared_ptr<RecordingHttpClient> http;
    std::unique_ptr<StorageClient> storage;
    // The server has to be listening before baseUrl() goes into the client's context. The recorder
    // is shared with that context, so tests can read what the client sent through it.
    bool start() {
        if (!server.start()) return false;
        http = std::make_shared<RecordingHttpClient>(std::make_shared<QtHttpClient>());
        storage = std::make_unique<StorageClient>(
            StorageBucket::Context{QUrl(server.baseUrl() + "/supabase/storage/v1"), "anon-key", http});
        return true;
    }
};

// The parts of a multipart body: headers text and content of each.
QList<QPair<QByteArray, QByteArray>> parts(const QByteArray &body, const QByteArray &boundary) {
    // Walks from delimiter to delimiter. With boundary "b" and body "--b\r\nH\r\n\r\nX\r\n--b--",
    // at goes from 0 to 5, headersEnd is 6 and next is 11, which gives H and the single byte X at
    // 10. Then at becomes 13, the start of the next delimiter; past it, at 16, stands "--", which
    // ends the loop. The body must be complete, with its closing delimiter.
    QList<QPair<QByteArray, QByteArray>> out;
    const QByteArray delimiter = "--" + boundary;
    qsizetype at = body.indexOf(delimiter);
    while (at >= 0) {
        at += delimiter.size();
        if (body.mid(at, 2) == "--") break;
        at += 2;  // CRLF
        const qsizetype headersEnd = body.indexOf("\r\n\r\n", at);
        // The line break before a delimiter belongs to the delimiter, not to the content.
        // Searching for both together keeps it out of the part and passes over dashes inside the
        // file.
        const qsizetype next = body.indexOf("\r\n" + delimiter, headersEnd);
        out.append({body.mid(at, headersEnd - at), body.mid(headersEnd + 4, next - headersEnd - 4)});
        at = next + 2;
    }
    return out;
}

}  // namespace

class TestStorageClient : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void uploadSendsTheFileAsAMultipartForm() {
        Fixture f;
        QVERIFY(f.start());
        f.server.enqueue(ScriptedResponse::json(200, "{\"Key\":\"staff-photos/s1/2026-01-05_10-00_An_x1.jpg\"}"));
        // The bytes imitate the start of a delimiter and contain a zero. The explicit length keeps
        // what follows that zero; 24 is the 23 written bytes plus the literal's own terminating
        // zero.
        const QByteArray bytes("\xff\xd8\r\n--not-a-boundary\0\xff\xd9", 24);
        auto out = startTask(f.storage->from("staff-photos").upload("s1/2026-01-05_10-00_An_x1.jpg", bytes, "image/jpeg", true));
        QVERIFY(waitDone(out));
        QVERIFY2(!out->error, qPrintable(out->errorText()));
        QCOMPARE(*out->value, QStringLiteral("staff-photos/s1/2026-01-05_10-00_An_x1.jpg"));

        QCOMPARE(f.http->requests().at(0).bodyKind, HttpRequest::BodyKind::Multipart);
        const RecordedRequest &r = f.server.requests().at(0);
        QCOMPARE(r.method, QByteArray("POST"));
        QCOMPARE(r.path, QStringLiteral("/supabase/storage/v1/object/staff-photos/s1/2026-01-05_10-00_An_x1.jpg"));
        QCOMPARE(r.headers.value("apikey"), QStringLiteral("anon-key"));
        QCOMPARE(r.headers.value("Authorization"), QStringLiteral("Bearer anon-key"));
        QCOMPARE(r.headers.value("x-upsert"), QStringLiteral("true"));
        const QString contentType = r.headers.value("Content-Type");
        QVERIFY(contentType.startsWith("multipart/form-data; boundary="));
        // Takes all that follows "boundary=", so the boundary has to be unquoted and the last
        // parameter of the header.
        const QByteArray boundary = contentType.section("boundary=", 1).toLatin1();
        const auto form = parts(r.body, boundary);
        QCOMPARE(form.size(), 2);
        QCOMPARE(form.at(0).first, QByteArray("Content-Disposition: form-data; name=\"cacheControl\""));
        QCOMPARE(form.at(0).second, QByteArray("3600"));
        // The file's part has an empty field name, and its filename is only the last segment of
        // the object path.
        QCOMPARE(form.at(1).first, QByteArray("Content-Disposition: form-data; name=\"\"; filename=\"2026-01-05_10-00_An_x1.jpg\"\r\n"
                                              "Content-Type: image/jpeg"));
        QCOMPARE(form.at(1).second, bytes);
    }

    void authorizationSetByTheCallerWins() {
        Fixture f;
        QVERIFY(f.start());
        f.server.enqueue(ScriptedResponse::json(200, "{\"Key\":\"invoices/k\"}"));
        StorageBucket bucket = f.storage->from("invoices");
        bucket.setHeader("Authorization", "Bearer store-token");
        auto out = startTask(bucket.upload("purchase-invoices/s1/v1.png", "png", "image/png"));
        QVERIFY(waitDone(out));
        QVERIFY2(!out->error, qPrintable(out->errorText()));
        const RecordedRequest &r = f.server.requests().at(0);
        QCOMPARE(r.headers.value("Authorization"), QStringLiteral("Bearer store-token"));
        QCOMPARE(r.headers.value("x-upsert"), QStringLiteral("false"));
        int authorizations = 0;
        // Looking up one value would not reveal a second header, so all are counted, in any letter
        // case; each match adds 1.
        for (const auto &h : r.headers.items()) authorizations += h.first.compare("Authorization", Qt::CaseInsensitive) == 0;
        QCOMPARE(authorizations, 1);
    }

    void objectPathsAreEncodedPartByPart() {
        Fixture f;
        QVERIFY(f.start());
        f.server.enqueue(ScriptedResponse::json(200, "{}"));
        auto out = startTask(f.storage->from("ops-photos").download("/ops_proofs/s1//a b#?.jpg"));
        QVERIFY(waitDone(out));
        // The target is checked undecoded. The leading slash and the doubled one vanish, and each
        // part is escaped by itself, so the separators stay while the space becomes %20, # becomes
        // %23 and ? becomes %3F. Unescaped, the last two would start a fragment or a query.
        QCOMPARE(f.server.requests().at(0).target, QByteArray("/supabase/storage/v1/object/ops-photos/ops_proofs/s1/a%20b%23%3F.jpg"));
        QCOMPARE(f.storage->from("product-images").getPublicUrl("0b9c.jpg"),
                 f.server.baseUrl() + "/supabase/storage/v1/object/public/product-images/0b9c.jpg");
    }

    void dotPartsAreRefusedUnsent_data() {
        QTest::addColumn<QString>("path");
        QTest::newRow("parent") << "s1/../s2/a.jpg";
        QTest::newRow("current") << "./a.jpg";
        // Once empty parts are dropped nothing is left to name an object, so this is refused like
        // the dot parts.
        QTest::newRow("empty") << "//";
    }
    void dotPartsAreRefusedUnsent() {
        QFETCH(QString, path);
        Fixture f;
        QVERIFY(f.start());
        const StorageBucket bucket = f.storage->from("staff-photos");
        // The exception has to leave the call itself; one stored in the returned task would not be
        // seen here, as nothing waits for that task.
        QVERIFY_THROWS_EXCEPTION(StorageException, bucket.upload(path, "x", "image/jpeg"));
        QVERIFY_THROWS_EXCEPTION(StorageException, bucket.getPublicUrl(path));
        QVERIFY(f.http->requests().isEmpty());
    }

    void downloadAnswersTheBytes() {
        Fixture f;
        QVERIFY(f.start());
        ScriptedResponse r;
        r.headers = {{"Content-Type", "image/jpeg"}};
        r.body = QByteArray("\xff\xd8\x00\x01", 4);
        f.server.enqueue(r);
        auto out = startTask(f.storage->from("staff-photos").download("s1/a.jpg"));
        QVERIFY(waitDone(out));
        QVERIFY2(!out->error, qPrintable(out->errorText()));
        QCOMPARE(*out->value, r.body);
        QCOMPARE(f.server.requests().at(0).method, QByteArray("GET"));
    }

    void listAsksForOnePageInOrder() {
        Fixture f;
        QVERIFY(f.start());
        f.server.enqueue(ScriptedResponse::json(200, "[{\"name\":\"2025-09-01_a.jpg\"},{\"name\":\"2025-09-02_b.jpg\"}]"));
        // Only the prefix is passed, so the limit of 100, the offset of 0 and the sorting by name
        // checked below are defaults.
        auto out = startTask(f.storage->from("staff-photos").list("s1"));
        QVERIFY(waitDone(out));
        QVERIFY2(!out->error, qPrintable(out->errorText()));
        QCOMPARE(out->value->size(), 2);
        const RecordedRequest &r = f.server.requests().at(0);
        QCOMPARE(r.method, QByteArray("POST"));
        QCOMPARE(r.path, QStringLiteral("/supabase/storage/v1/object/list/staff-photos"));
        QCOMPARE(QJsonDocument::fromJson(r.body).object(),
                 (QJsonObject{{"prefix", "s1"}, {"limit", 100}, {"offset", 0},
                              {"sortBy", QJsonObject{{"column", "name"}, {"order", "asc"}}}}));
    }

    void removeSendsTheKeys() {
        Fixture f;
        QVERIFY(f.start());
        // The answer names one of the two keys sent, and the call still ends without an error.
        f.server.enqueue(ScriptedResponse::json(200, "[{\"name\":\"s1/a.jpg\"}]"));
        auto out = startTask(f.storage->from("staff-photos").remove({"s1/a.jpg", "s1/b.jpg"}));
        QVERIFY(waitDone(out));
        QVERIFY2(!out->error, qPrintable(out->errorText()));
        const RecordedRequest &r = f.server.requests().at(0);
        QCOMPARE(r.method, QByteArray("DELETE"));
        QCOMPARE(r.path, QStringLiteral("/supabase/storage/v1/object/staff-photos"));
        QCOMPARE(QJsonDocument::fromJson(r.body).object(),
                 (QJsonObject{{"prefixes", QJsonArray{"s1/a.jpg", "s1/b.jpg"}}}));
    }

    void errorAnswersBecomeStorageExceptions() {
        Fixture f;
        QVERIFY(f.start());
        f.server.enqueue(ScriptedResponse::json(
            400, "{\"statusCode\":\"409\",\"error\":\"Duplicate\",\"message\":\"The resource already exists\"}"));
        auto out = startTask(f.storage->from("product-images").upload("x.jpg", "x", "image/jpeg"));
        QVERIFY(waitDone(out));
        try {
            std::rethrow_exception(out->error);
        } catch (const StorageException &e) {
            QCOMPARE(e.message(), QStringLiteral("The resource already exists"));
            QCOMPARE(e.error(), QStringLiteral("Duplicate"));
            // The status is that of the HTTP answer, 400, not the "409" written in the body;
            // message and error do come from the body.
            QCOMPARE(e.statusCode(), 400);
        }
    }
};

QTEST_GUILESS_MAIN(TestStorageClient)
#include "test_storage_client.moc"
