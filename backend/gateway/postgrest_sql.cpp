/*
 * Builds PostgreSQL statements from a parsed Query and the schema catalogue. Each statement method
 * of PostgrestSql makes a Builder, which collects the bound values, hands out table aliases and
 * notes which embed paths were used. Requested columns are checked against the catalogue and
 * quoted, while operands and bodies travel as numbered parameters. Embeds become correlated
 * subqueries that produce JSON, nested as deep as the select tree, and writes that return rows run
 * inside a WITH clause that is then read like a table. rpcCall works without a Builder, as it has
 * at most one parameter.
 */
#include "backend/gateway/postgrest_sql.h"

#include "backend/gateway/rest_error.h"

#include <QSet>
#include <algorithm>

using postgrest::Condition;
using postgrest::Filter;
using postgrest::LogicGroup;
using postgrest::NodeParams;
using postgrest::OrderTerm;
using postgrest::Query;
using postgrest::SelectItem;

namespace {

QByteArray tableRef(const QString &table) { return "public." + PostgrestSql::quoteIdent(table); }

// Gives the error back for the caller to throw. 42703 is PostgreSQL's own code for an undefined
// column, so the answer looks as if the database had found it.
RestError missingColumn(const QString &table, const QString &column) {
    return RestError(400, QStringLiteral("42703"), QStringLiteral("column %1.%2 does not exist").arg(table, column));
}

// A foreign key seen from the base table. baseColumns[i] pairs with targetColumns[i], and toOne
// means that a base row has at most one matching target row.
struct Relationship {
    const SchemaCatalog::Table *target = nullptr;
    QStringList baseColumns;
    QStringList targetColumns;
    bool toOne = false;
};

// Compares without regard to order, so a key on (a, b) matches a unique constraint on (b, a). The
// parameters are copies because they get sorted.
bool sameColumns(QStringList a, QStringList b) {
    a.sort();
    b.sort();
    return a == b;
}

}  // namespace

// A quote inside a name is doubled, so a"b becomes "a""b" and cannot end the identifier early.
QByteArray PostgrestSql::quoteIdent(const QString &name) {
    QString escaped = name;
    escaped.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return '"' + escaped.toUtf8() + '"';
}

// State for one statement. Placeholders are numbered by position in params, so all parts of a
// statement must come from the same Builder, but they may be joined in a different order than they
// were made. The catalogue and the query are held by reference and must outlive it.
struct PostgrestSql::Builder {
    Builder(const SchemaCatalog &c, const Query &q) : catalog(c), query(q) {}

    const SchemaCatalog &catalog;
    const Query &query;
    PgParams params;
    int aliases = 0;
    // Starts with the empty path, so parameters of the table itself are not reported as belonging
    // to an unknown embed.
    QSet<QString> usedPaths{QString()};

    QByteArray param(const QString &value) {
        // Appending first makes the size the right number, since placeholders count from 1.
        params.push_back(value.toUtf8());
        return '$' + QByteArray::number(static_cast<qsizetype>(params.size()));
    }
    // A fresh number per use keeps nested subqueries apart, even when a table is embedded in
    // itself or twice.
    QByteArray newAlias() { return "\"t" + QByteArray::number(aliases++) + '"'; }

    QByteArray column(const SchemaCatalog::Table &t, const QByteArray &alias, const QString &name) const {
        if (!t.hasColumn(name)) throw missingColumn(t.name, name);
        return alias + '.' + quoteIdent(name);
    }

    // path is made of aliases and pathByName of table names, so for "o:owners(id)" both "o.id" and
    // "owners.id" find the node. The alias wins, and just the key that was found is marked as
    // used.
    const NodeParams *node(const QString &path, const QString &pathByName) {
        if (const NodeParams *n = query.node(path)) {
            usedPaths.insert(path);
            return n;
        }
        if (const NodeParams *n = query.node(pathByName)) {
            usedPaths.insert(pathByName);
            return n;
        }
        return nullptr;
    }

