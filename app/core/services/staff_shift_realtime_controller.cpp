/*
 * Keeps one realtime subscription to a store's shifts and calls back when a change concerns the
 * watched user. Starting replaces the channel, and its status reports either confirm the
 * subscription or drop the channel and set a timer that starts again, with growing delays and a
 * limited number of tries. Each channel's callbacks carry the generation they were made in;
 * raising the counter makes reports from earlier channels count for nothing. Callbacks also check
 * a shared life mark, since they may fire after the controller is gone.
 */
#include "core/services/staff_shift_realtime_controller.h"

#include <QDebug>
#include <QJsonObject>
#include <algorithm>

#include "core/services/realtime_channel.h"
#include "core/services/supabase_client.h"
#include "core/services/supabase_service.h"
#include "core/utils/app_error.h"

using namespace std::chrono_literals;

namespace {

// Leaving a channel that is being dropped may fail; nothing waits for it.
QCoro::Task<> leave(std::shared_ptr<SupabaseService> supabase, std::shared_ptr<RealtimeChannel> channel) {
    // Both shared pointers are parameters by value, so the coroutine keeps the service and the
    // channel alive until leaving is done, even after the controller is destroyed.
    try {
        if (SupabaseClient *client = supabase->client()) {
            co_await client->removeChannel(channel);
        } else {
            co_await channel->unsubscribe();
        }
    } catch (...) {
    }
}

}  // namespace

StaffShiftRealtimeController::StaffShiftRealtimeController(std::shared_ptr<SupabaseService> supabase,
                                                           const QObject *receiver, OnChange onChange,
                                                           TimerFactory timerFactory)
    : m_supabase(std::move(supabase)),
      m_receiver(const_cast<QObject *>(receiver)),
      m_bound(receiver != nullptr),
      m_onChange(std::move(onChange)),
      m_timerFactory(std::move(timerFactory)) {
    if (!m_timerFactory) m_timerFactory = defaultTimerFactory();
}

StaffShiftRealtimeController::~StaffShiftRealtimeController() { dispose(); }

StaffShiftRealtimeController::TimerFactory StaffShiftRealtimeController::defaultTimerFactory() {
    return [](std::chrono::milliseconds delay, std::function<void()> fn) { return Clock::singleShot(delay, std::move(fn)); };
}

// Doubles from two seconds: retry 0 waits 2 s, retry 1 waits 4 s. The clamp bounds the shift, so a
// count outside the range takes the nearest allowed delay.
std::chrono::milliseconds StaffShiftRealtimeController::retryDelay(int retry) {
    return 2000ms * (1 << std::clamp(retry, 0, kMaxRetries - 1));
}

void StaffShiftRealtimeController::start(const QString &storeId, const QString &userId) {
    if (m_disposed) return;
    if (storeId.isEmpty() || userId.isEmpty()) {
        stop();
        return;
    }
    // A repeated start for the same pair keeps a confirmed channel; one still waiting for its
    // confirmation is replaced.
    if (storeId == m_storeId && userId == m_userId && m_subscribed && m_channel) return;

    cancelRetry();
    // Raised before the old channel is dropped, so anything it still reports while leaving is
    // ignored.
    const quint64 generation = ++m_generation;
    dropChannel();
    m_storeId = storeId;
    m_userId = userId;
    m_subscribed = false;
    try {
        SupabaseClient *client = m_supabase->client();
        if (!client) throw StateError(QStringLiteral("Chưa kết nối máy chủ"));
        auto channel = client->channel(QStringLiteral("shift_sync_") + userId + QLatin1Char('_') + storeId);
        const std::weak_ptr<int> alive = m_alive;
        channel->onPostgresChanges(QStringLiteral("*"), QStringLiteral("public"), QStringLiteral("staff_shifts"),
                                   QStringLiteral("store_id=eq.") + storeId,
                                   [this, alive, generation](const QJsonObject &change) {
                                       if (!alive.expired()) handleChange(generation, change);
                                   });
        // Stored before subscribing, so that a status reported during subscribe already finds the
        // channel to drop.
        m_channel = channel;
        channel->subscribe([this, alive, generation](RealtimeSubscribeStatus status, const QString &) {
            if (!alive.expired()) handleStatus(generation, int(status));
        });
    } catch (...) {
        qDebug().noquote() << "[StaffShiftRealtimeController] start error: " + errorText(std::current_exception(), ErrorForm::Full, QStringLiteral("unknown"));
        scheduleRetry();
    }
}

