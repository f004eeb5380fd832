#pragma once

#include <QDateTime>
#include <chrono>
#include <functional>

#include "core/clock/clock.h"

// The system clock moved on by `shift`; its timers are the system's. For tests against the real
// back end that need the device to be later than the server (a line grown old, a token near its
// end) without waiting.
class ShiftedClock : public Clock {
public:
    std::chrono::milliseconds shift{0};

protected:
    QDateTime currentUtc() const override { return QDateTime::currentDateTimeUtc().addMSecs(shift.count()); }
    ClockTimerPtr startTimer(std::chrono::milliseconds delay, bool repeat, std::function<void()> fn) override {
        Clock::setInstance(nullptr);
        ClockTimerPtr timer = repeat ? Clock::periodic(delay, std::move(fn)) : Clock::singleShot(delay, std::move(fn));
        Clock::setInstance(this);
        return timer;
    }
};
