#include "modules/bill_printer/providers/printer_settings_provider.h"

#include <QRegularExpression>
#include <QSet>
#include <QTimeZone>
#include <QUuid>

#include "core/providers/provider_container.h"
#include "core/providers/ref.h"
#include "core/session/app_services.h"
#include "core/session/session_keys.h"
#include "core/session/session_provider.h"
#include "core/session/store_auth_service.h"
#include "core/storage/preferences.h"
#include "core/utils/app_logger.h"
#include "core/clock/clock.h"
#include "modules/bill_printer/routing/print_router.h"
#include "modules/bill_printer/utils/typed_json.h"

using namespace typed_json;

// ---- PrinterConfig ----

PrinterConfig PrinterConfig::fromMap(const JsonObject &map) {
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
    PrinterConfig c = *this;
    if (newName) c.name = *newName;
    if (newType) c.type = *newType;
    if (newEnabled) c.enabled = *newEnabled;
    return c;
}

// ---- PrintDeviceState ----

PrintDeviceState PrintDeviceState::fromMap(const JsonObject &map) {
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
    o.lastSeenAt = text(map, u"last_seen_at"_qs, o.claimedAt);
    return o;
}

PrintServerOwnerState PrintServerOwnerState::fromJsonString(const QString &json) { return fromMap(objectOf(json)); }

JsonObject PrintServerOwnerState::toMap() const {
    return JsonObject{{u"device_id"_qs, deviceId},   {u"device_name"_qs, deviceName},
                      {u"platform"_qs, platform},    {u"claimed_at"_qs, claimedAt},
                      {u"claim_token"_qs, claimToken}, {u"last_seen_at"_qs, lastSeenAt}};
}

PrintServerOwnerState PrintServerOwnerState::copyWith(const QString &newLastSeenAt) const {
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
    if (!m.hasMatch()) return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const int hour = m.captured(4).isEmpty() ? 0 : m.captured(4).toInt();
    const int minute = m.captured(5).isEmpty() ? 0 : m.captured(5).toInt();
    const int second = m.captured(6).isEmpty() ? 0 : m.captured(6).toInt();
    const QTime time(hour, minute, second);
    if (!date.isValid() || !time.isValid()) return std::nullopt;
    const qint64 micros = (m.captured(7) + u"000000"_qs).left(6).toLongLong();
    const QString zone = m.captured(8);
    QDateTime at;
    if (zone.isEmpty()) {
        at = QDateTime(date, time, Qt::LocalTime);
    } else if (zone.compare(u"z"_qs, Qt::CaseInsensitive) == 0) {
        at = QDateTime(date, time, Qt::UTC);
    } else {
        const QString digits = QString(zone).remove(QLatin1Char(':'));
        const int sign = digits.startsWith(QLatin1Char('-')) ? -1 : 1;
        const int offset = sign * (digits.mid(1, 2).toInt() * 3600 + digits.mid(3, 2).toInt() * 60);
        at = QDateTime(date, time, QTimeZone(offset));
    }
    if (!at.isValid()) return std::nullopt;
    return OwnerInstant(std::chrono::milliseconds(at.toMSecsSinceEpoch())) + std::chrono::microseconds(micros);
}

// ---- Freshness ----

PrintServerClock::PrintServerClock(std::function<QDateTime()> deviceUtcNow)
    : m_deviceUtcNow(deviceUtcNow ? std::move(deviceUtcNow) : [] { return Clock::now(); }) {}

OwnerInstant PrintServerClock::nowUtc() const {
    return OwnerInstant(std::chrono::milliseconds(m_deviceUtcNow().toMSecsSinceEpoch())) + m_offset;
}

bool isPrintServerOwnerFresh(const PrintServerOwnerState &owner, const PrintServerClock &clock) {
    std::optional<OwnerInstant> seen = owner.lastSeenAtUtc();
    if (!seen) seen = owner.claimedAtUtc();
    if (!seen) return false;
    return clock.nowUtc() - *seen <= kPrintServerOwnerFreshFor;
}

bool hasActivePrintServerOwner(const std::optional<PrintServerOwnerState> &owner, const PrintServerClock &clock) {
    return owner && isPrintServerOwnerFresh(*owner, clock);
}

// ---- StationPrintersState ----

StationPrintersState StationPrintersState::copyWith(const Changes &c) const {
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
    if (c.clearOwner)
        s.ownerState.reset();
    else if (c.ownerState)
        s.ownerState = *c.ownerState;
    if (c.currentDeviceId) s.currentDeviceId = *c.currentDeviceId;
    if (c.printSetup) s.printSetup = *c.printSetup;
    return s;
}

bool StationPrintersState::isDesignatedPrintServerDevice() const {
    return !currentDeviceId.isEmpty() && deviceState.isPrintServer && deviceState.allowBackgroundPrinting;
}

bool StationPrintersState::hasAnyEnabledPrinter() const {
    if (printSetup.isEmpty()) return cashier.enabled || bepNong.enabled || bepBar.enabled || barLabel.enabled;
    QSet<QString> usable;
    for (const PrinterEntry &p : printSetup.printers)
        if (p.enabled && supportedPrinterKinds().contains(p.kind)) usable.insert(p.id);
    for (const PrintRule &rule : printSetup.rules) {
        if (!rule.enabled) continue;
        for (const PrintTarget &t : rule.targets)
            if (usable.contains(t.printerId)) return true;
    }
    return false;
}

