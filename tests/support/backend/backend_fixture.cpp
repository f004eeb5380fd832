/*
 * Starts a real gateway process on its own database and temporary folder, and collects what a test
 * needs to talk to it. start() prepares the database, the setup SQL and the settings file once,
 * then launch() runs the program, reads its ports from standard output and its keys from the data
 * folder. restart() repeats only the launch, so database, settings and data carry over. Failures
 * do not throw from here but end up in m_error, so a test has to check isReady() before using
 * ports, keys or tokens.
 */
#include "tests/support/backend/backend_fixture.h"

#include "backend/gateway/jwt_codec.h"
#include "backend/pg/pg_connection.h"
#include "tests/support/pg/pg_session.h"
#include "tests/support/pg/pg_test_database.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QSettings>
#include <QUrl>
#include <algorithm>

#ifdef Q_OS_LINUX
#include <signal.h>
#include <sys/prctl.h>
#endif

namespace {

// Applies separately to starting the process and to waiting for its output lines.
constexpr int kStartTimeoutMs = 30000;
// Has to match the start of the gateway's first output line exactly, because launch() reads the
// port from whatever follows it.
const QByteArray kListening = "melvora-backend listening on 127.0.0.1:";
const QByteArray kGuestListening = "melvora-backend guest page on ";

QString gatewayBinary() {
    return QDir(qEnvironmentVariable("MELVORA_BINARY_DIR")).filePath(QStringLiteral("backend/gateway/melvora-backend"));
}

}  // namespace

BackendFixture::BackendFixture() : BackendFixture(Options{}) {}

BackendFixture::BackendFixture(const Options &options) { start(options); }

// Stopping comes first, while the folder and the database still exist. The members then go in
// reverse order: process, folder, database.
BackendFixture::~BackendFixture() { stop(); }

void BackendFixture::skipUnlessServerConfigured() { PgTestDatabase::skipUnlessServerConfigured(); }

int BackendFixture::systemPortsFrom() {
    QFile range(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range"));
    // The file holds two numbers separated by a tab, which simplified() turns into a space. An
    // unreadable file or a first field that is no number gives 0 and so the fallback.
    const int first = range.open(QIODevice::ReadOnly) ? range.readAll().simplified().split(' ').value(0).toInt() : 0;
    return first > 0 ? first : 32768;  // Linux's own default
}

// A port the system hands out by itself (to a listener on port 0, or as a connection's own end)
// may go to any program on the machine, another test's gateway among them, in the seconds before
// the server given it binds it; one below that range is taken only by one who names it.
quint16 BackendFixture::freePort() {
    const int systemFirst = systemPortsFrom();
    // With a system range from 32768 the ports tried are 16384 to 32767. With one from 1500 only
    // 476 ports would remain above 1024, so the loop is skipped and the system picks a port.
    const int first = std::max(1024, systemFirst - 16384);
    for (int tries = 0; systemFirst - first >= 1000 && tries < 100; ++tries) {
        const auto port = quint16(first + QRandomGenerator::global()->bounded(systemFirst - first));
        QTcpServer probe;
        // The probe closes on return, which frees the port for the caller but does not reserve it.
        if (probe.listen(QHostAddress::LocalHost, port)) return port;
    }
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0)) return 0;
    return probe.serverPort();
}

QString BackendFixture::baseUrl() const {
    return (m_tls ? QStringLiteral("https://127.0.0.1:%1") : QStringLiteral("http://127.0.0.1:%1")).arg(m_port);
}
QByteArray BackendFixture::conninfo() const { return m_db ? m_db->conninfo() : QByteArray(); }
QString BackendFixture::dataDir() const { return m_dir.filePath(QStringLiteral("data")); }
QString BackendFixture::settingsPath() const { return m_dir.filePath(QStringLiteral("backend.ini")); }

// The secret is loaded at the end of launch(), so tokens match the gateway only once the fixture
// is ready.
QString BackendFixture::signToken(const QJsonObject &claims) const { return JwtCodec(m_secret).sign(claims); }

// The log goes to a file, not a pipe: a pipe nobody drains (a benchmark's busy loop) would stop
// the gateway at its next log line.
QString BackendFixture::log() {
    QFile f(m_dir.filePath(QStringLiteral("gateway.log")));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

void BackendFixture::start(const Options &options) {
    m_db = std::make_unique<PgTestDatabase>();
    if (!m_db->isReady()) {
        m_error = QStringLiteral("database: ") + m_db->error();
        return;
    }
    if (!options.setupSql.isEmpty()) {
        // The session lives only in this block, so the script has run to its end before the
        // gateway is started.
        PgSession session(m_db->conninfo());
        try {
            session.connection().execScript(options.setupSql.toUtf8());
        } catch (const PgError &e) {
            m_error = QStringLiteral("setup SQL: ") + e.message;
            return;
        }
    }
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary directory");
        return;
    }
    {
        QSettings s(settingsPath(), QSettings::IniFormat);
        s.setValue(QStringLiteral("server/host"), QStringLiteral("127.0.0.1"));
        // Port 0 lets the gateway take a free port, which launch() then reads from its output.
        // After a restart the port may differ unless a test sets server/port itself.
        s.setValue(QStringLiteral("server/port"), 0);
        s.setValue(QStringLiteral("database/conninfo"), QString::fromUtf8(m_db->conninfo()));
        s.setValue(QStringLiteral("paths/data_dir"), dataDir());
        if (!options.installerPath.isEmpty()) s.setValue(QStringLiteral("paths/installer"), options.installerPath);
        s.setValue(QStringLiteral("log/level"), QStringLiteral("info"));
        // No test reaches Google: the Drive work goes to a closed loopback port unless a test's
        // own stub takes it.
        s.setValue(QStringLiteral("drive/token_url"), QStringLiteral("http://127.0.0.1:9/token"));
        s.setValue(QStringLiteral("drive/api_url"), QStringLiteral("http://127.0.0.1:9"));
        // Written last, so a test's own value replaces any default set above under the same key.
        for (const auto &[key, value] : options.settings) s.setValue(key, value);
        // The gateway is another process and reads the file, so the values must be on disk before
        // it is launched.
        s.sync();
    }
    launch();
}

