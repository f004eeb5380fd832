/*
 * Defines the providers that feed recipes, costs, selling prices, production orders and stock
 * counts to the screens. Each asynchronous one takes the shared repository and hands it to a small
 * coroutine that does the fetch. The cost plan and the price map are derived from recipesProvider
 * by watching it, so they follow when the recipes change. The orders by date follow the selected
 * day in the same way.
 */
#include "modules/kho_chuyen_nghiep/providers/kho_chuyen_nghiep_providers.h"

#include <QUuid>

#include "core/clock/clock.h"
#include "core/providers/app_providers.h"
#include "core/providers/container/ref.h"
#include "core/services/app_services.h"

namespace {

// These helpers are coroutines so that the provider lambdas need not be: `ref` is used only before
// the call, while the repository and other arguments, passed by value, stay alive in the coroutine
// during the fetch.
QCoro::Task<QList<RecipeModel>> readRecipes(std::shared_ptr<KhoProRepository> repository) {
    co_return co_await repository->fetchRecipes();
}

QCoro::Task<QHash<QString, Decimal>> readSellPrices(std::shared_ptr<KhoProRepository> repository, QList<QString> ids) {
    co_return co_await repository->fetchSellPriceMap(ids);
}

QCoro::Task<QList<ProductionOrderModel>> readOrders(std::shared_ptr<KhoProRepository> repository,
                                                    std::optional<QDate> day) {
    co_return co_await repository->fetchProductionOrders(day);
}

QCoro::Task<QList<QJsonObject>> readCounts(std::shared_ptr<KhoProRepository> repository) {
    co_return co_await repository->fetchStockCounts();
}

}  // namespace

const Provider<std::shared_ptr<KhoProRepository>> khoProRepositoryProvider{
    QStringLiteral("khoProRepositoryProvider"), [](Ref &ref) {
        return std::make_shared<KhoProRepository>(appServices(ref), ref.watch(productRepositoryProvider),
                                                  [] { return QUuid::createUuid().toString(QUuid::WithoutBraces); });
    }};

const FutureProvider<QList<RecipeModel>> recipesProvider{
    QStringLiteral("recipesProvider"),
    [](Ref &ref) { return readRecipes(ref.read(khoProRepositoryProvider)); }, ProviderLifetime::AutoDispose};

const Provider<std::shared_ptr<const RecipeCostPlan>> recipeCostPlanProvider{
    QStringLiteral("recipeCostPlanProvider"),
    [](Ref &ref) {
        const AsyncValue<QList<RecipeModel>> recipes = ref.watch(recipesProvider);
        // While there is no recipe list the plan is an empty one, so readers get a valid pointer
        // in every state.
        return recipes.hasValue() ? std::make_shared<const RecipeCostPlan>(recipes.value())
                                  : std::make_shared<const RecipeCostPlan>();
    },
    ProviderLifetime::AutoDispose};

const FutureProvider<QHash<QString, Decimal>> sellPriceMapProvider{
    QStringLiteral("sellPriceMapProvider"),
    [](Ref &ref) {
        const AsyncValue<QList<RecipeModel>> recipes = ref.watch(recipesProvider);
        QList<QString> ids;
        // Without recipes the fetch runs with no ids, and runs again once they arrive. Links that
        // are absent or empty are skipped but repeats are kept: "a", "", none, "a" gives the ids
        // "a", "a".
        if (recipes.hasValue())
            for (const RecipeModel &r : recipes.value())
                if (r.linkedProductId && !r.linkedProductId->isEmpty()) ids << *r.linkedProductId;
        return readSellPrices(ref.read(khoProRepositoryProvider), ids);
    },
    ProviderLifetime::AutoDispose};

const FutureProvider<QList<ProductionOrderModel>> productionOrdersProvider{
    QStringLiteral("productionOrdersProvider"),
    [](Ref &ref) { return readOrders(ref.read(khoProRepositoryProvider), std::nullopt); }, ProviderLifetime::AutoDispose};

// The selection starts at the current local time; only its date part is used below.
QDateTime ProductionDateNotifier::build(Ref &) { return Clock::nowLocal(); }

const NotifierProvider<ProductionDateNotifier> productionSelectedDateProvider{
    QStringLiteral("productionSelectedDateProvider")};

const FutureProvider<QList<ProductionOrderModel>> productionOrdersByDateProvider{
    QStringLiteral("productionOrdersByDateProvider"), [](Ref &ref) {
        const QDateTime day = ref.watch(productionSelectedDateProvider);
        // The time of day is dropped, so 09:00 and 14:20 of one day ask for the same orders.
        return readOrders(ref.read(khoProRepositoryProvider), day.date());
    }};

const FutureProvider<QList<ProductionOrderModel>> todayProductionOrdersProvider{
    QStringLiteral("todayProductionOrdersProvider"),
    [](Ref &ref) { return readOrders(ref.read(khoProRepositoryProvider), Clock::nowLocal().date()); },
    ProviderLifetime::AutoDispose};

const FutureProvider<QList<QJsonObject>> stockCountsProvider{
    QStringLiteral("stockCountsProvider"),
    [](Ref &ref) { return readCounts(ref.read(khoProRepositoryProvider)); }, ProviderLifetime::AutoDispose};
