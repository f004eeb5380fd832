#pragma once

#include <optional>
#include <vector>

#include "backend/pg/pg_caller.h"
#include "backend/pg/pg_connection.h"
#include "backend/pg/pg_pool.h"

// One transaction, as a caller or (without one) as the connection's own login role. Rolled
// back unless committed. The opening statements travel in one round trip with the first
// statements run (and the COMMIT too when asked).
class CallerTransaction {
public:
    using Step = PgConnection::Step;

    CallerTransaction(PgConnection &db, const PgCaller *caller, bool readOnly);
    // On a pooled connection, whose first statement is sent again if the idle connection died.
    CallerTransaction(PgPool::Lease &db, const PgCaller *caller, bool readOnly);
    ~CallerTransaction();
    CallerTransaction(const CallerTransaction &) = delete;
    CallerTransaction &operator=(const CallerTransaction &) = delete;

    // Runs the steps (after the opening statements if not sent yet) and, with `commit`, ends
    // the transaction in the same round trip. Answers one result per step; throws PgError.
    std::vector<PgQueryResult> run(const std::vector<Step> &steps, bool commit);
    PgQueryResult exec(const QByteArray &sql, const PgParams &params = {});
    void commit();
    // Ends the transaction without keeping anything (checks that only read).
    void rollback();

    // The statement that makes a transaction the caller's (and, with `readOnly`, read-only).
    static Step actAs(const PgCaller &caller, bool readOnly = false);

private:
    std::vector<PgQueryResult> send(const std::vector<Step> &steps);
    void script(const QByteArray &sql);

    PgConnection *m_conn = nullptr;
    PgPool::Lease *m_lease = nullptr;
    std::optional<PgCaller> m_caller;
    bool m_readOnly;
    bool m_begun = false;
    bool m_done = false;
};
