#pragma once

#include <QEventLoop>
#include <QString>
#include <QTest>
#include <QTimer>
#include <exception>
#include <memory>
#include <optional>
#include <variant>

#include <qcoro/qcorotask.h>

#include "core/utils/app_error.h"

// The end of a task started without waiting: tests start it, drive the clock or the network, and
// then look at what came out.
template <typename T>
struct TaskOutcome {
    bool done = false;
    std::optional<T> value;
    std::exception_ptr error;
    QEventLoop *waiter = nullptr;  // the loop of a waitDone() in progress, ended by the task's end

    void finish() {
        done = true;
        if (waiter) waiter->quit();
    }

    // "Exception: ..."-style text of the failure, or empty.
    QString errorText() const {
        if (!error) return {};
        try {
            std::rethrow_exception(error);
        } catch (const AppException &e) {
            return e.toString();
        } catch (const std::exception &e) {
            return QString::fromUtf8(e.what());
        } catch (...) {
            return QStringLiteral("unknown error");
        }
    }
    template <typename E>
    bool failedWith() const {
        if (!error) return false;
        try {
            std::rethrow_exception(error);
        } catch (const E &) {
            return true;
        } catch (...) {
            return false;
        }
    }
};

namespace task_outcome_detail {
template <typename T>
QCoro::Task<> drive(QCoro::Task<T> task, std::shared_ptr<TaskOutcome<T>> out) {
    try {
        out->value = co_await task;
    } catch (...) {
        out->error = std::current_exception();
    }
    out->finish();
}
inline QCoro::Task<> driveVoid(QCoro::Task<> task, std::shared_ptr<TaskOutcome<std::monostate>> out) {
    try {
        co_await task;
        out->value = std::monostate{};
    } catch (...) {
        out->error = std::current_exception();
    }
    out->finish();
}
}  // namespace task_outcome_detail

template <typename T>
std::shared_ptr<TaskOutcome<T>> startTask(QCoro::Task<T> task) {
    auto out = std::make_shared<TaskOutcome<T>>();
    task_outcome_detail::drive<T>(std::move(task), out);
    return out;
}

inline std::shared_ptr<TaskOutcome<std::monostate>> startTask(QCoro::Task<> task) {
    auto out = std::make_shared<TaskOutcome<std::monostate>>();
    task_outcome_detail::driveVoid(std::move(task), out);
    return out;
}

// Runs the event loop until the task ends, at most `timeoutMs` of real time (network I/O only;
// timers of the code under test run on the test clock). The loop sleeps on its sockets and wakes
// with the task's end: a polling wait would add its own sleep to every round trip, and benchmarks
// through the gateway measured mostly that.
template <typename T>
bool waitDone(const std::shared_ptr<TaskOutcome<T>> &outcome, int timeoutMs = 10000) {
    if (outcome->done) return true;
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    limit.start(timeoutMs);
    outcome->waiter = &loop;
    loop.exec();
    outcome->waiter = nullptr;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return outcome->done;
}
