#include "backend/realtime/change_feed.h"

#include <QByteArrayList>
#include <QJsonDocument>
#include <QObject>
#include <QSocketNotifier>
#include <QtDebug>
#include <algorithm>

#include <libpq-fe.h>

namespace {

constexpr char kChannel[] = "melvora_realtime";

struct ResultDeleter {
    void operator()(PGresult *r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

bool succeeded(const Result &r) {
    if (!r) return false;
    const auto s = PQresultStatus(r.get());
    return s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK;
}

QString text(const Result &r, int row, int col) {
    return QString::fromUtf8(PQgetvalue(r.get(), row, col));
}

QString quoteIdent(const QString &name) {
    QString q = name;
    q.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

QHash<QString, QString> textMap(const char *json) {
    QHash<QString, QString> out;
    const QJsonObject o = QJsonDocument::fromJson(QByteArray(json)).object();
    for (auto it = o.begin(); it != o.end(); ++it)
        if (it.value().isString()) out.insert(it.key(), it.value().toString());
    return out;
}

// One row change shaped as the "data" of a postgres_changes message, with every column also in
// its text form so filters and key look-ups compare PostgreSQL's own rendering.
constexpr char kReadChange[] = R"SQL(
SELECT c.id, c.tbl, c.op,
  (jsonb_build_object(
     'type', c.op, 'schema', 'public', 'table', c.tbl,
     'commit_timestamp', to_char(c.committed_at AT TIME ZONE 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.US"Z"'),
     'columns', COALESCE((
        SELECT jsonb_agg(jsonb_build_object('name', a.attname, 'type', t.typname) ORDER BY a.attnum)
        FROM pg_class k
        JOIN pg_namespace n ON n.oid = k.relnamespace
        JOIN pg_attribute a ON a.attrelid = k.oid
        JOIN pg_type t ON t.oid = a.atttypid
        WHERE n.nspname = 'public' AND k.relname = c.tbl AND a.attnum > 0 AND NOT a.attisdropped),
        '[]'::jsonb),
     'errors', NULL)
   || CASE WHEN c.op <> 'DELETE' THEN jsonb_build_object('record', c.record) ELSE '{}'::jsonb END
   || CASE WHEN c.op <> 'INSERT' THEN jsonb_build_object('old_record', c.old_record) ELSE '{}'::jsonb END
  )::text,
  COALESCE((SELECT jsonb_object_agg(key, value) FROM jsonb_each_text(c.record)), '{}'::jsonb)::text,
  COALESCE((SELECT jsonb_object_agg(key, value) FROM jsonb_each_text(c.old_record)), '{}'::jsonb)::text
FROM app_private.realtime_changes c
WHERE c.id = ANY ($1::bigint[])
)SQL";

constexpr char kColumns[] = R"SQL(
SELECT a.attname
FROM pg_class c
JOIN pg_namespace n ON n.oid = c.relnamespace
JOIN pg_attribute a ON a.attrelid = c.oid
WHERE n.nspname = 'public' AND c.relname = $1 AND c.relkind IN ('r', 'p')
  AND a.attnum > 0 AND NOT a.attisdropped
ORDER BY a.attnum
)SQL";

constexpr char kPrimaryKey[] = R"SQL(
SELECT a.attname
FROM pg_index i
JOIN pg_class c ON c.oid = i.indrelid
JOIN pg_namespace n ON n.oid = c.relnamespace
JOIN pg_attribute a ON a.attrelid = c.oid AND a.attnum = ANY (i.indkey)
WHERE n.nspname = 'public' AND c.relname = $1 AND i.indisprimary
ORDER BY array_position(i.indkey::int2[], a.attnum)
)SQL";

}  // namespace

struct ChangeFeed::Private {
    QString conninfo;
    PGconn *conn = nullptr;
    std::unique_ptr<QSocketNotifier> notifier;
    ChangeHandler onChange;
    LostHandler onLost;
    QHash<QString, QStringList> primaryKeys;
    bool lostQueued = false;
    QObject context;  // pending queued calls die with the feed

