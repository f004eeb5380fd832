/*
 * Turns PostgREST rows into recipe and production order models, costs recipe lines, and saves
 * recipes through the server. The row helpers at the top check and read JSON fields, and the
 * models' fromMap functions build on them. Loading recipes joins three reads in memory: recipes,
 * then their lines, then the products those lines name. Creating and updating share one save path
 * that sends a recipe and its lines in a single server call. The store is read anew in each
 * operation that filters or writes by store, and a wait may outlive the repository, so guards are
 * checked before its members are used again.
 */
#include "modules/kho_chuyen_nghiep/repository/kho_chuyen_nghiep_repository.h"

#include <QDebug>
#include <QJsonArray>
#include <QSet>

#include "core/clock/clock.h"
#include "modules/kho_chuyen_nghiep/repository/kho_pro_rows.h"
#include "core/repositories/paged_reads.h"
#include "core/services/missing_server_function.h"
#include "core/services/postgrest_query.h"
#include "core/services/supabase_client.h"
#include "core/services/app_services.h"
#include "core/utils/app_error.h"
#include "core/utils/await_guard.h"
#include "core/utils/recipe_units.h"
#include "core/utils/decimal_ratio.h"

using namespace kho_pro_rows;

namespace kho_pro_rows {

// A missing key, null and a value of another type all read as the empty string. Where that
// difference matters, requireType has to run first.
QString text(const QJsonObject &row, const char *key) {
    const QJsonValue v = row.value(QLatin1String(key));
    return v.isString() ? v.toString() : QString();
}

// Unlike text(), this keeps "no value" apart from an empty string: null, absent or non-text gives
// nullopt, while "" stays "".
std::optional<QString> optionalText(const QJsonObject &row, const char *key) {
    const QJsonValue v = row.value(QLatin1String(key));
    if (v.isString()) return v.toString();
    return std::nullopt;
}

// Accepts both a JSON number and a number sent as text, so 12.5 and "12.5" read alike. Null, a
// missing key and unreadable text give the fallback instead of an error.
Decimal number(const QJsonValue &v, Decimal fallback) {
    if (v.isString()) return Decimal::parse(v.toString()).value_or(fallback);
    return Decimal::fromJson(v).value_or(fallback);
}

// With nullable set, null and an absent key pass as well, but a present value of the wrong type
// still throws. The message ends with the key, which tells which column was wrong.
void requireType(const QJsonObject &row, const char *key, QJsonValue::Type type, bool nullable) {
    const QJsonValue v = row.value(QLatin1String(key));
    if (v.type() == type) return;
    if (nullable && (v.isNull() || v.isUndefined())) return;
    // Numbers the back end sends as text (numeric columns) count as numbers.
    if (type == QJsonValue::Double && v.isString() && Decimal::parse(v.toString())) return;
    throw AppException(QStringLiteral("Dữ liệu không hợp lệ: ") + QLatin1String(key));
}

// An answer that is not a JSON object becomes an empty object, which requireSuccess then rejects
// for lack of "success".
QJsonObject answerOf(const PostgrestResponse &response) { return response.data.toObject(); }

// Only the boolean true counts as success; a missing key, the text "true" or the number 1 throws.
// The server's own message is preferred, and the fallback covers an empty or absent one.
void requireSuccess(const QJsonObject &answer, const QString &fallback) {
    if (answer.value(QStringLiteral("success")) == QJsonValue(true)) return;
    const QString message = answer.value(QStringLiteral("message")).toString();
    throw AppException(message.isEmpty() ? fallback : message);
}

// Returns nullopt only when the server does not have the function, so a caller can take another
// way; other failures are thrown on. An answer that is not an object comes back as an empty
// object, which is not the same as nullopt. The function name and parameters are taken by value
// because the coroutine can outlive the caller's temporaries.
QCoro::Task<std::optional<QJsonObject>> callServerFunction(SupabaseClient *client, QString function, QJsonObject params) {
    QJsonObject answer;
    std::exception_ptr failure;
    try {
        PostgrestQuery call = client->rpc(function, params);
        const PostgrestResponse response = co_await call.execute();
        answer = response.data.toObject();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (isMissingServerFunction(failure)) co_return std::nullopt;
        std::rethrow_exception(failure);
    }
    co_return answer;
}

}  // namespace kho_pro_rows

