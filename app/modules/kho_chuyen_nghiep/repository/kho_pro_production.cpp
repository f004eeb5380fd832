/*
 * Reads, creates, cancels and completes production orders, and takes a recipe's ingredients out of
 * stock. Completion goes to a server function first; when the server does not have it, the client
 * deducts the ingredients itself, writes one usage log row per ingredient line and marks the order
 * done last. The stock check and the deduction convert recipe quantities through the same helper,
 * so a warning and the later deduction work in the same stock unit. A method that needs the
 * repository after a co_await checks its guard first, since the object may be gone by the time the
 * coroutine resumes.
 */
#include <QDebug>
#include <QJsonArray>
#include <QSet>

#include "core/clock/clock.h"
#include "core/repositories/core_product_repository.h"
#include "modules/kho_chuyen_nghiep/repository/kho_chuyen_nghiep_repository.h"
#include "modules/kho_chuyen_nghiep/repository/kho_pro_rows.h"
#include "core/repositories/paged_reads.h"
#include "core/services/postgrest_query.h"
#include "core/services/supabase_client.h"
#include "core/utils/app_error.h"
#include "core/utils/quantity_formatter.h"
#include "core/utils/recipe_units.h"
#include "core/utils/decimal_ratio.h"

using namespace kho_pro_rows;

namespace {

// UTC with milliseconds, so stored stamps do not depend on the device's zone; the usage reports
// turn them back into local days.
QString nowUtc() { return Clock::now().toUTC().toString(Qt::ISODateWithMs); }
// A bare calendar day such as 2024-03-05, with no zone, so a scheduled day does not shift when it
// is stored or compared.
QString dayText(QDate day) { return day.toString(QStringLiteral("yyyy-MM-dd")); }

// Returned to the caller as the result text when the client-side completion ran, because that path
// deducts ingredients but adds no finished product to stock.
const QString kFix11 =
    QStringLiteral("Máy chủ chưa cập nhật (FIX 11): chỉ trừ nguyên liệu, chưa cộng thành phẩm vào kho");

// The distinct ingredient ids of the lines that take something, in line order.
QStringList takingIngredients(const RecipeModel &recipe) {
    // The set answers "seen already" while the list keeps line order. An ingredient used on two
    // lines is fetched once, yet deductIngredients still deducts both lines.
    QStringList ids;
    QSet<QString> seen;
    for (const RecipeIngredientModel &l : recipe.ingredientLines)
        if (l.ingredientId && l.quantity > Decimal() && !seen.contains(*l.ingredientId)) {
            seen.insert(*l.ingredientId);
            ids << *l.ingredientId;
        }
    return ids;
}

}  // namespace

// The three day filters are independent and combine: `date` asks for one exact day, `from` is
// included and `to` is excluded. From 2024-03-01 to 2024-04-01 therefore gives all of March.
// Without a store the result is an empty list, not an error.
QCoro::Task<QList<ProductionOrderModel>> KhoProRepository::fetchProductionOrders(std::optional<QDate> date,
                                                                                 std::optional<QDate> from,
                                                                                 std::optional<QDate> to) const {
    const AwaitGuard guard(this);
    const StoreInfo info = co_await m_storeInfo();
    guard.require();
    if (!info.storeId) co_return QList<ProductionOrderModel>{};
    const QString storeId = *info.storeId;
    const paged_reads::Filter filter = [storeId, date, from, to](PostgrestQuery &q) {
        q.eq(QStringLiteral("store_id"), storeId);
        if (date) q.eq(QStringLiteral("scheduled_date"), dayText(*date));
        if (from) q.gte(QStringLiteral("scheduled_date"), dayText(*from));
        // Strictly less than, so two periods that share a boundary day do not both return its
        // orders.
        if (to) q.lt(QStringLiteral("scheduled_date"), dayText(*to));
    };
    SupabaseClient *const c = &client();
    const QString table = QStringLiteral("production_orders");
    const QString columns = QStringLiteral("*");
    const QString order = QStringLiteral("created_at");
    const QJsonArray rows = co_await paged_reads::readAll(c, table, columns, filter, order, false);
    QList<ProductionOrderModel> out;
    out.reserve(rows.size());
    for (const QJsonValue &v : rows) out << ProductionOrderModel::fromMap(v.toObject());
    co_return out;
}

