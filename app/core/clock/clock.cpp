#include "core/clock/clock.h"

#include <QTimer>
#include <algorithm>

namespace {

// The QTimer owns its callback and deletes itself after a single shot, so a dropped handle
// never cuts a pending timer short and a cancelled one leaves nothing behind.
class SystemTimer : public ClockTimer {
public:
    SystemTimer(std::chrono::milliseconds delay, bool repeat, std::function<void()> fn) {
        auto *timer = new QTimer;
        timer->setSingleShot(!repeat);
        timer->setInterval(delay);
        QObject::connect(timer, &QTimer::timeout, timer, [timer, repeat, fn = std::move(fn)] {
            if (!repeat) timer->deleteLater();
            fn();
        });
        timer->start();
        m_timer = timer;
    }
    void cancel() override {
        if (m_timer) {
            m_timer->stop();
            m_timer->deleteLater();
            m_timer = nullptr;
        }
    }
    bool isActive() const override { return m_timer && m_timer->isActive(); }

private:
    QPointer<QTimer> m_timer;
};

class SystemClock : public Clock {
protected:
    QDateTime currentUtc() const override { return QDateTime::currentDateTimeUtc(); }
    ClockTimerPtr startTimer(std::chrono::milliseconds delay, bool repeat,
                             std::function<void()> fn) override {
        return std::make_shared<SystemTimer>(delay, repeat, std::move(fn));
    }
};

SystemClock g_system;
Clock *g_clock = nullptr;

}  // namespace

Clock &Clock::instance() { return g_clock ? *g_clock : g_system; }
void Clock::setInstance(Clock *clock) { g_clock = clock; }

// Due in milliseconds since the epoch: each step of the clock compares every pending timer, and a
// screen of a hundred polling loops made QDateTime's comparisons most of what a step cost.
struct TestClock::Entry : ClockTimer {
    qint64 due = 0;
    std::chrono::milliseconds interval{0};
    bool repeat = false;
    bool active = true;
    quint64 seq = 0;
    std::function<void()> fn;
    void cancel() override { active = false; }
    bool isActive() const override { return active; }
};

TestClock::TestClock(QDateTime start) : m_now(start.toUTC()) {}
TestClock::~TestClock() = default;

ClockTimerPtr TestClock::startTimer(std::chrono::milliseconds delay, bool repeat,
                                    std::function<void()> fn) {
    auto e = std::make_shared<Entry>();
    e->due = m_now.toMSecsSinceEpoch() + std::max<qint64>(0, delay.count());
    e->interval = delay;
    e->repeat = repeat;
    e->seq = ++m_seq;
    e->fn = std::move(fn);
    m_entries.push_back(e);
    return e;
}

void TestClock::setNow(const QDateTime &utc) {
    const QDateTime target = utc.toUTC();
    if (target > m_now) runDue(target);
    m_now = target;
}

void TestClock::advance(std::chrono::milliseconds by) { setNow(m_now.addMSecs(by.count())); }

int TestClock::pendingTimers() const {
    return int(std::count_if(m_entries.begin(), m_entries.end(), [](auto &e) { return e->active; }));
}

void TestClock::runDue(const QDateTime &untilUtc) {
    const qint64 until = untilUtc.toMSecsSinceEpoch();
    for (;;) {
        std::erase_if(m_entries, [](auto &e) { return !e->active; });
        std::shared_ptr<Entry> next;
        for (auto &e : m_entries) {
            if (e->due > until) continue;
            if (!next || e->due < next->due || (e->due == next->due && e->seq < next->seq)) next = e;
        }
        if (!next) return;
        m_now = QDateTime::fromMSecsSinceEpoch(next->due, Qt::UTC);
        if (next->repeat) {
            next->due += std::max<qint64>(1, next->interval.count());
            next->seq = ++m_seq;
        } else {
            next->active = false;
        }
        auto fn = next->fn;  // the callback may cancel or start timers
        fn();
    }
}