void StaffShiftRealtimeController::stop() {
    cancelRetry();
    ++m_generation;
    dropChannel();
    m_subscribed = false;
    m_storeId.clear();
    m_userId.clear();
    m_retryCount = 0;
}

void StaffShiftRealtimeController::manualReconnect() {
    if (m_disposed || m_storeId.isEmpty() || m_userId.isEmpty()) return;
    m_retryCount = 0;
    // Without this, start would take the existing subscription as good and return early.
    m_subscribed = false;
    const QString storeId = m_storeId;
    const QString userId = m_userId;
    start(storeId, userId);
}

void StaffShiftRealtimeController::dispose() {
    if (m_disposed) return;
    // Set before stop, so that no callback or start arriving from here on can open a channel
    // again.
    m_disposed = true;
    stop();
}

void StaffShiftRealtimeController::handleChange(quint64 generation, const QJsonObject &change) {
    if (m_disposed || generation != m_generation) return;
    QJsonObject row = change.value(QStringLiteral("new")).toObject();
    // A change without a new row, such as a deletion, is judged by its old one.
    if (row.isEmpty()) row = change.value(QStringLiteral("old")).toObject();
    if (row.value(QStringLiteral("user_id")).toString() != m_userId) return;
    const QJsonValue store = row.value(QStringLiteral("store_id"));
    // A row that carries no store passes, since the channel is already filtered by store; a
    // different store does not.
    if (!(store.isUndefined() || store.isNull() || store.toString() == m_storeId)) return;
    // `m_bound` tells a receiver that has gone, which silences the callback, from none having been
    // given.
    if (m_bound && !m_receiver) return;
    if (m_onChange) m_onChange();
}

void StaffShiftRealtimeController::handleStatus(quint64 generation, int status) {
    if (m_disposed || generation != m_generation) return;
    if (RealtimeSubscribeStatus(status) == RealtimeSubscribeStatus::Subscribed) {
        m_subscribed = true;
        m_retryCount = 0;
        cancelRetry();
        return;
    }
    m_subscribed = false;
    // Any status but Subscribed ends this channel. Raising the generation first keeps its further
    // reports from using up a second retry.
    ++m_generation;
    dropChannel();
    scheduleRetry();
}

void StaffShiftRealtimeController::dropChannel() {
    // The member is emptied before leaving begins, so a nested call finds nothing left to drop.
    if (auto channel = std::exchange(m_channel, nullptr)) leave(m_supabase, std::move(channel));
}

void StaffShiftRealtimeController::cancelRetry() {
    if (auto timer = std::exchange(m_retryTimer, nullptr)) timer->cancel();
}

void StaffShiftRealtimeController::scheduleRetry() {
    if (m_disposed) return;
    if (m_retryCount >= kMaxRetries) {
        // Given up until the next start, stop or manual reconnect.
        qDebug().noquote() << "[StaffShiftRealtimeController] Realtime connection attempts exhausted after 3 retries.";
        return;
    }
    cancelRetry();
    const std::chrono::milliseconds delay = retryDelay(m_retryCount);
    // start does not reset this count, so failures in a row add up; a confirmed subscription, stop
    // or manualReconnect sets it back to zero.
    ++m_retryCount;
    const std::weak_ptr<int> alive = m_alive;
    m_retryTimer = m_timerFactory(delay, [this, alive] {
        if (alive.expired() || m_disposed || m_storeId.isEmpty() || m_userId.isEmpty()) return;
        // Released first, so that cancelRetry inside start does not cancel the timer now firing.
        m_retryTimer.reset();
        const QString storeId = m_storeId;
        const QString userId = m_userId;
        start(storeId, userId);
    });
}
