#pragma once

#include <QJsonObject>
#include <QString>

#include <qcoro/qcorotask.h>

class SupabaseClient;

// Announcements on "staff_sync_<store>" for the store's other devices (what StaffSyncService
// hears there), sent over `client` (none: a diagnostic, nothing sent). They never fail.
class StaffSyncBroadcasts {
public:
    StaffSyncBroadcasts() = delete;

    static QCoro::Task<> broadcastRoleChanged(SupabaseClient *client, QString newRole, QString storeId, QString userId);
    static QCoro::Task<> broadcastPermsChanged(SupabaseClient *client, QString role, QString storeId);
    static QCoro::Task<> broadcastStaffRemoved(SupabaseClient *client, QString storeId, QString userId);
    static QCoro::Task<> broadcastStaffJoined(SupabaseClient *client, QString storeId, QString userId);
    // "shift_changed" with {"action": "clock_in"} or {"action": "clock_out"} on "shifts:<store>".
    static QCoro::Task<> broadcastShiftChanged(SupabaseClient *client, QString storeId, QString action);

private:
    static QCoro::Task<> sendStaffSync(SupabaseClient *client, QString storeId, QString event, QJsonObject payload);
    static QCoro::Task<> send(SupabaseClient *client, QString topic, QString event, QJsonObject payload);
};
