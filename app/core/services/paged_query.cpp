/*
 * Reads long results page by page and keeps a fetched result fresh for a listener. The page
 * readers ask for one range after another until a short page; fetchCountedPages uses a row count,
 * when it gets one, to ask for the later pages together. The Engine fetches on listening, then
 * again on table changes from a realtime channel or, while that channel is down, on a timer. These
 * triggers meet in run, which lets one fetch go at a time.
 */
#include "core/services/paged_query.h"

#include "core/services/stream_channels.h"
#include "core/services/supabase_client.h"
#include "core/utils/app_error.h"
#include "core/utils/async_tools.h"
#include "core/utils/task_settle.h"
#include "core/clock/clock.h"

namespace {

using PageFetch = std::function<QCoro::Task<QJsonArray>(int from, int to)>;
using TakePage = std::function<void(const QJsonArray &page)>;

using PageRead = std::function<QCoro::Task<qsizetype>(int from, int to)>;

// Pages from..to in turn until a short one, or `maxPages` of them when above 0.
QCoro::Task<> readEachPage(PageRead read, int maxPages) {
    // Ranges include both ends: were kPageSize 100, the reads would be 0 to 99, 100 to 199 and so
    // on, and maxPages 2 would stop before 200. Without that limit, a result that exactly fills
    // its last page costs one more read, which comes back empty.
    for (int from = 0; maxPages <= 0 || from < maxPages * kPageSize; from += kPageSize) {
        const qsizetype rows = co_await read(from, from + kPageSize - 1);
        if (rows < kPageSize) break;
    }
}

// Each page handed to `take` as it comes.
QCoro::Task<> readPages(PageFetch fetch, TakePage take, int maxPages) {
    PageRead read = [fetch = std::move(fetch), take = std::move(take)](int from, int to) {
        // The pointers lead into the captures of read. They stay valid because readEachPage keeps
        // read in its frame and awaits each task before it makes the next.
        return [](const PageFetch *fetch, const TakePage *take, int from, int to) -> QCoro::Task<qsizetype> {
            const QJsonArray page = co_await (*fetch)(from, to);
            (*take)(page);
            co_return page.size();
        }(&fetch, &take, from, to);
    };
    co_await readEachPage(std::move(read), maxPages);
}

// The rows of every page in one array; the first page's rows are kept as they came.
QCoro::Task<QJsonArray> collectPages(PageFetch fetch, int maxPages) {
    // take refers to this local, which is sound because readPages is awaited before the function
    // returns.
    QJsonArray rows;
    TakePage take = [&rows](const QJsonArray &page) {
        if (rows.isEmpty()) rows = page;
        else
            for (const QJsonValue &row : page) rows.append(row);
    };
    co_await readPages(std::move(fetch), std::move(take), maxPages);
    co_return rows;
}

// Rows from..to of a counted read, without asking for the count.
QCoro::Task<QJsonArray> uncountedRows(CountedPageFetch fetch, int from, int to) {
    const PostgrestResponse response = co_await fetch(from, to, false);
    co_return response.data.toArray();
}

}  // namespace

QCoro::Task<> forEachPage(PageFetch fetch, TakePage take, int maxPages) {
    co_await readPages(std::move(fetch), std::move(take), maxPages);
}

QCoro::Task<> forEachPageRead(PageRead read, int maxPages) { co_await readEachPage(std::move(read), maxPages); }

QCoro::Task<QJsonArray> fetchAllPages(PageFetch fetch, int maxPages) { co_return co_await collectPages(std::move(fetch), maxPages); }

QCoro::Task<QJsonArray> fetchCountedPages(CountedPageFetch fetch) {
    const PostgrestResponse first = co_await fetch(0, kPageSize - 1, true);
    QJsonArray rows = first.data.toArray();
    if (!first.count) {
        // Without a count the pages are read in turn until a short one.
        if (rows.size() < kPageSize) co_return rows;
        // readPages counts from 0 again, so each range is moved up by the page already held.
        PageFetch rest = [fetch](int from, int to) { return uncountedRows(fetch, from + kPageSize, to + kPageSize); };
        TakePage take = [&rows](const QJsonArray &page) {
            for (const QJsonValue &row : page) rows.append(row);
        };
        co_await readPages(std::move(rest), std::move(take), 0);
        co_return rows;
    }
    const qint64 total = *first.count;
    // A short page ends the read whatever the count says, and a count already met saves a further
    // request.
    if (rows.size() < kPageSize || rows.size() >= total) co_return rows;
    // The second page alone: the gateway reads the rest of the statement for it and answers the
    // pages after it from what it read, so those are asked for together instead of in turn.
    const QJsonArray second = co_await uncountedRows(fetch, kPageSize, 2 * kPageSize - 1);
    for (const QJsonValue &row : second) rows.append(row);
    if (second.size() < kPageSize || rows.size() >= total) co_return rows;
    // Rounded up: with pages of 100 rows, a total of 250 gives (250 + 99) / 100 = 3, so the loop
    // below reads page 2 alone, pages 0 and 1 being in rows already.
    const int pages = int((total + kPageSize - 1) / kPageSize);
    std::vector<std::shared_ptr<std::optional<PostgrestResponse>>> answers;
    std::vector<QCoro::Task<>> reads;
    auto error = std::make_shared<std::exception_ptr>();
    for (int page = 2; page < pages; ++page) {
        answers.push_back(std::make_shared<std::optional<PostgrestResponse>>());
        reads.push_back(settleInto(fetch(page * kPageSize, (page + 1) * kPageSize - 1, false), answers.back(), error));
    }
    // The reads are already under way; this waits for them in turn. The rows are joined in page
    // order below, whichever answer came first.
    for (QCoro::Task<> &read : reads) co_await std::move(read);
    if (*error) std::rethrow_exception(*error);
    // As read in turn: the rows end at the first short page.
    for (const auto &answer : answers) {
        const QJsonArray page = (*answer)->data.toArray();
        for (const QJsonValue &row : page) rows.append(row);
        if (page.size() < kPageSize) break;
    }
    co_return rows;
}

