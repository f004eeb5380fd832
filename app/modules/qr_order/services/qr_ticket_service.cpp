/*
 * Trades a human-check token for a ticket with one POST and turns each handled failure into a
 * sentence for the guest. Checks run in order: token present, request sent, reply readable, ticket
 * granted, and only then the status code.
 */
#include "modules/qr_order/services/qr_ticket_service.h"

#include <QJsonDocument>
#include <QJsonObject>

QCoro::Task<QrTicketOutcome> QrTicketService::fetch(HttpClientPtr http, QString serverBaseUrl, QString channelCode,
                                                    QString idempotencyKey, std::optional<QString> turnstileToken) {
    // Without a token the answer is given at once and no request is sent.
    if (!turnstileToken || turnstileToken->isEmpty())
        co_return QrTicketOutcome{std::nullopt,
                                  QStringLiteral("Không xác minh được bạn là người thật. Vui lòng tải lại trang rồi thử lại.")};
    const QString unreachable = QStringLiteral("Không kết nối được để xác minh. Vui lòng kiểm tra mạng.");
    HttpRequest request;
    request.method = "POST";
    // The path is appended as it stands, so the base URL must come without a trailing slash.
    request.url = QUrl(serverBaseUrl + QStringLiteral("/api/auth/qr-ticket"));
    request.headers.set(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
    request.body = QJsonDocument(QJsonObject{{"channel_code", channelCode},
                                             {"idempotency_key", idempotencyKey},
                                             {"turnstile_token", *turnstileToken}})
                       .toJson(QJsonDocument::Compact);
    request.timeout = std::chrono::seconds(12);
    HttpResponse response;
    try {
        response = co_await http->send(request);
    } catch (...) {
        co_return QrTicketOutcome{std::nullopt, unreachable};
    }
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(response.body, &error);
    // Unreadable JSON counts as no connection, whatever the status: a 429 with an HTML body gets
    // this text, not the one about going too fast.
    if (error.error != QJsonParseError::NoError) co_return QrTicketOutcome{std::nullopt, unreachable};
    const QJsonObject body = doc.object();
    // Success must be the JSON value true; 1 or "true" does not count. The ticket must be a
    // string.
    if (doc.isObject() && body.value("success") == QJsonValue(true) && body.value("ticket").isString())
        co_return QrTicketOutcome{body.value("ticket").toString(), QString()};
    if (response.statusCode == 429) co_return QrTicketOutcome{std::nullopt, QStringLiteral("Bạn thao tác quá nhanh, vui lòng đợi một lát.")};
    co_return QrTicketOutcome{std::nullopt, QStringLiteral("Xác minh không thành công. Vui lòng thử lại.")};
}
