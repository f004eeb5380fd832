#include <QtTest>

#include <QJsonDocument>
#include <QJsonObject>

#include "backend/gateway/service_account_jwt.h"
#include "tests/support/http/test_rsa_key.h"

namespace {

QByteArray fromBase64Url(const QByteArray &part) {
    return QByteArray::fromBase64(part, QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

ServiceAccountJwt::Claims sampleClaims() {
    ServiceAccountJwt::Claims c;
    c.clientEmail = "pos-uploader@shop.iam.gserviceaccount.com";
    c.privateKeyId = "kid-1";
    c.scope = "https://www.googleapis.com/auth/drive.file";
    c.audience = "http://127.0.0.1:9/token";
    c.issuedAt = QDateTime(QDate(2026, 1, 5), QTime(3, 0), Qt::UTC);
    return c;
}

}  // namespace

class TestServiceAccountJwt : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QVERIFY(m_key.valid()); }

    void assertionIsSignedRs256AndVerifiesWithThePublicKey() {
        const QByteArray jwt = ServiceAccountJwt::assertion(sampleClaims(), m_key.privatePem());
        const QList<QByteArray> parts = jwt.split('.');
        QCOMPARE(parts.size(), 3);
        QVERIFY(!jwt.contains('='));
        QVERIFY(m_key.verifyRs256(parts[0] + '.' + parts[1], fromBase64Url(parts[2])));
        QCOMPARE(QJsonDocument::fromJson(fromBase64Url(parts[0])).object(),
                 (QJsonObject{{"alg", "RS256"}, {"typ", "JWT"}, {"kid", "kid-1"}}));
        const QJsonObject claims = QJsonDocument::fromJson(fromBase64Url(parts[1])).object();
        QCOMPARE(claims.value("iss").toString(), QStringLiteral("pos-uploader@shop.iam.gserviceaccount.com"));
        QCOMPARE(claims.value("scope").toString(), QStringLiteral("https://www.googleapis.com/auth/drive.file"));
        QCOMPARE(claims.value("aud").toString(), QStringLiteral("http://127.0.0.1:9/token"));
        const qint64 iat = QDateTime(QDate(2026, 1, 5), QTime(3, 0), Qt::UTC).toSecsSinceEpoch();
        QCOMPARE(qint64(claims.value("iat").toDouble()), iat);
        QCOMPARE(qint64(claims.value("exp").toDouble()), iat + 3600);
    }

    void tamperedClaimsNoLongerVerify() {
        const QByteArray jwt = ServiceAccountJwt::assertion(sampleClaims(), m_key.privatePem());
        const QList<QByteArray> parts = jwt.split('.');
        ServiceAccountJwt::Claims other = sampleClaims();
        other.scope = "https://www.googleapis.com/auth/drive";
        const QByteArray forged = ServiceAccountJwt::assertion(other, m_key.privatePem()).split('.').at(1);
        QVERIFY(!m_key.verifyRs256(parts[0] + '.' + forged, fromBase64Url(parts[2])));
    }

    void headerLeavesOutAnEmptyKeyId() {
        ServiceAccountJwt::Claims c = sampleClaims();
        c.privateKeyId.clear();
        const QByteArray jwt = ServiceAccountJwt::assertion(c, m_key.privatePem());
        QCOMPARE(QJsonDocument::fromJson(fromBase64Url(jwt.split('.').at(0))).object(),
                 (QJsonObject{{"alg", "RS256"}, {"typ", "JWT"}}));
    }

    void unusableKeysAreRefusedWithoutEchoingThem_data() {
        QTest::addColumn<QByteArray>("pem");
        QTest::newRow("not a key") << QByteArray("-----BEGIN PRIVATE KEY-----\nc2VjcmV0LXRleHQ=\n-----END PRIVATE KEY-----\n");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("truncated") << m_key.privatePem().left(200);
        // An encrypted key must fail at once, never wait for a pass phrase on the terminal.
        QTest::newRow("encrypted") << m_key.privatePem("pass-phrase");
    }
    void unusableKeysAreRefusedWithoutEchoingThem() {
        QFETCH(QByteArray, pem);
        try {
            ServiceAccountJwt::assertion(sampleClaims(), pem);
            QFAIL("a bad key was accepted");
        } catch (const DriveError &e) {
            QCOMPARE(e.message(), QStringLiteral("Khóa riêng của tài khoản dịch vụ Google không hợp lệ"));
        }
    }

    void nonRsaKeysAreRefused() {
        EVP_PKEY *ec = EVP_EC_gen("P-256");
        QVERIFY(ec);
        BIO *bio = BIO_new(BIO_s_mem());
        PEM_write_bio_PrivateKey(bio, ec, nullptr, nullptr, 0, nullptr, nullptr);
        char *data = nullptr;
        const long size = BIO_get_mem_data(bio, &data);
        const QByteArray pem(data, size);
        BIO_free(bio);
        EVP_PKEY_free(ec);
        QVERIFY_THROWS_EXCEPTION(DriveError, ServiceAccountJwt::signRs256(pem, "data"));
    }

private:
    TestRsaKey m_key;
};

QTEST_GUILESS_MAIN(TestServiceAccountJwt)
#include "test_service_account_jwt.moc"
