#pragma once

// The asynchronous building blocks every subsystem shares: a one-shot event that any number of
// coroutines await (each optionally with a Clock time-out), a time limit for a task, and the one
// way to start a task nobody waits for. The GCC 12 rules these follow are in docs/coroutines.md.

#include <QString>
#include <chrono>
#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <qcoro/qcorotask.h>

#include "core/clock/clock.h"

// Fires once; waiters resume synchronously when it fires, after the list has been taken, so a
// resumed waiter may start the next round at once. Waiting on a fired event does not suspend.
class OneShotEvent {
    struct Waiter {
        std::coroutine_handle<> handle;
        bool resumed = false;
        bool fired = false;
        ClockTimerPtr timer;
    };

public:
    OneShotEvent() = default;
    OneShotEvent(const OneShotEvent &) = delete;
    OneShotEvent &operator=(const OneShotEvent &) = delete;
    // Waiters still suspended are left there: whoever owns the event fires it before dropping it.
    ~OneShotEvent() = default;

    void fire() {
        if (m_fired) return;
        m_fired = true;
        auto waiters = std::exchange(m_waiters, {});
        for (auto &w : waiters) {
            if (w->resumed) continue;
            w->resumed = true;
            w->fired = true;
            if (auto t = std::exchange(w->timer, nullptr)) t->cancel();
            w->handle.resume();
        }
    }
    bool isFired() const { return m_fired; }
    // Waiters suspended now (those that timed out are not counted).
    int waiting() const {
        int n = 0;
        for (const auto &w : m_waiters) n += w->resumed ? 0 : 1;
        return n;
    }

    class Awaiter {
    public:
        Awaiter(OneShotEvent *event, std::optional<std::chrono::milliseconds> timeout)
            : m_event(event), m_timeout(timeout) {}
        bool await_ready() const noexcept { return m_event->m_fired; }
        void await_suspend(std::coroutine_handle<> h) {
            // Waiters that timed out leave here, so a long wait keeps no trail of them.
            std::erase_if(m_event->m_waiters, [](const auto &w) { return w->resumed; });
            m_waiter = std::make_shared<Waiter>();
            m_waiter->handle = h;
            m_event->m_waiters.push_back(m_waiter);
            if (m_timeout) {
                m_waiter->timer = Clock::singleShot(*m_timeout, [w = m_waiter] {
                    if (w->resumed) return;
                    w->resumed = true;
                    w->timer.reset();
                    w->handle.resume();
                });
            }
        }
        // True when the event fired, false when the time-out passed first.
        bool await_resume() const noexcept { return !m_waiter || m_waiter->fired; }

    private:
        OneShotEvent *m_event;
        std::optional<std::chrono::milliseconds> m_timeout;
        std::shared_ptr<Waiter> m_waiter;
    };

    // Give the awaiter a name before awaiting it (`auto w = e.wait(); co_await w;`).
    Awaiter wait(std::optional<std::chrono::milliseconds> timeout = std::nullopt) { return Awaiter(this, timeout); }

private:
    bool m_fired = false;
    std::vector<std::shared_ptr<Waiter>> m_waiters;
};

namespace async_detail {

template <class T>
struct Race {
    OneShotEvent done;
    std::optional<T> value;
    std::exception_ptr error;
};

template <class T>
QCoro::Task<> runRace(QCoro::Task<T> task, std::shared_ptr<Race<T>> race) {
    try {
        race->value.emplace(co_await std::move(task));
    } catch (...) {
        race->error = std::current_exception();
    }
    race->done.fire();
}

QCoro::Task<bool> completed(QCoro::Task<> task);

}  // namespace async_detail

// Waits for `task` at most `limit` of Clock time: its value, or nullopt when the limit passed
// first. A failure of the task is rethrown. A task that loses the race runs on unobserved.
template <class T>
QCoro::Task<std::optional<T>> withTimeout(QCoro::Task<T> task, std::chrono::milliseconds limit) {
    auto race = std::make_shared<async_detail::Race<T>>();
    async_detail::runRace<T>(std::move(task), race);
    auto finished = race->done.wait(limit);
    if (!co_await finished) co_return std::nullopt;
    if (race->error) std::rethrow_exception(race->error);
    co_return std::move(race->value);
}

// The same for a task without a value: true when it ended in time.
QCoro::Task<bool> withTimeout(QCoro::Task<> task, std::chrono::milliseconds limit);

// Suspends the calling coroutine for `delay` of the clock's time.
QCoro::Task<> sleepFor(std::chrono::milliseconds delay);

// Starts a task nobody waits for. Its outcome is not changed; a failure is written to the debug
// console as "[<tag>] <error text>", where it would otherwise vanish.
void detach(QCoro::Task<> task, QString tag);