// Rounds delta to three decimals here, so -0.1234 is stored as -0.123. The time is the device
// clock's, in UTC with milliseconds. Without a reference the key is left out of the row rather
// than set to null.
QJsonObject stockMovementRow(const QString &id, const QString &storeId, const QString &productId, Decimal delta,
                             const QString &reason, const QString &note, const std::optional<QString> &referenceId) {
    QJsonObject row{{QStringLiteral("id"), id},
                    {QStringLiteral("store_id"), storeId},
                    {QStringLiteral("product_id"), productId},
                    {QStringLiteral("delta"), delta.roundedTo(3).toJson()},
                    {QStringLiteral("reason"), reason},
                    {QStringLiteral("note"), note},
                    {QStringLiteral("created_at"), Clock::now().toUTC().toString(Qt::ISODateWithMs)}};
    if (referenceId) row.insert(QStringLiteral("reference_id"), *referenceId);
    return row;
}

// Models -------------------------------------------------------------------------------------

Decimal RecipeIngredientModel::costPerRecipeUnit() const {
    // A product without a stock unit is treated as stocked in the line's own unit. The product is
    // formed in 128 bits because a scaled cost times the numerator can exceed 64. With a factor of
    // 1/1000, a stock unit costing 200000 gives 200 per recipe unit. A ratio that gives no value
    // counts as 0.
    const RecipeUnitFactor f = unitFactor.get(unit, stockUnit.isEmpty() ? unit : stockUnit, conversionUnit, conversionRate);
    return decimalFromRatio(__int128(unitCost.units()) * f.numerator, f.denominator).value_or(Decimal());
}

// Works from the raw quantity, yield and factor, not from costPerRecipeUnit(), whose result is
// already rounded: at a factor of 1/3, a cost of 100 becomes 33.333333, and three of those make
// 99.999999 instead of 100.
qint64 RecipeIngredientModel::lineCost() const {
    if (quantity.isZero() || unitCost.isZero()) return 0;
    const RecipeUnitFactor f = unitFactor.get(unit, stockUnit.isEmpty() ? unit : stockUnit, conversionUnit, conversionRate);
    return recipeLineCost(quantity, yieldFactor, f, unitCost).value_or(0);
}

// A yield of 0 or below leaves the quantity as it is, which also avoids dividing by zero. Both
// operands are integers scaled by kScale, so the division would cancel the scale; multiplying by
// it first keeps the result a scaled value. For example, 80 at a yield of 0.8 is 100. A ratio that
// gives no value also falls back to the plain quantity.
Decimal RecipeIngredientModel::quantityPerBatch() const {
    if (!(yieldFactor > Decimal())) return quantity;
    return decimalFromRatio(__int128(quantity.units()) * Decimal::kScale, yieldFactor.units()).value_or(quantity);
}

// Leaves out the name, cost, stock unit and conversion, which are read from the product and do not
// belong to the line. saveRecipe() removes further keys from this map before sending it.
QJsonObject RecipeIngredientModel::toInsertMap(const QString &recipeId) const {
    return {{QStringLiteral("id"), id},
            {QStringLiteral("recipe_id"), recipeId},
            {QStringLiteral("ingredient_id"), textOrNull(ingredientId)},
            {QStringLiteral("sub_recipe_id"), textOrNull(nestedRecipeId)},
            {QStringLiteral("quantity"), quantity.toJson()},
            {QStringLiteral("unit"), unit},
            {QStringLiteral("note"), textOrNull(note)},
            {QStringLiteral("sort_order"), position},
            {QStringLiteral("yield_factor"), yieldFactor.toJson()}};
}

// Adds amounts already rounded per line, so the total equals the sum of the line costs. It is not
// divided by portionSize.
qint64 RecipeModel::costPerServing() const {
    qint64 sum = 0;
    for (const RecipeIngredientModel &l : ingredientLines) sum += l.lineCost();
    return sum;
}

// Checks types before reading, because text() and number() would quietly turn a wrong type into an
// empty or default value. Some columns, such as store_id and created_at, are checked but not kept
// in the model. A missing serving size becomes 1 and a missing unit "phần".
RecipeModel RecipeModel::fromMap(const QJsonObject &row, QList<RecipeIngredientModel> lines) {
    requireType(row, "id", QJsonValue::String, false);
    requireType(row, "name", QJsonValue::String, false);
    requireType(row, "store_id", QJsonValue::String, false);
    for (const char *key : {"description", "category", "serving_unit", "pos_product_id", "image_url", "created_at"})
        requireType(row, key, QJsonValue::String, true);
    requireType(row, "serving_size", QJsonValue::Double, true);
    requireType(row, "is_active", QJsonValue::Bool, true);
    RecipeModel r;
    r.id = text(row, "id");
    r.name = text(row, "name");
    r.description = optionalText(row, "description");
    r.category = optionalText(row, "category");
    r.portionSize = number(row.value(QStringLiteral("serving_size")), Decimal(1));
    r.portionUnit = optionalText(row, "serving_unit").value_or(QStringLiteral("phần"));
    r.linkedProductId = optionalText(row, "pos_product_id");
    r.imageUrl = optionalText(row, "image_url");
    r.ingredientLines = std::move(lines);
    return r;
}

