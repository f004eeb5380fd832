#pragma once

#include <QApplication>
#include <QMouseEvent>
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
