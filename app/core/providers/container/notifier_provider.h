#pragma once

#include "core/providers/container/provider.h"

template <class N>
class NotifierProvider;

// An object that owns a state and changes it through its own operations. `build` gives the
// first state; it runs again (on the same object) when a provider it watches changes.
template <class T>
class Notifier {
public:
    using State = T;
    virtual ~Notifier() = default;

    virtual T build(Ref &ref) = 0;

    const T &state() const { return m_element->state(); }

protected:
    // Listeners and watchers hear the new state unless it equals the old one.
    void setState(T next) { m_element->setExternalState(std::move(next)); }
    Ref &ref() const { return m_element->currentRef(); }

private:
    template <class>
    friend class NotifierProvider;
    providers_detail::StateElement<T> *m_element = nullptr;
};

template <class N>
class NotifierProvider : public ProviderBase {
public:
    using NotifierType = N;
    using State = typename N::State;
    using Factory = std::function<std::unique_ptr<N>()>;

    class Element : public providers_detail::StateElement<State> {
    public:
        Element(ProviderContainer &c, const NotifierProvider &p)
            : providers_detail::StateElement<State>(c, &p), m_notifier(p.m_factory()) {
            static_cast<Notifier<State> &>(*m_notifier).m_element = this;
        }
        N &notifier() {
            this->ensureFresh();
            return *m_notifier;
        }

    protected:
        void build(Ref &ref) override { this->setBuiltState(m_notifier->build(ref)); }

    private:
        std::unique_ptr<N> m_notifier;
    };

    explicit NotifierProvider(QString name, ProviderLifetime lifetime = ProviderLifetime::KeepAlive,
                              Factory factory = [] { return std::make_unique<N>(); })
        : ProviderBase(std::move(name), lifetime), m_factory(std::move(factory)) {}

    std::unique_ptr<providers_detail::ElementBase> createElement(ProviderContainer &c) const override {
        return std::make_unique<Element>(c, *this);
    }

private:
    Factory m_factory;
};
