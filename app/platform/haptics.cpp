/*
 * Hands each feedback to one process-wide listener, and drops it while none is set.
 */
#include "platform/haptics.h"

namespace {

Haptics::Listener &listener() {
    static Haptics::Listener l;
    return l;
}

}  // namespace

void Haptics::setListenerForTests(Listener l) { listener() = std::move(l); }

void Haptics::give(HapticFeedback feedback) {
    if (listener()) listener()(feedback);
}
