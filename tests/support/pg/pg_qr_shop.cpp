/*
 * Builds two neighbouring shops and plays both sides of guest ordering against them. Products and
 * tables are inserted directly, while channels are switched on through the server function under
 * the owner's store claims. Guest submissions go in as the anon role with request headers chosen
 * by the caller. The build must succeed before the public ids and codes are used, since the later
 * calls take them as arguments.
 */
#include "pg_qr_shop.h"

#include <QUuid>

#include "pg_claims.h"
#include "pg_session.h"

// Accounts come before stores, and stores before the rows that refer to them. A helper that fails
// returns an empty id, which the loop at the end catches, so the steps between need no check of
// their own.
bool PgQrShop::build() {
    owner = m_fx.account(QStringLiteral("Chủ quán"));
    ownerB = m_fx.account(QStringLiteral("Chủ quán B"));
    store = m_fx.store(owner, QStringLiteral("Quán Phở Hà"));
    storeB = m_fx.store(ownerB, QStringLiteral("Quán Bên Cạnh"));
    if (!store.ok() || !storeB.ok()) return false;
    pho = product(store.id, QStringLiteral("Phở bò"), 45000);
    tra = product(store.id, QStringLiteral("Trà đá"), 5000);
    egg = product(store.id, QStringLiteral("Trứng chần"), 7000, QStringLiteral("is_topping"), QStringLiteral("true"));
    productB = product(storeB.id, QStringLiteral("Món quán khác"), 1000);
    // The link insert returns no id to test later, so its result is checked here.
    if (!m_db.exec(QStringLiteral("INSERT INTO product_topping_links VALUES ($1, $2)"), {pho, egg}).ok) return false;
    table = diningTable(store.id, QStringLiteral("Bàn 5"));
    table2 = diningTable(store.id, QStringLiteral("Bàn 7"));
    closedTable = diningTable(store.id, QStringLiteral("Bàn cũ"), false);
    tableB = diningTable(storeB.id, QStringLiteral("Bàn B1"));
    const QString prepaid = QStringLiteral("PAY_BEFORE_KITCHEN");
    tableCode = channel(owner, store.id, QStringLiteral("TABLE_SHARED"), prepaid);
    counterCode = channel(owner, store.id, QStringLiteral("COUNTER_TAKEAWAY"), prepaid);
    tableCodeB = channel(ownerB, storeB.id, QStringLiteral("TABLE_SHARED"), prepaid);
    for (const QString *id :
         {&pho, &tra, &egg, &productB, &table, &table2, &closedTable, &tableB, &tableCode, &counterCode, &tableCodeB})
        if (id->isEmpty()) return false;
    return true;
}

// A column name cannot be a bound parameter, so the extra column and its value are written into
// the SQL text. With is_topping and true, the column list ends "cost_price, is_topping" and the
// values end "12345, true".
QString PgQrShop::product(const QString &storeId, const QString &name, int price, const QString &extraColumn,
                          const QString &extraValue) const {
    // The cost is set so that a case can show the guest side never sees it.
    const QString sql = extraColumn.isEmpty() ? QStringLiteral(
                                                    "INSERT INTO products (store_id, name, sell_price, cost_price) "
                                                    "VALUES ($1, $2, $3, 12345) RETURNING id")
                                              : QStringLiteral(
                                                    "INSERT INTO products (store_id, name, sell_price, cost_price, %1) "
                                                    "VALUES ($1, $2, $3, 12345, %2) RETURNING id")
                                                    .arg(extraColumn, extraValue);
    // After a failed insert scalar() is null, and toString() turns that into the empty id that
    // build() looks for.
    return m_db.exec(sql, {storeId, name, price}).scalar().toString();
}

QString PgQrShop::diningTable(const QString &storeId, const QString &name, bool active) const {
    return m_db
        .exec(QStringLiteral(
                  "INSERT INTO ban_dining_tables (store_id, name, is_active) VALUES ($1, $2, $3) RETURNING id"),
              {storeId, name, active})
        .scalar()
        .toString();
}

// The claims name the same store as p_store_id, so `who` must be someone allowed to manage that
// store. A refusal or an SQL error leaves "data" without a code, and the result is an empty
// string.
QString PgQrShop::channel(const PgFixture::Account &who, const QString &storeId, const QString &type,
                          const QJsonValue &paymentMode) const {
    const QJsonObject args{
        {"p_store_id", storeId}, {"p_type", type}, {"p_is_active", true}, {"p_payment_mode", paymentMode}};
    return m_db
        .rpcAs(QStringLiteral("authenticated"), PgClaims::store(who.id, storeId),
               QStringLiteral("manage_qr_channel_v4"), args)
        .object()
        .value("data")
        .toObject()
        .value("channel_code")
        .toString();
}

QJsonObject PgQrShop::freshAddress() {
    ++m_address;
    return {{"x-forwarded-for", QStringLiteral("198.51.%1.%2").arg(100 + m_address / 250).arg(m_address % 250 + 1)}};
}

QJsonObject PgQrShop::submit(const QString &code, const QJsonArray &items, const QJsonValue &tableId, const QString &k,
                             const QJsonObject &headers) const {
    // The payload hash is the same 64 characters for every submission, whatever the items, so
    // calls differ only by their other arguments. The null ticket is bound as SQL NULL.
    const QJsonObject args{{"p_channel_code", code},
                           {"p_items", items},
                           {"p_table_id", tableId},
                           {"p_idempotency_key", k},
                           {"p_payload_hash", QString(64, QLatin1Char('a'))},
                           {"p_ticket", QJsonValue()}};
    const PgResult r =
        m_db.rpcAs(QStringLiteral("anon"), PgClaims::anon(), QStringLiteral("submit_qr_order_v4"), args, headers);
    // Keeps a statement that failed in the database apart from a refusal that the function itself
    // answers.
    if (!r.ok) return {{"sql_error", r.error}};
    return r.object();
}

QString PgQrShop::guestOrder(const QString &code, const QJsonArray &items, const QJsonValue &tableId) {
    const QJsonObject headers = freshAddress();
    // Each call takes a new key, so two orders with equal items are still separate submissions. To
    // repeat one under the same key, call submit() directly.
    return submit(code, items, tableId, key(), headers).value("data").toObject().value("request_id").toString();
}

QJsonObject PgQrShop::line(const QString &productId, int qty, const QJsonArray &mods, const QString &note) {
    return {{"product_id", productId}, {"quantity", qty}, {"modifiers_json", mods}, {"note", note}};
}

QString PgQrShop::key() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }
