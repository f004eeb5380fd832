#pragma once

#include <QJsonObject>
#include <QList>
#include <memory>
#include <optional>

#include "core/models/module_config.h"
#include "core/models/product_model.h"
#include "core/providers/container/async_value.h"
#include "core/providers/container/future_provider.h"
#include "core/providers/container/notifier_provider.h"
#include "core/providers/container/provider.h"
#include "core/providers/container/stream_provider.h"

class AppSettingsRepository;
class BanRepository;
class CoreCustomerRepository;
class CoreProductRepository;
class FinanceRepository;
class KhoRepository;
class KitchenRepository;
class ModuleRepository;

// The global providers most screens share. Repository providers are built once per container
// (one application root) and serve every store of that root (the repositories find the current
// store themselves).

extern const Provider<std::shared_ptr<CoreProductRepository>> productRepositoryProvider;
extern const Provider<std::shared_ptr<KhoRepository>> khoRepositoryProvider;
extern const Provider<std::shared_ptr<CoreCustomerRepository>> customerRepositoryProvider;
extern const Provider<std::shared_ptr<BanRepository>> banRepositoryProvider;
extern const Provider<std::shared_ptr<KitchenRepository>> kitchenRepositoryProvider;
extern const Provider<std::shared_ptr<FinanceRepository>> financeRepositoryProvider;
extern const Provider<std::shared_ptr<AppSettingsRepository>> settingsRepositoryProvider;
extern const Provider<std::shared_ptr<ModuleRepository>> moduleRepositoryProvider;

// The store's products; a new stream on every session change. Dropped when unwatched.
extern const StreamProvider<QList<ProductModel>> allProductsProvider;
// allProductsProvider's state with the list cut to what the counter sells (filterPosProducts);
// loading and errors pass through. Dropped when unwatched.
extern const Provider<AsyncValue<QList<ProductModel>>> posProductsProvider;

// One event per session value: every module of the store (ModuleRepository::getAll).
extern const StreamProvider<QList<ModuleConfig>> allModulesProvider;
// One event per session value: the modules switched on, in home-grid order.
extern const StreamProvider<QList<ModuleConfig>> activeModulesProvider;

// The current store's shop name and loyalty rate: computed once per store and kept until
// invalidated (the shop sheet invalidates the name after saving it); dropped when the account or
// its store changes, sign-out included.
extern const FutureProvider<QString> shopNameProvider;
extern const FutureProvider<double> loyaltyRateProvider;

// The signed-in member's open shift in the current store ({"id", "clock_in"}), or none; a failed
// request is the provider's error. Dropped when unwatched.
extern const FutureProvider<std::optional<QJsonObject>> openShiftCCProvider;

// The index of the shell tab shown (0 to 14); it starts at 0 and outlives one shell, so a new
// shell opens on the last tab (the shell's fallback corrects a tab the member may not open).
class NavTabNotifier : public Notifier<int> {
public:
    int build(Ref &) override { return 0; }
    void set(int index) { setState(index); }
};
extern const NotifierProvider<NavTabNotifier> navTabProvider;

// A counter from 0 that the dashboard's module permissions watch: a bump makes them read again
// (a staff screen bumps it when its member's role permissions change elsewhere).
class PermsVersionNotifier : public Notifier<int> {
public:
    int build(Ref &) override { return 0; }
    void bump() { setState(state() + 1); }
};
extern const NotifierProvider<PermsVersionNotifier> permsVersionProvider;

// What the counter offers, in the same order: active products priced above 0, and active
// products at 0 or below unless they are ingredients (category "Nguyên liệu" or type
// "ingredient").
QList<ProductModel> filterPosProducts(const QList<ProductModel> &products);
