/*
 * Keeps the print profile, this device's print-server role and the store's owner record in one
 * state, and moves them between the device's preferences, the store's `app_settings` rows and the
 * print-server objects. build() starts a load; with a store and a client it reads the server's
 * rows, settles who owns the print server, then sets up the jobs and a live query. Changes take
 * currentState(), alter the copy, commit() it, then write the profile with persistProfileV2() or
 * the device role with saveDeviceConfigLocal(). The state must be read again after an await, and a
 * load gives up when `m_generation` shows a newer one.
 */
#include "modules/bill_printer/providers/printer_settings_provider.h"

#include "modules/bill_printer/providers/print_settings_writer.h"

#include <QGuiApplication>
#include <QRegularExpression>
#include <QSet>
#include <QTimeZone>
#include <QUuid>

#include "core/providers/container/provider_container.h"
#include "core/providers/container/ref.h"
#include "core/services/app_services.h"
#include "core/services/session_keys.h"
#include "core/providers/session_provider.h"
#include "core/services/store_auth_service.h"
#include "core/storage/preferences.h"
#include "core/utils/app_logger.h"
#include "core/clock/clock.h"
#include "modules/bill_printer/routing/print_router.h"
#include "modules/bill_printer/utils/typed_json.h"
#include "core/services/paged_query.h"
#include "core/services/supabase_client.h"
#include "core/providers/user_action_perms_provider.h"
#include "core/utils/app_error.h"
#include "core/utils/async_tools.h"
#include "modules/bill_printer/fonts/bill_fonts.h"
#include "modules/bill_printer/print_log.h"
#include "modules/bill_printer/print_outputs.h"
#include "modules/bill_printer/print_server/checkout_receipt.h"
#include "modules/bill_printer/print_server/print_cache.h"
#include "modules/bill_printer/print_server/print_coordinator.h"
#include "modules/bill_printer/print_server/print_server_jobs.h"
#include "modules/bill_printer/print_server/print_server_owner_repository.h"
#include "modules/bill_printer/print_server/print_server_ownership.h"
#include <QJsonArray>

using namespace typed_json;

// ---- PrinterConfig ----

PrinterConfig PrinterConfig::fromMap(const JsonObject &map) {
    // A record without "enabled" gives a printer that is off, so an incomplete record cannot start
    // printing by itself.
    PrinterConfig c;
    c.name = text(map, u"name"_qs);
    c.type = text(map, u"type"_qs, u"system"_qs);
    c.enabled = boolean(map, u"enabled"_qs, false);
    return c;
}

JsonObject PrinterConfig::toMap() const {
    return JsonObject{{u"name"_qs, name}, {u"type"_qs, type}, {u"enabled"_qs, enabled}};
}

PrinterConfig PrinterConfig::copyWith(std::optional<QString> newName, std::optional<QString> newType,
                                      std::optional<bool> newEnabled) const {
    // nullopt keeps the old value; an empty name or `false` is a real change and replaces it.
    PrinterConfig c = *this;
    if (newName) c.name = *newName;
    if (newType) c.type = *newType;
    if (newEnabled) c.enabled = *newEnabled;
    return c;
}

// ---- PrintDeviceState ----

PrintDeviceState PrintDeviceState::fromMap(const JsonObject &map) {
    // Both role switches fall back to false: a device becomes a print server only through a record
    // that says so, or through hardLock().
    PrintDeviceState d;
    d.deviceName = text(map, u"deviceName"_qs, u"Windows POS"_qs);
    d.isPrintServer = boolean(map, u"isPrintServer"_qs, false);
    d.allowBackgroundPrinting = boolean(map, u"allowBackgroundPrinting"_qs, false);
    d.localClaimToken = text(map, u"localClaimToken"_qs);
    return d;
}

JsonObject PrintDeviceState::toMap() const {
    return JsonObject{{u"deviceName"_qs, deviceName},
                      {u"isPrintServer"_qs, isPrintServer},
                      {u"allowBackgroundPrinting"_qs, allowBackgroundPrinting},
                      {u"localClaimToken"_qs, localClaimToken}};
}

PrintDeviceState PrintDeviceState::copyWith(const Changes &c) const {
    // An empty `localClaimToken` in the changes is a value, not "keep": the logout uses it to wipe
    // the token.
    PrintDeviceState d = *this;
    if (c.deviceName) d.deviceName = *c.deviceName;
    if (c.isPrintServer) d.isPrintServer = *c.isPrintServer;
    if (c.allowBackgroundPrinting) d.allowBackgroundPrinting = *c.allowBackgroundPrinting;
    if (c.localClaimToken) d.localClaimToken = *c.localClaimToken;
    return d;
}

// ---- PrintServerOwnerState ----

PrintServerOwnerState PrintServerOwnerState::fromMap(const JsonObject &map) {
    PrintServerOwnerState o;
    o.deviceId = text(map, u"device_id"_qs);
    o.deviceName = text(map, u"device_name"_qs, u"Máy chủ in"_qs);
    o.platform = text(map, u"platform"_qs, u"unknown"_qs);
    o.claimedAt = text(map, u"claimed_at"_qs);
    o.claimToken = text(map, u"claim_token"_qs);
    // A record without a last-seen time counts as seen when it was claimed, so its freshness runs
    // from the claim.
    o.lastSeenAt = text(map, u"last_seen_at"_qs, o.claimedAt);
    return o;
}

// Throws on unreadable text; ownerOf() turns that into "no owner" for rows that come from the
// server.
PrintServerOwnerState PrintServerOwnerState::fromJsonString(const QString &json) { return fromMap(objectOf(json)); }

JsonObject PrintServerOwnerState::toMap() const {
    return JsonObject{{u"device_id"_qs, deviceId},   {u"device_name"_qs, deviceName},
                      {u"platform"_qs, platform},    {u"claimed_at"_qs, claimedAt},
                      {u"claim_token"_qs, claimToken}, {u"last_seen_at"_qs, lastSeenAt}};
}

PrintServerOwnerState PrintServerOwnerState::copyWith(const QString &newLastSeenAt) const {
    // Only the heartbeat time moves. The claim token stays, so the device holding it is still
    // recognised as the owner.
    PrintServerOwnerState o = *this;
    o.lastSeenAt = newLastSeenAt;
    return o;
}

std::optional<OwnerInstant> PrintServerOwnerState::claimedAtUtc() const { return tryParseOwnerTimestamp(claimedAt); }
std::optional<OwnerInstant> PrintServerOwnerState::lastSeenAtUtc() const { return tryParseOwnerTimestamp(lastSeenAt); }

