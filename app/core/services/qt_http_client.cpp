/*
 * Sends HTTP requests through Qt's network manager and turns each reply into a plain response or
 * an exception. send() loops over sendOnce(), one call per hop, rewriting its own copy of the
 * request for the next hop and keeping the original for the final answer and for redirect errors.
 * sendOnce() checks the address, starts the reply, arms the time-out and the size limit, waits,
 * and tells ServerReachability whether the server answered. A status such as 404 or 500 is an
 * ordinary response; exceptions stand for refused addresses, broken limits and exchanges without a
 * status.
 */
#include "core/services/qt_http_client.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <qcoro/qcoronetworkreply.h>

#include "core/services/installation_settings.h"
#include "core/services/server_reachability.h"
#include "core/services/tls_policy.h"
#include "core/clock/clock.h"

namespace {

const QString kInsecureUrl = QStringLiteral("Từ chối kết nối không mã hoá tới máy chủ ngoài máy này");
const QString kTimedOut = QStringLiteral("Hết thời gian chờ máy chủ phản hồi");
const QString kTooManyRedirects = QStringLiteral("Máy chủ chuyển hướng quá nhiều lần");
const QString kTooLarge = QStringLiteral("Dữ liệu tải về vượt quá giới hạn");

// The waiting coroutine can be resumed from inside the reply's own finished signal, where deleting
// it at once is not allowed; deleteLater() waits for the event loop.
struct ReplyDeleter {
    void operator()(QNetworkReply *reply) const {
        if (reply) reply->deleteLater();
    }
};

bool redirectAllowed(const QUrl &from, const QUrl &to) {
    if (!isAllowedBaseUrl(to)) return false;
    // Once on https, a chain stays there: even a loopback http target, which the check above may
    // let through, is refused when the hop came from https.
    return !(from.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 &&
             to.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0);
}

QNetworkRequest toQtRequest(const HttpRequest &request) {
    QNetworkRequest nr(request.url);
    // Headers of one name travel as one comma-joined field, the form HTTP defines for repeats.
    QList<QPair<QString, QStringList>> merged;
    for (const auto &[name, value] : request.headers.items()) {
        // setRawHeader() replaces an earlier value of the same name, so repeats are collected
        // first. "Accept: a" and "accept: b" go out as "Accept: a, b", in the spelling met first.
        auto it = std::find_if(merged.begin(), merged.end(), [&](const auto &m) {
            return m.first.compare(name, Qt::CaseInsensitive) == 0;
        });
        if (it == merged.end()) merged.append({name, {value}});
        else it->second.append(value);
    }
    for (const auto &[name, values] : merged) {
        nr.setRawHeader(name.toLatin1(), values.join(QStringLiteral(", ")).toUtf8());
    }
    if (!request.persistentConnection) nr.setRawHeader("Connection", "close");
    // With another policy Qt could follow a redirect itself, and send() would not get to check the
    // target.
    nr.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    return nr;
}

// A custom verb keeps Qt from adding a Content-Type of its own to bodies sent without one.
QNetworkReply *start(QNetworkAccessManager &nam, const QNetworkRequest &nr, const HttpRequest &request) {
    if (request.method == "GET" && request.body.isEmpty()) return nam.get(nr);
    if (request.method == "HEAD") return nam.head(nr);
    return nam.sendCustomRequest(nr, request.method, request.body);
}

}  // namespace

QtHttpClient::QtHttpClient() : m_nam(std::make_unique<QNetworkAccessManager>()) {
    // The unique_ptr in sendOnce() owns each reply; a manager that deleted replies too would
    // compete with it.
    m_nam->setAutoDeleteReplies(false);
}

QtHttpClient::~QtHttpClient() = default;