// The quantity must be present, as a number or numeric text, while a missing status reads as
// "pending". The scheduled date is only checked to be text and is kept unparsed.
ProductionOrderModel ProductionOrderModel::fromMap(const QJsonObject &row) {
    for (const char *key : {"id", "store_id", "recipe_id", "recipe_name", "scheduled_date"})
        requireType(row, key, QJsonValue::String, false);
    requireType(row, "quantity", QJsonValue::Double, false);
    for (const char *key : {"status", "note", "completed_at", "created_at"}) requireType(row, key, QJsonValue::String, true);
    ProductionOrderModel o;
    o.id = text(row, "id");
    o.sourceRecipeId = text(row, "recipe_id");
    o.recipeTitle = text(row, "recipe_name");
    o.quantity = number(row.value(QStringLiteral("quantity")));
    o.status = optionalText(row, "status").value_or(QStringLiteral("pending"));
    o.plannedDay = text(row, "scheduled_date");
    return o;
}

// Repository ---------------------------------------------------------------------------------

KhoProRepository::KhoProRepository(ClientSource client, StoreInfoReader storeInfo,
                                   std::shared_ptr<CoreProductRepository> products, std::function<QString()> uuid)
    : m_client(std::move(client)), m_storeInfo(std::move(storeInfo)), m_products(std::move(products)), m_uuid(std::move(uuid)) {}

// Captures the services by pointer, so they must outlive this repository. Client and store are
// asked for at the time of use, not at construction, so a later change of either is picked up.
KhoProRepository::KhoProRepository(AppServices &services, std::shared_ptr<CoreProductRepository> products,
                                   std::function<QString()> uuid)
    : KhoProRepository(ClientSource([root = &services] { return root->client(); }),
                       StoreInfoReader([root = &services] { return StoreAuthService::getStoreInfo(root->preferencesPtr()); }),
                       std::move(products), std::move(uuid)) {}

// An unset source and a source that returns null both throw StateError, so callers never get a
// null client.
SupabaseClient &KhoProRepository::client() const {
    SupabaseClient *c = m_client ? m_client() : nullptr;
    if (!c) throw StateError(QStringLiteral("Chưa kết nối máy chủ"));
    return *c;
}

// For operations that cannot go on without a store: an absent or empty id throws, where
// fetchRecipes() answers an empty list for an absent one. It touches no member after its wait, so
// the caller has to check its own guard before using the repository again.
QCoro::Task<QString> KhoProRepository::requireStore() const {
    const StoreInfo info = co_await m_storeInfo();
    if (!info.storeId || info.storeId->isEmpty()) throw AppException(kNoStore);
    co_return *info.storeId;
}