bool BackendFixture::restart() {
    stop();
    // launch() only ever sets the error, so an old one would make a successful restart look
    // failed.
    m_error.clear();
    launch();
    return isReady();
}

void BackendFixture::launch() {
    m_process.setProgram(gatewayBinary());
#ifdef Q_OS_LINUX
    // A test program that crashes must not leave its gateway running, holding its database
    // connections and its folder.
    m_process.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
#endif
    // Appending keeps the lines from before a restart, so log() covers all runs of this fixture.
    m_process.setStandardErrorFile(m_dir.filePath(QStringLiteral("gateway.log")), QIODevice::Append);
    m_process.setArguments({QStringLiteral("--settings"), settingsPath()});
    m_process.start();
    if (!m_process.waitForStarted(kStartTimeoutMs)) {
        m_error = QStringLiteral("cannot start %1").arg(gatewayBinary());
        return;
    }
    QByteArray out;
    const QDeadlineTimer deadline(kStartTimeoutMs);
    // With the guest listener on, the gateway names its address on a second line.
    const QSettings written(settingsPath(), QSettings::IniFormat);
    const bool guest = written.value(QStringLiteral("guest/enabled")).toBool();
    m_tls = !written.value(QStringLiteral("server/certificate")).toString().isEmpty();
    // Cleared on each launch, so a port from an earlier run does not remain when the guest
    // listener is now off.
    m_guestPort = 0;
    // Output may arrive in pieces or with both lines at once, so it is gathered until enough line
    // ends are there. A gateway that exits or the passing of the deadline ends the wait, with the
    // log as part of the error.
    while (out.count('\n') < (guest ? 2 : 1)) {
        if (m_process.state() == QProcess::NotRunning || deadline.hasExpired() ||
            !m_process.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
            m_error = QStringLiteral("gateway did not start: ") + log();
            stop();
            return;
        }
        out += m_process.readAllStandardOutput();
    }
    const QByteArray line = out.left(out.indexOf('\n')).trimmed();
    bool ok = false;
    // A line ending in ":41873" gives 41873. A missing prefix, a non-number or a value above 65535
    // leaves ok false.
    if (line.startsWith(kListening)) m_port = line.mid(kListening.size()).toUShort(&ok);
    if (!ok) {
        m_error = QStringLiteral("unexpected first line: ") + QString::fromUtf8(line);
        stop();
        return;
    }
    if (guest) {
        const QByteArray second = out.split('\n').value(1).trimmed();
        const QUrl url(QString::fromUtf8(second.mid(kGuestListening.size())));
        // QUrl::port() returns -1 when the address names no port, so that counts as an unexpected
        // line too.
        if (!second.startsWith(kGuestListening) || url.port() <= 0) {
            m_error = QStringLiteral("unexpected second line: ") + QString::fromUtf8(second);
            stop();
            return;
        }
        m_guestPort = quint16(url.port());
    }

    // Read only after the gateway has reported that it is listening, and again after each restart.
    // The anon key is trimmed for use as text, while the secret keeps its exact bytes for signing.
    QFile anon(QDir(dataDir()).filePath(QStringLiteral("anon_key")));
    QFile secret(QDir(dataDir()).filePath(QStringLiteral("jwt_secret")));
    if (!anon.open(QIODevice::ReadOnly) || !secret.open(QIODevice::ReadOnly)) {
        m_error = QStringLiteral("no secrets in the data folder");
        stop();
        return;
    }
    m_anonKey = QString::fromLatin1(anon.readAll()).trimmed();
    m_secret = secret.readAll();
}

// Gives the gateway no chance to finish its work. The folder and database stay, so restart() can
// follow and show how it recovers.
void BackendFixture::kill() {
    if (m_process.state() == QProcess::NotRunning) return;
    m_process.kill();
    m_process.waitForFinished(5000);
}

// Asks the gateway to end and forces it after 5 seconds. Calling it again, or after kill(), does
// nothing, which is why the failure paths, restart() and the destructor can all use it.
void BackendFixture::stop() {
    if (m_process.state() == QProcess::NotRunning) return;
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}