    QByteArray filter(const SchemaCatalog::Table &t, const QByteArray &alias, const Filter &f) {
        // Worked out before the operator is looked at, so an unknown column is an error even with
        // an empty list.
        const QByteArray lhs = column(t, alias, f.column);
        QByteArray expr;
        if (f.op == QLatin1String("in")) {
            if (f.list.isEmpty()) {
                // PostgreSQL does not accept "IN ()". The constant means the same, and a negated
                // empty list becomes NOT (false), which matches every row.
                expr = "false";
            } else {
                QByteArrayList items;
                for (const QString &v : f.list) items << param(v);
                expr = lhs + " IN (" + items.join(", ") + ')';
            }
        } else if (f.op == QLatin1String("is")) {
            // IS takes keywords rather than parameters, so the word is replaced from a fixed
            // table. The parser lets just these four through.
            static const QHash<QString, QByteArray> words = {{QStringLiteral("null"), "NULL"},
                                                             {QStringLiteral("true"), "TRUE"},
                                                             {QStringLiteral("false"), "FALSE"},
                                                             {QStringLiteral("unknown"), "UNKNOWN"}};
            expr = lhs + " IS " + words.value(f.value);
        } else {
            static const QHash<QString, QByteArray> ops = {
                {QStringLiteral("eq"), "="},   {QStringLiteral("neq"), "<>"},  {QStringLiteral("gt"), ">"},
                {QStringLiteral("gte"), ">="}, {QStringLiteral("lt"), "<"},    {QStringLiteral("lte"), "<="},
                {QStringLiteral("like"), "LIKE"}, {QStringLiteral("ilike"), "ILIKE"}};
            expr = lhs + ' ' + ops.value(f.op) + ' ' + param(f.value);
        }
        // SQL's three-valued logic applies: for a null column both "= $1" and its NOT are null, so
        // neither form returns the row.
        return f.negated ? "NOT (" + expr + ')' : expr;
    }

    // Walks the condition tree recursively, with every filter applied to the same table and alias.
    QByteArray condition(const SchemaCatalog::Table &t, const QByteArray &alias, const Condition &c) {
        if (const Filter *f = std::get_if<Filter>(&c.node)) return filter(t, alias, *f);
        const LogicGroup &g = std::get<LogicGroup>(c.node);
        QByteArrayList parts;
        for (const Condition &child : g.children) parts << condition(t, alias, child);
        // The parentheses keep an OR group whole inside an AND list and let a leading NOT cover
        // all of it. An empty group gets the neutral value: true for AND, false for OR.
        QByteArray expr = parts.isEmpty() ? QByteArray(g.isOr ? "false" : "true")
                                          : '(' + parts.join(g.isOr ? " OR " : " AND ") + ')';
        return g.negated ? "NOT " + expr : expr;
    }

