#include "core/services/supabase_service.h"

#include <QDebug>

#include "core/services/installation_settings.h"
#include "core/services/qt_http_client.h"
#include "core/services/supabase_client.h"
#include "core/utils/app_logger.h"

namespace {

std::shared_ptr<SupabaseClient> g_client;
bool g_initialized = false;

}  // namespace

void SupabaseService::initialize(JwtGateHooks hooks) {
    if (g_initialized) return;
    try {
        const InstallationSettings &settings = InstallationSettings::instance();
        auto gate = std::make_shared<JwtGateHttpClient>(settings.anonKey(), std::make_shared<QtHttpClient>(),
                                                        std::move(hooks));
        g_client = std::make_shared<SupabaseClient>(settings.backendBaseUrl(), settings.anonKey(), gate);
        AppLogger::setSender([](const QString &storeId, const QJsonArray &batch) {
            return sendLogBatch(SupabaseService::client(), storeId, batch);
        });
        g_initialized = true;
    } catch (const std::exception &e) {
        g_client.reset();
        qWarning().noquote() << "[SupabaseService] initialize failed:" << e.what();
    }
}

bool SupabaseService::initialized() { return g_initialized; }

SupabaseClient *SupabaseService::client() { return g_initialized ? g_client.get() : nullptr; }

QCoro::Task<> SupabaseService::sendLogBatch(SupabaseClient *client, QString storeId, QJsonArray batch) {
    if (!client) throw StateError(QStringLiteral("Chưa kết nối máy chủ"));
    client->setRestHeader(QStringLiteral("x-store-id"), storeId);
    co_await client->from(QStringLiteral("app_logs")).insert(batch).execute();
}

void SupabaseService::setClientForTests(std::shared_ptr<SupabaseClient> client) {
    g_client = std::move(client);
    g_initialized = g_client != nullptr;
}

void SupabaseService::resetForTests() {
    g_client.reset();
    g_initialized = false;
}
