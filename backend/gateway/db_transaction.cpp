/*
 * Sends a request's statements inside one transaction that opens with the first of them. The first
 * run puts BEGIN and the caller's role and claims before its steps, and later runs send their
 * steps alone. m_begun and m_done tell commit and the destructor what is left to do.
 */
#include "db_transaction.h"

DbTransaction::DbTransaction(PgPool::Lease &db, const RequestAuth *caller, bool readOnly)
    : m_db(db), m_readOnly(readOnly) {
    if (caller) m_caller = *caller;
}

DbTransaction::~DbTransaction() {
    if (!m_begun || m_done) return;
    try {
        m_db.execScript("ROLLBACK");
    } catch (...) {
        // The lease drops a connection that is still in a transaction.
    }
}

std::vector<PgQueryResult> DbTransaction::run(const std::vector<Step> &steps, bool commit) {
    std::vector<Step> all;
    size_t opening = 0;
    if (!m_begun) {
        all.push_back({m_readOnly ? "BEGIN READ ONLY" : "BEGIN", {}});
        if (m_caller) {
            // The role name is one of two fixed words; the claims are a bound value.
            all.push_back({m_caller->anonymous() ? "SET LOCAL ROLE anon" : "SET LOCAL ROLE authenticated", {}});
            all.push_back({"SELECT set_config('request.jwt.claims', $1, true)", {m_caller->claimsJson}});
        }
        opening = all.size();
        // Set before the pipeline runs, so that the destructor still sends ROLLBACK if it throws.
        m_begun = true;
    }
    all.insert(all.end(), steps.begin(), steps.end());
    if (commit) all.push_back({"COMMIT", {}});
    std::vector<PgQueryResult> results = m_db.pipeline(all);
    if (commit) {
        m_done = true;
        results.pop_back();
    }
    // Only the steps' own results remain: with a caller, two steps and commit give six results,
    // less COMMIT and the three opening ones.
    results.erase(results.begin(), results.begin() + static_cast<std::ptrdiff_t>(opening));
    return results;
}

PgQueryResult DbTransaction::exec(const QByteArray &sql, const PgParams &params) {
    return std::move(run({{sql, params}}, false).front());
}

void DbTransaction::commit() {
    if (m_done) return;
    // Nothing was sent, so there is nothing to commit.
    if (!m_begun) {
        m_done = true;
        return;
    }
    m_db.execScript("COMMIT");
    m_done = true;
}