    // Finds the one foreign key that links the two tables, in either direction. None is an error,
    // and so is more than one, because picking one silently could return the wrong rows.
    Relationship resolve(const SchemaCatalog::Table &base, const SelectItem &embed) const {
        const SchemaCatalog::Table *target = catalog.table(embed.name);
        auto notFound = [&] {
            return RestError(400, QStringLiteral("PGRST200"),
                             QStringLiteral("Could not find a relationship between '%1' and '%2' in the schema cache")
                                 .arg(base.name, embed.name),
                             QStringLiteral("Searched for a foreign key relationship between '%1' and '%2' in the "
                                            "schema 'public', but no matches were found.")
                                 .arg(base.name, embed.name));
        };
        if (!target) throw notFound();
        std::vector<Relationship> found;
        for (const SchemaCatalog::ForeignKey *fk : catalog.foreignKeys(base.name, target->name)) {
            // Without hints this is true for each key. A hint may be the constraint name or a
            // column on the referencing side, whichever of the two tables that is, and several
            // hints must all fit.
            const bool hinted = std::all_of(embed.hints.begin(), embed.hints.end(), [fk](const QString &h) {
                return h == fk->name || fk->fromColumns.contains(h);
            });
            if (!hinted) continue;
            // The base row holds the key, so it points to at most one target row.
            if (fk->fromTable == base.name && fk->toTable == target->name)
                found.push_back({target, fk->fromColumns, fk->toColumns, true});
            if (fk->toTable == base.name && fk->fromTable == target->name) {
                // The target holds the key, so many of its rows can point to one base row, unless
                // the key columns are unique there. With a unique orders.customer_id, a customer
                // embeds a single order instead of a list.
                bool unique = false;
                for (const QStringList &key : target->uniqueKeys) unique = unique || sameColumns(key, fk->fromColumns);
                found.push_back({target, fk->toColumns, fk->fromColumns, unique});
            }
        }
        if (found.empty()) throw notFound();
        if (found.size() > 1)
            throw RestError(300, QStringLiteral("PGRST201"),
                            QStringLiteral("Could not embed because more than one relationship was found for '%1' and '%2'")
                                .arg(base.name, embed.name),
                            QJsonValue::Null,
                            QStringLiteral("Try changing '%1' to one of the foreign key names, e.g. '%1!<fk name>'")
                                .arg(embed.name));
        return found.front();
    }

    QByteArray joinCondition(const Relationship &rel, const QByteArray &baseAlias, const QByteArray &targetAlias) const {
        QByteArrayList parts;
        // A key over several columns gives one comparison per pair, joined by AND.
        for (qsizetype i = 0; i < rel.baseColumns.size(); ++i)
            parts << targetAlias + '.' + quoteIdent(rel.targetColumns[i]) + " = " + baseAlias + '.' +
                         quoteIdent(rel.baseColumns[i]);
        return parts.join(" AND ");
    }

    // Must build paths the way parseQuery joins its prefixes: "" and "stores" give "stores", then
    // "owner" gives "stores.owner".
    static QString childPath(const QString &path, const QString &name) {
        return path.isEmpty() ? name : path + QLatin1Char('.') + name;
    }

    // The WHERE terms of one node: its own filters, plus the existence of a matching row for
    // each "!inner" embed below it.
    QByteArrayList whereTerms(const SchemaCatalog::Table &t, const QByteArray &alias, const NodeParams *params,
                              const std::vector<SelectItem> &items, const QString &path, const QString &pathByName) {
        QByteArrayList terms;
        if (params)
            for (const Condition &c : params->conditions) terms << condition(t, alias, c);
        for (const SelectItem &item : items) {
            // Filters on an embed without "!inner" do not remove parents; they apply just inside
            // the embedded list.
            if (item.kind != SelectItem::Kind::Embed || !item.inner) continue;
            const Relationship rel = resolve(t, item);
            // The select list renders the same embed under its own alias, so the filter values are
            // bound once more for this test.
            const QByteArray inner = newAlias();
            const QString p = childPath(path, item.outputName());
            const QString pn = childPath(pathByName, item.name);
            QByteArrayList sub{joinCondition(rel, alias, inner)};
            // The recursion puts the embed's own filters, and further "!inner" embeds below it,
            // inside this EXISTS. Its order and paging play no part here.
            sub << whereTerms(*rel.target, inner, node(p, pn), item.children, p, pn);
            terms << "EXISTS (SELECT 1 FROM " + tableRef(rel.target->name) + " AS " + inner + " WHERE " +
                         sub.join(" AND ") + ')';
        }
        return terms;
    }

    // Binds no parameters, so the text can be used twice in one statement, as rows does.
    QByteArray orderBy(const SchemaCatalog::Table &t, const QByteArray &alias, const NodeParams *params) const {
        if (!params || params->order.empty()) return {};
        QByteArrayList terms;
        for (const OrderTerm &o : params->order) {
            QByteArray term = column(t, alias, o.column) + (o.descending ? " DESC" : " ASC");
            // If unset, PostgreSQL's default applies: nulls last for ASC and first for DESC.
            if (o.nullsFirst) term += *o.nullsFirst ? " NULLS FIRST" : " NULLS LAST";
            terms << term;
        }
        return " ORDER BY " + terms.join(", ");
    }

