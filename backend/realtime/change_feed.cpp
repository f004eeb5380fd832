/*
 * Listens on a PostgreSQL channel for ids of row changes, reads those changes and answers which
 * callers may see them. Worker does the database work on its own thread: a readable socket wakes
 * onReadable(), drain() collects ids, and readChanges() fetches the rows that onChange posts to
 * the ChangeFeed's thread. Questions travel the other way through ask(), which queues a job and
 * posts its answer back, while start() and isMemberNow() block. Both paths share one connection,
 * so notifications are drained after each question too. A lost connection is closed and reported,
 * and stays down until start() is called again.
 */
#include "backend/realtime/change_feed.h"

#include <QJsonDocument>
#include <QSocketNotifier>
#include <QThread>
#include <QtDebug>
#include <algorithm>

#include <libpq-fe.h>

#include "backend/pg/caller_transaction.h"
#include "backend/pg/pg_connection.h"

namespace {

// start() spells this name out again in its LISTEN; the two must match or drain() ignores every
// notification.
constexpr char kChannel[] = "melvora_realtime";
// The row check of a table without row-level security: its SELECT grant is all there is to it,
// so no statement is sent.
const QByteArray kEveryRow = QByteArrayLiteral("true");

QHash<QString, QString> textMap(const QByteArray &json) {
    QHash<QString, QString> out;
    const QJsonObject o = QJsonDocument::fromJson(json).object();
    for (auto it = o.begin(); it != o.end(); ++it)
        if (it.value().isString()) out.insert(it.key(), it.value().toString());
    return out;
}

QByteArray quoteIdent(const QString &name) {
    QString q = name;
    q.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return '"' + q.toUtf8() + '"';
}

QByteArray roleOf(const QJsonObject &claims) {
    return claims.value(QLatin1String("role")).toString() == QLatin1String("anon") ? QByteArray("anon")
                                                                                   : QByteArray("authenticated");
}

// An item of another length turns into NULL instead of being dropped, so both arrays sent by
// members() keep their positions: "x" followed by an id gives {NULL,id}.
QByteArray uuidArray(const std::vector<QString> &items) {
    QByteArray out = "{";
    for (size_t i = 0; i < items.size(); ++i) {
        const bool uuid = items[i].size() == 36 && !items[i].contains(QLatin1Char('"'));
        out += (i ? "," : "") + (uuid ? items[i].toLatin1() : QByteArray("NULL"));
    }
    return out + '}';
}

}  // namespace

// Once the thread runs, its fields are touched only there and need no lock; other threads get in
// through invokeMethod. The flag behind `connected` is shared, hence atomic.
struct ChangeFeed::Worker : QObject {
    QString conninfo;
    std::unique_ptr<PgConnection> db;
    std::unique_ptr<QSocketNotifier> notifier;
    PgRoleSettings roleSettings;
    std::function<void(RowChange)> onChange;  // both run on the feed's thread
    std::function<void()> onLost;
    std::atomic<bool> *connected = nullptr;
    // This and the two maps below fill on demand and are emptied when start() reconnects, so a
    // cached answer lasts as long as the connection, even if the schema, a policy or a grant
    // changes.
    QHash<QString, QStringList> columns;
    QHash<QByteArray, std::optional<QByteArray>> rowChecks;  // role + table -> SQL (none: never)
    QHash<QByteArray, bool> mayReadTable;                       // role + table

    bool up() const { return db && db->isOk(); }

    void close() {
        // May run inside the notifier's own signal: disable now, delete on the next turn.
        if (notifier) {
            notifier->setEnabled(false);
            notifier.release()->deleteLater();
        }
        db.reset();
        *connected = false;
    }

    // Answers an empty string on success or when already connected, otherwise the error text, with
    // db left null.
    QString start() {
        if (up()) return {};
        close();
        columns.clear();
        rowChecks.clear();
        mayReadTable.clear();
        try {
            db = std::make_unique<PgConnection>(conninfo);
            db->execScript("LISTEN melvora_realtime");
            db->exec("SELECT app_gateway.realtime_prune()");
            roleSettings = PgRoleSettings::load(*db);
        } catch (const PgError &e) {
            db.reset();
            return e.message;
        }
        // A QSocketNotifier has to be created and used in the thread that owns it, so start() must
        // run on the worker's thread.
        notifier = std::make_unique<QSocketNotifier>(PQsocket(db->raw()), QSocketNotifier::Read);
        QObject::connect(notifier.get(), &QSocketNotifier::activated, this, [this] { onReadable(); });
        *connected = true;
        return {};
    }

