#pragma once

#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/utils/argument_error.h"
#include "core/utils/await_guard.h"

class AppServices;
class SupabaseClient;

// Where clock-in is allowed: a position, its address and the allowed radius.
struct AttendanceConfig {
    std::optional<double> latitude;
    std::optional<double> longitude;
    std::optional<QString> address;
    double radiusMeters = 200;

    bool operator==(const AttendanceConfig &) const = default;
};

// The per-store key/value settings of `app_settings`, over one root's back-end client. Without an
// explicit store it follows that root's current store: the saved session's, else the back-end
// client's "x-store-id" header. Without any
// store reads answer their defaults without a request and `set` writes nothing. Request failures
// reach the caller, except in getAttendanceConfig.
class AppSettingsRepository : public AwaitOwner {
public:
    explicit AppSettingsRepository(AppServices &services, std::optional<QString> storeId = std::nullopt);

    QCoro::Task<std::optional<QString>> get(QString key) const;
    QCoro::Task<QString> getOrDefault(QString key, QString fallback) const;
    // The stored text read as a number, "," taken as the decimal point; the fallback when absent
    // or not a number.
    QCoro::Task<double> getDouble(QString key, double fallback) const;
    // One insert-or-update of (store, key); completes when the server has answered.
    QCoro::Task<> set(QString key, QString value) const;
    // The same write of a given store through a given client, for code that holds no application
    // root (the print templates). Every write gives the row a new id.
    static QCoro::Task<> upsert(SupabaseClient &client, QString storeId, QString key, QString value);

    // What shopName and loyaltyRate answer for a store that has no such row.
    static QString defaultShopName() { return QStringLiteral("Melvora"); }
    static constexpr double kDefaultLoyaltyRate = 10000;

    QCoro::Task<QString> shopName() const;      // "Melvora"
    QCoro::Task<QString> billFooter() const;    // "Cảm ơn quý khách!"
    QCoro::Task<QString> shopAddress() const;   // ""
    QCoro::Task<QString> shopPhone() const;     // ""
    QCoro::Task<double> loyaltyRate() const;    // 10000 đồng per point
    QCoro::Task<std::optional<double>> attendanceLat() const;   // -90..90
    QCoro::Task<std::optional<double>> attendanceLng() const;   // -180..180
    QCoro::Task<std::optional<QString>> attendanceAddress() const;
    QCoro::Task<double> attendanceRadius() const;  // above 0, else 200

    // Never fails: a failed read falls back to the single getters, then to the defaults.
    QCoro::Task<AttendanceConfig> getAttendanceConfig() const;
    // Checks, then writes the four rows in one request. Throws AppException without a store and
    // ArgumentError for a position or radius out of range; nothing is written then.
    QCoro::Task<> saveAttendanceConfig(double latitude, double longitude, QString address, double radiusMeters) const;

    // Numbers as the table keeps them: the shortest text that reads back the same, whole
    // numbers with ".0" ("200.0").
    static QString numberText(double value);
    // "," read as "."; nullopt for a text that is not a number.
    static std::optional<double> parseNumber(const QString &text);

private:
    QCoro::Task<std::optional<QString>> storeId() const;

    AppServices *m_services;
    std::optional<QString> m_storeId;
};
