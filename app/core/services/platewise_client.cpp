/*
 * Sends two kinds of GET request: a search that answers a JSON array of matches, and a fetch of
 * one picture's bytes. The constructor settles the base address once, and an empty one makes
 * search() throw before anything is sent. A match goes from search() through imageUrlOf(), which
 * makes its address complete, to download(), which hands bytes on only after they have decoded as
 * a picture.
 */
#include "core/services/platewise_client.h"

#include <QBuffer>
#include <QImageReader>
#include <QJsonDocument>

#include "core/services/installation_settings.h"
#include "core/utils/app_error.h"

namespace {

using namespace std::chrono_literals;

const QString kNoConnection = QStringLiteral("Không kết nối được Platewise");
const QString kNoPicture = QStringLiteral("Không tải được ảnh");

// Runs a full decode and takes a null image as failure, so neither the declared content type nor a
// plausible header is enough to pass.
bool decodesAsPicture(const QByteArray &bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly)) return false;
    QImageReader reader(&buffer);
    return !reader.read().isNull();
}

}  // namespace

PlatewiseClient::PlatewiseClient(HttpClientPtr http, QString baseUrl) : m_http(std::move(http)) {
    baseUrl = baseUrl.trimmed();
    while (baseUrl.endsWith(QLatin1Char('/'))) baseUrl.chop(1);
    // Trailing slashes are gone by now, so the paths appended later can start with "/" without
    // doubling it.
    if (isAllowedBaseUrl(QUrl(baseUrl))) m_baseUrl = baseUrl;
}

QUrl PlatewiseClient::searchUrl(const QString &productName) const {
    // As a URI component: everything but ASCII letters, digits and - _ . ! ~ * ' ( ) is escaped.
    const QByteArray query = QUrl::toPercentEncoding(productName, "!~*'()");
    // The name is already percent-encoded, hence fromEncoded: "a&b" arrives as "a%26b" and stays
    // one value of q.
    return QUrl::fromEncoded(m_baseUrl.toUtf8() + "/api/recipes/?action=search&q=" + query + "&limit=9", QUrl::StrictMode);
}

QCoro::Task<QJsonArray> PlatewiseClient::search(QString productName) const {
    if (m_baseUrl.isEmpty() || !m_http) throw AppException(kNoConnection);
    HttpRequest request;
    request.url = searchUrl(productName);
    request.headers.set(QStringLiteral("Accept"), QStringLiteral("application/json"));
    request.timeout = 10s;
    const HttpResponse response = co_await m_http->send(request);
    if (response.statusCode != 200) throw AppException(kNoConnection);
    const QJsonDocument document = QJsonDocument::fromJson(response.body);
    if (!document.isArray()) throw AppException(QStringLiteral("Câu trả lời của Platewise không đúng định dạng"));
    co_return document.array();
}

QString PlatewiseClient::imageUrlOf(const QJsonObject &element) const {
    const QString image = element.value(QStringLiteral("image")).toString();
    if (image.startsWith(QLatin1String("http"))) return image;
    return m_baseUrl + image;
}

QCoro::Task<QByteArray> PlatewiseClient::download(QString imageUrl) const {
    if (!m_http) throw AppException(kNoPicture);
    HttpRequest request;
    request.url = QUrl(imageUrl);
    request.timeout = 15s;
    request.maxResponseBytes = kMaxPictureBytes;
    HttpResponse response;
    // Only the size limit is turned into kNoPicture here; other exceptions of send() reach the
    // caller unchanged.
    try {
        response = co_await m_http->send(request);
    } catch (const HttpBodyTooLargeException &) {
        throw AppException(kNoPicture);
    }
    if (response.statusCode != 200 || response.body.size() > kMaxPictureBytes || !decodesAsPicture(response.body))
        throw AppException(kNoPicture);
    co_return response.body;
}
