/*
 * Flies a shrinking ball along an arc over a window and reports its arrival. Each particle is a
 * direct child of the window, hands step() to its ClockAnimation as the callback, and deletes
 * itself at the end. Position, opacity and scale are pure functions of the progress from 0 to 1,
 * shared by step() and paintEvent(). Start and end points are in the window's coordinates.
 */
#include "shared/widgets/cart_animation_helper.h"

#include <QEasingCurve>
#include <QPainter>
#include <QTimer>
#include <algorithm>

#include "core/theme/text_styles.h"
#include "shared/widgets/clock_animation.h"

FlyingParticle::FlyingParticle(QWidget *overlay, QPointF start, QPointF end, QColor color,
                               std::function<void()> onComplete)
    : QWidget(overlay), m_start(start), m_end(end), m_color(color), m_onComplete(std::move(onComplete)) {
    setObjectName(QStringLiteral("flyingParticle"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    // Room for the largest ball, at scale 2.5, and its glow, which then adds 2 * 2.5 = 5 on each
    // side; 16 covers those 10 with a little to spare.
    const int box = int(kSize * 2.5) + 16;
    resize(box, box);
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.4, 0.0), QPointF(0.2, 1.0), QPointF(1.0, 1.0));
    m_animation = std::make_unique<ClockAnimation>(std::chrono::milliseconds(kDurationMs), curve, [this] { step(); });
    // Places the particle before show(), so it does not appear in the window's corner first.
    step();
    show();
    raise();
    m_animation->animate(0.0, 1.0);
}

FlyingParticle::~FlyingParticle() = default;

// Answers 0 while the animation is not yet assigned, so step() cannot finish the flight early.
double FlyingParticle::progress() const { return m_animation ? m_animation->value() : 0.0; }

// A quadratic Bézier curve whose control point lies 160 above the midpoint. From (0, 400) to (200,
// 400) the control point is (100, 240), and t = 0.5 gives (100, 320): the arc rises by half of the
// 160.
QPointF FlyingParticle::positionAt(QPointF s, QPointF e, double t) {
    const QPointF c((s.x() + e.x()) / 2.0, (s.y() + e.y()) / 2.0 - 160.0);
    const double u = 1.0 - t;
    return u * u * s + 2.0 * u * t * c + t * t * e;
}

// Opaque up to 0.85, then fading evenly: t = 0.925 gives 0.5. The clamp keeps a progress beyond 1
// from going negative.
double FlyingParticle::opacityAt(double t) { return t < 0.85 ? 1.0 : std::clamp((1.0 - t) / 0.15, 0.0, 1.0); }

double FlyingParticle::scaleAt(double t) { return 2.5 * (1.0 - t) + 0.15 * t; }

void FlyingParticle::step() {
    const double t = progress();
    const QPointF p = positionAt(m_start, m_end, t);
    move(int(p.x() - width() / 2.0), int(p.y() - height() / 2.0));
    update();
    // `m_done` makes the arrival count once, even if step() is called again before the deferred
    // deletion. The particle is still valid during the callback; one destroyed in mid-flight never
    // calls it.
    if (!m_done && m_animation && !m_animation->isRunning() && t >= 1.0) {
        m_done = true;
        hide();
        // The entry goes at the end of this frame; then the caller hears of the arrival.
        deleteLater();
        if (m_onComplete) m_onComplete();
    }
}

void FlyingParticle::paintEvent(QPaintEvent *) {
    const double t = progress();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(opacityAt(t));
    const double d = kSize * scaleAt(t);
    const QRectF ball(width() / 2.0 - d / 2.0, height() / 2.0 - d / 2.0, d, d);
    QColor glow = m_color;
    glow.setAlphaF(0.4f);
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(ball.adjusted(-2 * scaleAt(t), -2 * scaleAt(t), 2 * scaleAt(t), 2 * scaleAt(t)));
    p.setBrush(m_color);
    p.drawEllipse(ball);
    p.setPen(Qt::white);
    QFont f = font();
    // A font's pixel size must be above zero, and the cast can cut a small scaled size down to 0.
    f.setPixelSize(std::max(1, int(TextSize::caption * scaleAt(t))));
    p.setFont(f);
    p.drawText(ball, Qt::AlignCenter, QStringLiteral("🍔"));
}

void CartAnimationHelper::runFlyAnimation(QWidget *context, QPointF start, QPointF end, QColor color,
                                          std::function<void()> onComplete) {
    // Without a context nothing flies and `onComplete` is not called, so the caller must not rely
    // on it in that case.
    if (!context) return;
    QWidget *window = context->window();
    new FlyingParticle(window, start, end, color, std::move(onComplete));
}

QList<FlyingParticle *> CartAnimationHelper::flying(QWidget *widget) {
    if (!widget) return {};
    return widget->window()->findChildren<FlyingParticle *>(QString(), Qt::FindDirectChildrenOnly);
}
