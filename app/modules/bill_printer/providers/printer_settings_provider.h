#pragma once

#include <QDateTime>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/providers/container/notifier_provider.h"
#include "core/providers/container/state_provider.h"
#include "core/utils/await_guard.h"
#include "core/utils/canonical_json.h"
#include "modules/bill_printer/providers/print_save_outcome.h"
#include "modules/bill_printer/routing/print_setup.h"

class Preferences;
class SupabaseClient;
class PrintServerOwnership;
class PrintServerJobs;
class SharedPreferencesPrintCache;
class PrintCoordinator;
class PrintDispatchResult;
struct BillData;
template <typename T>
class RefetchStream;
class QJsonArray;

// ---- Records of the print profile ----

// One station printer of the first generation. The last three fields are filled only for a
// station derived at print time (from a setup printer or a Windows queue) and never stored.
struct PrinterConfig {
    QString name;  // queue name ("system"), IPv4 address ("network") or label ("sunmi")
    QString type = QStringLiteral("system");
    bool enabled = false;
    std::optional<double> paperWidthMm;  // none: the template's own paper width
    int darkness = 3;
    bool softBold = false;

    // Throws JsonTypeError for a value of the wrong JSON type.
    static PrinterConfig fromMap(const JsonObject &map);
    JsonObject toMap() const;  // "name", "type", "enabled" only
    PrinterConfig copyWith(std::optional<QString> name, std::optional<QString> type = std::nullopt,
                           std::optional<bool> enabled = std::nullopt) const;
    bool operator==(const PrinterConfig &) const = default;
};

// This device's own part in printing for the current store.
struct PrintDeviceState {
    QString deviceName = QStringLiteral("Windows POS");
    bool isPrintServer = false;
    bool allowBackgroundPrinting = false;
    QString localClaimToken;

    static PrintDeviceState fromMap(const JsonObject &map);
    JsonObject toMap() const;
    struct Changes {
        std::optional<QString> deviceName{};
        std::optional<bool> isPrintServer{};
        std::optional<bool> allowBackgroundPrinting{};
        std::optional<QString> localClaimToken{};
    };
    PrintDeviceState copyWith(const Changes &changes) const;
    bool operator==(const PrintDeviceState &) const = default;
};

// An instant with the microseconds the owner record's timestamps carry.
using OwnerInstant = std::chrono::sys_time<std::chrono::microseconds>;

// The store's print-server election record, as stored in "mv_print_server_owner_v1".
struct PrintServerOwnerState {
    QString deviceId;
    QString deviceName = QStringLiteral("Máy chủ in");
    QString platform = QStringLiteral("unknown");
    QString claimedAt;  // ISO-8601 UTC
    QString claimToken;
    QString lastSeenAt;

    // Throw for a value that is not an object or a field that is not text.
    static PrintServerOwnerState fromMap(const JsonObject &map);
    static PrintServerOwnerState fromJsonString(const QString &json);
    JsonObject toMap() const;
    PrintServerOwnerState copyWith(const QString &lastSeenAt) const;

    std::optional<OwnerInstant> claimedAtUtc() const;
    std::optional<OwnerInstant> lastSeenAtUtc() const;
    bool operator==(const PrintServerOwnerState &) const = default;
};

// ISO-8601 text as a UTC instant; text without a zone is local time. Empty or unreadable: none.
std::optional<OwnerInstant> tryParseOwnerTimestamp(const QString &text);

// "Now" as the owner records' writer sees it: this device's clock moved by the offset between
// the back end's clock and it. The offset stays 0 until the print server measures it.
class PrintServerClock {
public:
    explicit PrintServerClock(std::function<QDateTime()> deviceUtcNow = {});
    void setServerOffset(std::chrono::microseconds offset) { m_offset = offset; }
    std::chrono::microseconds serverOffset() const { return m_offset; }
    OwnerInstant nowUtc() const;

private:
    std::function<QDateTime()> m_deviceUtcNow;
    std::chrono::microseconds m_offset{0};
};

inline constexpr std::chrono::microseconds kPrintServerOwnerFreshFor = std::chrono::seconds(45);

