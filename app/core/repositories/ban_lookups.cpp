/*
 * Reads what can be chosen along with a product, modifiers and toppings, from Supabase. Modifiers
 * come as a polling stream: each listener gets its own loop, which reads the store's active rows,
 * groups them by product and hands out the map until the listener cancels. Toppings are asked for
 * one product at a time in two steps, link rows and then the products they name, and a successful
 * result stays in m_toppings. Failed reads are logged in both paths and do not reach the caller as
 * errors.
 */
#include "core/repositories/ban_lookups.h"

#include <QDebug>
#include <algorithm>

#include "core/services/postgrest_query.h"
#include "core/services/supabase_client.h"
#include "core/utils/app_error.h"
#include "core/utils/async_tools.h"

StoreModifierMap groupModifiersByProduct(const QJsonArray &rows) {
    StoreModifierMap map;
    for (const QJsonValue &v : rows) {
        const QJsonObject row = v.toObject();
        const QJsonValue product = row.value(QStringLiteral("product_id"));
        if (product.isNull() || product.isUndefined()) continue;
        // Ids may arrive as numbers; they are turned to text so that 42 and "42" land under the
        // same key.
        const QString id = product.isString() ? product.toString() : product.toVariant().toString();
        // Checked before rows[id] below creates the key, or order would stay empty.
        if (!map.rows.contains(id)) map.order << id;
        map.rows[id].append(row);
    }
    return map;
}

namespace {

QCoro::Task<StoreModifierMap> readModifiers(SupabaseClient *c, QString storeId) {
    PostgrestQuery q = c->from(QStringLiteral("product_modifiers"));
    q.select()
        .eq(QStringLiteral("store_id"), storeId)
        .eq(QStringLiteral("is_active"), true)
        .order(QStringLiteral("group_name"), false, false)
        .order(QStringLiteral("sort_order"), false, false);
    const PostgrestResponse r = co_await q.execute();
    co_return groupModifiersByProduct(r.data.toArray());
}

}  // namespace

Stream<StoreModifierMap> BanLookups::watchStoreModifiers(QString storeId) const {
    const ClientSource client = m_client;
    return Stream<StoreModifierMap>(
        [client, storeId](std::shared_ptr<Stream<StoreModifierMap>::Handlers> handlers) -> std::function<void()> {
            auto stop = std::make_shared<bool>(false);
            // The lambda captures nothing and takes its state as parameters: these live in the
            // coroutine's own frame, while captures would go with the lambda object.
            auto loop = [](ClientSource source, QString store, std::shared_ptr<Stream<StoreModifierMap>::Handlers> h,
                           std::shared_ptr<bool> cancelled) -> QCoro::Task<> {
                StoreModifierMap last;
                while (!*cancelled) {
                    try {
                        SupabaseClient *c = source ? source() : nullptr;
                        if (!c) throw StateError(QStringLiteral("Chưa kết nối máy chủ"));
                        last = co_await readModifiers(c, store);
                    } catch (...) {
                        qDebug().noquote() << QStringLiteral("[BanLookups] product_modifiers: ") +
                                                  errorText(std::current_exception());
                    }
                    // The listener may have cancelled while the read was awaited, and must then
                    // get no more data.
                    if (*cancelled) co_return;
                    if (h->onData) h->onData(last);
                    co_await sleepFor(kModifierPoll);
                }
            };
            detach(loop(client, storeId, handlers, stop), QStringLiteral("BanLookups"));
            return [stop] { *stop = true; };
        });
}

QCoro::Task<QList<QJsonObject>> BanLookups::toppingsOf(QString productId) {
    const AwaitGuard guard(this);
    // contains() is asked, not the list itself, so a product found to have no toppings is not read
    // again.
    if (m_toppings.contains(productId)) co_return m_toppings.value(productId);
    try {
        SupabaseClient *c = m_client ? m_client() : nullptr;
        if (!c) throw StateError(QStringLiteral("Chưa kết nối máy chủ"));
        const AwaitGuard live(c);
        PostgrestQuery links = c->from(QStringLiteral("product_topping_links"));
        links.select(QStringLiteral("topping_id")).eq(QStringLiteral("product_id"), productId);
        const PostgrestResponse l = co_await links.execute();
        QStringList ids;
        QJsonArray idValues;
        for (const QJsonValue &row : l.data.toArray()) {
            const QString id = row.toObject().value(QStringLiteral("topping_id")).toString();
            // A product linked twice is kept once, at its first place; ids serves the sort below
            // and idValues the query.
            if (id.isEmpty() || ids.contains(id)) continue;
            ids << id;
            idValues.append(id);
        }
        QList<QJsonObject> toppings;
        if (!ids.isEmpty()) {
            live.require();
            PostgrestQuery products = c->from(QStringLiteral("products"));
            products.select(QStringLiteral("id, name, sell_price, unit, stock_qty"))
                .in(QStringLiteral("id"), idValues)
                .eq(QStringLiteral("is_deleted"), false);
            const PostgrestResponse p = co_await products.execute();
            guard.require();
            for (const QJsonValue &row : p.data.toArray()) toppings << row.toObject();
            // The products may arrive in another order than the links: with ids [b, a], the row
            // for b is put before a.
            std::stable_sort(toppings.begin(), toppings.end(), [&ids](const QJsonObject &a, const QJsonObject &b) {
                return ids.indexOf(a.value(QStringLiteral("id")).toString()) < ids.indexOf(b.value(QStringLiteral("id")).toString());
            });
        }
        // A read that throws skips this line, so a failure is not kept as an empty list.
        m_toppings.insert(productId, toppings);
        co_return toppings;
    } catch (...) {
        qDebug().noquote() << QStringLiteral("[BanLookups] toppings of ") + productId + QStringLiteral(": ") +
                                  errorText(std::current_exception());
    }
    co_return QList<QJsonObject>{};
}
