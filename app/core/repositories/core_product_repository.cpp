/*
 * Reads, watches and edits a store's products through table requests and rpc functions. The cache,
 * the fetch numbers and the change stream sit in one shared block, which running coroutines and
 * open lists hold on to themselves. A write goes to the back end first; some writes then patch the
 * cached list, and a change signal is queued last. An open list answers the signal with the cached
 * products and a new fetch, and it also fetches on a timer. Fetches are numbered per store, so
 * results that arrive out of order cannot undo each other.
 */
#include "core/repositories/core_product_repository.h"
#include "core/repositories/no_store.h"

#include <QCoreApplication>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QUuid>
#include <QtDebug>

#include "core/services/paged_query.h"
#include "core/services/postgrest_query.h"
#include "core/services/supabase_client.h"
#include "core/services/app_services.h"
#include "core/utils/app_error.h"
#include "core/utils/await_guard.h"
#include "core/clock/clock.h"

using Products = QList<ProductModel>;

// Held by shared_ptr and copied into each coroutine and list that needs it, so a request still
// waiting when the repository is destroyed finds its cache and stream intact. Everything here is
// keyed by store id, so lists of different stores do not mix.
struct CoreProductRepository::Shared {
    ClientSource client;
    StoreInfoReader storeInfo;
    UuidGenerator uuid;
    QHash<QString, Products> cache;
    // Per store: the number of the last fetch started, and of the one whose list is cached, so a
    // slow fetch finishing after a newer one never puts an older list back.
    QHash<QString, quint64> fetchesStarted;
    QHash<QString, quint64> fetchCached;
    StreamController<QString> changes;

    // Gives the client of this moment. Methods that first await the store id call this after that
    // wait, because a reference taken before it could point to a client that has since been
    // replaced.
    SupabaseClient &requireClient() const {
        SupabaseClient *c = client ? client() : nullptr;
        if (!c) throw StateError(QStringLiteral("Chưa kết nối máy chủ"));
        return *c;
    }
};

