/*
 * Paints three pulsing dots whose sizes are computed from the time elapsed since construction,
 * with no animation state kept between frames. A periodic timer only asks for repaints and exists
 * from the show event to the hide event, so a hidden indicator costs no ticks.
 */
#include "features/ai_assistant/widgets/tulix_typing_indicator.h"

#include "core/theme/palette.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <cmath>

using namespace std::chrono_literals;

namespace {

constexpr qint64 kGrowMs = 400;

// Maps 0 to 0, 0.5 to 0.5 and 1 to 1, slow at both ends, so the dots turn round without a jerk.
double easeInOutSine(double t) { return -(std::cos(M_PI * t) - 1) / 2; }

}  // namespace

TulixTypingIndicator::TulixTypingIndicator(QWidget *parent) : QWidget(parent), m_startMs(Clock::nowMs()) {
    setObjectName(QStringLiteral("tulixTypingIndicator"));
    setFixedSize(sizeHint());
}

TulixTypingIndicator::~TulixTypingIndicator() {
    if (m_timer) m_timer->cancel();
}

// A cycle is a pause at half size, 400 ms of growing and 400 ms of shrinking. Dot 1 pauses 150 ms
// in a cycle of 950; at 350 ms it is halfway through growing, at 0.75.
double TulixTypingIndicator::dotScale(int index, qint64 elapsedMs) {
    const qint64 pause = 150 * qBound(0, index, 2);
    const qint64 period = pause + 2 * kGrowMs;
    // The second modulo keeps the time in range when the elapsed time is negative: -100 in a cycle
    // of 950 becomes 850.
    const qint64 t = ((elapsedMs % period) + period) % period;
    if (t < pause) return 0.5;
    if (t < pause + kGrowMs) return 0.5 + 0.5 * easeInOutSine(double(t - pause) / kGrowMs);
    return 1.0 - 0.5 * easeInOutSine(double(t - pause - kGrowMs) / kGrowMs);
}

double TulixTypingIndicator::dotScaleNow(int index) const { return dotScale(index, Clock::nowMs() - m_startMs); }

void TulixTypingIndicator::showEvent(QShowEvent *event) {
    QPointer<TulixTypingIndicator> self(this);
    if (!m_timer) m_timer = Clock::periodic(16ms, [self] {
        if (self) self->update();
    });
    QWidget::showEvent(event);
}

void TulixTypingIndicator::hideEvent(QHideEvent *event) {
    if (m_timer) m_timer->cancel();
    m_timer.reset();
    QWidget::hideEvent(event);
}

void TulixTypingIndicator::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    box.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
    p.fillPath(box, Qt::white);
    p.setPen(QPen(Palette::assistantTypingBorder, 1));
    p.drawPath(box);
    p.setPen(Qt::NoPen);
    p.setBrush(Palette::warningBright);
    const double full = 10;
    for (int i = 0; i < 3; ++i) {
        const double d = full * dotScaleNow(i);
        // The dots' centres lie 16px apart around the middle: at 20, 36 and 52 in a width of 72.
        const QPointF c(width() / 2.0 + (i - 1) * 16, height() / 2.0);
        p.drawEllipse(c, d / 2, d / 2);
    }
}
