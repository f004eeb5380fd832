/*
 * Wraps libpq connections and results in owning types and turns failures into PgError. acquire()
 * leases an idle connection or opens a new one, and the lease's destructor gives it back through
 * release(), so the pool must outlive its leases. exec() and pipeline() pass through
 * onLiveConnection(), which can replace a dead connection once. The pool has no lock, so acquiring
 * and releasing must not overlap between threads.
 */
#include "pg_pool.h"

#include <libpq-fe.h>

namespace {

QString field(const PGresult *r, int code) {
    const char *v = PQresultErrorField(r, code);
    return v ? QString::fromUtf8(v) : QString();
}

// Call it before PQfinish(), since the message text belongs to the connection. A null connection
// means libpq could not allocate one.
PgError connectionError(PGconn *conn, const char *state) {
    QString text = conn ? QString::fromUtf8(PQerrorMessage(conn)).trimmed() : QStringLiteral("out of memory");
    return PgError(QString::fromLatin1(state), text);
}

}  // namespace

PgError::PgError(QString state, QString msg, QString det, QString hnt)
    : std::runtime_error(msg.toStdString()),
      sqlstate(std::move(state)),
      message(std::move(msg)),
      detail(std::move(det)),
      hint(std::move(hnt)) {}

PgQueryResult::PgQueryResult(pg_result *result) : m_result(result) {}
PgQueryResult::~PgQueryResult() {
    if (m_result) PQclear(m_result);
}
// The source is left null, so that only one object clears the result.
PgQueryResult::PgQueryResult(PgQueryResult &&other) noexcept : m_result(other.m_result) { other.m_result = nullptr; }
PgQueryResult &PgQueryResult::operator=(PgQueryResult &&other) noexcept {
    if (this != &other) {
        if (m_result) PQclear(m_result);
        m_result = other.m_result;
        other.m_result = nullptr;
    }
    return *this;
}
int PgQueryResult::rows() const { return m_result ? PQntuples(m_result) : 0; }
int PgQueryResult::columns() const { return m_result ? PQnfields(m_result) : 0; }
bool PgQueryResult::isNull(int row, int column) const { return PQgetisnull(m_result, row, column) != 0; }
// SQL NULL also comes back as an empty array here; only isNull() tells it from an empty string.
QByteArray PgQueryResult::bytes(int row, int column) const {
    return QByteArray(PQgetvalue(m_result, row, column), PQgetlength(m_result, row, column));
}
// libpq gives an empty string for commands that count no rows, such as CREATE TABLE, and that
// becomes 0.
qint64 PgQueryResult::affectedRows() const {
    const char *n = m_result ? PQcmdTuples(m_result) : nullptr;
    return n && *n ? QByteArray(n).toLongLong() : 0;
}

pg_conn *pgConnect(const QString &conninfo) {
    const QByteArray info = conninfo.toUtf8();
    const char *keys[] = {"fallback_application_name", "dbname", nullptr};
    const char *values[] = {"melvora-backend", info.constData(), nullptr};
    // The final 1 lets libpq expand the "dbname" value as a whole connection string. The fallback
    // name applies only if that string sets no application_name.
    PGconn *conn = PQconnectdbParams(keys, values, 1);
    if (!conn || PQstatus(conn) != CONNECTION_OK) {
        // The error is built before the connection is closed, because closing frees its message. A
        // failed PQconnectdbParams() still returns an object that has to be finished.
        PgError error = connectionError(conn, "08001");
        if (conn) PQfinish(conn);
        throw error;
    }
    // Timestamps leave the database in UTC with an offset, whatever the server's zone.
    PGresult *r = PQexec(conn, "SET client_encoding = 'UTF8'; SET TimeZone = 'UTC'");
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    PQclear(r);
    if (!ok) {
        PgError error = connectionError(conn, "08001");
        PQfinish(conn);
        throw error;
    }
    return conn;
}

PgPool::PgPool(QString conninfo, int maxIdle) : m_conninfo(std::move(conninfo)), m_maxIdle(maxIdle) {}

