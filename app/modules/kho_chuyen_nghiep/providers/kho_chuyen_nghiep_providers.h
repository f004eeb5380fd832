#pragma once

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <memory>

#include "core/providers/container/future_provider.h"
#include "core/providers/container/notifier_provider.h"
#include "core/providers/container/provider.h"
#include "modules/kho_chuyen_nghiep/repository/kho_chuyen_nghiep_repository.h"
#include "modules/kho_chuyen_nghiep/repository/recipe_cost_plan.h"

// The professional inventory's repository over the shared product repository; a new one whenever
// that changes.
extern const Provider<std::shared_ptr<KhoProRepository>> khoProRepositoryProvider;

// What the professional inventory's screens read through khoProRepositoryProvider. Screens
// invalidate the list they changed.

// The store's recipes. Dropped when unwatched.
extern const FutureProvider<QList<RecipeModel>> recipesProvider;
// The cost plan of the recipes as loaded (an empty plan while they load or fail), made again with
// every new list. Dropped when unwatched.
extern const Provider<std::shared_ptr<const RecipeCostPlan>> recipeCostPlanProvider;
// Sell prices of the products the recipes make (links present and not empty). Empty while the
// recipes load or on any failure. Dropped when unwatched.
extern const FutureProvider<QHash<QString, Decimal>> sellPriceMapProvider;

// All the store's production orders, newest first. Dropped when unwatched.
extern const FutureProvider<QList<ProductionOrderModel>> productionOrdersProvider;

// The day the production screen shows: the current local time when first read, then the
// picked day. Kept while the application runs.
class ProductionDateNotifier : public Notifier<QDateTime> {
public:
    QDateTime build(Ref &ref) override;
    void pick(const QDateTime &day) { setState(day); }
};
extern const NotifierProvider<ProductionDateNotifier> productionSelectedDateProvider;
// The orders of that day; fetched again when the day changes. Kept while the application runs.
extern const FutureProvider<QList<ProductionOrderModel>> productionOrdersByDateProvider;
// Today's orders for the dashboard. Dropped when unwatched.
extern const FutureProvider<QList<ProductionOrderModel>> todayProductionOrdersProvider;

// The store's 20 newest stock counts as stored rows. Dropped when unwatched.
extern const FutureProvider<QList<QJsonObject>> stockCountsProvider;
