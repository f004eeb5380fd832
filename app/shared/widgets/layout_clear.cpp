/*
 * Takes items out of a layout one by one until none is left, treats each widget in the way asked
 * for, and calls itself for nested layouts.
 */
#include "shared/widgets/layout_clear.h"

#include <QLayout>
#include <QWidget>

void clearLayout(QLayout *layout, ClearedWidgets widgets, const std::function<bool(QWidget *)> &keep) {
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            // A kept widget still loses its layout item below, but keeps its parent and
            // visibility.
            if (!keep || !keep(w)) {
                switch (widgets) {
                case ClearedWidgets::hiddenThenDeleted:
                    w->hide();
                    w->deleteLater();
                    break;
                case ClearedWidgets::deletedLater: w->deleteLater(); break;
                case ClearedWidgets::detachedThenDeleted:
                    w->hide();
                    w->setParent(nullptr);
                    w->deleteLater();
                    break;
                case ClearedWidgets::deletedNow: delete w; break;
                }
            }
        } else if (QLayout *inner = item->layout()) {
            clearLayout(inner, widgets, keep);
        }
        // Frees the item, not its widget; for a nested layout the item is the layout itself,
        // already emptied by now.
        delete item;
    }
}