namespace {

using namespace std::chrono_literals;
constexpr auto kDebounce = 400ms;
constexpr auto kPollEvery = 10s;
constexpr auto kRetryAfter = 10s;
constexpr auto kReconnectAfter = 10s;
constexpr auto kFetchLimit = 30s;

// A fetch that takes longer than the limit counts as failed; its late end is ignored.
QCoro::Task<std::shared_ptr<void>> fetchWithinLimit(RefetchEngine::Fetch fetch) {
    QCoro::Task<std::shared_ptr<void>> started = fetch();
    std::optional<std::shared_ptr<void>> result = co_await withTimeout(std::move(started), kFetchLimit);
    // run treats this like any other failed fetch.
    if (!result) throw AppException(QStringLiteral("Quá thời gian tải dữ liệu (30 giây)"));
    co_return std::move(*result);
}

// A refetch loop for a single listener. Timers and channel callbacks hold weak pointers, so they
// do not keep a dropped engine alive, while a run or a reconnect in progress holds a strong one
// until it ends.
class Engine : public RefetchEngine, public std::enable_shared_from_this<Engine> {
public:
    Engine(Fetch fetch, QString storeId, QString table, ClientSource clientSource)
        : m_fetch(std::move(fetch)), m_storeId(std::move(storeId)), m_table(std::move(table)),
          m_clientSource(std::move(clientSource)) {}

    void listen(Deliver onData, DeliverError onError) override {
        if (m_listened) throw StateError(QStringLiteral("Stream has already been listened to."));
        m_listened = true;
        // The handlers must be in place before startRun, since run begins at once and could
        // deliver within this call.
        m_onData = std::move(onData);
        m_onError = std::move(onError);
        startRun();
        connect();
    }

    // A fetch in progress still finishes and delivers. Requests made during the pause only set
    // m_pending, which resume turns into one fetch.
    void pause() override { m_paused = true; }

    void resume() override {
        m_paused = false;
        if (m_pending) startRun();
    }

    void cancel() override {
        if (m_cancelled) return;
        m_cancelled = true;
        cancelTimer(m_debounceTimer);
        cancelTimer(m_retryTimer);
        cancelTimer(m_reconnectTimer);
        stopPolling();
        if (auto channel = std::exchange(m_channel, nullptr))
            detach(stream_channels::removeQuietly(m_client, std::move(channel)), QStringLiteral("RefetchStream"));
        m_onData = nullptr;
        m_onError = nullptr;
    }

    bool isCancelled() const override { return m_cancelled; }

private:
    static void cancelTimer(ClockTimerPtr &timer) {
        if (timer) timer->cancel();
        timer.reset();
    }

    std::weak_ptr<Engine> weak() { return weak_from_this(); }

    void startRun() { run(); }

    QCoro::Task<> run() {
        auto self = shared_from_this();  // the cycle outlives a dropped stream
        if (m_cancelled) co_return;
        // A request that cannot run now is remembered, not queued: three changes during one fetch
        // lead to one further fetch.
        if (m_running || m_paused || !m_listened) {
            m_pending = true;
            co_return;
        }
        m_running = true;
        do {
            // Cleared before the fetch starts, so a request made while it is under way survives to
            // the loop's test and gets data read after it.
            m_pending = false;
            try {
                QCoro::Task<std::shared_ptr<void>> fetched = fetchWithinLimit(m_fetch);
                std::shared_ptr<void> result = co_await std::move(fetched);
                if (m_cancelled) break;
                m_hasData = true;
                // Called through a copy, because the listener may cancel from inside the call and
                // cancel clears the member.
                auto deliver = m_onData;
                if (deliver) deliver(result);
            } catch (...) {
                if (m_cancelled) break;
                // Only before the first data is a failure reported and a retry set. Later failures
                // stay quiet: the listener keeps what it has until a change or a poll fetches
                // again.
                if (!m_hasData) {
                    auto report = m_onError;
                    if (report) report(std::current_exception());
                    cancelTimer(m_retryTimer);
                    m_retryTimer = Clock::singleShot(kRetryAfter, [w = weak()] {
                        if (auto s = w.lock()) s->startRun();
                    });
                }
            }
        } while (m_pending && !m_cancelled && !m_paused);
        m_running = false;
    }

