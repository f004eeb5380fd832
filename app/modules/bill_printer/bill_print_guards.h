#pragma once

#include <QObject>
#include <chrono>
#include <functional>
#include <optional>

#include "core/clock/clock.h"

enum class BillPrintStatus { pending, printed, overdue };

// Follows one bill print after a table is settled: not confirmed within 30 s, the bill is
// overdue and the callback runs, once per pending phase (never for a printer that is not set up,
// never after the print was confirmed). Times run on the project clock.
class BillPrintWatchdog : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kTimeout{30000};

    explicit BillPrintWatchdog(std::function<void()> onOverdue, QObject *parent = nullptr);
    ~BillPrintWatchdog() override;

    BillPrintStatus status() const { return m_status; }
    bool notConfigured() const { return m_notConfigured; }

    void start();
    void markPrinted();
    void markOverdue(bool notConfigured = false);
    void restart();

signals:
    void statusChanged(BillPrintStatus status);

private:
    void setStatus(BillPrintStatus status);
    void cancelTimer();

    std::function<void()> m_onOverdue;
    BillPrintStatus m_status = BillPrintStatus::pending;
    ClockTimerPtr m_timer;
    bool m_notConfigured = false;
};

// Keeps the interim-bill button from printing twice: refused while a print runs and for 8 s
// after the last one finished.
class PrintClickGuard {
public:
    static constexpr std::chrono::milliseconds kWindow{8000};

    bool tryStart();
    void finish();
    bool running() const { return m_running; }

private:
    bool m_running = false;
    std::optional<QDateTime> m_lastFinished;
};
