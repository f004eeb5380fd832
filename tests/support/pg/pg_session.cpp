#include "tests/support/pg/pg_session.h"

#include <QJsonDocument>
#include <QRegularExpression>

#include <memory>
#include <vector>

namespace {

using ResultPtr = std::unique_ptr<PGresult, decltype(&PQclear)>;

// Type oids of pg_type.
constexpr Oid kBool = 16, kInt8 = 20, kInt2 = 21, kInt4 = 23, kOid = 26, kJson = 114,
              kFloat4 = 700, kFloat8 = 701, kNumeric = 1700, kJsonb = 3802;

QJsonValue parseJson(const QByteArray &text) {
    // QJsonDocument takes only arrays and objects at the top.
    const QJsonDocument doc = QJsonDocument::fromJson('[' + text + ']');
    return doc.array().isEmpty() ? QJsonValue(QString::fromUtf8(text)) : doc.array().at(0);
}

QJsonValue cell(const PGresult *r, int row, int col) {
    if (PQgetisnull(r, row, col)) return QJsonValue::Null;
    const QByteArray text(PQgetvalue(r, row, col), PQgetlength(r, row, col));
    switch (PQftype(r, col)) {
    case kBool: return text == "t";
    case kInt2: case kInt4: case kInt8: case kOid: case kFloat4: case kFloat8: case kNumeric:
        return text.toDouble();
    case kJson: case kJsonb: return parseJson(text);
    default: return QString::fromUtf8(text);
    }
}

PgResult toResult(PGconn *conn, const PGresult *r) {
    PgResult out;
    const ExecStatusType status = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
    out.ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
    if (!out.ok) {
        const char *primary = r ? PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
        const char *state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
        out.error = QString::fromUtf8(primary ? primary : PQerrorMessage(conn)).trimmed();
        out.sqlState = QString::fromLatin1(state ? state : "");
        return out;
    }
    out.affected = QByteArray(PQcmdTuples(const_cast<PGresult *>(r))).toInt();
    const int columns = PQnfields(r);
    for (int col = 0; col < columns; ++col) out.columns << QString::fromUtf8(PQfname(r, col));
    for (int row = 0; row < PQntuples(r); ++row) {
        QJsonObject obj;
        for (int col = 0; col < columns; ++col) obj.insert(out.columns.at(col), cell(r, row, col));
        out.rows.append(obj);
    }
    return out;
}

} // namespace

QJsonValue PgResult::scalar() const {
    if (rows.isEmpty() || columns.isEmpty()) return QJsonValue::Null;
    return rows.first().toObject().value(columns.first());
}

PgSession::PgSession(const QByteArray &conninfo) : m_conn(PQconnectdb(conninfo.constData())) {
    if (isOpen()) PQexec(m_conn, "SET client_min_messages = warning");
}

PgSession::~PgSession() {
    if (m_conn) PQfinish(m_conn);
}

bool PgSession::isOpen() const { return m_conn && PQstatus(m_conn) == CONNECTION_OK; }

QString PgSession::error() const {
    return m_conn ? QString::fromUtf8(PQerrorMessage(m_conn)).trimmed() : QStringLiteral("no connection");
}

PgResult PgSession::exec(const QString &sql, const QVariantList &params) const {
    std::vector<QByteArray> storage;
    std::vector<const char *> values;
    storage.reserve(params.size());
    for (const QVariant &p : params) {
        if (p.isNull()) {
            values.push_back(nullptr);
        } else {
            storage.push_back(p.toString().toUtf8());
            values.push_back(storage.back().constData());
        }
    }
    const QByteArray text = sql.toUtf8();
    ResultPtr r(PQexecParams(m_conn, text.constData(), int(values.size()), nullptr,
                             values.empty() ? nullptr : values.data(), nullptr, nullptr, 0),
                &PQclear);
    return toResult(m_conn, r.get());
}

PgResult PgSession::execAs(const QString &role, const QJsonObject &claims, const QString &sql,
                           const QVariantList &params) const {
    static const QRegularExpression roleName(QStringLiteral("^[a-z_]+$"));
    if (!roleName.match(role).hasMatch()) {
        PgResult bad;
        bad.error = QStringLiteral("bad role name");
        return bad;
    }
    const PgResult begin = exec(QStringLiteral("BEGIN"));
    if (!begin.ok) return begin;
    const PgResult setup = exec(QStringLiteral("SELECT set_config('request.jwt.claims', $1, true)"),
                                {QString::fromUtf8(QJsonDocument(claims).toJson(QJsonDocument::Compact))});
    const PgResult setRole = exec(QStringLiteral("SET LOCAL ROLE ") + role);
    if (!setup.ok || !setRole.ok) {
        exec(QStringLiteral("ROLLBACK"));
        return setup.ok ? setRole : setup;
    }
    PgResult result = exec(sql, params);
    const PgResult end = exec(result.ok ? QStringLiteral("COMMIT") : QStringLiteral("ROLLBACK"));
    if (result.ok && !end.ok) return end;
    return result;
}

PgResult PgSession::rpcAs(const QString &role, const QJsonObject &claims, const QString &function,
                          const QJsonObject &args) const {
    static const QRegularExpression identifier(QStringLiteral("^[a-z_][a-z0-9_]*(\\.[a-z_][a-z0-9_]*)?$"));
    if (!identifier.match(function).hasMatch()) {
        PgResult bad;
        bad.error = QStringLiteral("bad function name");
        return bad;
    }
    QStringList named;
    QVariantList params;
    for (auto it = args.begin(); it != args.end(); ++it) {
        if (!identifier.match(it.key()).hasMatch()) {
            PgResult bad;
            bad.error = QStringLiteral("bad argument name");
            return bad;
        }
        named << QStringLiteral("%1 => $%2").arg(it.key()).arg(params.size() + 1);
        const QJsonValue v = it.value();
        if (v.isNull() || v.isUndefined()) params << QVariant();
        else if (v.isString()) params << v.toString();
        else if (v.isBool()) params << (v.toBool() ? QStringLiteral("true") : QStringLiteral("false"));
        else if (v.isDouble()) params << QString::number(v.toDouble(), 'g', 17);
        else params << QString::fromUtf8(v.isObject() ? QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact)
                                                       : QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
    }
    const QString qualified = function.contains(u'.') ? function : QStringLiteral("public.") + function;
    return execAs(role, claims, QStringLiteral("SELECT %1(%2) AS result").arg(qualified, named.join(u", ")),
                  params);
}