// The caller supplies the id and gets the same one back. It has to stay the same when a failed
// call is repeated, because the write is keyed on it. Unlike the list read, creating an order
// requires a store.
QCoro::Task<QString> KhoProRepository::createProductionOrder(QString id, QString recipeId, QString recipeName,
                                                             Decimal quantity, QDate scheduledDay,
                                                             std::optional<QString> note) const {
    const AwaitGuard guard(this);
    const QString storeId = co_await requireStore();
    guard.require();
    // An order starts as pending and carries no completed_at; updateProductionStatus sends that
    // stamp when the status becomes done. The recipe's name is stored beside its id, so the order
    // can be shown without reading the recipe.
    const QJsonObject row{{QStringLiteral("id"), id},
                          {QStringLiteral("store_id"), storeId},
                          {QStringLiteral("recipe_id"), recipeId},
                          {QStringLiteral("recipe_name"), recipeName},
                          {QStringLiteral("quantity"), quantity.toJson()},
                          {QStringLiteral("status"), QStringLiteral("pending")},
                          {QStringLiteral("scheduled_date"), dayText(scheduledDay)},
                          {QStringLiteral("note"), textOrNull(note)},
                          {QStringLiteral("created_at"), nowUtc()}};
    PostgrestQuery insert = client().from(QStringLiteral("production_orders"));
    // Keyed on id: sending the same order again meets the existing row instead of making a second
    // order.
    insert.upsert(row, QStringLiteral("id"), true);
    co_await insert.execute();
    co_return id;
}

// Sends just the columns that change. Members are used before the only co_await and not after it,
// so no guard is needed here.
QCoro::Task<> KhoProRepository::updateProductionStatus(QString id, QString status) const {
    QJsonObject change{{QStringLiteral("status"), status}};
    // The completion time goes with the done status alone; for another status the column is left
    // out of the update and keeps its stored value.
    if (status == QLatin1String("done")) change.insert(QStringLiteral("completed_at"), nowUtc());
    PostgrestQuery update = client().from(QStringLiteral("production_orders"));
    update.update(change).eq(QStringLiteral("id"), id);
    co_await update.execute();
}

// Keeps the row and changes its status alone. This call neither puts ingredients back into stock
// nor touches the production logs.
QCoro::Task<> KhoProRepository::cancelProductionOrder(QString id) const {
    const QJsonObject change{{QStringLiteral("status"), QStringLiteral("cancelled")}};
    PostgrestQuery update = client().from(QStringLiteral("production_orders"));
    update.update(change).eq(QStringLiteral("id"), id);
    co_await update.execute();
}

// Returns a text to show, or none when the server says the order was completed before. One server
// call covers the completion; the client-side path is taken only when that function does not
// exist. A refusal or another failure leaves as an exception.
QCoro::Task<std::optional<QString>> KhoProRepository::completeProductionOrder(ProductionOrderModel order,
                                                                              RecipeModel recipe) const {
    const AwaitGuard guard(this);
    const QJsonObject params{{QStringLiteral("p_order_id"), order.id}};
    SupabaseClient *const c = &client();
    const QString function = QStringLiteral("complete_production_order_v1");
    const std::optional<QJsonObject> called = co_await callServerFunction(c, function, params);
    // None means the server lacks the function, so nothing has run there. Other failures throw
    // instead of landing here; otherwise the client could deduct ingredients that the server had
    // already taken.
    if (!called) {
        guard.require();
        co_await completeProductionOrderLegacy(order, recipe);
        co_return kFix11;
    }
    const QJsonObject answer = *called;
    // Comes before the announcement and the result texts, so a refused completion is neither
    // announced nor reported as done.
    requireSuccess(answer, QStringLiteral("Không hoàn thành được lệnh sản xuất"));
    // An earlier call already moved the stock, so there is nothing new to announce.
    if (answer.value(QStringLiteral("already_completed")).toBool()) co_return std::nullopt;
    // Tests the guard instead of requiring it: the server has already completed the order, so if
    // the repository is gone only the announcement is dropped. The lines below use locals alone
    // and still return the result.
    if (guard) co_await announceStockChange();
    // A missing output_qty reads as 0 and leads to the text that mentions the ingredient deduction
    // only.
    const double output = answer.value(QStringLiteral("output_qty")).toDouble(0);
    if (output > 0)
        co_return QStringLiteral("Đã nhập ") + fmtQty(output) + u' ' + answer.value(QStringLiteral("output_unit")).toString() +
            u' ' + answer.value(QStringLiteral("output_name")).toString() + QStringLiteral(" vào kho");
    co_return QStringLiteral("Đã trừ nguyên liệu theo công thức");
}