QCoro::Task<QList<RecipeModel>> KhoProRepository::fetchRecipes() const {
    const AwaitGuard guard(this);
    const StoreInfo info = co_await m_storeInfo();
    guard.require();
    if (!info.storeId) co_return QList<RecipeModel>{};
    const QString storeId = *info.storeId;
    SupabaseClient *c = &client();
    // The client is owned elsewhere and this pointer is used across several waits, so it gets a
    // guard of its own, checked before the later reads.
    const AwaitGuard clientLive(c);
    paged_reads::Filter live = [storeId](PostgrestQuery &q) {
        q.eq(QStringLiteral("store_id"), storeId).eq(QStringLiteral("is_deleted"), false);
    };
    const QString recipeTable = QStringLiteral("recipes");
    const QString allColumns = QStringLiteral("*");
    const QString recipeOrder = QStringLiteral("created_at");
    const QJsonArray recipes = co_await paged_reads::readAll(c, recipeTable, allColumns, live, recipeOrder, false);
    if (recipes.isEmpty()) co_return QList<RecipeModel>{};
    clientLive.require();
    QStringList ids;
    for (const QJsonValue &v : recipes) ids << text(v.toObject(), "id");
    // The lines need no store filter: they are looked up by recipe ids that already came from the
    // store's own recipes.
    const paged_reads::Filter everyLine = [](PostgrestQuery &) {};
    const QString lineTable = QStringLiteral("recipe_ingredients");
    const QString lineRecipe = QStringLiteral("recipe_id");
    const QString lineOrder = QStringLiteral("sort_order");
    const QJsonArray lines =
        co_await paged_reads::readAmong(c, lineTable, allColumns, lineRecipe, ids, everyLine, lineOrder, true);
    QStringList ingredientIds;
    // A product used in several recipes is requested once, and lines without an ingredient add no
    // id.
    QSet<QString> seen;
    for (const QJsonValue &v : lines) {
        const QString id = text(v.toObject(), "ingredient_id");
        if (!id.isEmpty() && !seen.contains(id)) {
            seen.insert(id);
            ingredientIds << id;
        }
    }
    QHash<QString, QJsonObject> products;
    if (!ingredientIds.isEmpty()) {
        const QString productTable = QStringLiteral("products");
        const QString productColumns =
            QStringLiteral("id,name,cost_price_latest,cost_price,unit,conversion_rate,conversion_unit");
        const QString productId = QStringLiteral("id");
        clientLive.require();
        const QJsonArray rows =
            co_await paged_reads::readAmong(c, productTable, productColumns, productId, ingredientIds, everyLine);
        for (const QJsonValue &v : rows) products.insert(text(v.toObject(), "id"), v.toObject());
    }
    // Pages of different recipes interleave by sort order: group per recipe, keeping the order.
    QHash<QString, QList<RecipeIngredientModel>> byRecipe;
    for (const QJsonValue &v : lines) {
        const QJsonObject row = v.toObject();
        // One line without a valid quantity fails the whole load, rather than leaving a recipe
        // that looks cheaper than it is.
        requireType(row, "quantity", QJsonValue::Double, false);
        RecipeIngredientModel line;
        line.id = text(row, "id");
        line.ingredientId = optionalText(row, "ingredient_id");
        line.nestedRecipeId = optionalText(row, "sub_recipe_id");
        line.quantity = number(row.value(QStringLiteral("quantity")));
        line.unit = text(row, "unit");
        line.note = optionalText(row, "note");
        line.position = row.value(QStringLiteral("sort_order")).toInt(0);
        // An absent yield means no loss, so the gross quantity equals the net one.
        line.yieldFactor = number(row.value(QStringLiteral("yield_factor")), Decimal(1));
        // A line whose product was not returned stays in the recipe, but without a name and with
        // unit cost 0, so its lineCost() is 0.
        if (line.ingredientId && products.contains(*line.ingredientId)) {
            const QJsonObject p = products.value(*line.ingredientId);
            line.ingredientName = optionalText(p, "name");
            // The latest cost wins only when above 0; otherwise cost_price is used, and a negative
            // result becomes 0. Latest 0 with cost_price 12000 gives 12000; latest 0 with
            // cost_price -3 gives 0.
            const Decimal latest = number(p.value(QStringLiteral("cost_price_latest")));
            line.unitCost = latest > Decimal() ? latest : number(p.value(QStringLiteral("cost_price")));
            if (line.unitCost < Decimal()) line.unitCost = Decimal();
            line.stockUnit = text(p, "unit");
            line.conversionRate = number(p.value(QStringLiteral("conversion_rate")));
            line.conversionUnit = text(p, "conversion_unit");
        }
        byRecipe[text(row, "recipe_id")] << line;
    }
    QList<RecipeModel> out;
    out.reserve(recipes.size());
    // Walking the recipes array, not the hash, keeps the order they were read in. A recipe without
    // lines gets an empty list.
    for (const QJsonValue &v : recipes) {
        const QJsonObject row = v.toObject();
        out << RecipeModel::fromMap(row, byRecipe.value(text(row, "id")));
    }
    co_return out;
}

// Loads the full recipe list and picks from it, so it costs as much as fetchRecipes() and fails in
// the same way. A deleted recipe or one of another store gives nullopt.
QCoro::Task<std::optional<RecipeModel>> KhoProRepository::fetchRecipeById(QString id) const {
    const QList<RecipeModel> all = co_await fetchRecipes();
    for (const RecipeModel &r : all)
        if (r.id == id) co_return r;
    co_return std::nullopt;
}

