#include "core/providers/store_roles_provider.h"

#include <QDebug>
#include <QJsonArray>

#include "core/providers/ref.h"
#include "core/services/postgrest_query.h"
#include "core/services/supabase_client.h"
#include "core/services/supabase_service.h"
#include "core/session/session_provider.h"
#include "core/utils/app_error.h"

namespace {

QCoro::Task<QList<StoreRole>> readStoreRoles(QString storeId) {
    QList<StoreRole> roles;
    try {
        SupabaseClient *client = SupabaseService::client();
        if (!client) throw StateError(QStringLiteral("Chưa kết nối máy chủ"));
        PostgrestQuery query = client->from(QStringLiteral("store_roles"));
        query.select()
            .eq(QStringLiteral("store_id"), storeId)
            .order(QStringLiteral("sort_order"), true)
            .order(QStringLiteral("created_at"), true)
            .setHeader(QStringLiteral("x-store-id"), storeId);
        const PostgrestResponse response = co_await query.execute();
        for (const QJsonValue &row : response.data.toArray()) roles.append(StoreRole::fromMap(row.toObject()));
    } catch (const std::exception &e) {
        qDebug().noquote() << "[storeRolesProvider] error:" << e.what();
        roles.clear();
    } catch (...) {
        qDebug().noquote() << "[storeRolesProvider] error: unknown";
        roles.clear();
    }
    co_return roles;
}

}  // namespace

const FutureProvider<QList<StoreRole>> storeRolesProvider{
    QStringLiteral("storeRolesProvider"), [](Ref &ref) -> QCoro::Task<QList<StoreRole>> {
        const std::optional<SessionData> &session = ref.watch(sessionProvider);
        const QString storeId = session ? session->storeId.value_or(QString()) : QString();
        if (storeId.isEmpty()) return []() -> QCoro::Task<QList<StoreRole>> { co_return QList<StoreRole>{}; }();
        return readStoreRoles(storeId);
    }};
