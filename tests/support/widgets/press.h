#pragma once

#include <QCoreApplication>
#include <QScrollArea>
#include <QTest>
#include <QWidget>

#include "tests/shared/widget_taps.h"

// Runs the redraws and layouts already asked for, as the window does before a finger lands.
inline void settlePendingEvents() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// Scrolls `w` into view in every scrolled list around it, innermost first, as a finger would.
inline QWidget *inView(QWidget *w) {
    for (QWidget *p = w ? w->parentWidget() : nullptr; p; p = p->parentWidget())
        if (auto *area = qobject_cast<QScrollArea *>(p)) area->ensureWidgetVisible(w, 0, 0);
    return w;
}

// A tap on what is on screen now: pending redraws run first and the widget is looked up after
// them, since a widget found before them may be gone by the tap.
#define PRESS(widget)                                  \
    do {                                               \
        settlePendingEvents();                         \
        QWidget *pressed_ = (widget);                  \
        QVERIFY2(pressed_, "not on screen: " #widget); \
        inView(pressed_);                              \
        tap(pressed_);                                 \
    } while (false)