PgPool::~PgPool() {
    for (PGconn *c : m_idle) PQfinish(c);
}

PgPool::Lease PgPool::acquire() {
    while (!m_idle.empty()) {
        PGconn *c = m_idle.back();
        m_idle.pop_back();
        // PQstatus() reports what libpq last knew and does not ask the server, so a connection
        // that died while idle can pass. It is therefore leased as reused, which permits the retry
        // in onLiveConnection().
        if (PQstatus(c) == CONNECTION_OK && PQtransactionStatus(c) == PQTRANS_IDLE) return Lease(this, c, true);
        PQfinish(c);
    }
    return Lease(this, pgConnect(m_conninfo), false);
}

void PgPool::release(pg_conn *conn) {
    // With maxIdle connections already idle a further one is closed, so a limit of 0 keeps none.
    if (PQstatus(conn) != CONNECTION_OK || static_cast<int>(m_idle.size()) >= m_maxIdle) {
        PQfinish(conn);
        return;
    }
    // A lease dropped in the middle of a transaction (an exception on the way out) must not
    // leave it open for the next request.
    if (PQtransactionStatus(conn) != PQTRANS_IDLE) {
        PGresult *r = PQexec(conn, "ROLLBACK");
        PQclear(r);
        // If the rollback did not bring the session back to idle, its state is unknown to the next
        // lease and it is closed.
        if (PQtransactionStatus(conn) != PQTRANS_IDLE) {
            PQfinish(conn);
            return;
        }
    }
    m_idle.push_back(conn);
}

PgPool::Lease::Lease(Lease &&other) noexcept
    : m_pool(other.m_pool), m_conn(other.m_conn), m_reused(other.m_reused), m_used(other.m_used) {
    // The moved-from lease must not release the connection too, or it would enter the idle list
    // twice.
    other.m_conn = nullptr;
}

PgPool::Lease::~Lease() {
    if (m_conn) m_pool->release(m_conn);
}

// Runs `fn` and repeats it at most once, and only if this is the first call through here on a
// reused connection and the connection is now down. An SQL error leaves the status at
// CONNECTION_OK and is passed on. Since the connection may be replaced, a pointer taken earlier
// from raw() can be stale afterwards.
template <typename Fn> auto PgPool::Lease::onLiveConnection(Fn fn) -> decltype(fn()) {
    const bool mayRetry = m_reused && !m_used;
    m_used = true;
    try {
        return fn();
    } catch (const PgError &) {
        if (!mayRetry || PQstatus(m_conn) == CONNECTION_OK) throw;
        PQfinish(m_conn);
        // Cleared before reconnecting: if pgConnect() throws, the destructor must not release a
        // connection already finished.
        m_conn = nullptr;
        m_conn = pgConnect(m_pool->conninfo());
        return fn();
    }
}

std::vector<PgQueryResult> PgPool::Lease::pipeline(const std::vector<Step> &steps) {
    return onLiveConnection([&] { return pipelineOnce(steps); });
}

PgQueryResult PgPool::Lease::exec(const QByteArray &sql, const PgParams &params) {
    return onLiveConnection([&] { return execOnce(sql, params); });
}

