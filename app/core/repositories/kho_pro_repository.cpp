/*
 * Loads a store's recipes with their ingredient lines and takes the ingredients of a prepared
 * recipe out of stock. A recipe from fetchRecipes can be handed to deductIngredients, which reads
 * the products' units afresh, converts each line to the stock unit, lowers the quantity through
 * the product repository and then records a movement. Fields are read leniently: an unreadable
 * text becomes null and an unreadable number zero, and such lines are passed over later instead of
 * failing the call.
 */
#include "core/repositories/kho_pro_repository.h"

#include <QDebug>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>

#include "core/clock/clock.h"
#include "core/repositories/core_product_repository.h"
#include "core/services/postgrest_query.h"
#include "core/services/supabase_client.h"
#include "core/session/app_services.h"
#include "core/utils/app_error.h"
#include "core/utils/recipe_units.h"

namespace {

QString text(const QJsonObject &row, const char *key) {
    const QJsonValue v = row.value(QLatin1String(key));
    return v.isString() ? v.toString() : QString();
}

// Accepts a number sent as a JSON number or as a text, so 0.5 and "0.5" give the same value.
// Anything unreadable becomes zero, and an ingredient quantity of zero makes deductIngredients
// skip the line.
Decimal number(const QJsonValue &v) {
    if (v.isString()) return Decimal::parse(v.toString()).value_or(Decimal());
    return Decimal::fromJson(v).value_or(Decimal());
}

}  // namespace

// `delta` is signed: stock taken out is negative, as deductIngredients passes it. It is rounded to
// three places, so 0.1234 is stored as 0.123. Without a reference the key is left out of the row
// altogether, not sent as null.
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

KhoProRepository::KhoProRepository(ClientSource client, StoreInfoReader storeInfo,
                                   std::shared_ptr<CoreProductRepository> products, std::function<QString()> uuid)
    : m_client(std::move(client)), m_storeInfo(std::move(storeInfo)), m_products(std::move(products)), m_uuid(std::move(uuid)) {}

// Holds a pointer to the services and asks them for client and preferences at each use, so they
// must outlive the repository.
KhoProRepository::KhoProRepository(AppServices &services, std::shared_ptr<CoreProductRepository> products,
                                   std::function<QString()> uuid)
    : KhoProRepository(ClientSource([root = &services] { return root->client(); }),
                       StoreInfoReader([root = &services] { return StoreAuthService::getStoreInfo(root->preferencesPtr()); }),
                       std::move(products), std::move(uuid)) {}

SupabaseClient &KhoProRepository::client() const {
    SupabaseClient *c = m_client ? m_client() : nullptr;
    if (!c) throw StateError(QStringLiteral("Chưa kết nối máy chủ"));
    return *c;
}

QCoro::Task<QList<RecipeModel>> KhoProRepository::fetchRecipes() const {
    const StoreInfo info = co_await m_storeInfo();
    if (!info.storeId) co_return QList<RecipeModel>{};
    SupabaseClient &c = client();
    PostgrestQuery recipesQuery = c.from(QStringLiteral("recipes"));
    recipesQuery.select(QStringLiteral("id,name,pos_product_id,created_at"))
        .eq(QStringLiteral("store_id"), *info.storeId)
        .eq(QStringLiteral("is_deleted"), false)
        .order(QStringLiteral("created_at"), false);
    const PostgrestResponse recipes = co_await recipesQuery.execute();
    QList<RecipeModel> out;
    // Maps a recipe id to its position in `out`. A position stays valid while the list grows,
    // where a pointer to an element could dangle after a reallocation.
    QHash<QString, qsizetype> byId;
    QJsonArray ids;
    for (const QJsonValue &v : recipes.data.toArray()) {
        const QJsonObject row = v.toObject();
        RecipeModel r;
        r.id = text(row, "id");
        r.name = text(row, "name");
        const QString product = text(row, "pos_product_id");
        if (!product.isEmpty()) r.posProductId = product;
        byId.insert(r.id, out.size());
        ids.append(r.id);
        out << r;
    }
    // Without recipes there are no lines to ask for, so the second query is skipped.
    if (ids.isEmpty()) co_return out;
    PostgrestQuery linesQuery = c.from(QStringLiteral("recipe_ingredients"));
    // One query fetches the lines of all recipes, sorted across them. Appending in that order
    // still leaves each recipe sorted: A1, B1, A2 become A with 1, 2 and B with 1.
    linesQuery.select(QStringLiteral("recipe_id,ingredient_id,quantity,unit,sort_order"))
        .in(QStringLiteral("recipe_id"), ids)
        .order(QStringLiteral("sort_order"), true);
    const PostgrestResponse lines = co_await linesQuery.execute();
    for (const QJsonValue &v : lines.data.toArray()) {
        const QJsonObject row = v.toObject();
        const auto at = byId.constFind(text(row, "recipe_id"));
        if (at == byId.constEnd()) continue;
        RecipeIngredientModel line;
        // A line without an ingredient id is kept in the recipe but leaves the field unset;
        // deductIngredients passes over it.
        const QString ingredient = text(row, "ingredient_id");
        if (!ingredient.isEmpty()) line.ingredientId = ingredient;
        line.quantity = number(row.value(QStringLiteral("quantity")));
        line.unit = text(row, "unit");
        out[*at].ingredients << line;
    }
    co_return out;
}

