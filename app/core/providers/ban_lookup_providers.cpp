/*
 * Serves option and topping lookups for products through one shared BanLookups. Options arrive as
 * a single map for the session's store, and each product's provider cuts its own rows out of that
 * map, while toppings are asked for per product.
 */
#include "core/providers/ban_lookup_providers.h"

#include "core/providers/container/ref.h"

#include "core/services/app_services.h"
#include "core/providers/session_provider.h"

const Provider<std::shared_ptr<BanLookups>> banLookupsProvider{
    QStringLiteral("banLookupsProvider"), [](Ref &ref) {
        // The lambda keeps the services object and asks it for the client on each call, so a
        // replaced client is picked up; the services must outlive the lookups.
        AppServices *root = &appServices(ref);
        return std::make_shared<BanLookups>([root] { return root->client(); });
    }};

const StreamProvider<StoreModifierMap> storeModifiersProvider{
    QStringLiteral("storeModifiersProvider"),
    [](Ref &ref) {
        const auto &session = ref.watch(sessionProvider);
        std::shared_ptr<BanLookups> lookups = ref.watch(banLookupsProvider);
        if (!session || !session->storeId || session->storeId->isEmpty()) {
            // Without a store one empty map is sent, so listeners get a value with no options
            // instead of staying in the loading state.
            return Stream<StoreModifierMap>([](std::shared_ptr<Stream<StoreModifierMap>::Handlers> h) -> std::function<void()> {
                if (h->onData) h->onData(StoreModifierMap{});
                return {};
            });
        }
        return lookups->watchStoreModifiers(*session->storeId);
    },
    ProviderLifetime::AutoDispose};

const FamilyProvider<AsyncValue<QJsonArray>, QString> productModifiersProvider{
    QStringLiteral("productModifiersProvider"),
    [](Ref &ref, const QString &productId) {
        const AsyncValue<StoreModifierMap> &all = ref.watch(storeModifiersProvider);
        // The state is rebuilt by hand because the value type changes from the map to one
        // product's rows.
        if (const StoreModifierMap *map = all.valueOrNull()) return AsyncValue<QJsonArray>::data(map->of(productId));
        if (all.hasError()) return AsyncValue<QJsonArray>::error(all.error());
        return AsyncValue<QJsonArray>::loading();
    },
    ProviderLifetime::AutoDispose};

const FutureFamilyProvider<QList<QJsonObject>, QString> productToppingLinksProvider{
    QStringLiteral("productToppingLinksProvider"),
    [](Ref &ref, const QString &productId) -> QCoro::Task<QList<QJsonObject>> {
        return [](std::shared_ptr<BanLookups> lookups, QString id) -> QCoro::Task<QList<QJsonObject>> {
            co_return co_await lookups->toppingsOf(id);
        }(ref.watch(banLookupsProvider), productId);
    },
    ProviderLifetime::AutoDispose};