// Client-side completion in a fixed order: check the stored status, reserve the order id, deduct
// stock, write the logs, mark done. The done status is written last, so an exception that escapes
// an earlier step leaves the order open.
QCoro::Task<> KhoProRepository::completeProductionOrderLegacy(ProductionOrderModel order, RecipeModel recipe) const {
    const AwaitGuard guard(this);
    // Without a store nothing is deducted, so the order is not marked done either.
    const QString storeId = co_await requireStore();
    guard.require();
    // The status as stored, not as the screen held it: a second tap (or another device) after
    // a completion finds it done and writes nothing.
    PostgrestQuery read = client().from(QStringLiteral("production_orders"));
    read.select(QStringLiteral("status")).eq(QStringLiteral("id"), order.id).maybeSingle();
    const PostgrestResponse stored = co_await read.execute();
    guard.require();
    // If no row came back, or its status is not text, the status held by the caller stands in.
    const QString status = stored.data.toObject().value(QStringLiteral("status")).toString(order.status);
    if (status == QLatin1String("done") || order.status == QLatin1String("done")) {
        qDebug().noquote() << QStringLiteral("[KhoCN] completeProductionOrder: order ") + order.id +
                                  QStringLiteral(" đã done, bỏ qua");
        co_return;
    }
    // Two taps on this device before either finished: the first one completes.
    if (m_completing->contains(order.id)) co_return;
    // No co_await lies between the check above and this insert, so a second coroutine on the same
    // thread cannot slip in and pass the check too.
    m_completing->insert(order.id);
    // Gives the id back on every way out, exceptions included; otherwise the order could not be
    // completed again while this set lives. It shares ownership of the set, so the removal still
    // works if the repository is destroyed while this coroutine is suspended.
    struct Release {
        std::shared_ptr<QSet<QString>> set;
        QString id;
        ~Release() { set->remove(id); }
    } release{m_completing, order.id};

    const QString note = QStringLiteral("Lệnh SX: ") + order.recipeTitle + QStringLiteral(" × ") +
                         plainRealText(order.quantity) + QStringLiteral(" phần");
    const QString reason = QStringLiteral("production");
    co_await deductIngredients(note, reason, recipe, order.quantity);
    // One stamp for all rows of the order, so its cost cannot be split over two days when the loop
    // runs past midnight.
    const QString now = nowUtc();
    // The stock has been taken by now, so a log failure must not keep the order open. Rows are
    // inserted one by one: if the third fails, the first two stay and the rest are not written.
    try {
        for (const RecipeIngredientModel &l : recipe.ingredientLines) {
            if (!l.ingredientId) continue;
            guard.require();
            // Both factors are integers scaled by kScale, so their product carries the scale twice
            // and is divided by it once: 1.5 × 2 is (1.5·kScale × 2·kScale) / kScale = 3·kScale.
            // The 128-bit product keeps the intermediate from overflowing. A ratio that gives no
            // result is logged as 0.
            const Decimal used = decimalFromRatio(__int128(l.quantityPerBatch().units()) * order.quantity.units(),
                                                    Decimal::kScale)
                                     .value_or(Decimal());
            // Cost per recipe unit, matching `used`, which is also in the line's own unit, so the
            // total needs no unit conversion.
            const Decimal cost = l.costPerRecipeUnit();
            const Decimal total =
                decimalFromRatio(__int128(used.units()) * cost.units(), Decimal::kScale).value_or(Decimal());
            // Name, unit and cost are copied into the row. Later changes to the product therefore
            // leave past usage alone, and the usage reports sum total_cost without looking up a
            // price.
            const QJsonObject row{{QStringLiteral("id"), m_uuid()},
                                  {QStringLiteral("production_order_id"), order.id},
                                  {QStringLiteral("store_id"), storeId},
                                  {QStringLiteral("ingredient_id"), *l.ingredientId},
                                  {QStringLiteral("ingredient_name"), l.ingredientName.value_or(QString())},
                                  {QStringLiteral("qty_used"), used.toJson()},
                                  {QStringLiteral("unit"), l.unit},
                                  {QStringLiteral("cost_at_time"), cost.toJson()},
                                  {QStringLiteral("total_cost"), total.toJson()},
                                  {QStringLiteral("created_at"), now}};
            PostgrestQuery insert = client().from(QStringLiteral("production_logs"));
            insert.insert(row);
            co_await insert.execute();
        }
    } catch (...) {
        qDebug().noquote() << QStringLiteral("[KhoCN] ⚠️ production_logs insert failed: ") +
                                  errorText(std::current_exception()) + QStringLiteral(" — tiếp tục mark done");
    }
    // A guard failure inside the loop was swallowed by the catch above, so it is checked again
    // before a member function is called.
    guard.require();
    const QString done = QStringLiteral("done");
    co_await updateProductionStatus(order.id, done);
}

