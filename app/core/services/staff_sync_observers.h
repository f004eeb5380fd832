#pragma once

#include <QList>
#include <QString>
#include <functional>
#include <memory>

class AppServices;

// What a view hears of the session's staff-sync listener: the member's role changed elsewhere
// (the new role text), the role's permissions changed, the member was removed from the store.
// A device joins a realtime topic once (a second join closes the first), so views listen through
// the session's listener instead of opening the same channels again.
struct StaffSyncObserver {
    std::function<void(const QString &newRole)> roleChanged;
    std::function<void()> permissionsChanged;
    std::function<void()> removed;
};

// The observers of one root; the session calls them before its own reaction.
class StaffSyncObservers {
public:
    // Called for as long as the answered handle is kept; it outlives restarts of the listener.
    [[nodiscard]] std::shared_ptr<void> observe(StaffSyncObserver observer);
    void roleChanged(const QString &newRole);
    void permissionsChanged();
    void removed();

    static StaffSyncObservers &of(AppServices &services);

private:
    QList<std::shared_ptr<StaffSyncObserver>> live();
    QList<std::weak_ptr<StaffSyncObserver>> m_observers;
};
