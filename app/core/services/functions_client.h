#pragma once

#include <QJsonValue>
#include <QString>
#include <QUrl>
#include <chrono>

#include <qcoro/qcorotask.h>

#include "core/services/http_client.h"
#include "core/utils/app_error.h"

// A function that answered with a status outside 2xx.
class FunctionException : public AppException {
public:
    FunctionException(int status, QJsonValue details, QString reasonPhrase);
    int status() const { return m_status; }
    const QJsonValue &details() const { return m_details; }
    const QString &reasonPhrase() const { return m_reasonPhrase; }

private:
    int m_status;
    QJsonValue m_details;
    QString m_reasonPhrase;
};

struct FunctionResponse {
    int status = 0;
    QJsonValue data;  // parsed JSON when the answer is JSON, else its text
    HttpHeaders headers;
};

// The back end's functions (".../functions/v1/<name>"), called by POST. Requests carry the API key
// and "Bearer " + the anonymous key unless `headers` has its own "Authorization".
class FunctionsClient {
public:
    FunctionsClient(QUrl functionsUrl, QString anonKey, HttpClientPtr http);

    QCoro::Task<FunctionResponse> invoke(const QString &name, const QJsonValue &body = {},
                                         const HttpHeaders &headers = {},
                                         std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;

private:
    QUrl m_functionsUrl;
    QString m_anonKey;
    HttpClientPtr m_http;
};
