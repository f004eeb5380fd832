#include "core/repositories/topping_links.h"

#include <QJsonArray>
#include <QJsonObject>

#include "core/services/postgrest_query.h"
#include "core/services/supabase_client.h"

namespace {

const QString kLinks = QStringLiteral("product_topping_links");
const QString kProducts = QStringLiteral("products");

std::optional<QString> optionalText(const QJsonObject &row, const char *column) {
    const QJsonValue v = row.value(QLatin1String(column));
    if (!v.isString()) return std::nullopt;
    return v.toString();
}

QSet<QString> columnSet(const QJsonValue &rows, const QString &column) {
    QSet<QString> out;
    for (const QJsonValue &row : rows.toArray()) out.insert(row.toObject().value(column).toString());
    return out;
}

}  // namespace

QString ToppingRow::priceLine() const {
    const QString shownUnit = toppingUnit && !toppingUnit->isEmpty() ? *toppingUnit
                              : unit && !unit->isEmpty()               ? *unit
                                                                       : QStringLiteral("phần");
    if (sellPrice > 0) return QStringLiteral("+%1đ / %2").arg(sellPrice.roundToWhole()).arg(shownUnit);
    return QStringLiteral("Miễn phí / ") + shownUnit;
}

QCoro::Task<QList<ToppingRow>> ToppingLinks::toppings(QString storeId) const {
    PostgrestQuery query = m_client.from(kProducts);
    query.select(QStringLiteral("id, name, sell_price, topping_unit, unit"))
        .eq(QStringLiteral("store_id"), storeId)
        .eq(QStringLiteral("is_topping"), true)
        .eq(QStringLiteral("is_deleted"), false)
        .order(QStringLiteral("name"), false);
    const PostgrestResponse response = co_await query.execute();
    QList<ToppingRow> out;
    for (const QJsonValue &v : response.data.toArray()) {
        const QJsonObject row = v.toObject();
        out.append(ToppingRow{row.value(QLatin1String("id")).toString(), row.value(QLatin1String("name")).toString(),
                              Decimal::fromJson(row.value(QLatin1String("sell_price"))).value_or(Decimal()),
                              optionalText(row, "unit"), optionalText(row, "topping_unit")});
    }
    co_return out;
}

QCoro::Task<QList<MainProductRow>> ToppingLinks::mainProducts(QString storeId) const {
    PostgrestQuery query = m_client.from(kProducts);
    // "neq" alone would also drop every product without a category.
    const QString notIngredient = PostgrestQuery::condition(QStringLiteral("category"), QStringLiteral("is"), QJsonValue())
                                  + QLatin1Char(',')
                                  + PostgrestQuery::condition(QStringLiteral("category"), QStringLiteral("neq"),
                                                              QStringLiteral("Nguyên liệu"));
    query.select(QStringLiteral("id, name, category"))
        .eq(QStringLiteral("store_id"), storeId)
        .eq(QStringLiteral("is_topping"), false)
        .eq(QStringLiteral("is_deleted"), false)
        .orFilter(notIngredient)
        .order(QStringLiteral("name"), false);
    const PostgrestResponse response = co_await query.execute();
    QList<MainProductRow> out;
    for (const QJsonValue &v : response.data.toArray()) {
        const QJsonObject row = v.toObject();
        out.append(MainProductRow{row.value(QLatin1String("id")).toString(), row.value(QLatin1String("name")).toString(),
                                  optionalText(row, "category")});
    }
    co_return out;
}

QCoro::Task<QSet<QString>> ToppingLinks::toppingIdsOf(QString productId) const {
    PostgrestQuery query = m_client.from(kLinks);
    query.select(QStringLiteral("topping_id")).eq(QStringLiteral("product_id"), productId);
    const PostgrestResponse response = co_await query.execute();
    co_return columnSet(response.data, QStringLiteral("topping_id"));
}

QCoro::Task<QSet<QString>> ToppingLinks::productIdsOf(QString toppingId) const {
    PostgrestQuery query = m_client.from(kLinks);
    query.select(QStringLiteral("product_id")).eq(QStringLiteral("topping_id"), toppingId);
    const PostgrestResponse response = co_await query.execute();
    co_return columnSet(response.data, QStringLiteral("product_id"));
}

QCoro::Task<> ToppingLinks::link(QString productId, QString toppingId) const {
    const QJsonObject row{{QStringLiteral("product_id"), productId}, {QStringLiteral("topping_id"), toppingId}};
    PostgrestQuery query = m_client.from(kLinks);
    query.upsert(row, QStringLiteral("product_id,topping_id"));
    co_await query.execute();
}

QCoro::Task<> ToppingLinks::unlink(QString productId, QString toppingId) const {
    PostgrestQuery query = m_client.from(kLinks);
    query.remove().eq(QStringLiteral("product_id"), productId).eq(QStringLiteral("topping_id"), toppingId);
    co_await query.execute();
}