    // Each call binds new values, so call it once per place where the text is used. Limit 0 is
    // written out and returns no rows, while offset 0 is left out as it changes nothing.
    QByteArray paging(std::optional<qint64> limit, std::optional<qint64> offset) {
        QByteArray out;
        if (limit) out += " LIMIT " + param(QString::number(*limit));
        if (offset && *offset > 0) out += " OFFSET " + param(QString::number(*offset));
        return out;
    }

    // Makes the select list of one node and calls embedded for related tables, which calls back
    // here for their children. The AS names become the keys of the JSON objects.
    QByteArray projection(const SchemaCatalog::Table &t, const QByteArray &alias, const std::vector<SelectItem> &items,
                          const QString &path, const QString &pathByName) {
        QByteArrayList out;
        for (const SelectItem &item : items) {
            switch (item.kind) {
            case SelectItem::Kind::Star:
                out << alias + ".*";
                break;
            case SelectItem::Kind::Column:
                out << column(t, alias, item.name) + " AS " + quoteIdent(item.outputName());
                break;
            case SelectItem::Kind::Embed:
                out << embedded(t, alias, item, path, pathByName) + " AS " + quoteIdent(item.outputName());
                break;
            }
        }
        return out.join(", ");  // an empty list is valid: rows without columns render as {}
    }

    // Renders an embed as a scalar subquery tied to the base row: a JSON object for a to-one
    // relationship, otherwise an array.
    QByteArray embedded(const SchemaCatalog::Table &base, const QByteArray &baseAlias, const SelectItem &item,
                        const QString &path, const QString &pathByName) {
        const Relationship rel = resolve(base, item);
        const QByteArray alias = newAlias();
        const QString p = childPath(path, item.outputName());
        const QString pn = childPath(pathByName, item.name);
        const NodeParams *params = node(p, pn);
        // The join condition comes first, so the WHERE list is not empty even without filters.
        QByteArrayList where{joinCondition(rel, baseAlias, alias)};
        where << whereTerms(*rel.target, alias, params, item.children, p, pn);
        QByteArray inner = "SELECT " + projection(*rel.target, alias, item.children, p, pn) + " FROM " +
                           tableRef(rel.target->name) + " AS " + alias + " WHERE " + where.join(" AND ");
        // A missing partner gives SQL NULL, which shows as null in the parent object. Order and
        // paging given for the node are ignored here.
        if (rel.toOne) return "(SELECT row_to_json(mv_row.*) FROM (" + inner + " LIMIT 1) AS mv_row)";
        inner += orderBy(*rel.target, alias, params);
        if (params) inner += paging(params->limit, params->offset);
        // json_agg over no rows is NULL; coalesce turns that into an empty array.
        return "(SELECT coalesce(json_agg(mv_row.*), '[]'::json) FROM (" + inner + ") AS mv_row)";
    }

    // Call this after the projection and the WHERE terms are built, as those calls mark the paths;
    // any earlier and valid embed paths would be refused. For example, "stores.name=eq.x" with
    // "select=id" ends here.
    void checkAllPathsUsed() const {
        for (auto it = query.params.constBegin(); it != query.params.constEnd(); ++it)
            if (!usedPaths.contains(it.key()))
                throw RestError(400, QStringLiteral("PGRST108"),
                                QStringLiteral("'%1' is not an embedded resource in this request").arg(it.key()),
                                QJsonValue::Null,
                                QStringLiteral("Verify that '%1' is included in the 'select' query parameter.").arg(it.key()));
    }