std::optional<OwnerInstant> tryParseOwnerTimestamp(const QString &text) {
    // The ISO-8601 forms the records' writers produce and accept: basic or extended date, "T" or
    // a space, optional seconds and fraction (microseconds kept), "Z" or an offset, or no zone.
    static const QRegularExpression re(QStringLiteral(
        R"(^([+-]?\d{4,6})-?(\d\d)-?(\d\d)(?:[T ](\d\d)(?::?(\d\d)(?::?(\d\d)(?:[.,](\d+))?)?)?\s?([zZ]|[+-]\d\d(?::?\d\d)?)?)?$)"));
    if (text.isEmpty()) return std::nullopt;
    const QRegularExpressionMatch m = re.match(text);
    // Text that does not match as a whole gives nullopt rather than a guess, and so does a
    // matching one with an impossible date or time, such as hour 25, further down.
    if (!m.hasMatch()) return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const int hour = m.captured(4).isEmpty() ? 0 : m.captured(4).toInt();
    const int minute = m.captured(5).isEmpty() ? 0 : m.captured(5).toInt();
    const int second = m.captured(6).isEmpty() ? 0 : m.captured(6).toInt();
    const QTime time(hour, minute, second);
    if (!date.isValid() || !time.isValid()) return std::nullopt;
    // The fraction is padded to six digits and cut there, because the count is in microseconds:
    // ".5" becomes "500000", and ".1234567" becomes "123456" without rounding.
    const qint64 micros = (m.captured(7) + u"000000"_qs).left(6).toLongLong();
    const QString zone = m.captured(8);
    QDateTime at;
    if (zone.isEmpty()) {
        // A time without a zone is read as this device's local time, so two devices in different
        // zones would place it at different instants.
        at = QDateTime(date, time, Qt::LocalTime);
    } else if (zone.compare(u"z"_qs, Qt::CaseInsensitive) == 0) {
        at = QDateTime(date, time, Qt::UTC);
    } else {
        // With the colon gone, "+07:00" and "+0700" read alike. "-03:30" gives -(3 * 3600 + 30 *
        // 60) = -12600 seconds; for "+07" the minutes are empty and count as 0, giving 25200.
        const QString digits = QString(zone).remove(QLatin1Char(':'));
        const int sign = digits.startsWith(QLatin1Char('-')) ? -1 : 1;
        const int offset = sign * (digits.mid(1, 2).toInt() * 3600 + digits.mid(3, 2).toInt() * 60);
        at = QDateTime(date, time, QTimeZone(offset));
    }
    if (!at.isValid()) return std::nullopt;
    // The fraction is added here, because the QDateTime was built from whole seconds and can hold
    // milliseconds at best.
    return OwnerInstant(std::chrono::milliseconds(at.toMSecsSinceEpoch())) + std::chrono::microseconds(micros);
}

// ---- Freshness ----

PrintServerClock::PrintServerClock(std::function<QDateTime()> deviceUtcNow)
    : m_deviceUtcNow(deviceUtcNow ? std::move(deviceUtcNow) : [] { return Clock::now(); }) {}

OwnerInstant PrintServerClock::nowUtc() const {
    // The device's clock shifted by `m_offset`. Comparisons with times in the owner record go
    // through this, so that an offset noted from the server counts in them.
    return OwnerInstant(std::chrono::milliseconds(m_deviceUtcNow().toMSecsSinceEpoch())) + m_offset;
}

bool isPrintServerOwnerFresh(const PrintServerOwnerState &owner, const PrintServerClock &clock) {
    // The last-seen time decides, and the claim time stands in when it cannot be parsed. With
    // neither, the owner counts as stale. An age of exactly kPrintServerOwnerFreshFor is still
    // fresh, and so is a time ahead of the clock, whose age is negative.
    std::optional<OwnerInstant> seen = owner.lastSeenAtUtc();
    if (!seen) seen = owner.claimedAtUtc();
    if (!seen) return false;
    return clock.nowUtc() - *seen <= kPrintServerOwnerFreshFor;
}

bool hasActivePrintServerOwner(const std::optional<PrintServerOwnerState> &owner, const PrintServerClock &clock) {
    // No owner at all is not active either, so a caller that must tell "none" from "stale" has to
    // look at the optional itself, as loadSettings() does.
    return owner && isPrintServerOwnerFresh(*owner, clock);
}

// ---- StationPrintersState ----

StationPrintersState StationPrintersState::copyWith(const Changes &c) const {
    // An unset field keeps the value of this state, so callers name only what they change.
    StationPrintersState s = *this;
    if (c.cashier) s.cashier = *c.cashier;
    if (c.bepNong) s.bepNong = *c.bepNong;
    if (c.bepBar) s.bepBar = *c.bepBar;
    if (c.barLabel) s.barLabel = *c.barLabel;
    if (c.autoPrintCheckout) s.autoPrintCheckout = *c.autoPrintCheckout;
    if (c.autoPrintKitchen) s.autoPrintKitchen = *c.autoPrintKitchen;
    if (c.autoOpenDrawer) s.autoOpenDrawer = *c.autoOpenDrawer;
    if (c.centralPrintRoutingEnabled) s.centralPrintRoutingEnabled = *c.centralPrintRoutingEnabled;
    if (c.ownerMigrationCompleted) s.ownerMigrationCompleted = *c.ownerMigrationCompleted;
    if (c.deviceState) s.deviceState = *c.deviceState;
    // Removing the owner needs its own flag, because an unset `ownerState` already means "keep".
    // When both are given, the removal wins.
    if (c.clearOwner)
        s.ownerState.reset();
    else if (c.ownerState)
        s.ownerState = *c.ownerState;
    if (c.currentDeviceId) s.currentDeviceId = *c.currentDeviceId;
    if (c.printSetup) s.printSetup = *c.printSetup;
    return s;
}

bool StationPrintersState::isDesignatedPrintServerDevice() const {
    // Reads this device's own switches only. Whether the store's owner record names the device is
    // the separate question of isCurrentDeviceOwner().
    return !currentDeviceId.isEmpty() && deviceState.isPrintServer && deviceState.allowBackgroundPrinting;
}

bool StationPrintersState::hasAnyEnabledPrinter() const {
    // Without a print setup the four station printers decide; once there is one, they are no
    // longer looked at.
    if (printSetup.isEmpty()) return cashier.enabled || bepNong.enabled || bepBar.enabled || barLabel.enabled;
    QSet<QString> usable;
    for (const PrinterEntry &p : printSetup.printers)
        if (p.enabled && supportedPrinterKinds().contains(p.kind)) usable.insert(p.id);
    // A printer counts only when an enabled rule targets it. One that is enabled and of a
    // supported kind but used by no enabled rule still gives false.
    for (const PrintRule &rule : printSetup.rules) {
        if (!rule.enabled) continue;
        for (const PrintTarget &t : rule.targets)
            if (usable.contains(t.printerId)) return true;
    }
    return false;
}

bool StationPrintersState::isCurrentDeviceOwner() const {
    // The id alone is not enough: the tokens must match too, so a device whose claim was replaced
    // by a newer one stops being the owner. Both are tested for emptiness first, or two missing
    // tokens would count as a match.
    return ownerState && !currentDeviceId.isEmpty() && currentDeviceId == ownerState->deviceId &&
           !ownerState->claimToken.isEmpty() && !deviceState.localClaimToken.isEmpty() &&
           deviceState.localClaimToken == ownerState->claimToken;
}

bool StationPrintersState::canRunBackgroundPrintServer() const {
    // Ownership is not asked here: this tells whether the device is meant to run the server, not
    // whether it holds the claim.
    return centralPrintRoutingEnabled && isDesignatedPrintServerDevice();
}

// ---- Profile documents ----

