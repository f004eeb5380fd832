#pragma once

#include <vector>

#include "pg_pool.h"
#include "request_auth.h"

// One request's transaction. With a caller it runs as that caller's database role with its
// claims in request.jwt.claims (as PostgREST does); without one it runs as the gateway's own
// login role. Rolled back unless committed. The opening statements travel in one round trip
// with the first statements of the request (and the COMMIT too when asked).
class DbTransaction {
public:
    using Step = PgPool::Lease::Step;

    DbTransaction(PgPool::Lease &db, const RequestAuth *caller, bool readOnly);
    ~DbTransaction();
    DbTransaction(const DbTransaction &) = delete;
    DbTransaction &operator=(const DbTransaction &) = delete;

    // Runs the steps (after the opening statements if not sent yet) and, with `commit`, ends
    // the transaction in the same round trip. Answers one result per step; throws PgError.
    std::vector<PgQueryResult> run(const std::vector<Step> &steps, bool commit);
    PgQueryResult exec(const QByteArray &sql, const PgParams &params = {});
    void commit();

private:
    PgPool::Lease &m_db;
    std::optional<RequestAuth> m_caller;
    bool m_readOnly;
    bool m_begun = false;
    bool m_done = false;
};
