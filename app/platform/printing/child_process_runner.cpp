/*
 * Runs one child process and waits for whichever comes first: its end, a failed start or the time
 * limit. The handlers share a Completion and two flags, which decide afterwards how the result is
 * filled.
 */
#include "platform/printing/child_process_runner.h"

#include <QObject>
#include <QProcess>
#include <QProcessEnvironment>

#include "core/clock/clock.h"
#include "platform/printing/completion.h"

QCoro::Task<ChildProcessResult> QProcessRunner::run(QString program, QStringList arguments,
                                                    Environment extraEnvironment, std::chrono::milliseconds limit) {
    ChildProcessResult result;
    // Deleted later, never here: the coroutine may resume inside one of the process's signals.
    QProcess *process = new QProcess;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Inserted over the inherited variables, so an extra one of the same name wins.
    for (const auto &[name, value] : extraEnvironment) environment.insert(name, value);
    process->setProcessEnvironment(environment);
    process->setProgram(program);
    process->setArguments(arguments);

    auto wait = std::make_shared<Completion>();
    auto failedToStart = std::make_shared<bool>(false);
    auto timedOut = std::make_shared<bool>(false);
    QObject::connect(process, &QProcess::finished, [wait](int, QProcess::ExitStatus) { wait->complete(); });
    QObject::connect(process, &QProcess::errorOccurred, [wait, failedToStart](QProcess::ProcessError error) {
        // Only a failed start ends the wait here, as `finished` never follows it; after a crash it
        // does.
        if (error != QProcess::FailedToStart || wait->done) return;
        *failedToStart = true;
        wait->complete();
    });
    const ClockTimerPtr timer = Clock::singleShot(limit, [wait, timedOut] {
        if (wait->done) return;
        *timedOut = true;
        wait->complete();
    });
    // Started with the handlers in place, since a failed start may be reported from within this
    // call.
    process->start();
    Completion::Awaiter awaiter{wait};
    co_await awaiter;
    timer->cancel();

    // From here no handler runs, yet the process object stays readable until the event loop
    // deletes it.
    QObject::disconnect(process, nullptr, nullptr, nullptr);
    process->deleteLater();

    if (*failedToStart) {
        result.errorText = process->errorString();
        co_return result;
    }
    result.started = true;
    // A child that ended just as the limit passed is reported by its exit code, not as timed out.
    if (*timedOut && process->state() != QProcess::NotRunning) {
        result.timedOut = true;
        // A limit of 1500 ms reads "1.5 s".
        result.errorText = QStringLiteral("TimeoutException after %1 s").arg(limit.count() / 1000.0);
        process->kill();  // the child is not waited for; the process object reaps it
        co_return result;
    }
    result.exitCode = process->exitCode();
    result.standardOutput = process->readAllStandardOutput();
    result.standardError = process->readAllStandardError();
    co_return result;
}
