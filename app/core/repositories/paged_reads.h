#pragma once

#include <QJsonArray>
#include <QString>
#include <QStringList>
#include <functional>

#include <qcoro/qcorotask.h>

class PostgrestQuery;
class SupabaseClient;

// Reads that never stop at the table interface's 1,000-row cap: page by page in a fixed order,
// and long id lists split so each request line stays short.
namespace paged_reads {

// Ids per `in` filter.
inline constexpr qsizetype kIdsPerRequest = 100;

using Filter = std::function<void(PostgrestQuery &)>;

// All rows of `table` that `filter` keeps, ordered by `orderColumn` (then by id, so that pages
// never overlap), every page read (at most `maxPages` when that is above 0).
QCoro::Task<QJsonArray> readAll(SupabaseClient *client, QString table, QString columns, Filter filter,
                                QString orderColumn = QStringLiteral("id"), bool ascending = true,
                                int maxPages = 0);

// readAll for a read of many pages: the first page also counts the rows, so that whole pages
// are not followed by an empty one and the pages after the second are asked for together
// (fetchCountedPages); the count costs the first page a second statement.
QCoro::Task<QJsonArray> readAllCounted(SupabaseClient *client, QString table, QString columns, Filter filter,
                                       QString orderColumn = QStringLiteral("id"), bool ascending = true);

// The same for each slice of `ids` (filtered on `idColumn`) in turn, the slices' rows appended.
QCoro::Task<QJsonArray> readAmong(SupabaseClient *client, QString table, QString columns, QString idColumn,
                                  QStringList ids, Filter filter, QString orderColumn = QStringLiteral("id"),
                                  bool ascending = true, int maxPages = 0);

// readAmong for a table without an id column: `key` is the whole order, unique on its own.
QCoro::Task<QJsonArray> readAmongByKey(SupabaseClient *client, QString table, QString columns, QString idColumn,
                                       QStringList ids, Filter filter, QStringList key, bool ascending = true,
                                       int maxPages = 0);

}  // namespace paged_reads
