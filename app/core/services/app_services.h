#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <typeindex>
#include <unordered_map>

#include "core/services/pos_jwt_auth_service.h"
#include "core/providers/container/state_provider.h"
#include "core/services/http_client.h"
#include "core/services/installation_settings.h"
#include "core/services/realtime_socket.h"
#include "core/utils/await_guard.h"

class Clock;
class CredentialStore;
class ProviderContainer;
class Preferences;
class Ref;
class SupabaseClient;
class SupabaseService;
class UserAuthService;

// The services of one application root: the back-end client behind its token gate, the token
// holder with its refresh cycle, the account service, the protected credential store, the
// preferences, the logger's upload and the clock. The root (and each test session) makes one and
// installs it in its own provider container; repositories, providers, watchers and screens reach
// it from there, so two complete sessions can live in one process. A coroutine that keeps a
// pointer to them across a wait watches them: the root may go meanwhile.
class AppServices : public AwaitOwner {
public:
    // What a root is made of; an empty member gets the production default (the installation
    // settings file, the INI preferences, the system secret store, Qt's HTTP and WebSocket).
    struct Parts {
        std::optional<InstallationSettings> settings;
        std::shared_ptr<Preferences> preferences;
        std::shared_ptr<CredentialStore> credentials;
        HttpClientPtr backendHttp;  // under the token gate
        HttpClientPtr tokenHttp;    // the maker's token endpoints (never through the gate)
        RealtimeSocketFactory realtime;
        Clock *clock = nullptr;     // the process clock unless given
    };

    AppServices();
    explicit AppServices(Parts parts);
    ~AppServices();
    AppServices(const AppServices &) = delete;
    AppServices &operator=(const AppServices &) = delete;

    // Builds the back-end client over the gate bound to this root's tokens (never fails; see
    // SupabaseService::initialize).
    void initialize();

    const InstallationSettings &settings() const { return *m_settings; }
    SupabaseService &supabase() const { return *m_supabase; }
    const std::shared_ptr<SupabaseService> &supabasePtr() const { return m_supabase; }
    // nullptr while the back end is not initialised.
    SupabaseClient *client() const;
    const PosJwtAuthService &jwt() const { return m_jwt; }
    UserAuthService &userAuth() const { return *m_userAuth; }
    Preferences &preferences() const { return *m_preferences; }
    const std::shared_ptr<Preferences> &preferencesPtr() const { return m_preferences; }
    CredentialStore &credentials() const { return *m_credentials; }
    const std::shared_ptr<CredentialStore> &credentialsPtr() const { return m_credentials; }
    Clock &clock() const { return *m_clock; }

    // The one `T` of this root, made by `make` on first use (a repository's shared memory, the
    // root's one product repository...).
    template <class T>
    std::shared_ptr<T> single(const std::function<std::shared_ptr<T>()> &make) {
        auto &slot = m_singles[std::type_index(typeid(T))];
        if (!slot) slot = make();
        return std::static_pointer_cast<T>(slot);
    }

private:
    std::shared_ptr<const InstallationSettings> m_settings;
    std::shared_ptr<Preferences> m_preferences;
    std::shared_ptr<CredentialStore> m_credentials;
    std::shared_ptr<SupabaseService> m_supabase;
    PosJwtAuthService m_jwt;
    std::unique_ptr<UserAuthService> m_userAuth;
    Clock *m_clock;
    std::unordered_map<std::type_index, std::shared_ptr<void>> m_singles;
};

// The root's services in a container; nullptr until the root installs them.
extern const StateProvider<AppServices *> appServicesProvider;

void installAppServices(ProviderContainer &container, AppServices &services);
// The services installed in the container a build or a view runs in; throws StateError when the
// container has none.
AppServices &appServices(ProviderContainer &container);
AppServices &appServices(Ref &ref);
