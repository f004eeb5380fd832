/*
 * Reads and writes a store's settings as text rows identified by store and key. An instance's
 * request first settles the store through storeId, then checks that the application root still
 * exists, and only then takes the client from it, because the root can go away while a coroutine
 * is suspended. The single getters build on get and add a default or a range check, whereas the
 * attendance settings can also be read and saved as a group of four rows. Numbers are converted by
 * parseNumber and numberText on the way in and out.
 */
#include "core/repositories/app_settings_repository.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonObject>
#include <QUuid>
#include <cmath>

#include "core/services/supabase_client.h"
#include "core/services/supabase_service.h"
#include "core/services/app_services.h"
#include "core/services/store_auth_service.h"
#include "core/utils/canonical_json.h"

namespace {

const QString kSettingsTable = QStringLiteral("app_settings");
// The columns an upsert matches on: a row with the same store and key is updated instead of added.
// The server needs a unique constraint over exactly these two.
const QString kConflict = QStringLiteral("store_id,key");
const QString kLat = QStringLiteral("attendance_latitude");
const QString kLng = QStringLiteral("attendance_longitude");
const QString kAddress = QStringLiteral("attendance_address");
const QString kRadius = QStringLiteral("attendance_radius");
// Must stay equal to the default of AttendanceConfig::radiusMeters, or the single getter and the
// group read would disagree for a store without a radius.
constexpr double kDefaultRadius = 200;

QString newId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

// (Objects are built outside coroutines: GCC 12 cannot keep an initializer list across a
// suspension.)
QJsonObject row(const QString &storeId, const QString &key, const QString &value) {
    return QJsonObject{{QStringLiteral("id"), newId()},
                       {QStringLiteral("store_id"), storeId},
                       {QStringLiteral("key"), key},
                       {QStringLiteral("value"), value}};
}

QJsonArray attendanceKeys() { return QJsonArray{kLat, kLng, kAddress, kRadius}; }

// Bounds are inclusive: with a limit of 90, 90 is kept and 90.5 gives nullopt. NaN fails every
// comparison, so without the isfinite test it would pass as in range.
std::optional<double> inRange(const std::optional<double> &v, double limit) {
    if (!v || !std::isfinite(*v) || *v < -limit || *v > limit) return std::nullopt;
    return v;
}

// Zero is refused as well as negative and infinite values, since a radius must cover some
// distance.
std::optional<double> validRadius(const std::optional<double> &v) {
    if (!v || !std::isfinite(*v) || *v <= 0) return std::nullopt;
    return v;
}

// As the message of a refused value shows a number.
QString shownNumber(double value) {
    // NaN and the infinities have no JSON form, so they are spelled out before numberText, which
    // writes JSON, is used.
    if (std::isnan(value)) return QStringLiteral("NaN");
    if (std::isinf(value)) return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    return AppSettingsRepository::numberText(value);
}

// Fills one field from one row, in whatever order the rows arrive. A value that cannot be used
// leaves the field as it was: a radius of "0" keeps the 200 the config started with, and an
// unknown key changes nothing.
void applyRow(AttendanceConfig &config, const QString &key, const QString &value) {
    if (key == kLat) {
        if (auto v = inRange(AppSettingsRepository::parseNumber(value), 90)) config.latitude = v;
    } else if (key == kLng) {
        if (auto v = inRange(AppSettingsRepository::parseNumber(value), 180)) config.longitude = v;
    } else if (key == kAddress) {
        config.address = value;
    } else if (key == kRadius) {
        if (auto v = validRadius(AppSettingsRepository::parseNumber(value))) config.radiusMeters = *v;
    }
}

// Turns a root without a client into an exception before any request is built. The reference
// belongs to the root, so callers check that the root is alive just before calling this.
SupabaseClient &db(AppServices &services) {
    SupabaseClient *client = services.client();
    if (!client) throw StateError(QStringLiteral("Không kết nối được server."));
    return *client;
}

}  // namespace

AppSettingsRepository::AppSettingsRepository(AppServices &services, std::optional<QString> storeId)
    : m_services(&services), m_storeId(std::move(storeId)) {}

QString AppSettingsRepository::numberText(double value) {
    return QString::fromUtf8(CanonicalJson::write(JsonValue(value)));
}

std::optional<double> AppSettingsRepository::parseNumber(const QString &text) {
    QString normalized = text;
    // Every comma becomes a point, so this suits decimals and not grouped thousands: "10,5" reads
    // as 10.5, "1,000" as 1, and "1,000.5" becomes "1.000.5", which gives nullopt.
    normalized.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double value = normalized.trimmed().toDouble(&ok);
    if (!ok) return std::nullopt;
    return value;
}

