/*
 * Turns the onboarding form's values into one JSON row and upserts it through the given client,
 * converting a std::exception from the request into a logged warning and a false result.
 */
#include "screens/onboarding_registration.h"

#include <QDebug>
#include <QJsonObject>

#include "core/services/postgrest_query.h"
#include "core/services/supabase_client.h"
#include "core/clock/clock.h"

// The strings are taken by value so that the coroutine's frame owns them across the co_await; the
// client is a bare pointer, so it has to outlive the call.
QCoro::Task<bool> OnboardingRegistration::registerShop(SupabaseClient *client, QString city, QString email,
                                                       QString ownerName, QString phone, QString shopName) {
    if (!client) co_return false;
    try {
        // One clock reading fills both time columns, so they are equal in the row sent.
        const QString now = Clock::now().toString(Qt::ISODateWithMs);
        const QJsonObject row{
            {QStringLiteral("shop_name"), shopName.trimmed()},
            {QStringLiteral("owner_name"), ownerName.trimmed()},
            {QStringLiteral("email"), email.trimmed().toLower()},
            {QStringLiteral("phone"), phone.trimmed()},
            {QStringLiteral("address"), QString()},
            {QStringLiteral("city"), city.trimmed()},
            {QStringLiteral("app_version"), kAppVersion},
            {QStringLiteral("installed_at"), now},
            {QStringLiteral("last_seen_at"), now},
        };
        co_await client->from(QStringLiteral("shop_registrations")).upsert(row, QStringLiteral("email")).execute();
        co_return true;
    } catch (const std::exception &e) {
        qWarning().noquote() << "[Onboarding] registerShop failed:" << QString::fromUtf8(e.what());
    }
    co_return false;
}