    // Told once, on the next turn, never from inside one of the feed's own calls.
    void checkAlive() {
        if (!db || db->isOk()) return;
        // The message lives in the connection and has to be read before close(), which also leaves
        // db null and so stops a second report.
        qWarning().noquote() << "[Realtime] database connection lost:" << PQerrorMessage(db->raw());
        close();
        onLost();
    }

    void onReadable() {
        if (!db) return;
        // PQnotifies() does not read the socket itself; this call first moves the waiting bytes
        // into libpq.
        if (!PQconsumeInput(db->raw())) {
            checkAlive();
            return;
        }
        drain();
        checkAlive();
    }

    // A question's round trip reads whatever the server sent meanwhile, notifications too: they
    // wait in libpq's queue, and the socket, already read, would never wake the feed for them.
    void drainAfterQuestion() {
        drain();
        checkAlive();
    }

    // Repeats until a pass finds no id, since readChanges() is itself a query that can bring in
    // more: with 7 and 8 queued and 9 arriving meanwhile, a second pass reads 9. Other channels
    // and payloads that are not numbers are skipped.
    void drain() {
        while (up()) {
            QList<qint64> ids;
            while (PGnotify *n = PQnotifies(db->raw())) {
                if (qstrcmp(n->relname, kChannel) == 0) {
                    bool ok = false;
                    const qint64 id = QByteArray(n->extra).toLongLong(&ok);
                    if (ok) ids.append(id);
                }
                PQfreemem(n);
            }
            if (ids.isEmpty()) return;
            for (RowChange &change : readChanges(ids)) onChange(std::move(change));
        }
    }

    // One round trip for every change a wake-up brought, kept in notification (commit) order.
    std::vector<RowChange> readChanges(const QList<qint64> &ids) {
        QByteArray list = "{";
        for (qint64 id : ids) list += (list.size() > 1 ? "," : "") + QByteArray::number(id);
        std::vector<RowChange> out;
        try {
            const PgQueryResult r = db->exec("SELECT * FROM app_gateway.realtime_changes($1::bigint[])", {list + '}'});
            // The SQL function's row order is not relied on: ids 12, 9 get positions 0 and 1, so
            // 12 comes out first although 9 is smaller. An id without a row yields no change.
            QHash<qint64, int> position;
            for (int i = 0; i < ids.size(); ++i) position.insert(ids[i], i);
            for (int i = 0; i < r.rows(); ++i) {
                RowChange c;
                // SELECT * is read by position here, so realtime_changes() must keep its column
                // order.
                c.id = r.bytes(i, 0).toLongLong();
                c.table = r.text(i, 1);
                c.op = r.text(i, 2);
                c.data = r.bytes(i, 3);
                c.record = textMap(r.bytes(i, 4));
                c.oldRecord = textMap(r.bytes(i, 5));
                out.push_back(std::move(c));
            }
            std::sort(out.begin(), out.end(), [&](const RowChange &a, const RowChange &b) {
                return position.value(a.id) < position.value(b.id);
            });
        } catch (const PgError &e) {
            qWarning().noquote() << "[Realtime] reading changes failed:" << e.message;
        }
        return out;
    }

