#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <optional>

#include "core/models/shift_pay.h"
#include "core/models/shift_record.h"
#include "core/providers/container/async_value.h"
#include "core/providers/container/family_provider.h"
#include "core/providers/container/future_provider.h"

class Ref;
struct SessionData;

// The shifts every attendance view shows: a manager's 300 newest of the store, anyone else's
// own 30 newest, newest clock-in first; empty without a session or a store.
extern const FutureProvider<QList<ShiftRecord>> myShiftsProvider;
// A member's overtime threshold in whole minutes: the salary configuration's, else 8 hours.
extern const FutureFamilyProvider<qint64, QString> otThresholdProvider;

class SupabaseClient;
// A member's overtime threshold read at once (8 hours when none or on failure).
QCoro::Task<qint64> readOtThreshold(SupabaseClient *client, QString storeId, QString userId);

// The store's clock-in point and radius as the shift lists read them.
struct StoreLocation {
    std::optional<double> lat;
    std::optional<double> lng;
    double radius = attendance::kDefaultRadiusMetres;
    std::optional<QString> address;
    // Both coordinates present and finite.
    bool hasPoint() const;
};
extern const FutureProvider<StoreLocation> storeLocationProvider;
// The signed-in member's month so far; none without a store.
extern const FutureProvider<std::optional<RealtimeMonthlyEarnings>> realtimeEarningsProvider;

// The attendance test of who is in charge, on a session (no session: no).
bool isAttendanceManager(const std::optional<SessionData> &session);

// The badge a shift row shows for where the clock-in was made; none while the store's point is
// unknown or not set.
struct LocationBadge {
    QString text;
    QColor background;
};
std::optional<LocationBadge> locationBadge(const ShiftRecord &shift, const StoreLocation *store);
// Distance in metres from a shift's point to the store's, when both are usable.
std::optional<double> shiftDistance(const ShiftRecord &shift, const StoreLocation &store);