    // Wraps rows produced by `inner` (a SELECT) into (json text, count).
    static QByteArray aggregate(const QByteArray &inner) {
        // Returns exactly one row, "[]" and 0 when nothing matched. The count covers the rows of
        // inner, so a limit inside it limits the count too.
        return "SELECT coalesce(json_agg(mv_row.*), '[]'::json)::text, count(*) FROM (" + inner + ") AS mv_row";
    }

    // The write runs once in the WITH clause and the projection reads what it returned. writeSql
    // must give its target the alias "t_write" and have no RETURNING of its own. Embedded tables
    // are read from the snapshot taken before the write, as PostgreSQL does for all parts of one
    // statement.
    QByteArray representation(const SchemaCatalog::Table &t, const QByteArray &writeSql) {
        const QByteArray alias = newAlias();
        const QByteArray proj = projection(t, alias, query.select, QString(), QString());
        checkAllPathsUsed();
        return "WITH mv_write AS (" + writeSql + " RETURNING \"t_write\".*) " +
               aggregate("SELECT " + proj + " FROM mv_write AS " + alias);
    }
};

PostgrestSql::PostgrestSql(const SchemaCatalog &catalog, const SchemaCatalog::Table &table)
    : m_catalog(catalog), m_table(table) {}

// Shared by select and selectEach, which differ just in how the finished rows are wrapped.
PostgrestSql::Statement PostgrestSql::rows(const Query &query, qint64 offset, std::optional<qint64> limit, Shape shape) const {
    Builder b{m_catalog, query};
    const QByteArray alias = b.newAlias();
    const NodeParams *root = b.node(QString(), QString());
    const QByteArray proj = b.projection(m_table, alias, query.select, QString(), QString());
    const QByteArrayList where = b.whereTerms(m_table, alias, root, query.select, QString(), QString());
    // Has to wait for the two calls above, which mark the embed paths.
    b.checkAllPathsUsed();
    QByteArray from = tableRef(m_table.name) + " AS " + alias;
    if (!where.isEmpty()) from += " WHERE " + where.join(" AND ");
    const QByteArray order = b.orderBy(m_table, alias, root);
    const bool embeds = std::any_of(query.select.begin(), query.select.end(),
                                    [](const SelectItem &item) { return item.kind == SelectItem::Kind::Embed; });
    QByteArray inner;
    // The chosen page takes over the alias of the table, so the same projection and order texts
    // fit both levels. The order is repeated outside because a subquery's order is not guaranteed
    // to carry over. With offset 40 and limit 20, the embeds run for 20 rows instead of 60.
    if (embeds && offset > 0) {
        // The database works out the select list of every row an offset passes over, so the
        // rows of the page are chosen first and only theirs are embedded.
        inner = "SELECT " + proj + " FROM (SELECT " + alias + ".* FROM " + from + order + b.paging(limit, offset) + ") AS " +
                alias + order;
    } else {
        inner = "SELECT " + proj + " FROM " + from + order + b.paging(limit, offset);
    }
    // One JSON text per result row and no count, in contrast to the single aggregated row below.
    if (shape == Shape::RowEach) return {"SELECT row_to_json(mv_row.*)::text FROM (" + inner + ") AS mv_row", std::move(b.params)};
    return {Builder::aggregate(inner), std::move(b.params)};
}

PostgrestSql::Statement PostgrestSql::select(const Query &query, qint64 offset, std::optional<qint64> limit) const {
    return rows(query, offset, limit, Shape::Aggregate);
}

PostgrestSql::Statement PostgrestSql::selectEach(const Query &query, qint64 offset, std::optional<qint64> limit) const {
    return rows(query, offset, limit, Shape::RowEach);
}

// The total over all pages, as order and paging are left out. "!inner" embeds still count, because
// they decide which parents exist in the result.
PostgrestSql::Statement PostgrestSql::count(const Query &query) const {
    Builder b{m_catalog, query};
    const QByteArray alias = b.newAlias();
    const QByteArrayList where = b.whereTerms(m_table, alias, query.node(QString()), query.select, QString(), QString());
    QByteArray sql = "SELECT count(*) FROM " + tableRef(m_table.name) + " AS " + alias;
    if (!where.isEmpty()) sql += " WHERE " + where.join(" AND ");
    return {sql, std::move(b.params)};
}