    std::optional<QStringList> tableColumns(const QString &table) {
        if (auto it = columns.constFind(table); it != columns.constEnd()) return *it;
        const PgQueryResult r = db->exec(R"SQL(
SELECT a.attname FROM pg_class c
JOIN pg_namespace n ON n.oid = c.relnamespace
JOIN pg_attribute a ON a.attrelid = c.oid
WHERE n.nspname = 'public' AND c.relname = $1 AND c.relkind IN ('r', 'p') AND a.attnum > 0 AND NOT a.attisdropped
ORDER BY a.attnum)SQL",
                                         {table.toUtf8()});
        // A miss is not cached, so a table created later is found by the next question.
        if (r.rows() == 0) return std::nullopt;
        QStringList cols;
        for (int i = 0; i < r.rows(); ++i) cols << r.text(i, 0);
        columns.insert(table, cols);
        return cols;
    }

    // A role without the table's SELECT grant would fail the whole batch; it reads nothing.
    bool roleMayRead(const QByteArray &role, const QString &table) {
        const QByteArray key = role + ':' + table.toUtf8();
        if (auto it = mayReadTable.constFind(key); it != mayReadTable.constEnd()) return *it;
        // has_table_privilege() parses the name as SQL does; unquoted, a mixed-case table would be
        // looked up in lower case.
        const bool may = db->exec("SELECT has_table_privilege($1, $2, 'SELECT')",
                                  {role, "public." + quoteIdent(table)})
                             .boolean(0, 0);
        mayReadTable.insert(key, may);
        return may;
    }

    // The table's read policies for `role`, evaluated on a row given as JSON: permissive ones
    // joined by OR, restrictive ones by AND, as row-level security does. The policies' text is
    // the schema's own, never anything a client sent.
    std::optional<QByteArray> rowCheck(const QByteArray &role, const QString &table) {
        // Three answers are possible: no value when no row may be read, kEveryRow when row-level
        // security is off, or a SELECT taking the row as $1. Security switched on without a
        // permissive policy gives no value, whatever restrictive ones exist; so does a table that
        // is not found.
        const QByteArray key = role + ':' + table.toUtf8();
        if (auto it = rowChecks.constFind(key); it != rowChecks.constEnd()) return *it;
        const PgQueryResult rls = db->exec(R"SQL(
SELECT c.relrowsecurity FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace
WHERE n.nspname = 'public' AND c.relname = $1)SQL",
                                           {table.toUtf8()});
        std::optional<QByteArray> sql;
        // The row is aliased with the table's own name, so a policy expression that writes
        // table.column resolves to the row given as JSON.
        const QByteArray alias = quoteIdent(table);
        const QByteArray source = "FROM jsonb_populate_record(NULL::public." + alias + ", $1::jsonb) AS " + alias;
        if (rls.rows() == 1 && !rls.boolean(0, 0)) {
            sql = kEveryRow;
        } else if (rls.rows() == 1) {
            const PgQueryResult p = db->exec(R"SQL(
SELECT pol.polpermissive, coalesce(pg_get_expr(pol.polqual, pol.polrelid), 'true')
FROM pg_policy pol
JOIN pg_class c ON c.oid = pol.polrelid JOIN pg_namespace n ON n.oid = c.relnamespace
WHERE n.nspname = 'public' AND c.relname = $1 AND pol.polcmd IN ('r', '*')
  AND (0 = ANY (pol.polroles) OR (SELECT oid FROM pg_roles WHERE rolname = $2) = ANY (pol.polroles))
ORDER BY pol.polname)SQL",
                                             {table.toUtf8(), role});
            QByteArrayList permissive, restrictive;
            for (int i = 0; i < p.rows(); ++i)
                (p.boolean(i, 0) ? permissive : restrictive) << '(' + p.bytes(i, 1) + ')';
            if (!permissive.isEmpty()) {
                // Permissive A and B with restrictive C give ((A) OR (B)) AND (C). The outer
                // parentheses matter: AND binds tighter than OR, so without them A alone would get
                // past C.
                QByteArray where = '(' + permissive.join(" OR ") + ')';
                if (!restrictive.isEmpty()) where += " AND " + restrictive.join(" AND ");
                sql = "SELECT EXISTS (SELECT 1 " + source + " WHERE " + where + ')';
            }
        }
        rowChecks.insert(key, sql);
        return sql;
    }

    std::vector<bool> delivery(const RowChange &change, const std::vector<QJsonObject> &claims) {
        std::vector<bool> out(claims.size(), false);
        if (!up() || claims.empty()) return out;
        try {
            // Judged on the row as the change left it (the old row of a DELETE), never on the
            // table now: a row changed again or deleted before this check still reaches those who
            // could read it at the time.
            const QJsonObject data = QJsonDocument::fromJson(change.data).object();
            const QLatin1String image(change.op == QLatin1String("DELETE") ? "old_record" : "record");
            const PgParams rowParams{QJsonDocument(data.value(image).toObject()).toJson(QJsonDocument::Compact)};
            std::vector<PgConnection::Step> steps{{"BEGIN READ ONLY", {}, false}};
            std::vector<int> stepOf(claims.size(), -1);
            for (size_t i = 0; i < claims.size(); ++i) {
                const QByteArray role = roleOf(claims[i]);
                // This and rowCheck() may query right away, under the connection's own role; the
                // steps are only being collected, and BEGIN goes out later.
                if (!roleMayRead(role, change.table)) continue;
                std::optional<QByteArray> check = rowCheck(role, change.table);
                if (!check) continue;
                if (*check == kEveryRow) {
                    out[i] = true;
                    continue;
                }
                PgCaller caller;
                caller.role = role;
                caller.claims = QJsonDocument(claims[i]).toJson(QJsonDocument::Compact);
                caller.settings = roleSettings.of(role);
                steps.push_back(CallerTransaction::actAs(caller));
                // Taken after the actAs step is in, so it is the index of the check itself. Two
                // claims that need a check make BEGIN 0, actAs 1, check 2, actAs 3, check 4,
                // ROLLBACK 5, and stepOf holds 2 and 4.
                stepOf[i] = int(steps.size());
                steps.push_back({*check, rowParams, true});
            }
            steps.push_back({"ROLLBACK", {}, false});
            if (steps.size() == 2) return out;
            // A failing step throws here before any answer is read, so each claim that needed a
            // check stays false, while those passed by kEveryRow stay true.
            const std::vector<PgQueryResult> results = db->pipeline(steps);
            for (size_t i = 0; i < claims.size(); ++i) {
                if (stepOf[i] < 0) continue;
                const PgQueryResult &r = results[size_t(stepOf[i])];
                out[i] = r.rows() == 1 && r.boolean(0, 0);
            }
        } catch (const PgError &e) {
            // After a failed step the ROLLBACK at the end was not run either, so the transaction
            // is closed here before the connection serves another question.
            if (db && db->isOk()) db->reset();
            qWarning().noquote() << "[Realtime] delivery check failed:" << e.sqlstate << e.message;
        }
        return out;
    }

    std::vector<bool> members(const std::vector<Member> &list) {
        std::vector<bool> out(list.size(), false);
        if (!up() || list.empty()) return out;
        std::vector<QString> users, stores;
        for (const Member &m : list) {
            users.push_back(m.user);
            stores.push_back(m.store);
        }
        try {
            const PgQueryResult r = db->exec("SELECT ord, is_member FROM app_gateway.memberships($1::uuid[], $2::uuid[])",
                                             {uuidArray(users), uuidArray(stores)});
            for (int i = 0; i < r.rows(); ++i) {
                const qint64 ord = r.bytes(i, 0).toLongLong();
                // ord counts from 1, so ord 1 fills out[0]; a pair without a row stays false, as
                // do all pairs when the query fails.
                if (ord >= 1 && ord <= qint64(out.size())) out[size_t(ord - 1)] = r.boolean(i, 1);
            }
        } catch (const PgError &e) {
            qWarning().noquote() << "[Realtime] membership check failed:" << e.message;
        }
        return out;
    }

    JoinAnswer join(const JoinCheck &check) {
        JoinAnswer a;
        a.databaseUp = up();
        if (!a.databaseUp) return a;
        try {
            for (const QString &t : check.tables)
                if (auto cols = tableColumns(t)) a.columns.insert(t, *cols);
            // Without a store the membership query is skipped; otherwise members() returns one
            // entry for the one pair, even on failure, so front() exists.
            const QString store = ChangeFeed::storeOf(check.claims);
            if (!store.isEmpty())
                a.member = members({{check.claims.value(QLatin1String("sub")).toString(), store}}).front();
        } catch (const PgError &e) {
            qWarning().noquote() << "[Realtime] join check failed:" << e.message;
            a.databaseUp = up();
        }
        return a;
    }
};

