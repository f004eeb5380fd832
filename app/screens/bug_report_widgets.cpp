#include "screens/bug_report_widgets.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include "core/theme/palette.h"
#include "core/theme/text_styles.h"
#include "screens/screen_style.h"

using namespace std::chrono_literals;

namespace {

constexpr qint64 kChipAnimationMs = 200;

void fillDot(QPainter &p, QPointF c, qreal r, const QColor &color) {
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(c, r, r);
    p.restore();
}

}  // namespace

void paintBugReportIcon(QPainter &p, BugReportIcon icon, const QRectF &box, const QColor &color) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(box.topLeft());
    p.scale(box.width() / 24.0, box.height() / 24.0);
    p.setPen(QPen(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    switch (icon) {
    case BugReportIcon::Back:
        p.drawLine(QPointF(20, 12), QPointF(4, 12));
        p.drawPolyline(QPolygonF({QPointF(11, 5), QPointF(4, 12), QPointF(11, 19)}));
        break;
    case BugReportIcon::Bug:
        p.drawEllipse(QRectF(7, 8, 10, 13));
        p.drawArc(QRectF(9, 3.5, 6, 6), 0, 180 * 16);
        p.drawLine(QPointF(12, 10), QPointF(12, 21));
        for (qreal y : {11.0, 15.0, 19.0}) {
            p.drawLine(QPointF(7, y), QPointF(3.5, y - 1.5));
            p.drawLine(QPointF(17, y), QPointF(20.5, y - 1.5));
        }
        break;
    case BugReportIcon::LightBulb: {
        QPainterPath bulb;
        bulb.moveTo(9, 17);
        bulb.cubicTo(9, 14, 5, 12.5, 5, 9);
        bulb.arcTo(QRectF(5, 2, 14, 14), 180, -180);
        bulb.cubicTo(19, 12.5, 15, 14, 15, 17);
        bulb.closeSubpath();
        p.drawPath(bulb);
        p.drawLine(QPointF(9.5, 20), QPointF(14.5, 20));
        p.drawLine(QPointF(10.5, 22.5), QPointF(13.5, 22.5));
        break;
    }
    case BugReportIcon::Palette: {
        QPainterPath pal;
        pal.moveTo(12, 3);
        pal.cubicTo(6.5, 3, 3, 7, 3, 12);
        pal.cubicTo(3, 17, 7, 21, 12, 21);
        pal.cubicTo(13.5, 21, 14, 20, 13.5, 18.8);
        pal.cubicTo(12.8, 17.2, 13.8, 16, 15.5, 16);
        pal.lineTo(17.5, 16);
        pal.cubicTo(19.5, 16, 21, 14.5, 21, 12);
        pal.cubicTo(21, 7, 17, 3, 12, 3);
        p.drawPath(pal);
        fillDot(p, {7.5, 11.5}, 1.4, color);
        fillDot(p, {10, 7.5}, 1.4, color);
        fillDot(p, {14.5, 7.5}, 1.4, color);
        fillDot(p, {17, 11}, 1.4, color);
        break;
    }
    case BugReportIcon::Question: {
        p.drawEllipse(QPointF(12, 12), 9.5, 9.5);
        QPainterPath q;
        q.moveTo(9.2, 9.5);
        q.arcTo(QRectF(9.2, 6.3, 5.6, 5.6), 180, -240);
        q.quadTo(12, 12.6, 12, 14);
        p.drawPath(q);
        fillDot(p, {12, 17.3}, 1.2, color);
        break;
    }
    case BugReportIcon::Camera:
        p.drawRoundedRect(QRectF(2.5, 7, 19, 13), 2.5, 2.5);
        p.drawPolyline(QPolygonF({QPointF(8, 7), QPointF(9.5, 4), QPointF(14.5, 4), QPointF(16, 7)}));
        p.drawEllipse(QPointF(12, 13.5), 3.6, 3.6);
        break;
    case BugReportIcon::Gallery:
        p.drawRoundedRect(QRectF(6, 2.5, 15.5, 15.5), 2, 2);
        p.drawPolyline(QPolygonF({QPointF(2.5, 6.5), QPointF(2.5, 21.5), QPointF(17.5, 21.5)}));
        p.drawPolyline(QPolygonF({QPointF(8, 15.5), QPointF(12, 10.5), QPointF(15, 13.5), QPointF(17, 11.5),
                                  QPointF(20, 15.5)}));
        fillDot(p, {11, 6.8}, 1.3, color);
        break;
    case BugReportIcon::Send: {
        QPainterPath plane;
        plane.moveTo(3, 3.5);
        plane.lineTo(21.5, 12);
        plane.lineTo(3, 20.5);
        plane.lineTo(6, 12);
        plane.closeSubpath();
        p.drawPath(plane);
        p.drawLine(QPointF(6, 12), QPointF(13, 12));
        break;
    }
    case BugReportIcon::Close:
        p.drawLine(QPointF(7, 7), QPointF(17, 17));
        p.drawLine(QPointF(17, 7), QPointF(7, 17));
        break;
    case BugReportIcon::Check:
        p.drawPolyline(QPolygonF({QPointF(5, 12.5), QPointF(10, 17.5), QPointF(19.5, 7)}));
        break;
    case BugReportIcon::Link:
        p.drawRoundedRect(QRectF(2.5, 8.5, 10, 7), 3.5, 3.5);
        p.drawRoundedRect(QRectF(11.5, 8.5, 10, 7), 3.5, 3.5);
        break;
    }
    p.restore();
}

BugReportTypeChip::BugReportTypeChip(QString key, BugReportIcon icon, const QString &label, QColor color,
                                     QWidget *parent)
    : QAbstractButton(parent), m_key(std::move(key)), m_icon(icon), m_color(color) {
    setText(label);
    setCursor(Qt::PointingHandCursor);
    QFont f = font();
    f.setPixelSize(TextSize::body);
    setFont(f);
}

BugReportTypeChip::~BugReportTypeChip() {
    if (m_timer) m_timer->cancel();
}

QSize BugReportTypeChip::sizeHint() const {
    QFont bold = font();
    bold.setBold(true);
    return {QFontMetrics(bold).horizontalAdvance(text()) + 20 + 8 + 32, 42};
}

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
    m_from = m_shown;
    m_startMs = Clock::nowMs();
    if (m_timer) m_timer->cancel();
    QPointer<BugReportTypeChip> self(this);
    m_timer = Clock::periodic(16ms, [self] {
        if (!self) return;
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
    auto mix = [s](const QColor &a, const QColor &b) {
        return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * s, a.greenF() + (b.greenF() - a.greenF()) * s,
                                a.blueF() + (b.blueF() - a.blueF()) * s);
    };
    const QColor tint = mix(Qt::white, QColor::fromRgbF(1 - 0.12 * (1 - m_color.redF()), 1 - 0.12 * (1 - m_color.greenF()),
                                                        1 - 0.12 * (1 - m_color.blueF())));
    const QColor ink = mix(Palette::textHint, m_color);
    const qreal border = 1 + s;
    p.setPen(QPen(mix(Palette::border, m_color), border));
    p.setBrush(tint);
    p.drawRoundedRect(QRectF(rect()).adjusted(border / 2, border / 2, -border / 2, -border / 2), 21, 21);
    paintBugReportIcon(p, m_icon, QRectF(14, (height() - 20) / 2.0, 20, 20), ink);
    QFont f = font();
    f.setBold(s >= 0.5);
    p.setFont(f);
    p.setPen(ink);
    p.drawText(QRect(42, 0, width() - 52, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

BugReportPickerButton::BugReportPickerButton(BugReportIcon icon, const QString &label, QWidget *parent)
    : QAbstractButton(parent), m_icon(icon) {
    setText(label);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    QFont f = font();
    f.setPixelSize(TextSize::body);
    f.setWeight(QFont::DemiBold);
    setFont(f);
}

QSize BugReportPickerButton::sizeHint() const { return {fontMetrics().horizontalAdvance(text()) + 64, 48}; }

void BugReportPickerButton::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Palette::border, 1.5));
    p.setBrush(isDown() ? Palette::pressedWarm : QColor(Qt::white));
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 12, 12);
    const int textWidth = fontMetrics().horizontalAdvance(text());
    const int total = 22 + 8 + textWidth;
    const int x = qMax(8, (width() - total) / 2);
    paintBugReportIcon(p, m_icon, QRectF(x, (height() - 22) / 2.0, 22, 22), Palette::ink);
    p.setPen(Palette::ink);
    p.setFont(font());
    p.drawText(QRect(x + 30, 0, width() - x - 34, height()), Qt::AlignVCenter | Qt::AlignLeft,
               fontMetrics().elidedText(text(), Qt::ElideRight, width() - x - 34));
}

