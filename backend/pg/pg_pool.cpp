/*
 * Lends database connections to several threads and takes them back when a lease ends. acquire()
 * hands out an idle connection, or opens one while m_open is under the limit; otherwise it waits
 * on m_freed until release() signals or time runs out. m_mutex guards m_idle and m_open. A Lease
 * forwards statements to its connection and can replace one that died while idle. Leases hold a
 * plain pointer to the pool, so the pool must outlive them.
 */
#include "backend/pg/pg_pool.h"

#include <chrono>

PgPool::PgPool(QString conninfo, int maxSize, int waitMs)
    : m_conninfo(std::move(conninfo)), m_maxSize(std::max(1, maxSize)), m_waitMs(waitMs) {}

PgPool::~PgPool() = default;

PgPool::Lease PgPool::acquire() {
    std::unique_lock lock(m_mutex);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_waitMs);
    while (true) {
        while (!m_idle.empty()) {
            std::unique_ptr<PgConnection> c = std::move(m_idle.back());
            m_idle.pop_back();
            if (c->isOk() && !c->inTransaction()) return Lease(this, std::move(c), true);
            // A broken connection gives up its slot: with 4 open and the two newest idle ones
            // broken, m_open falls to 2 before the third is lent.
            --m_open;
        }
        if (m_open < m_maxSize) break;
        // A timeout alone is no failure: a slot freed just at the deadline is still taken.
        if (m_freed.wait_until(lock, deadline) == std::cv_status::timeout && m_idle.empty() && m_open >= m_maxSize)
            throw PgError(QStringLiteral("53300"), QStringLiteral("no database connection came free in time"));
    }
    // Reserves the slot before unlocking, so threads arriving during the slow connect count it.
    ++m_open;
    lock.unlock();
    try {
        return Lease(this, std::make_unique<PgConnection>(m_conninfo), false);
    } catch (...) {
        std::lock_guard relock(m_mutex);
        --m_open;
        m_freed.notify_one();
        throw;
    }
}

void PgPool::release(std::unique_ptr<PgConnection> conn) {
    // A lease dropped in the middle of a transaction (an exception on the way out) must not
    // leave it open for the next request.
    const bool keep = conn && conn->reset();
    std::lock_guard lock(m_mutex);
    if (keep) m_idle.push_back(std::move(conn));
    else --m_open;
    m_freed.notify_one();
}

PgPool::Lease::Lease(PgPool *pool, std::unique_ptr<PgConnection> conn, bool reused)
    : m_pool(pool), m_conn(std::move(conn)), m_reused(reused) {}

PgPool::Lease::Lease(Lease &&other) noexcept
    : m_pool(other.m_pool), m_conn(std::move(other.m_conn)), m_reused(other.m_reused), m_used(other.m_used) {}

PgPool::Lease::~Lease() {
    if (m_pool) {
        if (m_conn) m_pool->release(std::move(m_conn));
        else m_pool->release(nullptr);
    }
}

PgConnection &PgPool::Lease::connection() {
    // Direct access bars a later retry: a transaction opened through it would be missing on a new
    // connection.
    m_used = true;
    return *m_conn;
}

template <typename Fn> auto PgPool::Lease::onLiveConnection(Fn fn) -> decltype(fn()) {
    const bool mayRetry = m_reused && !m_used;
    m_used = true;
    try {
        return fn();
    } catch (const PgError &) {
        // An SQL error leaves the connection usable and goes to the caller; only a lost one is
        // replaced.
        if (!mayRetry || m_conn->isOk()) throw;
        m_conn.reset();
        m_conn = std::make_unique<PgConnection>(m_pool->conninfo());
        return fn();
    }
}

PgQueryResult PgPool::Lease::exec(const QByteArray &sql, const PgParams &params) {
    return onLiveConnection([&] { return m_conn->exec(sql, params); });
}

void PgPool::Lease::execScript(const QByteArray &sql) {
    onLiveConnection([&] { m_conn->execScript(sql); });
}

std::vector<PgQueryResult> PgPool::Lease::pipeline(const std::vector<PgConnection::Step> &steps) {
    return onLiveConnection([&] { return m_conn->pipeline(steps); });
}
