/*
 * Passes a request to the inner transport, first waiting when the hooks say a token refresh is
 * under way, and repeats it at most once after a 401 that names a rejected token. The current
 * token sits in a shared cell, so a send that is already suspended sees what setCurrentJwt writes
 * meanwhile.
 */
#include "core/services/jwt_gate_http_client.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>

namespace {

const QString kAuthorization = QStringLiteral("Authorization");
const QString kWaitFailed = QStringLiteral("Đang chờ khôi phục phiên đăng nhập (mất mạng)");

QString bearer(const QString &token) { return QStringLiteral("Bearer ") + token; }

}  // namespace

JwtGateHttpClient::JwtGateHttpClient(QString anonKey, HttpClientPtr inner, JwtGateHooks hooks)
    : m_anonKey(std::move(anonKey)), m_inner(std::move(inner)), m_hooks(std::move(hooks)) {}

bool JwtGateHttpClient::isJwtRejected(const QByteArray &body) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(body);
    if (decoder.hasError()) return false;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return false;
    const QJsonValue code = doc.object().value(QStringLiteral("code"));
    return code == QJsonValue(QStringLiteral("PGRST301")) || code == QJsonValue(QStringLiteral("PGRST303"));
}

QCoro::Task<HttpResponse> JwtGateHttpClient::send(HttpRequest request) {
    // Members are copied before the first suspension: the gate may be replaced while a request
    // is in flight.
    const QString anonKey = m_anonKey;
    const HttpClientPtr inner = m_inner;
    const JwtGateHooks hooks = m_hooks;
    const std::shared_ptr<std::optional<QString>> currentJwt = m_currentJwt;

    if (hooks.waitingForRefresh && hooks.waitingForRefresh()) {
        const bool ready = hooks.waitForJwt ? co_await hooks.waitForJwt() : false;
        // Without a waitForJwt hook ready stays false, so the request fails here and never reaches
        // the inner transport.
        if (!ready) throw HttpClientException(HttpClientException::Worded{kWaitFailed}, request.url);
        if (*currentJwt && request.headers.value(kAuthorization) == bearer(anonKey)) {
            request.headers.set(kAuthorization, bearer(**currentJwt));
        }
    }

    // Kept for the comparisons below, since the cell may change while the request is in flight.
    const std::optional<QString> sentToken = *currentJwt;
    // Only a buffered body that went out with the store token is repeated. The copy must be made
    // now, because send moves the request away.
    std::optional<HttpRequest> copy;
    if (sentToken && request.bodyKind == HttpRequest::BodyKind::Buffered &&
        request.headers.value(kAuthorization) == bearer(*sentToken)) {
        copy = request;
        copy->followRedirects = true;
        copy->maxRedirects = 5;
        copy->persistentConnection = true;
    }

    HttpResponse response = co_await inner->send(std::move(request));
    if (!copy || response.statusCode != 401) co_return response;

    if (isJwtRejected(response.body) && hooks.onJwtRejected) {
        const std::optional<QString> fresh = co_await hooks.onJwtRejected(*sentToken);
        // The same token would only be refused again, so the 401 goes back instead. The repeat's
        // answer is returned whatever its status.
        if (fresh && *fresh != *sentToken) {
            copy->headers.set(kAuthorization, bearer(*fresh));
            co_return co_await inner->send(std::move(*copy));
        }
    }
    // The whole body is already in memory, so the 401 goes back as read; only its length is
    // restated.
    response.contentLength = response.body.size();
    co_return response;
}
