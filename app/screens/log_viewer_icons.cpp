/*
 * Draws the log viewer's icons as vector strokes and wraps them as pixmaps and icons. The icon
 * call goes through pixmap, which prepares a transparent surface and hands it to paint. There the
 * painter is mapped to a 24 by 24 grid, so every shape is written in grid units whatever the
 * target size.
 */
#include "screens/log_viewer_icons.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

namespace {

// Walks round the centre, alternating between the outer and inner radius to form the teeth. With 8
// teeth there are 16 points, 22.5 degrees apart. The hole's radius follows the inner one: 5.5 *
// 0.45 is about 2.5 units.
void gear(QPainter &p, QPointF c, qreal outer, qreal inner, int teeth) {
    QPainterPath path;
    for (int i = 0; i < teeth * 2; ++i) {
        const qreal a = M_PI * i / teeth;
        const qreal r = (i % 2 == 0) ? outer : inner;
        const QPointF pt(c.x() + r * qCos(a), c.y() + r * qSin(a));
        if (i == 0) path.moveTo(pt);
        else path.lineTo(pt);
    }
    path.closeSubpath();
    p.drawPath(path);
    p.drawEllipse(c, inner * 0.45, inner * 0.45);
}

}  // namespace

void LogViewerIcons::paint(QPainter &p, LogViewerIcon icon, const QRectF &box, const QColor &color) {
    // The caller's transform, pen and brush are changed below; the restore at the end puts them
    // back, so each case must break out and not return.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(box.topLeft());
    // The pen scales with the grid: its 2 units are 2 pixels in a 24-pixel box and 4 in a 48-pixel
    // one. A box that is not square stretches the icon.
    p.scale(box.width() / 24.0, box.height() / 24.0);
    p.setPen(QPen(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);

    switch (icon) {
    case LogViewerIcon::Copy:
        p.drawRoundedRect(QRectF(8, 8, 12, 13), 2, 2);
        p.drawPolyline(QPolygonF({QPointF(5, 16), QPointF(4, 16), QPointF(4, 4), QPointF(16, 4), QPointF(16, 5)}));
        break;
    case LogViewerIcon::Reload: {
        QPainterPath arc;
        // Without this move, arcTo would first draw a line from the origin. The arc runs
        // counter-clockwise from 40 to 330 degrees, leaving a 70-degree gap on the right with the
        // arrowhead at its start.
        arc.arcMoveTo(QRectF(4, 4, 16, 16), 40);
        arc.arcTo(QRectF(4, 4, 16, 16), 40, 290);
        p.drawPath(arc);
        p.drawPolyline(QPolygonF({QPointF(19.5, 3.5), QPointF(18.8, 7.6), QPointF(14.8, 7.0)}));
        break;
    }
    case LogViewerIcon::Delete:
        p.drawLine(QPointF(4, 6), QPointF(20, 6));
        p.drawPolyline(QPolygonF({QPointF(9, 6), QPointF(9, 3.5), QPointF(15, 3.5), QPointF(15, 6)}));
        p.drawPolyline(QPolygonF({QPointF(6, 6), QPointF(7, 21), QPointF(17, 21), QPointF(18, 6)}));
        p.drawLine(QPointF(10, 10), QPointF(10, 17));
        p.drawLine(QPointF(14, 10), QPointF(14, 17));
        break;
    case LogViewerIcon::Calendar:
        p.drawRoundedRect(QRectF(3, 5, 18, 16), 2, 2);
        p.drawLine(QPointF(3, 10), QPointF(21, 10));
        p.drawLine(QPointF(8, 3), QPointF(8, 7));
        p.drawLine(QPointF(16, 3), QPointF(16, 7));
        break;
    case LogViewerIcon::Clock:
        p.drawEllipse(QPointF(12, 12), 9, 9);
        p.drawPolyline(QPolygonF({QPointF(12, 7), QPointF(12, 12), QPointF(15.5, 14)}));
        break;
    case LogViewerIcon::Search:
        p.drawEllipse(QPointF(10.5, 10.5), 6.5, 6.5);
        p.drawLine(QPointF(15.5, 15.5), QPointF(21, 21));
        break;
    case LogViewerIcon::Lock: {
        p.drawRoundedRect(QRectF(5, 11, 14, 10), 2, 2);
        QPainterPath shackle;
        shackle.moveTo(8, 11);
        shackle.lineTo(8, 7);
        // The negative sweep goes clockwise from the left over the top, from (8,7) to (16,7). A
        // positive one would bend the shackle downwards into the body.
        shackle.arcTo(QRectF(8, 3, 8, 8), 180, -180);
        shackle.lineTo(16, 11);
        p.drawPath(shackle);
        break;
    }
    case LogViewerIcon::RestaurantMenu:
        // Fork and knife.
        p.drawLine(QPointF(7, 3), QPointF(7, 21));
        p.drawPolyline(QPolygonF({QPointF(4, 3), QPointF(4, 8), QPointF(10, 8), QPointF(10, 3)}));
        {
            QPainterPath knife;
            knife.moveTo(17, 21);
            knife.lineTo(17, 3);
            knife.quadTo(21, 6, 20, 13);
            knife.lineTo(17, 13);
            p.drawPath(knife);
        }
        break;
    case LogViewerIcon::PaymentCard:
        p.drawRoundedRect(QRectF(2, 5, 20, 14), 2, 2);
        p.drawLine(QPointF(2, 9.5), QPointF(22, 9.5));
        p.drawLine(QPointF(5.5, 15), QPointF(10, 15));
        break;
    case LogViewerIcon::SettingsSpark:
        // Set left and low of the grid's centre to leave the upper right corner free for the plus.
        gear(p, QPointF(10, 13), 7.5, 5.5, 8);
        p.drawLine(QPointF(19, 2), QPointF(19, 8));
        p.drawLine(QPointF(16, 5), QPointF(22, 5));
        break;
    case LogViewerIcon::Printer:
        p.drawPolyline(QPolygonF({QPointF(6, 9), QPointF(6, 3), QPointF(18, 3), QPointF(18, 9)}));
        p.drawRoundedRect(QRectF(2.5, 9, 19, 8), 2, 2);
        p.drawRect(QRectF(6, 14, 12, 7));
        break;
    case LogViewerIcon::Info:
        p.drawEllipse(QPointF(12, 12), 9, 9);
        p.drawLine(QPointF(12, 11), QPointF(12, 17));
        // The dot is a filled disc with no outline, because the 2-unit pen would thicken its
        // 1.3-unit radius.
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QPointF(12, 7.5), 1.3, 1.3);
        break;
    }
    p.restore();
}

QPixmap LogViewerIcons::pixmap(LogViewerIcon icon, const QColor &color, int size) {
    const qreal dpr = qApp ? qApp->devicePixelRatio() : 1.0;
    // Allocates device pixels but paints in logical ones: size 24 at ratio 2 gives 48 by 48
    // pixels, still drawn as a 24-unit box. The ratio must be set before the painter opens.
    QPixmap pm(QSize(size, size) * dpr);
    pm.setDevicePixelRatio(dpr);
    // A new pixmap's content is undefined, so it has to be cleared before drawing.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    paint(p, icon, QRectF(0, 0, size, size), color);
    return pm;
}

QIcon LogViewerIcons::icon(LogViewerIcon icon, const QColor &color, int size) {
    return QIcon(pixmap(icon, color, size));
}
