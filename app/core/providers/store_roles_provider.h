#pragma once

#include <QList>

#include "core/models/store_role.h"
#include "core/providers/container/future_provider.h"

// The current store's roles as StoreRoleService::getRoles reads them; recomputed on every
// session change. No session or no store: an empty list; a failed read: an empty list too (the
// shell then falls back to the built-in role sets).
extern const FutureProvider<QList<StoreRole>> storeRolesProvider;
