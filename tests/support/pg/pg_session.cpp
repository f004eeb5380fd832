/*
 * Runs SQL for tests and turns what the backend's connection classes return or throw into plain
 * result values. A remote call is checked and built into a SELECT with named arguments, then
 * handed to the role-switching call, which runs it in a caller transaction; plain statements go
 * straight to the connection. Both ways bind parameters as text and convert rows to JSON by column
 * type. A PgError never leaves this class: it becomes a result with ok false, or the stored error
 * when connecting fails.
 */
#include "tests/support/pg/pg_session.h"

#include "backend/pg/caller_transaction.h"
#include "backend/pg/pg_connection.h"

#include <QJsonDocument>
#include <QRegularExpression>

namespace {

// Type oids of pg_type.
constexpr Oid kBool = 16, kInt8 = 20, kInt2 = 21, kInt4 = 23, kOid = 26, kJson = 114,
              kFloat4 = 700, kFloat8 = 701, kNumeric = 1700, kJsonb = 3802;

// Wrapping the text in brackets lets a bare scalar parse: 5 becomes [5], and its first element is
// the number 5. Text that does not parse comes back as a plain string.
QJsonValue parseJson(const QByteArray &text) {
    // QJsonDocument takes only arrays and objects at the top.
    const QJsonDocument doc = QJsonDocument::fromJson('[' + text + ']');
    return doc.array().isEmpty() ? QJsonValue(QString::fromUtf8(text)) : doc.array().at(0);
}

QJsonValue cell(const PgQueryResult &r, int row, int col) {
    if (r.isNull(row, col)) return QJsonValue::Null;
    const QByteArray text = r.bytes(row, col);
    switch (r.columnType(col)) {
    case kBool: return text == "t";
    // Numbers become doubles, which hold integers exactly only up to 2^53. A test that needs every
    // digit of a larger int8 or numeric should cast it to text in the SQL.
    case kInt2: case kInt4: case kInt8: case kOid: case kFloat4: case kFloat8: case kNumeric:
        return text.toDouble();
    case kJson: case kJsonb: return parseJson(text);
    default: return QString::fromUtf8(text);
    }
}

PgResult toResult(const PgQueryResult &r) {
    PgResult out;
    out.ok = true;
    out.affected = int(r.affectedRows());
    const int columns = r.columns();
    for (int col = 0; col < columns; ++col) out.columns << r.columnName(col);
    for (int row = 0; row < r.rows(); ++row) {
        QJsonObject obj;
        // Rows are keyed by name, so of two columns with the same name only the last value is
        // kept; give them aliases in the query.
        for (int col = 0; col < columns; ++col) obj.insert(out.columns.at(col), cell(r, row, col));
        out.rows.append(obj);
    }
    return out;
}

PgResult failed(const PgError &e) {
    PgResult out;
    out.error = e.message;
    out.sqlState = e.sqlstate;
    return out;
}

// Values are sent as text and the server converts them to the parameter's type: the integer 45000
// goes as "45000", a bool as "true" or "false".
PgParams toParams(const QVariantList &params) {
    PgParams out;
    for (const QVariant &p : params) {
        if (p.isNull()) out.push_back(std::nullopt);
        else out.push_back(p.toString().toUtf8());
    }
    return out;
}

} // namespace

QJsonValue PgResult::scalar() const {
    if (rows.isEmpty() || columns.isEmpty()) return QJsonValue::Null;
    return rows.first().toObject().value(columns.first());
}

// A failed connection does not throw. It leaves m_conn null and keeps the message, so callers test
// isOpen() before relying on the session, and connection() must not be used without it.
PgSession::PgSession(const QByteArray &conninfo) {
    try {
        m_conn = std::make_unique<PgConnection>(QString::fromUtf8(conninfo), "melvora-tests");
        m_conn->execScript("SET client_min_messages = warning");
    } catch (const PgError &e) {
        m_conn.reset();
        m_error = e.message;
    }
}

// Defined here because the header only forward-declares PgConnection, and unique_ptr needs the
// complete type to delete it.
PgSession::~PgSession() = default;

