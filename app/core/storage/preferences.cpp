#include "core/storage/preferences.h"

#include "core/storage/settings_preferences.h"

namespace {

std::shared_ptr<Preferences> &installed() {
    static std::shared_ptr<Preferences> prefs;
    return prefs;
}

}  // namespace

Preferences &Preferences::instance() {
    auto &prefs = installed();
    if (!prefs) prefs = std::make_shared<SettingsPreferences>(SettingsPreferences::defaultPath());
    return *prefs;
}

void Preferences::setInstance(std::shared_ptr<Preferences> prefs) { installed() = std::move(prefs); }
