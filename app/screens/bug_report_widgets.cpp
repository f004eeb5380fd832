/*
 * Draws the feedback form's controls by hand instead of with style sheets. Setters store the new
 * state and call update(), and paintEvent works out the look from that state, so no drawing
 * happens elsewhere. The type chip runs a Clock timer while its look changes, and the send button
 * runs one while it is busy. Both timers only trigger repaints of values taken from Clock time,
 * and both are cancelled in the destructors.
 */
#include "screens/bug_report_widgets.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include "core/theme/palette.h"
#include "core/theme/text_styles.h"
#include "screens/screen_style.h"
#include "shared/widgets/module_tile.h"

using namespace std::chrono_literals;

namespace {

constexpr qint64 kChipAnimationMs = 200;

}  // namespace

BugReportTypeChip::BugReportTypeChip(QString key, QString icon, const QString &label, QColor color,
                                     QWidget *parent)
    : QAbstractButton(parent), m_key(std::move(key)), m_icon(std::move(icon)), m_color(color) {
    setText(label);
    setCursor(Qt::PointingHandCursor);
    QFont f = font();
    f.setPixelSize(TextSize::body);
    setFont(f);
}

// Stops the periodic callback along with the chip. The callback also holds a QPointer, so a tick
// that still arrives finds null and returns.
BugReportTypeChip::~BugReportTypeChip() {
    if (m_timer) m_timer->cancel();
}

QSize BugReportTypeChip::sizeHint() const {
    // Measured in bold even when unselected, so the chip keeps its width when selection turns the
    // label bold. The extra 60 px cover what paintEvent puts around the text.
    QFont bold = font();
    bold.setBold(true);
    return {QFontMetrics(bold).horizontalAdvance(text()) + 20 + 8 + 32, 42};
}

// Without animation the look jumps to its end value and a running change is stopped. With
// animation, asking for the state already set does nothing, so a change under way is not
// restarted.
void BugReportTypeChip::setSelected(bool selected, bool animate) {
    if (!animate) {
        if (m_timer) m_timer->cancel();
        m_selected = selected;
        m_shown = selected ? 1.0 : 0.0;
        update();
        return;
    }
    if (selected == m_selected) return;
    m_selected = selected;
    // Starts from what is drawn now, not from 0 or 1, so reversing midway does not jump. Reversed
    // at 0.6, the chip is at 0.6 + (0 - 0.6) * 0.5 = 0.3 after 100 ms.
    m_from = m_shown;
    m_startMs = Clock::nowMs();
    if (m_timer) m_timer->cancel();
    QPointer<BugReportTypeChip> self(this);
    m_timer = Clock::periodic(16ms, [self] {
        if (!self) return;
        // Progress comes from elapsed time, not from counting ticks, so late ticks do not lengthen
        // the change. 50 ms gives 0.25, and the cap at 1 makes the last step land exactly on the
        // target.
        const double t = qMin(1.0, double(Clock::nowMs() - self->m_startMs) / kChipAnimationMs);
        const double target = self->m_selected ? 1.0 : 0.0;
        self->m_shown = self->m_from + (target - self->m_from) * t;
        if (t >= 1.0) self->m_timer->cancel();
        self->update();
    });
    update();
}

void BugReportTypeChip::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = m_shown;
    // Blends each channel linearly: s = 0 gives a, s = 1 gives b. Alpha is not carried over, so
    // the result is opaque.
    auto mix = [s](const QColor &a, const QColor &b) {
        return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * s, a.greenF() + (b.greenF() - a.greenF()) * s,
                                a.blueF() + (b.blueF() - a.blueF()) * s);
    };
    // The selected fill is the chip's colour at 12% over white, computed as an opaque colour. A
    // channel of 0.5 becomes 1 - 0.12 * 0.5 = 0.94.
    const QColor tint = mix(Qt::white, QColor::fromRgbF(1 - 0.12 * (1 - m_color.redF()), 1 - 0.12 * (1 - m_color.greenF()),
                                                        1 - 0.12 * (1 - m_color.blueF())));
    const QColor ink = mix(Palette::textHint, m_color);
    const qreal border = 1 + s;
    p.setPen(QPen(mix(Palette::border, m_color), border));
    p.setBrush(tint);
    // The pen is centred on the outline, so insetting by half its width keeps the whole stroke
    // inside the widget while it grows from 1 to 2 px.
    p.drawRoundedRect(QRectF(rect()).adjusted(border / 2, border / 2, -border / 2, -border / 2), 21, 21);
    MaterialIcons::paint(p, m_icon, QRectF(14, (height() - 20) / 2.0, 20, 20), ink);
    QFont f = font();
    // Weight is not blended like the colours, so it switches at the halfway point.
    f.setBold(s >= 0.5);
    p.setFont(f);
    p.setPen(ink);
    p.drawText(QRect(42, 0, width() - 52, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

BugReportPickerButton::BugReportPickerButton(QString icon, const QString &label, QWidget *parent)
    : QAbstractButton(parent), m_icon(icon) {
    setText(label);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    QFont f = font();
    f.setPixelSize(TextSize::body);
    f.setWeight(QFont::DemiBold);
    setFont(f);
}

// The 64 px hold the 22 px icon, the 8 px gap and the side margins.
QSize BugReportPickerButton::sizeHint() const { return {fontMetrics().horizontalAdvance(text()) + 64, 48}; }

void BugReportPickerButton::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Palette::border, 1.5));
    p.setBrush(isDown() ? Palette::pressedWarm : QColor(Qt::white));
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 12, 12);
    const int textWidth = fontMetrics().horizontalAdvance(text());
    const int total = 22 + 8 + textWidth;
    // Icon and label are centred as one block, but never start left of 8. At width 100 with a 120
    // px label, (100 - 150) / 2 is negative, so x is 8 and the label is elided to 58 px.
    const int x = qMax(8, (width() - total) / 2);
    MaterialIcons::paint(p, m_icon, QRectF(x, (height() - 22) / 2.0, 22, 22), Palette::ink);
    p.setPen(Palette::ink);
    p.setFont(font());
    p.drawText(QRect(x + 30, 0, width() - x - 34, height()), Qt::AlignVCenter | Qt::AlignLeft,
               fontMetrics().elidedText(text(), Qt::ElideRight, width() - x - 34));
}

