#pragma once

// The owner's hands on the receipt designer: a finger dragged in steps, a card moved above
// another by its handle, and the picture picker that hands out one prepared file.
#include <QApplication>
#include <QMouseEvent>
#include <QPoint>
#include <optional>

#include "modules/bill_printer/screens/bill_designer_v2.h"
#include "platform/image_picker.h"
#include "tests/support/widgets/press.h"

inline void sendMouse(QWidget *w, QEvent::Type type, QPoint global, Qt::MouseButtons buttons) {
    const QPoint local = w->mapFromGlobal(global);
    QMouseEvent e(type, QPointF(local), QPointF(w->window()->mapFromGlobal(global)), QPointF(global),
                  type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// A finger pressed on `w`, moved in steps to `to` (global) and lifted there.
inline void drag(QWidget *w, QPoint to) {
    const QPoint from = w->mapToGlobal(w->rect().center());
    sendMouse(w, QEvent::MouseButtonPress, from, Qt::LeftButton);
    for (int i = 1; i <= 8; ++i) sendMouse(w, QEvent::MouseMove, from + (to - from) * i / 8, Qt::LeftButton);
    sendMouse(w, QEvent::MouseButtonRelease, to, Qt::NoButton);
    settlePendingEvents();
}

inline BillBlockCard *blockCard(BillDesignerV2 *designer, const QString &type) {
    for (BillBlockCard *c : designer->blocksPanel()->cards())
        if (c->property("blockType").toString() == type) return c;
    return nullptr;
}

// The first card of type `moved`, by its handle, lifted over the top of the first of type `above`.
inline void dragAbove(BillDesignerV2 *designer, const QString &moved, const QString &above) {
    drag(blockCard(designer, moved)->handle(), blockCard(designer, above)->mapToGlobal(QPoint(40, 4)));
}

class PicturePicker : public ImagePicker {
public:
    std::optional<PickedFile> next;
    int asked = 0;
    QCoro::Task<std::optional<PickedFile>> pickImage(Source, int) override {
        ++asked;
        co_return next;
    }
};