// "Now" on the back end's clock is known only to the tolerance of its estimate (whole-second
// headers, kept until it is 2 s off): an instant meant to lie at or before the back end's now
// stands that much earlier.
inline constexpr std::chrono::seconds kServerClockTolerance{3};

// The last heartbeat (else the claim) is at most 45 s old; a time ahead of now is fresh.
bool isPrintServerOwnerFresh(const PrintServerOwnerState &owner, const PrintServerClock &clock);
bool hasActivePrintServerOwner(const std::optional<PrintServerOwnerState> &owner, const PrintServerClock &clock);

namespace print_profile_detail {
inline PrinterConfig enabledStation() {
    PrinterConfig c;
    c.enabled = true;
    return c;
}
inline PrintDeviceState unnamedDevice() {
    PrintDeviceState d;
    d.deviceName = QStringLiteral("Thiết bị POS");
    return d;
}
}  // namespace print_profile_detail

// The print profile as this device sees it: the four legacy stations, the switches, this
// device's role, the owner record and the rule-based setup.
struct StationPrintersState {
    PrinterConfig cashier = print_profile_detail::enabledStation();
    PrinterConfig bepNong;
    PrinterConfig bepBar;
    PrinterConfig barLabel;
    bool autoPrintCheckout = true;
    bool autoPrintKitchen = true;
    bool autoOpenDrawer = true;
    bool centralPrintRoutingEnabled = false;
    bool ownerMigrationCompleted = false;
    PrintDeviceState deviceState = print_profile_detail::unnamedDevice();
    std::optional<PrintServerOwnerState> ownerState;
    QString currentDeviceId;
    PrintSetup printSetup;

    struct Changes {
        std::optional<PrinterConfig> cashier;
        std::optional<PrinterConfig> bepNong;
        std::optional<PrinterConfig> bepBar;
        std::optional<PrinterConfig> barLabel;
        std::optional<bool> autoPrintCheckout;
        std::optional<bool> autoPrintKitchen;
        std::optional<bool> autoOpenDrawer;
        std::optional<bool> centralPrintRoutingEnabled;
        std::optional<bool> ownerMigrationCompleted;
        std::optional<PrintDeviceState> deviceState;
        std::optional<PrintServerOwnerState> ownerState;
        std::optional<QString> currentDeviceId;
        std::optional<PrintSetup> printSetup;
        bool clearOwner = false;  // wins over `ownerState`
    };
    StationPrintersState copyWith(const Changes &changes) const;

    bool isDesignatedPrintServerDevice() const;
    bool hasAnyEnabledPrinter() const;
    bool isCurrentDeviceOwner() const;
    bool canRunBackgroundPrintServer() const;

    // Device bill rules: enabled receipt rules whose id starts with "device_bill_" and that have
    // targets; a dual rule ("_dual_" in the id) prints here without a claim.
    bool deviceHasBillRule() const;       // one of them names this device
    bool deviceOwnsBillPrinting() const;  // one that is not dual names this device
    bool anyDeviceBillRule() const;       // one that is not dual, whatever device it names

    bool operator==(const StationPrintersState &) const = default;
};

// ---- The profile documents ----

// "mv_printer_profile_v2": the stations, switches and setup, with "storeId" when one is known.
QString profileJson(const StationPrintersState &state, const QString &storeId);
// A document applied to `state`; one that cannot be read as a whole leaves `state` as it was.
// The device state, owner record and device id never come from a document.
StationPrintersState applyProfileJson(const StationPrintersState &state, const QString &json);
// "mv_station_printers_global", the first generation's document.
StationPrintersState applyLegacyJson(const StationPrintersState &state, const QString &json);
// The document names a store, and not `storeId`.
bool profileJsonBelongsToOtherStore(const QString &json, const QString &storeId);

// ---- The notifier ----

// Holds this device's print profile for the session's store: the back end's copy first, then
// the device's own; mirrors it in preferences, follows the store's settings rows live, writes
// changes back (the store's copy only for its owner) and starts or stops the print server.
class PrinterSettingsNotifier : public Notifier<StationPrintersState>, public AwaitOwner {
public:
    PrinterSettingsNotifier();
    ~PrinterSettingsNotifier() override;