namespace {

using namespace std::chrono_literals;
constexpr auto kRefreshEvery = 15s;

const QString kProductsTable = QStringLiteral("products");
const QString kStoreHeader = QStringLiteral("x-store-id");

using Shared = CoreProductRepository::Shared;

QCoro::Task<QString> currentStoreId(std::shared_ptr<Shared> shared) {
    const StoreInfo info = co_await shared->storeInfo();
    // No store becomes an empty string, so callers have a single case to test with `isEmpty()`.
    co_return info.storeId.value_or(QString());
}

// The store this request is for, written into the shared header so that later table requests
// carry it too.
void markStore(SupabaseClient &client, const QString &storeId) {
    if (!storeId.isEmpty()) client.setRestHeader(kStoreHeader, storeId);
}

QList<QStringList> chunksOf(const QStringList &ids) {
    QList<QStringList> out;
    // `mid` stops at the end of the list, so the last chunk may be shorter: with a chunk size of
    // 2, five ids would give 2, 2 and 1. An empty list gives no chunk and so no request.
    for (qsizetype i = 0; i < ids.size(); i += CoreProductRepository::kBatchChunk)
        out << ids.mid(i, CoreProductRepository::kBatchChunk);
    return out;
}

// Rows that do not read as products are left out one by one: one broken row must not hide the
// whole catalogue. Answers how many rows the page held.
qsizetype appendProducts(ProductRowReader &reader, const QByteArray &page, Products &products) {
    const ProductRowReader::Skipped skipped = [](const QString &id, const QString &message) {
        qDebug().noquote() << "[CoreProductRepo] skipped row " + id + ": " + message;
    };
    // An empty optional, not a count of zero, means the scanner could not take the page. A page
    // with no rows answers 0 here and does not reach the slower path below.
    if (const std::optional<qsizetype> rows = reader.readList(page, products, skipped)) return *rows;
    // Text the row scanner leaves is read as a document; anything but a list holds no rows.
    const QJsonArray rows = QJsonDocument::fromJson(page).array();
    for (const QJsonValue &row : rows) {
        // Only an AppException counts as a broken row. Anything else leaves the function and ends
        // the whole fetch.
        try {
            products.append(reader.read(row.toObject()));
        } catch (const AppException &e) {
            skipped(row.toObject().value(QLatin1String("id")).toString(), e.message());
        }
    }
    // Skipped rows are counted too: a page of 100 rows with 2 broken ones answers 100, although
    // `products` grew by 98. The caller thus learns the size of the page, not the number of usable
    // products.
    return rows.size();
}

QCoro::Task<qsizetype> readPage(SupabaseClient *client, QString storeId, int from, int to, ProductRowReader *reader,
                                Products *products) {
    PostgrestQuery query = client->from(kProductsTable);
    // The id breaks ties between equal names. Pages are separate requests cut by position, and
    // without a fixed order two products of the same name could swap places between them, so that
    // one is read twice and the other missed.
    query.select(QStringLiteral("*"))
        .eq(QStringLiteral("store_id"), storeId)
        .eq(QStringLiteral("is_deleted"), false)
        .order(QStringLiteral("name"), false, false)
        .order(QStringLiteral("id"), false)
        .range(from, to);
    const QByteArray page = co_await query.executeText();
    co_return appendProducts(*reader, page, *products);
}

// `products` and `reader` live in this coroutine's frame and the page function holds pointers to
// them, which stays valid because the paging is awaited before the frame ends. An exception from a
// page drops what was read so far, so the caller gets a full list or none.
QCoro::Task<Products> fetchAll(std::shared_ptr<Shared> shared, QString storeId) {
    SupabaseClient *client = &shared->requireClient();
    markStore(*client, storeId);
    Products products;
    ProductRowReader reader;
    std::function<QCoro::Task<qsizetype>(int, int)> page = [client, storeId, reader = &reader,
                                                             products = &products](int from, int to) {
        return readPage(client, storeId, from, to, reader, products);
    };
    co_await forEachPageRead(std::move(page));
    co_return products;
}

// One read of the store's list; the cache takes it unless a newer read already answered.
// Failures go to the console and answer nothing.
QCoro::Task<std::optional<Products>> fetchAndCache(std::shared_ptr<Shared> shared, QString storeId) {
    // Numbered before the wait, so the order is that of starting, not of finishing. If fetches 1
    // and 2 run together and 2 ends first, `fetchCached` is 2; then 1 ends, 1 < 2 holds, and its
    // list is dropped. If 1 ends first, both are taken in turn.
    const quint64 number = ++shared->fetchesStarted[storeId];
    try {
        Products products = co_await fetchAll(shared, storeId);
        if (number < shared->fetchCached.value(storeId)) co_return std::nullopt;
        shared->fetchCached[storeId] = number;
        // With nothing cached the comparison is false, so an empty first list is stored as well.
        // That keeps "read and empty" apart from "not read yet" for those who ask the cache with
        // `contains`.
        if (!CoreProductRepository::sameProductSnapshot(
                shared->cache.contains(storeId) ? &shared->cache[storeId] : nullptr, products))
            shared->cache.insert(storeId, products);
        co_return shared->cache.value(storeId);
    } catch (...) {
        qDebug().noquote() << "[CoreProductRepo] fetch error: " + errorText(std::current_exception());
    }
    co_return std::nullopt;
}

// One open list. It compares with what it gave last, not with the shared cache: a change that
// another list or a local patch already put into the cache must still reach this one.
struct Watch {
    std::shared_ptr<Shared> shared;
    std::shared_ptr<Stream<Products>::Handlers> handlers;
    QString storeId;
    // Set once when the listener cancels. Coroutines that were waiting then look at it before they
    // emit or start anything.
    bool cancelled = false;
    // Empty until the first emission, so that an empty first list still counts as new and reaches
    // the listener.
    std::optional<Products> last;
    ClockTimerPtr timer;
    StreamSubscription changes;

