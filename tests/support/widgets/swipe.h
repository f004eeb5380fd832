#pragma once

#include <QApplication>
#include <QMouseEvent>
#include <QScrollArea>
#include <QTest>
#include <functional>

// A finger drawn `dx` sideways from `start` (in `area`) in `steps` moves, then lifted: the press,
// moves and release go to the widget under the start, as the window would send them.
// `betweenMoves` runs before each move (a test clock advanced there times the drag).
inline void swipeAcross(QWidget *area, QPoint start, int dx, int steps = 8, const std::function<void()> &betweenMoves = {}) {
    QWidget *target = area->childAt(start);
    if (!target) target = area;
    QTest::mousePress(target, Qt::LeftButton, Qt::NoModifier, target->mapFrom(area, start));
    for (int i = 1; i <= steps; ++i) {
        if (betweenMoves) betweenMoves();
        const QPoint at = start + QPoint(dx * i / steps, 0);
        QMouseEvent move(QEvent::MouseMove, QPointF(target->mapFrom(area, at)), QPointF(area->mapToGlobal(at)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &move);
    }
    QTest::mouseRelease(target, Qt::LeftButton, Qt::NoModifier, target->mapFrom(area, start + QPoint(dx, 0)));
    QCoreApplication::processEvents();
}

// A finger on the list's viewport at `from`, moved down by `dy` in four moves and lifted, on
// whatever it lands.
inline void pullDown(QScrollArea *list, QPoint from, int dy) {
    QWidget *viewport = list->viewport();
    QWidget *target = viewport->childAt(from);
    if (!target) target = viewport;
    const QPoint local = target->mapFrom(viewport, from);
    const QPoint global = viewport->mapToGlobal(from);
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    for (int step = 1; step <= 4; ++step) {
        const QPoint by(0, dy * step / 4);
        QMouseEvent move(QEvent::MouseMove, local + by, global + by, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &move);
    }
    const QPoint by(0, dy);
    QMouseEvent release(QEvent::MouseButtonRelease, local + by, global + by, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(target, &release);
}
