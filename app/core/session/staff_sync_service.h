#pragma once

#include <QList>
#include <QString>
#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

class RealtimeChannel;
class SupabaseClient;
class QJsonObject;

// Listens for changes of one member's place in one store: broadcasts on "staff_sync_<store>",
// role updates of the store's `store_roles` and the deletion of the member's `store_members` row.
// Broadcasts come from any device of the store, so they are only hints: a removal is acted on
// once the server no longer confirms the membership, and a role change takes the role the
// member's own row holds.
class StaffSyncService : public std::enable_shared_from_this<StaffSyncService> {
public:
    using RoleChanged = std::function<void(const QString &newRole)>;
    using Notify = std::function<void()>;

    StaffSyncService(QString storeId, QString userId, QString role, RoleChanged onRoleChanged,
                     Notify onPermissionsChanged, Notify onRemoved);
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
    // (none: a diagnostic, nothing sent); they never fail.
    static QCoro::Task<> broadcastRoleChanged(SupabaseClient *client, QString newRole, QString storeId, QString userId);
    static QCoro::Task<> broadcastPermsChanged(SupabaseClient *client, QString role, QString storeId);
    static QCoro::Task<> broadcastStaffRemoved(SupabaseClient *client, QString storeId, QString userId);
    // Tells the store's other devices that `userId` joined; never fails.
    static QCoro::Task<> broadcastStaffJoined(QString storeId, QString userId);

private:
    void handleRoleChanged(const QJsonObject &payload);
    void handlePermsChanged(const QJsonObject &payload);
    void handleStaffRemoved(const QJsonObject &payload);
    void handleRoleRowUpdated(const QJsonObject &change);
    void handleMemberRowDeleted(const QJsonObject &change);
    static QCoro::Task<> confirmRemoval(std::weak_ptr<StaffSyncService> weak, QString storeId, QString userId);
    static QCoro::Task<> confirmRole(std::weak_ptr<StaffSyncService> weak, QString storeId, QString userId);
    static QCoro::Task<> sendStaffSync(SupabaseClient *client, QString storeId, QString event, QJsonObject payload);
    bool active() const { return m_active; }

    QString m_storeId;
    QString m_userId;
    QString m_role;
    RoleChanged m_onRoleChanged;
    Notify m_onPermissionsChanged;
    Notify m_onRemoved;
    QList<std::shared_ptr<RealtimeChannel>> m_channels;
    bool m_active = false;
};
