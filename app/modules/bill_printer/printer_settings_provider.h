#pragma once

#include <QString>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/providers/notifier_provider.h"

class Preferences;

// This device's print profile. So far it carries only what the session relies on: the store it
// was loaded for and this device's id.
struct StationPrintersState {
    std::optional<QString> storeId;  // none: this device's local settings
    std::optional<QString> deviceId;
    bool loaded = false;

    bool operator==(const StationPrintersState &) const = default;
};

// Loads the print profile of the session's store (or the local one without a store) when first
// read and again whenever the session's store changes.
class PrinterSettingsNotifier : public Notifier<StationPrintersState> {
public:
    PrinterSettingsNotifier();
    ~PrinterSettingsNotifier() override;

    StationPrintersState build(Ref &ref) override;

    // Gets ready to leave `storeId` (empty when none): nothing is held for a store yet.
    QCoro::Task<> prepareForStoreLogout(QString storeId);

    // This device's id: the store record's "device_id", else the preference "device_id", else a
    // new random UUID kept under that preference (the root's `preferences`). Also becomes the
    // logger's device id. Never fails.
    static QCoro::Task<QString> getDeviceId(std::shared_ptr<Preferences> preferences);

private:
    QCoro::Task<> load(std::optional<QString> storeId);

    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    std::shared_ptr<Preferences> m_preferences;
    bool m_building = false;
    quint64 m_generation = 0;
    std::optional<StationPrintersState> m_loadedInBuild;
};

inline const NotifierProvider<PrinterSettingsNotifier> printerSettingsProvider{
    QStringLiteral("printerSettingsProvider")};

// Lets the session notifier read the print settings and prepare them for a store's logout; the
// application calls it once at start, before the first session is set.
void installPrinterSessionHooks();
