/*
 * Paints a picture, or a letter on a filled disc, clipped to the ellipse that fits the box.
 */
#include "shared/widgets/logo_head.h"

#include "core/theme/palette.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

void paintLogoHead(QPainter &painter, const QRectF &box) {
    // Loaded at the first call and kept for later ones, so the application object must exist by
    // then.
    static const QPixmap logo(QStringLiteral(":/assets/branding/logo_head.png"));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath circle;
    circle.addEllipse(box);
    painter.setClipPath(circle);
    if (!logo.isNull()) {
        painter.drawPixmap(box, logo, QRectF(logo.rect()));
    } else {
        painter.fillPath(circle, Palette::primary);
        QFont font;
        // The letter scales with the box: 40 high gives 20 pixel type.
        font.setPixelSize(int(box.height() * 0.5));
        font.setWeight(QFont::Black);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(box, Qt::AlignCenter, QStringLiteral("T"));
    }
    // Takes the clip, hints, font and pen off the caller's painter again.
    painter.restore();
}
