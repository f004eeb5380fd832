/*
 * Builds the styled widgets the checklist screens are put together from, and a frame that tells
 * taps from long presses. The factories return raw pointers, so a widget made without a parent
 * belongs to the caller until a layout or parent takes it. iconLabel() and iconPill() are composed
 * from icon() and label(), which keeps their text and icons alike. TapFrame notes the time of a
 * press and picks a callback on release.
 */
#include "modules/ops/widgets/ops_ui.h"

#include <QBoxLayout>
#include "core/clock/clock.h"
#include <QLayoutItem>
#include <QMouseEvent>
#include <QProgressBar>
#include <QScrollArea>

#include "shared/widgets/clock_spinner.h"
#include "shared/widgets/css_colour.h"
#include "shared/widgets/material_icon_view.h"
#include "core/theme/font_css.h"
#include "core/theme/palette.h"
#include "core/theme/text_styles.h"

namespace opsui {

// Alpha is dropped, so a translucent colour comes out opaque in the styles built with this.
QString hex(const QColor &c) { return c.name(QColor::HexRgb); }

QLabel *centred(QLabel *l) {
    l->setAlignment(Qt::AlignCenter);
    return l;
}

std::optional<QString> trimmedOrNone(const QString &s) {
    const QString t = s.trimmed();
    if (t.isEmpty()) return std::nullopt;
    return t;
}

QLabel *label(const QString &text, const QColor &color, int pixelSize, bool bold, QWidget *parent) {
    auto *l = new QLabel(text, parent);
    l->setWordWrap(true);
    // Plain declarations without a selector, so a caller can append more, as the handover sheet
    // does for its notice. The parts are joined directly, so fontCss() has to end in a semicolon.
    l->setStyleSheet(QStringLiteral("color:%1;%2%3background:transparent;")
                         .arg(hex(color), fontCss(pixelSize), bold ? QStringLiteral("font-weight:bold;") : QString()));
    return l;
}

QFrame *card(QWidget *parent) {
    auto *f = new QFrame(parent);
    f->setObjectName(QStringLiteral("opsCard"));
    // The name selector keeps the border and background on the card itself; without it, child
    // widgets would inherit the rule and get borders too.
    f->setStyleSheet(QStringLiteral("#opsCard{background:white;border:1px solid " THEME_OPS_CARD_BORDER ";border-radius:12px;}"));
    return f;
}

QProgressBar *bar(double fraction, const QColor &color, QWidget *parent) {
    auto *b = new QProgressBar(parent);
    // QProgressBar counts in integers, so the fraction is scaled to thousandths: 0.5 becomes 500.
    // The clamp turns 1.2 into a full bar and -0.2 into an empty one.
    b->setRange(0, 1000);
    b->setValue(int(std::clamp(fraction, 0.0, 1.0) * 1000));
    b->setTextVisible(false);
    b->setFixedHeight(6);
    b->setStyleSheet(QStringLiteral("QProgressBar{background:" THEME_NEUTRAL_BORDER ";border:none;border-radius:3px;}"
                                    "QProgressBar::chunk{background:%1;border-radius:3px;}")
                         .arg(hex(color)));
    return b;
}

QWidget *icon(const QString &name, const QColor &color, int size) { return new MaterialIconView(name, color, size); }

QWidget *spinner() {
    auto *ring = new ClockSpinner(32, Palette::ink);
    ring->setObjectName(QStringLiteral("opsSpinner"));
    return ring;
}

QWidget *iconLabel(const QString &iconName, const QString &text, const QColor &color, int pixelSize, bool bold) {
    auto *row = new QWidget;
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(6);
    // The icon is 4 px larger than the text: 14 px text gets an 18 px icon.
    h->addWidget(icon(iconName, color, pixelSize + 4), 0, Qt::AlignVCenter);
    // The stretch gives the text the rest of the row, the width in which it wraps.
    h->addWidget(label(text, color, pixelSize, bold), 1);
    return row;
}

QFrame *iconPill(const QString &iconName, const QString &text, const QColor &color) {
    auto *frame = new QFrame;
    frame->setObjectName(QStringLiteral("opsIconPill"));
    frame->setStyleSheet(QStringLiteral("#opsIconPill{background:%1;border:1px solid %2;border-radius:10px;}")
                             .arg(cssRgbaByte(color, 40), cssRgbaByte(color, 110)));
    auto *h = new QHBoxLayout(frame);
    h->setContentsMargins(7, 3, 8, 3);
    h->setSpacing(3);
    h->addWidget(icon(iconName, color, 14), 0, Qt::AlignVCenter);
    QLabel *l = label(text, color, TextSize::small, true);
    // label() switches wrapping on; a pill has to stay on one line.
    l->setWordWrap(false);
    h->addWidget(l);
    return frame;
}

QLabel *pill(const QString &text, const QColor &color, QWidget *parent) {
    auto *l = new QLabel(text, parent);
    l->setStyleSheet(QStringLiteral("color:%1;background:%2;border-radius:10px;padding:3px 8px;" THEME_FONT(SMALL) ""
                                    "font-weight:bold;")
                         .arg(color.name(QColor::HexArgb), cssRgbaByte(color, 40)));
    return l;
}

QPushButton *filledButton(const QString &text, const QColor &color, QWidget *parent) {
    auto *b = new QPushButton(text, parent);
    b->setCursor(Qt::PointingHandCursor);
    // A default that callers can raise afterwards; the handover sheet sets 50.
    b->setMinimumHeight(40);
    b->setStyleSheet(QStringLiteral("QPushButton{background:%1;color:white;border:none;border-radius:10px;font-weight:bold;"
                                    "padding:0 14px;}QPushButton:disabled{background:" THEME_OPS_DISABLED_FILL ";}")
                         .arg(hex(color)));
    return b;
}

QPushButton *textButton(const QString &text, const QColor &color, QWidget *parent) {
    auto *b = new QPushButton(text, parent);
    b->setCursor(Qt::PointingHandCursor);
    b->setFlat(true);
    b->setStyleSheet(QStringLiteral("QPushButton{color:%1;background:transparent;border:none;font-weight:bold;padding:6px 10px;}")
                         .arg(hex(color)));
    return b;
}

QColor thresholdColor(double pct) {
    // Takes a fraction, not a percentage, and both limits are inclusive: 0.6 is caution and 0.59
    // is alert, but 60 would count as complete.
    if (pct >= 1.0) return Palette::positiveBright;
    if (pct >= 0.6) return Palette::caution;
    return Palette::alert;
}

QVBoxLayout *scrolledColumn(QWidget *owner, const QString &name, QScrollArea **areaOut) {
    // The layout is installed on `owner`, which must not have one yet. Ownership then runs from
    // owner to scroll area to inner widget.
    auto *outer = new QVBoxLayout(owner);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *area = new QScrollArea;
    // The inner widget follows the viewport's width, so long labels wrap. This matters because the
    // horizontal bar is off and wider content could not be scrolled to.
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *inner = new QWidget;
    inner->setObjectName(name);
    // The name doubles as the style selector, so it has to be a plain identifier without spaces.
    inner->setStyleSheet(QStringLiteral("#%1{background:" THEME_SURFACE ";}").arg(name));
    auto *column = new QVBoxLayout(inner);
    column->setContentsMargins(16, 12, 16, 16);
    column->setSpacing(10);
    // QScrollArea wants the widget's layout in place before setWidget(), hence the order.
    area->setWidget(inner);
    outer->addWidget(area);
    if (areaOut) *areaOut = area;
    return column;
}

QVBoxLayout *sheetSurface(QFrame *sheet, const QString &name) {
    sheet->setObjectName(name);
    sheet->setStyleSheet(QStringLiteral("#%1{background:white;border-top-left-radius:20px;border-top-right-radius:20px;}").arg(name));
    auto *v = new QVBoxLayout(sheet);
    v->setContentsMargins(20, 12, 20, 20);
    v->setSpacing(10);
    auto *handle = new QFrame;
    handle->setFixedSize(40, 4);
    handle->setStyleSheet(QStringLiteral("background:" THEME_STONE_DISABLED ";border-radius:2px;"));
    // Added first, so whatever the caller puts into the returned layout lands below the handle.
    v->addWidget(handle, 0, Qt::AlignHCenter);
    return v;
}

TapFrame::TapFrame(QWidget *parent) : QFrame(parent) { setCursor(Qt::PointingHandCursor); }

void TapFrame::mousePressEvent(QMouseEvent *event) {
    m_pressedAt = Clock::nowMs();
    // Accepting the press keeps it from passing on to a parent widget and makes this frame receive
    // the release.
    event->accept();
}

void TapFrame::mouseReleaseEvent(QMouseEvent *event) {
    // -1 means no press is recorded, so a stray release does nothing.
    if (m_pressedAt < 0) return;
    const qint64 held = Clock::nowMs() - m_pressedAt;
    m_pressedAt = -1;
    event->accept();
    // Sliding off the frame before letting go cancels the gesture.
    if (!rect().contains(event->position().toPoint())) return;
    // The choice falls on release, not when 500 ms are reached. Without an onLongPress handler a
    // hold of 700 ms still counts as a tap.
    if (held >= 500 && onLongPress) onLongPress();
    else if (onTap) onTap();
}

}  // namespace opsui
