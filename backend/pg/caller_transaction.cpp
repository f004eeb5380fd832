#include "backend/pg/caller_transaction.h"

CallerTransaction::CallerTransaction(PgConnection &db, const PgCaller *caller, bool readOnly)
    : m_conn(&db), m_readOnly(readOnly) {
    if (caller) m_caller = *caller;
}

CallerTransaction::CallerTransaction(PgPool::Lease &db, const PgCaller *caller, bool readOnly)
    : m_lease(&db), m_readOnly(readOnly) {
    if (caller) m_caller = *caller;
}

std::vector<PgQueryResult> CallerTransaction::send(const std::vector<Step> &steps) {
    // Only the opening round trip may go again on a fresh connection.
    if (m_lease && !m_begun) return m_lease->pipeline(steps);
    return (m_lease ? m_lease->connection() : *m_conn).pipeline(steps);
}

void CallerTransaction::script(const QByteArray &sql) { (m_lease ? m_lease->connection() : *m_conn).execScript(sql); }

CallerTransaction::~CallerTransaction() {
    if (!m_begun || m_done) return;
    try {
        script("ROLLBACK");
    } catch (...) {
        // The pool drops a connection that is still in a transaction.
    }
}

CallerTransaction::Step CallerTransaction::actAs(const PgCaller &caller, bool readOnly) {
    // Names and values are bound; only the count of settings shapes the text.
    QByteArray sql = "SELECT set_config('role', $1, true), set_config('request.jwt.claims', $2, true), "
                     "set_config('request.headers', $3, true)";
    PgParams params{caller.role, caller.claims, caller.headers};
    if (readOnly) sql += ", set_config('transaction_read_only', 'on', true)";
    for (const auto &[name, value] : caller.settings) {
        const QByteArray n = QByteArray::number(qsizetype(params.size()) + 1);
        const QByteArray v = QByteArray::number(qsizetype(params.size()) + 2);
        sql += ", set_config($" + n + ", $" + v + ", true)";
        params.push_back(name);
        params.push_back(value);
    }
    return {sql, params, true};
}

std::vector<PgQueryResult> CallerTransaction::run(const std::vector<Step> &steps, bool commit) {
    std::vector<Step> all;
    all.reserve(steps.size() + 3);
    size_t opening = 0;
    // The whole transaction in one round trip needs no BEGIN and COMMIT: what a pipeline sends
    // up to its sync is one transaction already, kept or rolled back as a whole.
    const bool implicit = !m_begun && commit;
    if (!m_begun) {
        if (!implicit) all.push_back({m_readOnly ? "BEGIN READ ONLY" : "BEGIN", {}, false});
        if (m_caller) all.push_back(actAs(*m_caller, implicit && m_readOnly));
        else if (implicit && m_readOnly) all.push_back({"SELECT set_config('transaction_read_only', 'on', true)", {}, true});
        opening = all.size();
    }
    all.insert(all.end(), steps.begin(), steps.end());
    if (commit && !implicit) all.push_back({"COMMIT", {}, false});
    std::vector<PgQueryResult> results;
    try {
        results = send(all);
        m_begun = true;
    } catch (...) {
        m_begun = true;  // whatever reached the server is rolled back
        if (implicit) m_done = true;  // by the server itself
        throw;
    }
    if (commit) {
        m_done = true;
        if (!implicit) results.pop_back();
    }
    results.erase(results.begin(), results.begin() + static_cast<std::ptrdiff_t>(opening));
    return results;
}

PgQueryResult CallerTransaction::exec(const QByteArray &sql, const PgParams &params) {
    return std::move(run({{sql, params, true}}, false).front());
}

void CallerTransaction::commit() {
    if (m_done) return;
    m_done = true;
    if (m_begun) script("COMMIT");
}

void CallerTransaction::rollback() {
    if (m_done) return;
    m_done = true;
    if (m_begun) script("ROLLBACK");
}
