/*
 * Runs SQL over one libpq connection and turns failed results into PgError. exec and execScript
 * send one request each; pipeline sends all its steps before a single sync and then reads the
 * answers in the same order. Statements prepared there are kept by SQL text in m_prepared for
 * later pipelines, with m_order holding their age for eviction. When the server's prepared
 * statements cannot be dropped at once, m_dropPrepared leaves that to reset, which does it outside
 * a transaction.
 */
#include "backend/pg/pg_connection.h"

#include <libpq-fe.h>
#include <optional>

namespace {

QString field(const PGresult *r, int code) {
    const char *v = PQresultErrorField(r, code);
    return v ? QString::fromUtf8(v) : QString();
}

// libpq answers null when it could not send or ran out of memory, so null counts as a failure.
bool succeeded(const PGresult *r) {
    const ExecStatusType s = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
    return s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK || s == PGRES_EMPTY_QUERY;
}

// Borrows the bytes of the parameters, which must stay alive and unchanged until the libpq call
// returns. A parameter without a value becomes a null pointer, which is SQL NULL; an empty one
// stays an empty string.
struct Values {
    std::vector<const char *> data;
    std::vector<int> lengths;
    explicit Values(const PgParams &params) : data(params.size()), lengths(params.size()) {
        for (size_t i = 0; i < params.size(); ++i) {
            data[i] = params[i] ? params[i]->constData() : nullptr;
            lengths[i] = params[i] ? int(params[i]->size()) : 0;
        }
    }
};

// A plan cached before a table changed shape cannot answer with the new row type.
bool stalePlan(const PgError &e) { return e.sqlstate == QLatin1String("0A000"); }

}  // namespace

// A broken connection comes first, whatever the result says, so callers see 08006 and can tell a
// lost server from a refused statement. Errors that libpq makes itself carry no SQLSTATE and get
// XX000.
PgError pgErrorOf(pg_conn *conn, const pg_result *result) {
    if (!result || PQstatus(conn) != CONNECTION_OK) {
        const QString text = conn ? QString::fromUtf8(PQerrorMessage(conn)).trimmed() : QStringLiteral("out of memory");
        return PgError(QStringLiteral("08006"), text.isEmpty() ? QStringLiteral("connection lost") : text);
    }
    const QString state = field(result, PG_DIAG_SQLSTATE);
    return PgError(state.isEmpty() ? QStringLiteral("XX000") : state, field(result, PG_DIAG_MESSAGE_PRIMARY),
                   field(result, PG_DIAG_MESSAGE_DETAIL), field(result, PG_DIAG_MESSAGE_HINT));
}

PgConnection::PgConnection(const QString &conninfo, const char *applicationName) {
    const QByteArray info = conninfo.toUtf8();
    const char *keys[] = {"fallback_application_name", "dbname", nullptr};
    const char *values[] = {applicationName, info.constData(), nullptr};
    // The final 1 lets "dbname" hold a whole connection string, which libpq expands. The
    // application name is a fallback, used only if that string sets none.
    m_conn = PQconnectdbParams(keys, values, 1);
    if (!m_conn || PQstatus(m_conn) != CONNECTION_OK) {
        // The message belongs to the connection, so it is copied before PQfinish. The connection
        // must be closed here because a constructor that throws never gets its destructor run.
        PgError error = lastError("08001");
        if (m_conn) PQfinish(m_conn);
        m_conn = nullptr;
        throw error;
    }
    // Timestamps leave the database in UTC with an offset, whatever the server's zone.
    PGresult *r = PQexec(m_conn, "SET client_encoding = 'UTF8'; SET TimeZone = 'UTC'");
    const bool ok = succeeded(r);
    PQclear(r);
    if (!ok) {
        PgError error = lastError("08001");
        PQfinish(m_conn);
        m_conn = nullptr;
        throw error;
    }
}

PgConnection::~PgConnection() {
    if (m_conn) PQfinish(m_conn);
}

PgError PgConnection::lastError(const char *state) const {
    QString text = m_conn ? QString::fromUtf8(PQerrorMessage(m_conn)).trimmed() : QStringLiteral("out of memory");
    return PgError(QString::fromLatin1(state), text);
}

bool PgConnection::isOk() const { return m_conn && PQstatus(m_conn) == CONNECTION_OK; }

// Any state but idle counts, a failed transaction included.
bool PgConnection::inTransaction() const { return isOk() && PQtransactionStatus(m_conn) != PQTRANS_IDLE; }

// Makes the connection ready for its next user; false means that it must not be used again.
bool PgConnection::reset() {
    if (!isOk()) return false;
    if (PQtransactionStatus(m_conn) != PQTRANS_IDLE) {
        PGresult *r = PQexec(m_conn, "ROLLBACK");
        PQclear(r);
    }
    // The rollback comes first, as a failed transaction would refuse the DEALLOCATE. Both local
    // lists are emptied with the server's, or a later pipeline would call names that are gone.
    if (m_dropPrepared && PQtransactionStatus(m_conn) == PQTRANS_IDLE) {
        PGresult *r = PQexec(m_conn, "DEALLOCATE ALL");
        PQclear(r);
        m_prepared.clear();
        m_order.clear();
        m_dropPrepared = false;
    }
    return isOk() && PQtransactionStatus(m_conn) == PQTRANS_IDLE;
}

