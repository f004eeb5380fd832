#pragma once

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "backend/pg/pg_role_settings.h"

class QThread;

// One captured row change, as the capture trigger stored it.
struct RowChange {
    qint64 id = 0;
    QString table;
    QString op;       // INSERT, UPDATE or DELETE
    QByteArray data;  // the "data" object of a postgres_changes message, as JSON text
    // Column values in PostgreSQL's text form; a NULL column is absent.
    QHash<QString, QString> record;
    QHash<QString, QString> oldRecord;
};

// The realtime hub's database side, on a thread of its own so that no check ever holds up the
// hub's sockets: one connection that LISTENs for captured changes (woken by its socket, no
// polling), reads each one by id, and answers the hub's questions. Questions are answered on
// the asking object's thread, in the order they were asked; batches go in one round trip.
class ChangeFeed : public QObject {
    Q_OBJECT
public:
    using ChangeHandler = std::function<void(const RowChange &)>;
    using LostHandler = std::function<void()>;

    struct JoinCheck {
        QStringList tables;          // of the wanted change bindings
        QJsonObject claims;
    };
    struct JoinAnswer {
        bool databaseUp = true;
        QHash<QString, QStringList> columns;  // of each known table of schema public
        bool member = false;                  // the token names a store of which its holder is a member
    };
    struct Member {
        QString user;
        QString store;
    };

    explicit ChangeFeed(QString conninfo);
    ~ChangeFeed() override;
    ChangeFeed(const ChangeFeed &) = delete;
    ChangeFeed &operator=(const ChangeFeed &) = delete;

    // Called on this object's thread.
    void setHandlers(ChangeHandler onChange, LostHandler onLost);
    // Connects, listens and drops old changes; waits for it.
    bool start(QString *error);
    bool isConnected() const { return m_connected; }

    void checkJoin(JoinCheck check, std::function<void(JoinAnswer)> done);
    // Whether each token may read the changed row: INSERT/UPDATE through the table's read
    // policies as that token; DELETE by those policies evaluated on the old row's values.
    void checkDelivery(const RowChange &change, std::vector<QJsonObject> claims, std::function<void(std::vector<bool>)> done);
    // Whether each (user, store) is still a membership or ownership.
    void checkMembers(std::vector<Member> members, std::function<void(std::vector<bool>)> done);
    // The same for one, waiting for the answer (false without a database). Not from the feed's
    // own thread.
    bool isMemberNow(const Member &member);
    void pruneOld();

    // The store a token works in, or empty (onboarding tokens have none).
    static QString storeOf(const QJsonObject &claims);

private:
    struct Worker;
    template <typename R> void ask(std::function<R(Worker &)> job, std::function<void(R)> done);

    std::unique_ptr<QThread> m_thread;
    Worker *m_worker = nullptr;  // lives on m_thread
    std::atomic<bool> m_connected{false};
    ChangeHandler m_onChange;
    LostHandler m_onLost;
};