// Queues the statements, marks the end with a sync, then reads the results in the order sent. The
// result at index i belongs to steps[i].
std::vector<PgQueryResult> PgPool::Lease::pipelineOnce(const std::vector<Step> &steps) {
    if (PQenterPipelineMode(m_conn) != 1) throw connectionError(m_conn, "08006");
    for (const Step &step : steps) {
        std::vector<const char *> values(step.params.size());
        // A null pointer is how libpq takes SQL NULL. The others are read as zero-terminated text,
        // since no lengths or formats are passed.
        for (size_t i = 0; i < step.params.size(); ++i) values[i] = step.params[i] ? step.params[i]->constData() : nullptr;
        if (PQsendQueryParams(m_conn, step.sql.constData(), static_cast<int>(values.size()), nullptr, values.data(),
                              nullptr, nullptr, 0) != 1) {
            PQexitPipelineMode(m_conn);
            throw connectionError(m_conn, "08006");
        }
    }
    // The sync makes the server send its results and ends the aborted state after an error.
    // Statements outside an explicit transaction commit together at this point.
    if (PQpipelineSync(m_conn) != 1) throw connectionError(m_conn, "08006");

    std::vector<PgQueryResult> results;
    std::optional<PgError> failure;
    for (size_t i = 0; i < steps.size(); ++i) {
        // One result per statement, then a null that ends it.
        PGresult *r = PQgetResult(m_conn);
        if (!r) throw connectionError(m_conn, "08006");
        const ExecStatusType status = PQresultStatus(r);
        // Only the first error is kept. Later statements then answer PGRES_PIPELINE_ABORTED, yet
        // each still yields a result to read, so the loop does not stop early.
        if (status == PGRES_FATAL_ERROR && !failure) {
            const QString state = field(r, PG_DIAG_SQLSTATE);
            failure = PgError(state.isEmpty() ? QStringLiteral("XX000") : state, field(r, PG_DIAG_MESSAGE_PRIMARY),
                              field(r, PG_DIAG_MESSAGE_DETAIL), field(r, PG_DIAG_MESSAGE_HINT));
        }
        results.emplace_back(r);
        while (PGresult *extra = PQgetResult(m_conn)) PQclear(extra);
    }
    // The sync has a result of its own, and pipeline mode can be left only once it has been read.
    PGresult *sync = PQgetResult(m_conn);
    const bool synced = sync && PQresultStatus(sync) == PGRES_PIPELINE_SYNC;
    if (sync) PQclear(sync);
    if (!synced || PQexitPipelineMode(m_conn) != 1) throw connectionError(m_conn, "08006");
    // Thrown last, when the connection is out of pipeline mode and usable again, for instance for
    // a ROLLBACK.
    if (failure) throw *failure;
    return results;
}

PgQueryResult PgPool::Lease::execOnce(const QByteArray &sql, const PgParams &params) {
    std::vector<const char *> values(params.size());
    std::vector<int> lengths(params.size());
    for (size_t i = 0; i < params.size(); ++i) {
        values[i] = params[i] ? params[i]->constData() : nullptr;
        lengths[i] = params[i] ? static_cast<int>(params[i]->size()) : 0;
    }
    PGresult *r = PQexecParams(m_conn, sql.constData(), static_cast<int>(params.size()), nullptr,
                               values.data(), lengths.data(), nullptr, 0);
    // Takes ownership at once, so the throws below free the result, while `r` stays readable until
    // then.
    PgQueryResult result(r);
    const ExecStatusType status = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return result;
    // Tells a lost connection from a refused statement: the first becomes 08006, the second keeps
    // the server's SQLSTATE, or XX000 if there is none.
    if (!r || PQstatus(m_conn) != CONNECTION_OK) throw connectionError(m_conn, "08006");
    const QString state = field(r, PG_DIAG_SQLSTATE);
    throw PgError(state.isEmpty() ? QStringLiteral("XX000") : state, field(r, PG_DIAG_MESSAGE_PRIMARY),
                  field(r, PG_DIAG_MESSAGE_DETAIL), field(r, PG_DIAG_MESSAGE_HINT));
}

// PQexec() stops at the first failing statement and returns only the last result, so rows of a
// SELECT in the script are discarded.
void PgPool::Lease::execScript(const QByteArray &sql) {
    PGresult *r = PQexec(m_conn, sql.constData());
    PgQueryResult result(r);
    const ExecStatusType status = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return;
    if (!r || PQstatus(m_conn) != CONNECTION_OK) throw connectionError(m_conn, "08006");
    const QString state = field(r, PG_DIAG_SQLSTATE);
    throw PgError(state.isEmpty() ? QStringLiteral("XX000") : state, field(r, PG_DIAG_MESSAGE_PRIMARY),
                  field(r, PG_DIAG_MESSAGE_DETAIL), field(r, PG_DIAG_MESSAGE_HINT));
}
