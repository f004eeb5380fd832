#pragma once

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <functional>

#include "tests/support/widgets/press.h"

// Turns the mouse wheel down over the middle of `area`, one notch at a time, until `enough` holds
// or the list is at its end (`notches` notches at most): where a person scrolls to before tapping
// far down.
inline void wheelDownUntil(QScrollArea *area, const std::function<bool()> &enough, int notches = 60) {
    QWidget *viewport = area->viewport();
    const QPoint at(viewport->width() / 2, viewport->height() / 2);
    QScrollBar *bar = area->verticalScrollBar();
    for (int i = 0; i < notches && !enough() && bar->value() < bar->maximum(); ++i) {
        QWheelEvent e(QPointF(at), QPointF(viewport->mapToGlobal(at)), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &e);
        settlePendingEvents();
    }
}

inline void wheelToTheEnd(QScrollArea *area) {
    wheelDownUntil(area, [] { return false; });
}