    StationPrintersState build(Ref &ref) override;

    // Leaving `storeId` (empty when none): the designated print server keeps its role and
    // listener; another device that owns the row releases it.
    QCoro::Task<> prepareForStoreLogout(QString storeId);

    // This device's id: the store record's "device_id", else the preference "device_id", else a
    // new random UUID kept under that preference (the root's `preferences`). Also becomes the
    // logger's device id. Never fails.
    static QCoro::Task<QString> getDeviceId(std::shared_ptr<Preferences> preferences);

    QCoro::Task<PrintSaveOutcome> saveConfig(QString station, PrinterConfig config);
    QCoro::Task<PrintSaveOutcome> savePrintSetup(PrintSetup setup);
    QCoro::Task<PrintSaveOutcome> toggleAutoPrint(std::optional<bool> checkout, std::optional<bool> kitchen,
                                  std::optional<bool> openDrawer, std::optional<bool> printServer);
    // The paying device's receipt (a counter sale's order id or a table settlement's id).
    QCoro::Task<PrintDispatchResult> printCheckoutReceipt(BillData bill, QString id, QString storeId);

    // The print-server role by hand, for a user with the print-server right. Claim writes only
    // where no owner row is, transfer overwrites it; both answer true only when the row read back
    // names this device and its new token, which then becomes the print server. Release removes
    // the row while it is still this device's (true also without a row).
    QCoro::Task<bool> claimPrintServerOwner(QString storeId, QString deviceName);
    QCoro::Task<bool> transferPrintServerOwner(QString storeId, QString deviceName);
    QCoro::Task<bool> releasePrintServerOwner(QString storeId);

    // Whether the store's owner row names a live print server, judged on the back end's clock as
    // this device's election measures it (a device clock that is off does not change the answer).
    bool hasLivePrintServerOwner() const;

    // The settings rows of one delivery of the store's live query.
    QCoro::Task<> applyLiveRows(QJsonArray rows);

    static QString deviceSettingsKey(const QString &storeId, const QString &deviceId);

private:
    QCoro::Task<> load(std::optional<QString> storeId);
    QCoro::Task<> loadLocalSettings();
    QCoro::Task<> loadSettings(QString storeId);
    QCoro::Task<PrintSaveOutcome> persistProfileV2();
    QCoro::Task<> setupPrintServer(QString storeId);
    QCoro::Task<bool> takePrintServerRole(QString storeId, QString deviceName, bool overwrite);
    bool canWriteCloudSettings() const;
    bool verifyPrinterManagePermission();
    void saveDeviceConfigLocal();
    StationPrintersState applyLocalCopy(StationPrintersState s) const;
    PrintDeviceState hardLock(const QString &storeId, StationPrintersState &s);
    QString currentStoreId() const;
    StationPrintersState currentState() const;
    void commit(StationPrintersState next);
    void ensurePrintServer();
    std::shared_ptr<Preferences> m_preferences;
    SupabaseClient *m_client = nullptr;
    bool m_building = false;
    bool m_warmedUp = false;
    quint64 m_generation = 0;
    std::optional<StationPrintersState> m_loadedInBuild;
    std::shared_ptr<SharedPreferencesPrintCache> m_cache;
    std::shared_ptr<PrintCoordinator> m_coordinator;
    std::unique_ptr<PrintServerOwnership> m_ownership;
    std::unique_ptr<PrintServerJobs> m_jobs;
    std::unique_ptr<RefetchStream<QJsonArray>> m_live;
};

// This device's UTC clock as the print-server election reads it: the project clock; a test sets
// a clock that is off, as one installation's may be.
extern const StateProvider<std::function<QDateTime()>> printServerDeviceClockProvider;

inline const NotifierProvider<PrinterSettingsNotifier> printerSettingsProvider{
    QStringLiteral("printerSettingsProvider")};

// Lets the session notifier read the print settings and prepare them for a store's logout; the
// application calls it once at start, before the first session is set.
void installPrinterSessionHooks();
