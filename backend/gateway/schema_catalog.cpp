/*
 * Builds an in-memory picture of the `public` schema from PostgreSQL's system catalogue and
 * answers lookups against it. The reload runs one query per kind of object, has names aggregated
 * as JSON that a small helper unpacks, collects the results in locals and then moves them into the
 * members. The lookups hand out pointers into those members, so a pointer is good only until the
 * next reload or the end of the catalogue object. Nothing here takes a lock, so one instance must
 * not be reloaded while another thread reads it.
 */
#include "backend/gateway/schema_catalog.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

namespace {

// Name lists come back as json (arrays of names, or of [name, type] pairs), flattened in order.
QStringList jsonNames(const QByteArray &json) {
    // Pairs lose their brackets: [["id","uuid"],["name","text"]] becomes id, uuid, name, text,
    // which reload reads back two at a time. Text that is not a JSON array gives an empty list.
    QStringList out;
    const QJsonArray outer = QJsonDocument::fromJson(json).array();
    for (const QJsonValue &v : outer) {
        if (v.isArray()) {
            for (const QJsonValue &inner : v.toArray()) out << inner.toString();
        } else {
            out << v.toString();
        }
    }
    return out;
}

}  // namespace

// The match is exact, including case.
bool SchemaCatalog::Table::hasColumn(const QString &column) const {
    for (const Column &c : columns)
        if (c.name == column) return true;
    return false;
}

