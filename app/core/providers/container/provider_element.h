#pragma once

#include <QString>
#include <concepts>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

class ProviderBase;
class ProviderContainer;
class Ref;

// The live instance of one provider inside one container: its state, the providers it watches
// and the ones that watch it. Providers themselves are only declarations; all state lives here.
namespace providers_detail {

class ElementBase {
public:
    ElementBase(ProviderContainer &container, const ProviderBase *declaration);
    virtual ~ElementBase();
    ElementBase(const ElementBase &) = delete;
    ElementBase &operator=(const ElementBase &) = delete;

    ProviderContainer &container() const { return *m_container; }
    const ProviderBase *declaration() const { return m_declaration; }
    QString name() const;
    quint64 serial() const { return m_serial; }

    // Builds when never built or when something it watched has changed.
    void ensureFresh();
    // Drops the current build (its dispose callbacks run, its late async results are ignored)
    // and marks it and everything that watches it as stale.
    void markDirty();
    bool isDirty() const { return m_dirty; }
    bool isBuilding() const { return m_building; }
    bool isBuilt() const { return m_built; }

    // After the state changed from outside a build: whatever watches it becomes stale.
    void stateChanged();

    void addDependency(ElementBase *dependency);
    void addDisposer(std::function<void()> fn);

    bool hasDependents() const { return !m_dependents.empty(); }
    // Views, and elements with `listen` callbacks: they are rebuilt at once when stale.
    virtual bool isEager() const = 0;
    virtual void removeListener(quint64 id) = 0;

    // Ends this element for good: dispose callbacks, edges to its dependencies.
    void disposeForGood();
    // Severs every edge without touching other elements (the whole container is going).
    void releaseForContainerEnd();

    // The current build's Ref; a fresh one per build, retired when the build is dropped.
    Ref &currentRef();
    const std::shared_ptr<Ref> &currentRefHandle() const { return m_ref; }

protected:
    virtual void build(Ref &ref) = 0;
    // Asks the container to drop this element soon when it is auto-dispose and unused.
    void checkUnused();
    // Alive exactly as long as the current build: async work holds a weak copy and drops its
    // result once the build it belongs to is gone.
    std::weak_ptr<void> buildToken() const { return m_buildToken; }

private:
    void rebuild();
    void retireBuild();
    void removeDependent(ElementBase *dependent);

    ProviderContainer *m_container;
    const ProviderBase *m_declaration;
    quint64 m_serial;
    std::shared_ptr<Ref> m_ref;
    std::shared_ptr<void> m_buildToken;
    std::set<ElementBase *> m_dependencies;
    std::set<ElementBase *> m_dependents;
    std::vector<std::function<void()>> m_disposers;
    bool m_built = false;
    bool m_dirty = false;
    bool m_building = false;
};

// Element holding a typed state with `listen` callbacks given the previous and the next state.
template <class S>
class StateElement : public ElementBase {
public:
    using State = S;
    using Listener = std::function<void(const S &previous, const S &next)>;

    using ElementBase::ElementBase;

    const S &state() {
        ensureFresh();
        return *m_state;
    }
    bool hasState() const { return m_state.has_value(); }

    quint64 addListener(Listener fn) {
        const quint64 id = ++m_nextListener;
        m_listeners.push_back({id, std::make_shared<Listener>(std::move(fn))});
        return id;
    }
    void removeListener(quint64 id) override {
        std::erase_if(m_listeners, [id](const auto &l) { return l.first == id; });
        this->checkUnused();
    }
    bool isEager() const override { return !m_listeners.empty(); }

    // A change from outside a build (a setter, a finished task, a stream event).
    void setExternalState(S next) {
        if (isBuilding()) {
            assign(std::move(next));
            return;
        }
        if (assign(std::move(next))) stateChanged();
    }

protected:
    // The result of a build. Its watchers are stale already; only `listen` callbacks hear it.
    void setBuiltState(S next) { assign(std::move(next)); }

private:
    // Answers whether the state is different from before (always for types without ==).
    bool assign(S next) {
        if (!m_state) {
            m_state.emplace(std::move(next));
            return true;
        }
        if constexpr (std::equality_comparable<S>) {
            if (*m_state == next) return false;
        }
        std::optional<S> previous = std::move(m_state);
        m_state.emplace(std::move(next));
        auto listeners = m_listeners;  // a callback may remove itself or others
        for (const auto &l : listeners) (*l.second)(*previous, *m_state);
        return true;
    }

    std::optional<S> m_state;
    std::vector<std::pair<quint64, std::shared_ptr<Listener>>> m_listeners;
    quint64 m_nextListener = 0;
};

// The element of a declaration in a container, created on first use.
ElementBase &obtain(ProviderContainer &container, const ProviderBase &provider);

}  // namespace providers_detail
