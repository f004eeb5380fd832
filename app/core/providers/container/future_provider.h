#pragma once

#include <qcoro/qcorotask.h>

#include "core/providers/container/async_value.h"
#include "core/providers/container/provider.h"
#include "core/utils/await_guard.h"

namespace providers_detail {

// Runs one build's task and hands its outcome to the element, unless that build was dropped
// meanwhile; a task that finishes before the build returns gives its value without a loading step.
template <class T>
class AsyncElement : public StateElement<AsyncValue<T>> {
public:
    using StateElement<AsyncValue<T>>::StateElement;

    // A state set by hand wins over the result of a build still running.
    void setManualState(AsyncValue<T> value) {
        this->ensureFresh();
        ++m_generation;
        this->setExternalState(std::move(value));
    }

protected:
    virtual QCoro::Task<T> startTask(Ref &ref) = 0;

    void build(Ref &ref) override {
        const quint64 generation = ++m_generation;
        m_syncResult.reset();
        std::optional<QCoro::Task<T>> task;
        try {
            task.emplace(startTask(ref));
        } catch (...) {
            this->setBuiltState(AsyncValue<T>::error(std::current_exception()));
            return;
        }
        m_buildingGeneration = generation;
        drive(std::move(*task), this->buildToken(), this, generation, this->currentRefHandle());
        m_buildingGeneration = 0;
        if (m_syncResult) {
            auto result = std::move(*m_syncResult);
            m_syncResult.reset();
            this->setBuiltState(std::move(result));
        } else {
            this->setBuiltState(AsyncValue<T>::loading());
        }
    }

private:
    void finish(quint64 generation, AsyncValue<T> value) {
        if (generation != m_generation) return;
        if (generation == m_buildingGeneration) {
            m_syncResult.emplace(std::move(value));
            return;
        }
        this->setExternalState(std::move(value));
    }

    // `keepRef` keeps the Ref the task was given alive until the task is done with it;
    // `selfToken` ends with `self` or its build.
    static QCoro::Task<> drive(QCoro::Task<T> task, std::weak_ptr<void> selfToken, AsyncElement *self,
                               quint64 generation, std::shared_ptr<Ref> keepRef) {
        const AwaitGuard guard(selfToken);
        std::optional<AsyncValue<T>> result;
        try {
            result.emplace(AsyncValue<T>::data(co_await std::move(task)));
        } catch (...) {
            result.emplace(AsyncValue<T>::error(std::current_exception()));
        }
        keepRef.reset();
        if (!guard) co_return;
        self->finish(generation, std::move(*result));
    }

    quint64 m_generation = 0;
    quint64 m_buildingGeneration = 0;
    std::optional<AsyncValue<T>> m_syncResult;
};

}  // namespace providers_detail

// The state of one asynchronous computation: loading, then its value or its failure. A change
// of a provider it watches starts the computation again (and ignores the late result of the
// previous one).
template <class T>
class FutureProvider : public ProviderBase {
public:
    using State = AsyncValue<T>;
    using BuildResult = QCoro::Task<T>;
    using Builder = std::function<QCoro::Task<T>(Ref &)>;

    class Element : public providers_detail::AsyncElement<T> {
    public:
        Element(ProviderContainer &c, const FutureProvider &p) : providers_detail::AsyncElement<T>(c, &p), m_provider(p) {}

    protected:
        QCoro::Task<T> startTask(Ref &ref) override { return m_provider.m_builder(ref); }

    private:
        const FutureProvider &m_provider;
    };

    FutureProvider(QString name, Builder builder, ProviderLifetime lifetime = ProviderLifetime::KeepAlive)
        : ProviderBase(std::move(name), lifetime), m_builder(std::move(builder)) {}

    std::unique_ptr<providers_detail::ElementBase> createElement(ProviderContainer &c) const override {
        return std::make_unique<Element>(c, *this);
    }

private:
    Builder m_builder;
};
