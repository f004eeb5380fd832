/*
 * Turns an on/off state into a number from 0 to 1 that a ClockAnimation moves, and blends two
 * colours by such a number, so a painter can feed value() to mixColours().
 */
#include "shared/widgets/fade_switch.h"

#include <algorithm>
#include <cmath>

#include "shared/widgets/clock_animation.h"

FadeSwitch::FadeSwitch(bool on, std::chrono::milliseconds duration, std::function<void()> onTick, QEasingCurve curve)
    : m_on(on), m_animation(std::make_unique<ClockAnimation>(duration, curve, std::move(onTick), on ? 1.0 : 0.0)) {}

FadeSwitch::~FadeSwitch() = default;

void FadeSwitch::set(bool on) {
    if (on == m_on) return;
    m_on = on;
    m_animation->animateTo(on ? 1.0 : 0.0);
}

// A curve that overshoots its ends still yields a usable share.
double FadeSwitch::value() const { return std::clamp(m_animation->value(), 0.0, 1.0); }

bool FadeSwitch::isRunning() const { return m_animation->isRunning(); }

QColor mixColours(const QColor &from, const QColor &to, double t) {
    t = std::clamp(t, 0.0, 1.0);
    // Rounds to the nearest step: from 10 to 20 at 0.25 is 12.5, which gives 13.
    const auto channel = [t](int a, int b) { return int(std::lround(a + (b - a) * t)); };
    const QColor a = from.toRgb();
    const QColor b = to.toRgb();
    return QColor(channel(a.red(), b.red()), channel(a.green(), b.green()), channel(a.blue(), b.blue()),
                  channel(a.alpha(), b.alpha()));
}