QCoro::Task<> KhoProRepository::saveRecipe(QString id, QString name, std::optional<QString> description,
                                           std::optional<QString> category, Decimal servingSize, QString servingUnit,
                                           std::optional<QString> posProductId,
                                           QList<RecipeIngredientModel> ingredients) const {
    const AwaitGuard guard(this);
    const QString storeId = co_await requireStore();
    guard.require();
    QJsonArray lines;
    for (const RecipeIngredientModel &l : ingredients) {
        // The recipe id travels once, as p_recipe_id, and line order is carried only by the array.
        // Position values in the models have no effect here, so callers must pass the lines in the
        // order they want.
        QJsonObject row = l.toInsertMap(id);
        row.remove(QStringLiteral("id"));
        row.remove(QStringLiteral("recipe_id"));
        row.remove(QStringLiteral("sort_order"));
        lines.append(row);
    }
    const QJsonObject params{{QStringLiteral("p_store_id"), storeId},
                             {QStringLiteral("p_recipe_id"), id},
                             {QStringLiteral("p_name"), name},
                             {QStringLiteral("p_description"), textOrNull(description)},
                             {QStringLiteral("p_category"), textOrNull(category)},
                             {QStringLiteral("p_serving_size"), servingSize.toJson()},
                             {QStringLiteral("p_serving_unit"), servingUnit},
                             {QStringLiteral("p_pos_product_id"), textOrNull(posProductId)},
                             {QStringLiteral("p_lines"), lines}};
    PostgrestQuery call = client().rpc(QStringLiteral("save_recipe_v1"), params);
    const PostgrestResponse response = co_await call.execute();
    // A request that went through can still carry a refusal in its answer, so the answer is
    // checked too.
    requireSuccess(answerOf(response), QStringLiteral("Không lưu được công thức"));
}

QCoro::Task<QString> KhoProRepository::createRecipe(QString id, QString name, std::optional<QString> description,
                                                    std::optional<QString> category, Decimal servingSize,
                                                    QString servingUnit, std::optional<QString> posProductId,
                                                    QList<RecipeIngredientModel> ingredients) const {
    // The id is copied, not moved like the other arguments, because it is returned after the save.
    co_await saveRecipe(id, std::move(name), std::move(description), std::move(category), servingSize,
                        std::move(servingUnit), std::move(posProductId), std::move(ingredients));
    co_return id;
}

// Takes the same path as createRecipe() and differs only in returning nothing.
QCoro::Task<> KhoProRepository::updateRecipe(QString id, QString name, std::optional<QString> description,
                                             std::optional<QString> category, Decimal servingSize, QString servingUnit,
                                             std::optional<QString> posProductId,
                                             QList<RecipeIngredientModel> ingredients) const {
    co_await saveRecipe(std::move(id), std::move(name), std::move(description), std::move(category), servingSize,
                        std::move(servingUnit), std::move(posProductId), std::move(ingredients));
}

// A soft delete: the row stays and fetchRecipes() filters it out by is_deleted. The recipe's lines
// are not touched.
QCoro::Task<> KhoProRepository::deleteRecipe(QString id) const {
    PostgrestQuery update = client().from(QStringLiteral("recipes"));
    update.update({{QStringLiteral("is_deleted"), true}, {QStringLiteral("is_active"), false}})
        .eq(QStringLiteral("id"), id);
    co_await update.execute();
}

// A product the store does not have gets no entry, so callers must expect missing ids. The store
// lookup lies inside the try as well, so its failure also ends in an empty map.
QCoro::Task<QHash<QString, Decimal>> KhoProRepository::fetchSellPriceMap(QList<QString> productIds) const {
    const AwaitGuard guard(this);
    QHash<QString, Decimal> out;
    if (productIds.isEmpty()) co_return out;
    try {
        const StoreInfo info = co_await m_storeInfo();
        guard.require();
        if (!info.storeId) co_return out;
        const QString storeId = *info.storeId;
        QStringList distinct;
        QSet<QString> seen;
        // Drops repeated ids and keeps first-seen order: A, B, A becomes A, B.
        for (const QString &id : productIds)
            if (!seen.contains(id)) {
                seen.insert(id);
                distinct << id;
            }
        // These ids come from the caller, so the store filter is needed to keep out products of
        // other stores.
        const paged_reads::Filter ofStore = [storeId](PostgrestQuery &q) { q.eq(QStringLiteral("store_id"), storeId); };
        SupabaseClient *const c = &client();
        const QString table = QStringLiteral("products");
        const QString columns = QStringLiteral("id,sell_price");
        const QString idColumn = QStringLiteral("id");
        const QJsonArray rows = co_await paged_reads::readAmong(c, table, columns, idColumn, distinct, ofStore);
        for (const QJsonValue &v : rows)
            out.insert(text(v.toObject(), "id"), number(v.toObject().value(QStringLiteral("sell_price"))));
    } catch (...) {
        qDebug().noquote() << QStringLiteral("[KhoPro] fetchSellPriceMap error: ") + errorText(std::current_exception());
        // Discards anything gathered before the error, so the caller gets the full result or an
        // empty map, not a partial one.
        out.clear();
    }
    co_return out;
}