// An onboarding token counts as having no store even if it carries store_id; a missing store_id
// gives the same empty string.
QString ChangeFeed::storeOf(const QJsonObject &claims) {
    if (claims.value(QLatin1String("token_use")).toString() == QLatin1String("onboarding")) return {};
    return claims.value(QLatin1String("store_id")).toString();
}

ChangeFeed::ChangeFeed(QString conninfo) : m_thread(std::make_unique<QThread>()) {
    m_worker = new Worker;
    m_worker->conninfo = std::move(conninfo);
    m_worker->connected = &m_connected;
    // Called on the worker's thread, so it only posts; m_onChange is read when the posted call
    // runs on the ChangeFeed's thread.
    m_worker->onChange = [this](RowChange c) {
        QMetaObject::invokeMethod(this, [this, c = std::move(c)] { if (m_onChange) m_onChange(c); }, Qt::QueuedConnection);
    };
    m_worker->onLost = [this] {
        QMetaObject::invokeMethod(this, [this] { if (m_onLost) m_onLost(); }, Qt::QueuedConnection);
    };
    m_thread->setObjectName(QStringLiteral("realtime-db"));
    m_worker->moveToThread(m_thread.get());
    m_thread->start();
}

ChangeFeed::~ChangeFeed() {
    // The worker's connection and notifier belong to its thread and end there.
    QMetaObject::invokeMethod(m_worker, [w = m_worker] {
        w->close();
        delete w;
    }, Qt::BlockingQueuedConnection);
    // Has to follow the blocking call above: with the event loop already ended, that call would
    // never run and this thread would wait forever.
    m_thread->quit();
    m_thread->wait();
}

