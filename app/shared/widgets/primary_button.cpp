/*
 * Paints a flat rounded button by hand and keeps the state its painting reads: colour, icon name,
 * loading flag and the way focus arrived. Setters store a value and ask for a repaint;
 * paintEvent() does the drawing. Loading starts a periodic timer whose ticks only repaint, since
 * the spinner's angle comes from the clock's time and not from a counter. The timer is cancelled
 * when loading ends or the button is destroyed.
 */
#include "shared/widgets/primary_button.h"

#include "core/theme/palette.h"
#include "core/theme/text_styles.h"
#include "shared/widgets/module_tile.h"

#include <QEvent>
#include <QFocusEvent>
#include <QPainter>
#include <QPainterPath>

using namespace std::chrono_literals;

namespace {
constexpr int kHeight = 52;
constexpr int kSpinner = 22;
}  // namespace

PrimaryButton::PrimaryButton(const QString &text, const QColor &color, QWidget *parent)
    : QAbstractButton(parent), m_color(color) {
    setText(text);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    QFont f = font();
    f.setPixelSize(TextSize::subtitle);
    f.setBold(true);
    setFont(f);
}

PrimaryButton::~PrimaryButton() {
    if (m_spin) m_spin->cancel();
}

void PrimaryButton::setLeadingIcon(const QString &materialIcon) {
    m_materialIcon = materialIcon;
    update();
}

void PrimaryButton::setColor(const QColor &color) {
    m_color = color;
    update();
}

void PrimaryButton::setLoading(bool loading) {
    // Without this, a second setLoading(true) would overwrite m_spin without cancelling the timer
    // it holds.
    if (m_loading == loading) return;
    m_loading = loading;
    // Ending a load enables the button whatever its state was before, so a caller that wants it
    // disabled must disable it afterwards.
    setEnabled(!loading);
    if (loading) {
        // A tick that comes after the button is gone finds a null pointer and does nothing.
        QPointer<PrimaryButton> self(this);
        m_spin = Clock::periodic(50ms, [self] {
            if (self) self->update();
        });
    } else if (m_spin) {
        m_spin->cancel();
        m_spin.reset();
    }
    update();
}

QSize PrimaryButton::sizeHint() const {
    // The 30 covers the 20 px icon and its 8 px gap; the 48 leaves 24 px of room at each side.
    const int textWidth = fontMetrics().horizontalAdvance(text()) + (m_materialIcon.isEmpty() ? 0 : 30);
    return {textWidth + 48, kHeight};
}

QSize PrimaryButton::minimumSizeHint() const { return {kHeight * 2, kHeight}; }

void PrimaryButton::changeEvent(QEvent *event) {
    if (event->type() == QEvent::EnabledChange) update();
    QAbstractButton::changeEvent(event);
}

void PrimaryButton::focusInEvent(QFocusEvent *event) {
    m_keyboardFocus = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    QAbstractButton::focusInEvent(event);
}

void PrimaryButton::focusOutEvent(QFocusEvent *event) {
    m_keyboardFocus = false;
    QAbstractButton::focusOutEvent(event);
}

void PrimaryButton::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) p.setOpacity(0.5);
    QColor fill = m_color;
    if (isDown()) fill = fill.darker(115);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(box, 14, 14);
    if (hasFocus() && m_keyboardFocus && isEnabled()) {
        p.setPen(QPen(Palette::translucent(Palette::white, 150), 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box.adjusted(2, 2, -2, -2), 12, 12);
    }

    if (m_loading) {
        const QRectF spinner(width() / 2.0 - kSpinner / 2.0, height() / 2.0 - kSpinner / 2.0, kSpinner, kSpinner);
        // One turn takes 1000 ms: at 250 ms into a second the start is 90 degrees. drawArc()
        // counts in sixteenths of a degree, counter-clockwise, so the minus sign makes the 270
        // degree arc turn clockwise.
        const int start = int((Clock::nowMs() % 1000) * 360 / 1000);
        p.setPen(QPen(Qt::white, 2.5, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        p.drawArc(spinner, -start * 16, 270 * 16);
        return;
    }

    const int textWidth = fontMetrics().horizontalAdvance(text());
    const int iconSize = 20;
    const int gap = 8;
    const bool withIcon = !m_materialIcon.isEmpty();
    const int total = textWidth + (withIcon ? iconSize + gap : 0);
    int x = (width() - total) / 2;
    const QRectF iconBox(x, (height() - iconSize) / 2.0, iconSize, iconSize);
    if (withIcon) MaterialIcons::paint(p, m_materialIcon, iconBox, Qt::white);
    if (withIcon) x += iconSize + gap;
    p.setPen(Qt::white);
    p.setFont(font());
    p.drawText(QRect(x, 0, textWidth + 2, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}
