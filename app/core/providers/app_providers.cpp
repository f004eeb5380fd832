/*
 * Defines the application's shared providers on top of the container's services. Repository
 * providers hand out objects that outlive a session, so the providers that read store data depend
 * on sessionProvider themselves in order to start again for another account or store. Products
 * flow from the repository's stream through filterPosProducts to the counter's list, and module
 * lists are one-shot tasks wrapped as streams. Shop name and loyalty rate are cached and
 * invalidated by a session listener instead of being rebuilt on each session value.
 */
#include "core/providers/app_providers.h"

#include <QUuid>

#include "core/providers/container/provider_container.h"
#include "core/providers/container/ref.h"
#include "core/repositories/app_settings_repository.h"
#include "core/repositories/ban_repository.h"
#include "core/repositories/core_customer_repository.h"
#include "core/repositories/core_product_repository.h"
#include "core/repositories/finance_repository.h"
#include "modules/kho/repository/kho_repository.h"
#include "core/repositories/kitchen_repository.h"
#include "core/repositories/module_repository.h"
#include "core/services/postgrest_query.h"
#include "core/services/supabase_client.h"
#include "core/services/supabase_service.h"
#include "core/services/app_services.h"
#include "core/providers/session_provider.h"
#include "core/utils/app_error.h"

namespace {

// The returned function keeps no state, so each repository can hold its own copy; each call gives
// a new random UUID of 36 characters, hyphens included.
std::function<QString()> uuidGenerator() {
    return [] { return QUuid::createUuid().toString(QUuid::WithoutBraces); };
}

// A stream of the one result of `start()`, started when it is listened to.
template <class T>
Stream<T> streamOfTask(std::function<QCoro::Task<T>()> start) {
    return Stream<T>([start](std::shared_ptr<typename Stream<T>::Handlers> handlers) -> std::function<void()> {
        // This coroutine lambda captures nothing, because its closure is a temporary that is gone
        // once the task first suspends. The task and the handlers come in as parameters, which are
        // moved or copied into the coroutine frame and live until it ends.
        [](QCoro::Task<T> task, std::shared_ptr<typename Stream<T>::Handlers> h) -> QCoro::Task<> {
            std::optional<T> value;
            std::exception_ptr error;
            // Only the awaiting sits inside the try: the handlers are called after it, so an
            // exception thrown by onData is not mistaken for a failure of the task and sent to
            // onError.
            try {
                value.emplace(co_await std::move(task));
            } catch (...) {
                error = std::current_exception();
            }
            // A cancelled listen has emptied the handlers.
            if (value && h->onData) h->onData(*value);
            if (error && h->onError) h->onError(error);
        }(start(), handlers);
        // The empty function means cancelling has no work of its own here: a task already started
        // runs to its end, and its result is dropped.
        return {};
    });
}

// The shared pointer is taken by value so that the repository stays alive while getAll is
// suspended. The result keeps getAll's order.
QCoro::Task<QList<ModuleConfig>> activeOnly(std::shared_ptr<ModuleRepository> repository) {
    const QList<ModuleConfig> all = co_await repository->getAll();
    QList<ModuleConfig> active;
    for (const ModuleConfig &m : all)
        if (m.isActive) active << m;
    co_return active;
}

// Whose store a value belongs to: the account and its current store (none when signed out).
std::optional<std::pair<QString, std::optional<QString>>> storeScope(const std::optional<SessionData> &session) {
    // Two scopes are equal only if both account and store match: going from store "a" to "b" under
    // one account differs, while a session change in other fields compares equal and keeps the
    // cached setting.
    if (!session) return std::nullopt;
    return std::make_pair(session->userId, session->storeId);
}

// A store's own setting, computed once for the session's store and dropped when the account or
// its store changes (sign-out, a store switch): kept across them it would show, and save, another
// store's value. The read names the session's store itself: the preferences and the "x-store-id"
// header that the repository would otherwise follow still name the old store at that moment.
// Without a store in the session there is nothing to read (nullptr: the defaults).
std::shared_ptr<AppSettingsRepository> storeSettings(Ref &ref, const ProviderBase &self) {
    // The listener runs after this build has returned, so it captures the container and the
    // provider instead of the Ref. Both callers pass a global provider, which keeps the second
    // pointer valid.
    ProviderContainer *container = &ref.container();
    const ProviderBase *provider = &self;
    ref.listen(sessionProvider, [container, provider](const std::optional<SessionData> &previous,
                                                      const std::optional<SessionData> &next) {
        if (storeScope(previous) != storeScope(next)) container->invalidate(*provider);
    });
    // The value is unused; the watch makes the setting recompute when the settings repository
    // provider is rebuilt.
    ref.watch(settingsRepositoryProvider);
    const std::optional<SessionData> &session = ref.read(sessionProvider);
    if (!session || session->storeId.value_or(QString()).isEmpty()) return nullptr;
    return std::make_shared<AppSettingsRepository>(appServices(ref), session->storeId);
}

QCoro::Task<std::optional<QJsonObject>> readOpenShift(SupabaseClient *client, QString userId, QString storeId) {
    // Since this is a coroutine, the throw does not reach the caller directly: it is stored in the
    // task and surfaces as the provider's error when awaited.
    if (!client) throw StateError(QStringLiteral("Chưa kết nối máy chủ"));
    // A shift is open while its clock_out is null. Sorting and limit(1) reduce several open shifts
    // to a single row, and maybeSingle accepts that there may be none.
    PostgrestQuery query = client->from(QStringLiteral("staff_shifts"));
    query.select(QStringLiteral("id,clock_in"))
        .eq(QStringLiteral("user_id"), userId)
        .eq(QStringLiteral("store_id"), storeId)
        .is(QStringLiteral("clock_out"), QJsonValue())
        .order(QStringLiteral("clock_in"), false)
        .limit(1)
        .maybeSingle();
    const PostgrestResponse response = co_await query.execute();
    // Without a matching row the data is not an object, which counts as "no open shift" and not as
    // a failure.
    if (!response.data.isObject()) co_return std::nullopt;
    co_return response.data.toObject();
}

}  // namespace

