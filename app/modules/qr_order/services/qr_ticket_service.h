#pragma once

#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/services/http_client.h"

// A guest's ticket of the human check, or the guest's text for why there is none.
struct QrTicketOutcome {
    std::optional<QString> ticket;
    QString message;
};

// The human check of a guest order: the check's token is exchanged at "/api/auth/qr-ticket"
// under the server base URL for a ticket bound to the channel and the idempotency key.
class QrTicketService {
public:
    QrTicketService() = delete;

    static QCoro::Task<QrTicketOutcome> fetch(HttpClientPtr http, QString serverBaseUrl, QString channelCode,
                                              QString idempotencyKey, std::optional<QString> turnstileToken);
};
