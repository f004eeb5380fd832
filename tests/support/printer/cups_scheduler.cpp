/*
 * Runs a private cupsd for a test and steers it with the CUPS command line tools. A successful
 * start() fills a temporary folder, takes a free port, writes two configuration files, launches
 * the process, waits until the port answers and only then sets CUPS_SERVER. The queue methods go
 * through runTool(), which names this scheduler by server(), so they need start() to have
 * succeeded first. Failures in start() come back as text, and a cupsd that never listens adds its
 * own output and error log.
 */
#include "tests/support/printer/cups_scheduler.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <unistd.h>

namespace {

// Port 0 makes the kernel pick an unused port. The probe closes on return, leaving the number for
// cupsd to bind; 0 means that listening failed.
quint16 freePort() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0)) return 0;
    return probe.serverPort();
}

bool writeFile(const QString &path, const QByteArray &text) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

}  // namespace

CupsScheduler::CupsScheduler() = default;

// Ending the process here, before the members are destroyed, means cupsd no longer uses the folder
// when m_dir removes it. SIGTERM gets ten seconds before the hard kill.
CupsScheduler::~CupsScheduler() {
    if (m_cupsd.state() != QProcess::NotRunning) {
        m_cupsd.terminate();  // SIGTERM to its pid
        if (!m_cupsd.waitForFinished(10000)) m_cupsd.kill();
        m_cupsd.waitForFinished(5000);
    }
    if (m_hadServer) {
        qputenv("CUPS_SERVER", m_previousServer);
    } else {
        qunsetenv("CUPS_SERVER");
    }
}

QString CupsScheduler::start() {
    const QString cupsd = QStandardPaths::findExecutable(QStringLiteral("cupsd"), {QStringLiteral("/usr/sbin")});
    if (cupsd.isEmpty()) return QStringLiteral("cupsd is not installed (cups-daemon)");
    if (::geteuid() != 0) return QStringLiteral("the scheduler runs its jobs as nobody, which needs root");
    m_dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/mv-cups-XXXXXX"));
    if (!m_dir->isValid()) return QStringLiteral("no temporary folder");
    const QString root = m_dir->path();
    QDir dir(root);
    // These match the paths in cups-files.conf below. mkpath also makes the parents, so
    // "bin/backend" creates "bin" too.
    for (const char *sub : {"bin/backend", "bin/daemon", "bin/filter", "bin/notifier", "spool/tmp", "cache", "state", "log"}) {
        if (!dir.mkpath(QString::fromLatin1(sub))) return QStringLiteral("cannot make %1").arg(QString::fromLatin1(sub));
    }
    const QString backend = QStringLiteral(MELVORA_CUPS_TEST_BACKEND);
    const QString installed = root + QStringLiteral("/bin/backend/mvemu");
    if (!QFile::copy(backend, installed)) return QStringLiteral("cannot copy the test backend ") + backend;
    // Mode 0755, so that nobody can read and execute the copy while only its owner may write it.
    QFile::setPermissions(installed, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                         QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                         QFileDevice::ExeOther);
    // ServerBin points into the temporary folder, and cupsd looks for its cups-exec helper there,
    // so the installed one is linked in.
    if (!QFile::link(QStringLiteral("/usr/lib/cups/daemon/cups-exec"), root + QStringLiteral("/bin/daemon/cups-exec"))) {
        return QStringLiteral("cannot link cups-exec");
    }

    m_port = freePort();
    if (m_port == 0) return QStringLiteral("no free port");
    const QByteArray conf = QStringLiteral(
        "Listen 127.0.0.1:%1\n"
        "LogLevel info\n"
        "Browsing Off\n"
        "DefaultAuthType None\n"
        "WebInterface No\n"
        "<Location />\n  Order allow,deny\n  Allow from 127.0.0.1\n</Location>\n"
        "<Location /admin>\n  Order allow,deny\n  Allow from 127.0.0.1\n</Location>\n").arg(m_port).toUtf8();
    // The single arg(root) replaces each %1, which keeps spool, cache, state and logs inside the
    // temporary folder.
    const QByteArray files = QStringLiteral(
        "User nobody\n"
        "Group nogroup\n"
        "ServerBin %1/bin\n"
        "ServerRoot %1\n"
        "RequestRoot %1/spool\n"
        "TempDir %1/spool/tmp\n"
        "CacheDir %1/cache\n"
        "StateDir %1/state\n"
        "AccessLog %1/log/access_log\n"
        "ErrorLog %1/log/error_log\n"
        "PageLog %1/log/page_log\n"
        "FileDevice No\n"
        "Sandboxing Relaxed\n").arg(root).toUtf8();
    if (!writeFile(root + QStringLiteral("/cupsd.conf"), conf) || !writeFile(root + QStringLiteral("/cups-files.conf"), files)) {
        return QStringLiteral("cannot write the configuration");
    }
    // The scheduler's user (nobody) walks the folders and runs the backend.
    QFile::setPermissions(root, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                    QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                    QFileDevice::ExeOther);

    m_cupsd.setProgram(cupsd);
    // With -f cupsd stays in the foreground, so the process QProcess holds is the scheduler itself
    // and terminate() reaches it.
    m_cupsd.setArguments({QStringLiteral("-f"), QStringLiteral("-c"), root + QStringLiteral("/cupsd.conf"),
                          QStringLiteral("-s"), root + QStringLiteral("/cups-files.conf")});
    m_cupsd.setProcessChannelMode(QProcess::MergedChannels);
    m_cupsd.start();
    if (!m_cupsd.waitForStarted(5000)) return QStringLiteral("cupsd did not start: ") + m_cupsd.errorString();
    // A dead process also ends the wait, to avoid sitting out the ten seconds. True therefore does
    // not prove that the port answered, and the state is checked again below.
    const bool listening = QTest::qWaitFor([this] {
        if (m_cupsd.state() == QProcess::NotRunning) return true;
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, m_port);
        return probe.waitForConnected(200);
    }, 10000);
    if (!listening || m_cupsd.state() == QProcess::NotRunning) {
        return QStringLiteral("cupsd did not listen: ") + QString::fromLocal8Bit(m_cupsd.readAll()) + errorLog();
    }
    // qgetenv gives an empty value both for an unset variable and for one set to nothing; the flag
    // keeps the two apart for the destructor.
    m_hadServer = qEnvironmentVariableIsSet("CUPS_SERVER");
    m_previousServer = qgetenv("CUPS_SERVER");
    qputenv("CUPS_SERVER", server().toUtf8());
    return {};
}

