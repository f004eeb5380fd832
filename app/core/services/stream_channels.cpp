/*
 * Numbers realtime channels from a process-wide counter that starts at 0, and removes dropped
 * channels while swallowing any exception from the removal.
 */
#include "core/services/stream_channels.h"

#include "core/services/supabase_client.h"

namespace stream_channels {

namespace {
int g_next = 0;
}  // namespace

int nextNumber() { return g_next++; }

QCoro::Task<> removeQuietly(SupabaseClient *client, RealtimeChannelPtr channel) {
    if (!client) co_return;
    try {
        co_await client->removeChannel(std::move(channel));
    } catch (...) {
    }
}

}  // namespace stream_channels
