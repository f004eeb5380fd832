/*
 * Delivers pushed events from a controller to its listeners. Stream::listen packs the callbacks
 * into a shared Handlers, gives it to the subscribe function and wraps the returned stop function
 * in a StreamSubscription. The controller keeps the handlers in a shared block that its streams
 * reach through weak pointers, so listening or cancelling after the controller is gone does
 * nothing to it. Nothing here locks.
 */
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <vector>

// A push stream of events: `listen` starts delivery and answers a subscription whose `cancel`
// stops it. Events, errors and the end arrive on the thread that adds them (the UI thread).
class StreamSubscription {
public:
    StreamSubscription() = default;
    explicit StreamSubscription(std::function<void()> cancel)
        : m_cancel(std::make_shared<std::function<void()>>(std::move(cancel))) {}

    void cancel() {
        if (m_cancel && *m_cancel) {
            // Emptied before the call, so a second cancel, from inside fn or through a copy, finds
            // nothing to run.
            auto fn = std::move(*m_cancel);
            *m_cancel = nullptr;
            fn();
        }
    }
    bool isActive() const { return m_cancel && *m_cancel; }

private:
    // Shared by copies: cancelling one makes the others inactive. Destroying a subscription does
    // not cancel it.
    std::shared_ptr<std::function<void()>> m_cancel;
};

template <class T>
class Stream {
public:
    struct Handlers {
        std::function<void(const T &)> onData;
        std::function<void(std::exception_ptr)> onError;
        std::function<void()> onDone;
    };
    // Starts delivering to the handlers; answers what stops the delivery.
    using Subscribe = std::function<std::function<void()>(std::shared_ptr<Handlers>)>;

    explicit Stream(Subscribe subscribe) : m_subscribe(std::move(subscribe)) {}

    StreamSubscription listen(std::function<void(const T &)> onData,
                              std::function<void(std::exception_ptr)> onError = {},
                              std::function<void()> onDone = {}) const {
        auto handlers = std::make_shared<Handlers>(Handlers{std::move(onData), std::move(onError), std::move(onDone)});
        // Callbacks may run in here, before the caller holds its subscription; a closed controller
        // calls onDone at this point.
        auto stop = m_subscribe(handlers);
        return StreamSubscription([handlers, stop = std::move(stop)] {
            // Cleared before stop runs, because an add() in progress may still hold this handler
            // in its snapshot and would otherwise deliver to it.
            handlers->onData = nullptr;
            handlers->onError = nullptr;
            handlers->onDone = nullptr;
            if (stop) stop();
        });
    }

private:
    Subscribe m_subscribe;
};

// The source side of a broadcast stream: every listener gets the events added after it began
// listening. `onListen` / `onCancel` run when the first listener arrives and the last one leaves.
template <class T>
class StreamController {
public:
    StreamController() : m_shared(std::make_shared<Shared>()) {}

    void setOnListen(std::function<void()> fn) { m_shared->onListen = std::move(fn); }
    void setOnCancel(std::function<void()> fn) { m_shared->onCancel = std::move(fn); }

    Stream<T> stream() const {
        std::weak_ptr<Shared> weak = m_shared;
        return Stream<T>([weak](std::shared_ptr<typename Stream<T>::Handlers> h) -> std::function<void()> {
            auto shared = weak.lock();
            if (!shared) return {};
            if (shared->closed) {
                if (h->onDone) h->onDone();
                return {};
            }
            // Registered before onListen runs, so an event that onListen adds reaches this first
            // listener.
            shared->listeners.push_back(h);
            if (shared->listeners.size() == 1 && shared->onListen) shared->onListen();
            return [weak, h] {
                auto s = weak.lock();
                if (!s) return;
                const auto before = s->listeners.size();
                std::erase(s->listeners, h);
                // Going from 2 listeners to 1 is silent, from 1 to 0 calls onCancel. After close()
                // the list is already empty, so before is 0 and a late cancel does not call it.
                if (before > 0 && s->listeners.empty() && s->onCancel) s->onCancel();
            };
        });
    }

    void add(const T &value) {
        // Iterates over a copy, so callbacks may listen or cancel meanwhile; a listener added
        // during the loop starts with the next event.
        for (auto &h : snapshot())
            if (h->onData) h->onData(value);
    }
    void addError(std::exception_ptr error) {
        for (auto &h : snapshot())
            if (h->onError) h->onError(error);
    }
    void close() {
        if (m_shared->closed) return;
        // Marked closed and emptied before onDone runs, so a callback that listens again gets
        // onDone at once instead of joining a dead list.
        m_shared->closed = true;
        auto listeners = snapshot();
        m_shared->listeners.clear();
        for (auto &h : listeners)
            if (h->onDone) h->onDone();
    }
    bool hasListener() const { return !m_shared->listeners.empty(); }
    bool isClosed() const { return m_shared->closed; }

private:
    struct Shared {
        std::vector<std::shared_ptr<typename Stream<T>::Handlers>> listeners;
        std::function<void()> onListen;
        std::function<void()> onCancel;
        bool closed = false;
    };
    std::vector<std::shared_ptr<typename Stream<T>::Handlers>> snapshot() const { return m_shared->listeners; }

    std::shared_ptr<Shared> m_shared;
};
