#pragma once

#include <memory>

#include "core/providers/container/provider.h"

// The bridge of application events; it has no operations and no state yet. The shell reads its
// provider once at its first frame, which creates the one instance for the container's life.
class EventBridgeService {
public:
    void dispose() {}
};

extern const Provider<std::shared_ptr<EventBridgeService>> eventBridgeProvider;
