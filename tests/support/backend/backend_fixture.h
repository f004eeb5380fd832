#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <memory>

class PgTestDatabase;

// A running melvora-backend on a fresh migrated database of the test cluster (MELVORA_TEST_PG):
// its own settings file and data folder in a temporary directory, port picked by the gateway
// and read from its "listening" line (waited for at most 30 s). Stopped at destruction.
class BackendFixture {
public:
    struct Options {
        QString setupSql;       // run as superuser on the fresh database before the gateway starts
        QString installerPath;  // paths/installer; empty = none configured
        QList<QPair<QString, QString>> settings;  // more settings, such as {"limits/header_timeout_ms", "300"}
    };

    BackendFixture();
    explicit BackendFixture(const Options &options);
    ~BackendFixture();
    BackendFixture(const BackendFixture &) = delete;
    BackendFixture &operator=(const BackendFixture &) = delete;

    // A loopback port free now, for a gateway that must come back on the same port (server/port),
    // or a server that binds it later: below the ports the system hands out by itself.
    static quint16 freePort();
    // The first of the ports the system hands out by itself.
    static int systemPortsFrom();

    // Ends the program with exit code 77 (skipped) when MELVORA_TEST_PG is not set.
    static void skipUnlessServerConfigured();

    bool isReady() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }

    QString baseUrl() const;  // "http://127.0.0.1:<port>", "https://..." with server/certificate set
    quint16 port() const { return m_port; }
    // The guest listener's port when the settings turn it on (guest/enabled), else 0.
    quint16 guestPort() const { return m_guestPort; }
    qint64 processId() const { return m_process.processId(); }  // of the gateway, 0 when not running
    QString anonKey() const { return m_anonKey; }
    QByteArray conninfo() const;  // superuser conninfo of this fixture's database
    QString dataDir() const;
    QString settingsPath() const;

    // A token signed with this installation's secret, for tests that need tokens the gateway
    // would never issue (expired ones, other roles).
    QString signToken(const QJsonObject &claims) const;
    // Everything the gateway wrote to stderr so far (its log, kept in a file).
    QString log();

    void stop();
    // Ends the gateway at once, as a crash would: no request it holds gets an answer.
    void kill();
    // Stops the gateway and starts it again on the same database, settings and data folder.
    bool restart();

private:
    void start(const Options &options);
    void launch();

    std::unique_ptr<PgTestDatabase> m_db;
    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_error;
    QString m_anonKey;
    QByteArray m_secret;
    quint16 m_port = 0;
    quint16 m_guestPort = 0;
    bool m_tls = false;
};

// main() of a back-end test class: skipped without a test cluster.
#define MELVORA_BACKEND_TEST_MAIN(TestObject)                  \
    int main(int argc, char **argv) {                          \
        BackendFixture::skipUnlessServerConfigured();          \
        QCoreApplication app(argc, argv);                      \
        TestObject tc;                                         \
        QTEST_SET_MAIN_SOURCE_PATH                             \
        return QTest::qExec(&tc, argc, argv);                  \
    }

// The same for a test of widgets, on a QApplication.
#define MELVORA_BACKEND_WIDGET_TEST_MAIN(TestObject)           \
    int main(int argc, char **argv) {                          \
        BackendFixture::skipUnlessServerConfigured();          \
        QApplication app(argc, argv);                          \
        TestObject tc;                                         \
        QTEST_SET_MAIN_SOURCE_PATH                             \
        return QTest::qExec(&tc, argc, argv);                  \
    }
