#pragma once

#include <QEasingCurve>
#include <chrono>
#include <functional>

#include "core/clock/clock.h"

// A value running from one number to another over a duration on Clock time, so tests step
// through animations without sleeping. While it runs a 16 ms Clock timer calls `onTick`.
class ClockAnimation {
public:
    ClockAnimation(std::chrono::milliseconds duration, QEasingCurve curve, std::function<void()> onTick,
                   double initial = 0.0);
    ~ClockAnimation();
    ClockAnimation(const ClockAnimation &) = delete;
    ClockAnimation &operator=(const ClockAnimation &) = delete;

    // Runs the raw value from `from` to `to`; the time taken is the share of the full duration
    // that the distance is of the whole range 0..1.
    void animate(double from, double to);
    void animateTo(double to) { animate(rawValue(), to); }
    // Starts after `delay` (the start is dropped when the animation is stopped or destroyed first).
    void animateAfter(std::chrono::milliseconds delay, double from, double to);
    void stop();
    void setDuration(std::chrono::milliseconds duration) { m_duration = duration; }

    double rawValue() const;
    // The curve applied to the raw value's progress from its start to its end.
    double value() const;
    bool isRunning() const;

private:
    void tick();

    std::chrono::milliseconds m_duration;
    QEasingCurve m_curve;
    std::function<void()> m_onTick;
    double m_from = 0;
    double m_to = 0;
    qint64 m_startMs = 0;
    qint64 m_runMs = 0;
    ClockTimerPtr m_timer;
    ClockTimerPtr m_delay;
};
