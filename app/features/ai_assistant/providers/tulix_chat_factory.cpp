/*
 * Wires a chat notifier to its container. The session is read afresh at each call, while the
 * client is taken once, when the notifier is made; a session listener is attached last. The
 * session callback holds a plain pointer to the container, which must outlive the notifier.
 */
#include "features/ai_assistant/providers/tulix_chat_factory.h"

#include "core/providers/container/provider_container.h"
#include "core/services/supabase_service.h"
#include "core/services/app_services.h"
#include "core/providers/session_provider.h"
#include "features/ai_assistant/help/tulix_help_repository.h"
#include "features/ai_assistant/providers/tulix_chat_provider.h"

std::unique_ptr<TulixChatNotifier> makeTulixChatNotifier(ProviderContainer &container) {
    TulixChatNotifier::Deps deps;
    ProviderContainer *c = &container;
    deps.session = [c]() -> std::optional<TulixAsker> {
        const std::optional<SessionData> s = c->read(sessionProvider);
        if (!s) return std::nullopt;
        return TulixAsker{s->userId,  s->displayName, s->storeId.value_or(QString()), s->storeName.value_or(QString()),
                          s->isOwner, s->role};
    };
    AppServices *services = container.read(appServicesProvider);
    // Without an initialized back end the client stays null and no answer service is set.
    SupabaseClient *client = services && services->supabase().initialized() ? services->supabase().client() : nullptr;
    deps.client = client;
    if (client) deps.service = std::make_shared<TulixAiService>(client);
    if (services) deps.prefs = services->preferencesPtr();
    deps.helpIndex = [client] { return tulixHelpIndexProvider(client); };
    auto notifier = std::make_unique<TulixChatNotifier>(std::move(deps));
    TulixChatNotifier *n = notifier.get();
    auto subscription = std::make_shared<ProviderSubscription>(container.listen(
        sessionProvider, [n](const std::optional<SessionData> &, const std::optional<SessionData> &) { n->sessionChanged(); }));
    // The listener's callback holds a plain pointer to the notifier, so the notifier is given the
    // subscription to keep.
    n->keepWhileAlive(std::move(subscription));
    return notifier;
}
