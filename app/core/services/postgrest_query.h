#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/services/http_client.h"
#include "core/utils/app_error.h"

class PostgrestClient;
class PostgrestRepeat;

// An error answer of the table interface; its text is the back end's message.
class PostgrestException : public AppException {
public:
    PostgrestException(QString message, QString code = {}, QString details = {}, QString hint = {},
                       int statusCode = 0);
    const QString &code() const { return m_code; }
    const QString &details() const { return m_details; }
    const QString &hint() const { return m_hint; }
    int statusCode() const { return m_statusCode; }
    QString toString() const override { return m_message; }

private:
    QString m_code;
    QString m_details;
    QString m_hint;
    int m_statusCode = 0;
};

struct PostgrestResponse {
    QJsonValue data;             // rows (array), one row (object) or null
    std::optional<qint64> count; // with count(): the total the back end reports
    int status = 0;
    HttpHeaders headers;
};

// One table request or server-function call, built step by step and sent by execute(). Values are
// always data: they are percent-encoded, and inside `in` lists and conditions strings are quoted,
// so no value can become query syntax.
class PostgrestQuery {
public:
    enum class Returning { Minimal, Representation };

    PostgrestQuery(std::shared_ptr<const PostgrestClient> client, QString path, QByteArray method = "GET",
                   std::optional<QJsonValue> body = std::nullopt);

    // Columns, embedded resources included ("id,stores(id,name)"); blanks outside quotes are dropped.
    // On a write it asks for the written rows back.
    PostgrestQuery &select(const QString &columns = QStringLiteral("*"));
    PostgrestQuery &insert(const QJsonValue &rows, Returning returning = Returning::Minimal);
    PostgrestQuery &upsert(const QJsonValue &rows, const QString &onConflict = {}, bool ignoreDuplicates = false,
                           Returning returning = Returning::Minimal);
    PostgrestQuery &update(const QJsonObject &values, Returning returning = Returning::Minimal);
    PostgrestQuery &remove(Returning returning = Returning::Minimal);

    PostgrestQuery &eq(const QString &column, const QJsonValue &value);
    PostgrestQuery &neq(const QString &column, const QJsonValue &value);
    PostgrestQuery &gt(const QString &column, const QJsonValue &value);
    PostgrestQuery &gte(const QString &column, const QJsonValue &value);
    PostgrestQuery &lt(const QString &column, const QJsonValue &value);
    PostgrestQuery &lte(const QString &column, const QJsonValue &value);
    PostgrestQuery &like(const QString &column, const QString &pattern);
    PostgrestQuery &ilike(const QString &column, const QString &pattern);
    PostgrestQuery &in(const QString &column, const QJsonArray &values);
    PostgrestQuery &is(const QString &column, const QJsonValue &value);  // null, true or false
    PostgrestQuery &notFilter(const QString &column, const QString &op, const QJsonValue &value);
    // `filters` is PostgREST syntax written by the caller ("a.eq.1,b.eq.2"); build the parts that
    // carry values with condition().
    PostgrestQuery &orFilter(const QString &filters, const QString &referencedTable = {});
    // "column.op.value" for orFilter, the value quoted as list items are.
    static QString condition(const QString &column, const QString &op, const QJsonValue &value);

    // With `referencedTable`, orders the rows of that embedded resource instead of the top rows.
    PostgrestQuery &order(const QString &column, bool ascending, std::optional<bool> nullsFirst = std::nullopt,
                          const QString &referencedTable = {});
    PostgrestQuery &range(qint64 from, qint64 to);  // inclusive row indexes
    PostgrestQuery &limit(qint64 count);
    PostgrestQuery &single();       // exactly one row as an object, else the back end's error
    PostgrestQuery &maybeSingle();  // null for no row, the object for one, an error for more
    PostgrestQuery &count();        // exact count in PostgrestResponse::count
    PostgrestQuery &head();         // no rows, only the count
    PostgrestQuery &setHeader(const QString &name, const QString &value);
    // The transport's own time limit; 0 waits for the answer however long it takes (the caller
    // then keeps its own limit).
    PostgrestQuery &timeout(std::chrono::milliseconds limit);

    HttpRequest buildRequest() const;
    QCoro::Task<PostgrestResponse> execute() const;
    // execute() for a caller that reads the answer's text itself (a long list): a refused
    // request throws as there, and the text comes back unparsed.
    QCoro::Task<QByteArray> executeText() const;
    // execute() for a read sent again and again (a poll): the request is built anew only when
    // this query or the client's shared headers (a new token) differ from the last send's, and
    // an answer byte for byte the last one read for that request comes back as nullopt,
    // unparsed.
    QCoro::Task<std::optional<PostgrestResponse>> executeAgain(std::shared_ptr<PostgrestRepeat> repeat) const;

    bool operator==(const PostgrestQuery &) const = default;

private:
    void addParam(const QString &key, const QString &value);
    void setParam(const QString &key, const QString &value);
    void addFilter(const QString &column, const QString &op, const QString &text);
    void setReturning(Returning returning);

    std::shared_ptr<const PostgrestClient> m_client;
    QString m_path;
    QByteArray m_method;
    std::optional<QJsonValue> m_body;
    QList<QPair<QString, QString>> m_params;
    HttpHeaders m_headers;
    std::optional<QString> m_resolution;
    std::optional<Returning> m_returning;
    bool m_count = false;
    bool m_single = false;
    bool m_maybeSingle = false;
    std::optional<std::chrono::milliseconds> m_timeout;
};

// What PostgrestQuery::executeAgain keeps between the sends of one repeated read.
class PostgrestRepeat {
public:
    // The next answer is parsed whatever it is (after its rows could not be used, say).
    void forgetAnswer() { m_answer.reset(); }

private:
    friend class PostgrestQuery;
    struct Answer {
        QByteArray body;
        QString contentRange;
    };
    std::optional<PostgrestQuery> m_builtFrom;
    HttpHeaders m_clientHeaders;
    HttpRequest m_request;
    quint64 m_built = 0;  // how many times the request was built; an answer is kept for its own
    std::optional<Answer> m_answer;
};