void SchemaCatalog::reload(PgConnection &db) {
    QHash<QString, Table> tables;
    {
        // relkind admits tables, views, materialized views, partitioned tables and foreign tables.
        // attnum > 0 leaves out system columns such as ctid, and attisdropped filters the entries
        // that dropped columns leave behind. A relation without columns yields '[]' instead of
        // NULL.
        PgQueryResult r = db.exec(R"SQL(
SELECT c.relname,
       coalesce((SELECT json_agg(json_build_array(a.attname, format_type(a.atttypid, a.atttypmod)) ORDER BY a.attnum)
                   FROM pg_attribute a
                  WHERE a.attrelid = c.oid AND a.attnum > 0 AND NOT a.attisdropped), '[]')
  FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace
 WHERE n.nspname = 'public' AND c.relkind IN ('r', 'v', 'm', 'p', 'f'))SQL");
        for (int i = 0; i < r.rows(); ++i) {
            Table t;
            t.name = r.text(i, 0);
            const QStringList pairs = jsonNames(r.bytes(i, 1));
            for (int k = 0; k + 1 < pairs.size(); k += 2) t.columns.push_back({pairs[k], pairs[k + 1]});
            tables.insert(t.name, t);
        }
    }
    {
        // Partial and expression indexes are left out because neither makes a plain column list
        // unique across the whole table. Ordering by k.ord keeps index order, so an index on (b,
        // a) gives b, a whatever the table's own order.
        PgQueryResult r = db.exec(R"SQL(
SELECT c.relname, i.indisprimary,
       (SELECT json_agg(a.attname ORDER BY k.ord)
          FROM unnest(i.indkey) WITH ORDINALITY AS k(attnum, ord)
          JOIN pg_attribute a ON a.attrelid = c.oid AND a.attnum = k.attnum)
  FROM pg_index i
  JOIN pg_class c ON c.oid = i.indrelid
  JOIN pg_namespace n ON n.oid = c.relnamespace
 WHERE n.nspname = 'public' AND i.indisunique AND i.indpred IS NULL AND i.indexprs IS NULL)SQL");
        for (int i = 0; i < r.rows(); ++i) {
            auto it = tables.find(r.text(i, 0));
            // The queries run one after another, so an index can name a relation the first result
            // did not hold; it is skipped rather than creating a table without columns.
            if (it == tables.end()) continue;
            const QStringList cols = jsonNames(r.bytes(i, 2));
            if (r.text(i, 1) == QLatin1String("t")) it->primaryKey = cols;
            it->uniqueKeys.push_back(cols);
        }
    }
    std::vector<ForeignKey> keys;
    {
        // Both column lists follow the position in the constraint, so fromColumns[i] references
        // toColumns[i] in composite keys too.
        PgQueryResult r = db.exec(R"SQL(
SELECT con.conname, src.relname, dst.relname,
       (SELECT json_agg(a.attname ORDER BY k.ord) FROM unnest(con.conkey) WITH ORDINALITY AS k(attnum, ord)
          JOIN pg_attribute a ON a.attrelid = con.conrelid AND a.attnum = k.attnum),
       (SELECT json_agg(a.attname ORDER BY k.ord) FROM unnest(con.confkey) WITH ORDINALITY AS k(attnum, ord)
          JOIN pg_attribute a ON a.attrelid = con.confrelid AND a.attnum = k.attnum)
  FROM pg_constraint con
  JOIN pg_class src ON src.oid = con.conrelid JOIN pg_namespace sn ON sn.oid = src.relnamespace
  JOIN pg_class dst ON dst.oid = con.confrelid JOIN pg_namespace dn ON dn.oid = dst.relnamespace
 WHERE con.contype = 'f' AND sn.nspname = 'public' AND dn.nspname = 'public')SQL");
        // Result column 3 is read before column 2 because ForeignKey holds the source columns
        // ahead of the target table.
        for (int i = 0; i < r.rows(); ++i)
            keys.push_back({r.text(i, 0), r.text(i, 1), jsonNames(r.bytes(i, 3)), r.text(i, 2),
                            jsonNames(r.bytes(i, 4))});
    }
    // Overloads share a name, so each name maps to a list. PostgreSQL leaves proallargtypes and
    // proargmodes null when a function has input arguments only; the coalesce calls then fall back
    // to proargtypes and mode 'i'.
    QHash<QString, std::vector<Function>> functions;
    {
        // Input arguments only (IN, INOUT, VARIADIC); defaults belong to the last ones.
        PgQueryResult r = db.exec(R"SQL(
SELECT p.proname, p.proretset, format_type(p.prorettype, NULL), t.typtype, p.pronargdefaults, p.provariadic <> 0,
       coalesce((SELECT json_agg(json_build_array(coalesce(p.proargnames[k.ord], ''), format_type(k.typ, NULL)) ORDER BY k.ord)
                   FROM unnest(coalesce(p.proallargtypes, p.proargtypes::oid[])) WITH ORDINALITY AS k(typ, ord)
                  WHERE coalesce(p.proargmodes[k.ord], 'i') IN ('i', 'b', 'v')), '[]')
  FROM pg_proc p
  JOIN pg_namespace n ON n.oid = p.pronamespace
  JOIN pg_type t ON t.oid = p.prorettype
 WHERE n.nspname = 'public' AND p.prokind = 'f')SQL");
        for (int i = 0; i < r.rows(); ++i) {
            Function f;
            f.name = r.text(i, 0);
            f.returnsSet = r.text(i, 1) == QLatin1String("t");
            f.returnType = r.text(i, 2);
            const QString typtype = r.text(i, 3);
            f.returnsVoid = f.returnType == QLatin1String("void");
            f.returnsComposite = typtype == QLatin1String("c") || f.returnType == QLatin1String("record");
            const int defaults = r.text(i, 4).toInt();
            f.variadic = r.text(i, 5) == QLatin1String("t");
            const QStringList pairs = jsonNames(r.bytes(i, 6));
            for (int k = 0; k + 1 < pairs.size(); k += 2) f.arguments.push_back({pairs[k], pairs[k + 1], false});
            // Marks from the end: with 3 arguments and 2 defaults, indexes 2 and 1 are marked and
            // 0 stays required.
            for (int k = 0; k < defaults && k < static_cast<int>(f.arguments.size()); ++k)
                f.arguments[f.arguments.size() - 1 - k].hasDefault = true;
            functions[f.name].push_back(f);
        }
    }
    // Only functions whose inputs are exactly (jsonb, text, text) count. hasWriteFunction compares
    // a table name with these names, so a write function must be named after its table.
    QSet<QString> writers;
    {
        PgQueryResult r = db.exec(R"SQL(
SELECT p.proname FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace
 WHERE n.nspname = 'app_write' AND p.prokind = 'f'
   AND p.pronargs = 3 AND p.proargtypes[0] = 'jsonb'::regtype AND p.proargtypes[1] = 'text'::regtype
   AND p.proargtypes[2] = 'text'::regtype)SQL");
        for (int i = 0; i < r.rows(); ++i) writers.insert(r.text(i, 0));
    }
    // Members change only from here on, so a query that throws above leaves the previous contents
    // in place.
    m_tables = std::move(tables);
    m_foreignKeys = std::move(keys);
    m_functions = std::move(functions);
    m_writeFunctions = std::move(writers);
    m_roleSettings = PgRoleSettings::load(db);
}

const SchemaCatalog::Table *SchemaCatalog::table(const QString &name) const {
    // An unknown name gives nullptr, which callers must check before use.
    auto it = m_tables.constFind(name);
    return it == m_tables.constEnd() ? nullptr : &*it;
}

std::vector<const SchemaCatalog::Function *> SchemaCatalog::functions(const QString &name) const {
    // Returns every overload of the name, or an empty list; choosing between them by arguments is
    // up to the caller.
    std::vector<const Function *> out;
    auto it = m_functions.constFind(name);
    if (it != m_functions.constEnd())
        for (const Function &f : *it) out.push_back(&f);
    return out;
}

std::vector<const SchemaCatalog::ForeignKey *> SchemaCatalog::foreignKeys(const QString &a, const QString &b) const {
    std::vector<const ForeignKey *> out;
    // Two tables may be linked by several keys, and all are returned. A key from a table to itself
    // satisfies both halves of the test when a == b, yet is added once.
    for (const ForeignKey &k : m_foreignKeys)
        if ((k.fromTable == a && k.toTable == b) || (k.fromTable == b && k.toTable == a)) out.push_back(&k);
    return out;
}
