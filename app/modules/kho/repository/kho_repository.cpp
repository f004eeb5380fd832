/*
 * Serves stock figures, the stock ledger, stock changes and suppliers for the current store. The
 * repository's coroutines await the store id from the shared product catalogue, take the client
 * for that store, then await a table query or a server function. Stock changes go through server
 * functions keyed by a movement id, and after a success the catalogue is told its data changed, so
 * its listeners can follow. The file-local helpers build the queries and do the summing, which
 * keeps the figures the same from models and from raw rows. StockReceiptKeeper supplies the key a
 * receipt must carry before it is passed to receiveStock.
 */
#include "modules/kho/repository/kho_repository.h"
#include "core/utils/decimal_ratio.h"
#include "core/repositories/no_store.h"
#include "core/utils/json_values.h"
#include "core/utils/quantity_formatter.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QUuid>
#include <vector>
#include <QtDebug>

#include "core/repositories/core_product_repository.h"
#include "modules/kho_chuyen_nghiep/repository/recipe_product_ids.h"
#include "core/services/paged_query.h"
#include "core/services/postgrest_query.h"
#include "core/services/supabase_client.h"
#include "core/utils/app_error.h"
#include "core/utils/app_logger.h"

namespace {

// Shared by the supplier read, insert and update, so the three address the same table.
const QString kSuppliers = QStringLiteral("suppliers");

// Exact while the factors carry at most six decimals between them (stock three, costs two).

QCoro::Task<QJsonArray> readSupplierPage(SupabaseClient *client, QString storeId, int from, int to) {
    PostgrestQuery query = client->from(kSuppliers);
    // Soft-deleted suppliers are filtered out by the server. Names can repeat, so the id breaks
    // ties; without it, equal names could change places between two page reads and a supplier
    // could be returned twice or missed.
    query.select(QStringLiteral("*"))
        .eq(QStringLiteral("store_id"), storeId)
        .eq(QStringLiteral("is_deleted"), false)
        .order(QStringLiteral("name"), false, false)
        .order(QStringLiteral("id"), false)
        .range(from, to);
    const PostgrestResponse response = co_await query.execute();
    co_return response.data.toArray();
}

// Reads one slice of the ledger. With a product id it is that product's ledger, with nullopt the
// whole store's. Both range ends are included, so 0 to 49 asks for 50 rows. The parameters are
// taken by value because a coroutine outlives the expression that started it.
QCoro::Task<QJsonArray> readMovementPage(SupabaseClient *client, QString storeId, std::optional<QString> productId,
                                         int from, int to) {
    PostgrestQuery query = client->from(QStringLiteral("stock_movements"));
    query.select(QStringLiteral("id,product_id,delta,reason,note,created_at")).eq(QStringLiteral("store_id"), storeId);
    if (productId) query.eq(QStringLiteral("product_id"), *productId);
    // Movements booked at the same instant are ordered by id, so a cut at the limit falls in the
    // same place on each read.
    query.order(QStringLiteral("created_at"), false).order(QStringLiteral("id"), false).range(from, to);
    const PostgrestResponse response = co_await query.execute();
    co_return response.data.toArray();
}

// Only what the four figures are made of: a fifth of the catalogue's columns, so the gateway
// writes and the client parses a fraction of a full read.
const QString kStatColumns = QStringLiteral("id,stock_qty,min_stock,cost_price,cost_price_latest");

// Reads one page starting at row `from`. The range includes its end, hence the minus 1: the next
// page starts at from + kPageSize with no overlap. The order by id is what lets separately
// requested pages fit together. The count is asked for only on request, since one answer with the
// total is enough.
QCoro::Task<PostgrestResponse> readStatPage(SupabaseClient *client, QString storeId, int from, bool withCount) {
    PostgrestQuery query = client->from(QStringLiteral("products"));
    query.select(kStatColumns)
        .eq(QStringLiteral("store_id"), storeId)
        .eq(QStringLiteral("is_deleted"), false)
        .order(QStringLiteral("id"), true)
        .range(from, from + kPageSize - 1);
    if (withCount) query.count();
    co_return co_await query.execute();
}

// Every page of the figures' rows. The first page brings the total, so the others are asked for
// at once and the gateway's workers answer them side by side; a store that grew meanwhile is read
// on page by page until a short page, as a plain paged read would.
QCoro::Task<QJsonArray> readStatRows(SupabaseClient *client, QString storeId) {
    const AwaitGuard live(client);
    const PostgrestResponse first = co_await readStatPage(client, storeId, 0, true);
    // The client is a raw pointer, so the guard is checked after the wait and before the client is
    // used again.
    live.require();
    QJsonArray rows = first.data.toArray();
    // A page that isn't full is the last one, so a small store costs a single request.
    if (rows.size() < kPageSize) co_return rows;
    // Without a count the total equals the rows in hand, the loop below starts no page, and the
    // rest is read one page after another.
    const qint64 total = first.count.value_or(rows.size());
    std::vector<QCoro::Task<PostgrestResponse>> pages;
    // If a page held 1000 rows and the total were 2500, this would start reads at 1000 and 2000.
    // The tasks begin running when they are created, so storing them before the first await is
    // what makes them overlap.
    for (qint64 from = kPageSize; from < total; from += kPageSize)
        pages.push_back(readStatPage(client, storeId, int(from), false));
    qsizetype last = kPageSize;
    // Awaited in the order they were created, whichever answer arrives first, so the rows keep
    // their order by id.
    for (QCoro::Task<PostgrestResponse> &page : pages) {
        const PostgrestResponse answer = co_await page;
        const QJsonArray part = answer.data.toArray();
        for (const QJsonValue &row : part) rows.append(row);
        last = part.size();
    }
    // Runs only while the last page read was full. A total that is an exact multiple of the page
    // size therefore costs one more read, which comes back empty and ends the loop.
    for (int from = int(rows.size()); last == kPageSize; from += kPageSize) {
        live.require();
        const PostgrestResponse answer = co_await readStatPage(client, storeId, from, false);
        const QJsonArray part = answer.data.toArray();
        for (const QJsonValue &row : part) rows.append(row);
        last = part.size();
    }
    co_return rows;
}

// Adds one product to the running figures. The three counters come before the early return, so
// products with a recipe and products with no stock are still counted and only their value is left
// out. For example, stock 2.5 with latest cost 0 and average cost 10000 adds 25000; with latest
// cost 12000 it adds 30000.
void addToStats(KhoStats &stats, const QString &id, Decimal stock, Decimal minimum, Decimal cost, Decimal latest,
                const QSet<QString> &recipeProductIds) {
    ++stats.totalProducts;
    if (StockItem::isLowStock(minimum, stock)) ++stats.lowCount;
    if (StockItem::isOutOfStock(minimum, stock)) ++stats.outCount;
    if (recipeProductIds.contains(id) || stock <= 0) return;
    stats.stockValue += decimalProduct(stock, latest > 0 ? latest : cost);
}

// A figure column as the catalogue reads it: absent or null is 0, anything else not a number
// makes the row one the catalogue leaves out.
bool readFigure(const QJsonObject &row, QLatin1StringView column, Decimal &target) {
    const QJsonValue v = row.value(column);
    if (v.isNull() || v.isUndefined()) return true;
    const std::optional<Decimal> d = Decimal::fromJson(v);
    if (!d) return false;
    target = *d;
    return true;
}

// Gives one movement per row in the order received, so the server's sorting carries through to the
// caller.
QList<StockMovement> movementsOf(const QJsonArray &rows) {
    QList<StockMovement> out;
    out.reserve(rows.size());
    for (const QJsonValue &row : rows) out.append(StockMovement::fromMap(row.toObject()));
    return out;
}

}  // namespace

