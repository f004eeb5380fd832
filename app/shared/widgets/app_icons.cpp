/*
 * Draws the icons as strokes on a 24 by 24 grid, so they need no image files and take any colour
 * and size. paint() maps the grid onto the target box, sets one round pen without a fill, and then
 * runs the case of the icon; pixmap() and icon() both end up there. Coordinates in the cases and
 * helpers are grid units, with y pointing down.
 */
#include "shared/widgets/app_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

namespace {

void polyline(QPainter &p, std::initializer_list<QPointF> points) { p.drawPolyline(QPolygonF(QList<QPointF>(points))); }

// The fill and missing outline are kept inside save and restore, so strokes drawn afterwards still
// have the icon's pen and no brush.
void dot(QPainter &p, QPointF centre, qreal radius, const QColor &color) {
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(centre, radius, radius);
    p.restore();
}

// A circular arrow: an arc of 270 degrees with its head at the end.
void circularArrow(QPainter &p) {
    QPainterPath arc;
    // Qt measures angles counterclockwise from three o'clock. The arc starts at 60 degrees, about
    // (15.5, 5.9), next to the arrowhead, and sweeps 270 degrees to 330, leaving the gap on the
    // right. Without arcMoveTo, arcTo would first draw a line from the path's origin.
    arc.arcMoveTo(QRectF(5, 5, 14, 14), 60);
    arc.arcTo(QRectF(5, 5, 14, 14), 60, 270);
    p.drawPath(arc);
    polyline(p, {{16.5, 3.0}, {17.0, 6.5}, {13.5, 7.5}});
}

void personShape(QPainter &p, QPointF head, qreal headRadius, const QRectF &body) {
    p.drawEllipse(head, headRadius, headRadius);
    QPainterPath shoulders;
    shoulders.arcMoveTo(body, 180);
    // The negative sweep runs clockwise over the top, so only the upper half of the ellipse is
    // drawn. For the body (4, 14, 16, 14) it goes from (4, 21) over (12, 14) to (20, 21).
    shoulders.arcTo(body, 180, -180);
    p.drawPath(shoulders);
}

}  // namespace

