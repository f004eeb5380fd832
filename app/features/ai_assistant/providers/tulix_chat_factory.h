#pragma once

#include <memory>

class ProviderContainer;
class TulixChatNotifier;

// The chat of the signed-in session of `container`: its store, its back-end client and, when the
// client is set up, the answer service over it.
std::unique_ptr<TulixChatNotifier> makeTulixChatNotifier(ProviderContainer &container);
