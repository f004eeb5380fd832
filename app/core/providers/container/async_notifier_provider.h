/*
 * Lets a notifier class start from an asynchronous build and then change its state by hand. The
 * provider's element creates the notifier, links it back to itself and runs its build as the
 * element's task; the notifier's state, setState and ref all go through that link.
 */
#pragma once

#include "core/providers/container/future_provider.h"

template <class N>
class AsyncNotifierProvider;

// A notifier whose first state comes from a task: loading, then the value or the failure of
// `build`; its operations then set the state by hand.
template <class T>
class AsyncNotifier {
public:
    using State = AsyncValue<T>;
    using ValueType = T;
    virtual ~AsyncNotifier() = default;

    virtual QCoro::Task<T> build(Ref &ref) = 0;

    const AsyncValue<T> &state() const { return m_element->state(); }

protected:
    // Wins over a `build` still running, whose result is then ignored.
    void setState(AsyncValue<T> next) { m_element->setManualState(std::move(next)); }
    Ref &ref() const { return m_element->currentRef(); }

private:
    template <class>
    friend class AsyncNotifierProvider;
    // Set by the element only after the notifier is constructed, so a notifier's constructor must
    // not use state, setState or ref; build is the first place for them.
    providers_detail::AsyncElement<T> *m_element = nullptr;
};

template <class N>
class AsyncNotifierProvider : public ProviderBase {
public:
    using NotifierType = N;
    using ValueType = typename N::ValueType;
    using State = AsyncValue<ValueType>;
    using Factory = std::function<std::unique_ptr<N>()>;

    class Element : public providers_detail::AsyncElement<ValueType> {
    public:
        Element(ProviderContainer &c, const AsyncNotifierProvider &p)
            : providers_detail::AsyncElement<ValueType>(c, &p), m_notifier(p.m_factory()) {
            // The cast to the base is needed because the link is a private member there, open to
            // this provider through the friend declaration.
            static_cast<AsyncNotifier<ValueType> &>(*m_notifier).m_element = this;
        }
        N &notifier() {
            // Brings the element up to date before the caller can run an operation on the
            // notifier.
            this->ensureFresh();
            return *m_notifier;
        }

    protected:
        // A later run calls build on the same notifier object, so its own fields keep their values
        // unless build resets them.
        QCoro::Task<ValueType> startTask(Ref &ref) override { return m_notifier->build(ref); }

    private:
        std::unique_ptr<N> m_notifier;
    };

    explicit AsyncNotifierProvider(QString name, ProviderLifetime lifetime = ProviderLifetime::KeepAlive,
                                   Factory factory = [] { return std::make_unique<N>(); })
        : ProviderBase(std::move(name), lifetime), m_factory(std::move(factory)) {}

    std::unique_ptr<providers_detail::ElementBase> createElement(ProviderContainer &c) const override {
        return std::make_unique<Element>(c, *this);
    }

private:
    Factory m_factory;
};
