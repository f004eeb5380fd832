#include "screens/ban_screen/ban_providers.h"

#include "core/providers/app_providers.h"
#include "core/providers/container/ref.h"
#include "core/repositories/ban_repository.h"
#include "core/providers/session_provider.h"

// The floor's loops follow the session: another user or store starts them afresh, so the new
// store's floor is read at once rather than at each loop's next turn.
const StreamProvider<QList<BanZoneModel>> banZonesProvider{
    QStringLiteral("banZonesProvider"),
    [](Ref &ref) {
        ref.watch(sessionProvider);
        return ref.watch(banRepositoryProvider)->watchZones();
    },
    ProviderLifetime::AutoDispose};

const StreamProvider<QList<BanTableModel>> allBanTablesProvider{
    QStringLiteral("allBanTablesProvider"),
    [](Ref &ref) {
        ref.watch(sessionProvider);
        return ref.watch(banRepositoryProvider)->watchAllTables();
    },
    ProviderLifetime::AutoDispose};

const StreamProvider<QMap<QString, BanSessionModel>> activeSessionsProvider{
    QStringLiteral("activeSessionsProvider"),
    [](Ref &ref) {
        ref.watch(sessionProvider);
        return ref.watch(banRepositoryProvider)->watchActiveSessions();
    },
    ProviderLifetime::AutoDispose};

const StreamFamilyProvider<QList<BanSessionItemModel>, QString> sessionItemsProvider{
    QStringLiteral("sessionItemsProvider"),
    [](Ref &ref, const QString &sessionId) { return ref.watch(banRepositoryProvider)->watchSessionItems(sessionId); },
    ProviderLifetime::AutoDispose};