namespace {

// withStationsAndSwitches() picks these by index, so their order is fixed: cashier, hot kitchen,
// bar, label.
const QString kStationKeys[] = {u"cashier"_qs, u"bepNong"_qs, u"bepBar"_qs, u"barLabel"_qs};

PrinterConfig stationOf(const JsonObject &doc, const QString &key) {
    const JsonValue v = doc.value(key);
    if (v.isNull()) return PrinterConfig{};
    // A station of the wrong type throws, which makes the callers drop the whole document and keep
    // their earlier state. A null one just gives a default printer.
    if (v.type() != JsonValue::Type::Object) throw JsonTypeError(key, u"Map"_qs);
    return PrinterConfig::fromMap(v.toObject());
}

// The stations and the three automatic switches, which both documents carry alike.
StationPrintersState withStationsAndSwitches(StationPrintersState s, const JsonObject &doc) {
    s.cashier = stationOf(doc, kStationKeys[0]);
    s.bepNong = stationOf(doc, kStationKeys[1]);
    s.bepBar = stationOf(doc, kStationKeys[2]);
    s.barLabel = stationOf(doc, kStationKeys[3]);
    // The automatic switches fall back to true, unlike a printer's own "enabled".
    s.autoPrintCheckout = boolean(doc, u"autoPrintCheckout"_qs, true);
    s.autoPrintKitchen = boolean(doc, u"autoPrintKitchen"_qs, true);
    s.autoOpenDrawer = boolean(doc, u"autoOpenDrawer"_qs, true);
    return s;
}

bool exactlyTrue(const JsonObject &doc, const QString &key) {
    // Takes the JSON value true and nothing else. A string or a number here means false, where an
    // exception would reject the whole document.
    const JsonValue v = doc.value(key);
    return v.type() == JsonValue::Type::Bool && v.toBool();
}

}  // namespace

QString profileJson(const StationPrintersState &state, const QString &storeId) {
    // Holds what the devices of a store share. The device role, the device id and the owner record
    // are left out, since they are stored under keys of their own.
    JsonObject doc{{u"cashier"_qs, state.cashier.toMap()},
                   {u"bepNong"_qs, state.bepNong.toMap()},
                   {u"bepBar"_qs, state.bepBar.toMap()},
                   {u"barLabel"_qs, state.barLabel.toMap()},
                   {u"autoPrintCheckout"_qs, state.autoPrintCheckout},
                   {u"autoPrintKitchen"_qs, state.autoPrintKitchen},
                   {u"autoOpenDrawer"_qs, state.autoOpenDrawer},
                   {u"centralPrintRoutingEnabled"_qs, state.centralPrintRoutingEnabled},
                   {u"ownerMigrationCompleted"_qs, state.ownerMigrationCompleted}};
    // An empty setup is not written, and applyProfileJson() reads a missing one as empty, so the
    // two agree.
    if (!state.printSetup.isEmpty()) doc.insert(u"printSetup"_qs, state.printSetup.toJson());
    // The stamp lets profileJsonBelongsToOtherStore() later tell whose copy lies on the device.
    if (!storeId.isEmpty()) doc.insert(u"storeId"_qs, storeId);
    return QString::fromUtf8(CanonicalJson::write(doc));
}

StationPrintersState applyProfileJson(const StationPrintersState &state, const QString &json) {
    // Works on a copy and returns the given state when anything throws, so a damaged document
    // never leaves half of its values behind. The device role and owner in `state` pass through
    // unchanged.
    try {
        const JsonObject doc = objectOf(json);
        StationPrintersState s = withStationsAndSwitches(state, doc);
        // The older name counts only when the newer key is missing or null: {"autoPrintServer":
        // true} alone turns routing on, but with "centralPrintRoutingEnabled": false beside it
        // routing is off.
        s.centralPrintRoutingEnabled =
            doc.value(u"centralPrintRoutingEnabled"_qs).isNull()
                ? boolean(doc, u"autoPrintServer"_qs, false)
                : boolean(doc, u"centralPrintRoutingEnabled"_qs, false);
        s.ownerMigrationCompleted = exactlyTrue(doc, u"ownerMigrationCompleted"_qs);
        const JsonValue setup = doc.value(u"printSetup"_qs);
        // A missing setup clears the one held before; keeping it would leave rules that the
        // document no longer has.
        s.printSetup = setup.type() == JsonValue::Type::Object ? PrintSetup::fromJson(setup.toObject()) : PrintSetup{};
        return s;
    } catch (const std::exception &) {
        return state;
    }
}

StationPrintersState applyLegacyJson(const StationPrintersState &state, const QString &json) {
    try {
        const JsonObject doc = objectOf(json);
        // The older document knows neither the print setup nor the migration mark, so both stay as
        // they are in `state`.
        StationPrintersState s = withStationsAndSwitches(state, doc);
        s.centralPrintRoutingEnabled = boolean(doc, u"autoPrintServer"_qs, false);
        return s;
    } catch (const std::exception &) {
        return state;
    }
}

bool profileJsonBelongsToOtherStore(const QString &json, const QString &storeId) {
    try {
        const JsonValue store = objectOf(json).value(u"storeId"_qs);
        // True only for a copy that names a different store. One without a stamp, or one that
        // cannot be read, gives false and is left for applyProfileJson() to judge.
        return store.type() == JsonValue::Type::String && !store.toString().isEmpty() && store.toString() != storeId;
    } catch (const std::exception &) {
        return false;
    }
}

// ---- PrinterSettingsNotifier ----

