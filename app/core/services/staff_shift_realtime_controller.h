#pragma once

#include <QPointer>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>

#include "core/clock/clock.h"

class QJsonObject;
class RealtimeChannel;
class SupabaseService;

// Watches the signed-in member's own rows of `staff_shifts` in one store over the channel
// "shift_sync_<user>_<store>" and calls back on every change (insert, update, delete). A channel
// that fails is dropped and opened again after a growing pause, three times; callbacks of an older channel are
// ignored through a generation counter. The change callback is bound to its receiver: once the
// receiver is gone, a late change reaches nobody.
class StaffShiftRealtimeController {
public:
    using OnChange = std::function<void()>;
    using TimerFactory = std::function<ClockTimerPtr(std::chrono::milliseconds, std::function<void()>)>;

    // Over a root's back-end client; a null `receiver` binds the callback to nothing.
    StaffShiftRealtimeController(std::shared_ptr<SupabaseService> supabase, const QObject *receiver, OnChange onChange,
                                 TimerFactory timerFactory = defaultTimerFactory());
    ~StaffShiftRealtimeController();
    StaffShiftRealtimeController(const StaffShiftRealtimeController &) = delete;
    StaffShiftRealtimeController &operator=(const StaffShiftRealtimeController &) = delete;

    void start(const QString &storeId, const QString &userId);
    void stop();
    // A fresh channel for the remembered ids (after the application returns to the foreground).
    void manualReconnect();
    // Stops for good: later calls do nothing.
    void dispose();

    // The ordinary one-shot timer of Clock.
    static TimerFactory defaultTimerFactory();
    // Three retries after 2, 4 and 8 s; then the watch waits for a start, stop or reconnect.
    static constexpr int kMaxRetries = 3;
    // The pause before retry number `retry` (0 first).
    static std::chrono::milliseconds retryDelay(int retry);

    const QString &storeId() const { return m_storeId; }
    const QString &userId() const { return m_userId; }
    bool isSubscribed() const { return m_subscribed; }
    bool hasChannel() const { return m_channel != nullptr; }
    bool isDisposed() const { return m_disposed; }
    bool retryPending() const { return m_retryTimer && m_retryTimer->isActive(); }
    int retryCount() const { return m_retryCount; }
    quint64 generation() const { return m_generation; }

private:
    void handleChange(quint64 generation, const QJsonObject &change);
    void handleStatus(quint64 generation, int status);
    void dropChannel();
    void cancelRetry();
    void scheduleRetry();

    std::shared_ptr<SupabaseService> m_supabase;
    QPointer<QObject> m_receiver;
    bool m_bound;
    OnChange m_onChange;
    TimerFactory m_timerFactory;
    QString m_storeId;
    QString m_userId;
    std::shared_ptr<RealtimeChannel> m_channel;
    quint64 m_generation = 0;
    int m_retryCount = 0;
    bool m_subscribed = false;
    ClockTimerPtr m_retryTimer;
    bool m_disposed = false;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};
