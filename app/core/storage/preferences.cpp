/*
 * Binds the default preferences to the INI-file implementation at its standard path.
 */
#include "core/storage/preferences.h"

#include "core/storage/settings_preferences.h"

std::shared_ptr<Preferences> Preferences::createDefault() {
    return std::make_shared<SettingsPreferences>(SettingsPreferences::defaultPath());
}
