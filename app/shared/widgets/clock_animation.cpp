/*
 * Works out the value from the clock each time it is asked, so the periodic timer only tells the
 * listener to look again and a late tick does not slow the motion. m_runMs above 0 marks a run in
 * progress; at 0 both readers return m_to.
 */
#include "shared/widgets/clock_animation.h"

#include <algorithm>
#include <cmath>

using namespace std::chrono_literals;

ClockAnimation::ClockAnimation(std::chrono::milliseconds duration, QEasingCurve curve, std::function<void()> onTick,
                               double initial)
    : m_duration(duration), m_curve(std::move(curve)), m_onTick(std::move(onTick)), m_from(initial), m_to(initial) {}

ClockAnimation::~ClockAnimation() { stop(); }

void ClockAnimation::animate(double from, double to) {
    if (m_delay) m_delay->cancel();
    m_delay.reset();
    m_from = from;
    m_to = to;
    m_startMs = Clock::nowMs();
    // With a duration of 300 ms, going from 0.25 to 1 takes 225 ms. A distance above 1 is held to
    // the full duration, and no distance gives 0: no timer, just the one onTick below.
    m_runMs = qint64(std::llround(double(m_duration.count()) * std::min(1.0, std::fabs(to - from))));
    if (m_timer) m_timer->cancel();
    m_timer.reset();
    if (m_runMs > 0) m_timer = Clock::periodic(16ms, [this] { tick(); });
    if (m_onTick) m_onTick();
}

void ClockAnimation::animateAfter(std::chrono::milliseconds delay, double from, double to) {
    if (m_delay) m_delay->cancel();
    m_delay = Clock::singleShot(delay, [this, from, to] {
        m_delay.reset();
        animate(from, to);
    });
}

void ClockAnimation::stop() {
    // Read before m_runMs is cleared, since rawValue would otherwise return the target instead of
    // the point reached.
    m_from = rawValue();
    m_to = m_from;
    m_runMs = 0;
    if (m_timer) m_timer->cancel();
    m_timer.reset();
    if (m_delay) m_delay->cancel();
    m_delay.reset();
}

double ClockAnimation::rawValue() const {
    if (m_runMs <= 0) return m_to;
    const double t = std::clamp(double(Clock::nowMs() - m_startMs) / double(m_runMs), 0.0, 1.0);
    return m_from + (m_to - m_from) * t;
}

double ClockAnimation::value() const {
    if (m_runMs <= 0 || m_from == m_to) return m_to;
    const double t = std::clamp(double(Clock::nowMs() - m_startMs) / double(m_runMs), 0.0, 1.0);
    return m_from + (m_to - m_from) * m_curve.valueForProgress(t);
}

bool ClockAnimation::isRunning() const { return m_runMs > 0 && Clock::nowMs() - m_startMs < m_runMs; }

void ClockAnimation::tick() {
    if (!isRunning()) {
        // Settled before onTick, so the last call already sees the exact target and isRunning()
        // false.
        m_from = m_to;
        m_runMs = 0;
        if (m_timer) m_timer->cancel();
        m_timer.reset();
    }
    if (m_onTick) m_onTick();
}
