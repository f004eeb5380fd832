/*
 * Uploads, downloads, lists and removes files in storage buckets over HTTP. StorageClient hands
 * out StorageBucket objects that share one constant context; a bucket builds the request with its
 * headers and passes it by value to a run coroutine. Those coroutines go through sendChecked,
 * which turns a status outside 200 to 299 into a StorageException, and then read the body. Because
 * the bucket methods are not coroutines themselves, the bucket and the arguments need not outlive
 * the call.
 */
#include "core/services/storage_client.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

namespace {

// Encodes each part separately so that the slashes stay separators: "/a b//c.png" becomes
// "a%20b/c.png". Dot parts are refused because URL handling could resolve them to another object.
// A path with no parts, such as "" or "/", is refused too; the 400 is set here, without any
// request.
QString encodedPath(const QString &path) {
    QStringList parts;
    for (const QString &part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String(".") || part == QLatin1String("..")) {
            throw StorageException(QStringLiteral("Đường dẫn tệp không hợp lệ"), 400);
        }
        parts << QString::fromLatin1(QUrl::toPercentEncoding(part));
    }
    if (parts.isEmpty()) throw StorageException(QStringLiteral("Đường dẫn tệp không hợp lệ"), 400);
    return parts.join(QLatin1Char('/'));
}

// Header and form-field text must not end the line it sits on.
QString oneLine(QString text) {
    text.remove(QLatin1Char('\r'));
    text.remove(QLatin1Char('\n'));
    return text;
}

// Only the last path part is used. Backslashes are doubled before quotes are escaped; the other
// way round, the backslash added for a quote would itself be doubled.
QString quotedFileName(const QString &path) {
    QString name = oneLine(path.section(QLatin1Char('/'), -1));
    name.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    name.replace(QLatin1Char('"'), QLatin1String("\\\""));
    return QLatin1Char('"') + name + QLatin1Char('"');
}

// The message falls back from the JSON "message" to the whole body and then to the reason phrase,
// so a 502 with an HTML page shows that page's text, and one with an empty body shows the phrase.
StorageException errorFrom(const HttpResponse &response) {
    const QJsonDocument doc = QJsonDocument::fromJson(response.body);
    QString message;
    QString error;
    if (doc.isObject()) {
        message = doc.object().value(QStringLiteral("message")).toString();
        error = doc.object().value(QStringLiteral("error")).toString();
    }
    if (message.isEmpty()) message = QString::fromUtf8(response.body).trimmed();
    if (message.isEmpty()) message = response.reasonPhrase;
    return StorageException(message, response.statusCode, error);
}

QCoro::Task<HttpResponse> sendChecked(HttpClientPtr http, HttpRequest request) {
    HttpResponse response = co_await http->send(std::move(request));
    if (response.statusCode < 200 || response.statusCode > 299) throw errorFrom(response);
    co_return response;
}

// A body that is not JSON, or has no "Key", yields the fallback, for example "photos/a.png" for
// bucket "photos" and path "a.png".
QCoro::Task<QString> runUpload(HttpClientPtr http, HttpRequest request, QString fallbackKey) {
    const HttpResponse response = co_await sendChecked(std::move(http), std::move(request));
    const QString key = QJsonDocument::fromJson(response.body).object().value(QStringLiteral("Key")).toString();
    co_return key.isEmpty() ? fallbackKey : key;
}

QCoro::Task<QByteArray> runDownload(HttpClientPtr http, HttpRequest request) {
    const HttpResponse response = co_await sendChecked(std::move(http), std::move(request));
    co_return response.body;
}

// A successful answer that is not a JSON array reads as an empty one.
QCoro::Task<QJsonArray> runArray(HttpClientPtr http, HttpRequest request) {
    const HttpResponse response = co_await sendChecked(std::move(http), std::move(request));
    co_return QJsonDocument::fromJson(response.body).array();
}

}  // namespace

StorageException::StorageException(QString message, int statusCode, QString error)
    : AppException(std::move(message)), m_statusCode(statusCode), m_error(std::move(error)) {
    refreshWhat();
}

StorageBucket::StorageBucket(std::shared_ptr<const Context> context, QString bucket)
    : m_context(std::move(context)), m_bucket(std::move(bucket)) {}

// Applies to this bucket object's later requests only; other buckets from the same client keep
// their own headers.
StorageBucket &StorageBucket::setHeader(const QString &name, const QString &value) {
    m_headers.set(name, value);
    return *this;
}