namespace {

std::optional<QString> storeOf(const std::optional<SessionData> &session) {
    // An empty id passes through here as a value, which is why load() tests for it separately.
    return session ? session->storeId : std::nullopt;
}

const QString kProfileKey = QStringLiteral("mv_printer_profile_v2");
const QString kLegacyKey = QStringLiteral("mv_station_printers_global");

QString localProfileCopy(Preferences &prefs) {
    // The newer copy wins as soon as its key exists; the older key is read only when it does not.
    if (const auto v2 = prefs.getString(kProfileKey)) return *v2;
    return prefs.getString(kLegacyKey).value_or(QString());
}

bool legacyCentralSwitch(const std::optional<QString> &legacy) {
    // Asks whether the older document had central printing on. loadSettings() uses it to decide on
    // the one-time claim, so a missing or unreadable document must answer no.
    if (!legacy) return false;
    try {
        const JsonValue v = objectOf(*legacy).value(u"autoPrintServer"_qs);
        return v.type() == JsonValue::Type::Bool && v.toBool();
    } catch (const std::exception &) {
        return false;
    }
}

std::optional<PrintServerOwnerState> ownerOf(const std::optional<QString> &value) {
    // A missing, empty or unreadable row all mean "no owner", so that one bad record cannot end a
    // load.
    if (!value || value->isEmpty()) return std::nullopt;
    try {
        return PrintServerOwnerState::fromJsonString(*value);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

}  // namespace

PrinterSettingsNotifier::PrinterSettingsNotifier() = default;
PrinterSettingsNotifier::~PrinterSettingsNotifier() {
    // The live query goes first, so that no further rows arrive while the jobs and the ownership
    // timers are being stopped.
    m_live.reset();
    if (m_jobs) m_jobs->stop();
    if (m_ownership) m_ownership->stopTimers();
}

QString PrinterSettingsNotifier::deviceSettingsKey(const QString &storeId, const QString &deviceId) {
    // Store "s1" and device "d9" give "mv_print_device_v2_s1_d9"; without a store it is
    // "mv_print_device_v2_local_d9". The role is thus kept for each store separately.
    return QStringLiteral("mv_print_device_v2_") + (storeId.isEmpty() ? QStringLiteral("local") : storeId) +
           QLatin1Char('_') + deviceId;
}

StationPrintersState PrinterSettingsNotifier::build(Ref &ref) {
    m_preferences = appServices(ref).preferencesPtr();
    m_client = appServices(ref).client();
    const std::optional<QString> storeId = storeOf(ref.read(sessionProvider));
    // Any change within a store reads its settings again (a new role may change who writes them);
    // leaving the store only stops the print server, the settings read so far staying.
    ref.listen(sessionProvider, [this](const std::optional<SessionData> &, const std::optional<SessionData> &next) {
        if (storeOf(next)) {
            detach(load(storeOf(next)), QStringLiteral("printer settings"));
            return;
        }
        if (m_jobs) m_jobs->stop();
        detach(writePrintLog(QStringLiteral("[PrintServer] Tam dung cac listener in an do dang xuat (Bao ve vet da in).")),
               QStringLiteral("printer settings"));
    });
    // The device id is usually at hand at once; a load that ends inside this build gives the
    // first state itself, since a state set during a build would be replaced by its result.
    m_loadedInBuild.reset();
    // True only while load() runs up to its first real suspension. Meanwhile commit() puts its
    // state in `m_loadedInBuild`; once the flag is down, the rest of the load goes through
    // setState().
    m_building = true;
    detach(load(storeId), QStringLiteral("printer settings"));
    m_building = false;
    // The exchange empties the holder as it hands the state over, so no later build can return it
    // again.
    if (m_loadedInBuild) return *std::exchange(m_loadedInBuild, std::nullopt);
    return StationPrintersState{};
}

// The state as a load has left it so far: inside build the element has no state yet, and a
// load that finishes there hands its result to build instead.
StationPrintersState PrinterSettingsNotifier::currentState() const {
    if (m_building) return m_loadedInBuild.value_or(StationPrintersState{});
    return state();
}

// Changes of the state pass through here so that the profile held by the ownership object stays
// equal to it. That copy is made first, because `next` is moved from afterwards.
void PrinterSettingsNotifier::commit(StationPrintersState next) {
    if (m_ownership) m_ownership->profile() = next;
    if (m_building) {
        m_loadedInBuild = std::move(next);
    } else {
        setState(std::move(next));
    }
}

QString PrinterSettingsNotifier::currentStoreId() const {
    // The session is asked first; the saved store record answers when it has no store or cannot be
    // read. The result is empty when neither names one.
    try {
        if (const auto store = storeOf(ref().read(sessionProvider))) return *store;
    } catch (const std::exception &) {
    }
    return m_preferences ? StoreAuthService::storeInfoOf(*m_preferences).storeId.value_or(QString()) : QString();
}

// The collaborators of the print server, made once and kept for the notifier's life.
void PrinterSettingsNotifier::ensurePrintServer() {
    // Without a client nothing is made, so callers must still test `m_ownership` or `m_jobs` after
    // this call. A second call returns at once.
    if (m_ownership || !m_client) return;
    m_cache = std::make_shared<SharedPreferencesPrintCache>(std::make_shared<SharedPreferencesCacheStorage>(m_preferences));
    std::shared_ptr<PrintOutputs> outputs;
    // Outputs or a device clock that cannot be read leave an empty value, and the print server is
    // still built.
    try {
        outputs = ref().read(printOutputsProvider);
    } catch (const std::exception &) {
    }
    m_coordinator = std::make_shared<PrintCoordinator>(m_cache, std::make_shared<SystemPrintTransport>(outputs));
    std::function<QDateTime()> deviceUtcNow;
    try {
        deviceUtcNow = ref().read(printServerDeviceClockProvider);
    } catch (const std::exception &) {
    }
    m_ownership = std::make_unique<PrintServerOwnership>(std::make_shared<SupabasePrintServerOwnerRepository>(*m_client),
                                                         std::move(deviceUtcNow));
    // The ownership object has to exist by now, as the jobs are built on it, the same cache and
    // the same coordinator.
    m_jobs = std::make_unique<PrintServerJobs>(*m_client, *m_ownership, m_cache, m_coordinator);
    const AwaitGuard guard(this);
    PrintServerOwnership::Hooks hooks;
    // Brings a change made by the ownership object back into the state, then writes the device
    // record, so that a new claim token outlives a restart.
    hooks.profileChanged = [this, guard] {
        if (!guard) return;
        commit(m_ownership->profile());
        saveDeviceConfigLocal();
    };
    hooks.activated = [this, guard]() -> QCoro::Task<> {
        // The hook must return a task in any case; when the notifier is gone it is one that has
        // already finished.
        if (!guard) return []() -> QCoro::Task<> { co_return; }();
        return setupPrintServer(currentStoreId());
    };
    hooks.stopListener = [this, guard] {
        if (guard && m_jobs) m_jobs->stop();
    };
    m_ownership->setHooks(std::move(hooks));
}

QCoro::Task<> PrinterSettingsNotifier::load(std::optional<QString> storeId) {
    // A new load retires the live query of the earlier store at once.
    m_live.reset();
    // loadSettings() relies on this test: it uses the client, and the ownership object made from
    // it, without checking them again later on.
    if (storeId && !storeId->isEmpty() && m_client) {
        co_await loadSettings(*storeId);
    } else {
        co_await loadLocalSettings();
    }
}

QCoro::Task<> PrinterSettingsNotifier::loadLocalSettings() {
    const AwaitGuard guard(this);
    // A number for this load. A newer load raises the counter, and this one then stops at the
    // check after the await instead of overwriting the newer result.
    const quint64 generation = ++m_generation;
    const QString deviceId = co_await getDeviceId(m_preferences);
    // The guard is tested first, because reading `m_generation` needs a living notifier.
    if (!guard || generation != m_generation) co_return;
    StationPrintersState s = currentState();
    s = applyProfileJson(s, localProfileCopy(*m_preferences));
    try {
        // The empty store id selects the "local" record. If the record cannot be read, the
        // assignment below is never reached and the device role held before stays.
        const std::optional<QString> device = m_preferences->getString(deviceSettingsKey({}, deviceId));
        PrintDeviceState d;
        if (device) d = PrintDeviceState::fromMap(objectOf(*device));
        s.deviceState = d;
    } catch (const std::exception &) {
    }
    s.currentDeviceId = deviceId;
    commit(std::move(s));
}

StationPrintersState PrinterSettingsNotifier::applyLocalCopy(StationPrintersState s) const {
    return applyProfileJson(s, localProfileCopy(*m_preferences));
}

// Turns both role switches on when central routing is on and a usable printer exists; otherwise it
// changes nothing. It alters `s` and writes the device record but does not commit, so callers do
// that. `s.currentDeviceId` must be set, as it is part of the key.
PrintDeviceState PrinterSettingsNotifier::hardLock(const QString &storeId, StationPrintersState &s) {
    if (!s.centralPrintRoutingEnabled || !s.hasAnyEnabledPrinter()) return s.deviceState;
    s.deviceState = s.deviceState.copyWith({.isPrintServer = true, .allowBackgroundPrinting = true});
    m_preferences->setString(deviceSettingsKey(storeId, s.currentDeviceId),
                             QString::fromUtf8(CanonicalJson::write(s.deviceState.toMap())));
    detach(writePrintLog(QStringLiteral("[PrintServer] Windows coordinator hard-locked for device ") + s.currentDeviceId +
                         QStringLiteral(".")),
           QStringLiteral("printer settings"));
    return s.deviceState;
}

// Reads the store's settings in stages: device record, server rows, owner decision, print server,
// live query. After each await it checks that it is still the load that counts, and takes the
// state afresh where it needs it.
QCoro::Task<> PrinterSettingsNotifier::loadSettings(QString storeId) {
    const AwaitGuard guard(this, m_client);
    const quint64 generation = ++m_generation;
    // Only the load of the session's current store may leave its result; asked after the guard.
    const auto stillCurrent = [this, generation, storeId] {
        return generation == m_generation && currentStoreId() == storeId;
    };
    const QString deviceId = co_await getDeviceId(m_preferences);
    if (!guard || !stillCurrent()) co_return;
    ensurePrintServer();
    StationPrintersState s = currentState();
    s.currentDeviceId = deviceId;
    {
        PrintDeviceState d;
        if (const auto device = m_preferences->getString(deviceSettingsKey(storeId, deviceId))) {
            try {
                d = PrintDeviceState::fromMap(objectOf(*device));
            } catch (const std::exception &) {
                // An unreadable record of this device starts afresh rather than ending the load.
            }
        }
        s.deviceState = d;
    }
    // Committed before the request, so the device id and role are known while the answer is
    // awaited.
    commit(s);

    QString failure;
    std::optional<QString> profileRow, legacyRow, ownerRow;
    try {
        m_client->setRestHeader(QStringLiteral("x-store-id"), storeId);
        PostgrestQuery q = m_client->from(QStringLiteral("app_settings"));
        q.select(QStringLiteral("key,value"))
            .eq(QStringLiteral("store_id"), storeId)
            .in(QStringLiteral("key"), QJsonArray{kProfileKey, QStringLiteral("mv_print_server_owner_v1"), kLegacyKey});
        const PostgrestResponse r = co_await q.execute();
        // A device closed while the answer was on its way has nothing left to note it in.
        if (!guard) co_return;
        // The server's time is noted before the owner is judged below, since freshness is measured
        // with the clock it corrects.
        if (m_ownership)
            if (const std::optional<QDateTime> server = serverTimeOf(r)) m_ownership->noteServerTime(*server);
        for (const QJsonValue &v : r.data.toArray()) {
            const QJsonObject row = v.toObject();
            const QString key = row.value(QStringLiteral("key")).toString();
            const QJsonValue value = row.value(QStringLiteral("value"));
            // A value that is not a string counts as a missing row.
            const std::optional<QString> text = value.isString() ? std::optional(value.toString()) : std::nullopt;
            // Only three keys were asked for, so whatever is neither profile is the owner row.
            if (key == kProfileKey) profileRow = text;
            else if (key == kLegacyKey) legacyRow = text;
            else ownerRow = text;
        }
    } catch (const std::exception &e) {
        failure = errorText(e);
    }
    if (!guard || !stillCurrent()) co_return;
    // Taken again, because the state may have changed during the request; the earlier `s` would
    // undo that.
    s = currentState();
    if (!failure.isEmpty()) {
        // Offline: the device's copy, whichever store it was saved for.
        const QString line = QStringLiteral("[PrintServer] Load cloud settings failed: ") + failure;
        co_await writePrintLog(line);
        if (!guard || !stillCurrent()) co_return;
        s = applyLocalCopy(currentState());
        hardLock(storeId, s);
        commit(s);
        // The print server is still set up from the device's copy. The claim and restore steps
        // further down are skipped, since they need the owner row that could not be read.
        co_await setupPrintServer(storeId);
        co_return;
    }

    bool persist = false;
    // The store's newer profile wins, then its older one, then the copy on this device. The
    // winning row is also kept on the device, for a start without the server.
    if (profileRow) {
        s = applyProfileJson(s, *profileRow);
        m_preferences->setString(kProfileKey, *profileRow);
    } else if (legacyRow) {
        s = applyLegacyJson(s, *legacyRow);
        // Has the older document written back in the newer form below, once the owner is settled.
        persist = true;
    } else {
        const QString local = localProfileCopy(*m_preferences);
        if (local.isEmpty()) {
            // With no copy anywhere, a setup left in the state from an earlier load must not stay.
            s.printSetup = PrintSetup{};
        } else if (profileJsonBelongsToOtherStore(local, storeId)) {
            detach(writePrintLog(QStringLiteral("[Settings] Bỏ cấu hình in lưu trên máy vì thuộc quán khác; dùng mặc định.")),
                   QStringLiteral("printer settings"));
            const StationPrintersState defaults;
            s.cashier = defaults.cashier;
            s.bepNong = defaults.bepNong;
            s.bepBar = defaults.bepBar;
            s.barLabel = defaults.barLabel;
            s.printSetup = PrintSetup{};
        } else {
            s = applyProfileJson(s, local);
        }
    }
    // Comes before the token test, which reads the two switches this call may turn on.
    hardLock(storeId, s);
    const std::optional<PrintServerOwnerState> owner = ownerOf(ownerRow);
    if (owner && shouldSyncOwnerClaimTokenToDesignatedDevice(s.deviceState.allowBackgroundPrinting, deviceId,
                                                             s.deviceState.isPrintServer, owner->claimToken,
                                                             owner->deviceId) &&
        s.deviceState.localClaimToken != owner->claimToken) {
        // The row names this device but carries another token. Without taking it over,
        // isCurrentDeviceOwner() would answer false for the rightful device.
        s.deviceState.localClaimToken = owner->claimToken;
        m_preferences->setString(deviceSettingsKey(storeId, deviceId),
                                 QString::fromUtf8(CanonicalJson::write(s.deviceState.toMap())));
    }
    s.ownerState = owner;
    commit(s);
    // The raw text goes along with the parsed owner, so that a later replacement can be tied to
    // exactly the row that was read.
    if (m_ownership) m_ownership->noteOwnerRow(owner ? std::optional(OwnerRow{*owner, *ownerRow}) : std::nullopt);
    if (persist) co_await persistProfileV2();
    if (!guard || !stillCurrent()) co_return;

    s = currentState();
    PrintServerOwnership &ownership = *m_ownership;
    // Three cases follow from these two lines: no owner gives active and stale both false, a fresh
    // one gives active, and an old one gives stale.
    const bool active = hasActivePrintServerOwner(s.ownerState, ownership.clock());
    const bool stale = s.ownerState.has_value() && !active;
    const PrintDeviceState &d = s.deviceState;
    // The one-time move from the older switch: central printing was on, no move is recorded and no
    // active owner exists, so this device tries to claim the role.
    if (!s.ownerMigrationCompleted && legacyCentralSwitch(legacyRow) && !active) {
        const bool won = co_await ownership.upsertOwner(storeId, d.deviceName, PrintServerOwnership::Mode::claim);
        if (!guard || !stillCurrent()) co_return;
        // Read after the claim, because the ownership hooks may have committed a new owner and
        // token meanwhile.
        StationPrintersState after = currentState();
        if (won) {
            after.ownerMigrationCompleted = true;
            commit(after);
            co_await persistProfileV2();
        } else {
            // The claim was not won, so this device gives up both role switches rather than act
            // beside another server.
            after.deviceState = after.deviceState.copyWith({.isPrintServer = false, .allowBackgroundPrinting = false});
            commit(after);
            saveDeviceConfigLocal();
        }
    } else if (shouldRestorePrintServerOwner(d.allowBackgroundPrinting, s.centralPrintRoutingEnabled, deviceId,
                                             d.isPrintServer, active) ||
               shouldPromoteStalePrintServerOwner(d.allowBackgroundPrinting, s.centralPrintRoutingEnabled, deviceId,
                                                  d.isPrintServer, s.hasAnyEnabledPrinter(), stale, true)) {
        // Replaces only the row just read: a device that restores at the same time wins or loses whole.
        const bool restore = !stale;
        const bool won = co_await ownership.upsertOwner(storeId, d.deviceName, PrintServerOwnership::Mode::recover);
        if (!guard || !stillCurrent()) co_return;
        if (!won) {
            const QString line = restore ? QStringLiteral("[PrintServer] Could not restore owner automatically for device ") +
                                               deviceId + QStringLiteral(".")
                                         : QStringLiteral("[PrintServer] Stale owner promotion failed for Windows device ") +
                                               deviceId + QStringLiteral(".");
            co_await writePrintLog(line);
        }
    } else if (s.ownerState && !s.ownerMigrationCompleted) {
        // An owner exists already, so the move is marked as done and the claim from the older
        // switch is not tried on later loads.
        s.ownerMigrationCompleted = true;
        commit(s);
        co_await persistProfileV2();
    }
    if (!guard || !stillCurrent()) co_return;
    co_await setupPrintServer(storeId);
    if (!guard || !stillCurrent()) co_return;

    std::function<QCoro::Task<QJsonArray>()> fetch = [client = m_client, storeId]() -> QCoro::Task<QJsonArray> {
        // The inner lambda captures nothing and takes the client and store as parameters, which
        // are copied into the coroutine's frame. Captures would live in the lambda object, which
        // may be gone when the coroutine resumes.
        return [](SupabaseClient *c, QString store) -> QCoro::Task<QJsonArray> {
            PostgrestQuery q = c->from(QStringLiteral("app_settings"));
            // Only the keys read below: every other row (the Drive key among them) stays on the server.
            q.select(QStringLiteral("id,key,value"))
                .eq(QStringLiteral("store_id"), store)
                .in(QStringLiteral("key"), QJsonArray{kProfileKey, QStringLiteral("mv_print_server_owner_v1")});
            const PostgrestResponse r = co_await q.execute();
            co_return r.data.toArray();
        }(client, storeId);
    };
    m_live = watchByRefetch<QJsonArray>(fetch, storeId, QStringLiteral("app_settings"), m_client);
    m_live->listen([this, guard, generation](const QJsonArray &rows) {
        // Rows that arrive for an earlier load are dropped; applied here, they would mix one
        // store's settings into another's.
        if (!guard || generation != m_generation) return;
        detach(applyLiveRows(rows), QStringLiteral("printer settings"));
    });
}

namespace {

// The fonts and the system's printer list, ready before the first job needs them.
QCoro::Task<> warmupPrinting(std::shared_ptr<PrintOutputs> outputs) {
    try {
        // Font faces need the application's font database, which a process without a GUI
        // application (a service or a headless check) does not have.
        if (qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
            // Both tasks are made before either is awaited, so the two font loads can overlap.
            QCoro::Task<PdfFontPtr> regular = BillFonts::regular();
            QCoro::Task<PdfFontPtr> bold = BillFonts::bold();
            co_await std::move(regular);
            co_await std::move(bold);
        }
        if (outputs && outputs->system) co_await outputs->system->listPrinters();
    } catch (const std::exception &) {
        // A job that needs them loads them again and reports its own failure.
    }
}

}  // namespace

QCoro::Task<> PrinterSettingsNotifier::setupPrintServer(QString storeId) {
    // Done once in the notifier's life. Inside build it is put off without setting the flag, so a
    // later call still does it.
    if (!m_warmedUp && !m_building) {
        m_warmedUp = true;
        std::shared_ptr<PrintOutputs> outputs;
        try {
            outputs = ref().read(printOutputsProvider);
        } catch (const std::exception &) {
        }
        detach(warmupPrinting(std::move(outputs)), QStringLiteral("printing warm-up"));
    }
    // No jobs exist without a client, and a device without a store has no print queue to follow.
    if (!m_jobs || storeId.isEmpty()) co_return;
    m_ownership->profile() = currentState();
    const AwaitGuard guard(this);
    co_await m_jobs->setup(storeId);
    // The recovery monitor starts only after the jobs are set up, and not when the notifier went
    // away during that wait.
    if (guard && m_ownership) m_ownership->setupRecoveryMonitor(storeId);
}

// Applies the rows of the live query to the state. It tells a mere heartbeat from a change of
// owner, so that the heartbeat alone does not write the device record.
QCoro::Task<> PrinterSettingsNotifier::applyLiveRows(QJsonArray rows) {
    StationPrintersState s = currentState();
    bool profileSeen = false, ownerSeen = false, ownerChanged = false;
    std::optional<OwnerRow> ownerRow;
    for (const QJsonValue &v : rows) {
        const QJsonObject row = v.toObject();
        const QString key = row.value(QStringLiteral("key")).toString();
        const QJsonValue value = row.value(QStringLiteral("value"));
        if (key == kProfileKey && value.isString()) {
            s = applyProfileJson(s, value.toString());
            m_preferences->setString(kProfileKey, value.toString());
            profileSeen = true;
            continue;
        }
        if (key != QStringLiteral("mv_print_server_owner_v1") || !value.isString() || value.toString().isEmpty()) continue;
        const std::optional<PrintServerOwnerState> owner = ownerOf(value.toString());
        if (!owner) continue;
        ownerSeen = true;
        ownerRow = OwnerRow{*owner, value.toString()};
        // The same device with the same token means the claim is unchanged. Only the record is
        // renewed, to keep its last-seen time current for the freshness test.
        if (s.ownerState && s.ownerState->deviceId == owner->deviceId && s.ownerState->claimToken == owner->claimToken) {
            s.ownerState = owner;  // the heartbeat's new time
            continue;
        }
        // The row names this designated device under a new token, so the device takes it over;
        // otherwise it would no longer match its own claim.
        if (s.deviceState.isPrintServer && s.deviceState.allowBackgroundPrinting && !s.currentDeviceId.isEmpty() &&
            s.currentDeviceId == owner->deviceId && !owner->claimToken.isEmpty() &&
            owner->claimToken != s.deviceState.localClaimToken)
            s.deviceState.localClaimToken = owner->claimToken;
        s.ownerState = owner;
        ownerChanged = true;
    }
    // An owner row that is absent, empty or unreadable ends up here, and the owner held until now
    // is dropped.
    if (!ownerSeen && s.ownerState) {
        s.ownerState.reset();
        ownerChanged = true;
    }
    commit(s);
    if (m_ownership) m_ownership->noteOwnerRow(ownerSeen ? ownerRow : std::nullopt);
    if (ownerChanged) saveDeviceConfigLocal();
    // A result without a profile row and without a new owner needs no new set-up of the print
    // server.
    if (profileSeen || ownerChanged) {
        const QString storeId = currentStoreId();
        co_await setupPrintServer(storeId);
    }
}

bool mayWriteStorePrintSettings(const std::optional<SessionData> &session) {
    // The owner flag or the role name is enough, the latter in any letter case. No session means
    // no.
    return session && (session->isOwner || session->role.toLower() == QStringLiteral("owner"));
}

// Stricter than verifyPrinterManagePermission(): it decides who writes the store's copy, and a
// session that cannot be read means no.
bool PrinterSettingsNotifier::canWriteCloudSettings() const {
    try {
        return mayWriteStorePrintSettings(ref().read(sessionProvider));
    } catch (const std::exception &) {
        return false;
    }
}

bool PrinterSettingsNotifier::verifyPrinterManagePermission() {
    // Owners pass without the permission lookup. Another member with "printer.manage_server" may
    // make the change too, but persistProfileV2() then keeps it on the device.
    if (canWriteCloudSettings()) return true;
    try {
        return PermissionRef(ref()).canDo(QStringLiteral("printer.manage_server"));
    } catch (const std::exception &) {
        return false;
    }
}

void PrinterSettingsNotifier::saveDeviceConfigLocal() {
    // Writes the committed state, so commit() must come before this call or the old role is saved
    // again.
    const StationPrintersState s = currentState();
    m_preferences->setString(deviceSettingsKey(currentStoreId(), s.currentDeviceId),
                             QString::fromUtf8(CanonicalJson::write(s.deviceState.toMap())));
}

// Writes the committed profile to the device first and then, if the user may, to the store. The
// text is made before the request, so a later change does not slip into it.
QCoro::Task<PrintSaveOutcome> PrinterSettingsNotifier::persistProfileV2() {
    const QString storeId = currentStoreId();
    const QString text = profileJson(currentState(), storeId);
    // Comes before each of the exits below, so the change survives on this device when there is no
    // store, no right to write or no connection.
    m_preferences->setString(kProfileKey, text);
    if (storeId.isEmpty() || !m_client) co_return PrintSaveOutcome::deviceOnly;
    if (!canWriteCloudSettings()) {
        AppLogger::info(QStringLiteral("settings"),
                        QStringLiteral("[_persistProfileV2] Skip cloud upsert: user is not store owner."));
        co_return PrintSaveOutcome::deviceOnly;
    }
    try {
        m_client->setRestHeader(QStringLiteral("x-store-id"), storeId);
        const QJsonObject row{{QStringLiteral("id"), QUuid::createUuid().toString(QUuid::WithoutBraces)},
                              {QStringLiteral("store_id"), storeId},
                              {QStringLiteral("key"), kProfileKey},
                              {QStringLiteral("value"), text}};
        PostgrestQuery q = m_client->from(QStringLiteral("app_settings"));
        // The conflict is matched on store and key, so a saved profile is replaced although the
        // row carries a fresh id each time.
        q.upsert(row, QStringLiteral("store_id,key"));
        co_await q.execute();
    } catch (const std::exception &) {
        co_return PrintSaveOutcome::storeWriteFailed;
    }
    co_return PrintSaveOutcome::storedForStore;
}

QCoro::Task<PrintSaveOutcome> PrinterSettingsNotifier::saveConfig(QString station, PrinterConfig config) {
    // Matches the station by name and replaces only that printer; a name outside the four leaves
    // all printers as they were.
    StationPrintersState s = currentState();
    if (station == u"cashier"_qs) s.cashier = config;
    else if (station == u"bepNong"_qs) s.bepNong = config;
    else if (station == u"bepBar"_qs) s.bepBar = config;
    else if (station == u"barLabel"_qs) s.barLabel = config;
    commit(s);
    AppLogger::info(QStringLiteral("settings"),
                    QStringLiteral("Thay doi cau hinh may in tram ") + station + QStringLiteral(": enabled=") +
                        (config.enabled ? u"true"_qs : u"false"_qs) + QStringLiteral(", name=") + config.name +
                        QStringLiteral(", type=") + config.type);
    const PrintSaveOutcome outcome = co_await persistProfileV2();
    co_return outcome;
}

QCoro::Task<PrintSaveOutcome> PrinterSettingsNotifier::savePrintSetup(PrintSetup setup) {
    // Asked before the commit, so a refused change never shows in the state.
    if (!verifyPrinterManagePermission()) co_return PrintSaveOutcome::refused;
    StationPrintersState s = currentState();
    s.printSetup = setup;
    commit(s);
    AppLogger::info(QStringLiteral("settings"), QStringLiteral("Cap nhat thiet lap in: ") +
                                                    QString::number(setup.printers.size()) + QStringLiteral(" may in, ") +
                                                    QString::number(setup.rules.size()) + QStringLiteral(" luat"));
    const PrintSaveOutcome outcome = co_await persistProfileV2();
    co_return outcome;
}

QCoro::Task<PrintSaveOutcome> PrinterSettingsNotifier::toggleAutoPrint(std::optional<bool> checkout, std::optional<bool> kitchen,
                                                                      std::optional<bool> openDrawer, std::optional<bool> printServer) {
    // Only the central switch needs the permission; the three automatic ones may be changed
    // without it.
    if (printServer && !verifyPrinterManagePermission()) co_return PrintSaveOutcome::refused;
    const AwaitGuard guard(this);
    const QString storeId = currentStoreId();
    // An unset argument means "as it is now". Changing just the checkout switch while routing is
    // on therefore also passes through the owner check below.
    const bool central = printServer.value_or(currentState().centralPrintRoutingEnabled);
    if (central && m_ownership && !hasActivePrintServerOwner(currentState().ownerState, m_ownership->clock())) {
        m_ownership->profile() = currentState();
        // Without an active owner routing would have no device to print on, so the change is
        // refused unless this device can take the role back.
        if (!m_ownership->canThisDeviceRecover()) {
            AppLogger::info(QStringLiteral("settings"),
                            QStringLiteral("Khong the bat central routing vi chua co Print Server Owner hoat dong tren thiet bi duoc chi dinh."));
            co_return PrintSaveOutcome::refused;
        }
        // Replaces only the row it read, as every automatic owner write does.
        auto deviceName2 = currentState().deviceState.deviceName;
        const bool won = co_await m_ownership->upsertOwner(storeId, std::move(deviceName2),
                                                           PrintServerOwnership::Mode::recover);
        // The notifier is gone, so no switch has been changed and the members must not be touched.
        if (!guard) co_return PrintSaveOutcome::refused;
        if (!won) {
            AppLogger::info(QStringLiteral("settings"),
                            QStringLiteral("Khong the bat central routing vi that bai khi khoi phuc Print Server Owner."));
            co_return PrintSaveOutcome::refused;
        }
    }
    // Taken after the await above, since recovering the role may have put a new owner and token
    // into the state.
    StationPrintersState s = currentState();
    if (checkout) s.autoPrintCheckout = *checkout;
    if (kitchen) s.autoPrintKitchen = *kitchen;
    if (openDrawer) s.autoOpenDrawer = *openDrawer;
    s.centralPrintRoutingEnabled = central;
    commit(s);
    // "null" in the log marks a switch the caller left alone, as opposed to one set to false.
    const auto shown = [](std::optional<bool> b) { return b ? (*b ? u"true"_qs : u"false"_qs) : u"null"_qs; };
    AppLogger::info(QStringLiteral("settings"), QStringLiteral("Thay doi tuy chon in tu dong: PrintCheckout=") + shown(checkout) +
                                                    QStringLiteral(", PrintKitchen=") + shown(kitchen) +
                                                    QStringLiteral(", OpenDrawer=") + shown(openDrawer) +
                                                    QStringLiteral(", CentralRouting=") + shown(printServer));
    const PrintSaveOutcome outcome = co_await persistProfileV2();
    if (!guard || storeId.isEmpty()) co_return outcome;
    // Runs whatever became of the save, because the state has already changed and the jobs must
    // follow the new routing switch.
    co_await setupPrintServer(storeId);
    co_return outcome;
}

QCoro::Task<PrintDispatchResult> PrinterSettingsNotifier::printCheckoutReceipt(BillData bill, QString id, QString storeId) {
    // A receipt may be asked for before a load has made the print server, so it is made here if
    // need be. Without a client there are still no jobs, and a result saying so is returned.
    ensurePrintServer();
    if (!m_jobs) co_return checkout_receipt::cacheUnusableResult(std::nullopt);
    m_ownership->profile() = currentState();
    co_return co_await m_jobs->printCheckoutReceipt(std::move(bill), std::move(id), std::move(storeId));
}

// The device clock comes from a provider so that it can be replaced. ensurePrintServer() reads it
// once, so a replacement has to be in place before that.
const StateProvider<std::function<QDateTime()>> printServerDeviceClockProvider{
    QStringLiteral("printServerDeviceClockProvider"), [](Ref &) { return std::function<QDateTime()>([] { return Clock::now(); }); }};

bool PrinterSettingsNotifier::hasLivePrintServerOwner() const {
    const std::optional<PrintServerOwnerState> owner = currentState().ownerState;
    // Before the print server exists no server time has been noted, so a fresh clock that follows
    // the device stands in.
    return m_ownership ? hasActivePrintServerOwner(owner, m_ownership->clock())
                       : hasActivePrintServerOwner(owner, PrintServerClock());
}

// Shared by claiming and transferring, which differ only in the mode: `overwrite` asks for a
// transfer, otherwise it is a plain claim. False means no store, no permission, no client or a
// claim that was not won.
QCoro::Task<bool> PrinterSettingsNotifier::takePrintServerRole(QString storeId, QString deviceName, bool overwrite) {
    if (storeId.isEmpty() || !verifyPrinterManagePermission()) co_return false;
    ensurePrintServer();
    if (!m_ownership) co_return false;
    // The ownership object works on its own copy of the profile, so it is given the present state
    // before it acts.
    m_ownership->profile() = currentState();
    const bool won = co_await m_ownership->upsertOwner(
        storeId, deviceName, overwrite ? PrintServerOwnership::Mode::transfer : PrintServerOwnership::Mode::claim);
    co_return won;
}

QCoro::Task<bool> PrinterSettingsNotifier::claimPrintServerOwner(QString storeId, QString deviceName) {
    // Not a coroutine itself: it hands on the task, and the strings are moved into the parameters
    // that the task keeps.
    return takePrintServerRole(std::move(storeId), std::move(deviceName), false);
}

QCoro::Task<bool> PrinterSettingsNotifier::transferPrintServerOwner(QString storeId, QString deviceName) {
    return takePrintServerRole(std::move(storeId), std::move(deviceName), true);
}

QCoro::Task<bool> PrinterSettingsNotifier::releasePrintServerOwner(QString storeId) {
    if (storeId.isEmpty() || !verifyPrinterManagePermission()) co_return false;
    ensurePrintServer();
    if (!m_ownership) co_return false;
    // As in takePrintServerRole(), the ownership object gets the present state first, since the
    // device id and token it releases by are part of it.
    m_ownership->profile() = currentState();
    const bool released = co_await m_ownership->release(storeId);
    co_return released;
}

QCoro::Task<> PrinterSettingsNotifier::prepareForStoreLogout(QString storeId) {
    if (storeId.isEmpty()) {
        if (m_jobs) m_jobs->stop();
        co_return;
    }
    const StationPrintersState s = currentState();
    // A device that serves as the store's print server keeps its role and claim over a logout;
    // otherwise each change of shift would leave the store without one.
    if ((s.centralPrintRoutingEnabled && s.hasAnyEnabledPrinter()) || s.isDesignatedPrintServerDevice()) {
        const QString line = QStringLiteral("[PrintServer] Retaining hardware print server ownership across shift logout for device ") +
                             s.currentDeviceId + QStringLiteral(".");
        co_await writePrintLog(line);
        co_return;
    }
    const AwaitGuard guard(this);
    // Releases only a claim of this very device for which it still holds a token; another device's
    // owner record is left alone.
    if (s.ownerState && s.ownerState->deviceId == s.currentDeviceId && !s.deviceState.localClaimToken.isEmpty() && m_client) {
        QString line;
        try {
            SupabasePrintServerOwnerRepository repository(*m_client);
            co_await repository.releaseOwner(s.currentDeviceId, s.deviceState.localClaimToken, storeId);
            line = QStringLiteral("[PrintServer] Released owner during logout for device ") + s.currentDeviceId + QStringLiteral(".");
        } catch (const std::exception &e) {
            line = QStringLiteral("[PrintServer] Failed to release owner during logout: ") + errorText(e);
        }
        if (!guard) co_return;
        co_await writePrintLog(line);
        if (!guard) co_return;
        // Reached whether the release succeeded or failed: the device gives up its switches, its
        // token and the owner it remembers in both cases.
        StationPrintersState next = currentState();
        next.deviceState = next.deviceState.copyWith(
            {.isPrintServer = false, .allowBackgroundPrinting = false, .localClaimToken = QString()});
        next.ownerState.reset();
        commit(next);
        saveDeviceConfigLocal();
    }
    // Comes after the release, and the guard checks above make sure that `m_jobs` still exists
    // here.
    if (m_jobs) m_jobs->stop();
}

QCoro::Task<QString> PrinterSettingsNotifier::getDeviceId(std::shared_ptr<Preferences> preferences) {
    // Tries the saved store record, then the id kept on the device, and makes a new one last. The
    // id is part of the device record's key and of the owner record, so a new one would detach the
    // device from both.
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
    // Set on each path, so that log lines carry the same id as the print records.
    AppLogger::setDeviceId(id);
    co_return id;
}

void installPrinterSessionHooks() {
    SessionPrintHooks hooks;
    // Reading the provider creates the notifier if there is none yet, and with it starts the first
    // load.
    hooks.readPrintSettings = [](ProviderContainer &container) { container.read(printerSettingsProvider); };
    hooks.prepareForStoreLogout = [](ProviderContainer &container, QString storeId) -> QCoro::Task<> {
        // The parameter `storeId` and the task both live in this coroutine's frame, so the logout
        // can wait until the release is done.
        co_await container.notifier(printerSettingsProvider).prepareForStoreLogout(storeId);
    };
    setSessionPrintHooks(std::move(hooks));
}
