#pragma once

#include <memory>

#include "core/providers/container/provider.h"

class StaffService;
class StoreRoleService;

// The staff rules and the store roles over the application's back-end client.
extern const Provider<std::shared_ptr<const StaffService>> staffServiceProvider;
extern const Provider<std::shared_ptr<const StoreRoleService>> storeRoleServiceProvider;
