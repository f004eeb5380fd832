#pragma once

#include <QPoint>
#include <QTest>
#include <QWidget>

// A tap where a finger lands: on whatever widget lies uppermost at that point of the window, as
// the window system delivers it (QTest alone would hand the event to the widget it is given).
inline QWidget *tapAt(QWidget *window, QPoint windowPos) {
    QWidget *target = window->childAt(windowPos);
    if (!target) target = window;
    const QPoint local = target->mapFrom(window, windowPos);
    QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, local);
    return target;
}

// The centre of `widget` in the coordinates of its window.
inline QPoint centreInWindow(const QWidget *widget) {
    return widget->mapTo(widget->window(), widget->rect().center());
}

inline QWidget *tap(QWidget *widget) { return tapAt(widget->window(), centreInWindow(widget)); }
