#pragma once

#include <QJsonArray>
#include <QString>
#include <exception>
#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

#include "core/services/postgrest_query.h"

class SupabaseClient;

// Rows per request of the table interface; ranges are inclusive row indexes.
inline constexpr int kPageSize = 1000;

// Reads a whole query page by page: `fetch(from, to)` answers rows from..to of one query with a
// fixed order. Stops after the first page shorter than kPageSize, or after `maxPages` pages when
// that is above 0; an error of any page is the error of the whole call.
QCoro::Task<QJsonArray> fetchAllPages(std::function<QCoro::Task<QJsonArray>(int from, int to)> fetch,
                                      int maxPages = 0);
// The same reading, each page handed to `take` as it comes instead of kept: a caller that makes
// records of the rows holds no more than one page of them.
QCoro::Task<> forEachPage(std::function<QCoro::Task<QJsonArray>(int from, int to)> fetch,
                          std::function<void(const QJsonArray &page)> take, int maxPages = 0);
// The same reading where `read(from, to)` fetches a page and takes its rows itself, answering
// how many it held: a caller that reads a page's text without a document.
QCoro::Task<> forEachPageRead(std::function<QCoro::Task<qsizetype>(int from, int to)> read, int maxPages = 0);

// The same for a read whose first page also asks for the number of rows (`count` is true only
// for the first page: PostgrestQuery::count()). It ends once that many rows are read, so a read
// of exactly whole pages asks for no empty page after them; without a count it reads as
// fetchAllPages.
using CountedPageFetch = std::function<QCoro::Task<PostgrestResponse>(int from, int to, bool count)>;
QCoro::Task<QJsonArray> fetchCountedPages(CountedPageFetch fetch);

// Where a stream finds its back-end client, asked again until it answers one.
using ClientSource = std::function<SupabaseClient *()>;

// The type-free engine behind RefetchStream.
class RefetchEngine {
public:
    using Fetch = std::function<QCoro::Task<std::shared_ptr<void>>()>;
    using Deliver = std::function<void(const std::shared_ptr<void> &result)>;
    using DeliverError = std::function<void(std::exception_ptr error)>;

    static std::shared_ptr<RefetchEngine> create(Fetch fetch, QString storeId, QString table, ClientSource clientSource);
    virtual ~RefetchEngine() = default;
    virtual void listen(Deliver onData, DeliverError onError) = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
    virtual void cancel() = 0;
    virtual bool isCancelled() const = 0;
};

// A single-subscription stream of complete results: a first fetch on listen, then a full refetch
// 400 ms after the last row change of the store's rows in `table`, polling every 10 s while the
// realtime channel is down, and, while nothing was delivered yet, a retry 10 s after each failed
// fetch. A fetch taking longer than 30 s counts as failed. It ends only by cancel() (also on
// destruction); after that nothing reaches the listener.
template <typename T>
class RefetchStream {
public:
    explicit RefetchStream(std::shared_ptr<RefetchEngine> engine) : m_engine(std::move(engine)) {}
    ~RefetchStream() { m_engine->cancel(); }
    RefetchStream(const RefetchStream &) = delete;
    RefetchStream &operator=(const RefetchStream &) = delete;

    // Throws StateError on a second call. `onError` hears failures of the first load only.
    void listen(std::function<void(const T &)> onData, std::function<void(std::exception_ptr)> onError = {}) {
        m_engine->listen(
            [onData = std::move(onData)](const std::shared_ptr<void> &result) {
                if (onData) onData(*std::static_pointer_cast<T>(result));
            },
            std::move(onError));
    }
    // While paused, fetches asked for are remembered as one, done on resume.
    void pause() { m_engine->pause(); }
    void resume() { m_engine->resume(); }
    void cancel() { m_engine->cancel(); }
    bool isCancelled() const { return m_engine->isCancelled(); }

private:
    std::shared_ptr<RefetchEngine> m_engine;
};

// While `client` answers no client the stream only polls and keeps trying to open its channel.
template <typename T>
std::unique_ptr<RefetchStream<T>> watchByRefetch(std::function<QCoro::Task<T>()> fetch, const QString &storeId,
                                                 const QString &table, ClientSource client) {
    RefetchEngine::Fetch erased = [fetch = std::move(fetch)]() -> QCoro::Task<std::shared_ptr<void>> {
        return [](std::function<QCoro::Task<T>()> f) -> QCoro::Task<std::shared_ptr<void>> {
            co_return std::make_shared<T>(co_await f());
        }(fetch);
    };
    return std::make_unique<RefetchStream<T>>(RefetchEngine::create(std::move(erased), storeId, table, std::move(client)));
}

template <typename T>
std::unique_ptr<RefetchStream<T>> watchByRefetch(std::function<QCoro::Task<T>()> fetch, const QString &storeId,
                                                 const QString &table, SupabaseClient *client) {
    return watchByRefetch<T>(std::move(fetch), storeId, table, ClientSource([client] { return client; }));
}
