// Verified TLS is made the default by the HTTP client itself, before its first connection, not
// by start-up: the process starts without loading the TLS library, and no connection of ours goes
// out under Qt's own default.
#include <QSslConfiguration>
#include <QtTest>

#include "core/services/qt_http_client.h"
#include "core/services/tls_policy.h"
#include "tests/support/http/loopback_http_server.h"
#include "tests/support/http/task_outcome.h"

class TestTlsPolicy : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void theFirstRequestMakesVerificationTheDefault() {
        // Qt's own default until then.
        QCOMPARE(QSslConfiguration::defaultConfiguration().peerVerifyMode(), QSslSocket::AutoVerifyPeer);
        QtHttpClient client;
        QCOMPARE(QSslConfiguration::defaultConfiguration().peerVerifyMode(), QSslSocket::AutoVerifyPeer);

        LoopbackHttpServer server;
        QVERIFY(server.start());
        ScriptedResponse scripted;
        scripted.status = 200;
        scripted.body = "{}";
        server.enqueue(scripted);
        HttpRequest request;
        request.url = QUrl(server.baseUrl() + QStringLiteral("/rest/v1/stores"));
        auto out = startTask(client.send(request));
        QVERIFY(waitDone(out));
        QVERIFY2(!out->error, qPrintable(out->errorText()));
        QCOMPARE(QSslConfiguration::defaultConfiguration().peerVerifyMode(), QSslSocket::VerifyPeer);
    }

    void aLaterCallLeavesTheDefaultAsItIs() {
        tls_policy::ensureVerified();
        QCOMPARE(QSslConfiguration::defaultConfiguration().peerVerifyMode(), QSslSocket::VerifyPeer);
    }
};

QTEST_MAIN(TestTlsPolicy)
#include "test_tls_policy.moc"
