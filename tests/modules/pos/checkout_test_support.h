#pragma once

// Finding what the counter's checkout shows over a window.

#include <QPushButton>

#include "core/models/product_model.h"

#include "shared/widgets/bottom_sheet_host.h"
#include "tests/screens/screen_world.h"

namespace checkouttest {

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
