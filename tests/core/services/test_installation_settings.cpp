/*
 * Checks how InstallationSettings gathers its values and which base URLs are accepted. Values come
 * from built-in defaults, then from a list of ini files, then from environment variables, each
 * source overriding the one before it key by key. The tests write small ini files to a temporary
 * directory, pass an explicit QProcessEnvironment so the machine's own variables play no part, and
 * compare the getters. The last test covers the process-wide instance.
 */
#include <QtTest>

#include <QTemporaryDir>

#include "core/services/installation_settings.h"

class TestInstallationSettings : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The rule behind the rows: https is allowed for any host, plain http just for this machine,
    // and nothing else passes. A URL must also have a host.
    void allowedBaseUrls_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("https host") << "https://pos.example.vn" << true;
        QTest::newRow("https host and port") << "https://pos.example.vn:8443" << true;
        QTest::newRow("https loopback") << "https://127.0.0.1" << true;
        QTest::newRow("http 127.0.0.1") << "http://127.0.0.1:54321" << true;
        QTest::newRow("http 127.0.0.5") << "http://127.0.0.5:54321" << true;
        QTest::newRow("http 127.255.255.254") << "http://127.255.255.254" << true;
        QTest::newRow("http ::1") << "http://[::1]:54321" << true;
        QTest::newRow("http localhost") << "http://localhost:54321" << true;
        QTest::newRow("http LOCALHOST") << "http://LOCALHOST" << true;
        QTest::newRow("http other host") << "http://pos.example.vn" << false;
        QTest::newRow("http LAN address") << "http://192.168.1.10:54321" << false;
        QTest::newRow("http 128.0.0.1") << "http://128.0.0.1" << false;
        // This row and the next one fail a check that merely looks at how the host begins. The
        // host must be compared whole, or parsed as an address.
        QTest::newRow("http localhost lookalike") << "http://localhost.example.vn" << false;
        QTest::newRow("http 127 lookalike") << "http://127.0.0.1.example.vn" << false;
        QTest::newRow("http all-zero") << "http://0.0.0.0" << false;
        QTest::newRow("ftp") << "ftp://127.0.0.1" << false;
        QTest::newRow("no host") << "https://" << false;
        // Without a scheme QUrl takes the text as a relative path, so both scheme and host are
        // empty.
        QTest::newRow("no scheme") << "pos.example.vn" << false;
        QTest::newRow("empty") << "" << false;
    }
    void allowedBaseUrls() {
        QFETCH(QString, url);
        QFETCH(bool, allowed);
        QCOMPARE(isAllowedBaseUrl(QUrl(url)), allowed);
    }

    void defaultsPointAtTheLocalBackEnd() {
        // No files and an empty environment leave just the built-in values.
        const InstallationSettings s = InstallationSettings::load({}, QProcessEnvironment());
        QCOMPARE(s.makerBaseUrl(), QStringLiteral("http://127.0.0.1:54321"));
        QCOMPARE(s.backendBaseUrl(), QStringLiteral("http://127.0.0.1:54321/supabase"));
        QCOMPARE(s.anonKey(), QString());  // no key is built in
    }

    void laterFilesWinAndTheEnvironmentWinsOverFiles() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString first = dir.filePath(QStringLiteral("a.ini"));
        const QString second = dir.filePath(QStringLiteral("b.ini"));
        {
            // Both QSettings objects live in this inner block because their destructors write
            // pending changes to disk. Without it, load() below could read files that do not have
            // the values yet.
            QSettings a(first, QSettings::IniFormat);
            a.setValue(QStringLiteral("installation/base_url"), QStringLiteral("https://first.example.vn"));
            a.setValue(QStringLiteral("installation/anon_key"), QStringLiteral("key-a"));
            a.setValue(QStringLiteral("installation/support_phone"), QStringLiteral("0901 234 567"));
            QSettings b(second, QSettings::IniFormat);
            // The trailing slash is there on purpose: makerBaseUrl() must drop it, otherwise
            // appending "/supabase" would give a double slash.
            b.setValue(QStringLiteral("installation/base_url"), QStringLiteral("https://second.example.vn/"));
            b.setValue(QStringLiteral("installation/updater_publisher"), QStringLiteral("Melvora JSC"));
            b.setValue(QStringLiteral("installation/platewise_base_url"), QStringLiteral("https://anh.example.vn"));
        }
        // The third path does not exist. A missing file must be passed over without disturbing the
        // values read before it.
        InstallationSettings s = InstallationSettings::load({first, second, dir.filePath(QStringLiteral("none.ini"))},
                                                           QProcessEnvironment());
        QCOMPARE(s.makerBaseUrl(), QStringLiteral("https://second.example.vn"));
        QCOMPARE(s.backendBaseUrl(), QStringLiteral("https://second.example.vn/supabase"));
        // The second file has no anon_key, so the first file's value survives. A later file
        // replaces single keys, not the whole set.
        QCOMPARE(s.anonKey(), QStringLiteral("key-a"));
        QCOMPARE(s.updaterPublisher(), QStringLiteral("Melvora JSC"));
        QCOMPARE(s.supportPhoneDisplay(), QStringLiteral("0901 234 567"));
        // The display form keeps the spacing as written, while the digits form drops everything
        // that is not a digit.
        QCOMPARE(s.supportPhoneDigits(), QStringLiteral("0901234567"));
        QCOMPARE(s.platewiseBaseUrl(), QStringLiteral("https://anh.example.vn"));

        QProcessEnvironment env;
        env.insert(QStringLiteral("MELVORA_BASE_URL"), QStringLiteral("http://127.0.0.1:9999"));
        env.insert(QStringLiteral("MELVORA_ANON_KEY"), QStringLiteral("key-env"));
        env.insert(QStringLiteral("MELVORA_UPDATER_PUBLISHER"), QStringLiteral("Env Publisher"));
        env.insert(QStringLiteral("MELVORA_SUPPORT_PHONE"), QStringLiteral("+84 (28) 3822-1234"));
        env.insert(QStringLiteral("MELVORA_PLATEWISE_BASE_URL"), QStringLiteral("http://127.0.0.1:8088"));
        // The files are the same as before, so each changed value below can come from the
        // environment alone.
        s = InstallationSettings::load({first, second}, env);
        QCOMPARE(s.makerBaseUrl(), QStringLiteral("http://127.0.0.1:9999"));
        QCOMPARE(s.anonKey(), QStringLiteral("key-env"));
        QCOMPARE(s.updaterPublisher(), QStringLiteral("Env Publisher"));
        // The plus sign, brackets, spaces and hyphen all go: "+84 (28) 3822-1234" becomes
        // 842838221234. The country code stays and is not turned into a leading 0.
        QCOMPARE(s.supportPhoneDigits(), QStringLiteral("842838221234"));
        QCOMPARE(s.platewiseBaseUrl(), QStringLiteral("http://127.0.0.1:8088"));
    }

    // The same three layers for this one address: the default, then a file whose trailing slash is
    // trimmed, then the environment over that file.
    void vietQrImageServiceAddress() {
        QCOMPARE(InstallationSettings::load({}, QProcessEnvironment()).vietQrImageBaseUrl(),
                 QStringLiteral("https://img.vietqr.io"));
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString file = dir.filePath(QStringLiteral("m.ini"));
        {
            QSettings ini(file, QSettings::IniFormat);
            ini.setValue(QStringLiteral("installation/vietqr_image_base_url"), QStringLiteral("https://qr.example.vn/"));
        }
        QCOMPARE(InstallationSettings::load({file}, QProcessEnvironment()).vietQrImageBaseUrl(),
                 QStringLiteral("https://qr.example.vn"));
        QProcessEnvironment env;
        env.insert(QStringLiteral("MELVORA_VIETQR_IMAGE_BASE_URL"), QStringLiteral("http://127.0.0.1:8088"));
        QCOMPARE(InstallationSettings::load({file}, env).vietQrImageBaseUrl(), QStringLiteral("http://127.0.0.1:8088"));
    }

    void wifiPromoTextDefaultsToThePresetText() {
        const InstallationSettings s = InstallationSettings::load({}, QProcessEnvironment());
        // Two spaces before "Pass", as the preset always printed it.
        QCOMPARE(s.wifiPromoText().toUtf8(),
                 QByteArray("\xF0\x9F\x93\xB6 WiFi: Melvora_5G  Pass: 90731864"));
    }

    // QSettings treats an unquoted comma in an ini value as a list separator, so "WiFi: Quan Ba,
    // Pass: 123" arrives as two strings, and toString() on such a list gives nothing. The quoted
    // and unquoted rows expect the same text, so the loader has to put the pieces together again.
    void wifiPromoTextComesWholeFromTheFileOrTheEnvironment_data() {
        QTest::addColumn<QByteArray>("iniLine");
        QTest::addColumn<QString>("expected");
        QTest::newRow("quoted with a comma") << QByteArray("wifi_promo_text=\"WiFi: Quan Ba, Pass: 123\"")
                                             << QStringLiteral("WiFi: Quan Ba, Pass: 123");
        QTest::newRow("unquoted with a comma") << QByteArray("wifi_promo_text=WiFi: Quan Ba, Pass: 123")
                                               << QStringLiteral("WiFi: Quan Ba, Pass: 123");
        QTest::newRow("Vietnamese and two spaces") << QByteArray("wifi_promo_text=\"Mạng: Cà Phê  MK: 1\"")
                                                   << QStringLiteral("Mạng: Cà Phê  MK: 1");
        // A key that is present but empty differs from a missing key: it switches the text off,
        // whereas without the key the preset text from the test above applies.
        QTest::newRow("empty: no WiFi line") << QByteArray("wifi_promo_text=") << QString();
    }
    void wifiPromoTextComesWholeFromTheFileOrTheEnvironment() {
        QFETCH(QByteArray, iniLine);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString file = dir.filePath(QStringLiteral("melvora.ini"));
        {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // Written as raw bytes, not through QSettings, which would add its own quotes around a
            // value with a comma and make the unquoted row impossible. The block closes the file
            // before load() reads it.
            f.write("[installation]\n" + iniLine + "\n");
        }
        QCOMPARE(InstallationSettings::load({file}, QProcessEnvironment()).wifiPromoText(), expected);

        QProcessEnvironment env;
        env.insert(QStringLiteral("MELVORA_WIFI_PROMO_TEXT"), QStringLiteral("WiFi: Env  Pass: 9"));
        QCOMPARE(InstallationSettings::load({file}, env).wifiPromoText(), QStringLiteral("WiFi: Env  Pass: 9"));
    }

    // Both values stay empty until a file or the environment sets them. The expected position is
    // the plain text from the file, whether it is coordinates or a word.
    void attendanceStandInsNameNothingUnlessSet_data() {
        QTest::addColumn<QByteArray>("iniLines");
        QTest::addColumn<QString>("image");
        QTest::addColumn<QString>("position");
        QTest::newRow("shipped: none") << QByteArray() << QString() << QString();
        // Two keys in one row, joined by a newline. The unquoted commas split this position into a
        // list as well, and it must come back as one string.
        QTest::newRow("unquoted position") << QByteArray("attendance_test_image=/tmp/a.jpg\nattendance_test_position=10.77,106.70,15")
                                           << QStringLiteral("/tmp/a.jpg") << QStringLiteral("10.77,106.70,15");
        QTest::newRow("quoted position") << QByteArray("attendance_test_position=\"10.77,106.70\"") << QString()
                                         << QStringLiteral("10.77,106.70");
        QTest::newRow("a state") << QByteArray("attendance_test_position=denied") << QString() << QStringLiteral("denied");
    }
    void attendanceStandInsNameNothingUnlessSet() {
        QFETCH(QByteArray, iniLines);
        QFETCH(QString, image);
        QFETCH(QString, position);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString file = dir.filePath(QStringLiteral("melvora.ini"));
        {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("[installation]\n" + iniLines + "\n");
        }
        const InstallationSettings fromFile = InstallationSettings::load({file}, QProcessEnvironment());
        QCOMPARE(fromFile.attendanceTestImage(), image);
        QCOMPARE(fromFile.attendanceTestPosition(), position);

        // Set for every row, so the environment is shown to win both over a file value and where
        // the file names nothing.
        QProcessEnvironment env;
        env.insert(QStringLiteral("MELVORA_ATTENDANCE_TEST_POSITION"), QStringLiteral("off"));
        env.insert(QStringLiteral("MELVORA_ATTENDANCE_TEST_IMAGE"), QStringLiteral("/tmp/b.png"));
        const InstallationSettings fromEnv = InstallationSettings::load({file}, env);
        // "off" comes through unchanged; the settings class hands the word on and does not turn it
        // into an empty value.
        QCOMPARE(fromEnv.attendanceTestPosition(), QStringLiteral("off"));
        QCOMPARE(fromEnv.attendanceTestImage(), QStringLiteral("/tmp/b.png"));
    }

    void instanceCanBeReplacedForTests() {
        InstallationSettings::Values v;
        // The slash at the end shows that trimming also applies to settings built directly from
        // Values, not just to those from load().
        v.makerBaseUrl = QStringLiteral("http://127.0.0.1:1234/");
        v.anonKey = QStringLiteral("test-key");
        InstallationSettings::setInstanceForTests(InstallationSettings(v));
        QCOMPARE(InstallationSettings::instance().backendBaseUrl(), QStringLiteral("http://127.0.0.1:1234/supabase"));
        QCOMPARE(InstallationSettings::instance().anonKey(), QStringLiteral("test-key"));
        // instance() is shared by the whole process, so the replacement is withdrawn once the
        // checks are through.
        InstallationSettings::setInstanceForTests(std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestInstallationSettings)
#include "test_installation_settings.moc"
