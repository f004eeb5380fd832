#pragma once

#include <QDateTime>
#include <QPointer>
#include <chrono>
#include <functional>
#include <memory>

// The one source of "now" and of timers, for the application and the back end alike (Qt Core
// only; the coroutine pause on it is sleepFor in core/utils/async_tools.h). Production code never calls QDateTime::currentDateTime
// or QTimer directly, so a test can set the time, advance it and fire every due timer in order
// without sleeping.
class ClockTimer {
public:
    virtual ~ClockTimer() = default;
    virtual void cancel() = 0;
    virtual bool isActive() const = 0;
};
using ClockTimerPtr = std::shared_ptr<ClockTimer>;

class Clock {
public:
    virtual ~Clock() = default;

    static Clock &instance();
    // Swaps the process clock; nullptr restores the system clock. The caller keeps ownership.
    static void setInstance(Clock *clock);

    static QDateTime now() { return instance().currentUtc(); }          // UTC
    static QDateTime nowLocal() { return now().toLocalTime(); }
    static qint64 nowMs() { return now().toMSecsSinceEpoch(); }

    // A timer whose callback runs once after `delay`; cancel() or dropping every copy of the
    // handle does not stop it, only cancel() does (callers keep the handle to cancel it).
    static ClockTimerPtr singleShot(std::chrono::milliseconds delay, std::function<void()> fn) {
        return instance().startTimer(delay, false, std::move(fn));
    }
    static ClockTimerPtr periodic(std::chrono::milliseconds interval, std::function<void()> fn) {
        return instance().startTimer(interval, true, std::move(fn));
    }

protected:
    virtual QDateTime currentUtc() const = 0;
    virtual ClockTimerPtr startTimer(std::chrono::milliseconds delay, bool repeat,
                                     std::function<void()> fn) = 0;
};

// Manual clock for tests: time moves only through set/advance, which fire due timers in
// order of their due time (ties in order of creation).
class TestClock : public Clock {
public:
    explicit TestClock(QDateTime start = QDateTime(QDate(2026, 1, 5), QTime(3, 0), Qt::UTC));
    ~TestClock() override;

    void setNow(const QDateTime &utc);
    void advance(std::chrono::milliseconds by);
    int pendingTimers() const;

protected:
    QDateTime currentUtc() const override { return m_now; }
    ClockTimerPtr startTimer(std::chrono::milliseconds delay, bool repeat,
                             std::function<void()> fn) override;

private:
    struct Entry;
    void runDue(const QDateTime &until);
    QDateTime m_now;
    std::vector<std::shared_ptr<Entry>> m_entries;
    quint64 m_seq = 0;
};

// Installs a TestClock for the life of a test scope.
class ScopedTestClock {
public:
    explicit ScopedTestClock(QDateTime start = QDateTime(QDate(2026, 1, 5), QTime(3, 0), Qt::UTC))
        : m_clock(std::move(start)) { Clock::setInstance(&m_clock); }
    ~ScopedTestClock() { Clock::setInstance(nullptr); }
    TestClock *operator->() { return &m_clock; }
    TestClock &get() { return m_clock; }

private:
    TestClock m_clock;
};
