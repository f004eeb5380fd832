#pragma once

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <utility>

#include <qcoro/qcorotask.h>

#include "core/providers/container/stream.h"
#include "core/utils/await_guard.h"

class SupabaseClient;

// Product id → that product's option rows, products in the order of their first row.
struct StoreModifierMap {
    QStringList order;
    QHash<QString, QJsonArray> rows;
    QJsonArray of(const QString &productId) const { return rows.value(productId); }
    bool operator==(const StoreModifierMap &) const = default;
};

// Rows without a product id are left out; each row is copied as read.
StoreModifierMap groupModifiersByProduct(const QJsonArray &rows);

// The options and toppings the dine-in screens offer with a product, read-only.
class BanLookups : public AwaitOwner {
public:
    using ClientSource = std::function<SupabaseClient *()>;
    static constexpr std::chrono::milliseconds kModifierPoll{30000};

    explicit BanLookups(ClientSource client) : m_client(std::move(client)) {}

    // One store-wide poll every 30 s; a failed poll repeats the last map (or an empty one).
    Stream<StoreModifierMap> watchStoreModifiers(QString storeId) const;
    // The linked topping products (id, name, sell_price, unit, stock_qty) in link order. A
    // result read is kept for the run; a failed read answers empty and is tried again next time.
    QCoro::Task<QList<QJsonObject>> toppingsOf(QString productId);
    // The kept answer is dropped, so the next toppingsOf asks the server (after it refused a price).
    void forgetToppings(const QString &productId) { m_toppings.remove(productId); }

private:
    ClientSource m_client;
    QHash<QString, QList<QJsonObject>> m_toppings;
};
