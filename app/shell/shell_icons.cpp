/*
 * Draws a named icon into a box with the caller's painter, as a glyph of the Material Icons font
 * or, failing that, as a ringed initial. The font family is looked up once, on first use, and both
 * the drawing and the availability check rely on that cached answer.
 */
#include "shell/shell_icons.h"

#include "shared/widgets/logo_head.h"

#include <QFile>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

const char kFontFile[] = "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf";

QString iconFamily() {
    // The static runs its lookup a single time, so an empty result also sticks until the process
    // ends. It needs a running GUI application, because it queries the font database.
    static const QString family = [] {
        if (QFontDatabase::families().contains(QStringLiteral("Material Icons"))) return QStringLiteral("Material Icons");
        if (!QFile::exists(QLatin1String(kFontFile))) return QString();
        // A failed load gives id -1 and thus an empty list, whose value(0) is an empty string: the
        // mark for "no font".
        const int id = QFontDatabase::addApplicationFont(QLatin1String(kFontFile));
        const QStringList families = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
        return families.value(0);
    }();
    return family;
}

}  // namespace

bool ShellIcons::fontAvailable() { return !iconFamily().isEmpty(); }

void ShellIcons::paint(QPainter &painter, const QString &name, const QRectF &box, const QColor &color) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(color);
    const QString family = iconFamily();
    bool drawn = false;
    if (!family.isEmpty()) {
        QFont font(family);
        font.setPixelSize(int(box.height()));
        const QFontMetricsF metrics(font);
        // A ligature the font knows shapes to a single glyph about one em wide.
        if (metrics.horizontalAdvance(name) <= box.height() * 1.5) {
            painter.setFont(font);
            painter.drawText(box, Qt::AlignCenter, name);
            drawn = true;
        }
    }
    if (!drawn) {
        // The ring scales with the box: 24 high gives a pen of 2, while 12 high would give 1 and
        // is raised to 1.5.
        QPen pen(color, std::max(1.5, box.height() / 12));
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        const QRectF ring = box.adjusted(box.width() * 0.1, box.height() * 0.1, -box.width() * 0.1, -box.height() * 0.1);
        painter.drawEllipse(ring);
        QFont font;
        font.setPixelSize(int(box.height() * 0.5));
        font.setBold(true);
        painter.setFont(font);
        painter.drawText(ring, Qt::AlignCenter, name.left(1).toUpper());
    }
    painter.restore();
}

void ShellIcons::paintLogoHead(QPainter &painter, const QRectF &box) { ::paintLogoHead(painter, box); }
