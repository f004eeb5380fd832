#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/utils/decimal.h"

class SupabaseClient;

// A topping as the link editors list it.
struct ToppingRow {
    QString id;
    QString name;
    Decimal sellPrice;
    std::optional<QString> unit;
    std::optional<QString> toppingUnit;
    // "+5000đ / viên", or "Miễn phí / phần" for a free one; the unit is the topping unit, else
    // the unit, else "phần".
    QString priceLine() const;
};

// A product a topping can be offered with.
struct MainProductRow {
    QString id;
    QString name;
    std::optional<QString> category;
};

// Which toppings go with which products (`product_topping_links`), read and written straight
// through the back-end client, which already carries the store's header. Reads are ordered by
// name, descending as the table interface orders without a direction.
class ToppingLinks {
public:
    explicit ToppingLinks(SupabaseClient &client) : m_client(client) {}

    QCoro::Task<QList<ToppingRow>> toppings(QString storeId) const;
    // Products that are not toppings, not hidden and not ingredients (a product without a
    // category is not an ingredient).
    QCoro::Task<QList<MainProductRow>> mainProducts(QString storeId) const;
    QCoro::Task<QSet<QString>> toppingIdsOf(QString productId) const;
    QCoro::Task<QSet<QString>> productIdsOf(QString toppingId) const;
    // Linking twice leaves one link.
    QCoro::Task<> link(QString productId, QString toppingId) const;
    QCoro::Task<> unlink(QString productId, QString toppingId) const;

private:
    SupabaseClient &m_client;
};
