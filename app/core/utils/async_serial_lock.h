#pragma once

#include <coroutine>
#include <deque>
#include <memory>
#include <utility>

// Lets asynchronous read-change-write steps on one stored value run one after the other, in the
// order they asked, so that a later step never writes over what an earlier one is still doing.
// The lock passes straight to the next waiter when its guard goes, without a trip through the
// event loop. Copies share one lock.
class AsyncSerialLock {
    struct State {
        bool held = false;
        std::deque<std::coroutine_handle<>> waiters;
    };

public:
    // Holds the lock until destroyed.
    class Guard {
    public:
        explicit Guard(std::shared_ptr<State> state) : m_state(std::move(state)) {}
        Guard(Guard &&other) noexcept = default;
        Guard &operator=(Guard &&) = delete;
        Guard(const Guard &) = delete;
        ~Guard() { release(); }

        void release() {
            const auto state = std::exchange(m_state, nullptr);
            if (!state) return;
            if (state->waiters.empty()) {
                state->held = false;
                return;
            }
            // The lock stays held: it belongs to the waiter resumed here.
            const std::coroutine_handle<> next = state->waiters.front();
            state->waiters.pop_front();
            next.resume();
        }

    private:
        std::shared_ptr<State> m_state;
    };

    class Awaiter {
    public:
        explicit Awaiter(std::shared_ptr<State> state) : m_state(std::move(state)) {}
        bool await_ready() noexcept {
            if (m_state->held) return false;
            m_state->held = true;
            return true;
        }
        void await_suspend(std::coroutine_handle<> handle) { m_state->waiters.push_back(handle); }
        Guard await_resume() { return Guard(m_state); }

    private:
        std::shared_ptr<State> m_state;
    };

    // Give the awaiter a name before awaiting it (`auto turn = lock.acquire(); auto guard = co_await turn;`).
    Awaiter acquire() const { return Awaiter(m_state); }
    bool isHeld() const { return m_state->held; }
    int waiting() const { return int(m_state->waiters.size()); }

private:
    std::shared_ptr<State> m_state = std::make_shared<State>();
};