PgQueryResult PgConnection::exec(const QByteArray &sql, const PgParams &params) {
    const Values v(params);
    PgQueryResult result(PQexecParams(m_conn, sql.constData(), int(params.size()), nullptr, v.data.data(),
                                      v.lengths.data(), nullptr, 0));
    if (succeeded(result.raw())) return result;
    throw pgErrorOf(m_conn, result.raw());
}

// Takes several statements in one text, but no parameters. The server stops at the first that
// fails, and that error is thrown.
void PgConnection::execScript(const QByteArray &sql) {
    PgQueryResult result(PQexec(m_conn, sql.constData()));
    if (!succeeded(result.raw())) throw pgErrorOf(m_conn, result.raw());
}

// Only looks up or makes up a name; pipeline records it once the prepare is sent. The counter
// never goes back, so a dropped name is not used again.
QByteArray PgConnection::preparedName(const QByteArray &sql, bool *isNew) {
    auto it = m_prepared.constFind(sql);
    if (it != m_prepared.constEnd()) {
        *isNew = false;
        return *it;
    }
    *isNew = true;
    return "mv_s" + QByteArray::number(m_nextName++);
}

// A statement's error is thrown only after all answers are read and pipeline mode is left, so the
// connection stays usable. After the first error the server skips everything up to the sync.
std::vector<PgQueryResult> PgConnection::pipeline(const std::vector<Step> &steps) {
    if (PQenterPipelineMode(m_conn) != 1) throw lastError("08006");
    struct Sent {
        QByteArray name;   // of a statement prepared in this pipeline, else empty
        bool preparing = false;
    };
    std::vector<Sent> sent(steps.size());
    auto abandon = [&] {
        PQexitPipelineMode(m_conn);
        return lastError("08006");
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step &step = steps[i];
        const Values v(step.params);
        if (!step.prepared) {
            if (PQsendQueryParams(m_conn, step.sql.constData(), int(v.data.size()), nullptr, v.data.data(),
                                  v.lengths.data(), nullptr, 0) != 1)
                throw abandon();
            continue;
        }
        bool isNew = false;
        const QByteArray name = preparedName(step.sql, &isNew);
        if (isNew) {
            // The same text twice in one pipeline is prepared once.
            for (size_t k = 0; k < i && isNew; ++k)
                if (sent[k].preparing && steps[k].sql == step.sql) isNew = false;
        }
        if (isNew) {
            if (PQsendPrepare(m_conn, name.constData(), step.sql.constData(), 0, nullptr) != 1) throw abandon();
            sent[i] = {name, true};
            m_prepared.insert(step.sql, name);  // taken back below if the prepare fails
        }
        if (PQsendQueryPrepared(m_conn, name.constData(), int(v.data.size()), v.data.data(), v.lengths.data(), nullptr,
                                0) != 1)
            throw abandon();
    }
    if (PQpipelineSync(m_conn) != 1) throw abandon();

    std::vector<PgQueryResult> results;
    results.reserve(steps.size());
    std::optional<PgError> failure;
    // Each statement's answers end with a null, which must be read before the next one's begin. A
    // null in first place means that no answer came.
    auto next = [&]() -> PGresult * {
        PGresult *r = PQgetResult(m_conn);
        if (r) while (PGresult *extra = PQgetResult(m_conn)) PQclear(extra);
        return r;
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        if (sent[i].preparing) {
            PgQueryResult prepare(next());
            if (!prepare.raw()) throw lastError("08006");
            if (PQresultStatus(prepare.raw()) == PGRES_COMMAND_OK) {
                m_order.push_back(steps[i].sql);
            } else {
                // Also reached when an earlier step failed and the server skipped this prepare.
                // The name does not exist there, so it must not be found by the next pipeline.
                m_prepared.remove(steps[i].sql);
                if (PQresultStatus(prepare.raw()) == PGRES_FATAL_ERROR && !failure)
                    failure = pgErrorOf(m_conn, prepare.raw());
            }
        }
        PgQueryResult r(next());
        if (!r.raw()) throw lastError("08006");
        // Skipped steps report an aborted status and not a fatal error, so `failure` keeps the
        // cause.
        if (PQresultStatus(r.raw()) == PGRES_FATAL_ERROR && !failure) {
            failure = pgErrorOf(m_conn, r.raw());
            if (stalePlan(*failure)) m_dropPrepared = true;
        }
        results.push_back(std::move(r));
    }
    // The sync has an answer of its own, and pipeline mode can be left only when nothing is
    // unread.
    PGresult *sync = PQgetResult(m_conn);
    const bool synced = sync && PQresultStatus(sync) == PGRES_PIPELINE_SYNC;
    if (sync) PQclear(sync);
    if (!synced || PQexitPipelineMode(m_conn) != 1) throw lastError("08006");

    // Drops by age of preparation, not by last use. It waits until here because PQexec is not
    // allowed in pipeline mode, and it precedes the throw so that the limit holds after a failure
    // too.
    while (int(m_order.size()) > kMaxPrepared) {
        const QByteArray oldest = m_order.front();
        const QByteArray name = m_prepared.value(oldest);
        m_order.pop_front();
        m_prepared.remove(oldest);
        if (!name.isEmpty() && PQtransactionStatus(m_conn) != PQTRANS_INERROR) {
            PGresult *r = PQexec(m_conn, ("DEALLOCATE " + name).constData());
            PQclear(r);
        } else if (!name.isEmpty()) {
            m_dropPrepared = true;  // cleared when the connection is next reset
        }
    }
    if (failure) throw *failure;
    return results;
}