// Reads the products once, converts each line into its product's stock unit and sends one negative
// stock change per line. Lines are handled independently: a failed one is logged and the others
// still go out, so returning normally does not prove that every line was deducted. Without a store
// it does nothing.
QCoro::Task<> KhoProRepository::deductIngredients(QString note, QString reason, RecipeModel recipe,
                                                  Decimal batches) const {
    AwaitGuard guard(this);
    const StoreInfo info = co_await m_storeInfo();
    guard.require();
    if (!info.storeId) co_return;
    const QString storeId = *info.storeId;
    SupabaseClient *c = &client();
    // The raw client pointer is used again after further awaits, so the guard watches the client
    // as well as the repository.
    guard.watch(c);
    const QStringList ids = takingIngredients(recipe);
    QHash<QString, QJsonObject> products;
    if (!ids.isEmpty()) {
        const paged_reads::Filter byId = [](PostgrestQuery &) {};
        const QString table = QStringLiteral("products");
        const QString columns = QStringLiteral("id,unit,cost_price_latest,cost_price,conversion_rate,conversion_unit");
        const QString idColumn = QStringLiteral("id");
        const QJsonArray rows = co_await paged_reads::readAmong(c, table, columns, idColumn, ids, byId);
        for (const QJsonValue &v : rows) products.insert(text(v.toObject(), "id"), v.toObject());
    }
    // Approximate value of what was taken, kept for the debug line at the end; it is not stored.
    qint64 used = 0;
    for (const RecipeIngredientModel &l : recipe.ingredientLines) {
        // A line of no positive quantity would put stock back.
        if (!l.ingredientId || !(l.quantity > Decimal())) continue;
        // An ingredient with no product row is still deducted. It then counts in the line's own
        // unit with no conversion rate, so the quantity is not converted between units.
        const bool known = products.contains(*l.ingredientId);
        const QJsonObject p = products.value(*l.ingredientId);
        // A product without a unit is kept in portions: a kg line against it is one to one.
        const QString stockUnit = known ? optionalText(p, "unit").value_or(QStringLiteral("phần")) : l.unit;
        const Decimal rate = known ? number(p.value(QStringLiteral("conversion_rate"))) : Decimal();
        const QString conversionUnit = known ? text(p, "conversion_unit") : QString();
        // Rounding comes after the batches are multiplied in. With equal units and no yield loss,
        // 0.0004 for one batch rounds to 0 and is skipped, while ten batches make 0.004 and are
        // deducted. A unit pair that cannot be converted gives 0 as well.
        const Decimal take = recipeLineStockQty(l.quantity, l.yieldFactor, batches, l.unit, stockUnit, conversionUnit, rate)
                                 .value_or(Decimal())
                                 .roundedTo(3);
        if (take.isZero()) continue;
        // Outside the try on purpose: a repository or client that is gone must end the whole
        // method, not be logged as one failed line.
        guard.require();
        try {
            // The change is sent as a negative difference, not as a new stock level computed from
            // an earlier read.
            const QJsonObject params{{QStringLiteral("p_store_id"), storeId},
                                     {QStringLiteral("p_product_id"), *l.ingredientId},
                                     {QStringLiteral("p_delta"), (-take).toJson()},
                                     {QStringLiteral("p_reason"), reason},
                                     {QStringLiteral("p_note"), note}};
            PostgrestQuery call = c->rpc(QStringLiteral("apply_stock_delta_v1"), params);
            const PostgrestResponse response = co_await call.execute();
            // A call can come back normally and still report no success; throwing here sends that
            // case through the same catch as a failed request.
            requireSuccess(answerOf(response), QStringLiteral("Không cập nhật được tồn kho"));
        } catch (...) {
            qDebug().noquote() << QStringLiteral("[KhoCN] ❌ updateStockQty err: ") + *l.ingredientId + u' ' +
                                      errorText(std::current_exception());
            // Skips the cost below, so `used` counts only lines whose deduction succeeded.
            continue;
        }
        if (known) {
            const Decimal latest = number(p.value(QStringLiteral("cost_price_latest")));
            // The latest purchase price wins when it is above zero; otherwise the general cost
            // price is used, and a line with neither adds nothing.
            const Decimal unitCost = latest > Decimal() ? latest : number(p.value(QStringLiteral("cost_price")));
            if (unitCost > Decimal()) {
                // Quantity times batches before yield, because recipeLineCost receives the yield
                // factor itself; applying it here as well would count the loss twice.
                const Decimal gross =
                    decimalFromRatio(__int128(l.quantity.units()) * batches.units(), Decimal::kScale).value_or(Decimal());
                used += recipeLineCost(gross, l.yieldFactor, l.unit, stockUnit, conversionUnit, rate, unitCost).value_or(0);
            }
        }
    }
    // One notice after all lines instead of one per line. It is skipped when the repository is
    // gone or has no product repository.
    if (guard && m_products) m_products->notifyDataChanged(storeId);
    qDebug().noquote() << QStringLiteral("[KhoCN] deductIngredients: giá trị NL đã dùng ≈ ") + QString::number(used) +
                              QStringLiteral("đ (không ghi Thu Chi)");
}