// Redirects are followed here, not by Qt: every hop is checked before it is sent, and Qt 6.4
// answers a chain of user-verified redirects with a bogus status.
// A client that went while a hop was on its way answers that hop as it came.
QCoro::Task<HttpResponse> QtHttpClient::send(HttpRequest request) {
    // The guard turns false when this client is destroyed during the wait; the loop then returns
    // instead of using members for another hop.
    const AwaitGuard guard(this);
    const HttpRequest original = request;
    for (int hops = 0;; ++hops) {
        HttpResponse response = co_await sendOnce(request);
        const int status = response.statusCode;
        const QString location = response.headers.value(QStringLiteral("Location"));
        const bool redirect = status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
        if (!guard || !request.followRedirects || !redirect || location.isEmpty()) {
            response.request = original;
            co_return response;
        }
        // With maxRedirects 5, five redirects are followed and the sixth throws; with 0 the first
        // one throws.
        if (hops >= request.maxRedirects) throw HttpClientException(HttpClientException::Worded{kTooManyRedirects}, original.url);
        // A relative Location is resolved against the hop that sent it, not against the first
        // address.
        const QUrl target = request.url.resolved(QUrl(location));
        if (!redirectAllowed(request.url, target)) throw HttpClientException(HttpClientException::Worded{kInsecureUrl}, original.url);
        // After 301, 302 or 303 a POST goes on as a GET without body, and the Content-Type that
        // described the body goes too. 307 and 308 repeat the method and body unchanged.
        const bool keepsMethod = status == 307 || status == 308 || request.method == "GET" || request.method == "HEAD";
        if (!keepsMethod) {
            request.method = "GET";
            request.body.clear();
            request.headers.remove(QStringLiteral("Content-Type"));
        }
        request.url = target;
    }
}

QCoro::Task<HttpResponse> QtHttpClient::sendOnce(HttpRequest request) {
    tls_policy::ensureVerified();
    if (!isAllowedBaseUrl(request.url)) throw HttpClientException(HttpClientException::Worded{kInsecureUrl}, request.url);

    const QNetworkRequest nr = toQtRequest(request);
    std::unique_ptr<QNetworkReply, ReplyDeleter> reply(start(*m_nam, nr, request));
    QNetworkReply *raw = reply.get();

    auto timedOut = std::make_shared<bool>(false);
    ClockTimerPtr timer;
    // A time-out of zero or less sets no timer.
    if (request.timeout.count() > 0) {
        timer = Clock::singleShot(request.timeout, [guard = QPointer<QNetworkReply>(raw), timedOut] {
            // A reply that has already finished is not marked as timed out. Aborting a running one
            // finishes it, which wakes the wait below.
            if (guard && guard->isRunning()) {
                *timedOut = true;
                guard->abort();
            }
        });
    }

    auto tooLarge = std::make_shared<bool>(false);
    if (request.maxResponseBytes > 0) {
        const qint64 limit = request.maxResponseBytes;
        // The announced total is tested as well as the bytes received, so a body declared too
        // large is cut off early. An unknown total is -1 and never trips the limit.
        QObject::connect(raw, &QNetworkReply::downloadProgress, raw, [raw, limit, tooLarge](qint64 received, qint64 total) {
            if ((received > limit || total > limit) && raw->isRunning()) {
                *tooLarge = true;
                raw->abort();
            }
        });
    }

    if (raw->isRunning()) co_await qCoro(raw).waitForFinished();
    if (timer) timer->cancel();

    // The status is missing when no HTTP response came, for instance after a failed name lookup or
    // TLS handshake. A time-out counts as no answer even if a status had arrived, while an
    // oversized body with a status counts as an answer.
    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (*timedOut || !status.isValid()) ServerReachability::instance().noteNoAnswer(request.url);
    else ServerReachability::instance().noteAnswer(request.url);
    if (*timedOut) throw HttpClientException(HttpClientException::Worded{kTimedOut}, request.url);
    if (*tooLarge) throw HttpBodyTooLargeException(HttpClientException::Worded{kTooLarge}, request.url);
    if (!status.isValid()) throw HttpClientException(raw->errorString(), request.url);

    HttpResponse response;
    response.statusCode = status.toInt();
    response.reasonPhrase = raw->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    for (const auto &[name, value] : raw->rawHeaderPairs()) {
        response.headers.add(QString::fromLatin1(name), QString::fromUtf8(value));
    }
    response.body = raw->readAll();
    // The progress handler acts only while the reply is running, so a body that was complete by
    // then is caught here.
    if (request.maxResponseBytes > 0 && response.body.size() > request.maxResponseBytes)
        throw HttpBodyTooLargeException(HttpClientException::Worded{kTooLarge}, request.url);
    // The length is that of the bytes read, whatever the Content-Length header says.
    response.contentLength = response.body.size();
    response.isRedirect = response.statusCode >= 300 && response.statusCode < 400;
    response.persistentConnection =
        response.headers.value(QStringLiteral("Connection")).compare(QLatin1String("close"), Qt::CaseInsensitive) != 0;
    response.request = request;
    co_return response;
}
