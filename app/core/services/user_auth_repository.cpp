/*
 * Reads stores and store memberships from the back end and checks the shape of each answer before
 * handing it on. The queries take the client from db(), filter one table by id and pass the data
 * to rowsOf() or rowOrNone(), which raise an AppException on an unexpected shape. Failures go up
 * to the caller except in queryStoresByOwner(), which prints them and answers an empty list.
 */
#include "core/services/user_auth_repository.h"

#include <QDebug>

#include "core/services/supabase_client.h"
#include "core/services/supabase_service.h"
#include "core/utils/app_error.h"

namespace {

// No match is an empty array. Null or an object is raised as an error, so a broken answer is not
// mistaken for a user without stores.
QJsonArray rowsOf(const QJsonValue &data) {
    if (!data.isArray()) throw AppException(QStringLiteral("Dữ liệu máy chủ không hợp lệ"));
    return data.toArray();
}

std::optional<QJsonObject> rowOrNone(const QJsonValue &data) {
    // Null stands for "no such row" and is a normal result; an array or a plain value is an error.
    if (data.isNull() || data.isUndefined()) return std::nullopt;
    if (!data.isObject()) throw AppException(QStringLiteral("Dữ liệu máy chủ không hợp lệ"));
    return data.toObject();
}

}  // namespace

SupabaseClient &SupabaseUserAuthRepository::db() const {
    // Asked anew for each query, so a client that initialize() builds later is picked up without
    // rebuilding the repository.
    SupabaseClient *client = m_supabase->client();
    if (!client) throw StateError(QStringLiteral("Không kết nối được server."));
    return *client;
}

QCoro::Task<QJsonArray> SupabaseUserAuthRepository::queryStoreMembers(QString userId) {
    const auto response = co_await db()
                              .from(QStringLiteral("store_members"))
                              .select(QStringLiteral("role, is_owner, store_id, stores(id, name, store_code)"))
                              .eq(QStringLiteral("user_id"), userId)
                              .execute();
    co_return rowsOf(response.data);
}

QCoro::Task<QJsonArray> SupabaseUserAuthRepository::queryStoresByOwner(QString userId) {
    try {
        const auto response = co_await db()
                                  .from(QStringLiteral("stores"))
                                  .select(QStringLiteral("id, name, store_code"))
                                  .eq(QStringLiteral("owner_user_id"), userId)
                                  .execute();
        // Converted inside the try, so an answer of the wrong shape also ends as an empty list.
        co_return rowsOf(response.data);
    } catch (const std::exception &e) {
        qDebug().noquote() << "[queryStoresByOwner] error:" << errorText(e);
    }
    co_return QJsonArray();
}

QCoro::Task<std::optional<QJsonObject>> SupabaseUserAuthRepository::queryStoreById(QString storeId) {
    const auto response = co_await db()
                              .from(QStringLiteral("stores"))
                              .select(QStringLiteral("id, name, store_code, owner_user_id"))
                              .eq(QStringLiteral("id"), storeId)
                              .maybeSingle()
                              .execute();
    co_return rowOrNone(response.data);
}

QCoro::Task<std::optional<QJsonObject>> SupabaseUserAuthRepository::queryStoreMember(QString storeId, QString userId) {
    const auto response = co_await db()
                              .from(QStringLiteral("store_members"))
                              .select(QStringLiteral("role, is_owner"))
                              .eq(QStringLiteral("store_id"), storeId)
                              .eq(QStringLiteral("user_id"), userId)
                              .maybeSingle()
                              .execute();
    co_return rowOrNone(response.data);
}
