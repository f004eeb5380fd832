/*
 * Draws small outline icons with QPainter instead of loading them from files or a font. pixmap()
 * prepares a transparent surface, the scale and the pen, then draw() strokes the shape in grid
 * coordinates, and icon() wraps the result. Because size and colour are handled before draw(), the
 * shapes need only the 24-unit grid.
 */
#include "modules/kho_chuyen_nghiep/screens/kho_pro_icons.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>

namespace {

// Expects the painter already scaled to the grid, with the pen set and no brush; a brush would
// fill the closed shapes.
void draw(QPainter &p, KhoProIcon icon) {
    // There is no default label, so a compiler can warn about an enum value without a drawing.
    // Such a value would yield an empty pixmap.
    switch (icon) {
        case KhoProIcon::Dashboard:
            p.drawRoundedRect(QRectF(3, 3, 8, 10), 1.5, 1.5);
            p.drawRoundedRect(QRectF(13, 3, 8, 6), 1.5, 1.5);
            p.drawRoundedRect(QRectF(3, 15, 8, 6), 1.5, 1.5);
            p.drawRoundedRect(QRectF(13, 11, 8, 10), 1.5, 1.5);
            break;
        case KhoProIcon::Egg: {
            // Four curves run clockwise from the top and back to it. The widest points, 4.5 and
            // 19.5, lie 7.5 either side of x = 12 and low at y = 14.5, which makes the bottom the
            // blunt end.
            QPainterPath egg;
            egg.moveTo(12, 3);
            egg.cubicTo(17, 3, 19.5, 11, 19.5, 14.5);
            egg.cubicTo(19.5, 18.8, 16.2, 21, 12, 21);
            egg.cubicTo(7.8, 21, 4.5, 18.8, 4.5, 14.5);
            egg.cubicTo(4.5, 11, 7, 3, 12, 3);
            p.drawPath(egg);
            break;
        }
        case KhoProIcon::Book:
            p.drawLine(QPointF(12, 6), QPointF(12, 20));
            // The halves are open polylines mirrored about x = 12, leaving the spine to the single
            // line above.
            p.drawPolyline(QPolygonF({{12, 6}, {8, 4.5}, {3, 4.5}, {3, 18.5}, {8, 18.5}, {12, 20}}));
            p.drawPolyline(QPolygonF({{12, 6}, {16, 4.5}, {21, 4.5}, {21, 18.5}, {16, 18.5}, {12, 20}}));
            break;
        case KhoProIcon::Factory:
            // drawPolygon() closes the outline from the last point to the first, which draws the
            // floor at y = 21.
            p.drawPolygon(QPolygonF({{3, 21}, {3, 10}, {8, 13}, {8, 10}, {13, 13}, {13, 4}, {17, 4}, {17, 13}, {21, 13},
                                     {21, 21}}));
            p.drawLine(QPointF(6, 17), QPointF(8, 17));
            p.drawLine(QPointF(11, 17), QPointF(13, 17));
            p.drawLine(QPointF(16, 17), QPointF(18, 17));
            break;
        case KhoProIcon::BarChart:
            p.drawLine(QPointF(3, 21), QPointF(21, 21));
            // Top plus height is 21 for each bar (12 + 9, 6 + 15, 9 + 12), so they stand on the
            // base line.
            p.drawRect(QRectF(5, 12, 3, 9));
            p.drawRect(QRectF(10.5, 6, 3, 15));
            p.drawRect(QRectF(16, 9, 3, 12));
            break;
        case KhoProIcon::Checklist:
            p.drawPolyline(QPolygonF({{3, 6}, {5, 8}, {8.5, 4}}));
            p.drawPolyline(QPolygonF({{3, 13}, {5, 15}, {8.5, 11}}));
            p.drawLine(QPointF(11.5, 6), QPointF(21, 6));
            p.drawLine(QPointF(11.5, 13), QPointF(21, 13));
            p.drawLine(QPointF(11.5, 19.5), QPointF(21, 19.5));
            p.drawEllipse(QPointF(5.5, 19.5), 1.3, 1.3);
            break;
        case KhoProIcon::SweepBin:
            p.drawLine(QPointF(4, 7), QPointF(20, 7));
            p.drawPolyline(QPolygonF({{9, 7}, {9, 4}, {15, 4}, {15, 7}}));
            p.drawPolygon(QPolygonF({{6, 7}, {7.2, 21}, {16.8, 21}, {18, 7}}));
            p.drawLine(QPointF(10, 11), QPointF(10.4, 17.5));
            p.drawLine(QPointF(14, 11), QPointF(13.6, 17.5));
            break;
        case KhoProIcon::Back:
            p.drawLine(QPointF(19, 12), QPointF(5, 12));
            p.drawPolyline(QPolygonF({{11, 6}, {5, 12}, {11, 18}}));
            break;
        case KhoProIcon::Search:
            p.drawEllipse(QPointF(10.5, 10.5), 6, 6);
            // The handle starts about 6.4 from the lens centre, just outside the radius of 6; the
            // round pen cap closes the gap.
            p.drawLine(QPointF(15, 15), QPointF(20.5, 20.5));
            break;
        case KhoProIcon::Info:
            p.drawEllipse(QPointF(12, 12), 9, 9);
            p.drawLine(QPointF(12, 11), QPointF(12, 17));
            // A point takes the pen's width and round cap, so it shows as a dot.
            p.drawPoint(QPointF(12, 7.5));
            break;
        case KhoProIcon::Blender:
            p.drawPolygon(QPolygonF({{6, 3}, {18, 3}, {16, 14}, {8, 14}}));
            p.drawRoundedRect(QRectF(6.5, 14, 11, 7), 1.5, 1.5);
            p.drawLine(QPointF(10, 17.5), QPointF(14, 17.5));
            break;
    }
}

}  // namespace

QPixmap KhoProIcons::pixmap(KhoProIcon icon, const QColor &color, int size) {
    const qreal dpr = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    // Allocates device pixels: size 24 at ratio 2 gives 48 by 48. Setting the ratio before the
    // painter opens lets it keep working in logical units.
    QPixmap pm(QSize(size, size) * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // The pen scales along with the shape: at size 48 the factor is 2 and the 1.8 stroke becomes
    // 3.6.
    p.scale(size / 24.0, size / 24.0);
    QPen pen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    draw(p, icon);
    return pm;
}

QIcon KhoProIcons::icon(KhoProIcon icon, const QColor &color, int size) { return QIcon(pixmap(icon, color, size)); }
