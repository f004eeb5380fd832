/*
 * Produces this device's print profile from the session's store and the device id, and renews it
 * when the store changes. build() starts a load and listens to the session. load() waits for the
 * id and then hands the state over as build()'s result or through setState, depending on whether
 * build() is still running. The session reaches the notifier through the hooks installed at the
 * end.
 */
#include "modules/bill_printer/printer_settings_provider.h"

#include <QUuid>

#include "core/providers/provider_container.h"
#include "core/providers/ref.h"
#include "core/session/app_services.h"
#include "core/session/session_keys.h"
#include "core/session/session_provider.h"
#include "core/session/store_auth_service.h"
#include "core/storage/preferences.h"
#include "core/utils/app_logger.h"

namespace {

// No session and a session without a store both give none, so moving between those two does not
// start a new load.
std::optional<QString> storeOf(const std::optional<SessionData> &session) {
    return session ? session->storeId : std::nullopt;
}

}  // namespace

PrinterSettingsNotifier::PrinterSettingsNotifier() = default;
PrinterSettingsNotifier::~PrinterSettingsNotifier() = default;

StationPrintersState PrinterSettingsNotifier::build(Ref &ref) {
    m_preferences = appServices(ref).preferencesPtr();
    const std::optional<QString> storeId = storeOf(ref.read(sessionProvider));
    ref.listen(sessionProvider, [this](const std::optional<SessionData> &previous, const std::optional<SessionData> &next) {
        if (storeOf(previous) != storeOf(next)) load(storeOf(next));
    });
    // The device id is usually at hand at once; a load that ends inside this build gives the
    // first state itself, since a state set during a build would be replaced by its result.
    m_loadedInBuild.reset();
    m_building = true;
    load(storeId);
    m_building = false;
    if (m_loadedInBuild) return *std::exchange(m_loadedInBuild, std::nullopt);
    // Reached when the id is still being read: the state says not loaded, and load() replaces it
    // later.
    return StationPrintersState{storeId, std::nullopt, false};
}

QCoro::Task<> PrinterSettingsNotifier::load(std::optional<QString> storeId) {
    const std::weak_ptr<int> alive = m_alive;
    // Marks this load as the newest. If the store changes from A to B while load 1 waits, load 2
    // raises the number, and load 1 then finds 1 != 2 and drops its result. The check for a living
    // notifier comes first in that condition, because reading the number touches the notifier
    // itself.
    const quint64 generation = ++m_generation;
    const QString deviceId = co_await getDeviceId(m_preferences);
    // A later store change started a newer load.
    if (alive.expired() || generation != m_generation) co_return;
    StationPrintersState loaded{storeId, deviceId, true};
    if (m_building) {
        m_loadedInBuild = std::move(loaded);
    } else {
        setState(std::move(loaded));
    }
}

QCoro::Task<> PrinterSettingsNotifier::prepareForStoreLogout(QString storeId) {
    Q_UNUSED(storeId);
    co_return;
}

// Tries the sources in order and counts an empty id as missing. A store record that cannot be read
// is treated like one without an id, so the preference is tried next.
QCoro::Task<QString> PrinterSettingsNotifier::getDeviceId(std::shared_ptr<Preferences> preferences) {
    QString id;
    try {
        const StoreInfo info = co_await StoreAuthService::getStoreInfo(preferences);
        id = info.deviceId.value_or(QString());
    } catch (...) {
    }
    Preferences &prefs = *preferences;
    if (id.isEmpty()) id = prefs.getString(session_keys::deviceId).value_or(QString());
    if (id.isEmpty()) {
        id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        prefs.setString(session_keys::deviceId, id);  // an id that cannot be kept still serves this run
    }
    AppLogger::setDeviceId(id);
    co_return id;
}

void installPrinterSessionHooks() {
    SessionPrintHooks hooks;
    // The value is not used; the read is made for its effect, as the first one builds the notifier
    // and starts its load.
    hooks.readPrintSettings = [](ProviderContainer &container) { container.read(printerSettingsProvider); };
    hooks.prepareForStoreLogout = [](ProviderContainer &container, QString storeId) -> QCoro::Task<> {
        co_await container.notifier(printerSettingsProvider).prepareForStoreLogout(storeId);
    };
    setSessionPrintHooks(std::move(hooks));
}
