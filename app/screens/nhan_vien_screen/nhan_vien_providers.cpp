/*
 * Feeds the staff screen its members and shifts: each provider takes the store id from the watched
 * session and starts a read through a service, or gives an empty list when there is no store.
 */
#include "screens/nhan_vien_screen/nhan_vien_providers.h"

#include "core/providers/container/ref.h"
#include "core/services/shift_config_service.h"
#include "core/services/staff_service.h"
#include "core/services/app_services.h"
#include "core/providers/session_provider.h"

namespace {

// Watching, not just reading, ties the provider to the session: a change of session makes it run
// again. No session and no store id both come out as an empty string.
QString watchedStoreOf(Ref &ref) {
    const std::optional<SessionData> &session = ref.watch(sessionProvider);
    return session ? session->storeId.value_or(QString()) : QString();
}

// A coroutine so that the service object stays alive in its frame until the answer is there; the
// store id is taken by value for the same reason.
QCoro::Task<QList<StaffMember>> readStaff(SupabaseClient *client, QString storeId) {
    const StaffService staff(client);
    co_return co_await staff.getStaffList(storeId);
}

QCoro::Task<QList<ShiftConfig>> readShifts(SupabaseClient *client, QString storeId) {
    const ShiftConfigService shifts(client);
    co_return co_await shifts.getShifts(storeId);
}

template <class T>
QCoro::Task<QList<T>> none() {
    co_return QList<T>();
}

}  // namespace

const FutureProvider<QList<StaffMember>> staffListProvider{
    QStringLiteral("staffListProvider"),
    [](Ref &ref) -> QCoro::Task<QList<StaffMember>> {
        const QString storeId = watchedStoreOf(ref);
        if (storeId.isEmpty()) return none<StaffMember>();
        return readStaff(appServices(ref).client(), storeId);
    },
    ProviderLifetime::AutoDispose};

const FutureProvider<QList<ShiftConfig>> shiftConfigsProvider{
    QStringLiteral("shiftConfigsProvider"),
    [](Ref &ref) -> QCoro::Task<QList<ShiftConfig>> {
        const QString storeId = watchedStoreOf(ref);
        if (storeId.isEmpty()) return none<ShiftConfig>();
        return readShifts(appServices(ref).client(), storeId);
    },
    ProviderLifetime::AutoDispose};
