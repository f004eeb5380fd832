/*
 * Loads the roles of the session's store, again whenever the session, the permission version or
 * the role service changes.
 */
#include "core/providers/store_roles_provider.h"

#include "core/providers/app_providers.h"
#include "core/providers/container/ref.h"
#include "core/services/store_role_service.h"
#include "core/providers/session_provider.h"
#include "core/providers/staff_providers.h"

namespace {

// Parameters are taken by value so that the service and the id outlive the provider's lambda
// during the wait.
QCoro::Task<QList<StoreRole>> readStoreRoles(std::shared_ptr<const StoreRoleService> service, QString storeId) {
    co_return co_await service->getRoles(storeId);
}

}  // namespace

const FutureProvider<QList<StoreRole>> storeRolesProvider{
    QStringLiteral("storeRolesProvider"), [](Ref &ref) -> QCoro::Task<QList<StoreRole>> {
        // Read again with the member's module lists: the tabs and tiles built from both must agree.
        ref.watch(permsVersionProvider);
        const std::optional<SessionData> &session = ref.watch(sessionProvider);
        const QString storeId = session ? session->storeId.value_or(QString()) : QString();
        // The lambda captures nothing, so its coroutine needs no closure after this statement.
        if (storeId.isEmpty()) return []() -> QCoro::Task<QList<StoreRole>> { co_return QList<StoreRole>{}; }();
        return readStoreRoles(ref.watch(storeRoleServiceProvider), storeId);
    }};
