#pragma once

#include <QColor>
#include <QPointF>

// The inventory screens' shared card shadow and its softer form, as colour, blur and offset, so
// every card of the purchasing and the professional stock screens draws the same one.
struct KhoShadow {
    QColor colour;
    qreal blur = 0;
    QPointF offset;
};

namespace KhoTheme {

inline const KhoShadow cardShadow{QColor(0x1C, 0x21, 0x51, 0x14), 12, QPointF(0, 3)};
inline const KhoShadow subtleShadow{QColor(0x1C, 0x21, 0x51, 0x0C), 8, QPointF(0, 2)};

}  // namespace KhoTheme