bool StationPrintersState::isCurrentDeviceOwner() const {
    return ownerState && !currentDeviceId.isEmpty() && currentDeviceId == ownerState->deviceId &&
           !ownerState->claimToken.isEmpty() && !deviceState.localClaimToken.isEmpty() &&
           deviceState.localClaimToken == ownerState->claimToken;
}

bool StationPrintersState::canRunBackgroundPrintServer() const {
    return centralPrintRoutingEnabled && isDesignatedPrintServerDevice();
}

// ---- Profile documents ----

namespace {

const QString kStationKeys[] = {u"cashier"_qs, u"bepNong"_qs, u"bepBar"_qs, u"barLabel"_qs};

PrinterConfig stationOf(const JsonObject &doc, const QString &key) {
    const JsonValue v = doc.value(key);
    if (v.isNull()) return PrinterConfig{};
    if (v.type() != JsonValue::Type::Object) throw JsonTypeError(key, u"Map"_qs);
    return PrinterConfig::fromMap(v.toObject());
}

// The stations and the three automatic switches, which both documents carry alike.
StationPrintersState withStationsAndSwitches(StationPrintersState s, const JsonObject &doc) {
    s.cashier = stationOf(doc, kStationKeys[0]);
    s.bepNong = stationOf(doc, kStationKeys[1]);
    s.bepBar = stationOf(doc, kStationKeys[2]);
    s.barLabel = stationOf(doc, kStationKeys[3]);
    s.autoPrintCheckout = boolean(doc, u"autoPrintCheckout"_qs, true);
    s.autoPrintKitchen = boolean(doc, u"autoPrintKitchen"_qs, true);
    s.autoOpenDrawer = boolean(doc, u"autoOpenDrawer"_qs, true);
    return s;
}

bool exactlyTrue(const JsonObject &doc, const QString &key) {
    const JsonValue v = doc.value(key);
    return v.type() == JsonValue::Type::Bool && v.toBool();
}

}  // namespace

QString profileJson(const StationPrintersState &state, const QString &storeId) {
    JsonObject doc{{u"cashier"_qs, state.cashier.toMap()},
                   {u"bepNong"_qs, state.bepNong.toMap()},
                   {u"bepBar"_qs, state.bepBar.toMap()},
                   {u"barLabel"_qs, state.barLabel.toMap()},
                   {u"autoPrintCheckout"_qs, state.autoPrintCheckout},
                   {u"autoPrintKitchen"_qs, state.autoPrintKitchen},
                   {u"autoOpenDrawer"_qs, state.autoOpenDrawer},
                   {u"centralPrintRoutingEnabled"_qs, state.centralPrintRoutingEnabled},
                   {u"ownerMigrationCompleted"_qs, state.ownerMigrationCompleted}};
    if (!state.printSetup.isEmpty()) doc.insert(u"printSetup"_qs, state.printSetup.toJson());
    if (!storeId.isEmpty()) doc.insert(u"storeId"_qs, storeId);
    return QString::fromUtf8(CanonicalJson::write(doc));
}

StationPrintersState applyProfileJson(const StationPrintersState &state, const QString &json) {
    try {
        const JsonObject doc = objectOf(json);
        StationPrintersState s = withStationsAndSwitches(state, doc);
        s.centralPrintRoutingEnabled =
            doc.value(u"centralPrintRoutingEnabled"_qs).isNull()
                ? boolean(doc, u"autoPrintServer"_qs, false)
                : boolean(doc, u"centralPrintRoutingEnabled"_qs, false);
        s.ownerMigrationCompleted = exactlyTrue(doc, u"ownerMigrationCompleted"_qs);
        const JsonValue setup = doc.value(u"printSetup"_qs);
        s.printSetup = setup.type() == JsonValue::Type::Object ? PrintSetup::fromJson(setup.toObject()) : PrintSetup{};
        return s;
    } catch (const std::exception &) {
        return state;
    }
}

StationPrintersState applyLegacyJson(const StationPrintersState &state, const QString &json) {
    try {
        const JsonObject doc = objectOf(json);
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
        return store.type() == JsonValue::Type::String && !store.toString().isEmpty() && store.toString() != storeId;
    } catch (const std::exception &) {
        return false;
    }
}

// ---- PrinterSettingsNotifier ----

namespace {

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
    return StationPrintersState{};
}

QCoro::Task<> PrinterSettingsNotifier::load(std::optional<QString> storeId) {
    Q_UNUSED(storeId);
    const std::weak_ptr<int> alive = m_alive;
    const quint64 generation = ++m_generation;
    const QString deviceId = co_await getDeviceId(m_preferences);
    // A later store change started a newer load.
    if (alive.expired() || generation != m_generation) co_return;
    const StationPrintersState base = m_building ? StationPrintersState{} : state();
    StationPrintersState::Changes changes;
    changes.currentDeviceId = deviceId;
    StationPrintersState loaded = base.copyWith(changes);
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
    hooks.readPrintSettings = [](ProviderContainer &container) { container.read(printerSettingsProvider); };
    hooks.prepareForStoreLogout = [](ProviderContainer &container, QString storeId) -> QCoro::Task<> {
        co_await container.notifier(printerSettingsProvider).prepareForStoreLogout(storeId);
    };
    setSessionPrintHooks(std::move(hooks));
}