    void emitIfNew(const Products &products) {
        if (cancelled || CoreProductRepository::sameProductSnapshot(last ? &*last : nullptr, products)) return;
        // Stored before the handler runs: if the handler causes another emission, that one is
        // already compared with this list.
        last = products;
        if (handlers->onData) handlers->onData(products);
    }
};

// Started without being awaited, so it holds its own share of the watch until the fetch ends. A
// failed or outdated fetch gives no value, and the listener simply keeps the list it has.
QCoro::Task<> checkUpdate(std::shared_ptr<Watch> watch) {
    const std::optional<Products> products = co_await fetchAndCache(watch->shared, watch->storeId);
    if (products) watch->emitIfNew(*products);
}

void startRefresh(const std::shared_ptr<Watch> &watch) {
    // The watch owns the timer and the subscription, and their callbacks must not own the watch in
    // turn. With a shared_ptr in them the three would keep each other alive.
    std::weak_ptr<Watch> weak = watch;
    watch->timer = Clock::periodic(kRefreshEvery, [weak] {
        if (auto w = weak.lock(); w && !w->cancelled) checkUpdate(w);
    });
    watch->changes = watch->shared->changes.stream().listen([weak](const QString &storeId) {
        auto w = weak.lock();
        if (!w || w->cancelled || storeId != w->storeId) return;
        // A local patch shows at once; the read after it confirms it.
        if (w->shared->cache.contains(storeId)) w->emitIfNew(w->shared->cache.value(storeId));
        checkUpdate(w);
    });
}

QCoro::Task<> startWatch(std::shared_ptr<Watch> watch) {
    QString storeId;
    try {
        storeId = co_await currentStoreId(watch->shared);
    } catch (...) {
        qDebug().noquote() << "[CoreProductRepo] fetch error: " + errorText(std::current_exception());
    }
    if (watch->cancelled) co_return;
    // Also reached when reading the store id failed, since `storeId` is then still empty. The
    // listener gets one empty list and the end of the stream, and no refresh is started.
    if (storeId.isEmpty()) {
        auto handlers = watch->handlers;
        if (handlers->onData) handlers->onData(Products{});
        if (handlers->onDone) handlers->onDone();
        co_return;
    }
    watch->storeId = storeId;
    // A list that is already cached is shown without waiting for the network. The fetch below then
    // emits only if it brought something different.
    if (watch->shared->cache.contains(storeId)) watch->emitIfNew(watch->shared->cache.value(storeId));
    const std::optional<Products> first = co_await fetchAndCache(watch->shared, storeId);
    // Cancelling during the fetch finds no timer or subscription to stop yet. Without this check
    // `startRefresh` would set them up for a listener that has already left.
    if (watch->cancelled) co_return;
    // There are three outcomes: a fetched list is emitted if new; after a failure a cached list
    // already shown stays; after a failure with nothing shown an empty list goes out, so the
    // listener is not left waiting. The refresh started next tries again in each case.
    if (first) watch->emitIfNew(*first);
    else if (!watch->last) watch->emitIfNew(Products{});
    startRefresh(watch);
}

// Rebuilds the cached list row by row: `change` returns the product to keep, altered or not, or
// nothing to remove it. A store that is not cached stays that way, so a patch cannot create an
// entry that looks like a full list. `change` must not touch the cache itself, because an iterator
// into it is held throughout.
void patchCache(Shared &shared, const QString &storeId, const std::function<std::optional<ProductModel>(const ProductModel &)> &change) {
    auto it = shared.cache.find(storeId);
    if (it == shared.cache.end()) return;
    Products patched;
    patched.reserve(it->size());
    for (const ProductModel &p : *it)
        if (std::optional<ProductModel> kept = change(p)) patched.append(std::move(*kept));
    *it = std::move(patched);
}

// One chunk after the other, so no request carries more ids than the back end's URL limit.
QCoro::Task<> updateInChunks(SupabaseClient *client, QString storeId, QStringList productIds, QJsonObject values) {
    // The client is used again after each wait and may be gone by then, hence the check at the
    // start of every round. Chunks are independent requests: if the second of three fails, the
    // first stays written, the third is not sent, and the exception also skips the caller's cache
    // patch.
    const AwaitGuard live(client);
    for (const QStringList &chunk : chunksOf(productIds)) {
        live.require();
        PostgrestQuery query = client->from(kProductsTable);
        query.update(values).eq(QStringLiteral("store_id"), storeId).in(QStringLiteral("id"), QJsonArray::fromStringList(chunk));
        co_await query.execute();
    }
}

}  // namespace

