/*
 * Posts calls to named back-end functions and turns each response into a parsed value or an
 * exception. invoke builds the whole request, then hands it to the coroutine run, which sends it,
 * parses the body and checks the status. Parsing comes first so that an error's body travels in
 * the exception's details.
 */
#include "core/services/functions_client.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Matching on "json" also accepts types with a charset after them. A body labelled JSON that does
// not parse to an object or array falls through and is returned as text; an empty body gives null.
QJsonValue parseAnswer(const HttpResponse &response) {
    if (response.headers.value(QStringLiteral("Content-Type")).contains(QLatin1String("json"), Qt::CaseInsensitive)) {
        const QJsonDocument doc = QJsonDocument::fromJson(response.body);
        if (doc.isObject()) return doc.object();
        if (doc.isArray()) return doc.array();
    }
    if (response.body.isEmpty()) return QJsonValue::Null;
    return QString::fromUtf8(response.body);
}

// Takes the client and the request by value: the coroutine's frame must own them, since invoke has
// returned by the time the answer arrives.
QCoro::Task<FunctionResponse> run(HttpClientPtr http, HttpRequest request) {
    const HttpResponse response = co_await http->send(std::move(request));
    const QJsonValue data = parseAnswer(response);
    if (response.statusCode < 200 || response.statusCode > 299) {
        throw FunctionException(response.statusCode, data, response.reasonPhrase);
    }
    co_return FunctionResponse{response.statusCode, data, response.headers};
}

}  // namespace

// The base class is built first, so the text still reads details and reasonPhrase before they are
// moved into the members.
FunctionException::FunctionException(int status, QJsonValue details, QString reasonPhrase)
    : AppException(QStringLiteral("FunctionException(status: %1, details: %2, reasonPhrase: %3)")
                       .arg(status)
                       .arg(details.isString() ? details.toString()
                                               : QString::fromUtf8(QJsonDocument::fromVariant(details.toVariant())
                                                                       .toJson(QJsonDocument::Compact)))
                       .arg(reasonPhrase)),
      m_status(status),
      m_details(std::move(details)),
      m_reasonPhrase(std::move(reasonPhrase)) {}

FunctionsClient::FunctionsClient(QUrl functionsUrl, QString anonKey, HttpClientPtr http)
    : m_functionsUrl(std::move(functionsUrl)), m_anonKey(std::move(anonKey)), m_http(std::move(http)) {}

QCoro::Task<FunctionResponse> FunctionsClient::invoke(const QString &name, const QJsonValue &body,
                                                      const HttpHeaders &headers,
                                                      std::chrono::milliseconds timeout) const {
    HttpRequest request;
    request.method = "POST";
    // A "/" in the name is sent as "%2F" and stays within one path segment. Joining the encoded
    // forms keeps that escape from being changed.
    request.url = QUrl::fromEncoded(m_functionsUrl.toEncoded() + '/' + QUrl::toPercentEncoding(name), QUrl::StrictMode);
    request.timeout = timeout;
    request.headers.set(QStringLiteral("apikey"), m_anonKey);
    request.headers.set(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + m_anonKey);
    // Any other kind of value, null included, sends an empty body with no content type.
    if (body.isObject() || body.isArray()) {
        request.headers.set(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
        request.body = body.isObject() ? QJsonDocument(body.toObject()).toJson(QJsonDocument::Compact)
                                       : QJsonDocument(body.toArray()).toJson(QJsonDocument::Compact);
    } else if (body.isString()) {
        request.headers.set(QStringLiteral("Content-Type"), QStringLiteral("text/plain"));
        request.body = body.toString().toUtf8();
    }
    // Applied last so that the caller's headers replace the defaults, whatever their case.
    for (const auto &[n, v] : headers.items()) request.headers.set(n, v);
    return run(m_http, std::move(request));
}
