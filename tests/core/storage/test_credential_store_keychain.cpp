// The system store over a Secret Service that answers the bus but not the keychain: a store
// dropped while its keychain job is on its way lets that job end without touching the store.
// Its own program: the session bus of a process is chosen once, here a private one.
#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "core/storage/credential_store.h"
#include "core/utils/app_error.h"
#include "tests/support/http/task_outcome.h"

namespace {

// A bus of its own, with no service it could start (the machine's keyring stays out of it).
const char *const kBusConfig =
    "<busconfig>\n"
    "  <type>session</type>\n"
    "  <listen>unix:tmpdir=%1</listen>\n"
    "  <policy context=\"default\">\n"
    "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
    "    <allow eavesdrop=\"true\"/>\n"
    "    <allow own=\"*\"/>\n"
    "  </policy>\n"
    "</busconfig>\n";

// Takes every call of the keychain and answers none: its jobs stay on their way until this
// service leaves the bus, when the bus answers them with an error.
class SilentSecretService : public QDBusVirtualObject {
public:
    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &, const QDBusConnection &) override {
        ++calls;
        return true;
    }
    int calls = 0;
};

}  // namespace

class TestCredentialStoreKeychain : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty()) QSKIP("no dbus-daemon");
        QVERIFY(m_dir.isValid());
        const QString config = m_dir.filePath(QStringLiteral("bus.conf"));
        QFile file(config);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QString::fromUtf8(kBusConfig).arg(m_dir.path()).toUtf8());
        file.close();
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--config-file=") + config, QStringLiteral("--print-address=1"),
                        QStringLiteral("--nofork")});
        QVERIFY(m_daemon.waitForStarted(5000));
        QVERIFY(m_daemon.waitForReadyRead(5000));
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        QVERIFY(!m_address.isEmpty());
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8());
    }

    void cleanupTestCase() {
        if (m_daemon.state() == QProcess::NotRunning) return;
        m_daemon.terminate();
        m_daemon.waitForFinished(5000);
    }

    void aStoreDroppedWhileItsKeychainJobIsOnItsWayLetsTheJobEnd() {
        const QString name = QStringLiteral("silent-secrets");
        SilentSecretService secrets;
        {
            QDBusConnection service = QDBusConnection::connectToBus(m_address, name);
            QVERIFY(service.isConnected());
            QVERIFY(service.registerVirtualObject(QStringLiteral("/"), &secrets, QDBusConnection::SubPath));
            QVERIFY(service.registerService(QStringLiteral("org.freedesktop.secrets")));
        }
        std::shared_ptr<CredentialStore> store = CredentialStore::createSystem();
        auto out = startTask(store->read(QStringLiteral("pos_supabase_jwt")));
        QTRY_VERIFY_WITH_TIMEOUT(secrets.calls > 0, 10000);
        QVERIFY(!out->done);

        store.reset();
        QDBusConnection::disconnectFromBus(name);
        QTRY_VERIFY_WITH_TIMEOUT(out->done, 30000);
        QVERIFY2(out->failedWith<AppException>(), qPrintable(out->errorText()));
    }

private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_address;
};

QTEST_GUILESS_MAIN(TestCredentialStoreKeychain)
#include "test_credential_store_keychain.moc"
