#include "core/repositories/paged_reads.h"

#include "core/services/paged_query.h"
#include "core/services/postgrest_query.h"
#include "core/services/supabase_client.h"

namespace paged_reads {

namespace {

QCoro::Task<QJsonArray> readPage(SupabaseClient *client, QString table, QString columns, Filter filter,
                                 QString orderColumn, bool ascending, int from, int to) {
    PostgrestQuery query = client->from(table);
    query.select(columns);
    filter(query);
    query.order(orderColumn, ascending);
    if (orderColumn != QLatin1String("id")) query.order(QStringLiteral("id"), ascending);
    query.range(from, to);
    const PostgrestResponse response = co_await query.execute();
    co_return response.data.toArray();
}

}  // namespace

QCoro::Task<QJsonArray> readAll(SupabaseClient *client, QString table, QString columns, Filter filter,
                                QString orderColumn, bool ascending, int maxPages) {
    std::function<QCoro::Task<QJsonArray>(int, int)> page = [client, table, columns, filter, orderColumn,
                                                             ascending](int from, int to) {
        return readPage(client, table, columns, filter, orderColumn, ascending, from, to);
    };
    co_return co_await fetchAllPages(std::move(page), maxPages);
}

QCoro::Task<QJsonArray> readAmong(SupabaseClient *client, QString table, QString columns, QString idColumn,
                                  QStringList ids, Filter filter, QString orderColumn, bool ascending,
                                  int maxPages) {
    QJsonArray out;
    for (qsizetype i = 0; i < ids.size(); i += kIdsPerRequest) {
        const QJsonArray slice = QJsonArray::fromStringList(ids.mid(i, kIdsPerRequest));
        Filter narrowed = [filter, idColumn, slice](PostgrestQuery &q) {
            filter(q);
            q.in(idColumn, slice);
        };
        const QJsonArray rows = co_await readAll(client, table, columns, narrowed, orderColumn, ascending, maxPages);
        for (const QJsonValue &row : rows) out.append(row);
    }
    co_return out;
}

}  // namespace paged_reads
