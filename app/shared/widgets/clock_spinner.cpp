/*
 * Paints a three-quarter ring whose angle comes straight from the clock, one turn a second. The
 * timer only asks for repaints; it is made on show and cancelled on hide, so a hidden spinner
 * causes no work.
 */
#include "shared/widgets/clock_spinner.h"

#include <QPainter>
#include <QPointer>

using namespace std::chrono_literals;

ClockSpinner::ClockSpinner(int diameter, QColor colour, QWidget *parent, int stroke)
    : QWidget(parent), m_diameter(diameter), m_colour(colour), m_stroke(stroke) {
    setObjectName(QStringLiteral("clockSpinner"));
    setFixedSize(diameter, diameter);
}

ClockSpinner::~ClockSpinner() {
    if (m_timer) m_timer->cancel();
}

void ClockSpinner::showEvent(QShowEvent *event) {
    QPointer<ClockSpinner> self(this);
    if (!m_timer) m_timer = Clock::periodic(50ms, [self] {
        if (self) self->update();
    });
    QWidget::showEvent(event);
}

void ClockSpinner::hideEvent(QHideEvent *event) {
    if (m_timer) m_timer->cancel();
    m_timer.reset();
    QWidget::hideEvent(event);
}

void ClockSpinner::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // At 250 ms into the second this is 90 degrees. drawArc counts sixteenths of a degree
    // anticlockwise, hence the factor 16 and the minus sign for a clockwise turn.
    const double angle = double(Clock::nowMs() % 1000) / 1000.0 * 360.0;
    p.setPen(QPen(m_colour, m_stroke, Qt::SolidLine, Qt::RoundCap));
    const double inset = m_stroke / 2.0 + 1;
    p.drawArc(QRectF(rect()).adjusted(inset, inset, -inset, -inset), int(-angle * 16), 270 * 16);
}
