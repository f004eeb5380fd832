/*
 * Owns the process's way to the back end: it builds the client on top of a token gate, keeps the
 * current token, and offers the log and shop registration requests. Initialisation wraps the
 * transport in the gate, hands the gate to the client and then registers the log sender. The
 * request helpers take the client as an argument and use no state of the service.
 */
#include "core/services/supabase_service.h"

#include <QDebug>
#include <QJsonObject>

#include "core/clock/clock.h"
#include "core/services/qt_http_client.h"
#include "core/services/supabase_client.h"
#include "core/utils/app_logger.h"

SupabaseService::SupabaseService(std::shared_ptr<const InstallationSettings> settings, HttpClientPtr inner,
                                 RealtimeSocketFactory realtime)
    : m_settings(std::move(settings)), m_inner(std::move(inner)), m_realtime(std::move(realtime)) {}

SupabaseService::~SupabaseService() = default;

void SupabaseService::initialize(JwtGateHooks hooks) {
    // Once a client exists, a further call changes nothing, and its hooks are dropped. After a
    // failed attempt there is no client, so the next call tries again.
    if (m_client) return;
    try {
        const InstallationSettings &settings = *m_settings;
        HttpClientPtr inner = m_inner ? m_inner : std::make_shared<QtHttpClient>();
        auto gate = std::make_shared<JwtGateHttpClient>(settings.anonKey(), std::move(inner), std::move(hooks));
        // Throws when the base URL is refused; the handler below then clears client and gate
        // together, and the service stays without a connection.
        m_client = std::make_shared<SupabaseClient>(settings.backendBaseUrl(), settings.anonKey(), gate, m_realtime);
        m_gate = std::move(gate);
        installLogUpload();
    } catch (const std::exception &e) {
        m_client.reset();
        m_gate.reset();
        qWarning().noquote() << "[SupabaseService] initialize failed:" << e.what();
    }
}

// The guard is tested before client() is called, so a service that has gone is not touched; the
// null client then makes sendLogBatch throw.
void SupabaseService::installLogUpload() {
    // Weak: a root that is gone uploads nothing (the batch stays queued for the next sender).
    AppLogger::setSender([this, guard = AwaitGuard(this)](const QString &storeId, const QJsonArray &batch) {
        return sendLogBatch(guard ? client() : nullptr, storeId, batch);
    });
}

// The gate's token counts while there is a gate; the separate field serves only without one.
std::optional<QString> SupabaseService::currentJwt() const { return m_gate ? m_gate->currentJwt() : m_ungatedJwt; }

void SupabaseService::setCurrentJwt(std::optional<QString> jwt) {
    if (m_gate) m_gate->setCurrentJwt(std::move(jwt));
    else m_ungatedJwt = std::move(jwt);
}

// A missing client is thrown, not ignored, so that the log sender sees the batch as failed.
QCoro::Task<> SupabaseService::sendLogBatch(SupabaseClient *client, QString storeId, QJsonArray batch) {
    if (!client) throw StateError(QStringLiteral("Chưa kết nối máy chủ"));
    client->setRestHeader(QStringLiteral("x-store-id"), storeId);
    co_await client->from(QStringLiteral("app_logs")).insert(batch).execute();
}

QCoro::Task<> SupabaseService::deleteLogs(SupabaseClient &client, QJsonArray ids) {
    co_await client.from(QStringLiteral("app_logs")).remove().in(QStringLiteral("id"), ids).execute();
}

QCoro::Task<bool> SupabaseService::registerShop(SupabaseClient *client, QString city, QString email,
                                                QString ownerName, QString phone, QString shopName) {
    if (!client) co_return false;
    try {
        // Read once, so both time fields of the row are equal.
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
        // Matches on the email, which is trimmed and lowercased above so that different spellings
        // of one address meet the same row.
        co_await client->from(QStringLiteral("shop_registrations")).upsert(row, QStringLiteral("email")).execute();
        co_return true;
    } catch (const std::exception &e) {
        qWarning().noquote() << "[Onboarding] registerShop failed:" << QString::fromUtf8(e.what());
    }
    co_return false;
}

// Takes the gate from the client's own transport; with another kind of transport the cast gives
// null, and tokens go to the separate field.
void SupabaseService::setClientForTests(std::shared_ptr<SupabaseClient> client) {
    m_client = std::move(client);
    m_gate = m_client ? std::dynamic_pointer_cast<JwtGateHttpClient>(m_client->httpClient()) : nullptr;
    m_ungatedJwt.reset();
}

// With the client cleared, initialize can build a new one.
void SupabaseService::resetForTests() {
    m_client.reset();
    m_gate.reset();
    m_ungatedJwt.reset();
}
