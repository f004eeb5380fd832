#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <optional>

class RealtimeChannel;
class SupabaseService;

// The role watcher's channel "role_watch_<user>_<store>": updates of the member's own
// `store_members` rows. It hands on the new row's role (a text) with the row's store, when the
// row names one; the watcher decides what the role means for its session.
class RoleWatchChannel {
public:
    using OnRole = std::function<void(const QString &role, const std::optional<QString> &rowStoreId)>;

    // Opens and subscribes the channel; throws when there is no client or it cannot be opened.
    RoleWatchChannel(std::shared_ptr<SupabaseService> supabase, const QString &userId, const QString &storeId,
                     OnRole onRole);
    // Leaves the channel (not waited for); no update reaches `onRole` afterwards.
    ~RoleWatchChannel();
    RoleWatchChannel(const RoleWatchChannel &) = delete;
    RoleWatchChannel &operator=(const RoleWatchChannel &) = delete;

private:
    std::shared_ptr<SupabaseService> m_supabase;
    std::shared_ptr<RealtimeChannel> m_channel;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};