namespace {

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
        paintBugReportIcon(p, BugReportIcon::Close, QRectF(6, 6, 18, 18), Qt::white);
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

void BugReportPreview::resizeEvent(QResizeEvent *) { m_close->move(width() - m_close->width() - 8, 8); }

void BugReportPreview::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 14, 14);
    p.setClipPath(clip);
    p.fillRect(rect(), Palette::bugShotFill);
    if (m_image.isNull()) return;
    // Fill the box and crop what is left over, keeping the centre.
    const QSizeF target = QSizeF(m_image.size()).scaled(size(), Qt::KeepAspectRatioByExpanding);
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

void BugReportSendButton::setBusy(bool busy) {
    if (busy == m_busy) return;
    m_busy = busy;
    setEnabled(!busy);
    setText(busy ? QStringLiteral("Đang gửi...") : QStringLiteral("Gửi phản hồi kèm nhật ký kỹ thuật"));
    if (m_spin) m_spin->cancel();
    m_spin.reset();
    if (busy) {
        QPointer<BugReportSendButton> self(this);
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
        const int start = int((Clock::nowMs() % 1000) * 360 / 1000);
        p.setPen(QPen(Qt::white, 2.5, Qt::SolidLine, Qt::RoundCap));
        p.drawArc(iconBox.adjusted(1, 1, -1, -1), -start * 16, 270 * 16);
    } else {
        paintBugReportIcon(p, BugReportIcon::Send, iconBox, Qt::white);
    }
    p.setOpacity(1);
    p.setPen(Qt::white);
    p.setFont(font());
    p.drawText(QRect(x + 30, 0, width() - x - 34, height()), Qt::AlignVCenter | Qt::AlignLeft,
               fontMetrics().elidedText(text(), Qt::ElideRight, width() - x - 34));
}