// A failure before the loop, such as in reading the products, reaches the caller. Inside the loop
// each line stands alone: its failure is logged and the next line still runs, so a normal return
// does not mean that every ingredient was deducted.
QCoro::Task<> KhoProRepository::deductIngredients(QString note, QString reason, RecipeModel recipe, Decimal servings) const {
    const StoreInfo info = co_await m_storeInfo();
    if (!info.storeId) co_return;
    const QString storeId = *info.storeId;
    QJsonArray ids;
    for (const RecipeIngredientModel &l : recipe.ingredients)
        if (l.ingredientId) ids.append(*l.ingredientId);
    if (ids.isEmpty()) co_return;
    SupabaseClient &c = client();
    PostgrestQuery productsQuery = c.from(QStringLiteral("products"));
    productsQuery.select(QStringLiteral("id,unit,conversion_rate,conversion_unit"))
        .eq(QStringLiteral("store_id"), storeId)
        .in(QStringLiteral("id"), ids);
    const PostgrestResponse products = co_await productsQuery.execute();
    QHash<QString, QJsonObject> byId;
    for (const QJsonValue &v : products.data.toArray()) byId.insert(text(v.toObject(), "id"), v.toObject());
    for (const RecipeIngredientModel &l : recipe.ingredients) {
        // An ingredient that the store's product query did not return has no units to convert
        // with, so its line is skipped.
        if (!l.ingredientId || !byId.contains(*l.ingredientId)) continue;
        const QJsonObject product = byId.value(*l.ingredientId);
        // The per-serving quantity times the servings, exact, then into the stock unit.
        const double perAll = double(l.quantity.units()) / Decimal::kScale * (double(servings.units()) / Decimal::kScale);
        const double converted = convertRecipeIngredientQty(perAll, l.unit, text(product, "unit"), text(product, "conversion_unit"),
                                                            number(product.value(QStringLiteral("conversion_rate"))).toDouble());
        // A value that Decimal cannot hold becomes zero. Rounding comes before the zero test, so a
        // tiny amount such as 0.0004 drops to 0 and writes neither a stock change nor a movement.
        const Decimal amount = Decimal::fromDouble(converted).value_or(Decimal()).roundedTo(3);
        if (amount.isZero()) continue;
        try {
            // The stock changes first, so a failed update leaves no movement behind. Both steps
            // use the same rounded amount, which keeps the log in line with the quantity.
            co_await m_products->updateStockQty(*l.ingredientId, -amount);
            PostgrestQuery movement = c.from(QStringLiteral("stock_movements"));
            movement.insert(stockMovementRow(m_uuid(), storeId, *l.ingredientId, -amount, reason, note, std::nullopt));
            co_await movement.execute();
        } catch (...) {
            qDebug().noquote() << QStringLiteral("[KhoPro] deductIngredients skipped ") + *l.ingredientId + QStringLiteral(": ") +
                                      errorText(std::current_exception());
        }
    }
}
