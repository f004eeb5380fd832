#pragma once

// The counter's store as its tests sell in it, and finding what the checkout shows over a window.

#include <QPushButton>

#include "core/models/product_model.h"
#include "tests/support/pg/pg_fixture.h"
#include "tests/support/pg/pg_session.h"

#include "shared/widgets/bottom_sheet_host.h"
#include "tests/screens/screen_world.h"

namespace checkouttest {

// "Quán Sen" with its owner and a cashier; with `products`, also a made drink and a bought
// one with 50 in stock.
struct CounterStore {
    PgFixture::Account owner, cashier;
    PgFixture::Store store;
    QString coffee, water;
    QString error;  // empty when the store is ready
};

inline CounterStore openCounterStore(PgFixture &fx, PgSession &db, bool products = true) {
    CounterStore shop;
    shop.owner = fx.account(QStringLiteral("Chủ quán Sen"));
    shop.cashier = fx.account(QStringLiteral("Thu ngân Mai"));
    shop.store = fx.store(shop.owner, QStringLiteral("Quán Sen"));
    if (!shop.store.ok() || !fx.addMember(shop.store, shop.cashier, QStringLiteral("Thu ngân"))) {
        shop.error = QStringLiteral("no store with its cashier");
        return shop;
    }
    if (!products) return shop;
    shop.coffee = db.exec(QStringLiteral("INSERT INTO products (store_id, name, sell_price, cost_price) VALUES ($1, "
                                         "'Cà phê sữa đá', 35000, 12000) RETURNING id::text"),
                          {shop.store.id})
                      .scalar()
                      .toString();
    shop.water = db.exec(QStringLiteral("INSERT INTO products (store_id, name, sell_price, cost_price, product_type, "
                                        "stock_qty) VALUES ($1, 'Nước suối', 10000, 4000, 'purchased', 50) "
                                        "RETURNING id::text"),
                         {shop.store.id})
                     .scalar()
                     .toString();
    if (shop.coffee.isEmpty() || shop.water.isEmpty()) shop.error = QStringLiteral("no products");
    return shop;
}

// The content of the open sheet or dialog named `name`, once pending redraws are done.
template <typename T>
T *shown(QWidget *window, const QString &name) {
    screentest::settle();
    for (BottomSheetHost *h : BottomSheetHost::openHosts(window))
        if (h->content()->objectName() == name) return qobject_cast<T *>(h->content());
    return nullptr;
}

inline QPushButton *buttonNamed(QWidget *parent, const QString &text) {
    for (QPushButton *b : parent->findChildren<QPushButton *>())
        if (b->text() == text && b->isVisible()) return b;
    return nullptr;
}

inline ProductModel productOf(const QString &id, const QString &name, qint64 price) {
    ProductModel p;
    p.id = id;
    p.name = name;
    p.sellPrice = *Decimal::fromWhole(price);
    p.costPrice = *Decimal::fromWhole(price / 3);
    return p;
}

}  // namespace checkouttest
