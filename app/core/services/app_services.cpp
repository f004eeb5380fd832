#include "core/services/app_services.h"

#include "core/providers/container/provider_container.h"
#include "core/providers/container/ref.h"
#include "core/services/qt_http_client.h"
#include "core/services/supabase_service.h"
#include "core/services/user_auth_service.h"
#include "core/storage/credential_store.h"
#include "core/storage/preferences.h"
#include "core/utils/app_error.h"
#include "core/clock/clock.h"

namespace {

std::shared_ptr<const InstallationSettings> settingsOf(const AppServices::Parts &parts) {
    return std::make_shared<const InstallationSettings>(parts.settings ? *parts.settings : InstallationSettings::instance());
}

}  // namespace

AppServices::AppServices() : AppServices(Parts{}) {}

AppServices::AppServices(Parts parts)
    : m_settings(settingsOf(parts)),
      m_preferences(parts.preferences ? std::move(parts.preferences) : Preferences::createDefault()),
      m_credentials(parts.credentials ? std::move(parts.credentials) : CredentialStore::createSystem()),
      m_supabase(std::make_shared<SupabaseService>(m_settings, std::move(parts.backendHttp), std::move(parts.realtime))),
      m_jwt(m_supabase, m_credentials, parts.tokenHttp ? std::move(parts.tokenHttp) : std::make_shared<QtHttpClient>(),
            m_settings->makerBaseUrl()),
      m_userAuth(std::make_unique<UserAuthService>(m_preferences, m_supabase, m_jwt)),
      m_clock(parts.clock ? parts.clock : &Clock::instance()) {}

AppServices::~AppServices() {
    // The renewal timers stop with their root; its client goes with the last holder.
    m_jwt.stopAutoRefresh();
}

void AppServices::initialize() { m_supabase->initialize(m_jwt.gateHooks()); }

SupabaseClient *AppServices::client() const { return m_supabase->client(); }

const StateProvider<AppServices *> appServicesProvider{QStringLiteral("appServicesProvider"),
                                                       [](Ref &) -> AppServices * { return nullptr; }};

void installAppServices(ProviderContainer &container, AppServices &services) {
    container.set(appServicesProvider, &services);
}

AppServices &appServices(ProviderContainer &container) {
    AppServices *services = container.read(appServicesProvider);
    if (!services) throw StateError(QStringLiteral("Chưa cài dịch vụ của ứng dụng"));
    return *services;
}

AppServices &appServices(Ref &ref) {
    AppServices *services = ref.read(appServicesProvider);
    if (!services) throw StateError(QStringLiteral("Chưa cài dịch vụ của ứng dụng"));
    return *services;
}
