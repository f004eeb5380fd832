#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <list>
#include <vector>

#include "backend/pg/pg_error.h"
#include "backend/pg/pg_result.h"

struct pg_conn;

// One libpq connection, answering in UTF-8 with timestamps in UTC. Statements marked `prepared`
// are parsed once per connection and kept by their text (a small cache, oldest dropped first),
// so one query shape is planned once however often it runs. Not shared between threads.
class PgConnection {
public:
    struct Step {
        QByteArray sql;
        PgParams params;
        bool prepared = true;
    };

    // Throws PgError ("08001") when no connection can be made. `applicationName` is what the
    // server shows unless the conninfo names one.
    explicit PgConnection(const QString &conninfo, const char *applicationName = "melvora-backend");
    ~PgConnection();
    PgConnection(const PgConnection &) = delete;
    PgConnection &operator=(const PgConnection &) = delete;

    // One statement; parameters are sent separately from the text (untyped unless the text
    // casts them). Throws PgError.
    PgQueryResult exec(const QByteArray &sql, const PgParams &params = {});
    // Several statements without parameters in one round trip.
    void execScript(const QByteArray &sql);
    // Statements sent together and answered together (pipeline mode): one round trip. Answers
    // each statement's result; throws the first failure's PgError once the pipeline has
    // drained (statements after a failure are not run).
    std::vector<PgQueryResult> pipeline(const std::vector<Step> &steps);

    bool isOk() const;
    bool inTransaction() const;
    pg_conn *raw() const { return m_conn; }
    // Rolls back whatever transaction is open; false when the connection is no longer usable.
    bool reset();

    static constexpr int kMaxPrepared = 256;

private:
    PgError lastError(const char *state) const;
    QByteArray preparedName(const QByteArray &sql, bool *isNew);

    pg_conn *m_conn = nullptr;
    QHash<QByteArray, QByteArray> m_prepared;  // text -> statement name
    std::list<QByteArray> m_order;             // texts, oldest first
    int m_nextName = 0;
    bool m_dropPrepared = false;
};

// The error of a failed result, or of the connection when there is no result.
PgError pgErrorOf(pg_conn *conn, const struct pg_result *result);
