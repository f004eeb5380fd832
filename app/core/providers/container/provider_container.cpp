/*
 * Creates elements on first use, rebuilds stale ones from a queue and frees them when they are
 * unused or the container is disposed. Elements put themselves in the queue through enqueue, and
 * flush then brings them up to date one after another. Subscriptions and queue entries hold raw
 * element pointers, so each is paired with a serial that isLive checks before the pointer is
 * followed. While dispose runs, m_disposing stops new queue entries and unused checks.
 */
#include "core/providers/container/provider_container.h"

#include <QDebug>
#include <QMetaObject>

#include "core/providers/container/async_value.h"
#include "core/utils/app_error.h"

ProviderSubscription &ProviderSubscription::operator=(ProviderSubscription &&other) noexcept {
    if (this != &other) {
        // Ends the listener this handle already had; overwriting the fields first would lose its
        // id and leave it registered.
        close();
        m_alive = std::move(other.m_alive);
        m_container = other.m_container;
        m_element = other.m_element;
        m_serial = other.m_serial;
        m_id = other.m_id;
        other.m_alive.reset();
    }
    return *this;
}

void ProviderSubscription::close() {
    if (m_alive.expired()) return;
    // Cleared before the call, so a second close, or the destructor after a close, does nothing.
    m_alive.reset();
    m_container->removeListener(m_element, m_serial, m_id);
}

ProviderContainer::ProviderContainer() : m_alive(std::make_shared<int>(0)), m_life(std::make_shared<int>(0)), m_context(std::make_unique<QObject>()) {}

ProviderContainer::~ProviderContainer() {
    dispose();
    m_context.reset();
}

providers_detail::ElementBase &ProviderContainer::obtainElement(const ProviderBase &provider) {
    auto it = m_elements.find(&provider);
    if (it != m_elements.end()) return *it->second;
    auto element = provider.createElement(*this);
    auto &ref = *element;
    m_elements.emplace(&provider, std::move(element));
    // A plain read leaves an auto-dispose element unused; the check drops it unless a watcher
    // or listener arrives first.
    if (provider.isAutoDispose()) scheduleUnusedCheck();
    return ref;
}

// Serials start at 1 and are not reused, which tells a new element from a freed one at the same
// address: a queue entry with serial 4 is refused once that address is registered with serial 9.
quint64 ProviderContainer::registerElement(providers_detail::ElementBase *element) {
    const quint64 serial = ++m_nextSerial;
    m_live[element] = serial;
    return serial;
}

void ProviderContainer::unregisterElement(providers_detail::ElementBase *element) { m_live.erase(element); }

bool ProviderContainer::isLive(const providers_detail::ElementBase *element, quint64 serial) const {
    auto it = m_live.find(element);
    return it != m_live.end() && it->second == serial;
}

void ProviderContainer::enqueue(providers_detail::ElementBase *element) {
    if (!m_disposing) m_queue.emplace_back(element, element->serial());
}

void ProviderContainer::flush() {
    // A rebuild may change state and call flush again; the inner call returns and the running loop
    // picks up what was queued.
    if (m_flushing) return;
    m_flushing = true;
    while (!m_queue.empty()) {
        auto [element, serial] = m_queue.front();
        m_queue.pop_front();
        // An entry may outlive its element or find it already rebuilt by a read; isLive goes first
        // because it compares the address without following it.
        if (!isLive(element, serial) || !element->isDirty() || element->isBuilding()) continue;
        try {
            element->ensureFresh();
        } catch (...) {
            qWarning().noquote() << "[Providers] rebuild of" << element->name() << "failed:"
                                 << providers_detail::exceptionText(std::current_exception());
        }
    }
    m_flushing = false;
}

void ProviderContainer::invalidate(const ProviderBase &provider) {
    auto it = m_elements.find(&provider);
    if (it == m_elements.end()) return;
    it->second->markDirty();
    flush();
}

bool ProviderContainer::exists(const ProviderBase &provider) const { return m_elements.contains(&provider); }

void ProviderContainer::removeListener(providers_detail::ElementBase *element, quint64 serial, quint64 id) {
    if (isLive(element, serial)) element->removeListener(id);
}

void ProviderContainer::scheduleUnusedCheck() {
    if (m_checkScheduled || m_disposing || !m_context) return;
    m_checkScheduled = true;
    // With m_context as receiver, Qt drops the queued call once that object is destroyed, so it
    // cannot reach a dead container.
    QMetaObject::invokeMethod(m_context.get(), [this] { disposeUnwatched(); }, Qt::QueuedConnection);
}

void ProviderContainer::disposeUnwatched() {
    m_checkScheduled = false;
    // Each removal changes the map and may leave another element unused, so the search starts over
    // until a full pass finds nothing.
    for (bool found = true; found;) {
        found = false;
        for (auto it = m_elements.begin(); it != m_elements.end(); ++it) {
            auto &e = *it->second;
            if (!it->first->isAutoDispose() || e.hasDependents() || e.isEager() || e.isBuilding()) continue;
            auto owned = std::move(it->second);
            m_elements.erase(it);
            owned->disposeForGood();  // may free its own dependencies in turn
            unregisterElement(owned.get());
            found = true;
            break;
        }
    }
}

void ProviderContainer::dispose() {
    m_disposing = true;
    m_queue.clear();
    for (auto *view : m_views) view->releaseForContainerEnd();
    // Every element ends its build (dispose callbacks included) while all of them still exist;
    // only then are they freed.
    while (!m_elements.empty()) {
        // Moved out first: a dispose callback that reads a provider creates its element in the
        // emptied map, and the outer loop takes it in the next round.
        auto batch = std::move(m_elements);
        m_elements.clear();
        for (auto &[provider, element] : batch) element->releaseForContainerEnd();
        for (auto &[provider, element] : batch) unregisterElement(element.get());
    }
    m_alive = std::make_shared<int>(0);
    m_disposing = false;
}

namespace providers_detail {

QString exceptionText(const std::exception_ptr &error) {
    return errorText(error, ErrorForm::Full, QStringLiteral("Exception: lỗi không xác định"));
}

}  // namespace providers_detail