QString CupsScheduler::server() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }

// The text has to match the prefix that the test backend compares DEVICE_URI with.
QString CupsScheduler::emulatorUri(quint16 port) { return QStringLiteral("mvemu://127.0.0.1:%1").arg(port); }

// Blocks for up to 15 seconds. A tool that cannot start or does not finish gives false without a
// warning; a non-zero exit also logs the tool's output.
bool CupsScheduler::runTool(const QString &tool, const QStringList &arguments) {
    QProcess process;
    process.setProgram(QStandardPaths::findExecutable(tool, {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")}));
    process.setArguments(QStringList{QStringLiteral("-h"), server()} + arguments);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start();
    if (!process.waitForFinished(15000)) return false;
    if (process.exitCode() != 0) qWarning("%s: %s", qPrintable(tool), process.readAll().constData());
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool CupsScheduler::addRawQueue(const QString &name, const QString &deviceUri, const QString &info) {
    // lpadmin reads -E after -p as "enable and accept jobs"; placed before -p it would ask for
    // encryption instead.
    QStringList arguments{QStringLiteral("-p"), name, QStringLiteral("-v"), deviceUri, QStringLiteral("-E")};
    if (!info.isEmpty()) arguments << QStringLiteral("-D") << info;
    return runTool(QStringLiteral("lpadmin"), arguments);
}

// A disabled queue still takes jobs but holds them unprinted.
bool CupsScheduler::disable(const QString &name) { return runTool(QStringLiteral("cupsdisable"), {name}); }

// A rejecting queue refuses new jobs at submission.
bool CupsScheduler::reject(const QString &name) { return runTool(QStringLiteral("cupsreject"), {name}); }

// Empty until start() has made the folder, and also when the log cannot be opened.
QString CupsScheduler::errorLog() const {
    if (!m_dir) return {};
    QFile log(m_dir->path() + QStringLiteral("/log/error_log"));
    return log.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(log.readAll()) : QString();
}
