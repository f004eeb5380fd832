/*
 * Opens one realtime channel for as long as the object lives and passes role changes on to a
 * callback. The constructor registers the change handler before it subscribes; the destructor
 * first silences the handler through m_alive and then starts leave(), which runs on without the
 * object.
 */
#include "core/services/role_watch_channel.h"

#include <QJsonObject>

#include "core/services/realtime_channel.h"
#include "core/services/supabase_client.h"
#include "core/services/supabase_service.h"
#include "core/utils/app_error.h"

namespace {

// Holds both shared pointers by value, since the RoleWatchChannel may be gone while this waits.
// Errors are dropped because nobody is left to hear them.
QCoro::Task<> leave(std::shared_ptr<SupabaseService> supabase, std::shared_ptr<RealtimeChannel> channel) {
    try {
        if (SupabaseClient *client = supabase->client()) co_await client->removeChannel(channel);
        else co_await channel->unsubscribe();
    } catch (...) {
    }
}

}  // namespace

RoleWatchChannel::RoleWatchChannel(std::shared_ptr<SupabaseService> supabase, const QString &userId,
                                   const QString &storeId, OnRole onRole)
    : m_supabase(std::move(supabase)) {
    SupabaseClient *client = m_supabase->client();
    if (!client) throw StateError(QStringLiteral("Chưa kết nối máy chủ"));
    auto channel = client->channel(QStringLiteral("role_watch_") + userId + QLatin1Char('_') + storeId);
    // The value behind m_alive is not used; the handler just tests whether its owner still exists.
    const std::weak_ptr<int> alive = m_alive;
    // The filter names the user alone, so updates for the user's other stores can arrive too; the
    // row's store therefore goes along with the role.
    channel->onPostgresChanges(QStringLiteral("UPDATE"), QStringLiteral("public"), QStringLiteral("store_members"),
                               QStringLiteral("user_id=eq.") + userId, [alive, onRole](const QJsonObject &change) {
                                   if (alive.expired() || !onRole) return;
                                   const QJsonObject row = change.value(QStringLiteral("new")).toObject();
                                   const QJsonValue role = row.value(QStringLiteral("role"));
                                   if (!role.isString()) return;
                                   const QJsonValue store = row.value(QStringLiteral("store_id"));
                                   const std::optional<QString> rowStore =
                                       store.isUndefined() || store.isNull() ? std::nullopt
                                                                             : std::optional<QString>(store.toString());
                                   onRole(role.toString(), rowStore);
                               });
    m_channel = channel;
    channel->subscribe();
}

RoleWatchChannel::~RoleWatchChannel() {
    m_alive.reset();
    if (m_channel) leave(m_supabase, std::move(m_channel));
}
