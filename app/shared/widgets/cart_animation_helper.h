#pragma once

#include <QColor>
#include <QPointF>
#include <QWidget>
#include <functional>
#include <memory>

class ClockAnimation;

// The small ball that flies from a tapped product to the cart: a quadratic curve bowed 160 px
// upwards, fading out over its last 15 % and shrinking from 2.5 to 0.15 times its size.
class FlyingParticle : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDurationMs = 1300;
    static constexpr int kSize = 24;

    FlyingParticle(QWidget *overlay, QPointF start, QPointF end, QColor color, std::function<void()> onComplete);
    ~FlyingParticle() override;

    // The curved progress (0..1) and where the centre is for it.
    double progress() const;
    static QPointF positionAt(QPointF start, QPointF end, double t);
    static double opacityAt(double t);
    static double scaleAt(double t);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void step();

    QPointF m_start, m_end;
    QColor m_color;
    std::function<void()> m_onComplete;
    std::unique_ptr<ClockAnimation> m_animation;
    bool m_done = false;
};

class CartAnimationHelper {
public:
    CartAnimationHelper() = delete;
    // `start` and `end` in window coordinates; returns at once, `onComplete` runs on arrival.
    static void runFlyAnimation(QWidget *context, QPointF start, QPointF end, QColor color,
                                std::function<void()> onComplete);
    // The particles flying over the window of `widget`.
    static QList<FlyingParticle *> flying(QWidget *widget);
};