    void schedule() {
        if (m_cancelled) return;
        // Each change restarts the wait: changes at 0, 300 and 600 ms give one fetch at 1000 ms.
        cancelTimer(m_debounceTimer);
        m_debounceTimer = Clock::singleShot(kDebounce, [w = weak()] {
            if (auto s = w.lock()) s->startRun();
        });
    }

    void startPolling() {
        // A repeated bad status must not restart the interval.
        if (m_pollTimer) return;
        m_pollTimer = Clock::periodic(kPollEvery, [w = weak()] {
            if (auto s = w.lock()) s->startRun();
        });
    }

    void stopPolling() { cancelTimer(m_pollTimer); }

    void reconnectLater() {
        if (m_cancelled || m_reconnectTimer) return;
        m_reconnectTimer = Clock::singleShot(kReconnectAfter, [w = weak()] {
            if (auto s = w.lock()) s->reconnect();
        });
    }

    QCoro::Task<> reconnect() {
        auto self = shared_from_this();
        // reconnectLater takes a set timer for a reconnect still to come, so it is cleared first;
        // otherwise a failed connect below could not plan the next attempt.
        m_reconnectTimer.reset();
        if (m_cancelled) co_return;
        // Taken out of the member before the removal, so a Closed status from the old channel no
        // longer matches in onStatus and plans no second reconnect.
        if (auto old = std::exchange(m_channel, nullptr)) co_await stream_channels::removeQuietly(m_client, std::move(old));
        if (!m_cancelled) connect();
    }

    void connect() {
        const int n = stream_channels::nextNumber();
        try {
            SupabaseClient *client = m_client ? m_client : m_clientSource ? m_clientSource() : nullptr;
            if (!client) throw StateError(QStringLiteral("Chưa kết nối máy chủ"));
            m_client = client;
            auto channel = client->channel(QStringLiteral("mv_watch_%1_%2_%3").arg(m_table, m_storeId).arg(n));
            channel->onPostgresChanges(QStringLiteral("*"), QStringLiteral("public"), m_table,
                                       QStringLiteral("store_id=eq.") + m_storeId, [w = weak()](const QJsonObject &) {
                                           if (auto s = w.lock(); s && !s->m_cancelled) s->schedule();
                                       });
            // Stored before subscribe: a status given during that call would otherwise not match
            // m_channel and be dropped.
            m_channel = channel;
            // Only compared in onStatus, never followed, so the callback need not keep the channel
            // alive.
            RealtimeChannel *mine = channel.get();
            channel->subscribe([w = weak(), mine](RealtimeSubscribeStatus status, const QString &) {
                if (auto s = w.lock()) s->onStatus(mine, status);
            });
        } catch (...) {
            startPolling();
            reconnectLater();
        }
    }

    void onStatus(RealtimeChannel *channel, RealtimeSubscribeStatus status) {
        // A late status of a channel that was replaced or removed changes nothing.
        if (m_cancelled || m_channel.get() != channel) return;
        if (status == RealtimeSubscribeStatus::Subscribed) {
            stopPolling();
            // One fetch picks up what changed while no subscription stood.
            schedule();
            return;
        }
        startPolling();
        // After the other statuses the same channel stays in place, and a later Subscribed from it
        // ends the polling.
        if (status == RealtimeSubscribeStatus::Closed) reconnectLater();
    }

    Fetch m_fetch;
    QString m_storeId;
    QString m_table;
    ClientSource m_clientSource;
    // Not owned. Set by the first connect that gets a client, then reused for later channels and
    // their removal, so it must outlive them.
    SupabaseClient *m_client = nullptr;
    Deliver m_onData;
    DeliverError m_onError;
    RealtimeChannelPtr m_channel;
    ClockTimerPtr m_debounceTimer;
    ClockTimerPtr m_pollTimer;
    ClockTimerPtr m_retryTimer;
    ClockTimerPtr m_reconnectTimer;
    bool m_listened = false;
    bool m_paused = false;
    bool m_cancelled = false;
    bool m_running = false;
    bool m_pending = false;
    bool m_hasData = false;
};

}  // namespace

std::shared_ptr<RefetchEngine> RefetchEngine::create(Fetch fetch, QString storeId, QString table,
                                                     ClientSource clientSource) {
    // The object must be owned by a shared_ptr, because run and weak draw their pointers from it.
    return std::make_shared<Engine>(std::move(fetch), std::move(storeId), std::move(table), std::move(clientSource));
}
