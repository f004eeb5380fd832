/*
 * Makes QNetworkAccessManager's asynchronous requests look like plain blocking calls. All the
 * request methods end in send(), which builds the request, runs a local event loop until the reply
 * finishes and copies the outcome into a Reply that no longer depends on Qt's reply object.
 */
#include "tests/support/backend/test_http_client.h"

#include <QBuffer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

// A body that is not JSON, or holds another kind of value, gives an empty object here and an empty
// array below.
QJsonObject TestHttpClient::Reply::object() const { return QJsonDocument::fromJson(body).object(); }
QJsonArray TestHttpClient::Reply::array() const { return QJsonDocument::fromJson(body).array(); }

TestHttpClient::TestHttpClient(QString baseUrl, int timeoutMs) : m_baseUrl(std::move(baseUrl)), m_timeoutMs(timeoutMs) {}

QByteArray TestHttpClient::encode(const QString &value) { return QUrl::toPercentEncoding(value); }

TestHttpClient::Reply TestHttpClient::send(const QByteArray &method, const QString &pathAndQuery, const Headers &headers,
                                           const QByteArray &body) {
    QNetworkRequest request(QUrl::fromEncoded((m_baseUrl + pathAndQuery).toUtf8(), QUrl::StrictMode));
    request.setTransferTimeout(m_timeoutMs);
    // Redirects are not followed, so a test sees the 3xx answer and its Location itself.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    bool hasType = false;
    for (const auto &[name, value] : headers) {
        request.setRawHeader(name, value);
        hasType = hasType || name.compare("content-type", Qt::CaseInsensitive) == 0;
    }
    // JSON is only the default: a content type given by the caller, in any letter case, wins.
    if (!body.isEmpty() && !hasType) request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");

    QBuffer buffer;
    buffer.setData(body);
    // An empty POST still passes a device, an empty one, while an empty DELETE passes none. The
    // buffer must outlive the transfer, which the wait below ensures.
    QNetworkReply *reply = m_nam.sendCustomRequest(request, method, body.isEmpty() && method != "POST" ? nullptr : &buffer);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // If the reply has already finished, its signal will not come again and the loop would never
    // quit.
    if (!reply->isFinished()) loop.exec();

    Reply out;
    out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    for (const auto &[name, value] : reply->rawHeaderPairs()) out.headers.insert(name.toLower(), value);
    out.body = reply->readAll();
    // Qt also reports an error for a 404, but that has a status; networkError is set only when no
    // HTTP answer came.
    if (reply->error() != QNetworkReply::NoError && out.status == 0) out.networkError = reply->errorString();
    reply->deleteLater();
    return out;
}

TestHttpClient::Reply TestHttpClient::postJson(const QString &pathAndQuery, const QJsonObject &body,
                                               const Headers &headers) {
    return post(pathAndQuery, QJsonDocument(body).toJson(QJsonDocument::Compact), headers);
}
