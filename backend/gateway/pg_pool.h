#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

struct pg_conn;
struct pg_result;

// A failed statement or connection, with PostgreSQL's own fields (sqlstate "08006" when the
// connection itself failed).
class PgError : public std::runtime_error {
public:
    PgError(QString sqlstate, QString message, QString detail = {}, QString hint = {});
    QString sqlstate;
    QString message;
    QString detail;
    QString hint;
};

// One statement's rows, all values in text form.
class PgQueryResult {
public:
    explicit PgQueryResult(pg_result *result);
    ~PgQueryResult();
    PgQueryResult(PgQueryResult &&other) noexcept;
    PgQueryResult &operator=(PgQueryResult &&other) noexcept;
    PgQueryResult(const PgQueryResult &) = delete;
    PgQueryResult &operator=(const PgQueryResult &) = delete;

    int rows() const;
    int columns() const;
    bool isNull(int row, int column) const;
    QByteArray bytes(int row, int column) const;
    QString text(int row, int column) const { return QString::fromUtf8(bytes(row, column)); }
    qint64 affectedRows() const;

private:
    pg_result *m_result = nullptr;
};

using PgParams = std::vector<std::optional<QByteArray>>;  // nullopt = SQL NULL

// Synchronous libpq connections, kept open for reuse. The gateway serves one request at a time
// on its event loop, so a lease is never shared; a connection found broken is dropped.
class PgPool {
public:
    PgPool(QString conninfo, int maxIdle);
    ~PgPool();

    class Lease {
    public:
        Lease(PgPool *pool, pg_conn *conn, bool reused) : m_pool(pool), m_conn(conn), m_reused(reused) {}
        Lease(Lease &&other) noexcept;
        Lease &operator=(Lease &&) = delete;
        ~Lease();

        // Runs one statement; parameters are sent separately from the text (untyped unless the
        // text casts them). Throws PgError.
        PgQueryResult exec(const QByteArray &sql, const PgParams &params = {});
        // Several statements without parameters in one round trip.
        void execScript(const QByteArray &sql);
        // Statements sent together and answered together (libpq pipeline mode): one round trip.
        // Answers each statement's result; throws the first failure's PgError once the
        // pipeline has drained (statements after a failure are not run).
        struct Step {
            QByteArray sql;
            PgParams params;
        };
        std::vector<PgQueryResult> pipeline(const std::vector<Step> &steps);
        pg_conn *raw() const { return m_conn; }

    private:
        // A kept connection can have died while idle (server restart); its first statement
        // is then sent once more on a new connection, since nothing of it reached the server.
        template <typename Fn> auto onLiveConnection(Fn fn) -> decltype(fn());
        std::vector<PgQueryResult> pipelineOnce(const std::vector<Step> &steps);
        PgQueryResult execOnce(const QByteArray &sql, const PgParams &params);

        PgPool *m_pool;
        pg_conn *m_conn;
        bool m_reused;
        bool m_used = false;
    };

    Lease acquire();  // throws PgError ("08001") when no connection can be made
    const QString &conninfo() const { return m_conninfo; }

private:
    void release(pg_conn *conn);
    QString m_conninfo;
    int m_maxIdle;
    std::vector<pg_conn *> m_idle;
};

// A libpq connection outside the pool (migrations, tools): throws PgError on failure.
pg_conn *pgConnect(const QString &conninfo);