QList<ProductModel> filterPosProducts(const QList<ProductModel> &products) {
    QList<ProductModel> offered;
    for (const ProductModel &p : products) {
        if (!p.isActive) continue;
        // Price is tested before category, so an active "Nguyên liệu" item priced 5000 is offered,
        // the same item at 0 is dropped, and a dish at 0 is still offered.
        if (p.sellPrice > 0) {
            offered << p;
            continue;
        }
        if (p.category == QStringLiteral("Nguyên liệu") || p.productType == QStringLiteral("ingredient")) continue;
        offered << p;
    }
    return offered;
}

const Provider<std::shared_ptr<CoreProductRepository>> productRepositoryProvider{
    QStringLiteral("productRepositoryProvider"), [](Ref &ref) { return CoreProductRepository::instance(appServices(ref)); }};

const Provider<std::shared_ptr<KhoRepository>> khoRepositoryProvider{
    QStringLiteral("khoRepositoryProvider"), [](Ref &ref) {
        // Watching the product provider gives this repository the same product repository instance
        // that the product streams use.
        return std::make_shared<KhoRepository>(ref.watch(productRepositoryProvider), uuidGenerator());
    }};

const Provider<std::shared_ptr<CoreCustomerRepository>> customerRepositoryProvider{
    QStringLiteral("customerRepositoryProvider"),
    [](Ref &ref) { return std::make_shared<CoreCustomerRepository>(appServices(ref), uuidGenerator()); }};

const Provider<std::shared_ptr<BanRepository>> banRepositoryProvider{
    QStringLiteral("banRepositoryProvider"), [](Ref &ref) { return std::make_shared<BanRepository>(appServices(ref)); }};

const Provider<std::shared_ptr<KitchenRepository>> kitchenRepositoryProvider{
    QStringLiteral("kitchenRepositoryProvider"), [](Ref &ref) { return std::make_shared<KitchenRepository>(appServices(ref)); }};

const Provider<std::shared_ptr<FinanceRepository>> financeRepositoryProvider{
    QStringLiteral("financeRepositoryProvider"),
    [](Ref &ref) { return std::make_shared<FinanceRepository>(appServices(ref), uuidGenerator()); }};

// Built without a store id, unlike the store-bound instances that storeSettings creates for the
// cached settings.
const Provider<std::shared_ptr<AppSettingsRepository>> settingsRepositoryProvider{
    QStringLiteral("settingsRepositoryProvider"), [](Ref &ref) { return std::make_shared<AppSettingsRepository>(appServices(ref)); }};