CoreProductRepository::CoreProductRepository(ClientSource client, StoreInfoReader storeInfo, UuidGenerator uuid)
    : m_shared(std::make_shared<Shared>()) {
    m_shared->client = std::move(client);
    m_shared->storeInfo = std::move(storeInfo);
    // An empty generator is replaced here, so later code can call `uuid` without testing it.
    m_shared->uuid = uuid ? std::move(uuid) : UuidGenerator([] { return QUuid::createUuid().toString(QUuid::WithoutBraces); });
}

CoreProductRepository::CoreProductRepository(AppServices &services, UuidGenerator uuid)
    : CoreProductRepository(ClientSource([root = &services] { return root->client(); }),
                            StoreInfoReader([root = &services] { return StoreAuthService::getStoreInfo(root->preferencesPtr()); }),
                            std::move(uuid)) {}

std::shared_ptr<CoreProductRepository> CoreProductRepository::instance(AppServices &services) {
    AppServices *root = &services;
    return services.single<CoreProductRepository>([root] { return std::make_shared<CoreProductRepository>(*root); });
}

QCoro::Task<QString> CoreProductRepository::create(QString name, std::optional<QString> category, QString unit,
                                                   Decimal sellPrice, Decimal costPrice, CreateOptions options) {
    // Copied before the first wait. What follows works on the shared block, so the write can
    // finish even if the repository is destroyed meanwhile.
    auto shared = m_shared;
    const QString storeId = co_await currentStoreId(shared);
    if (storeId.isEmpty()) throw AppException(kNoStore);
    SupabaseClient &client = shared->requireClient();
    markStore(client, storeId);
    const QString id = shared->uuid();
    const QDateTime now = Clock::now();
    // Both stamps come from the same instant but differ in form: `created_at` is ISO text in UTC,
    // `updated_at` is a number of milliseconds since the epoch, as in the other product writes
    // here. Prices are rounded to whole amounts before they are sent, while the minimum stock and
    // the conversion rate keep their decimals.
    QJsonObject row{
        {QStringLiteral("id"), id},
        {QStringLiteral("store_id"), storeId},
        {QStringLiteral("name"), name},
        {QStringLiteral("sku"), QJsonValue::Null},
        {QStringLiteral("category"), category ? QJsonValue(*category) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("unit"), unit},
        {QStringLiteral("product_type"), options.productType},
        {QStringLiteral("stock_qty"), 0.0},
        {QStringLiteral("min_stock"), options.minStock.toJson()},
        {QStringLiteral("sell_price"), sellPrice.roundToWhole()},
        {QStringLiteral("cost_price"), costPrice.roundToWhole()},
        {QStringLiteral("image_url"), options.imageUrl ? QJsonValue(*options.imageUrl) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("station_code"), options.stationCode.value_or(QStringLiteral("nong"))},
        {QStringLiteral("is_available"), true},
        {QStringLiteral("is_active"), true},
        {QStringLiteral("is_deleted"), false},
        {QStringLiteral("is_topping"), options.isTopping},
        {QStringLiteral("conversion_rate"), options.conversionRate.toJson()},
        {QStringLiteral("conversion_unit"), options.conversionUnit},
        {QStringLiteral("created_at"), now.toUTC().toString(Qt::ISODateWithMs)},
        {QStringLiteral("updated_at"), now.toMSecsSinceEpoch()},
    };
    // The column is named only for a topping that has a unit; otherwise the key is absent and not
    // null.
    if (options.isTopping && options.toppingUnit) row.insert(QStringLiteral("topping_unit"), *options.toppingUnit);
    PostgrestQuery insert = client.from(kProductsTable);
    insert.insert(row);
    co_await insert.execute();
    // The new product is not put into the cache here. Open lists get it from the fetch that this
    // signal starts, and until then `cachedProducts` does not contain it.
    notifyChanged(shared, storeId);
    co_return id;
}

