#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include "core/services/realtime_channel.h"

class SupabaseClient;

// What the realtime-backed streams share about their channels.
namespace stream_channels {

// A number no other channel of the process has had, so that two streams of one table and
// store never share a channel name.
int nextNumber();

// Removes a channel being dropped; a failure changes nothing for a stream that no longer
// listens to it. Nothing happens without a client.
QCoro::Task<> removeQuietly(SupabaseClient *client, RealtimeChannelPtr channel);

}  // namespace stream_channels
