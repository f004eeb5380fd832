/*
 * Loads what the attendance page shows about shifts, the store's clock-in point, overtime
 * thresholds and the month's pay, and offers it as auto-disposed providers. The provider callbacks
 * are plain functions: they watch the session, copy the ids they need out of it and return a task,
 * so the coroutines above them hold neither the Ref nor the session reference while suspended.
 * Reads that need a store answer with an empty result when the session has none, so the page can
 * tell "nothing to show" from an error. The functions at the end work without any read: they turn
 * a shift and an already loaded store point into a distance and a badge.
 */
#include "screens/chamcong_screen/chamcong_providers.h"

#include <QDebug>
#include <cmath>

#include "core/providers/app_providers.h"
#include "core/providers/container/ref.h"
#include "core/repositories/app_settings_repository.h"
#include "core/services/staff_service.h"
#include "core/services/app_services.h"
#include "core/providers/session_provider.h"
#include "core/clock/clock.h"
#include "modules/tinhluong/repository/tinhluong_repository.h"
#include "core/theme/palette.h"

namespace {

// A missing userId asks for the whole store's shifts, which is how a manager's list is read.
// Exceptions are not caught here, so a failed read reaches the provider as an error.
QCoro::Task<QList<ShiftRecord>> readShifts(SupabaseClient *client, int limit, QString storeId, std::optional<QString> userId) {
    const StaffService staff(client);
    QList<ShiftRecord> shifts = co_await staff.getShifts(limit, storeId, userId);
    qDebug().noquote() << QStringLiteral("[ChamCong] getShifts ← ") + QString::number(shifts.size()) + QStringLiteral(" ca");
    co_return shifts;
}

QCoro::Task<StoreLocation> readLocation(AppServices *services, std::optional<QString> storeId) {
    // The repository is a local of the coroutine, so it stays alive in the frame until the awaited
    // read has finished.
    const AppSettingsRepository repo(*services, storeId);
    const AttendanceConfig config = co_await repo.getAttendanceConfig();
    co_return StoreLocation{config.latitude, config.longitude, config.radiusMeters, config.address};
}

// The figures are wrapped in an optional to give this read the same result type as the provider's
// "no store" answer.
QCoro::Task<std::optional<RealtimeMonthlyEarnings>> readMonth(SupabaseClient *client, QString storeId, QString userId) {
    const TinhLuongRepository payroll(client, storeId);
    auto monthLocal = Clock::nowLocal();
    const RealtimeMonthlyEarnings month = co_await payroll.fetchRealtimeMonthlyEarnings(userId, std::move(monthLocal));
    co_return month;
}

// Wraps a value that is already known in a task, so a provider callback can return early without
// becoming a coroutine itself.
template <class T>
QCoro::Task<T> ready(T value) {
    co_return value;
}

// NaN and infinity count as missing, like an empty optional.
bool finite(const std::optional<double> &v) { return v && std::isfinite(*v); }

}  // namespace

// A missing configuration and a failed read end the same way, with the threshold of a
// default-constructed StaffSalaryConfig. Callers therefore have no read error to handle, but
// cannot tell a default from a configured value.
QCoro::Task<qint64> readOtThreshold(SupabaseClient *client, QString storeId, QString userId) {
    try {
        const StaffSalaryConfigRepo repo(client, storeId);
        const std::optional<StaffSalaryConfig> config = co_await repo.fetchByUserId(userId);
        if (config) co_return config->otThresholdMinutes;
    } catch (...) {
    }
    co_return StaffSalaryConfig{}.otThresholdMinutes;
}

bool StoreLocation::hasPoint() const { return finite(lat) && finite(lng); }

bool isAttendanceManager(const std::optional<SessionData> &session) {
    return session && attendance::isAttendanceManager(session->isOwner, session->role);
}