// Compares the need of each recipe line with the stock just read and returns the lines that fall
// short, in recipe order. It changes nothing, so stock can still move between this check and the
// deduction. No store, or no line with an ingredient id, gives an empty list.
QCoro::Task<QList<StockWarning>> KhoProRepository::checkStock(RecipeModel recipe, Decimal batches) const {
    const AwaitGuard guard(this);
    const StoreInfo info = co_await m_storeInfo();
    guard.require();
    if (!info.storeId) co_return QList<StockWarning>{};
    const QString storeId = *info.storeId;
    QStringList ids;
    QSet<QString> seen;
    for (const RecipeIngredientModel &l : recipe.ingredientLines)
        if (l.ingredientId && !seen.contains(*l.ingredientId)) {
            seen.insert(*l.ingredientId);
            ids << *l.ingredientId;
        }
    if (ids.isEmpty()) co_return QList<StockWarning>{};
    const paged_reads::Filter ofStore = [storeId](PostgrestQuery &q) { q.eq(QStringLiteral("store_id"), storeId); };
    SupabaseClient *const c = &client();
    const QString table = QStringLiteral("products");
    const QString columns = QStringLiteral("id,name,stock_qty,unit,conversion_rate,conversion_unit");
    const QString idColumn = QStringLiteral("id");
    const QJsonArray rows = co_await paged_reads::readAmong(c, table, columns, idColumn, ids, ofStore);
    QHash<QString, QJsonObject> products;
    for (const QJsonValue &v : rows) products.insert(text(v.toObject(), "id"), v.toObject());
    QList<StockWarning> out;
    for (const RecipeIngredientModel &l : recipe.ingredientLines) {
        if (!l.ingredientId) continue;
        const bool known = products.contains(*l.ingredientId);
        const QJsonObject p = products.value(*l.ingredientId);
        const QString productUnit = text(p, "unit");
        // Without a product unit the line's own unit is assumed, so need and stock are compared as
        // they are.
        const QString stockUnit = productUnit.isEmpty() ? l.unit : productUnit;
        // A product that was not found counts as zero stock, so a positive need for it yields a
        // warning.
        const Decimal available = known ? number(p.value(QStringLiteral("stock_qty"))) : Decimal();
        const Decimal needed = recipeLineStockQty(l.quantity, l.yieldFactor, batches, l.unit, stockUnit,
                                                  text(p, "conversion_unit"), number(p.value(QStringLiteral("conversion_rate"))))
                                   .value_or(Decimal());
        // Strictly less: a need of 2 with 2 in stock is covered and gives no warning.
        if (available < needed) {
            // The recipe line's name is preferred, then the product's. The question mark covers a
            // name that is still empty.
            QString name = l.ingredientName.value_or(text(p, "name"));
            if (name.isEmpty()) name = QStringLiteral("?");
            out << StockWarning{name, needed, available, stockUnit};
        }
    }
    co_return out;
}
