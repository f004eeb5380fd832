#pragma once

#include <QString>
#include <functional>
#include <memory>

#include "core/providers/container/provider_element.h"

// Whether a provider's element is dropped once nothing watches or listens to it any longer.
enum class ProviderLifetime { KeepAlive, AutoDispose };

// A provider is a global, immutable declaration (`inline const Provider<int> fooProvider{...}`):
// its address is its identity, and every container keeps its own element for it.
class ProviderBase {
public:
    ProviderBase(QString name, ProviderLifetime lifetime) : m_name(std::move(name)), m_lifetime(lifetime) {}
    virtual ~ProviderBase() = default;
    ProviderBase(const ProviderBase &) = delete;
    ProviderBase &operator=(const ProviderBase &) = delete;

    const QString &name() const { return m_name; }
    bool isAutoDispose() const { return m_lifetime == ProviderLifetime::AutoDispose; }
    ProviderLifetime lifetime() const { return m_lifetime; }

    virtual std::unique_ptr<providers_detail::ElementBase> createElement(ProviderContainer &container) const = 0;

private:
    QString m_name;
    ProviderLifetime m_lifetime;
};

// A value computed from other providers; rebuilt when one it watches changes.
template <class T>
class Provider : public ProviderBase {
public:
    using State = T;
    using BuildResult = T;
    using Builder = std::function<T(Ref &)>;

    class Element : public providers_detail::StateElement<T> {
    public:
        Element(ProviderContainer &c, const Provider &p) : providers_detail::StateElement<T>(c, &p), m_provider(p) {}

    protected:
        void build(Ref &ref) override { this->setBuiltState(m_provider.m_builder(ref)); }

    private:
        const Provider &m_provider;
    };

    Provider(QString name, Builder builder, ProviderLifetime lifetime = ProviderLifetime::KeepAlive)
        : ProviderBase(std::move(name), lifetime), m_builder(std::move(builder)) {}

    std::unique_ptr<providers_detail::ElementBase> createElement(ProviderContainer &c) const override {
        return std::make_unique<Element>(c, *this);
    }

private:
    Builder m_builder;
};
