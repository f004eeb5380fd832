#pragma once

#include <QPixmap>
#include <QWidget>
#include <chrono>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/clock/clock.h"

// The page at "/": a branded animation of about three seconds, then one decision of where the
// person lands, which replaces the splash. Time runs on Clock, so a test can step through it.
class SplashScreen : public QWidget {
    Q_OBJECT
public:
    // Answers the route that replaces the splash ("/auth", "/store_picker" or "/home").
    using RouteDecider = std::function<QCoro::Task<QString>()>;

    static constexpr std::chrono::milliseconds kDecisionDelay{2980};

    explicit SplashScreen(QWidget *parent = nullptr);
    ~SplashScreen() override;

    // The decision hook; until the session services are wired in it answers "/auth".
    void setRouteDecider(RouteDecider decider);

    // The animation values at this moment, as the painter uses them.
    struct Frame {
        double background = 0;   // _bgAnim
        double logoScale = 0;    // _logoScale
        double logoOpacity = 0;  // _logoOpacity
        double glowRadius = 88;  // _glowRadius
        double glowOpacity = 0.28;
        double textOpacity = 0;
        double textSlide = 28;
        double tagOpacity = 0;
        double barProgress = 0;
        double barOpacity = 0;   // three times the bar controller's raw value, at most 1
        double particleT = 0;    // the particle field's controller
    };
    Frame frame() const;
    bool decisionStarted() const { return m_decisionStarted; }

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    struct Controller {
        enum class Mode { Once, Repeat, RepeatReversing };
        std::chrono::milliseconds duration;
        Mode mode = Mode::Once;
        qint64 startedAt = -1;  // Clock ms; -1 until started
        double value(qint64 nowMs) const;
        void start() { startedAt = Clock::nowMs(); }
    };
    struct Particle {
        double x, y, radius, speed, phase;
    };

    void setUp();
    QCoro::Task<> runSequence();
    bool isOnScreen() const;

    void paintBackground(QPainter &p, const Frame &f) const;
    void paintParticles(QPainter &p, const Frame &f) const;
    void paintLogoGroup(QPainter &p, const Frame &f, QPointF centre) const;
    void paintWordmark(QPainter &p, const Frame &f, QRectF box) const;
    void paintTagline(QPainter &p, const Frame &f, QRectF box) const;
    void paintProgressBar(QPainter &p, const Frame &f, double y) const;
    void paintFooter(QPainter &p, const Frame &f, double bottom) const;

    Controller m_bg{std::chrono::milliseconds(3000), Controller::Mode::RepeatReversing};
    Controller m_logo{std::chrono::milliseconds(900)};
    Controller m_glow{std::chrono::milliseconds(1800), Controller::Mode::RepeatReversing};
    Controller m_text{std::chrono::milliseconds(650)};
    Controller m_tag{std::chrono::milliseconds(500)};
    Controller m_bar{std::chrono::milliseconds(1600)};
    Controller m_particles{std::chrono::milliseconds(6000), Controller::Mode::Repeat};
    std::vector<Particle> m_particleField;
    // Read when first drawn: both are see-through for the first frames, so decoding them need
    // not hold the first window.
    mutable std::optional<QPixmap> m_logoImage;
    mutable std::optional<QPixmap> m_makerLogo;
    ClockTimerPtr m_frameTimer;
    RouteDecider m_decider;
    bool m_setUp = false;
    bool m_decisionStarted = false;
};
