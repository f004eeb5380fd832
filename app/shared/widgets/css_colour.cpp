/*
 * Writes a colour's channels as style sheet text; the variants differ in how they arrive at the
 * alpha.
 */
#include "shared/widgets/css_colour.h"

#include <cmath>

QString cssRgba(const QColor &c, double alpha) {
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(alpha);
}

QString cssRgba(const QColor &c) { return cssRgbaByte(c, c.alpha()); }

QString cssRgbaByte(const QColor &c, int alpha) {
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(alpha);
}

QString cssRgbaShare(const QColor &c, double share) { return cssRgbaByte(c, int(std::lround(255 * share * c.alphaF()))); }

// For an opaque colour and a share of 0.5 this gives 127, where cssRgbaShare gives 128.
QString cssRgbaShareFloor(const QColor &c, double share) { return cssRgbaByte(c, int(share * 255)); }