// Call this before start() and on the ChangeFeed's own thread: the posted calls read both members
// there without a lock, and a change that arrives while no handler is set is dropped.
void ChangeFeed::setHandlers(ChangeHandler onChange, LostHandler onLost) {
    m_onChange = std::move(onChange);
    m_onLost = std::move(onLost);
}

// Blocks until the worker has tried to connect, which keeps `failure` alive for the reference;
// called on the worker's own thread it would deadlock.
bool ChangeFeed::start(QString *error) {
    QString failure;
    QMetaObject::invokeMethod(m_worker, [&failure, w = m_worker] { failure = w->start(); }, Qt::BlockingQueuedConnection);
    if (!failure.isEmpty() && error) *error = QStringLiteral("connect: ") + failure;
    return failure.isEmpty();
}

// The order inside matters. checkAlive() runs before the answer is posted, so a loss is reported
// ahead of the answer it affected. Draining comes last, so the answer is queued ahead of changes
// picked up during the question. `done` runs on the ChangeFeed's thread. A job must catch its own
// PgError, since nothing here does.
template <typename R> void ChangeFeed::ask(std::function<R(Worker &)> job, std::function<void(R)> done) {
    QMetaObject::invokeMethod(m_worker, [this, w = m_worker, job = std::move(job), done = std::move(done)]() mutable {
        R answer = job(*w);
        w->checkAlive();
        QMetaObject::invokeMethod(this, [done = std::move(done), a = std::move(answer)]() mutable { done(std::move(a)); },
                                  Qt::QueuedConnection);
        w->drainAfterQuestion();
    }, Qt::QueuedConnection);
}

void ChangeFeed::checkJoin(JoinCheck check, std::function<void(JoinAnswer)> done) {
    ask<JoinAnswer>([check = std::move(check)](Worker &w) { return w.join(check); }, std::move(done));
}

// The change and the claims are copied into the job, which runs later on another thread; answer i
// belongs to claims[i].
void ChangeFeed::checkDelivery(const RowChange &change, std::vector<QJsonObject> claims,
                               std::function<void(std::vector<bool>)> done) {
    ask<std::vector<bool>>([change, claims = std::move(claims)](Worker &w) { return w.delivery(change, claims); },
                           std::move(done));
}

void ChangeFeed::checkMembers(std::vector<Member> members, std::function<void(std::vector<bool>)> done) {
    ask<std::vector<bool>>([members = std::move(members)](Worker &w) { return w.members(members); }, std::move(done));
}

// Holds the calling thread until every job queued before it has finished, too. False means not a
// member, but also a connection that is down or a query that failed.
bool ChangeFeed::isMemberNow(const Member &member) {
    bool answer = false;
    QMetaObject::invokeMethod(m_worker, [&answer, &member, w = m_worker] {
        answer = w->members({member}).front();
        w->drainAfterQuestion();
    }, Qt::BlockingQueuedConnection);
    return answer;
}

// Queued without an answer, and does nothing while the connection is down. Its query can read
// notifications off the socket like any question, hence the drain.
void ChangeFeed::pruneOld() {
    QMetaObject::invokeMethod(m_worker, [w = m_worker] {
        if (!w->up()) return;
        try {
            w->db->exec("SELECT app_gateway.realtime_prune()");
        } catch (const PgError &e) {
            qWarning().noquote() << "[Realtime] prune failed:" << e.message;
        }
        w->drainAfterQuestion();
    }, Qt::QueuedConnection);
}