// Not a coroutine itself: it hands the shared block to the static-like worker and returns that
// task, so the running update does not refer to this object.
QCoro::Task<> CoreProductRepository::update(QString productId, QJsonObject changes) {
    return updateIn(m_shared, std::move(productId), std::move(changes));
}

QCoro::Task<> CoreProductRepository::updateIn(std::shared_ptr<Shared> shared, QString productId, QJsonObject changes) {
    const QString storeId = co_await currentStoreId(shared);
    SupabaseClient &client = shared->requireClient();
    markStore(client, storeId);
    // Replaces an `updated_at` given by the caller, so the stamp is that of this write.
    changes.insert(QStringLiteral("updated_at"), Clock::nowMs());
    PostgrestQuery query = client.from(kProductsTable);
    query.update(changes);
    if (!storeId.isEmpty()) query.eq(QStringLiteral("store_id"), storeId);
    query.eq(QStringLiteral("id"), productId);
    co_await query.execute();
    if (!storeId.isEmpty()) notifyChanged(shared, storeId);
}

// The row stays in the table and is only marked, and `readPage` leaves marked rows out. The store
// id is read here as well as in `updateIn`, because the cache patch needs it as its key.
QCoro::Task<> CoreProductRepository::softDelete(QString productId) {
    auto shared = m_shared;
    const QString storeId = co_await currentStoreId(shared);
    const QJsonObject hide{{QStringLiteral("is_deleted"), true}, {QStringLiteral("is_active"), false}};
    co_await updateIn(shared, productId, hide);
    patchCache(*shared, storeId, [&productId](const ProductModel &p) -> std::optional<ProductModel> {
        if (p.id == productId) return std::nullopt;
        return p;
    });
    if (!storeId.isEmpty()) notifyChanged(shared, storeId);
}

Stream<QList<ProductModel>> CoreProductRepository::watchAll() const {
    auto shared = m_shared;
    // Each watch has its own state and last list, while the cache and the change stream are
    // shared. `startWatch` is not awaited and reports through the handlers. The cancel function
    // returned here holds the watch strongly, which keeps it alive between refreshes, when the
    // callbacks have only weak pointers.
    return Stream<Products>([shared](std::shared_ptr<Stream<Products>::Handlers> handlers) -> std::function<void()> {
        auto watch = std::make_shared<Watch>();
        watch->shared = shared;
        watch->handlers = handlers;
        startWatch(watch);
        return [watch] {
            // The flag comes first and covers what cannot be stopped: a fetch in progress still
            // ends, then sees it and emits nothing. The timer is tested because cancelling may
            // come before `startRefresh` has made one.
            watch->cancelled = true;
            if (watch->timer) watch->timer->cancel();
            watch->changes.cancel();
        };
    });
}

bool CoreProductRepository::sameProductSnapshot(const QList<ProductModel> *previous, const QList<ProductModel> &next) {
    // Every field counts, the unit conversion included: a list that missed a conversion-only
    // edit would hand the old conversion to the next save.
    return previous && *previous == next;
}

void CoreProductRepository::notifyDataChanged(const QString &storeId) const { notifyChanged(m_shared, storeId); }

void CoreProductRepository::notifyChanged(const std::shared_ptr<Shared> &shared, const QString &storeId) {
    if (shared->changes.isClosed()) return;
    // Delivered from the event loop: the writer finishes (and patches the cache) before any
    // list reacts.
    std::weak_ptr<Shared> weak = shared;
    // The queued call runs in the thread of the application object. It holds only a weak pointer,
    // so a pending signal does not prolong the life of the shared block and does nothing once that
    // is gone.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [weak, storeId] {
            if (auto shared = weak.lock()) shared->changes.add(storeId);
        },
        Qt::QueuedConnection);
}

