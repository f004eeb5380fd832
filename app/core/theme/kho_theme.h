#pragma once

#include <QColor>
#include <QList>
#include <QPointF>

// Looks shared by the inventory's cards (voucher lines, production orders, recipes).
namespace KhoTheme {

struct Shadow {
    QColor color;
    QPointF offset;
    qreal blur = 0;
};

// Black at 5%, 3 px down, blur 10.
const QList<Shadow> &cardShadow();
// Lighter and closer: black at 3%, 2 px down, blur 6.
const QList<Shadow> &subtleShadow();

}  // namespace KhoTheme
