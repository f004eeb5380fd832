/*
 * Two guards around printing a bill, both timed by the project clock. The watchdog arms a one-shot
 * timer in start(); the timer, markPrinted() or markOverdue(), whichever comes first, ends the
 * pending phase. The click guard works as a pair: a tryStart() that returned true must be followed
 * by finish(), or later clicks stay refused.
 */
#include "modules/bill_printer/bill_print_guards.h"

BillPrintWatchdog::BillPrintWatchdog(std::function<void()> onOverdue, QObject *parent)
    : QObject(parent), m_onOverdue(std::move(onOverdue)) {}

BillPrintWatchdog::~BillPrintWatchdog() { cancelTimer(); }

void BillPrintWatchdog::start() {
    cancelTimer();
    // The timer's callback may outlive this object on a test clock; it checks a guard first.
    QPointer<BillPrintWatchdog> self(this);
    m_timer = Clock::singleShot(kTimeout, [self] {
        if (!self || self->m_status != BillPrintStatus::pending) return;
        // Dropped before the signal and the callback run: either may call restart(), and a reset
        // after them would discard the new timer.
        self->m_timer.reset();
        self->setStatus(BillPrintStatus::overdue);
        if (self->m_onOverdue) self->m_onOverdue();
    });
}

void BillPrintWatchdog::markPrinted() {
    cancelTimer();
    setStatus(BillPrintStatus::printed);
}

void BillPrintWatchdog::markOverdue(bool notConfigured) {
    cancelTimer();
    // setStatus() overwrites the status, so the pending check needs the earlier value.
    const BillPrintStatus before = m_status;
    m_notConfigured = notConfigured;
    setStatus(BillPrintStatus::overdue);
    if (before == BillPrintStatus::pending && !notConfigured && m_onOverdue) m_onOverdue();
}

void BillPrintWatchdog::restart() {
    m_notConfigured = false;
    setStatus(BillPrintStatus::pending);
    start();
}

void BillPrintWatchdog::setStatus(BillPrintStatus status) {
    if (m_status == status) return;
    m_status = status;
    emit statusChanged(status);
}

void BillPrintWatchdog::cancelTimer() {
    if (m_timer) m_timer->cancel();
    m_timer.reset();
}

bool PrintClickGuard::tryStart() {
    if (m_running) return false;
    // With a window of 8000 ms, a click 7999 ms after finish() is refused and one at 8000 ms is
    // accepted.
    if (m_lastFinished && m_lastFinished->msecsTo(Clock::now()) < kWindow.count()) return false;
    m_running = true;
    return true;
}

void PrintClickGuard::finish() {
    m_running = false;
    m_lastFinished = Clock::now();
}
