/*
 * Reads a table's rows for one store, converts and delivers them, and repeats this while it is
 * listened to. After the first read start() opens a realtime channel, whose Subscribed status and
 * row changes call for fresh reads; an error drops the channel for two timed reads and then a new
 * channel. m_generation ties this together: each step that replaces the channel moves it on, and
 * callbacks, timers and reads carrying an older number stop without effect. Coroutines hold the
 * engine by a shared pointer, callbacks by a weak one.
 */
#include "core/services/robust_stream.h"

#include <QDebug>

#include "core/clock/clock.h"
#include "core/services/stream_channels.h"
#include "core/services/supabase_client.h"
#include "core/utils/app_error.h"
#include "core/utils/async_tools.h"

namespace {

using namespace std::chrono_literals;
constexpr auto kFallbackStep = 5s;

QString statusText(RealtimeSubscribeStatus status, const QString &error) {
    if (!error.isEmpty()) return error;
    return status == RealtimeSubscribeStatus::TimedOut ? QStringLiteral("TIMED_OUT") : QStringLiteral("CHANNEL_ERROR");
}

class Engine : public RobustEngine, public std::enable_shared_from_this<Engine> {
public:
    Engine(QString table, QString storeId, Convert convert, ClientSource client)
        : m_table(std::move(table)), m_storeId(std::move(storeId)), m_convert(std::move(convert)),
          m_clientSource(std::move(client)) {}

    // A second call throws even after cancel(), as m_listened is not set back.
    void listen(Deliver onData) override {
        if (m_listened) throw StateError(QStringLiteral("Stream has already been listened to."));
        m_listened = true;
        m_onData = std::move(onData);
        detach(start(), QStringLiteral("RobustStream"));
    }

    // Raising the generation makes waiting timers, channel callbacks and live reads stale; the
    // first read checks m_cancelled instead. A repeated call, such as the one from RobustStream's
    // destructor, does nothing.
    void cancel() override {
        if (m_cancelled) return;
        m_cancelled = true;
        ++m_generation;
        if (m_timer) m_timer->cancel();
        m_timer.reset();
        dropChannel();
        m_onData = nullptr;
    }

    bool isCancelled() const override { return m_cancelled; }

private:
    // The source is asked when a client is first needed, and again on later calls while it yields
    // null. The throw lands in the callers' catch blocks, so a missing client is handled like a
    // failed read.
    SupabaseClient *client() {
        if (!m_client && m_clientSource) m_client = m_clientSource();
        if (!m_client) throw StateError(QStringLiteral("Chưa kết nối máy chủ"));
        return m_client;
    }

    // One read of the whole set, converted; throws on a failed request or conversion.
    QCoro::Task<std::shared_ptr<void>> read() {
        auto self = shared_from_this();
        PostgrestQuery q = client()->from(m_table);
        q.select().eq(QStringLiteral("store_id"), m_storeId);
        const PostgrestResponse response = co_await q.execute();
        co_return m_convert(response.data.toArray());
    }

    void deliver(const std::shared_ptr<void> &result) {
        if (m_cancelled) return;
        // A copy, because the listener may call cancel(), which clears m_onData while it is
        // running.
        auto onData = m_onData;
        if (onData) onData(result);
    }

    QCoro::Task<> start() {
        auto self = shared_from_this();
        try {
            QCoro::Task<std::shared_ptr<void>> first = read();
            std::shared_ptr<void> result = co_await std::move(first);
            deliver(result);
        } catch (...) {
            if (m_cancelled) co_return;
            qDebug().noquote() << QStringLiteral("[RobustStream] Initial fetch err on ") + m_table + QStringLiteral(": ") +
                                      errorText(std::current_exception());
        }
        // A failed first read still leads here; the refresh on Subscribed then fetches the rows it
        // missed.
        if (!m_cancelled) subscribe();
    }

    void subscribe() {
        const int generation = ++m_generation;
        try {
            SupabaseClient *c = client();
            auto channel = c->channel(QStringLiteral("mv_robust_%1_%2_%3").arg(m_table, m_storeId).arg(stream_channels::nextNumber()));
            const std::weak_ptr<Engine> weak = weak_from_this();
            channel->onPostgresChanges(QStringLiteral("*"), QStringLiteral("public"), m_table,
                                       QStringLiteral("store_id=eq.") + m_storeId, [weak, generation](const QJsonObject &) {
                                           if (auto s = weak.lock(); s && s->m_generation == generation) s->refresh(generation);
                                       });
            // Stored before subscribe(), so a status callback that arrives during the call finds
            // the channel to drop.
            m_channel = channel;
            channel->subscribe([weak, generation](RealtimeSubscribeStatus status, const QString &error) {
                auto s = weak.lock();
                if (!s || s->m_cancelled || s->m_generation != generation) return;
                if (status == RealtimeSubscribeStatus::Subscribed) {
                    // Reads again after joining, since rows may have changed between the first
                    // read and now.
                    s->refresh(generation);
                } else if (status == RealtimeSubscribeStatus::Closed) {
                    // Ended without an error: open the set again at once. The generation moves
                    // first, so a close heard while removing the old channel changes nothing.
                    ++s->m_generation;
                    s->dropChannel();
                    s->subscribe();
                } else {
                    s->fail(statusText(status, error));
                }
            });
        } catch (...) {
            fail(errorText(std::current_exception()));
        }
    }