// Sends the whole JSON array as one parameter and lets the database spread it into rows typed like
// the table. A listed column that an object lacks becomes NULL rather than its default; defaults
// apply to columns that are not listed.
PostgrestSql::Statement PostgrestSql::insert(const QByteArray &body, const QStringList &columns, Resolution resolution,
                                             const QStringList &onConflict, const Query &query, bool returning) const {
    Builder b{m_catalog, query};
    QByteArrayList cols;
    for (const QString &c : columns) {
        if (!m_table.hasColumn(c)) throw missingColumn(m_table.name, c);
        cols << quoteIdent(c);
    }
    const QByteArray source = b.param(QString::fromUtf8(body));
    QByteArray sql = "INSERT INTO " + tableRef(m_table.name) + " AS \"t_write\" ";
    if (!cols.isEmpty()) sql += '(' + cols.join(", ") + ") ";
    // Without columns the select list is empty, which PostgreSQL allows: each array element then
    // inserts a row of defaults.
    sql += "SELECT " + cols.join(", ") + " FROM json_populate_recordset(NULL::" + tableRef(m_table.name) + ", " +
           source + "::json)";
    if (resolution != Resolution::None) {
        // The primary key is the fallback when the request names no conflict columns.
        const QStringList keys = onConflict.isEmpty() ? m_table.primaryKey : onConflict;
        QByteArrayList keyCols;
        for (const QString &k : keys) {
            if (!m_table.hasColumn(k)) throw missingColumn(m_table.name, k);
            keyCols << quoteIdent(k);
        }
        // DO UPDATE needs to know which constraint it reacts to, whereas DO NOTHING also works
        // without a target and then covers any unique conflict.
        if (keyCols.isEmpty() && resolution == Resolution::MergeDuplicates)
            throw RestError(400, QStringLiteral("PGRST100"),
                            QStringLiteral("on_conflict is required: table '%1' has no primary key").arg(m_table.name));
        const QByteArray target = keyCols.isEmpty() ? QByteArray() : '(' + keyCols.join(", ") + ") ";
        // A merge without columns would have an empty SET list, so it is written as DO NOTHING.
        // Rows skipped this way do not appear in RETURNING, nor in the returned representation.
        if (resolution == Resolution::IgnoreDuplicates || cols.isEmpty()) {
            sql += " ON CONFLICT " + target + "DO NOTHING";
        } else {
            QByteArrayList sets;
            // EXCLUDED is the row that was proposed for insertion.
            for (const QByteArray &c : cols) sets << c + " = EXCLUDED." + c;
            sql += " ON CONFLICT " + target + "DO UPDATE SET " + sets.join(", ");
        }
    }
    if (!returning) return {sql, std::move(b.params)};
    QByteArray full = b.representation(m_table, sql);
    return {full, std::move(b.params)};
}

// Reads the new values from one JSON object, expanded into the single row mv_body. columns must
// name at least one column, since an empty SET list is not valid SQL.
PostgrestSql::Statement PostgrestSql::update(const QByteArray &object, const QStringList &columns, const Query &query,
                                             bool returning) const {
    Builder b{m_catalog, query};
    const QByteArray alias = "\"t_write\"";
    QByteArrayList sets;
    for (const QString &c : columns) {
        if (!m_table.hasColumn(c)) throw missingColumn(m_table.name, c);
        // PostgreSQL wants the bare name on the left; the right side needs mv_body, because both
        // tables have the column.
        sets << quoteIdent(c) + " = mv_body." + quoteIdent(c);
    }
    const QByteArray source = b.param(QString::fromUtf8(object));
    QByteArray sql = "UPDATE " + tableRef(m_table.name) + " AS " + alias + " SET " + sets.join(", ") +
                     " FROM json_populate_record(NULL::" + tableRef(m_table.name) + ", " + source + "::json) AS mv_body";
    QByteArrayList where;
    // Uses the table's own conditions alone, so embeds shape the returned rows but do not narrow
    // the write. With no condition there is no WHERE and every row is updated.
    if (const NodeParams *root = query.node(QString()))
        for (const Condition &c : root->conditions) where << b.condition(m_table, alias, c);
    if (!where.isEmpty()) sql += " WHERE " + where.join(" AND ");
    if (!returning) return {sql, std::move(b.params)};
    QByteArray full = b.representation(m_table, sql);
    return {full, std::move(b.params)};
}