const Provider<std::shared_ptr<ModuleRepository>> moduleRepositoryProvider{
    QStringLiteral("moduleRepositoryProvider"), [](Ref &ref) {
        return std::make_shared<ModuleRepository>(appServices(ref), uuidGenerator());
    }};

const StreamProvider<QList<ProductModel>> allProductsProvider{
    QStringLiteral("allProductsProvider"),
    [](Ref &ref) {
        // Watched only for its effect: the repository outlives a session change, so without this
        // line the stream opened for the previous store would stay in use.
        ref.watch(sessionProvider);
        return ref.watch(productRepositoryProvider)->watchAll();
    },
    ProviderLifetime::AutoDispose};

const Provider<AsyncValue<QList<ProductModel>>> posProductsProvider{
    QStringLiteral("posProductsProvider"),
    [](Ref &ref) {
        const AsyncValue<QList<ProductModel>> &all = ref.watch(allProductsProvider);
        if (const QList<ProductModel> *products = all.valueOrNull())
            return AsyncValue<QList<ProductModel>>::data(filterPosProducts(*products));
        // Reached only while loading or after an error, both of which carry no list to filter.
        return all;
    },
    ProviderLifetime::AutoDispose};

const StreamProvider<QList<ModuleConfig>> allModulesProvider{
    QStringLiteral("allModulesProvider"), [](Ref &ref) {
        ref.watch(sessionProvider);
        std::shared_ptr<ModuleRepository> repository = ref.read(moduleRepositoryProvider);
        return streamOfTask<QList<ModuleConfig>>([repository] { return repository->getAll(); });
    }};

// Calls getAll itself and does not derive from allModulesProvider, so invalidating one of the two
// leaves the other as it was.
const StreamProvider<QList<ModuleConfig>> activeModulesProvider{
    QStringLiteral("activeModulesProvider"), [](Ref &ref) {
        ref.watch(sessionProvider);
        std::shared_ptr<ModuleRepository> repository = ref.read(moduleRepositoryProvider);
        return streamOfTask<QList<ModuleConfig>>([repository] { return activeOnly(repository); });
    }};

const FutureProvider<QString> shopNameProvider{
    QStringLiteral("shopNameProvider"), [](Ref &ref) -> QCoro::Task<QString> {
        // storeSettings is evaluated as the argument, before the coroutine body starts, so the Ref
        // is not touched after a suspension; the frame then owns the repository until the read
        // ends.
        return [](std::shared_ptr<AppSettingsRepository> repository) -> QCoro::Task<QString> {
            if (!repository) co_return AppSettingsRepository::defaultShopName();
            co_return co_await repository->shopName();
        }(storeSettings(ref, shopNameProvider));
    }};

// Has its own listener and its own repository instance, so invalidating the shop name does not
// recompute the rate.
const FutureProvider<double> loyaltyRateProvider{
    QStringLiteral("loyaltyRateProvider"), [](Ref &ref) -> QCoro::Task<double> {
        return [](std::shared_ptr<AppSettingsRepository> repository) -> QCoro::Task<double> {
            if (!repository) co_return AppSettingsRepository::kDefaultLoyaltyRate;
            co_return co_await repository->loyaltyRate();
        }(storeSettings(ref, loyaltyRateProvider));
    }};

const FutureProvider<std::optional<QJsonObject>> openShiftCCProvider{
    QStringLiteral("openShiftCCProvider"),
    [](Ref &ref) -> QCoro::Task<std::optional<QJsonObject>> {
        // Watched, not listened to as in storeSettings: each new session value asks for the shift
        // again, even with account and store unchanged.
        const std::optional<SessionData> &session = ref.watch(sessionProvider);
        if (!session || session->userId.isEmpty()) {
            return []() -> QCoro::Task<std::optional<QJsonObject>> { co_return std::nullopt; }();
        }
        // The session is a reference into the container, so the ids are passed by value and the
        // running request holds its own copies.
        return readOpenShift(appServices(ref).client(), session->userId, session->storeId.value_or(QString()));
    },
    ProviderLifetime::AutoDispose};

// Neither notifier's build reads its Ref, so a session change does not reset the tab index or the
// counter.
const NotifierProvider<NavTabNotifier> navTabProvider{QStringLiteral("navTabProvider")};
const NotifierProvider<PermsVersionNotifier> permsVersionProvider{QStringLiteral("permsVersionProvider")};
