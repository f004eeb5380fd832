#pragma once

#include <QObject>
#include <deque>
#include <functional>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "core/providers/container/provider.h"
#include "core/providers/container/ref.h"

class ProviderContainer;

// The handle of a `listen` on a container; closing it (or dropping the handle) stops the calls.
class ProviderSubscription {
public:
    ProviderSubscription() = default;
    ProviderSubscription(ProviderSubscription &&other) noexcept { *this = std::move(other); }
    ProviderSubscription &operator=(ProviderSubscription &&other) noexcept;
    ProviderSubscription(const ProviderSubscription &) = delete;
    ProviderSubscription &operator=(const ProviderSubscription &) = delete;
    ~ProviderSubscription() { close(); }

    void close();
    bool isActive() const { return !m_alive.expired(); }

private:
    friend class ProviderContainer;
    ProviderSubscription(std::weak_ptr<void> alive, ProviderContainer *c, providers_detail::ElementBase *e,
                         quint64 serial, quint64 id)
        : m_alive(std::move(alive)), m_container(c), m_element(e), m_serial(serial), m_id(id) {}

    std::weak_ptr<void> m_alive;
    ProviderContainer *m_container = nullptr;
    providers_detail::ElementBase *m_element = nullptr;
    quint64 m_serial = 0;
    quint64 m_id = 0;
};

// Holds the elements of providers: created lazily on first use, rebuilt when what they watch
// changes, disposed with the container (or earlier when auto-disposed and unused). Each
// application root owns one (and each test session its own); widgets find theirs through the
// ProviderScope they are shown in.
class ProviderContainer {
public:
    ProviderContainer();
    ~ProviderContainer();
    ProviderContainer(const ProviderContainer &) = delete;
    ProviderContainer &operator=(const ProviderContainer &) = delete;

    // Expires when the container is destroyed.
    std::weak_ptr<void> lifetime() const { return m_life; }

    template <class P>
    const typename P::State &read(const P &provider) {
        return typedElement(provider).state();
    }

    // Calls `fn(previous, next)` on each change of the provider's state (created when needed).
    template <class P>
    [[nodiscard]] ProviderSubscription listen(
        const P &provider, std::function<void(const typename P::State &, const typename P::State &)> fn) {
        auto &element = typedElement(provider);
        element.ensureFresh();
        const quint64 id = element.addListener(std::move(fn));
        return ProviderSubscription(m_alive, this, &element, element.serial(), id);
    }

    template <class P>
    auto &notifier(const P &provider) {
        return typedElement(provider).notifier();
    }

    template <class T>
    void set(const StateProvider<T> &provider, T value) {
        typedElement(provider).set(std::move(value));
    }

    // Drops the provider's current build; it is built again on its next read, or at once when
    // a view or listener uses it. Nothing happens when the provider was never created.
    void invalidate(const ProviderBase &provider);
    bool exists(const ProviderBase &provider) const;

    // Disposes now every auto-dispose element that nothing watches or listens to (otherwise
    // this runs on the event loop shortly after such an element became unused).
    void disposeUnwatched();
    // Disposes every element (their dispose callbacks run once); the container stays usable.
    void dispose();

private:
    friend class providers_detail::ElementBase;
    friend class ProviderSubscription;
    friend class Ref;
    friend class ProviderView;
    friend providers_detail::ElementBase &providers_detail::obtain(ProviderContainer &, const ProviderBase &);

    template <class P>
    typename P::Element &typedElement(const P &provider) {
        return static_cast<typename P::Element &>(providers_detail::obtain(*this, provider));
    }

    providers_detail::ElementBase &obtainElement(const ProviderBase &provider);
    quint64 registerElement(providers_detail::ElementBase *element);
    void unregisterElement(providers_detail::ElementBase *element);
    bool isLive(const providers_detail::ElementBase *element, quint64 serial) const;
    void enqueue(providers_detail::ElementBase *element);
    void flush();
    void scheduleUnusedCheck();
    void removeListener(providers_detail::ElementBase *element, quint64 serial, quint64 id);

    std::unordered_map<const ProviderBase *, std::unique_ptr<providers_detail::ElementBase>> m_elements;
    std::unordered_map<const providers_detail::ElementBase *, quint64> m_live;  // element -> serial
    std::deque<std::pair<providers_detail::ElementBase *, quint64>> m_queue;
    std::unordered_set<providers_detail::ElementBase *> m_views;
    std::shared_ptr<void> m_alive;  // renewed by dispose(): older subscriptions go inert
    std::shared_ptr<void> m_life;   // lives as long as the container
    std::unique_ptr<QObject> m_context;  // receiver of the deferred unused check
    quint64 m_nextSerial = 0;
    bool m_flushing = false;
    bool m_checkScheduled = false;
    bool m_disposing = false;
};

// A fresh container for the life of a scope (tests).
class ScopedProviderContainer {
public:
    ProviderContainer &get() { return m_container; }
    ProviderContainer *operator->() { return &m_container; }

private:
    ProviderContainer m_container;
};
