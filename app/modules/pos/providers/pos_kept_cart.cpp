/*
 * Keeps a counter cart that has a kitchen session as one JSON text per store in the device
 * preferences, and puts it back later. Cart changes reach keep() through the provider at the end,
 * which writes the record through encode() or removes it. restore() goes the other way: it reads
 * the text, rebuilds the cart with decode(), asks the server which of its sessions are still open,
 * and only then hands it to the cart notifier. Both sides take the store from the session, so a
 * record is read back only under the store that wrote it.
 */
#include "modules/pos/providers/pos_kept_cart.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "core/providers/app_providers.h"
#include "core/providers/container/provider_container.h"
#include "core/services/postgrest_query.h"
#include "core/services/supabase_client.h"
#include "core/services/app_services.h"
#include "core/providers/session_provider.h"
#include "core/storage/preferences.h"
#include "core/utils/app_error.h"
#include "modules/pos/providers/pos_providers.h"

namespace poskept {

namespace {

// A QSet has no fixed iteration order; sorting makes equal sets give the same JSON array on every
// run.
QJsonArray sorted(const QSet<QString> &ids) {
    QStringList list(ids.begin(), ids.end());
    list.sort();
    return QJsonArray::fromStringList(list);
}

// A missing key or a value that is no array reads as an empty array, so it gives an empty set
// instead of an error.
QSet<QString> idSet(const QJsonValue &v) {
    QSet<QString> out;
    for (const QJsonValue &id : v.toArray())
        if (id.isString() && !id.toString().isEmpty()) out.insert(id.toString());
    return out;
}

// An empty store id counts as no store, so no record is written under a key without one.
std::optional<QString> storeOf(ProviderContainer &c) {
    const std::optional<SessionData> &session = c.read(sessionProvider);
    if (!session || !session->storeId || session->storeId->isEmpty()) return std::nullopt;
    return *session->storeId;
}

void keep(ProviderContainer &c, const CartState &previous, const CartState &next) {
    // While the cart is processing, the record stays as last written; it is neither refreshed nor
    // removed.
    if (next.isProcessing) return;
    const std::optional<QString> store = storeOf(c);
    if (!store) return;
    Preferences &prefs = appServices(c).preferences();
    if (!next.kitchenSessionIds.isEmpty() && !next.isEmpty()) {
        if (!prefs.setString(preferenceKey(*store), encode(next)))
            qDebug().noquote() << QStringLiteral("[POS] không lưu được giỏ đã gửi bếp");
    } else if (!previous.kitchenSessionIds.isEmpty()) {
        prefs.remove(preferenceKey(*store));
    }
}

}  // namespace

QString preferenceKey(const QString &storeId) { return QStringLiteral("pos_gio_da_gui_bep_") + storeId; }

// decode() reads these same keys, so the two must change together. Quantities are written as
// decimal text, which keeps a fraction such as 1.5 exact; absent notes and numbers become JSON
// null.
QString encode(const CartState &cart) {
    QJsonArray lines;
    for (const CartLine &l : cart.lines)
        lines.append(QJsonObject{{QStringLiteral("line_id"), l.lineId},
                                 {QStringLiteral("product_id"), l.productId},
                                 {QStringLiteral("name"), l.name},
                                 {QStringLiteral("quantity"), l.quantity.toString()},
                                 {QStringLiteral("unit_price"), l.unitPrice.toJson()},
                                 {QStringLiteral("cost_price"), l.costPrice.toJson()},
                                 {QStringLiteral("note"), l.note ? QJsonValue(*l.note) : QJsonValue()},
                                 {QStringLiteral("station_code"), l.stationCode}});
    QJsonObject o{{QStringLiteral("lines"), lines},
                  {QStringLiteral("sent_line_ids"), sorted(cart.sentLineIds)},
                  {QStringLiteral("kitchen_session_ids"), sorted(cart.kitchenSessionIds)},
                  {QStringLiteral("order_note"), cart.orderNote ? QJsonValue(*cart.orderNote) : QJsonValue()},
                  {QStringLiteral("takeaway_no"), cart.takeawayNo ? QJsonValue(*cart.takeawayNo) : QJsonValue()}};
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// Text that is not JSON gives an empty object, hence no lines and no session ids, and the last
// check turns that into none.
std::optional<CartState> decode(const QString &text) {
    const QJsonObject o = QJsonDocument::fromJson(text.toUtf8()).object();
    CartState cart;
    for (const QJsonValue &v : o.value(QStringLiteral("lines")).toArray()) {
        const QJsonObject l = v.toObject();
        const std::optional<Decimal> quantity = Decimal::parse(l.value(QStringLiteral("quantity")).toString());
        CartLine line;
        line.lineId = l.value(QStringLiteral("line_id")).toString();
        line.productId = l.value(QStringLiteral("product_id")).toString();
        line.name = l.value(QStringLiteral("name")).toString();
        // One bad line rejects the whole record, since dropping it would bring back an order with
        // an item missing. A quantity of "0", "-1" or "abc" is enough.
        if (line.lineId.isEmpty() || line.productId.isEmpty() || !quantity || *quantity <= Decimal()) return std::nullopt;
        line.quantity = *quantity;
        // Prices are more lenient than quantities: a missing one becomes zero and the line stays.
        line.unitPrice = Decimal::fromWhole(l.value(QStringLiteral("unit_price")).toInteger()).value_or(Decimal());
        line.costPrice = Decimal::fromWhole(l.value(QStringLiteral("cost_price")).toInteger()).value_or(Decimal());
        if (l.value(QStringLiteral("note")).isString() && !l.value(QStringLiteral("note")).toString().isEmpty())
            line.note = l.value(QStringLiteral("note")).toString();
        line.stationCode = l.value(QStringLiteral("station_code")).toString();
        cart.lines << line;
    }
    cart.sentLineIds = idSet(o.value(QStringLiteral("sent_line_ids")));
    cart.kitchenSessionIds = idSet(o.value(QStringLiteral("kitchen_session_ids")));
    if (o.value(QStringLiteral("order_note")).isString()) cart.orderNote = o.value(QStringLiteral("order_note")).toString();
    // JSON null is no number, so a cart saved without a take-away number comes back without one.
    if (o.value(QStringLiteral("takeaway_no")).isDouble()) cart.takeawayNo = o.value(QStringLiteral("takeaway_no")).toInt();
    if (cart.isEmpty() || cart.kitchenSessionIds.isEmpty()) return std::nullopt;
    return cart;
}

QCoro::Task<std::optional<QString>> restore(ProviderContainer *c) {
    // Taken before the first suspension; it tells after the wait whether the container behind the
    // raw pointer still exists.
    const std::weak_ptr<void> alive = c->lifetime();
    const std::optional<QString> store = storeOf(*c);
    if (!store) co_return std::nullopt;
    const QString key = preferenceKey(*store);
    const std::optional<QString> text = appServices(*c).preferences().getString(key);
    if (!text) co_return std::nullopt;
    std::optional<CartState> kept = decode(*text);
    if (!kept) {
        // Text that cannot be decoded would fail again at each start, so it is removed.
        appServices(*c).preferences().remove(key);
        co_return std::nullopt;
    }
    // A cart already in use wins; the record is not deleted here.
    if (!c->read(cartProvider).isEmpty()) co_return std::nullopt;
    SupabaseClient *client = appServices(*c).client();
    if (!client) co_return std::nullopt;
    QSet<QString> open;
    try {
        PostgrestQuery read = client->from(QStringLiteral("ban_sessions"));
        read.select(QStringLiteral("id,status"))
            .eq(QStringLiteral("store_id"), *store)
            .in(QStringLiteral("id"), sorted(kept->kitchenSessionIds));
        const PostgrestResponse rows = co_await read.execute();
        for (const QJsonValue &row : rows.data.toArray())
            if (row.toObject().value(QStringLiteral("status")).toString() == QStringLiteral("open"))
                open.insert(row.toObject().value(QStringLiteral("id")).toString());
    } catch (...) {
        // Kept for the next opening of the counter.
        qDebug().noquote() << QStringLiteral("[POS] đọc phiên mang đi đã gửi bếp lỗi: ") + errorText(std::current_exception());
        co_return std::nullopt;
    }
    // The lifetime check must come first, because storeOf() dereferences the container. A store
    // changed during the request also stops here, so one store's cart never lands in another's.
    if (alive.expired() || storeOf(*c) != store) co_return std::nullopt;
    if (open.isEmpty()) {
        // Paid or cancelled meanwhile: nothing is left to offer.
        appServices(*c).preferences().remove(key);
        co_return std::nullopt;
    }
    // Only sessions still open are carried on: of A and B with B paid, the cart comes back with A
    // alone.
    kept->kitchenSessionIds = open;
    if (!c->notifier(cartProvider).restoreKept(*kept)) co_return std::nullopt;
    co_return c->read(cartProvider).kitchenLabel();
}

}  // namespace poskept

const Provider<bool> posKeptCartWriterProvider{QStringLiteral("posKeptCartWriterProvider"), [](Ref &ref) {
                                                   ProviderContainer *c = &ref.container();
                                                   // The callback holds a raw container pointer, so the
                                                   // subscription must not outlive the container.
                                                   ref.listen(cartProvider, [c](const CartState &previous, const CartState &next) {
                                                       poskept::keep(*c, previous, next);
                                                   });
                                                   return true;
                                               }};
