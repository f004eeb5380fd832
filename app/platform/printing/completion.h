#pragma once

#include <coroutine>
#include <memory>

// The end of one asynchronous exchange (a child process, a socket job) that exactly one coroutine
// waits for. Whatever comes first (a signal, a Clock time limit) completes it; later calls do
// nothing. Kept in a shared_ptr so that callbacks outliving the waiter stay harmless.
struct Completion {
    std::coroutine_handle<> handle;
    bool done = false;

    void complete() {
        if (done) return;
        done = true;
        if (auto h = std::exchange(handle, nullptr)) h.resume();
    }

    struct Awaiter {
        std::shared_ptr<Completion> completion;
        bool await_ready() const noexcept { return completion->done; }
        void await_suspend(std::coroutine_handle<> h) { completion->handle = h; }
        void await_resume() const noexcept {}
    };
};
