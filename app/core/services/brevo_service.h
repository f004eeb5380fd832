#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

// The welcome e-mail of a newly registered shop. No mail service is set up for this product, so
// it sends nothing and answers false; callers show the "mail sent" line only on true.
class BrevoService {
public:
    BrevoService() = delete;

    static QCoro::Task<bool> sendWelcomeEmail(QString shopName, QString email, QString ownerName);
};
