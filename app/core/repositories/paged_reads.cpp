/*
 * Reads tables page by page: the pagers of paged_query pick each row range, and the code here
 * turns a range into one request. The public functions build the sort key and take the client's
 * alive token before the first wait, and that token travels with every page, because later pages
 * are asked for when the client may be gone. Long id lists run the same path once per slice, one
 * slice after the other.
 */
#include "core/repositories/paged_reads.h"

#include "core/services/paged_query.h"
#include "core/services/postgrest_query.h"
#include "core/services/supabase_client.h"
#include "core/utils/await_guard.h"

namespace paged_reads {

namespace {

// Pages after the first are asked after a wait, when the client's root may have closed.
PostgrestQuery pageQuery(SupabaseClient *client, const std::weak_ptr<const int> &alive, const QString &table,
                         const QString &columns, const Filter &filter, const QStringList &key, bool ascending, int from,
                         int to) {
    // Must come before client->from: the raw pointer alone cannot tell whether the client still
    // exists.
    SupabaseClient::requireAlive(alive);
    PostgrestQuery query = client->from(table);
    query.select(columns);
    filter(query);
    // Each key column adds a sort level, all in the same direction. With the key {name, id}, rows
    // sharing a name fall in id order, so a page boundary cutting through them neither repeats nor
    // skips a row.
    for (const QString &column : key) query.order(column, ascending);
    query.range(from, to);
    return query;
}

// The parameters are values because the coroutine frame must own them across the wait; pageQuery
// can take references since it returns before the wait begins. A reply that is not a JSON array
// reads as no rows.
QCoro::Task<QJsonArray> readPage(SupabaseClient *client, std::weak_ptr<const int> alive, QString table, QString columns,
                                 Filter filter, QStringList key, bool ascending, int from, int to) {
    const PostgrestResponse response =
        co_await pageQuery(client, alive, table, columns, filter, key, ascending, from, to).execute();
    co_return response.data.toArray();
}

QCoro::Task<PostgrestResponse> readCountedPage(SupabaseClient *client, std::weak_ptr<const int> alive, QString table,
                                               QString columns, Filter filter, QStringList key, bool ascending, int from,
                                               int to, bool count) {
    PostgrestQuery query = pageQuery(client, alive, table, columns, filter, key, ascending, from, to);
    // The pager decides which pages count. The whole response goes back, not just its rows, so
    // that the pager can read the count too.
    if (count) query.count();
    co_return co_await query.execute();
}

// `alive` is the client's, taken before any wait.
QCoro::Task<QJsonArray> readAllByKey(SupabaseClient *client, std::weak_ptr<const int> alive, QString table, QString columns,
                                     Filter filter, QStringList key, bool ascending, int maxPages) {
    std::function<QCoro::Task<QJsonArray>(int, int)> page = [client, alive, table, columns, filter, key,
                                                             ascending](int from, int to) {
        return readPage(client, alive, table, columns, filter, key, ascending, from, to);
    };
    co_return co_await fetchAllPages(std::move(page), maxPages);
}

// "name" gives {name, id}, while "id" gives {id} alone, so no column is sorted on twice.
QStringList keyOf(const QString &orderColumn) {
    QStringList key{orderColumn};
    if (orderColumn != QLatin1String("id")) key << QStringLiteral("id");
    return key;
}

}  // namespace

QCoro::Task<QJsonArray> readAll(SupabaseClient *client, QString table, QString columns, Filter filter,
                                QString orderColumn, bool ascending, int maxPages) {
    QCoro::Task<QJsonArray> read = readAllByKey(client, client->alive(), table, columns, filter, keyOf(orderColumn), ascending, maxPages);
    co_return co_await std::move(read);
}

QCoro::Task<QJsonArray> readAllCounted(SupabaseClient *client, QString table, QString columns, Filter filter,
                                       QString orderColumn, bool ascending) {
    // The token is captured here, before any page is asked for, and each page request gets its own
    // copy.
    CountedPageFetch page = [client, alive = client->alive(), table, columns, filter, key = keyOf(orderColumn),
                             ascending](int from, int to, bool count) {
        return readCountedPage(client, alive, table, columns, filter, key, ascending, from, to, count);
    };
    co_return co_await fetchCountedPages(std::move(page));
}

QCoro::Task<QJsonArray> readAmong(SupabaseClient *client, QString table, QString columns, QString idColumn,
                                  QStringList ids, Filter filter, QString orderColumn, bool ascending,
                                  int maxPages) {
    QCoro::Task<QJsonArray> read = readAmongByKey(client, table, columns, idColumn, ids, filter, keyOf(orderColumn), ascending, maxPages);
    co_return co_await std::move(read);
}

// 250 ids make three slices of 100, 100 and 50; an empty list sends no request. Order and
// `maxPages` hold within a slice, not over the joined result, and an id repeated in two slices
// brings its rows twice.
QCoro::Task<QJsonArray> readAmongByKey(SupabaseClient *client, QString table, QString columns, QString idColumn,
                                       QStringList ids, Filter filter, QStringList key, bool ascending, int maxPages) {
    const std::weak_ptr<const int> alive = client->alive();
    const AwaitGuard live(client);
    QJsonArray out;
    for (qsizetype i = 0; i < ids.size(); i += kIdsPerRequest) {
        // Runs ahead of every slice, hence also after the wait of the slice before it.
        live.require();
        const QJsonArray slice = QJsonArray::fromStringList(ids.mid(i, kIdsPerRequest));
        Filter narrowed = [filter, idColumn, slice](PostgrestQuery &q) {
            filter(q);
            q.in(idColumn, slice);
        };
        const QJsonArray rows = co_await readAllByKey(client, alive, table, columns, narrowed, key, ascending, maxPages);
        for (const QJsonValue &row : rows) out.append(row);
    }
    co_return out;
}

}  // namespace paged_reads