KhoRepository::KhoRepository(std::shared_ptr<CoreProductRepository> products, std::function<QString()> uuid)
    : m_products(std::move(products)), m_uuid(std::move(uuid)) {}

// An empty generator function is allowed: ids are then random UUIDs written without braces.
// Passing a generator makes the ids predictable for the caller.
QString KhoRepository::newId() const {
    return m_uuid ? m_uuid() : QUuid::createUuid().toString(QUuid::WithoutBraces);
}

Stream<QList<StockItem>> KhoRepository::watchAllStock() const {
    Stream<QList<ProductModel>> source = m_products->watchAll();
    using Out = Stream<QList<StockItem>>;
    // The handlers are held by shared pointer because three callbacks use them for as long as the
    // subscription lives. Each handler may be unset, so it is tested before the call.
    return Out([source](std::shared_ptr<Out::Handlers> h) -> std::function<void()> {
        StreamSubscription sub = source.listen(
            [h](const QList<ProductModel> &products) {
                if (!h->onData) return;
                QList<StockItem> items;
                items.reserve(products.size());
                for (const ProductModel &p : products) items.append(StockItem::fromProduct(p));
                h->onData(items);
            },
            [h](std::exception_ptr e) {
                if (h->onError) h->onError(e);
            },
            [h] {
                if (h->onDone) h->onDone();
            });
        // The returned function ends the subscription to the catalogue. The lambda is mutable
        // because a captured copy is otherwise const inside it.
        return [sub]() mutable { sub.cancel(); };
    });
}

