#pragma once

#include <QHash>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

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

// The hub's own database connection: LISTENs for captured changes (woken by the socket, no
// polling), reads each one by id, and answers the access questions the hub asks per subscriber.
// Every query is synchronous on this one connection.
class ChangeFeed {
public:
    using ChangeHandler = std::function<void(const RowChange &)>;
    using LostHandler = std::function<void()>;

    explicit ChangeFeed(QString conninfo);
    ~ChangeFeed();
    ChangeFeed(const ChangeFeed &) = delete;
    ChangeFeed &operator=(const ChangeFeed &) = delete;

    void setHandlers(ChangeHandler onChange, LostHandler onLost);
    bool start(QString *error);
    bool isConnected() const;

    // Columns of a table of schema public in order, or nullopt when there is no such table or
    // no database.
    std::optional<QStringList> tableColumns(const QString &table);
    // Whether the token of `claims` may read the changed row: INSERT/UPDATE through the
    // table's SELECT policy as that token, DELETE by the old row's store_id or user_id.
    bool mayRead(const RowChange &change, const QJsonObject &claims);
    // app.is_member() of the token's store, as that token.
    bool isMember(const QJsonObject &claims);
    // Drops change rows no subscriber can still need.
    void pruneOld();

private:
    struct Private;
    std::unique_ptr<Private> m_d;
};