QCoro::Task<> CoreProductRepository::batchUpdateCategory(QString storeId, QStringList productIds,
                                                         std::optional<QString> category) {
    // No category is written as null, so the column is named in the request in either case.
    const QJsonValue value = category ? QJsonValue(*category) : QJsonValue(QJsonValue::Null);
    std::function<ProductModel(const ProductModel &)> change = [category](const ProductModel &p) {
        return p.copyWith(category);
    };
    const QString column = QStringLiteral("category");
    co_await batchUpdate(storeId, productIds, column, value, std::move(change));
}

QCoro::Task<> CoreProductRepository::batchUpdateAvailability(QString storeId, QStringList productIds, bool available) {
    std::function<ProductModel(const ProductModel &)> change = [available](const ProductModel &p) {
        return p.copyWith(std::nullopt, available);
    };
    const QString column = QStringLiteral("is_available");
    const QJsonValue value(available);
    co_await batchUpdate(storeId, productIds, column, value, std::move(change));
}

// Sets one column to one value for many products. The edit comes in two forms that must agree:
// `value` for the back end and `change` for the cached copies. The cache is patched only after
// every chunk has succeeded; an exception before that leaves it as it was and sends no signal.
QCoro::Task<> CoreProductRepository::batchUpdate(QString storeId, QStringList productIds, QString column, QJsonValue value,
                                                 std::function<ProductModel(const ProductModel &)> change) {
    // Returns before a client is needed, so an empty selection does not fail when there is no
    // connection.
    if (productIds.isEmpty()) co_return;
    auto shared = m_shared;
    // Taken once, so all rows of the batch carry the same stamp even when they go out in several
    // chunks.
    const qint64 now = Clock::nowMs();
    SupabaseClient &client = shared->requireClient();
    markStore(client, storeId);
    const QJsonObject values{{column, value}, {QStringLiteral("updated_at"), now}};
    co_await updateInChunks(&client, storeId, productIds, values);
    patchCache(*shared, storeId, [&](const ProductModel &p) -> std::optional<ProductModel> {
        return productIds.contains(p.id) ? change(p) : p;
    });
    notifyChanged(shared, storeId);
}

// Tries one rpc call with all the ids and falls back to chunked table updates if that does not
// report success. Repeating the work is harmless, since the fallback sets the same fixed flags on
// the same rows. Only a failure of the fallback reaches the caller.
QCoro::Task<> CoreProductRepository::batchSoftDelete(QStringList productIds) {
    if (productIds.isEmpty()) co_return;
    auto shared = m_shared;
    const QString storeId = co_await currentStoreId(shared);
    if (storeId.isEmpty()) throw AppException(kNoStore);
    SupabaseClient &client = shared->requireClient();
    const AwaitGuard live(&client);
    markStore(client, storeId);
    const qint64 now = Clock::nowMs();
    bool done = false;
    try {
        const QJsonObject params{{QStringLiteral("p_store_id"), storeId}, {QStringLiteral("p_product_ids"), QJsonArray::fromStringList(productIds)}};
        PostgrestQuery call = client.rpc(QStringLiteral("batch_soft_delete_products_v1"), params);
        const PostgrestResponse answer = co_await call.execute();
        // An answer that is no object turns into an empty one here, so it leaves `done` false just
        // as an explicit refusal or an exception does.
        done = answer.data.toObject().value(QStringLiteral("success")) == QJsonValue(true);
    } catch (...) {
        qDebug().noquote() << "[CoreProductRepo] RPC batch_soft_delete_products_v1 fallback: "
                                  + errorText(std::current_exception());
    }
    if (!done) {
        const QJsonObject values{{QStringLiteral("is_deleted"), true},
                                 {QStringLiteral("is_active"), false},
                                 {QStringLiteral("updated_at"), now}};
        // The client may have gone during the rpc call, and the exception handler above would have
        // hidden that. The check has to come before the pointer is passed on.
        live.require();
        co_await updateInChunks(&client, storeId, productIds, values);
    }
    patchCache(*shared, storeId, [&](const ProductModel &p) -> std::optional<ProductModel> {
        if (productIds.contains(p.id)) return std::nullopt;
        return p;
    });
    notifyChanged(shared, storeId);
}

