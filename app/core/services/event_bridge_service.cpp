/*
 * Creates the shared service and ties its dispose to the provider's; the callback's copy keeps it
 * alive until then.
 */
#include "core/services/event_bridge_service.h"

#include "core/providers/container/ref.h"

const Provider<std::shared_ptr<EventBridgeService>> eventBridgeProvider{
    QStringLiteral("eventBridgeProvider"), [](Ref &ref) {
        auto service = std::make_shared<EventBridgeService>();
        ref.onDispose([service] { service->dispose(); });
        return service;
    }};
