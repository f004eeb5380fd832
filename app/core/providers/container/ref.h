#pragma once

#include <functional>
#include <memory>

#include "core/providers/container/provider_element.h"

template <class T>
class StateProvider;

// What a provider's build (or a view's build) uses to reach other providers. Each build gets
// its own Ref; once that build is dropped (a rebuild, an invalidation, disposal) the Ref is
// retired and every call on it throws StateError, so a late coroutine cannot touch the graph.
class Ref {
public:
    explicit Ref(providers_detail::ElementBase *owner) : m_owner(owner) {}
    Ref(const Ref &) = delete;
    Ref &operator=(const Ref &) = delete;

    // The provider's state; this build is dropped and run again when that state changes.
    template <class P>
    const typename P::State &watch(const P &provider) {
        auto &element = typedElement(provider);
        owner().addDependency(&element);
        return element.state();
    }

    // The provider's state, without rebuilding when it changes.
    template <class P>
    const typename P::State &read(const P &provider) {
        return typedElement(provider).state();
    }

    // Calls `fn(previous, next)` on every change, until this build is dropped.
    template <class P>
    void listen(const P &provider, std::function<void(const typename P::State &, const typename P::State &)> fn) {
        auto &element = typedElement(provider);
        element.ensureFresh();
        const quint64 id = element.addListener(std::move(fn));
        const quint64 serial = element.serial();
        ProviderContainer *c = &owner().container();
        auto *target = &element;
        owner().addDisposer([c, target, serial, id] { removeListener(*c, target, serial, id); });
    }

    template <class P>
    auto &notifier(const P &provider) {
        return typedElement(provider).notifier();
    }

    template <class T>
    void set(const StateProvider<T> &provider, T value) {
        typedElement(provider).set(std::move(value));
    }

    void invalidate(const ProviderBase &provider);
    void invalidateSelf();
    // Runs when this build is dropped: before a rebuild and when the element is disposed.
    void onDispose(std::function<void()> fn);

    ProviderContainer &container() { return owner().container(); }
    bool isActive() const { return m_owner != nullptr; }

private:
    friend class providers_detail::ElementBase;
    void retire() { m_owner = nullptr; }
    providers_detail::ElementBase &owner() const;

    template <class P>
    typename P::Element &typedElement(const P &provider) {
        return static_cast<typename P::Element &>(providers_detail::obtain(owner().container(), provider));
    }
    static void removeListener(ProviderContainer &c, providers_detail::ElementBase *target, quint64 serial, quint64 id);

    providers_detail::ElementBase *m_owner;
};