KhoStats KhoRepository::computeStats(const QList<ProductModel> &products, const QSet<QString> &recipeProductIds) {
    KhoStats stats;
    for (const ProductModel &p : products)
        addToStats(stats, p.id, p.stockQty, p.minStock, p.costPrice, p.costPriceLatest, recipeProductIds);
    return stats;
}

// A row is checked completely before it reaches addToStats, so a rejected row is missing from the
// product count as well as from the value. The figures are declared inside the loop so that no row
// inherits a number from the one before.
KhoStats KhoRepository::computeStatsOfRows(const QJsonArray &rows, const QSet<QString> &recipeProductIds) {
    KhoStats stats;
    for (const QJsonValue &value : rows) {
        const QJsonObject row = value.toObject();
        const QJsonValue id = row.value(QLatin1StringView("id"));
        Decimal stock, minimum, cost, latest;
        if (!id.isString() || !readFigure(row, QLatin1StringView("stock_qty"), stock)
            || !readFigure(row, QLatin1StringView("min_stock"), minimum)
            || !readFigure(row, QLatin1StringView("cost_price"), cost)
            || !readFigure(row, QLatin1StringView("cost_price_latest"), latest))
            continue;
        addToStats(stats, id.toString(), stock, minimum, cost, latest, recipeProductIds);
    }
    return stats;
}

QCoro::Task<KhoStats> KhoRepository::getStats(QSet<QString> recipeProductIds) const {
    // The coroutine's own shared pointer keeps the catalogue alive across the waits, even if the
    // repository goes away meanwhile. The other coroutines here do the same.
    auto products = m_products;
    const QString storeId = co_await products->readStoreId();
    if (storeId.isEmpty()) co_return kEmptyKhoStats;
    SupabaseClient *client = &products->clientForStore(storeId);
    const QJsonArray rows = co_await readStatRows(client, storeId);
    co_return computeStatsOfRows(rows, recipeProductIds);
}

