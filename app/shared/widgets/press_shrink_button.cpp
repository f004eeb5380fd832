/*
 * Draws a push button that shrinks while held down. The pressed and released signals steer one
 * animation between 0 and 1, each of its ticks requests a repaint, and paintEvent() applies the
 * resulting scale.
 */
#include "shared/widgets/press_shrink_button.h"

#include <QStyleOptionButton>
#include <QStylePainter>

#include "shared/widgets/clock_animation.h"

PressShrinkButton::PressShrinkButton(const QString &text, double pressedScale, std::chrono::milliseconds duration, QWidget *parent)
    : QPushButton(text, parent), m_pressedScale(pressedScale) {
    m_press = std::make_unique<ClockAnimation>(duration, QEasingCurve(QEasingCurve::InOutQuad), [this] { update(); });
    connect(this, &QPushButton::pressed, this, [this] { m_press->animateTo(1.0); });
    connect(this, &QPushButton::released, this, [this] { m_press->animateTo(0.0); });
}

PressShrinkButton::~PressShrinkButton() = default;

// With a pressed scale of 0.9, an animation value of 0.5 and a growth of 1, this gives 0.95.
double PressShrinkButton::scale() const { return (1.0 - (1.0 - m_pressedScale) * m_press->value()) * m_growth; }

void PressShrinkButton::paintEvent(QPaintEvent *) {
    QStylePainter p(this);
    const double s = scale();
    if (s != 1.0) {
        const QPointF centre = QRectF(rect()).center();
        // Scaling works from the origin, so the centre is moved there and back; otherwise the
        // button would shrink towards its top left corner. Only the drawing changes, not the
        // clickable area.
        p.translate(centre);
        p.scale(s, s);
        p.translate(-centre);
    }
    QStyleOptionButton option;
    initStyleOption(&option);
    p.drawControl(QStyle::CE_PushButton, option);
}
