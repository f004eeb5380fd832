#pragma once

// One complete installation of the application in the test process, pointed at a local back
// end: its own installation settings, back-end client behind its token gate, token service,
// preferences, protected storage and provider container. Two of them are two devices.

#include <QString>
#include <memory>
#include <optional>

#include "core/services/pos_jwt_auth_service.h"
#include "core/providers/container/provider_container.h"
#include "core/services/installation_settings.h"
#include "core/services/supabase_client.h"
#include "core/services/app_services.h"
#include "core/providers/session_provider.h"
#include "core/services/user_auth_service.h"
#include "core/storage/in_memory_credential_store.h"
#include "core/storage/in_memory_preferences.h"
#include "features/ai_assistant/tulix_legacy_keys.h"
#include "tests/support/backend/backend_fixture.h"
#include "tests/support/http/task_outcome.h"

// One installation of the application: its preferences and protected storage outlive
// stop()/start(), as files on disk outlive a restart; everything held in memory does not.
class AppDevice {
public:
    explicit AppDevice(const BackendFixture &backend) : AppDevice(backend.baseUrl(), backend.anonKey()) {}
    // A back end this process did not start (a helper process of a test).
    AppDevice(QString baseUrl, QString anonKey) : m_baseUrl(std::move(baseUrl)), m_anonKey(std::move(anonKey)) {}
    ~AppDevice() { stop(); }
    AppDevice(const AppDevice &) = delete;
    AppDevice &operator=(const AppDevice &) = delete;

    // `restTransport`: the transport under the token gate (default: the real QtHttpClient);
    // `makerTransport`: the token service's plain client (default: the real one).
    void start(HttpClientPtr restTransport = {}, HttpClientPtr makerTransport = {}) {
        stop();
        InstallationSettings::Values values = settings;
        values.makerBaseUrl = m_baseUrl;
        values.anonKey = m_anonKey;
        AppServices::Parts parts;
        parts.settings = InstallationSettings(values);
        parts.preferences = diskPreferences ? diskPreferences : prefs;
        parts.credentials = credentials;
        parts.backendHttp = std::move(restTransport);
        parts.tokenHttp = std::move(makerTransport);
        parts.realtime = realtimeSockets;
        m_services = std::make_unique<AppServices>(std::move(parts));
        m_services->initialize();
        registerTulixSignOutKeys(m_services->userAuth(), credentials);
        m_container = std::make_unique<ProviderContainer>();
        installAppServices(*m_container, *m_services);
        m_running = true;
    }

    // What ends with the process: the provider container, the back-end client and every token
    // value held in memory.
    void stop() {
        if (!m_running) return;
        m_running = false;
        m_container.reset();
        m_services.reset();
    }

    AppServices &services() const { return *m_services; }
    SupabaseClient &client() const { return *m_services->client(); }
    ProviderContainer &container() { return *m_container; }
    UserAuthService &auth() const { return m_services->userAuth(); }
    const PosJwtAuthService &jwt() const { return m_services->jwt(); }
    std::optional<QString> currentJwt() const { return m_services->jwt().currentJwt(); }

    // Signs in as the sign-in screen does (the store chosen as sign-in chooses it) and publishes
    // the session in this installation's container; answers the refusal's text, or nothing.
    QCoro::Task<std::optional<QString>> signIn(QString phone, QString password) {
        const AuthResult result = co_await auth().login(phone, password);
        if (!result.success) co_return result.message.value_or(QStringLiteral("sign-in refused"));
        const std::optional<SessionData> session = co_await auth().getCurrentSession();
        if (!session) co_return QStringLiteral("no session after sign-in");
        container().notifier(sessionProvider).setSession(*session);
        co_return std::nullopt;
    }
    // Signs out as the settings screen does.
    QCoro::Task<> signOut() { co_await container().notifier(sessionProvider).clear(); }
    bool signedIn() { return container().read(sessionProvider).has_value(); }

    std::optional<QString> stored(const QString &key) const {
        auto out = startTask(credentials->read(key));
        return out->done && out->value ? *out->value : std::nullopt;
    }

    // The installation's own settings, read at start(); its back end is always the one given.
    InstallationSettings::Values settings;
    std::shared_ptr<InMemoryPreferences> prefs = std::make_shared<InMemoryPreferences>();
    std::shared_ptr<InMemoryCredentialStore> credentials = std::make_shared<InMemoryCredentialStore>();
    // When set, the installation's preferences instead of `prefs`: a file that several
    // processes of a test use in turn.
    std::shared_ptr<Preferences> diskPreferences;
    // When set, the sockets of the installation's realtime client (read at start()).
    RealtimeSocketFactory realtimeSockets;

private:
    QString m_baseUrl;
    QString m_anonKey;
    std::unique_ptr<AppServices> m_services;
    std::unique_ptr<ProviderContainer> m_container;
    bool m_running = false;
};