// Deletes by the table's own conditions; with none of them every row goes. RETURNING hands over
// the rows as they were, so they can still be projected afterwards.
PostgrestSql::Statement PostgrestSql::remove(const Query &query, bool returning) const {
    Builder b{m_catalog, query};
    const QByteArray alias = "\"t_write\"";
    QByteArray sql = "DELETE FROM " + tableRef(m_table.name) + " AS " + alias;
    QByteArrayList where;
    if (const NodeParams *root = query.node(QString()))
        for (const Condition &c : root->conditions) where << b.condition(m_table, alias, c);
    if (!where.isEmpty()) sql += " WHERE " + where.join(" AND ");
    if (!returning) return {sql, std::move(b.params)};
    QByteArray full = b.representation(m_table, sql);
    return {full, std::move(b.params)};
}

// Builds the call of a stored function, with the arguments taken from one JSON object. The shape
// of the statement follows what the catalogue says the function returns.
PostgrestSql::Statement rpcCall(const SchemaCatalog::Function &function, const QStringList &givenArgs,
                                const QByteArray &argsObject) {
    QByteArrayList defs, named;
    for (const SchemaCatalog::Argument &a : function.arguments) {
        // Arguments that were not given are left out of the call, so the function's own defaults
        // apply. Passing by name makes their order irrelevant.
        if (!givenArgs.contains(a.name)) continue;
        const QByteArray n = PostgrestSql::quoteIdent(a.name);
        // json_to_record needs a name and type for each column. The type is SQL text from the
        // catalogue and must not be quoted like a name.
        defs << n + ' ' + a.type.toUtf8();
        named << n + " => mv_args." + n;
    }
    const QByteArray call = "public." + PostgrestSql::quoteIdent(function.name) + '(' + named.join(", ") + ')';
    PgParams params;
    QByteArray from;
    // Without arguments the statement has no $1, so no value may be bound either.
    if (!defs.isEmpty()) {
        params.push_back(argsObject);
        from = " FROM json_to_record($1::json) AS mv_args(" + defs.join(", ") + ')';
    }
    // Selecting a void function still runs it; the literal in the second column gives the answer a
    // JSON text.
    if (function.returnsVoid) return {"SELECT " + call + ", 'null'" + from, std::move(params)};
    if (function.returnsSet || function.returnsComposite) {
        // LATERAL lets the call read mv_args from the same FROM clause; without arguments the
        // function can stand there alone.
        const QByteArray source = from.isEmpty() ? " FROM " + call + " AS mv_row" : from + ", LATERAL " + call + " AS mv_row";
        // For a function returning plain values the alias names the value itself, so a set of
        // integers becomes [1,2] rather than a list of objects.
        const QByteArray value = function.returnsComposite ? "mv_row.*" : "mv_row";
        if (function.returnsSet)
            return {"SELECT coalesce(json_agg(" + value + "), '[]'::json)::text" + source, std::move(params)};
        return {"SELECT row_to_json(mv_row.*)::text" + source, std::move(params)};
    }
    // A single plain value needs no row alias. If the function returns NULL, the result is SQL
    // NULL and not the text null.
    return {"SELECT to_json(" + call + ")::text" + from, std::move(params)};
}
