/*
 * Sends one event per call to a store's devices over a realtime channel opened just for it. The
 * public coroutines differ in event name, payload and topic; the staff ones go through
 * sendStaffSync, which builds the topic, and all end in send. No state is kept between calls. A
 * failure inside send ends as a debug line, so a caller cannot tell a sent event from a lost one.
 */
#include "core/services/staff_sync_broadcasts.h"

#include <QDebug>
#include <QJsonObject>

#include "core/services/realtime_channel.h"
#include "core/services/supabase_client.h"
#include "core/utils/app_error.h"
#include "core/utils/await_guard.h"
#include "core/clock/clock.h"
#include "core/utils/async_tools.h"

using namespace std::chrono_literals;

namespace {

// (Built outside the coroutines: GCC 12 cannot keep an initializer list across a suspension.)
QJsonObject userIdPayload(const QString &userId) { return QJsonObject{{QStringLiteral("userId"), userId}}; }
QJsonObject rolePayload(const QString &role) { return QJsonObject{{QStringLiteral("role"), role}}; }
QJsonObject roleChangedPayload(const QString &userId, const QString &newRole) {
    return QJsonObject{{QStringLiteral("userId"), userId}, {QStringLiteral("newRole"), newRole}};
}

}  // namespace

// For user "u1" and role "manager" the payload is {"userId":"u1","newRole":"manager"};
// StaffSyncService drops the event if either key holds no text. The role comes first among three
// QString parameters, so the compiler does not notice a swap.
QCoro::Task<> StaffSyncBroadcasts::broadcastRoleChanged(SupabaseClient *client, QString newRole, QString storeId,
                                                     QString userId) {
    const QJsonObject payload = roleChangedPayload(userId, newRole);
    const QString event = QStringLiteral("role_changed");
    co_await sendStaffSync(client, storeId, event, payload);
}

// The role is sent as text even when empty, so listeners compare it with their own role and never
// take it as meant for everyone.
QCoro::Task<> StaffSyncBroadcasts::broadcastPermsChanged(SupabaseClient *client, QString role, QString storeId) {
    const QJsonObject payload = rolePayload(role);
    const QString event = QStringLiteral("perms_changed");
    co_await sendStaffSync(client, storeId, event, payload);
}

QCoro::Task<> StaffSyncBroadcasts::broadcastStaffRemoved(SupabaseClient *client, QString storeId, QString userId) {
    const QJsonObject payload = userIdPayload(userId);
    const QString event = QStringLiteral("staff_removed");
    co_await sendStaffSync(client, storeId, event, payload);
}

QCoro::Task<> StaffSyncBroadcasts::broadcastStaffJoined(SupabaseClient *client, QString storeId, QString userId) {
    const QJsonObject payload = userIdPayload(userId);
    const QString event = QStringLiteral("staff_joined");
    co_await sendStaffSync(client, storeId, event, payload);
}

// Calls send directly, because sendStaffSync would put the event on the "staff_sync_" topic
// instead of "shifts:".
QCoro::Task<> StaffSyncBroadcasts::broadcastShiftChanged(SupabaseClient *client, QString storeId, QString action) {
    const QJsonObject payload{{QStringLiteral("action"), action}};
    const QString topic = QStringLiteral("shifts:") + storeId;
    const QString event = QStringLiteral("shift_changed");
    co_await send(client, topic, event, payload);
}

QCoro::Task<> StaffSyncBroadcasts::sendStaffSync(SupabaseClient *client, QString storeId, QString event,
                                              QJsonObject payload) {
    const QString topic = QStringLiteral("staff_sync_") + storeId;
    co_await send(client, topic, event, payload);
}

// The channel is left unjoined: the client hands an event sent before the join to the back end's
// HTTP broadcast, so the send never waits for a subscription.
QCoro::Task<> StaffSyncBroadcasts::send(SupabaseClient *client, QString topic, QString event, QJsonObject payload) {
    // Kept for after the try block, since C++ forbids co_await inside a catch handler and the
    // clean-up has to await removeChannel.
    std::exception_ptr failure;
    RealtimeChannelPtr channel;
    // `client` is a raw pointer that may die during a suspension, so the guard is asked before
    // each later use of it.
    const AwaitGuard guard(client);
    try {
        if (!client) throw StateError(QStringLiteral("Chưa kết nối máy chủ"));
        channel = client->channel(topic);
        channel->subscribe();
        co_await channel->sendBroadcast(event, payload);
        co_await sleepFor(100ms);
        // Emptied before the removal, so that a throwing removeChannel is not followed by a second
        // removal of the same channel below.
        const RealtimeChannelPtr leaving = std::exchange(channel, nullptr);
        guard.require();
        co_await client->removeChannel(leaving);
        qDebug().noquote() << "[StaffSync] Broadcast" << event << "→" << topic;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) co_return;
    qDebug().noquote() << "[StaffSync] broadcast" << event << "error:" << errorText(failure);
    // A refused send must not leave its channel trying to join for ever.
    if (channel && guard) {
        try {
            co_await client->removeChannel(channel);
        } catch (...) {
        }
    }
}
