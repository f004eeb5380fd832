#pragma once

#include "core/providers/container/async_value.h"
#include "core/providers/container/provider.h"
#include "core/providers/container/stream.h"

// The latest event of a stream: loading until the first event, then each event's value, or
// the error the stream last reported. A rebuild cancels the old stream and listens to a new one.
template <class T>
class StreamProvider : public ProviderBase {
public:
    using State = AsyncValue<T>;
    using BuildResult = Stream<T>;
    using Builder = std::function<Stream<T>(Ref &)>;

    class Element : public providers_detail::StateElement<AsyncValue<T>> {
    public:
        Element(ProviderContainer &c, const StreamProvider &p)
            : providers_detail::StateElement<AsyncValue<T>>(c, &p), m_provider(p) {}

    protected:
        void build(Ref &ref) override {
            // Events sent while the stream is being listened to become the first state directly.
            struct Pending {
                bool inBuild = true;
                std::optional<AsyncValue<T>> early;
            };
            auto pending = std::make_shared<Pending>();
            auto deliver = [this, token = this->buildToken(), pending](AsyncValue<T> v) {
                if (token.expired()) return;
                if (pending->inBuild) pending->early.emplace(std::move(v));
                else this->setExternalState(std::move(v));
            };
            StreamSubscription sub = m_provider.m_builder(ref).listen(
                [deliver](const T &v) { deliver(AsyncValue<T>::data(v)); },
                [deliver](std::exception_ptr e) { deliver(AsyncValue<T>::error(std::move(e))); });
            pending->inBuild = false;
            this->addDisposer([sub]() mutable { sub.cancel(); });
            this->setBuiltState(pending->early ? std::move(*pending->early) : AsyncValue<T>::loading());
        }

    private:
        const StreamProvider &m_provider;
    };

    StreamProvider(QString name, Builder builder, ProviderLifetime lifetime = ProviderLifetime::KeepAlive)
        : ProviderBase(std::move(name), lifetime), m_builder(std::move(builder)) {}

    std::unique_ptr<providers_detail::ElementBase> createElement(ProviderContainer &c) const override {
        return std::make_unique<Element>(c, *this);
    }

private:
    Builder m_builder;
};