bool PgSession::isOpen() const { return m_conn && m_conn->isOk(); }

PGconn *PgSession::handle() const { return m_conn ? m_conn->raw() : nullptr; }

QString PgSession::error() const {
    if (!m_conn) return m_error.isEmpty() ? QStringLiteral("no connection") : m_error;
    return QString::fromUtf8(PQerrorMessage(m_conn->raw())).trimmed();
}

PgResult PgSession::exec(const QString &sql, const QVariantList &params) const {
    // Without a connection the statement fails like any other, with the SQLSTATE for a connection
    // that could not be established.
    if (!m_conn) return failed(PgError(QStringLiteral("08001"), error()));
    try {
        return toResult(m_conn->exec(sql.toUtf8(), toParams(params)));
    } catch (const PgError &e) {
        return failed(e);
    }
}

PgResult PgSession::execAs(const QString &role, const QJsonObject &claims, const QString &sql,
                           const QVariantList &params, const QJsonObject &headers) const {
    // Only lower-case letters and underscores pass. A refused name is reported without an
    // SQLSTATE, as the server was never asked.
    static const QRegularExpression roleName(QStringLiteral("^[a-z_]+$"));
    if (!roleName.match(role).hasMatch()) {
        PgResult bad;
        bad.error = QStringLiteral("bad role name");
        return bad;
    }
    if (!m_conn) return failed(PgError(QStringLiteral("08001"), error()));
    PgCaller caller;
    caller.role = role.toUtf8();
    caller.claims = QJsonDocument(claims).toJson(QJsonDocument::Compact);
    caller.headers = QJsonDocument(headers).toJson(QJsonDocument::Compact);
    try {
        // The list holds a single statement, so front() is its result. An error thrown on the way
        // leaves through the catch below, after tx has been destroyed.
        CallerTransaction tx(*m_conn, &caller, false);
        return toResult(std::move(tx.run({{sql.toUtf8(), toParams(params), false}}, true).front()));
    } catch (const PgError &e) {
        return failed(e);
    }
}

// Builds the call from the keys of `args`: {"p_a": 1, "p_b": null} for f becomes "SELECT
// public.f(p_a => $1, p_b => $2) AS result". Arguments are matched by name, so the sorted order of
// a QJsonObject does no harm, and a key left out takes the function's default.
PgResult PgSession::rpcAs(const QString &role, const QJsonObject &claims, const QString &function,
                          const QJsonObject &args, const QJsonObject &headers) const {
    static const QRegularExpression identifier(QStringLiteral("^[a-z_][a-z0-9_]*(\\.[a-z_][a-z0-9_]*)?$"));
    if (!identifier.match(function).hasMatch()) {
        PgResult bad;
        bad.error = QStringLiteral("bad function name");
        return bad;
    }
    QStringList named;
    QVariantList params;
    for (auto it = args.begin(); it != args.end(); ++it) {
        // Names become part of the SQL text, where nothing can be bound, so each is checked; the
        // values are bound.
        if (!identifier.match(it.key()).hasMatch()) {
            PgResult bad;
            bad.error = QStringLiteral("bad argument name");
            return bad;
        }
        named << QStringLiteral("%1 => $%2").arg(it.key()).arg(params.size() + 1);
        const QJsonValue v = it.value();
        // A null is still passed as an argument, which differs from leaving the key out: the
        // function's default is not used.
        if (v.isNull() || v.isUndefined()) params << QVariant();
        else if (v.isString()) params << v.toString();
        else if (v.isBool()) params << (v.toBool() ? QStringLiteral("true") : QStringLiteral("false"));
        else if (v.isDouble()) params << QString::number(v.toDouble(), 'g', 17);
        else params << QString::fromUtf8(v.isObject() ? QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact)
                                                       : QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
    }
    // An unqualified name is looked up in public whatever the role's search_path; "app.member_can"
    // would be kept as it is.
    const QString qualified = function.contains(u'.') ? function : QStringLiteral("public.") + function;
    return execAs(role, claims, QStringLiteral("SELECT %1(%2) AS result").arg(qualified, named.join(u", ")),
                  params, headers);
}
