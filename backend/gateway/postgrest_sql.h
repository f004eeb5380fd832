#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

#include "backend/pg/pg_result.h"
#include "backend/gateway/postgrest_query.h"
#include "backend/gateway/schema_catalog.h"

// Turns parsed PostgREST requests into SQL. Every identifier is one the catalogue holds, quoted;
// every value from the request is a bound parameter. A statement that builds rows answers one
// row: (json text of the rows, number of rows).
class PostgrestSql {
public:
    struct Statement {
        QByteArray sql;
        PgParams params;
    };
    enum class Resolution { None, MergeDuplicates, IgnoreDuplicates };

    PostgrestSql(const SchemaCatalog &catalog, const SchemaCatalog::Table &table);

    Statement select(const postgrest::Query &query, qint64 offset, std::optional<qint64> limit) const;
    // The same rows as `select`, one result row each (its JSON text, as json_agg writes an
    // element), in the same order.
    Statement selectEach(const postgrest::Query &query, qint64 offset, std::optional<qint64> limit) const;
    Statement count(const postgrest::Query &query) const;

    // `body` is a JSON array of objects (raw bytes, so numbers keep their exact form);
    // `columns` the keys written. With `returning` the statement answers the written rows
    // shaped by the query's select, else it answers nothing and the count is the command's.
    Statement insert(const QByteArray &body, const QStringList &columns, Resolution resolution,
                     const QStringList &onConflict, const postgrest::Query &query, bool returning) const;
    Statement update(const QByteArray &object, const QStringList &columns, const postgrest::Query &query,
                     bool returning) const;
    Statement remove(const postgrest::Query &query, bool returning) const;

    static QByteArray quoteIdent(const QString &name);

private:
    struct Builder;
    enum class Shape { Aggregate, RowEach };
    Statement rows(const postgrest::Query &query, qint64 offset, std::optional<qint64> limit, Shape shape) const;
    const SchemaCatalog &m_catalog;
    const SchemaCatalog::Table &m_table;
};

// The call of a `public` function with named arguments taken from a JSON object (raw bytes).
// Answers one row holding the JSON text of the function's result.
PostgrestSql::Statement rpcCall(const SchemaCatalog::Function &function, const QStringList &givenArgs,
                                const QByteArray &argsObject);
