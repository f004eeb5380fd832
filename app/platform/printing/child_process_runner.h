#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <chrono>
#include <memory>

#include <qcoro/qcorotask.h>

// What became of one child process.
struct ChildProcessResult {
    bool started = false;
    bool timedOut = false;  // killed at the time limit
    int exitCode = -1;
    QByteArray standardOutput;
    QByteArray standardError;
    QString errorText;  // why it did not start or did not finish
};

// Runs a program (never a shell) with extra environment variables beside the inherited ones,
// captures both output channels, and kills it when the limit passes on the project clock.
class ChildProcessRunner {
public:
    using Environment = QList<QPair<QString, QString>>;

    virtual ~ChildProcessRunner() = default;
    virtual QCoro::Task<ChildProcessResult> run(QString program, QStringList arguments, Environment extraEnvironment,
                                                std::chrono::milliseconds limit) = 0;
};

// The QProcess-backed runner.
class QProcessRunner : public ChildProcessRunner {
public:
    QCoro::Task<ChildProcessResult> run(QString program, QStringList arguments, Environment extraEnvironment,
                                        std::chrono::milliseconds limit) override;
};