// The endpoint must start with a slash and be percent-encoded already, since fromEncoded takes it
// as it stands. Bucket headers are set after the two defaults, so an Authorization given through
// setHeader replaces the anon key.
HttpRequest StorageBucket::request(QByteArray method, const QString &endpoint) const {
    HttpRequest r;
    r.method = std::move(method);
    r.url = QUrl::fromEncoded(m_context->storageUrl.toEncoded() + endpoint.toUtf8(), QUrl::StrictMode);
    r.headers.set(QStringLiteral("apikey"), m_context->anonKey);
    r.headers.set(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + m_context->anonKey);
    for (const auto &[name, value] : m_headers.items()) r.headers.set(name, value);
    return r;
}

// Builds a two-part form by hand: the cacheControl field, then the file. A bad path throws from
// the call itself, before there is a task to await.
QCoro::Task<QString> StorageBucket::upload(const QString &path, const QByteArray &bytes, const QString &contentType,
                                           bool upsert, const QString &cacheControl) const {
    const QString objectPath = encodedPath(path);
    HttpRequest r = request("POST", QStringLiteral("/object/") + QString::fromLatin1(QUrl::toPercentEncoding(m_bucket)) +
                                        QLatin1Char('/') + objectPath);
    // A fresh random id for each upload keeps the boundary from turning up inside the file's
    // bytes, where it would end the part early.
    const QByteArray boundary = "----melvora" + QUuid::createUuid().toString(QUuid::Id128).toLatin1();
    QByteArray body;
    body += "--" + boundary + "\r\n";
    body += "Content-Disposition: form-data; name=\"cacheControl\"\r\n\r\n";
    body += oneLine(cacheControl).toUtf8() + "\r\n";
    body += "--" + boundary + "\r\n";
    body += "Content-Disposition: form-data; name=\"\"; filename=" + quotedFileName(path).toUtf8() + "\r\n";
    body += "Content-Type: " + oneLine(contentType).toUtf8() + "\r\n\r\n";
    body += bytes;
    // The line break before the closing boundary belongs to the delimiter, not to the file.
    body += "\r\n--" + boundary + "--\r\n";
    r.headers.set(QStringLiteral("Content-Type"), QStringLiteral("multipart/form-data; boundary=") + QString::fromLatin1(boundary));
    r.headers.set(QStringLiteral("x-upsert"), upsert ? QStringLiteral("true") : QStringLiteral("false"));
    r.body = std::move(body);
    r.bodyKind = HttpRequest::BodyKind::Multipart;
    return runUpload(m_context->http, std::move(r), m_bucket + QLatin1Char('/') + path);
}

QCoro::Task<QByteArray> StorageBucket::download(const QString &path) const {
    const QString objectPath = encodedPath(path);
    return runDownload(m_context->http,
                       request("GET", QStringLiteral("/object/") +
                                          QString::fromLatin1(QUrl::toPercentEncoding(m_bucket)) + QLatin1Char('/') +
                                          objectPath));
}

// The prefix travels in the JSON body, so it is neither percent-encoded nor checked by
// encodedPath.
QCoro::Task<QJsonArray> StorageBucket::list(const QString &prefix, int limit, int offset, const StorageSortBy &sortBy) const {
    HttpRequest r = request("POST", QStringLiteral("/object/list/") + QString::fromLatin1(QUrl::toPercentEncoding(m_bucket)));
    const QJsonObject body{{QStringLiteral("prefix"), prefix},
                           {QStringLiteral("limit"), limit},
                           {QStringLiteral("offset"), offset},
                           {QStringLiteral("sortBy"), QJsonObject{{QStringLiteral("column"), sortBy.column},
                                                                  {QStringLiteral("order"), sortBy.order}}}};
    r.headers.set(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
    r.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    return runArray(m_context->http, std::move(r));
}

// One request removes all the paths, which are sent as given in the body; only the bucket is part
// of the URL.
QCoro::Task<QJsonArray> StorageBucket::remove(const QStringList &paths) const {
    HttpRequest r = request("DELETE", QStringLiteral("/object/") + QString::fromLatin1(QUrl::toPercentEncoding(m_bucket)));
    r.headers.set(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
    r.body = QJsonDocument(QJsonObject{{QStringLiteral("prefixes"), QJsonArray::fromStringList(paths)}})
                 .toJson(QJsonDocument::Compact);
    return runArray(m_context->http, std::move(r));
}

// Only builds the text: nothing is sent, and the file's existence is not checked. A path that
// encodedPath refuses still throws.
QString StorageBucket::getPublicUrl(const QString &path) const {
    return QString::fromUtf8(m_context->storageUrl.toEncoded()) + QStringLiteral("/object/public/") +
           QString::fromLatin1(QUrl::toPercentEncoding(m_bucket)) + QLatin1Char('/') + encodedPath(path);
}

// Buckets share ownership of the context, so they stay usable after the client is gone.
StorageClient::StorageClient(StorageBucket::Context context)
    : m_context(std::make_shared<const StorageBucket::Context>(std::move(context))) {}

StorageBucket StorageClient::from(const QString &bucket) const { return StorageBucket(m_context, bucket); }