QCoro::Task<std::optional<QString>> AppSettingsRepository::storeId() const {
    // An explicit store answers at once, without touching the root or its preferences.
    if (m_storeId && !m_storeId->isEmpty()) co_return m_storeId;
    // Taken into locals before the first suspension, because the code after it must not depend on
    // `this`. The other methods here follow the same pattern.
    AppServices &services = *m_services;
    const AwaitGuard live(&services);
    try {
        // Holding the shared pointer keeps the preferences alive through the wait, even if the
        // root goes away.
        const std::shared_ptr<const Preferences> preferences = services.preferencesPtr();
        const StoreInfo info = co_await StoreAuthService::getStoreInfo(preferences);
        // An empty saved id counts as none. That, like a failed read, leads on to the header
        // below.
        if (info.storeId && !info.storeId->isEmpty()) co_return info.storeId;
    } catch (...) {
    }
    try {
        // Inside the try block, so a root that has gone ends in "no store" here; the callers' own
        // check then does not come into play, as they stop on nullopt.
        live.require();
        if (SupabaseClient *client = services.client()) {
            const QString header = client->restHeader(QStringLiteral("x-store-id"));
            if (!header.isEmpty()) co_return header;
        }
    } catch (...) {
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> AppSettingsRepository::get(QString key) const {
    AppServices &services = *m_services;
    const AwaitGuard live(&services);
    const std::optional<QString> store = co_await storeId();
    if (!store) co_return std::nullopt;
    // The lookup above may have suspended, so the root is checked again before db dereferences it.
    live.require();
    const auto response = co_await db(services)
                              .from(kSettingsTable)
                              .select(QStringLiteral("value"))
                              .eq(QStringLiteral("store_id"), *store)
                              .eq(QStringLiteral("key"), key)
                              .maybeSingle()
                              .execute();
    // QJsonValue conversions do not fail: with no matching row the object is empty, and a missing,
    // null or non-text value all end as nullopt.
    const QJsonValue value = response.data.toObject().value(QStringLiteral("value"));
    if (!value.isString()) co_return std::nullopt;
    co_return value.toString();
}

QCoro::Task<QString> AppSettingsRepository::getOrDefault(QString key, QString fallback) const {
    const std::optional<QString> value = co_await get(key);
    // The fallback stands in only for an absent value; a stored empty text is returned as it is.
    co_return value.value_or(fallback);
}

QCoro::Task<double> AppSettingsRepository::getDouble(QString key, double fallback) const {
    const std::optional<QString> value = co_await get(key);
    if (!value) co_return fallback;
    // Only the form of the text is checked, not its range: a stored "0" comes back as 0, not as
    // the fallback.
    co_return parseNumber(*value).value_or(fallback);
}

QCoro::Task<> AppSettingsRepository::set(QString key, QString value) const {
    AppServices &services = *m_services;
    const AwaitGuard live(&services);
    const std::optional<QString> store = co_await storeId();
    if (!store) co_return;
    live.require();
    SupabaseClient &client = db(services);
    const QString storeId = *store;
    co_await upsert(client, storeId, key, value);
}

// The texts are copied into the coroutine, but the client is a reference, so the caller must keep
// it alive until the task completes.
QCoro::Task<> AppSettingsRepository::upsert(SupabaseClient &client, QString storeId, QString key, QString value) {
    const QJsonObject written = row(storeId, key, value);
    co_await client.from(kSettingsTable).upsert(written, kConflict).execute();
}

QCoro::Task<QString> AppSettingsRepository::shopName() const {
    const QString key = QStringLiteral("shop_name");
    const QString fallback = defaultShopName();
    co_return co_await getOrDefault(key, fallback);
}

QCoro::Task<QString> AppSettingsRepository::billFooter() const {
    const QString key = QStringLiteral("bill_footer");
    const QString fallback = QStringLiteral("Cảm ơn quý khách!");
    co_return co_await getOrDefault(key, fallback);
}

QCoro::Task<QString> AppSettingsRepository::shopAddress() const {
    const QString key = QStringLiteral("shop_address");
    const QString fallback;
    co_return co_await getOrDefault(key, fallback);
}

QCoro::Task<QString> AppSettingsRepository::shopPhone() const {
    const QString key = QStringLiteral("shop_phone");
    const QString fallback;
    co_return co_await getOrDefault(key, fallback);
}

QCoro::Task<double> AppSettingsRepository::loyaltyRate() const {
    const QString key = QStringLiteral("loyalty_rate");
    // A stored "12000,5" gives 12000.5, while a missing row or a text such as "abc" gives 10000.
    co_return co_await getDouble(key, kDefaultLoyaltyRate);
}

QCoro::Task<std::optional<double>> AppSettingsRepository::attendanceLat() const {
    const std::optional<QString> value = co_await get(kLat);
    // A stored value outside the range looks the same to the caller as a missing one: "95" gives
    // nullopt.
    co_return value ? inRange(parseNumber(*value), 90) : std::nullopt;
}

QCoro::Task<std::optional<double>> AppSettingsRepository::attendanceLng() const {
    const std::optional<QString> value = co_await get(kLng);
    co_return value ? inRange(parseNumber(*value), 180) : std::nullopt;
}

QCoro::Task<std::optional<QString>> AppSettingsRepository::attendanceAddress() const {
    co_return co_await get(kAddress);
}

QCoro::Task<double> AppSettingsRepository::attendanceRadius() const {
    const std::optional<QString> value = co_await get(kRadius);
    if (!value) co_return kDefaultRadius;
    // A row that exists but holds "0" or "abc" gets the same 200 as a missing row.
    co_return validRadius(parseNumber(*value)).value_or(kDefaultRadius);
}

QCoro::Task<AttendanceConfig> AppSettingsRepository::getAttendanceConfig() const {
    // Two owners are watched: the repository, because the fallback calls its own getters after a
    // wait, and the root, which the grouped request uses.
    const AwaitGuard guard(this);
    AppServices &services = *m_services;
    const AwaitGuard live(&services);
    const std::optional<QString> store = co_await storeId();
    if (!store) co_return AttendanceConfig{};

    // C++ does not allow co_await inside a catch handler, so the failure is kept here and the
    // fallback runs after the block.
    std::exception_ptr failure;
    try {
        live.require();
        const QJsonArray keys = attendanceKeys();
        const auto response = co_await db(services)
                                  .from(kSettingsTable)
                                  .select(QStringLiteral("key, value"))
                                  .eq(QStringLiteral("store_id"), *store)
                                  .in(QStringLiteral("key"), keys)
                                  .execute();
        AttendanceConfig config;
        for (const QJsonValue &entry : response.data.toArray()) {
            const QJsonObject r = entry.toObject();
            const QJsonValue value = r.value(QStringLiteral("value"));
            // A row without a text value is skipped, leaving its field at the struct's default.
            if (value.isString()) applyRow(config, r.value(QStringLiteral("key")).toString(), value.toString());
        }
        co_return config;
    } catch (...) {
        failure = std::current_exception();
    }
    qDebug().noquote() << "[AppSettingsRepository] getAttendanceConfig error:" << errorText(failure);
    try {
        // Filled by up to four separate requests. If one of them fails, the values already read
        // are discarded with this object and the plain defaults are returned.
        AttendanceConfig config;
        // Repeated before each getter, since the repository may go away during any of the waits in
        // between.
        guard.require();
        config.latitude = co_await attendanceLat();
        guard.require();
        config.longitude = co_await attendanceLng();
        guard.require();
        config.address = co_await attendanceAddress();
        guard.require();
        config.radiusMeters = co_await attendanceRadius();
        co_return config;
    } catch (...) {
    }
    co_return AttendanceConfig{};
}

QCoro::Task<> AppSettingsRepository::saveAttendanceConfig(double latitude, double longitude, QString address,
                                                          double radiusMeters) const {
    AppServices &services = *m_services;
    const AwaitGuard live(&services);
    const std::optional<QString> store = co_await storeId();
    // Tested before the ranges, so without a store this is the error reported even if the position
    // is also invalid. All checks come before the request, so a refused value leaves the stored
    // rows as they were.
    if (!store) throw AppException(QStringLiteral("Không xác định được mã cửa hàng (store_id) để lưu cấu hình."));
    if (!std::isfinite(latitude) || latitude < -90 || latitude > 90) {
        throw ArgumentError(QStringLiteral("Vĩ độ không hợp lệ (-90 đến 90): ") + shownNumber(latitude));
    }
    if (!std::isfinite(longitude) || longitude < -180 || longitude > 180) {
        throw ArgumentError(QStringLiteral("Kinh độ không hợp lệ (-180 đến 180): ") + shownNumber(longitude));
    }
    if (!std::isfinite(radiusMeters) || radiusMeters <= 0) {
        throw ArgumentError(QStringLiteral("Bán kính cho phép phải là số lớn hơn 0 mét: ") + shownNumber(radiusMeters));
    }
    // All four rows go in one upsert, so position, address and radius change together. Numbers are
    // stored as text, a radius of 200 as "200.0".
    QJsonArray rows;
    rows.append(row(*store, kLat, numberText(latitude)));
    rows.append(row(*store, kLng, numberText(longitude)));
    rows.append(row(*store, kAddress, address));
    rows.append(row(*store, kRadius, numberText(radiusMeters)));
    // Checked last, right before the client is taken from the root, with no suspension in between.
    live.require();
    co_await db(services).from(kSettingsTable).upsert(rows, kConflict).execute();
}
