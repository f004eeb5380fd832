#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>
#include <variant>
#include <vector>

// The PostgREST URL grammar the gateway understands, parsed into plain values. Nothing here
// knows the schema: names are checked against the catalogue when SQL is built.
namespace postgrest {

struct SelectItem {
    enum class Kind { Star, Column, Embed };
    Kind kind = Kind::Column;
    QString name;       // column, or related table
    QString alias;      // key in the answer; empty = name
    QStringList hints;  // embed: "!fk_name" / "!column" disambiguation
    bool inner = false; // embed: "!inner" keeps only parents with a matching row
    std::vector<SelectItem> children;

    QString outputName() const { return alias.isEmpty() ? name : alias; }
};

struct Filter {
    QString column;
    QString op;        // eq neq gt gte lt lte like ilike in is
    QString value;     // operand (like/ilike with '*' already turned into '%')
    QStringList list;  // operands of in
    bool negated = false;
};

struct Condition;
struct LogicGroup {
    bool isOr = false;
    bool negated = false;
    std::vector<Condition> children;
};

struct Condition {
    std::variant<Filter, LogicGroup> node;
};

struct OrderTerm {
    QString column;
    bool descending = false;
    std::optional<bool> nullsFirst;
};

// Filters, order and paging of one node of the select tree.
struct NodeParams {
    std::vector<Condition> conditions;  // all must hold
    std::vector<OrderTerm> order;
    std::optional<qint64> limit;
    std::optional<qint64> offset;
};

struct Query {
    bool hasSelect = false;
    std::vector<SelectItem> select;  // "*" when not given
    // Keyed by the embed path ("" for the table itself, "stores", "stores.owner", ...); each
    // path element is an embed's alias or name.
    QHash<QString, NodeParams> params;
    QStringList onConflict;
    std::optional<QStringList> columns;
    // Keys that are not filters but are passed by name (rpc arguments on GET).
    QList<QPair<QString, QString>> plainPairs;

    const NodeParams *node(const QString &path) const;
};

// Throws RestError (400 PGRST100) on a malformed query string. With `forRpc` every key that is
// not a reserved word is taken as an argument (plainPairs), not a filter.
Query parseQuery(const QByteArray &rawQuery, bool forRpc = false);

std::vector<SelectItem> parseSelect(const QString &text);
std::vector<OrderTerm> parseOrder(const QString &text);
Condition parseFilter(const QString &column, const QString &value);
LogicGroup parseLogic(const QString &key, const QString &value, bool isOr, bool negated);

}  // namespace postgrest
