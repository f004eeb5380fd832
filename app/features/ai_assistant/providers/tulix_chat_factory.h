#pragma once

#include <memory>

class ProviderContainer;
class TulixChatNotifier;

// The chat of the signed-in session of `container`: its store, its back-end client and, when the
// client is set up, the answer service over it. It follows the session: another user or store
// starts a new chat.
std::unique_ptr<TulixChatNotifier> makeTulixChatNotifier(ProviderContainer &container);
