#include "backend/gateway/gateway_secrets.h"
#include "backend/gateway/gateway_settings.h"
#include "backend/gateway/jwt_codec.h"
#include "core/clock/clock.h"

#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QString writeIni(const QTemporaryDir &dir, const QByteArray &content) {
    const QString path = dir.filePath(QStringLiteral("backend.ini"));
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(content);
    return path;
}

QString loadError(const QString &path) {
    try {
        GatewaySettings::load(path);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

QByteArray b64(const QByteArray &raw) {
    return raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

const QByteArray kBase = "[database]\nconninfo=\"host=127.0.0.1 dbname=x\"\n[paths]\ndata_dir=data\n";

}  // namespace

class TestGatewayConfig : public QObject {
    Q_OBJECT
private slots:
    void settingsDefaultsAndRelativePaths();
    void badSettingsAreRefused_data();
    void badSettingsAreRefused();
    void secretsAreMadeOnceOwnerOnly();
    void anonKeyFollowsAReplacedSecret();
    void tokenExpiryIsExact();
    void tamperedTokensAreRefused_data();
    void tamperedTokensAreRefused();
};

void TestGatewayConfig::settingsDefaultsAndRelativePaths() {
    QTemporaryDir dir;
    const GatewaySettings s = GatewaySettings::load(writeIni(dir, kBase + "installer=setup/MelvoraPOS.exe\n"));
    QCOMPARE(s.host, QStringLiteral("127.0.0.1"));
    QCOMPARE(s.port, quint16(0));
    QCOMPARE(s.conninfo, QStringLiteral("host=127.0.0.1 dbname=x"));
    QCOMPARE(s.dataDir, QDir(dir.path()).filePath(QStringLiteral("data")));
    QCOMPARE(s.installerPath, QDir(dir.path()).filePath(QStringLiteral("setup/MelvoraPOS.exe")));
    QCOMPARE(s.logLevel, QStringLiteral("info"));

    // The shop's other PCs reach the main listener over TLS, its key files found beside the settings.
    QVERIFY(s.certificate.isEmpty());
    const GatewaySettings remote = GatewaySettings::load(writeIni(
        dir, kBase + "[server]\nhost=0.0.0.0\nallow_remote=true\nport=8080\ncertificate=tls/pc.crt\nkey=tls/pc.key\n"));
    QCOMPARE(remote.host, QStringLiteral("0.0.0.0"));
    QCOMPARE(remote.port, quint16(8080));
    QCOMPARE(remote.certificate, QDir(dir.path()).filePath(QStringLiteral("tls/pc.crt")));
    QCOMPARE(remote.key, QDir(dir.path()).filePath(QStringLiteral("tls/pc.key")));
    const GatewaySettings localTls =
        GatewaySettings::load(writeIni(dir, kBase + "[server]\ncertificate=pc.crt\nkey=pc.key\n"));
    QCOMPARE(localTls.host, QStringLiteral("127.0.0.1"));
    QCOMPARE(localTls.certificate, QDir(dir.path()).filePath(QStringLiteral("pc.crt")));
    QCOMPARE(GatewaySettings::load(writeIni(dir, kBase + "[server]\nhost=::1\n")).host, QStringLiteral("::1"));

    // The guest listener is off unless asked for; its key files are found beside the settings.
    QVERIFY(!s.guestEnabled);
    const GatewaySettings guest = GatewaySettings::load(
        writeIni(dir, kBase + "[guest]\nenabled=true\nhost=0.0.0.0\nport=54322\ncertificate=tls/shop.crt\nkey=tls/shop.key\n"));
    QVERIFY(guest.guestEnabled);
    QCOMPARE(guest.guestHost, QStringLiteral("0.0.0.0"));
    QCOMPARE(guest.guestPort, quint16(54322));
    QCOMPARE(guest.guestCertificate, QDir(dir.path()).filePath(QStringLiteral("tls/shop.crt")));
    QCOMPARE(guest.guestKey, QDir(dir.path()).filePath(QStringLiteral("tls/shop.key")));
    QCOMPARE(guest.host, QStringLiteral("127.0.0.1"));  // the main listener stays where it was
    const GatewaySettings plain = GatewaySettings::load(writeIni(dir, kBase + "[guest]\nenabled=true\n"));
    QCOMPARE(plain.guestHost, QStringLiteral("127.0.0.1"));
    QVERIFY(plain.guestCertificate.isEmpty());

    // Drive work goes to Google unless the settings send it elsewhere (a loopback stub in tests).
    QCOMPARE(s.drive.tokenUrl, QStringLiteral("https://oauth2.googleapis.com/token"));
    QCOMPARE(s.drive.apiBaseUrl, QStringLiteral("https://www.googleapis.com"));
    const GatewaySettings stub = GatewaySettings::load(
        writeIni(dir, kBase + "[drive]\ntoken_url=http://127.0.0.1:8123/token\napi_url=http://[::1]:8123/google/\n"));
    QCOMPARE(stub.drive.tokenUrl, QStringLiteral("http://127.0.0.1:8123/token"));
    QCOMPARE(stub.drive.apiBaseUrl, QStringLiteral("http://[::1]:8123/google"));
}

void TestGatewayConfig::badSettingsAreRefused_data() {
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("reason");
    QTest::newRow("remote host without permission") << kBase + "[server]\nhost=192.168.1.20\n" << "not a loopback";
    QTest::newRow("any address without permission") << kBase + "[server]\nhost=0.0.0.0\n" << "not a loopback";
    QTest::newRow("host name")
        << kBase + "[server]\nhost=example.com\nallow_remote=true\ncertificate=a.crt\nkey=a.key\n" << "not an IP";
    // Off this PC the listener speaks TLS only: tokens and sales never cross the shop's network in the clear.
    QTest::newRow("remote over http") << kBase + "[server]\nhost=0.0.0.0\nallow_remote=true\n" << "server/allow_remote";
    QTest::newRow("remote on loopback over http") << kBase + "[server]\nallow_remote=true\n" << "server/allow_remote";
    QTest::newRow("server certificate without its key")
        << kBase + "[server]\nhost=0.0.0.0\nallow_remote=true\ncertificate=pc.crt\n" << "give both or neither";
    QTest::newRow("server key without its certificate") << kBase + "[server]\nkey=pc.key\n" << "give both or neither";
    QTest::newRow("port") << kBase + "[server]\nport=70000\n" << "server/port";
    QTest::newRow("no conninfo") << QByteArray("[paths]\ndata_dir=d\n") << "database/conninfo";
    QTest::newRow("no data dir") << QByteArray("[database]\nconninfo=\"dbname=x\"\n") << "paths/data_dir";
    QTest::newRow("log level") << kBase + "[log]\nlevel=loud\n" << "log/level";
    QTest::newRow("guest page to the network over http")
        << kBase + "[guest]\nenabled=true\nhost=0.0.0.0\n" << "guest/certificate and guest/key";
    QTest::newRow("guest certificate without its key")
        << kBase + "[guest]\nenabled=true\nhost=0.0.0.0\ncertificate=shop.crt\n" << "give both or neither";
    QTest::newRow("guest host name") << kBase + "[guest]\nenabled=true\nhost=shop.example\n" << "guest/host";
    QTest::newRow("guest port") << kBase + "[guest]\nport=-1\n" << "guest/port";
    // A signed assertion or an access token never crosses a network in the clear.
    QTest::newRow("Drive token endpoint over http") << kBase + "[drive]\ntoken_url=http://oauth.example/token\n" << "drive/token_url";
    QTest::newRow("Drive API over http") << kBase + "[drive]\napi_url=http://192.168.1.5/\n" << "drive/api_url";
    QTest::newRow("Drive API not a URL") << kBase + "[drive]\napi_url=googleapis\n" << "drive/api_url";
}

void TestGatewayConfig::badSettingsAreRefused() {
    QFETCH(QByteArray, ini);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString error = loadError(writeIni(dir, ini));
    QVERIFY2(error.contains(reason), qPrintable(error));
    QVERIFY(loadError(dir.filePath(QStringLiteral("missing.ini"))).contains(QStringLiteral("not readable")));
}

void TestGatewayConfig::secretsAreMadeOnceOwnerOnly() {
    QTemporaryDir dir;
    const QString data = dir.filePath(QStringLiteral("data"));
    const GatewaySecrets first = GatewaySecrets::loadOrCreate(data);
    QCOMPARE(first.jwtSecret.size(), 32);
    for (const char *name : {"jwt_secret", "anon_key"}) {
        const QFileInfo info(QDir(data).filePath(QLatin1String(name)));
        QVERIFY(info.exists());
        QCOMPARE(info.permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    const auto claims = JwtCodec(first.jwtSecret).verify(first.anonKey);
    QVERIFY(claims);
    QCOMPARE(claims->claims.value(QLatin1String("role")).toString(), QStringLiteral("anon"));
    QCOMPARE(claims->claims.value(QLatin1String("iss")).toString(), QStringLiteral("supabase"));
    QVERIFY(claims->claims.value(QLatin1String("exp")).toDouble() - Clock::nowMs() / 1000 > 5.0 * 365 * 86400);

    const GatewaySecrets second = GatewaySecrets::loadOrCreate(data);
    QCOMPARE(second.jwtSecret, first.jwtSecret);
    QCOMPARE(second.anonKey, first.anonKey);
}

void TestGatewayConfig::anonKeyFollowsAReplacedSecret() {
    QTemporaryDir dir;
    const QString data = dir.filePath(QStringLiteral("data"));
    const GatewaySecrets first = GatewaySecrets::loadOrCreate(data);
    QFile secret(QDir(data).filePath(QStringLiteral("jwt_secret")));
    QVERIFY(secret.open(QIODevice::WriteOnly | QIODevice::Truncate));
    secret.write(QByteArray(32, 'k'));
    secret.close();
    const GatewaySecrets second = GatewaySecrets::loadOrCreate(data);
    QCOMPARE(second.jwtSecret, QByteArray(32, 'k'));
    QVERIFY(second.anonKey != first.anonKey);
    QVERIFY(JwtCodec(second.jwtSecret).verify(second.anonKey));
}

void TestGatewayConfig::tokenExpiryIsExact() {
    ScopedTestClock clock;
    const qint64 now = Clock::nowMs() / 1000;
    const JwtCodec codec(QByteArray(32, 's'));
    const QString token = codec.sign({{"role", "authenticated"}, {"sub", "u"}, {"exp", now + 60}});
    QVERIFY(codec.verify(token));
    clock->advance(std::chrono::seconds(59));
    QVERIFY(codec.verify(token));
    clock->advance(std::chrono::seconds(1));
    QString error;
    QVERIFY(!codec.verify(token, &error));
    QCOMPARE(error, QStringLiteral("JWT expired"));

    const QString notYet = codec.sign({{"role", "anon"}, {"exp", now + 600}, {"nbf", now + 300}});
    QVERIFY(!codec.verify(notYet));
    clock->advance(std::chrono::seconds(240));
    QVERIFY(codec.verify(notYet));
}

void TestGatewayConfig::tamperedTokensAreRefused_data() {
    QTest::addColumn<QString>("token");
    const JwtCodec codec(QByteArray(32, 's'));
    const qint64 exp = Clock::nowMs() / 1000 + 3600;
    const QString good = codec.sign({{"role", "authenticated"}, {"sub", "u"}, {"exp", exp}});
    const QStringList parts = good.split(QLatin1Char('.'));
    const QByteArray otherPayload = b64(QJsonDocument(QJsonObject{{"role", "authenticated"}, {"sub", "admin"}, {"exp", exp}})
                                            .toJson(QJsonDocument::Compact));
    QTest::newRow("payload swapped") << parts[0] + QLatin1Char('.') + QString::fromLatin1(otherPayload) + QLatin1Char('.') + parts[2];
    QTest::newRow("other secret") << JwtCodec(QByteArray(32, 't')).sign({{"role", "authenticated"}, {"exp", exp}});
    QTest::newRow("alg none") << QString::fromLatin1(b64(R"({"alg":"none","typ":"JWT"})") + '.' + otherPayload + '.');
    QTest::newRow("alg none with signature")
        << QString::fromLatin1(b64(R"({"alg":"none","typ":"JWT"})") + '.' + parts[1].toLatin1() + '.' + parts[2].toLatin1());
    QTest::newRow("no exp") << codec.sign({{"role", "authenticated"}});
    QTest::newRow("text exp") << codec.sign({{"role", "authenticated"}, {"exp", QString::number(exp)}});
    QTest::newRow("two segments") << parts[0] + QLatin1Char('.') + parts[1];
    QTest::newRow("garbage") << QStringLiteral("not a token");
}

void TestGatewayConfig::tamperedTokensAreRefused() {
    QFETCH(QString, token);
    QVERIFY(!JwtCodec(QByteArray(32, 's')).verify(token));
}

QTEST_GUILESS_MAIN(TestGatewayConfig)
#include "test_gateway_config.moc"
