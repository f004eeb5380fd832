/*
 * Passes staff-sync events on to the views that registered callbacks, holding each observer weakly
 * so that dropping the handle from observe ends the registration.
 */
#include "core/services/staff_sync_observers.h"

#include "core/services/app_services.h"

std::shared_ptr<void> StaffSyncObservers::observe(StaffSyncObserver observer) {
    auto held = std::make_shared<StaffSyncObserver>(std::move(observer));
    m_observers.append(held);
    return held;
}

// Drops expired entries, then answers strong pointers in a list of its own. A callback may
// therefore add an observer or release a handle, even its own, without disturbing the loop that is
// calling it.
QList<std::shared_ptr<StaffSyncObserver>> StaffSyncObservers::live() {
    m_observers.removeIf([](const std::weak_ptr<StaffSyncObserver> &w) { return w.expired(); });
    QList<std::shared_ptr<StaffSyncObserver>> out;
    for (const auto &w : m_observers)
        if (auto o = w.lock()) out << o;
    return out;
}

void StaffSyncObservers::roleChanged(const QString &newRole) {
    for (const auto &o : live())
        if (o->roleChanged) o->roleChanged(newRole);
}

void StaffSyncObservers::permissionsChanged() {
    for (const auto &o : live())
        if (o->permissionsChanged) o->permissionsChanged();
}

void StaffSyncObservers::removed() {
    for (const auto &o : live())
        if (o->removed) o->removed();
}

StaffSyncObservers &StaffSyncObservers::of(AppServices &services) {
    return *services.single<StaffSyncObservers>([] { return std::make_shared<StaffSyncObservers>(); });
}
