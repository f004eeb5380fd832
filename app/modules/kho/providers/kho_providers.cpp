/*
 * Wires the data behind the stock screens. A repository stream of all stock is the source, and the
 * low and out-of-stock providers filter its latest state without a request of their own. Figures,
 * recipe ids and suppliers are single reads, and the figures are read again when the stock list or
 * the recipe ids change. The three small coroutines take the repository as a shared pointer by
 * value, so it stays alive until the answer is in.
 */
#include "modules/kho/providers/kho_providers.h"

#include <algorithm>

#include "core/providers/app_providers.h"
#include "core/providers/container/ref.h"
#include "modules/kho/repository/kho_repository.h"

namespace {

QCoro::Task<QSet<QString>> recipeIdsOf(std::shared_ptr<KhoRepository> repo) { co_return co_await repo->recipeProductIds(); }

QCoro::Task<KhoStats> statsOf(std::shared_ptr<KhoRepository> repo, QSet<QString> recipeIds) {
    co_return co_await repo->getStats(recipeIds);
}

QCoro::Task<QList<SupplierModel>> suppliersOf(std::shared_ptr<KhoRepository> repo) {
    co_return co_await repo->fetchSuppliers();
}

template <class Keep>
AsyncValue<QList<StockItem>> filtered(const AsyncValue<QList<StockItem>> &all, Keep keep) {
    const QList<StockItem> *items = all.valueOrNull();
    // Loading and error states pass through unchanged, so a screen on a filtered list can still
    // show them. An error that also carries an older list is passed on with that list unfiltered.
    if (!items || all.hasError()) return all;
    QList<StockItem> out;
    for (const StockItem &i : *items)
        if (keep(i)) out << i;
    return AsyncValue<QList<StockItem>>::data(out);
}

}  // namespace

const StreamProvider<QList<StockItem>> allStockProvider{
    QStringLiteral("allStockProvider"), [](Ref &ref) { return ref.watch(khoRepositoryProvider)->watchAllStock(); },
    ProviderLifetime::AutoDispose};

const Provider<AsyncValue<QList<StockItem>>> lowStockKhoProvider{
    QStringLiteral("lowStockKhoProvider"), [](Ref &ref) { return lowStockOf(ref.watch(allStockProvider)); },
    ProviderLifetime::AutoDispose};

const Provider<AsyncValue<QList<StockItem>>> outOfStockProvider{
    QStringLiteral("outOfStockProvider"), [](Ref &ref) { return outOfStockOf(ref.watch(allStockProvider)); },
    ProviderLifetime::AutoDispose};

const FutureProvider<QSet<QString>> recipeProductIdsProvider{
    QStringLiteral("recipeProductIdsProvider"),
    [](Ref &ref) { return recipeIdsOf(ref.read(khoRepositoryProvider)); }, ProviderLifetime::AutoDispose};

// Rebuilt by every new stock list: a product written anywhere changes the figures.
const FutureProvider<KhoStats> khoStatsProvider{
    QStringLiteral("khoStatsProvider"),
    [](Ref &ref) {
        // The value is dropped on purpose: the watch alone makes this provider depend on the stock
        // stream.
        ref.watch(allStockProvider);
        const AsyncValue<QSet<QString>> &ids = ref.watch(recipeProductIdsProvider);
        // While the recipe ids have no value, the figures are asked for with an empty set; the
        // watch above asks again once the ids arrive.
        const QSet<QString> recipeIds = ids.valueOrNull() ? *ids.valueOrNull() : QSet<QString>();
        return statsOf(ref.read(khoRepositoryProvider), recipeIds);
    },
    ProviderLifetime::AutoDispose};

const FutureProvider<QList<SupplierModel>> suppliersProvider{
    QStringLiteral("suppliersProvider"), [](Ref &ref) { return suppliersOf(ref.read(khoRepositoryProvider)); },
    ProviderLifetime::AutoDispose};

const StreamProvider<QList<PurchaseOrderModel>> purchaseOrdersProvider{
    QStringLiteral("purchaseOrdersProvider"),
    [](Ref &ref) { return ref.watch(khoRepositoryProvider)->watchPurchaseOrders(); }, ProviderLifetime::AutoDispose};

QList<StockItem> lowStockItems(const QList<StockItem> &items) {
    QList<StockItem> out;
    for (const StockItem &i : items)
        if (i.isLow()) out << i;
    return out;
}

QList<StockItem> outOfStockItems(const QList<StockItem> &items) {
    QList<StockItem> out;
    for (const StockItem &i : items)
        if (i.isOut()) out << i;
    return out;
}

QList<StockItem> warningItems(const QList<StockItem> &items) {
    QList<StockItem> out = lowStockItems(items);
    // Low items Trà with 0, Bột with 3 and Sữa with -1 come out as Sữa, Trà, Bột: the two at or
    // below 0 lead, then names decide. The comparison goes by character code, not by Vietnamese
    // alphabet, so Đ sorts after Z. Equal names keep the source's order because the sort is
    // stable.
    std::stable_sort(out.begin(), out.end(), [](const StockItem &a, const StockItem &b) {
        const bool aOut = a.stockQty <= 0;
        const bool bOut = b.stockQty <= 0;
        if (aOut != bOut) return aOut;
        return QString::compare(a.name, b.name, Qt::CaseSensitive) < 0;
    });
    return out;
}

AsyncValue<QList<StockItem>> lowStockOf(const AsyncValue<QList<StockItem>> &all) {
    return filtered(all, [](const StockItem &i) { return i.isLow(); });
}

AsyncValue<QList<StockItem>> outOfStockOf(const AsyncValue<QList<StockItem>> &all) {
    return filtered(all, [](const StockItem &i) { return i.isOut(); });
}