    Result exec(const char *sql, const QByteArrayList &params = {}) {
        if (!conn) return nullptr;
        std::vector<const char *> values;
        std::vector<int> lengths;
        values.reserve(params.size());
        lengths.reserve(params.size());
        for (const QByteArray &p : params) {
            values.push_back(p.constData());
            lengths.push_back(int(p.size()));
        }
        Result r(PQexecParams(conn, sql, int(params.size()), nullptr, values.data(),
                              lengths.data(), nullptr, 0));
        // A token without the table's SELECT grant is an expected "no", not a fault.
        if (!succeeded(r) && PQstatus(conn) == CONNECTION_OK
            && qstrcmp(PQresultErrorField(r.get(), PG_DIAG_SQLSTATE), "42501") != 0)
            qWarning().noquote() << "[Realtime] query failed:" << PQerrorMessage(conn);
        return r;
    }

    void close() {
        // May run inside the notifier's own signal: disable now, delete on the next turn.
        if (notifier) {
            notifier->setEnabled(false);
            notifier.release()->deleteLater();
        }
        if (conn) PQfinish(conn);
        conn = nullptr;
    }

    // The hub hears about a lost connection on the next turn of the event loop, never from
    // inside one of its own calls.
    void checkAlive() {
        if (!conn || PQstatus(conn) == CONNECTION_OK) return;
        qWarning().noquote() << "[Realtime] database connection lost:" << PQerrorMessage(conn);
        close();
        if (lostQueued) return;
        lostQueued = true;
        QMetaObject::invokeMethod(&context, [this] {
            lostQueued = false;
            if (onLost) onLost();
        }, Qt::QueuedConnection);
    }

    void onReadable() {
        if (!conn) return;
        if (!PQconsumeInput(conn)) {
            checkAlive();
            return;
        }
        drain();
        checkAlive();
    }

    void drain() {
        while (conn) {
            QList<qint64> ids;
            while (PGnotify *n = PQnotifies(conn)) {
                if (qstrcmp(n->relname, kChannel) == 0) {
                    bool ok = false;
                    const qint64 id = QByteArray(n->extra).toLongLong(&ok);
                    if (ok) ids.append(id);
                }
                PQfreemem(n);
            }
            if (ids.isEmpty()) return;
            for (const RowChange &change : readChanges(ids)) {
                if (onChange) onChange(change);
                if (!conn || PQstatus(conn) != CONNECTION_OK) return;
            }
        }
    }

    // One round trip for every change a wake-up brought, kept in notification (commit) order.
    std::vector<RowChange> readChanges(const QList<qint64> &ids) {
        QByteArray list = "{";
        for (qint64 id : ids) list += (list.size() > 1 ? "," : "") + QByteArray::number(id);
        Result r = exec(kReadChange, {list + '}'});
        std::vector<RowChange> out;
        if (!succeeded(r)) return out;
        QHash<qint64, int> position;
        for (int i = 0; i < ids.size(); ++i) position.insert(ids[i], i);
        for (int i = 0; i < PQntuples(r.get()); ++i) {
            RowChange c;
            c.id = QByteArray(PQgetvalue(r.get(), i, 0)).toLongLong();
            c.table = text(r, i, 1);
            c.op = text(r, i, 2);
            c.data = QByteArray(PQgetvalue(r.get(), i, 3));
            c.record = textMap(PQgetvalue(r.get(), i, 4));
            c.oldRecord = textMap(PQgetvalue(r.get(), i, 5));
            out.push_back(std::move(c));
        }
        std::sort(out.begin(), out.end(), [&](const RowChange &a, const RowChange &b) {
            return position.value(a.id) < position.value(b.id);
        });
        return out;
    }

    QStringList primaryKey(const QString &table) {
        auto it = primaryKeys.constFind(table);
        if (it != primaryKeys.constEnd()) return *it;
        Result r = exec(kPrimaryKey, {table.toUtf8()});
        if (!succeeded(r)) return {};
        QStringList cols;
        for (int i = 0; i < PQntuples(r.get()); ++i) cols << text(r, i, 0);
        if (!cols.isEmpty()) primaryKeys.insert(table, cols);
        return cols;
    }

