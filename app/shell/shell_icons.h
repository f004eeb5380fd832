#pragma once

#include <QColor>
#include <QRectF>
#include <QString>

class QPainter;

// The Material icons of the shell's tabs, drawn from the Material Icons font
// (fonts-material-design-icons-iconfont) by ligature name; without that font, the name's first
// letter in a ring, so a missing font never leaves a blank.
class ShellIcons {
public:
    ShellIcons() = delete;

    static void paint(QPainter &painter, const QString &name, const QRectF &box, const QColor &color);
    static bool fontAvailable();

    // The assistant's head, "assets/branding/logo_head.png" clipped to the circle `box`; without
    // the picture, a navy disc with a white "T".
    static void paintLogoHead(QPainter &painter, const QRectF &box);
};
