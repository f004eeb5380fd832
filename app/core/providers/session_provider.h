#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/providers/container/notifier_provider.h"
#include "core/services/session_data.h"
#include "core/services/store_membership.h"
#include "core/utils/await_guard.h"

class AppServices;
class ProviderContainer;
class StaffSyncService;

// The printing engine's part in session changes. The printing module installs them at start
// (it builds on this library, so the session cannot name its provider itself).
struct SessionPrintHooks {
    // Reads the print settings once, which makes them load for the session's store.
    std::function<void(ProviderContainer &)> readPrintSettings;
    // The engine gets ready to leave `storeId` (empty when there is none).
    std::function<QCoro::Task<>(ProviderContainer &, QString storeId)> prepareForStoreLogout;
};
void setSessionPrintHooks(SessionPrintHooks hooks);

// Holds the session of its container's root and keeps the logger's store and staff name, the back-end client's
// "x-store-id" header, the staff-sync listener and the print profile in step with it.
class SessionNotifier : public Notifier<std::optional<SessionData>>, public AwaitOwner {
public:
    SessionNotifier();
    ~SessionNotifier() override;

    std::optional<SessionData> build(Ref &ref) override;

    void setSession(SessionData session);
    // Switches to another store or role; completes after the preference writes.
    QCoro::Task<> updateStore(StoreMembership membership);
    void updateDisplayName(QString name);
    // Keeps the user signed in without a store.
    QCoro::Task<> clearStoreContext();
    // Full sign-out.
    QCoro::Task<> clear();

    // The running staff-sync listener, or nullptr (owners and sessions without a store have none).
    const StaffSyncService *staffSync() const { return m_staffSync.get(); }

private:
    void setupSyncService(const std::optional<SessionData> &session);
    QCoro::Task<> handleRemoved();
    void stopSyncService();
    QCoro::Task<> prepareForStoreLogout();
    void invalidateActionPerms();

    ProviderContainer *m_container = nullptr;
    AppServices *m_services = nullptr;
    std::shared_ptr<StaffSyncService> m_staffSync;
};

inline const NotifierProvider<SessionNotifier> sessionProvider{QStringLiteral("sessionProvider")};

// True while a session with a store exists.
extern const Provider<bool> hasStoreProvider;
