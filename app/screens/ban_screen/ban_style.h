#pragma once

#include <QColor>
#include <QLayout>
#include <QString>
#include <QWidget>

// The floor's colours and the small drawing helpers its views share.
namespace ban_style {

inline const QColor kNavy{0x1C, 0x21, 0x51};
inline const QColor kRed{0xEF, 0x44, 0x44};
inline const QColor kGreen{0x22, 0xC5, 0x5E};
inline const QColor kOrange{0xFF, 0x6B, 0x35};

inline QColor faded(QColor c, double opacity) {
    c.setAlphaF(float(opacity));
    return c;
}

inline QString rgba(const QColor &c) {
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

// Empties a layout; its widgets go away unless `keep` says otherwise (the floor keeps its cards).
template <class Keep>
void clearLayout(QLayout *layout, const Keep &keep) {
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            if (!keep(w)) {
                w->hide();  // gone now, not at the next turn of the event loop
                w->deleteLater();
            }
        } else if (QLayout *l = item->layout()) {
            // A nested layout is its own item.
            clearLayout(l, keep);
            delete l;
            continue;
        }
        delete item;
    }
}

inline void clearLayout(QLayout *layout) {
    clearLayout(layout, [](QWidget *) { return false; });
}

}  // namespace ban_style
