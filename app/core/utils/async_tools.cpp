/*
 * Runs tasks under a time limit, starts ones nobody awaits and pauses a coroutine on the clock.
 * The limit for a task without a value reuses the template version: `completed` turns the task's
 * end into a value, so an empty optional can only mean that the limit passed first, while a
 * failure is still rethrown.
 */
#include "core/utils/async_tools.h"

#include <QDebug>

#include "core/utils/app_error.h"

namespace async_detail {

QCoro::Task<bool> completed(QCoro::Task<> task) {
    co_await std::move(task);
    co_return true;
}

}  // namespace async_detail

QCoro::Task<bool> withTimeout(QCoro::Task<> task, std::chrono::milliseconds limit) {
    QCoro::Task<bool> asValue = async_detail::completed(std::move(task));
    QCoro::Task<std::optional<bool>> raced = withTimeout<bool>(std::move(asValue), limit);
    const std::optional<bool> done = co_await std::move(raced);
    co_return done.has_value();
}

namespace {

QCoro::Task<> runDetached(QCoro::Task<> task, QString tag) {
    try {
        co_await std::move(task);
    } catch (...) {
        qDebug().noquote() << QLatin1Char('[') + tag + QStringLiteral("] ") + errorText(std::current_exception());
    }
}

}  // namespace

void detach(QCoro::Task<> task, QString tag) { runDetached(std::move(task), std::move(tag)); }

QCoro::Task<> sleepFor(std::chrono::milliseconds delay) {
    struct Awaiter {
        std::chrono::milliseconds delay;
        ClockTimerPtr timer;
        // A zero or negative delay does not suspend: the coroutine goes on at once and no timer is
        // made.
        bool await_ready() const noexcept { return delay.count() <= 0; }
        void await_suspend(std::coroutine_handle<> h) {
            timer = Clock::singleShot(delay, [h] { h.resume(); });
        }
        void await_resume() const noexcept {}
    };
    Awaiter awaiter{delay, {}};  // named: GCC 12 destroys a co_awaited temporary twice
    co_await awaiter;
}
