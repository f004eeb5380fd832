#pragma once

#include <QList>
#include <QString>
#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

#include "core/services/staff_sync_broadcasts.h"

class RealtimeChannel;
class SupabaseClient;
class QJsonObject;
class SupabaseService;
class UserAuthService;

// Listens for changes of one member's place in one store: broadcasts on "staff_sync_<store>",
// role updates of the store's `store_roles` and the deletion of the member's `store_members` row.
// Broadcasts come from any device of the store, so they are only hints: a removal is acted on
// once the server no longer confirms the membership, and a role change takes the role the
// member's own row holds.
class StaffSyncService : public std::enable_shared_from_this<StaffSyncService> {
public:
    using RoleChanged = std::function<void(const QString &newRole)>;
    using Notify = std::function<void()>;

    // Over a root's back-end client; `auth` (the same root's) confirms what a broadcast hints.
    StaffSyncService(std::shared_ptr<SupabaseService> supabase, UserAuthService &auth, QString storeId, QString userId,
                     QString role, RoleChanged onRoleChanged, Notify onPermissionsChanged, Notify onRemoved);
    ~StaffSyncService();
    StaffSyncService(const StaffSyncService &) = delete;
    StaffSyncService &operator=(const StaffSyncService &) = delete;

    // Opens the three channels; failures are printed, never thrown.
    QCoro::Task<> start();
    // Unsubscribes the channels and forgets them; no callback runs afterwards.
    QCoro::Task<> stop();

    const QString &storeId() const { return m_storeId; }
    const QString &userId() const { return m_userId; }
    const QString &role() const { return m_role; }
    bool isListening() const { return !m_channels.isEmpty(); }

    // Announcements on "staff_sync_<store>" for the store's other devices, sent over `client`
    // (none: a diagnostic, nothing sent); they never fail. The staff service sends them too, so
    // they live below the session (StaffSyncBroadcasts).
    static QCoro::Task<> broadcastRoleChanged(SupabaseClient *client, QString newRole, QString storeId, QString userId) {
        return StaffSyncBroadcasts::broadcastRoleChanged(client, std::move(newRole), std::move(storeId),
                                                         std::move(userId));
    }
    static QCoro::Task<> broadcastPermsChanged(SupabaseClient *client, QString role, QString storeId) {
        return StaffSyncBroadcasts::broadcastPermsChanged(client, std::move(role), std::move(storeId));
    }
    static QCoro::Task<> broadcastStaffRemoved(SupabaseClient *client, QString storeId, QString userId) {
        return StaffSyncBroadcasts::broadcastStaffRemoved(client, std::move(storeId), std::move(userId));
    }
    // Tells the store's other devices that `userId` joined.
    static QCoro::Task<> broadcastStaffJoined(SupabaseClient *client, QString storeId, QString userId) {
        return StaffSyncBroadcasts::broadcastStaffJoined(client, std::move(storeId), std::move(userId));
    }

private:
    void handleRoleChanged(const QJsonObject &payload);
    void handlePermsChanged(const QJsonObject &payload);
    void handleStaffRemoved(const QJsonObject &payload);
    void handleRoleRowUpdated(const QJsonObject &change);
    void handleMemberRowDeleted(const QJsonObject &change);
    static QCoro::Task<> confirmRemoval(std::weak_ptr<StaffSyncService> weak, QString storeId, QString userId);
    static QCoro::Task<> confirmRole(std::weak_ptr<StaffSyncService> weak, QString storeId, QString userId);
    bool active() const { return m_active; }

    std::shared_ptr<SupabaseService> m_supabase;
    UserAuthService *m_auth;
    QString m_storeId;
    QString m_userId;
    QString m_role;
    RoleChanged m_onRoleChanged;
    Notify m_onPermissionsChanged;
    Notify m_onRemoved;
    QList<std::shared_ptr<RealtimeChannel>> m_channels;
    bool m_active = false;
};
