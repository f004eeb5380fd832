/*
 * Builds style-sheet font declarations from pixel sizes; only exactFontCss can switch to points.
 */
#include "core/theme/font_css.h"

#include <QGuiApplication>
#include <QScreen>

#include <cmath>

QString fontCss(double pixels) { return QStringLiteral("font-size: %1px;").arg(pixels); }

QString fontCss(double pixels, int weight) { return QStringLiteral("font-size: %1px; font-weight: %2;").arg(pixels).arg(weight); }

QString exactFontCss(double pixels) {
    if (pixels == std::round(pixels)) return fontCss(pixels);
    const QScreen *screen = QGuiApplication::primaryScreen();
    // With no screen, 96 dpi is assumed: 13.5 px becomes 13.5 * 72 / 96 = 10.125pt.
    const double dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
    return QStringLiteral("font-size: %1pt;").arg(QString::number(pixels * 72.0 / dpi, 'f', 3));
}