    // Runs `body` in a transaction that the row-level policies see as the token's own request,
    // then rolls it back.
    bool asToken(const QJsonObject &claims, const std::function<bool()> &body) {
        if (!conn) return false;
        const QByteArray role = claims.value(QLatin1String("role")).toString() == QLatin1String("anon")
                                    ? QByteArray("anon")
                                    : QByteArray("authenticated");
        if (!succeeded(exec("BEGIN"))) return false;
        bool answer = false;
        if (succeeded(exec("SELECT set_config('role', $1, true), "
                           "set_config('request.jwt.claims', $2, true)",
                           {role, QJsonDocument(claims).toJson(QJsonDocument::Compact)})))
            answer = body();
        exec("ROLLBACK");
        return answer;
    }
};

ChangeFeed::ChangeFeed(QString conninfo) : m_d(std::make_unique<Private>()) {
    m_d->conninfo = std::move(conninfo);
}

ChangeFeed::~ChangeFeed() { m_d->close(); }

void ChangeFeed::setHandlers(ChangeHandler onChange, LostHandler onLost) {
    m_d->onChange = std::move(onChange);
    m_d->onLost = std::move(onLost);
}

bool ChangeFeed::start(QString *error) {
    if (isConnected()) return true;
    m_d->close();
    m_d->primaryKeys.clear();
    m_d->conn = PQconnectdb(m_d->conninfo.toUtf8().constData());
    auto fail = [&](const QString &what) {
        if (error) *error = what + QString::fromUtf8(PQerrorMessage(m_d->conn)).trimmed();
        m_d->close();
        return false;
    };
    if (PQstatus(m_d->conn) != CONNECTION_OK) return fail(QStringLiteral("connect: "));
    if (!succeeded(m_d->exec("LISTEN melvora_realtime"))) return fail(QStringLiteral("listen: "));
    m_d->notifier = std::make_unique<QSocketNotifier>(PQsocket(m_d->conn), QSocketNotifier::Read);
    QObject::connect(m_d->notifier.get(), &QSocketNotifier::activated, &m_d->context,
                     [d = m_d.get()] { d->onReadable(); });
    return true;
}

bool ChangeFeed::isConnected() const {
    return m_d->conn && PQstatus(m_d->conn) == CONNECTION_OK;
}

std::optional<QStringList> ChangeFeed::tableColumns(const QString &table) {
    Result r = m_d->exec(kColumns, {table.toUtf8()});
    m_d->checkAlive();
    if (!succeeded(r) || PQntuples(r.get()) == 0) return std::nullopt;
    QStringList cols;
    for (int i = 0; i < PQntuples(r.get()); ++i) cols << text(r, i, 0);
    return cols;
}

bool ChangeFeed::mayRead(const RowChange &change, const QJsonObject &claims) {
    if (change.op == QLatin1String("DELETE")) {
        const QString store = claims.value(QLatin1String("store_id")).toString();
        const QString sub = claims.value(QLatin1String("sub")).toString();
        const QString oldStore = change.oldRecord.value(QStringLiteral("store_id"));
        const QString oldUser = change.oldRecord.value(QStringLiteral("user_id"));
        return (!store.isEmpty() && oldStore == store) || (!sub.isEmpty() && oldUser == sub);
    }
    const QStringList key = m_d->primaryKey(change.table);
    if (key.isEmpty()) return false;
    QString sql = QStringLiteral("SELECT 1 FROM public.%1 WHERE ").arg(quoteIdent(change.table));
    QByteArrayList values;
    for (int i = 0; i < key.size(); ++i) {
        auto it = change.record.constFind(key[i]);
        if (it == change.record.constEnd()) return false;
        if (i) sql += QLatin1String(" AND ");
        sql += QStringLiteral("%1 = $%2").arg(quoteIdent(key[i])).arg(i + 1);
        values << it->toUtf8();
    }
    sql += QLatin1String(" LIMIT 1");
    const QByteArray query = sql.toUtf8();
    return m_d->asToken(claims, [&] {
        Result r = m_d->exec(query.constData(), values);
        return succeeded(r) && PQntuples(r.get()) > 0;
    });
}

bool ChangeFeed::isMember(const QJsonObject &claims) {
    const bool answer = m_d->asToken(claims, [&] {
        Result r = m_d->exec("SELECT app.is_member()");
        return succeeded(r) && PQntuples(r.get()) == 1 && qstrcmp(PQgetvalue(r.get(), 0, 0), "t") == 0;
    });
    m_d->checkAlive();
    return answer;
}

void ChangeFeed::pruneOld() {
    m_d->exec("DELETE FROM app_private.realtime_changes WHERE committed_at < now() - interval '10 minutes'");
    m_d->checkAlive();
}
