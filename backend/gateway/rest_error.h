#pragma once

#include <QJsonValue>
#include <QString>
#include <exception>

#include "backend/gateway/http_reply.h"

class PgError;

// An error answered in PostgREST's shape {code, details, hint, message} with its HTTP status.
class RestError : public std::exception {
public:
    RestError(int status, QString code, QString message, QJsonValue details = QJsonValue::Null,
              QJsonValue hint = QJsonValue::Null);

    // PostgREST's status for a database error; 42501 depends on whether the caller is anonymous.
    static RestError fromPg(const PgError &error, bool anonymous);
    static RestError parse(const QString &message, const QString &details);  // 400 PGRST100

    HttpReply reply() const;
    const char *what() const noexcept override { return "rest error"; }

    int status;
    QString code;
    QString message;
    QJsonValue details;
    QJsonValue hint;
};
