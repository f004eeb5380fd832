#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <memory>

// A private CUPS scheduler for one test: `cupsd -f` with its own configuration in a temporary
// folder that the scheduler's user can read, listening on a free 127.0.0.1 port, with a test
// backend "mvemu" that forwards each job's bytes to a printer emulator. CUPS_SERVER points at it
// while it lives; it is ended by its pid.
class CupsScheduler {
public:
    CupsScheduler();
    ~CupsScheduler();

    // Empty when it runs; otherwise why it could not (no cupsd, not root, did not start).
    QString start();
    QString server() const;  // "127.0.0.1:<port>"

    // A raw queue (no driver) on `deviceUri`, enabled and accepting jobs, with `info` as its comment.
    bool addRawQueue(const QString &name, const QString &deviceUri, const QString &info = {});
    bool disable(const QString &name);
    bool reject(const QString &name);
    static QString emulatorUri(quint16 port);

    QString errorLog() const;

private:
    bool runTool(const QString &tool, const QStringList &arguments);

    std::unique_ptr<QTemporaryDir> m_dir;
    QProcess m_cupsd;
    quint16 m_port = 0;
    QByteArray m_previousServer;
    bool m_hadServer = false;
};