namespace {

// Needs no Q_OBJECT because it adds no signals or slots; clicked comes from QAbstractButton, the
// type through which the preview hands it out.
class PreviewCloseButton : public QAbstractButton {
public:
    explicit PreviewCloseButton(QWidget *parent) : QAbstractButton(parent) {
        setFixedSize(30, 30);
        setCursor(Qt::PointingHandCursor);
        setToolTip(QStringLiteral("Bỏ ảnh"));
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Palette::error);
        p.drawEllipse(rect());
        MaterialIcons::paint(p, QStringLiteral("close"), QRectF(6, 6, 18, 18), Qt::white);
    }
};

}  // namespace

BugReportPreview::BugReportPreview(QWidget *parent) : QWidget(parent), m_close(new PreviewCloseButton(this)) {
    setFixedHeight(200);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void BugReportPreview::setImage(const QPixmap &image) {
    m_image = image;
    update();
}

// Keeps the close button 8 px from the top right corner, which moves with the width: at 360 px it
// sits at x = 322.
void BugReportPreview::resizeEvent(QResizeEvent *) { m_close->move(width() - m_close->width() - 8, 8); }

void BugReportPreview::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 14, 14);
    // Set before the fill, so that both the background and the picture get the rounded corners.
    p.setClipPath(clip);
    p.fillRect(rect(), Palette::bugShotFill);
    // With no picture there is no size to scale, so only the fill is shown.
    if (m_image.isNull()) return;
    // Fill the box and crop what is left over, keeping the centre.
    const QSizeF target = QSizeF(m_image.size()).scaled(size(), Qt::KeepAspectRatioByExpanding);
    // The overflow is split evenly and cut by the clip. A square picture in a 400 x 200 box scales
    // to 400 x 400 and starts at y = -100, losing 100 px at the top and bottom.
    const QRectF dest((width() - target.width()) / 2, (height() - target.height()) / 2, target.width(), target.height());
    p.drawPixmap(dest, m_image, QRectF(m_image.rect()));
}

BugReportSendButton::BugReportSendButton(QWidget *parent) : QAbstractButton(parent) {
    setText(QStringLiteral("Gửi phản hồi kèm nhật ký kỹ thuật"));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(54);
    QFont f = font();
    f.setPixelSize(TextSize::subtitle);
    f.setBold(true);
    setFont(f);
}

BugReportSendButton::~BugReportSendButton() {
    if (m_spin) m_spin->cancel();
}

// Label, enabled state and spinner change together. A disabled button emits no clicked on a tap,
// so a second tap while busy starts nothing.
void BugReportSendButton::setBusy(bool busy) {
    if (busy == m_busy) return;
    m_busy = busy;
    setEnabled(!busy);
    setText(busy ? QStringLiteral("Đang gửi...") : QStringLiteral("Gửi phản hồi kèm nhật ký kỹ thuật"));
    if (m_spin) m_spin->cancel();
    m_spin.reset();
    if (busy) {
        QPointer<BugReportSendButton> self(this);
        // The tick only asks for a repaint; paintEvent reads the angle from the clock, so no spin
        // position is stored.
        m_spin = Clock::periodic(50ms, [self] {
            if (self) self->update();
        });
    }
    update();
}

void BugReportSendButton::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, width(), 0);
    g.setColorAt(0, Palette::ink);
    g.setColorAt(1, Palette::bugSendEnd);
    if (!isEnabled()) p.setOpacity(0.7);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawRoundedRect(QRectF(rect()), 14, 14);
    const int textWidth = fontMetrics().horizontalAdvance(text());
    const int total = 20 + 10 + textWidth;
    const int x = qMax(12, (width() - total) / 2);
    const QRectF iconBox(x, (height() - 20) / 2.0, 20, 20);
    if (m_busy) {
        // One turn per second: 250 ms into the second gives 90 degrees.
        const int start = int((Clock::nowMs() % 1000) * 360 / 1000);
        p.setPen(QPen(Qt::white, 2.5, Qt::SolidLine, Qt::RoundCap));
        // Qt counts arc angles in sixteenths of a degree, counter-clockwise, so the minus sign
        // makes the spinner turn clockwise. The 270 degree span leaves a quarter open.
        p.drawArc(iconBox.adjusted(1, 1, -1, -1), -start * 16, 270 * 16);
    } else {
        MaterialIcons::paint(p, QStringLiteral("send"), iconBox, Qt::white);
    }
    // The dimming of a disabled button covers the background and icon; the label is drawn at full
    // strength.
    p.setOpacity(1);
    p.setPen(Qt::white);
    p.setFont(font());
    p.drawText(QRect(x + 30, 0, width() - x - 34, height()), Qt::AlignVCenter | Qt::AlignLeft,
               fontMetrics().elidedText(text(), Qt::ElideRight, width() - x - 34));
}
