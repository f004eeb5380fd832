/*
 * Narrows the store's products in three reads, each fed by the one before: recipes that name a
 * product, the ingredient lines of those recipes, then the product rows of the recipes that turned
 * out to have lines. A map from recipe to product carries the link between the first two reads,
 * and a set merges recipes that share a product. When a read leaves nothing to go on, the
 * coroutine ends early with an empty set.
 */
#include "modules/kho_chuyen_nghiep/repository/recipe_product_ids.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

#include "core/repositories/paged_reads.h"
#include "core/services/postgrest_query.h"
#include "core/services/supabase_client.h"
#include "core/utils/await_guard.h"

namespace {

using paged_reads::Filter;

// Each read ordered by id, descending, as every paged read of recipes is.
QCoro::Task<QJsonArray> readAll(SupabaseClient *client, QString table, QString columns, Filter filter) {
    return paged_reads::readAll(client, std::move(table), std::move(columns), std::move(filter), QStringLiteral("id"),
                                false);
}

QCoro::Task<QJsonArray> readAmong(SupabaseClient *client, QString table, QString columns, QString idColumn,
                                  QStringList ids, Filter filter) {
    return paged_reads::readAmong(client, std::move(table), std::move(columns), std::move(idColumn), std::move(ids),
                                  std::move(filter), QStringLiteral("id"), false);
}

// A row that is not an object, a missing column, a null and a non-string all come out as an empty
// string, so callers test only for emptiness.
QString textOf(const QJsonValue &row, const char *column) {
    return row.toObject().value(QLatin1String(column)).toString();
}

}  // namespace

QCoro::Task<QSet<QString>> fetchRecipeProductIds(SupabaseClient &client, QString storeId) {
    SupabaseClient *c = &client;
    // The client is borrowed and could go away while the coroutine is suspended, so require() runs
    // after a wait and before `c` is used again.
    const AwaitGuard clientLive(c);
    Filter liveRecipes = [storeId](PostgrestQuery &q) {
        q.eq(QStringLiteral("store_id"), storeId)
            .eq(QStringLiteral("is_deleted"), false)
            .notFilter(QStringLiteral("pos_product_id"), QStringLiteral("is"), QJsonValue(QJsonValue::Null));
    };
    const QString recipeTable = QStringLiteral("recipes");
    const QString recipeColumns = QStringLiteral("id,pos_product_id");
    const QJsonArray recipes = co_await readAll(c, recipeTable, recipeColumns, liveRecipes);
    if (recipes.isEmpty()) co_return {};
    clientLive.require();
    QHash<QString, QString> productOfRecipe;
    for (const QJsonValue &row : recipes) {
        const QString product = textOf(row, "pos_product_id");
        if (!product.isEmpty()) productOfRecipe.insert(textOf(row, "id"), product);
    }
    const QString lineTable = QStringLiteral("recipe_ingredients");
    const QString lineColumns = QStringLiteral("id,recipe_id");
    const QString lineRecipe = QStringLiteral("recipe_id");
    const QStringList recipeIds = productOfRecipe.keys();
    const Filter everyLine = [](PostgrestQuery &) {};
    const QJsonArray lines = co_await readAmong(c, lineTable, lineColumns, lineRecipe, recipeIds, everyLine);
    QSet<QString> sold;
    for (const QJsonValue &row : lines) {
        // A line whose recipe is not in the map yields an empty product and is skipped. Two
        // recipes of product p1 with three lines between them add p1 once.
        const QString product = productOfRecipe.value(textOf(row, "recipe_id"));
        if (!product.isEmpty()) sold.insert(product);
    }
    if (sold.isEmpty()) co_return {};
    clientLive.require();
    Filter ofStore = [storeId](PostgrestQuery &q) { q.eq(QStringLiteral("store_id"), storeId); };
    const QString productTable = QStringLiteral("products");
    const QString productColumns = QStringLiteral("id,product_type");
    const QString productId = QStringLiteral("id");
    const QStringList soldIds(sold.begin(), sold.end());
    const QJsonArray products = co_await readAmong(c, productTable, productColumns, productId, soldIds, ofStore);
    QSet<QString> out;
    for (const QJsonValue &row : products) {
        const QString type = textOf(row, "product_type");
        // Ids are taken from the rows that came back, so a product with no row in this store drops
        // out. A row without a type passes both tests and is kept.
        if (type != QLatin1String("ingredient") && type != QLatin1String("semi_finished")) out.insert(textOf(row, "id"));
    }
    co_return out;
}