void AppIcons::paint(QPainter &p, AppIcon icon, const QRectF &box, const QColor &color) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(box.topLeft());
    // Scaling after the translation keeps the box's corner unscaled. The pen scales too: its width
    // of 2 becomes 4 in a 48 px box, and a box that is not square stretches the icon.
    p.scale(box.width() / 24.0, box.height() / 24.0);
    QPen pen(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);

    switch (icon) {
    case AppIcon::Phone:
        p.drawRoundedRect(QRectF(7, 2, 10, 20), 2, 2);
        p.drawLine(QPointF(11, 18), QPointF(13, 18));
        break;
    case AppIcon::Lock: {
        p.drawRoundedRect(QRectF(5, 11, 14, 10), 2, 2);
        QPainterPath shackle;
        shackle.moveTo(8, 11);
        shackle.lineTo(8, 7);
        // Continues from (8, 7) over (12, 3) to (16, 7), so the two straight sides join the arc
        // without a step.
        shackle.arcTo(QRectF(8, 3, 8, 8), 180, -180);
        shackle.lineTo(16, 11);
        p.drawPath(shackle);
        dot(p, {12, 16}, 1.3, color);
        break;
    }
    case AppIcon::Shield: {
        QPainterPath shield;
        shield.moveTo(12, 2.5);
        shield.lineTo(19.5, 5.5);
        shield.lineTo(19.5, 11);
        shield.cubicTo(19.5, 16, 16, 19.5, 12, 21.5);
        shield.cubicTo(8, 19.5, 4.5, 16, 4.5, 11);
        shield.lineTo(4.5, 5.5);
        shield.closeSubpath();
        p.drawPath(shield);
        polyline(p, {{8.5, 12}, {11, 14.5}, {15.5, 9.5}});
        break;
    }
    case AppIcon::Backspace:
        p.drawPolygon(QPolygonF(QList<QPointF>{{9, 5}, {21, 5}, {21, 19}, {9, 19}, {2.5, 12}}));
        p.drawLine(QPointF(12, 9), QPointF(18, 15));
        p.drawLine(QPointF(18, 9), QPointF(12, 15));
        break;
    case AppIcon::Eye:
    case AppIcon::EyeOff: {
        QPainterPath eye;
        eye.moveTo(2, 12);
        // A quadratic curve reaches only halfway to its control point, so the lids peak at y = 7
        // and y = 17, leaving room for the iris from 9 to 15.
        eye.quadTo(12, 2, 22, 12);
        eye.quadTo(12, 22, 2, 12);
        p.drawPath(eye);
        p.drawEllipse(QPointF(12, 12), 3, 3);
        if (icon == AppIcon::EyeOff) p.drawLine(QPointF(4, 4), QPointF(20, 20));
        break;
    }
    case AppIcon::Person:
        personShape(p, {12, 8}, 4, QRectF(4, 14, 16, 14));
        break;
    case AppIcon::People:
        personShape(p, {9, 8}, 3.5, QRectF(2, 15, 14, 12));
        p.drawEllipse(QPointF(17, 9), 2.5, 2.5);
        {
            QPainterPath second;
            // Starting at 150 instead of 180 degrees cuts the left end of these shoulders, so they
            // begin near (14.5, 17.5), about where they meet the first person's outline.
            second.arcMoveTo(QRectF(14, 15, 8, 10), 150);
            second.arcTo(QRectF(14, 15, 8, 10), 150, -150);
            p.drawPath(second);
        }
        break;
    case AppIcon::Store:
        polyline(p, {{3, 9}, {5, 4}, {19, 4}, {21, 9}, {3, 9}});
        polyline(p, {{5, 9}, {5, 20}, {19, 20}, {19, 9}});
        p.drawRect(QRectF(10, 14, 4, 6));
        break;
    case AppIcon::Key:
        p.drawEllipse(QPointF(8, 16), 4, 4);
        p.drawLine(QPointF(11, 13), QPointF(20, 4));
        // Both teeth start on the shaft, where x + y = 24; a moved shaft needs new starting points
        // here.
        p.drawLine(QPointF(17, 7), QPointF(19.5, 9.5));
        p.drawLine(QPointF(14.5, 9.5), QPointF(16.5, 11.5));
        break;
    case AppIcon::Link:
        // Two links of a chain, on the diagonal.
        p.translate(12, 12);
        // With the origin at the centre, the links lie in a row and overlap by 3 units, from -1.5
        // to 1.5; the rotation then tips the row to rise towards the right.
        p.rotate(-45);
        p.drawRoundedRect(QRectF(-10.5, -4, 12, 8), 4, 4);
        p.drawRoundedRect(QRectF(-1.5, -4, 12, 8), 4, 4);
        break;
    case AppIcon::Plus:
        p.drawLine(QPointF(12, 5), QPointF(12, 19));
        p.drawLine(QPointF(5, 12), QPointF(19, 12));
        break;
    case AppIcon::Logout:
        polyline(p, {{10, 4}, {4, 4}, {4, 20}, {10, 20}});
        p.drawLine(QPointF(9, 12), QPointF(20, 12));
        polyline(p, {{16, 8}, {20, 12}, {16, 16}});
        break;
    case AppIcon::Login:
        polyline(p, {{14, 4}, {20, 4}, {20, 20}, {14, 20}});
        p.drawLine(QPointF(3, 12), QPointF(14, 12));
        polyline(p, {{10, 8}, {14, 12}, {10, 16}});
        break;
    case AppIcon::Error:
        p.drawEllipse(QPointF(12, 12), 9, 9);
        p.drawLine(QPointF(12, 7), QPointF(12, 13));
        dot(p, {12, 16.5}, 1.3, color);
        break;
    case AppIcon::CheckCircle:
        p.drawEllipse(QPointF(12, 12), 9, 9);
        polyline(p, {{8, 12}, {11, 15}, {16, 9}});
        break;
    case AppIcon::Check:
        polyline(p, {{5, 12}, {10, 17}, {19, 7}});
        break;
    case AppIcon::Save: {
        QPainterPath disk;
        disk.moveTo(4, 4);
        disk.lineTo(16.5, 4);
        disk.lineTo(20, 7.5);
        disk.lineTo(20, 20);
        disk.lineTo(4, 20);
        disk.closeSubpath();
        p.drawPath(disk);
        polyline(p, {{8, 4}, {8, 9}, {15, 9}, {15, 4}});
        p.drawRect(QRectF(7.5, 13, 9, 7));
        break;
    }
    case AppIcon::Cross:
        p.drawLine(QPointF(6, 6), QPointF(18, 18));
        p.drawLine(QPointF(18, 6), QPointF(6, 18));
        break;
    case AppIcon::QrScanner:
        polyline(p, {{3, 8}, {3, 3}, {8, 3}});
        polyline(p, {{16, 3}, {21, 3}, {21, 8}});
        polyline(p, {{21, 16}, {21, 21}, {16, 21}});
        polyline(p, {{8, 21}, {3, 21}, {3, 16}});
        p.drawLine(QPointF(6, 12), QPointF(18, 12));
        break;
    case AppIcon::Refresh:
        circularArrow(p);
        break;
    case AppIcon::Reset:
        // Together with the negative scale this maps x to 24 - x, so the arrow is mirrored inside
        // the grid; the scale alone would put it left of the box.
        p.translate(24, 0);
        p.scale(-1, 1);
        circularArrow(p);
        break;
    case AppIcon::Help: {
        p.drawEllipse(QPointF(12, 12), 9, 9);
        QPainterPath q;
        q.arcMoveTo(QRectF(9, 6.5, 6, 6), 160);
        // Sweeps clockwise from 160 to -90 degrees, which is the bottom of the small circle at
        // (12, 12.5), so the stem goes straight down from there.
        q.arcTo(QRectF(9, 6.5, 6, 6), 160, -250);
        q.lineTo(12, 14);
        p.drawPath(q);
        dot(p, {12, 17}, 1.2, color);
        break;
    }
    case AppIcon::Headset: {
        QPainterPath band;
        band.arcMoveTo(QRectF(4, 4, 16, 16), 180);
        // The band ends at (4, 12) and (20, 12), level with the tops of the two ear pieces.
        band.arcTo(QRectF(4, 4, 16, 16), 180, -180);
        p.drawPath(band);
        p.drawRoundedRect(QRectF(3, 12, 4, 6), 1.5, 1.5);
        p.drawRoundedRect(QRectF(17, 12, 4, 6), 1.5, 1.5);
        QPainterPath mic;
        mic.moveTo(19, 18);
        mic.quadTo(19, 21, 13, 21);
        p.drawPath(mic);
        break;
    }
    case AppIcon::Mail:
        p.drawRoundedRect(QRectF(3, 6, 18, 12), 2, 2);
        polyline(p, {{3.5, 7}, {12, 13}, {20.5, 7}});
        break;
    case AppIcon::ChevronRight:
        polyline(p, {{9, 6}, {15, 12}, {9, 18}});
        break;
    }
    // Also undoes the extra transforms of the link and reset cases, so the caller's painter comes
    // back as it was.
    p.restore();
}

// The size is in logical pixels: 24 at a ratio of 2 gives a 48 by 48 pixmap.
QPixmap AppIcons::pixmap(AppIcon icon, const QColor &color, int size, qreal devicePixelRatio) {
    QPixmap pm(QSize(size, size) * devicePixelRatio);
    // Must be set before the painter is opened, so that painting works in logical units and the
    // box below stays size by size.
    pm.setDevicePixelRatio(devicePixelRatio);
    // A new pixmap has undefined contents, so it is cleared before the strokes are drawn.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    paint(p, icon, QRectF(0, 0, size, size), color);
    return pm;
}

// Holds the icon at ratios 1 and 2, so a high-density screen gets a sharp version instead of an
// enlarged one.
QIcon AppIcons::icon(AppIcon icon, const QColor &color, int size) {
    QIcon out;
    out.addPixmap(pixmap(icon, color, size, 1.0));
    out.addPixmap(pixmap(icon, color, size, 2.0));
    return out;
}
