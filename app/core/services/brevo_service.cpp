/*
 * Completes at once with false, whatever the three arguments hold.
 */
#include "core/services/brevo_service.h"

QCoro::Task<bool> BrevoService::sendWelcomeEmail(QString shopName, QString email, QString ownerName) {
    Q_UNUSED(shopName);
    Q_UNUSED(email);
    Q_UNUSED(ownerName);
    co_return false;
}
