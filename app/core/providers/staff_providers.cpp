/*
 * Builds the staff service over the root's back-end client, and the store-role service over what
 * the staff service's db() returns.
 */
#include "core/providers/staff_providers.h"

#include "core/providers/container/ref.h"
#include "core/services/staff_service.h"
#include "core/services/store_role_service.h"
#include "core/services/app_services.h"

// The one place these services meet the root's client.
const Provider<std::shared_ptr<const StaffService>> staffServiceProvider{
    QStringLiteral("staffServiceProvider"),
    [](Ref &ref) { return std::make_shared<const StaffService>(appServices(ref).client()); }};

// Watching the staff service ties this one to it, so both work over the same client.
const Provider<std::shared_ptr<const StoreRoleService>> storeRoleServiceProvider{
    QStringLiteral("storeRoleServiceProvider"),
    [](Ref &ref) { return std::make_shared<const StoreRoleService>(ref.watch(staffServiceProvider)->db()); }};
