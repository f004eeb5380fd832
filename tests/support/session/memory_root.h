#pragma once

// An application root over memory only and without a back end: its services (in-memory
// preferences and protected storage, default installation settings, no client) installed in its
// own container. For widget tests of pages that must find a root but reach no server.

#include "core/providers/container/provider_container.h"
#include "core/services/installation_settings.h"
#include "core/services/app_services.h"
#include "core/storage/in_memory_credential_store.h"
#include "core/storage/in_memory_preferences.h"

struct MemoryRoot {
    static AppServices::Parts parts() {
        AppServices::Parts p;
        p.settings = InstallationSettings(InstallationSettings::Values{});
        p.preferences = std::make_shared<InMemoryPreferences>();
        p.credentials = std::make_shared<InMemoryCredentialStore>();
        return p;
    }
    MemoryRoot() { installAppServices(providers, services); }

    AppServices services{parts()};
    ProviderContainer providers;
};
