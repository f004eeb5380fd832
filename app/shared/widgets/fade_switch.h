#pragma once

#include <QColor>
#include <QEasingCurve>
#include <chrono>
#include <functional>
#include <memory>

class ClockAnimation;

// Something that is on or off and eases between the two over a duration on Clock time, for
// colours that change with a state (a selected chip, a status dot). `onTick` runs on every
// step, so the owner repaints whatever widget shows the state now.
class FadeSwitch {
public:
    FadeSwitch(bool on, std::chrono::milliseconds duration, std::function<void()> onTick,
               QEasingCurve curve = QEasingCurve(QEasingCurve::Linear));
    ~FadeSwitch();
    FadeSwitch(const FadeSwitch &) = delete;
    FadeSwitch &operator=(const FadeSwitch &) = delete;

    // Starts easing towards the new state from where it stands; the same state again changes nothing.
    void set(bool on);
    bool isOn() const { return m_on; }
    // 0 off .. 1 on.
    double value() const;
    bool isRunning() const;

private:
    bool m_on;
    std::unique_ptr<ClockAnimation> m_animation;
};

// `from` at 0, `to` at 1, each channel (alpha included) on a straight line between.
QColor mixColours(const QColor &from, const QColor &to, double t);
