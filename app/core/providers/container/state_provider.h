#pragma once

#include "core/providers/container/provider.h"

// A value that callers replace (`container.set(p, v)` or `ref.set(p, v)`); its builder gives the
// first value, and it starts again from the builder when a provider it watches changes.
template <class T>
class StateProvider : public ProviderBase {
public:
    using State = T;
    using BuildResult = T;
    using Builder = std::function<T(Ref &)>;

    class Element : public providers_detail::StateElement<T> {
    public:
        Element(ProviderContainer &c, const StateProvider &p) : providers_detail::StateElement<T>(c, &p), m_provider(p) {}
        void set(T value) {
            this->ensureFresh();
            this->setExternalState(std::move(value));
        }

    protected:
        void build(Ref &ref) override { this->setBuiltState(m_provider.m_builder(ref)); }

    private:
        const StateProvider &m_provider;
    };

    StateProvider(QString name, Builder builder, ProviderLifetime lifetime = ProviderLifetime::KeepAlive)
        : ProviderBase(std::move(name), lifetime), m_builder(std::move(builder)) {}

    std::unique_ptr<providers_detail::ElementBase> createElement(ProviderContainer &c) const override {
        return std::make_unique<Element>(c, *this);
    }

private:
    Builder m_builder;
};