QCoro::Task<QSet<QString>> KhoRepository::recipeProductIds() const {
    auto products = m_products;
    const QString storeId = co_await products->readStoreId();
    if (storeId.isEmpty()) co_return {};
    // The handlers only collect the text, so both kinds of failure share one log call and one
    // empty answer. With an empty set, no product is treated as having a recipe, and getStats
    // would then value all those in stock.
    QString failure;
    try {
        SupabaseClient &client = products->clientForStore(storeId);
        co_return co_await fetchRecipeProductIds(client, storeId);
    } catch (const AppException &e) {
        failure = e.toString();
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    AppLogger::error(QStringLiteral("kho"), QStringLiteral("Đọc món có công thức thất bại: ") + failure, failure);
    co_return {};
}

QCoro::Task<StockReceiptResult> KhoRepository::receiveStock(StockReceipt receipt) const {
    auto products = m_products;
    const QString storeId = co_await products->readStoreId();
    if (storeId.isEmpty()) throw AppException(kNoStore);
    SupabaseClient &client = products->clientForStore(storeId);
    // The product name isn't sent; it serves the log line only. The movement id comes from the
    // caller, because a key made here would differ on each resend and the goods would be booked
    // again.
    const QJsonObject params{{QStringLiteral("p_store_id"), storeId},
                             {QStringLiteral("p_movement_id"), receipt.movementId},
                             {QStringLiteral("p_product_id"), receipt.productId},
                             {QStringLiteral("p_quantity"), receipt.quantity.toJson()},
                             {QStringLiteral("p_unit_cost"), receipt.unitCost.toJson()},
                             {QStringLiteral("p_fund_type"), receipt.fundType},
                             {QStringLiteral("p_supplier_name"), textOrNull(receipt.supplierName)},
                             {QStringLiteral("p_note"), textOrNull(receipt.note)}};
    PostgrestQuery call = client.rpc(QStringLiteral("receive_stock_v1"), params);
    const PostgrestResponse response = co_await call.execute();
    const QJsonObject answer = response.data.toObject();
    // Only a JSON true counts as success. A missing field, a null or the text "true" is treated as
    // a refusal, and a refusal without a message gets the general one.
    if (answer.value(QStringLiteral("success")) != QJsonValue(true)) {
        const QString message = answer.value(QStringLiteral("message")).toString();
        throw AppException(message.isEmpty() ? QStringLiteral("Nhập hàng thất bại") : message);
    }
    const QJsonObject data = answer.value(QStringLiteral("data")).toObject();
    StockReceiptResult result;
    result.movementId = data.value(QStringLiteral("movement_id")).toString();
    // The receipt is already booked at this point, so an unreadable figure becomes 0 instead of an
    // error that would invite a resend.
    result.newStock = Decimal::fromJson(data.value(QStringLiteral("new_stock"))).value_or(Decimal());
    result.amount = Decimal::fromJson(data.value(QStringLiteral("amount"))).value_or(Decimal());
    result.isReplay = data.value(QStringLiteral("is_replay")).toBool();
    // Comes after the success check, so a refused receipt doesn't set off a refresh.
    products->notifyDataChanged(storeId);
    AppLogger::info(QStringLiteral("kho"), QStringLiteral("Nhap kho nhanh san pham ") + receipt.productName
                                               + QStringLiteral(" - So luong: ") + plainRealText(receipt.quantity)
                                               + u'.');
    co_return result;
}

QCoro::Task<Decimal> KhoRepository::adjustStock(QString productId, QString reason, Decimal delta,
                                                QString movementId) const {
    auto products = m_products;
    const QString storeId = co_await products->readStoreId();
    if (storeId.isEmpty()) throw AppException(kNoStore);
    SupabaseClient &client = products->clientForStore(storeId);
    // The change is rounded to three decimals before sending: 1.2346 goes out as 1.235. The log
    // line further down prints the change as the caller gave it.
    const QJsonObject params{{QStringLiteral("p_store_id"), storeId},
                             {QStringLiteral("p_movement_id"), movementId},
                             {QStringLiteral("p_product_id"), productId},
                             {QStringLiteral("p_delta"), delta.roundedTo(3).toJson()},
                             {QStringLiteral("p_reason"), reason}};
    PostgrestQuery call = client.rpc(QStringLiteral("adjust_stock_v1"), params);
    const PostgrestResponse response = co_await call.execute();
    const QJsonObject answer = response.data.toObject();
    if (answer.value(QStringLiteral("success")) != QJsonValue(true)) {
        const QString message = answer.value(QStringLiteral("message")).toString();
        throw AppException(message.isEmpty() ? QStringLiteral("Không cập nhật được tồn kho") : message);
    }
    products->notifyDataChanged(storeId);
    // The stock has already changed here and the name is wanted only for the log. A failed lookup
    // is therefore swallowed and the product id stands in for the name; letting the error out
    // would report a booked change as failed.
    QString name = productId;
    try {
        const std::optional<ProductModel> product = co_await products->getById(productId);
        if (product) name = product->name;
    } catch (...) {
    }
    AppLogger::info(QStringLiteral("kho"), QStringLiteral("Dieu chinh ton kho san pham ") + name +
                                               QStringLiteral(". Ly do: ") + reason + QStringLiteral(". Thay doi: ") +
                                               plainRealText(delta) + u'.');
    co_return Decimal::fromJson(answer.value(QStringLiteral("data")).toObject().value(QStringLiteral("new_stock")))
        .value_or(Decimal());
}

QCoro::Task<QList<StockMovement>> KhoRepository::fetchProductMovements(QString productId) const {
    auto products = m_products;
    const QString storeId = co_await products->readStoreId();
    if (storeId.isEmpty()) co_return {};
    SupabaseClient *client = &products->clientForStore(storeId);
    // The range end is included, so the limit of 1000 is asked for as rows 0 to 999.
    const QJsonArray rows = co_await readMovementPage(client, storeId, productId, 0, kProductMovementLimit - 1);
    co_return movementsOf(rows);
}

QCoro::Task<QList<StockMovement>> KhoRepository::fetchRecentMovements(int limit) const {
    auto products = m_products;
    const QString storeId = co_await products->readStoreId();
    // A limit of 0 or less is answered without a request; it would otherwise give a range ending
    // before row 0.
    if (storeId.isEmpty() || limit <= 0) co_return {};
    SupabaseClient *client = &products->clientForStore(storeId);
    const QJsonArray rows = co_await readMovementPage(client, storeId, std::nullopt, 0, limit - 1);
    co_return movementsOf(rows);
}

QCoro::Task<QList<SupplierModel>> KhoRepository::fetchSuppliers() const {
    auto products = m_products;
    const QString storeId = co_await products->readStoreId();
    if (storeId.isEmpty()) co_return {};
    SupabaseClient *client = &products->clientForStore(storeId);
    // The lambda is not a coroutine itself: it passes its captures by value to one, so a page
    // still being read doesn't depend on the lambda staying alive.
    std::function<QCoro::Task<QJsonArray>(int, int)> page = [client, storeId](int from, int to) {
        return readSupplierPage(client, storeId, from, to);
    };
    const QJsonArray rows = co_await fetchAllPages(std::move(page));
    QList<SupplierModel> out;
    out.reserve(rows.size());
    for (const QJsonValue &row : rows) out.append(SupplierModel::fromMap(row.toObject()));
    co_return out;
}

QCoro::Task<QString> KhoRepository::addSupplier(SupplierFields fields) const {
    const AwaitGuard guard(this);
    auto products = m_products;
    const QString storeId = co_await products->readStoreId();
    // newId() reads a member of this object, so the guard is checked after the wait and before
    // that call.
    guard.require();
    if (storeId.isEmpty()) throw AppException(kNoStore);
    SupabaseClient &client = products->clientForStore(storeId);
    const QString id = newId();
    QJsonObject row = fields.toColumns();
    // Inserted after the form's columns because insert replaces an existing key: the id and store
    // set here win. Making the id on this side also lets it be returned without reading the row
    // back.
    row.insert(QStringLiteral("id"), id);
    row.insert(QStringLiteral("store_id"), storeId);
    PostgrestQuery insert = client.from(kSuppliers);
    insert.insert(row);
    co_await insert.execute();
    co_return id;
}

QCoro::Task<> KhoRepository::updateSupplier(QString id, SupplierFields fields) const {
    auto products = m_products;
    const QString storeId = co_await products->readStoreId();
    SupabaseClient &client = products->clientForStore(storeId);
    PostgrestQuery update = client.from(kSuppliers);
    update.update(fields.toColumns()).eq(QStringLiteral("id"), id);
    co_await update.execute();
}

// Compares content only: the key is cleared on both sides, and any key the caller put in is
// dropped. Sending quantity 5 twice gives the same key; changing it to 6, or editing just the
// note, gives a new one. Only the latest receipt is remembered, so going back to 5 after 6 gets a
// third key. A caller must call booked() after a success, or an identical second delivery would
// reuse the old key.
StockReceipt StockReceiptKeeper::prepare(StockReceipt receipt) {
    receipt.movementId.clear();
    if (m_last) {
        StockReceipt previous = *m_last;
        previous.movementId.clear();
        if (previous == receipt) return *m_last;
    }
    receipt.movementId = m_newId();
    m_last = receipt;
    return receipt;
}

// For example, 2.5 units at 12000 make 30000.
Decimal PurchaseOrderLine::subtotal() const { return decimalProduct(quantity, unitCost); }

// Adds the line subtotals without rounding the sum; an empty list gives the default Decimal.
Decimal purchaseOrderTotal(const QList<PurchaseOrderLine> &lines) {
    Decimal total;
    for (const PurchaseOrderLine &line : lines) total += line.subtotal();
    return total;
}