// `delta` is the change and not the new quantity: -3 takes three off whatever the back end holds
// at that moment. The cached quantity is not patched; open lists learn the result from the fetch
// after the signal.
QCoro::Task<> CoreProductRepository::updateStockQty(QString productId, Decimal delta) {
    auto shared = m_shared;
    const QString storeId = co_await currentStoreId(shared);
    SupabaseClient &client = shared->requireClient();
    markStore(client, storeId);
    // Read-then-write from the device would lose a change made in between on another device; the
    // key makes a resend of this one change (after a lost answer) count once.
    const QJsonObject params{{QStringLiteral("p_store_id"), storeId.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(storeId)},
                             {QStringLiteral("p_product_id"), productId},
                             {QStringLiteral("p_delta"), delta.toJson()},
                             {QStringLiteral("p_request_key"), QUuid::createUuid().toString(QUuid::WithoutBraces)}};
    // The key belongs to this one call. A caller that invokes the method again gets a new key, and
    // that counts as a second change.
    PostgrestQuery call = client.rpc(QStringLiteral("apply_stock_delta_v1"), params);
    const PostgrestResponse response = co_await call.execute();
    const QJsonObject answer = response.data.toObject();
    if (answer.value(QStringLiteral("success")) == QJsonValue(true)) {
        if (!storeId.isEmpty()) notifyChanged(shared, storeId);
        co_return;
    }
    const QString code = answer.value(QStringLiteral("error_code")).toString();
    // A product that no longer exists has no stock to correct, so this ends quietly and without a
    // signal. Other codes throw, with the back end's message if there is one.
    if (code == QLatin1String("NOT_FOUND")) co_return;
    const QString message = answer.value(QStringLiteral("message")).toString();
    throw AppException(message.isEmpty() ? QStringLiteral("Không cập nhật được tồn kho") : message);
}

// Asks the back end and not the cache, and does not filter on `is_deleted`, so a product hidden
// from the lists can still be found by its id.
QCoro::Task<std::optional<ProductModel>> CoreProductRepository::getById(QString productId) {
    auto shared = m_shared;
    const QString storeId = co_await currentStoreId(shared);
    SupabaseClient &client = shared->requireClient();
    markStore(client, storeId);
    PostgrestQuery query = client.from(kProductsTable);
    query.select(QStringLiteral("*")).eq(QStringLiteral("id"), productId);
    if (!storeId.isEmpty()) query.eq(QStringLiteral("store_id"), storeId);
    query.maybeSingle();
    const PostgrestResponse response = co_await query.execute();
    // When no row matches there is no object in the answer, and that is reported as an empty
    // optional, not as an error.
    if (!response.data.isObject()) co_return std::nullopt;
    co_return ProductModel::fromMap(response.data.toObject());
}

// An empty optional means that no list has been cached for this store; an empty list means that it
// was read and holds no products.
std::optional<QList<ProductModel>> CoreProductRepository::cachedProducts(const QString &storeId) const {
    if (!m_shared->cache.contains(storeId)) return std::nullopt;
    return m_shared->cache.value(storeId);
}

QCoro::Task<QString> CoreProductRepository::readStoreId() const {
    co_return co_await ::currentStoreId(m_shared);
}

// The header is set on the shared client and not just for this caller: it stays in force for later
// table requests until another store is marked.
SupabaseClient &CoreProductRepository::clientForStore(const QString &storeId) const {
    SupabaseClient &client = m_shared->requireClient();
    markStore(client, storeId);
    return client;
}

// Bypasses the cache and the fetch numbers, so open lists do not notice this read. Unlike
// `fetchAndCache` it lets failures through to the caller.
QCoro::Task<QList<ProductModel>> CoreProductRepository::fetchStoreProducts(QString storeId) const {
    co_return co_await fetchAll(m_shared, storeId);
}
