#include "screens/ban_screen/ban_providers.h"

#include "core/providers/app_providers.h"
#include "core/providers/ref.h"
#include "core/repositories/ban_repository.h"

const StreamProvider<QList<BanZoneModel>> banZonesProvider{
    QStringLiteral("banZonesProvider"), [](Ref &ref) { return ref.watch(banRepositoryProvider)->watchZones(); },
    ProviderLifetime::AutoDispose};

const StreamProvider<QList<BanTableModel>> allBanTablesProvider{
    QStringLiteral("allBanTablesProvider"), [](Ref &ref) { return ref.watch(banRepositoryProvider)->watchAllTables(); },
    ProviderLifetime::AutoDispose};

const StreamProvider<QMap<QString, BanSessionModel>> activeSessionsProvider{
    QStringLiteral("activeSessionsProvider"),
    [](Ref &ref) { return ref.watch(banRepositoryProvider)->watchActiveSessions(); }, ProviderLifetime::AutoDispose};

const StreamFamilyProvider<QList<BanSessionItemModel>, QString> sessionItemsProvider{
    QStringLiteral("sessionItemsProvider"),
    [](Ref &ref, const QString &sessionId) { return ref.watch(banRepositoryProvider)->watchSessionItems(sessionId); },
    ProviderLifetime::AutoDispose};

const Provider<bool> qrModuleEnabledProvider{
    QStringLiteral("qrModuleEnabledProvider"), [](Ref &ref) {
        const AsyncValue<QList<ModuleConfig>> &modules = ref.watch(activeModulesProvider);
        if (const QList<ModuleConfig> *list = modules.valueOrNull())
            for (const ModuleConfig &m : *list)
                if (m.id == QLatin1String("qr_order")) return true;
        return false;
    }};

const Provider<QrFetchResult> qrActivePipelineStreamProvider{
    QStringLiteral("qrActivePipelineStreamProvider"), [](Ref &ref) {
        if (const std::optional<QrFetchResult> failed = ref.watch(qrPipelineErrorProvider)) return *failed;
        return QrFetchResult::success(ref.watch(activeQrRequestsProvider));
    }};

const FamilyProvider<QList<QrRequestModel>, QString> activeQrRequestsForTableProvider{
    QStringLiteral("activeQrRequestsForTableProvider"), [](Ref &ref, const QString &tableName) {
        QList<QrRequestModel> out;
        for (const QrRequestModel &r : ref.watch(activeQrRequestsProvider))
            if (r.tableName == tableName) out << r;
        return out;
    }};
