#pragma once

#include <chrono>
#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <utility>

#include <qcoro/qcorotask.h>

#include "core/utils/clock.h"

// Waits for `task` at most `limit` of Clock time: its value, or nullopt when the limit passed
// first. A failure of the task is rethrown. A task that loses the race runs on unobserved.
template <class T>
QCoro::Task<std::optional<T>> withTimeout(QCoro::Task<T> task, std::chrono::milliseconds limit) {
    struct Race {
        bool done = false;
        bool timedOut = false;
        std::optional<T> value;
        std::exception_ptr error;
        std::coroutine_handle<> waiter;
        ClockTimerPtr timer;
        void wake() {
            if (auto h = std::exchange(waiter, {})) h.resume();
        }
    };
    auto race = std::make_shared<Race>();
    [](QCoro::Task<T> t, std::shared_ptr<Race> r) -> QCoro::Task<> {
        try {
            r->value.emplace(co_await std::move(t));
        } catch (...) {
            r->error = std::current_exception();
        }
        r->done = true;
        if (r->timer) r->timer->cancel();
        r->wake();
    }(std::move(task), race);

    if (!race->done) {
        race->timer = Clock::singleShot(limit, [weak = std::weak_ptr<Race>(race)] {
            if (auto r = weak.lock()) {
                r->timedOut = true;
                r->wake();
            }
        });
        struct Awaiter {
            Race *race;
            bool await_ready() const noexcept { return race->done || race->timedOut; }
            void await_suspend(std::coroutine_handle<> h) noexcept { race->waiter = h; }
            void await_resume() const noexcept {}
        };
        Awaiter awaiter{race.get()};  // named: GCC 12 destroys a co_awaited temporary twice
        co_await awaiter;
        if (race->timer) race->timer->cancel();
    }
    if (!race->done) co_return std::nullopt;
    if (race->error) std::rethrow_exception(race->error);
    co_return std::move(race->value);
}

// The same for a task without a value: true when it ended in time.
inline QCoro::Task<bool> withTimeout(QCoro::Task<> task, std::chrono::milliseconds limit) {
    auto asValue = [](QCoro::Task<> t) -> QCoro::Task<bool> {
        co_await std::move(t);
        co_return true;
    };
    co_return (co_await withTimeout<bool>(asValue(std::move(task)), limit)).has_value();
}
