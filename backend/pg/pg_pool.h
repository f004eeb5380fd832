#pragma once

#include <QString>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "backend/pg/pg_connection.h"

// Connections shared by the threads that serve requests: at most `maxSize` open at once, idle
// ones kept for reuse, a broken one dropped. A thread that finds all of them busy waits (up to
// `waitMs`) rather than opening more than the server was sized for.
class PgPool {
public:
    PgPool(QString conninfo, int maxSize, int waitMs = 10000);
    ~PgPool();
    PgPool(const PgPool &) = delete;
    PgPool &operator=(const PgPool &) = delete;

    class Lease {
    public:
        Lease(Lease &&other) noexcept;
        Lease &operator=(Lease &&) = delete;
        ~Lease();

        // A kept connection can have died while idle (server restart); its first statement is
        // then sent once more on a new connection, since nothing of it reached the server.
        PgQueryResult exec(const QByteArray &sql, const PgParams &params = {});
        void execScript(const QByteArray &sql);
        std::vector<PgQueryResult> pipeline(const std::vector<PgConnection::Step> &steps);
        PgConnection &connection();

    private:
        friend class PgPool;
        Lease(PgPool *pool, std::unique_ptr<PgConnection> conn, bool reused);
        template <typename Fn> auto onLiveConnection(Fn fn) -> decltype(fn());

        PgPool *m_pool;
        std::unique_ptr<PgConnection> m_conn;
        bool m_reused;
        bool m_used = false;
    };

    // Throws PgError ("08001" when no connection can be made, "53300" when none came free in time).
    Lease acquire();
    const QString &conninfo() const { return m_conninfo; }
    int maxSize() const { return m_maxSize; }

private:
    void release(std::unique_ptr<PgConnection> conn);

    QString m_conninfo;
    int m_maxSize;
    int m_waitMs;
    std::mutex m_mutex;
    std::condition_variable m_freed;
    std::vector<std::unique_ptr<PgConnection>> m_idle;
    int m_open = 0;  // idle and leased
};
