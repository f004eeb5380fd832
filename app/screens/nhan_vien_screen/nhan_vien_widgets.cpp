/*
 * Builds the pills and flat buttons that the staff screen's views share, and a frame that can be
 * tapped like a button. Each style string comes from one base colour: the text takes it in full,
 * tinted backgrounds and borders a share of it. The builders return widgets without a parent, so
 * the caller owns them until a layout or parent takes them.
 */
#include "screens/nhan_vien_screen/nhan_vien_widgets.h"

#include "core/theme/palette.h"
#include "core/theme/text_styles.h"
#include "shared/widgets/css_colour.h"
#include "shared/widgets/material_icon_view.h"

#include <QHBoxLayout>

#include <QMouseEvent>

namespace nhan_vien {

// The value is read as 0xAARRGGBB with its alpha: 0xFF102030 is opaque, 0x00102030 fully
// transparent.
QColor storedColour(quint32 value) { return QColor::fromRgba(value); }

QString initial(const QString &name) { return name.isEmpty() ? QStringLiteral("?") : name.left(1).toUpper(); }

QLabel *pill(const QString &label, const QColor &colour) {
    auto *l = new QLabel(label);
    // Clicks pass through to the widget behind, so a pill inside a TapFrame does not swallow the
    // tap.
    l->setAttribute(Qt::WA_TransparentForMouseEvents);
    l->setStyleSheet(QStringLiteral("color:%1; background:%2; border:1px solid %3; border-radius:10px; padding:2px 10px;"
                                    " " THEME_FONT_WEIGHTED(SMALL, STRONG))
                         .arg(colour.name(), cssRgbaShareFloor(colour, 0.15), cssRgbaShareFloor(colour, 0.30)));
    return l;
}

QFrame *iconPill(const QString &icon, const QString &label, const QColor &colour) {
    auto *frame = new QFrame;
    frame->setObjectName(QStringLiteral("iconPill"));
    frame->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The leading dot limits the rule to plain QFrames; QLabel derives from QFrame, so the text
    // inside would match without it.
    frame->setStyleSheet(QStringLiteral(".QFrame { background:%1; border:1px solid %2; border-radius:10px; }")
                             .arg(cssRgbaShareFloor(colour, 0.15), cssRgbaShareFloor(colour, 0.30)));
    auto *row = new QHBoxLayout(frame);
    row->setContentsMargins(8, 2, 10, 2);
    row->setSpacing(4);
    auto *glyph = new MaterialIconView(icon, colour, 14);
    glyph->setObjectName(QStringLiteral("pillIcon"));
    row->addWidget(glyph);
    auto *text = new QLabel(label);
    text->setObjectName(QStringLiteral("pillText"));
    text->setStyleSheet(QStringLiteral("color:%1; background:transparent; border:none; " THEME_FONT_WEIGHTED(SMALL, STRONG)).arg(colour.name()));
    row->addWidget(text);
    return frame;
}

QPushButton *flatButton(const QString &label, const QColor &colour, int height, bool filled) {
    auto *b = new QPushButton(label);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(flatButtonStyle(colour, height, filled));
    return b;
}

QString flatButtonStyle(const QColor &colour, int height, bool filled) {
    // %1 is the height, %2 half of it for round ends (32 gives 16); the last call fills %3 and %4
    // together.
    return QStringLiteral("QPushButton { min-height:%1px; max-height:%1px; padding:0 14px; border-radius:%2px;"
                                    " " THEME_FONT_WEIGHTED(LABEL, STRONG) " %3 }"
                                    " QPushButton:disabled { color:" THEME_BUSY_TEXT "; background:%4; border-color:" THEME_BORDER "; }")
                         .arg(height)
                         .arg(height / 2)
                         .arg(filled ? QStringLiteral("color:white; background:%1; border:none;").arg(colour.name())
                                     : QStringLiteral("color:%1; background:%2; border:1px solid %3;")
                                           .arg(colour.name(), cssRgbaShareFloor(colour, 0.08), cssRgbaShareFloor(colour, 0.35)),
                              filled ? QStringLiteral(THEME_FIELD_BORDER_SEARCH) : QStringLiteral("transparent"));
}

void TapFrame::mousePressEvent(QMouseEvent *event) {
    m_pressed = event->button() == Qt::LeftButton;
    // Accepting keeps the press from the parent and lets this frame receive the release.
    event->accept();
}

// A tap needs a left press that began here and a left release inside the frame; dragging off
// before letting go cancels it.
void TapFrame::mouseReleaseEvent(QMouseEvent *event) {
    const bool inside = rect().contains(event->position().toPoint());
    if (m_pressed && inside && event->button() == Qt::LeftButton) {
        m_pressed = false;
        Q_EMIT tapped();
        return;
    }
    m_pressed = false;
}

}  // namespace nhan_vien