const FutureProvider<QList<ShiftRecord>> myShiftsProvider{
    QStringLiteral("myShiftsProvider"),
    [](Ref &ref) -> QCoro::Task<QList<ShiftRecord>> {
        const std::optional<SessionData> &session = ref.watch(sessionProvider);
        // The checks run in this order because the later code dereferences storeId; an empty id is
        // treated like a missing one.
        if (!session || !session->storeId || session->storeId->isEmpty()) {
            qDebug().noquote() << QStringLiteral("[ChamCong] ⚠️ storeId=null | userId=") + (session ? session->userId : QString()) +
                                      QStringLiteral(" | role=") + (session ? session->role : QString()) +
                                      QStringLiteral(" | isOwner=") + (session && session->isOwner ? "true" : "false");
            return ready(QList<ShiftRecord>());
        }
        const bool manager = isAttendanceManager(session);
        qDebug().noquote() << QStringLiteral("[ChamCong] getShifts → storeId=") + *session->storeId + QStringLiteral(" | isManager=") +
                                  (manager ? "true" : "false") + QStringLiteral(" | role=") + session->role;
        return readShifts(appServices(ref).client(), manager ? 300 : 30, *session->storeId,
                          manager ? std::nullopt : std::optional<QString>(session->userId));
    },
    ProviderLifetime::AutoDispose};

const FutureFamilyProvider<qint64, QString> otThresholdProvider{
    QStringLiteral("otThresholdProvider"),
    [](Ref &ref, const QString &userId) -> QCoro::Task<qint64> {
        const std::optional<SessionData> &session = ref.watch(sessionProvider);
        // Unlike the shift list, this still reads when there is no session or store, and
        // readOtThreshold turns an exception into the default.
        return readOtThreshold(appServices(ref).client(), session ? session->storeId.value_or(QString()) : QString(), userId);
    },
    ProviderLifetime::AutoDispose};

const FutureProvider<StoreLocation> storeLocationProvider{
    QStringLiteral("storeLocationProvider"),
    [](Ref &ref) -> QCoro::Task<StoreLocation> {
        const std::optional<SessionData> &session = ref.watch(sessionProvider);
        return readLocation(&appServices(ref), session ? session->storeId : std::nullopt);
    },
    ProviderLifetime::AutoDispose};

const FutureProvider<std::optional<RealtimeMonthlyEarnings>> realtimeEarningsProvider{
    QStringLiteral("realtimeEarningsProvider"),
    [](Ref &ref) -> QCoro::Task<std::optional<RealtimeMonthlyEarnings>> {
        const std::optional<SessionData> &session = ref.watch(sessionProvider);
        if (!session || !session->storeId || session->storeId->isEmpty())
            return ready(std::optional<RealtimeMonthlyEarnings>());
        return readMonth(appServices(ref).client(), *session->storeId, session->userId);
    },
    ProviderLifetime::AutoDispose};

std::optional<double> shiftDistance(const ShiftRecord &shift, const StoreLocation &store) {
    // These tests must come before the distance call, which dereferences four optionals.
    if (!store.hasPoint() || !finite(shift.latitude) || !finite(shift.longitude)) return std::nullopt;
    const double d = attendance::distanceMetres(*shift.latitude, *shift.longitude, *store.lat, *store.lng);
    if (!std::isfinite(d)) return std::nullopt;
    return d;
}

// The order of the tests decides the badge. An unknown store point wins, so a shift without GPS is
// marked only when there is a point it could have been compared with.
std::optional<LocationBadge> locationBadge(const ShiftRecord &shift, const StoreLocation *store) {
    if (!store || !store->hasPoint()) return std::nullopt;
    if (!finite(shift.latitude) || !finite(shift.longitude)) return LocationBadge{QStringLiteral("⚠️ Không GPS"), Palette::disabledText};
    const std::optional<double> d = shiftDistance(shift, *store);
    // The coordinates have passed the same tests above, so a missing distance here means the
    // calculation itself gave a number that is not finite.
    if (!d) return std::nullopt;
    if (attendance::isOffLocation(*d, store->radius))
        return LocationBadge{QStringLiteral("⚠️ Lệch ") + attendance::metresText(*d), Palette::danger};
    return LocationBadge{QStringLiteral("✓ Ở quán"), Palette::positive};
}