    // Reads the set for the live channel; reads asked for meanwhile are done as one after it.
    void refresh(int generation) {
        // Changes during a read set one flag: three of them lead to one further read, not three.
        if (m_readingFor == generation) {
            m_readAgain = true;
            return;
        }
        detach(readLive(generation), QStringLiteral("RobustStream"));
    }

    // A read of an older channel's still running ends unheard.
    QCoro::Task<> readLive(int generation) {
        auto self = shared_from_this();
        m_readingFor = generation;
        do {
            // Cleared before the read, so a change that arrives while it runs asks for another
            // round.
            m_readAgain = false;
            try {
                QCoro::Task<std::shared_ptr<void>> next = read();
                std::shared_ptr<void> result = co_await std::move(next);
                if (m_generation != generation) break;
                deliver(result);
            } catch (...) {
                if (m_generation == generation && !m_cancelled) fail(errorText(std::current_exception()));
                break;
            }
        } while (m_readAgain && !m_cancelled && m_generation == generation);
        // A newer generation may have put its own number here meanwhile; then the marks belong to
        // its read and stay.
        if (m_readingFor == generation) {
            m_readingFor = 0;
            m_readAgain = false;
        }
    }

    void fail(const QString &error) {
        if (m_cancelled) return;
        const int generation = ++m_generation;
        dropChannel();
        qDebug().noquote() << QStringLiteral("[RobustStream] Realtime err on ") + m_table + QStringLiteral(": ") + error +
                                  QStringLiteral(". Falling back to poll 10s.");
        // Two reads: one after 5 s with left = 2, one 5 s after that has ended with left = 1, then
        // subscribe().
        fallbackStep(generation, 2);
    }

    // `left` reads 5 s apart, each delivered on success and skipped quietly on failure, then a
    // new channel.
    void fallbackStep(int generation, int left) {
        const std::weak_ptr<Engine> weak = weak_from_this();
        m_timer = Clock::singleShot(kFallbackStep, [weak, generation, left] {
            auto s = weak.lock();
            if (!s || s->m_cancelled || s->m_generation != generation) return;
            detach(s->fallbackRead(generation, left), QStringLiteral("RobustStream"));
        });
    }

    QCoro::Task<> fallbackRead(int generation, int left) {
        auto self = shared_from_this();
        try {
            QCoro::Task<std::shared_ptr<void>> polled = read();
            std::shared_ptr<void> result = co_await std::move(polled);
            if (m_generation == generation) deliver(result);
        } catch (...) {
        }
        // Success or failure, the steps go on alike, so an unreachable server is tried again and
        // again until cancel().
        if (m_cancelled || m_generation != generation) co_return;
        if (left > 1)
            fallbackStep(generation, left - 1);
        else
            subscribe();
    }

    // Empties m_channel before the removal starts, so a call that comes back in finds nothing to
    // remove. The removal runs on its own and is not waited for.
    void dropChannel() {
        auto channel = std::exchange(m_channel, nullptr);
        if (!channel || !m_client) return;
        detach(stream_channels::removeQuietly(m_client, std::move(channel)), QStringLiteral("RobustStream"));
    }

    QString m_table;
    QString m_storeId;
    Convert m_convert;
    ClientSource m_clientSource;
    SupabaseClient *m_client = nullptr;
    Deliver m_onData;
    RealtimeChannelPtr m_channel;
    ClockTimerPtr m_timer;
    // Is at least 1 once a channel exists, which leaves 0 free to mean no read in m_readingFor.
    int m_generation = 0;
    bool m_listened = false;
    bool m_cancelled = false;
    int m_readingFor = 0;  // the generation whose read is running, 0 for none
    bool m_readAgain = false;
};

}  // namespace

std::shared_ptr<RobustEngine> RobustEngine::create(QString table, QString storeId, Convert convert, ClientSource client) {
    return std::make_shared<Engine>(std::move(table), std::move(storeId), std::move(convert), std::move(client));
}
