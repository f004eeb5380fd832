#pragma once

#include <map>

#include "core/providers/container/future_provider.h"
#include "core/providers/container/provider.h"
#include "core/providers/container/state_provider.h"
#include "core/providers/container/stream_provider.h"

// One provider per argument: `fooProvider(arg)` is the provider of that argument, the same
// declaration on every call, so each argument has its own element in a container.
// Arguments are told apart with `<`.
template <class P, class Arg>
class Family {
public:
    using Builder = std::function<typename P::BuildResult(Ref &, const Arg &)>;

    Family(QString name, Builder builder, ProviderLifetime lifetime = ProviderLifetime::KeepAlive)
        : m_name(std::move(name)), m_builder(std::move(builder)), m_lifetime(lifetime) {}
    Family(const Family &) = delete;
    Family &operator=(const Family &) = delete;

    const P &operator()(const Arg &arg) const {
        auto it = m_members.find(arg);
        if (it == m_members.end()) {
            // The member keeps its own copy of the argument, which outlives every build.
            auto owned = std::make_shared<const Arg>(arg);
            auto builder = m_builder;
            auto member = std::make_unique<P>(
                m_name, [builder, owned](Ref &ref) { return builder(ref, *owned); }, m_lifetime);
            it = m_members.emplace(arg, std::move(member)).first;
        }
        return *it->second;
    }

    const QString &name() const { return m_name; }

private:
    QString m_name;
    Builder m_builder;
    ProviderLifetime m_lifetime;
    mutable std::map<Arg, std::unique_ptr<P>> m_members;
};

template <class T, class Arg>
using FamilyProvider = Family<Provider<T>, Arg>;
template <class T, class Arg>
using StateFamilyProvider = Family<StateProvider<T>, Arg>;
template <class T, class Arg>
using FutureFamilyProvider = Family<FutureProvider<T>, Arg>;
template <class T, class Arg>
using StreamFamilyProvider = Family<StreamProvider<T>, Arg>;
