#pragma once

#include <QString>
#include <QStringList>
#include <memory>

#include "core/providers/container/family_provider.h"
#include "core/providers/container/future_provider.h"
#include "core/providers/container/provider.h"

class DashboardRepository;
class VoucherReportRepository;

// The sales statistics repository, kept for the container's life (it holds no state).
extern const Provider<std::shared_ptr<DashboardRepository>> dashboardRepositoryProvider;

// The voucher tab's reads, stateless as the statistics.
extern const Provider<std::shared_ptr<VoucherReportRepository>> voucherReportRepositoryProvider;

// The key of one member's module permission list: the store and the role exactly as the
// session holds it (not canonicalised), so a changed role reads a new list.
struct StoreRoleKey {
    QString storeId;
    QString role;
    bool operator==(const StoreRoleKey &other) const { return storeId == other.storeId && role == other.role; }
    bool operator<(const StoreRoleKey &other) const {
        return storeId != other.storeId ? storeId < other.storeId : role < other.role;
    }
};
inline size_t qHash(const StoreRoleKey &key, size_t seed = 0) { return qHashMulti(seed, key.storeId, key.role); }

// The module keys the signed-in member may open in the key's store with the key's role; read
// again on every bump of permsVersionProvider and every session change. One entry per key for
// the application's life. Never fails (the lookup falls back to the role's built-in set).
extern const FutureFamilyProvider<QStringList, StoreRoleKey> staffPermsProvider;

// The shop's name on its `stores` row; "Melvora" without a user, a store or a name, and after a
// failed read the store name the session holds (else "Melvora"). Recomputed per session value.
extern const FutureProvider<QString> dashboardShopNameProvider;

// The revenue of the current local calendar month so far (whole đồng); 0 after a failure.
// Dropped when unwatched, so every opening reads it again.
extern const FutureProvider<qint64> monthRevenueProvider;
