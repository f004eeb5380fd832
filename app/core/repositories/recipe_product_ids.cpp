/*
 * Finds the store's products that are sold by recipe, in three reads that each narrow the next:
 * live recipes linked to a product, then the ingredient lines of those recipes, then the products
 * themselves. A product stays only if one of its recipes has at least one line and its type is
 * neither "ingredient" nor "semi_finished". Every read goes page by page, and the id lists are
 * also split into slices.
 */
#include "core/repositories/recipe_product_ids.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

#include "core/services/paged_query.h"
#include "core/services/postgrest_query.h"
#include "core/services/supabase_client.h"

namespace {

// Ids per `in` filter, so the request line stays short.
constexpr qsizetype kIdsPerRequest = 100;

using Filter = std::function<void(PostgrestQuery &)>;

QCoro::Task<QJsonArray> readPage(SupabaseClient *client, QString table, QString columns, Filter filter, int from,
                                 int to) {
    PostgrestQuery query = client->from(table);
    query.select(columns);
    filter(query);
    // Pages need a fixed order, and the unique id gives one; this is why each column list here
    // includes id.
    query.order(QStringLiteral("id"), true).range(from, to);
    const PostgrestResponse response = co_await query.execute();
    co_return response.data.toArray();
}

QCoro::Task<QJsonArray> readAll(SupabaseClient *client, QString table, QString columns, Filter filter) {
    std::function<QCoro::Task<QJsonArray>(int, int)> page = [client, table, columns, filter](int from, int to) {
        return readPage(client, table, columns, filter, from, to);
    };
    co_return co_await fetchAllPages(std::move(page));
}

// `filter` narrowed to each slice of `ids` in turn.
QCoro::Task<QJsonArray> readAmong(SupabaseClient *client, QString table, QString columns, QString idColumn,
                                  QStringList ids, Filter filter) {
    QJsonArray out;
    // 230 ids make slices of 100, 100 and 30; mid() cuts the last one short by itself.
    for (qsizetype i = 0; i < ids.size(); i += kIdsPerRequest) {
        const QJsonArray slice = QJsonArray::fromStringList(ids.mid(i, kIdsPerRequest));
        Filter narrowed = [filter, idColumn, slice](PostgrestQuery &q) {
            filter(q);
            q.in(idColumn, slice);
        };
        const QJsonArray rows = co_await readAll(client, table, columns, narrowed);
        for (const QJsonValue &row : rows) out.append(row);
    }
    co_return out;
}

// A missing column, a null or a value that is not a string all read as an empty string, which the
// callers test for.
QString textOf(const QJsonValue &row, const char *column) {
    return row.toObject().value(QLatin1String(column)).toString();
}

}  // namespace

QCoro::Task<QSet<QString>> fetchRecipeProductIds(SupabaseClient &client, QString storeId) {
    SupabaseClient *c = &client;
    Filter liveRecipes = [storeId](PostgrestQuery &q) {
        q.eq(QStringLiteral("store_id"), storeId)
            .eq(QStringLiteral("is_deleted"), false)
            .notFilter(QStringLiteral("pos_product_id"), QStringLiteral("is"), QJsonValue(QJsonValue::Null));
    };
    const QJsonArray recipes = co_await readAll(c, QStringLiteral("recipes"), QStringLiteral("id,pos_product_id"), liveRecipes);
    if (recipes.isEmpty()) co_return {};
    QHash<QString, QString> productOfRecipe;
    // Maps recipe id to product id, so the lines, which know only their recipe, can be traced back
    // to a product.
    for (const QJsonValue &row : recipes) {
        const QString product = textOf(row, "pos_product_id");
        if (!product.isEmpty()) productOfRecipe.insert(textOf(row, "id"), product);
    }
    const QJsonArray lines = co_await readAmong(c, QStringLiteral("recipe_ingredients"), QStringLiteral("id,recipe_id"),
                                                QStringLiteral("recipe_id"), productOfRecipe.keys(), [](PostgrestQuery &) {});
    QSet<QString> sold;
    // Many lines and several recipes can lead to one product; the set keeps it once. Recipes
    // without lines never get here, so their products drop out.
    for (const QJsonValue &row : lines) {
        const QString product = productOfRecipe.value(textOf(row, "recipe_id"));
        if (!product.isEmpty()) sold.insert(product);
    }
    if (sold.isEmpty()) co_return {};
    // The product ids come from recipe rows, so the store is checked again on the products; an id
    // with no row in this store is left out.
    Filter ofStore = [storeId](PostgrestQuery &q) { q.eq(QStringLiteral("store_id"), storeId); };
    const QJsonArray products = co_await readAmong(c, QStringLiteral("products"), QStringLiteral("id,product_type"),
                                                   QStringLiteral("id"), QStringList(sold.begin(), sold.end()), ofStore);
    QSet<QString> out;
    for (const QJsonValue &row : products) {
        const QString type = textOf(row, "product_type");
        // A product without a type reads as an empty string and is kept.
        if (type != QLatin1String("ingredient") && type != QLatin1String("semi_finished")) out.insert(textOf(row, "id"));
    }
    co_return out;
}
