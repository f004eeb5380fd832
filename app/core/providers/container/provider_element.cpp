/*
 * Keeps the dependency graph between elements and decides when each is built again. A state change
 * travels in two phases: markDirty goes through the dependents, retiring builds and queueing eager
 * elements, and only then does the container's flush rebuild from the queue. Elements that are not
 * eager stay stale until a read reaches ensureFresh. Edges are stored at both ends, so removing a
 * single one has to update both elements.
 */
#include "core/providers/container/provider_element.h"

#include <QDebug>

#include "core/providers/container/provider.h"
#include "core/providers/container/provider_container.h"
#include "core/providers/container/ref.h"
#include "core/utils/app_error.h"

namespace providers_detail {

ElementBase::ElementBase(ProviderContainer &container, const ProviderBase *declaration)
    : m_container(&container), m_declaration(declaration), m_serial(container.registerElement(this)) {}

ElementBase::~ElementBase() = default;

QString ElementBase::name() const {
    return m_declaration ? m_declaration->name() : QStringLiteral("view");
}

void ElementBase::ensureFresh() {
    // If A reads B during its build and B reads A in turn, the second arrival at A lands here and
    // throws instead of recursing without end.
    if (m_building) throw StateError(QStringLiteral("Provider phụ thuộc vòng: ") + name());
    if (!m_built || m_dirty) rebuild();
}

Ref &ElementBase::currentRef() {
    if (!m_ref) ensureFresh();
    return *m_ref;
}

void ElementBase::rebuild() {
    retireBuild();
    m_ref = std::make_shared<Ref>(this);
    m_buildToken = std::make_shared<int>(0);
    // Kept to compare with the new set: going from {A, B} to {B, C} removes this element from A
    // alone, and B never looks unused in between.
    auto previous = std::move(m_dependencies);
    m_dependencies.clear();
    m_building = true;
    // Cleared before build runs, so a change that arrives during the build leaves the element
    // stale afterwards.
    m_dirty = false;
    auto dropStale = [this, &previous] {
        for (ElementBase *d : previous)
            if (!m_dependencies.contains(d)) d->removeDependent(this);
    };
    try {
        build(*m_ref);
    } catch (...) {
        m_building = false;
        m_dirty = true;  // the next read tries again
        dropStale();
        throw;
    }
    m_building = false;
    m_built = true;
    dropStale();
}

void ElementBase::retireBuild() {
    if (m_ref) {
        m_ref->retire();
        m_ref.reset();
    }
    m_buildToken.reset();
    auto disposers = std::move(m_disposers);
    m_disposers.clear();
    for (auto &fn : disposers) {
        try {
            fn();
        } catch (const std::exception &e) {
            qWarning().noquote() << "[Providers] dispose of" << name() << "failed:" << e.what();
        }
    }
}

void ElementBase::markDirty() {
    // Also ends the walk on shared paths: when B and C watch A and a view watches both, the view
    // is marked and queued through B, and the call through C returns here.
    if (m_dirty) return;
    m_dirty = true;
    // A build in progress finishes with its own Ref; it is simply run again afterwards.
    if (!m_building) retireBuild();
    if (isEager()) m_container->enqueue(this);
    const auto dependents = m_dependents;
    for (ElementBase *d : dependents) d->markDirty();
}

void ElementBase::stateChanged() {
    const auto dependents = m_dependents;
    for (ElementBase *d : dependents) d->markDirty();
    m_container->flush();
}

void ElementBase::addDependency(ElementBase *dependency) {
    if (dependency == this) throw StateError(QStringLiteral("Provider phụ thuộc vòng: ") + name());
    m_dependencies.insert(dependency);
    dependency->m_dependents.insert(this);
}

void ElementBase::addDisposer(std::function<void()> fn) { m_disposers.push_back(std::move(fn)); }

void ElementBase::removeDependent(ElementBase *dependent) {
    m_dependents.erase(dependent);
    checkUnused();
}

void ElementBase::checkUnused() {
    if (m_declaration && m_declaration->isAutoDispose() && m_dependents.empty() && !isEager())
        m_container->scheduleUnusedCheck();
}

void ElementBase::disposeForGood() {
    retireBuild();
    const auto dependencies = std::move(m_dependencies);
    m_dependencies.clear();
    for (ElementBase *d : dependencies) d->removeDependent(this);
    // No dependent may keep a pointer to an element that is about to be freed.
    for (ElementBase *d : m_dependents) d->m_dependencies.erase(this);
    m_dependents.clear();
    m_built = false;
}

void ElementBase::releaseForContainerEnd() {
    retireBuild();
    m_dependencies.clear();
    m_dependents.clear();
    m_built = false;
    m_dirty = false;
}

ElementBase &obtain(ProviderContainer &container, const ProviderBase &provider) {
    return container.obtainElement(provider);
}

}  // namespace providers_detail
