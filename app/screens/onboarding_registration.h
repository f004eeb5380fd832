#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

class SupabaseClient;

// The onboarding form's record in `shop_registrations`: an insert-or-update on "email" as the
// anonymous caller. The back end stores an empty e-mail as none (each such registration keeps
// its own row) and lets a repeated e-mail refresh only `last_seen_at` and `app_version`.
class OnboardingRegistration {
public:
    OnboardingRegistration() = delete;

    static inline const QString kAppVersion = QStringLiteral("1.0.0");

    // True when the row was written through `client` (the root's, null while its back end is not
    // initialised); false without a client or on any failure. Never throws. Texts are sent
    // trimmed, the e-mail also lower-cased.
    static QCoro::Task<bool> registerShop(SupabaseClient *client, QString city, QString email, QString ownerName,
                                          QString phone, QString shopName);
};
