/*
 * Writes customer rows to the `customers` table, with one insert or one update per call. Creating
 * a customer first awaits the store info, then takes the client, so the request uses the client
 * that is current after that wait. The id and the timestamps are made here, before the request
 * goes out, so the result does not depend on the content of the answer.
 */
#include "core/repositories/core_customer_repository.h"

#include "core/clock/clock.h"
#include "core/services/postgrest_query.h"
#include "core/services/supabase_client.h"
#include "core/services/app_services.h"
#include "core/utils/app_error.h"

namespace {

const QString kCustomersTable = QStringLiteral("customers");

// Only a missing value becomes null; an empty string is written as an empty string.
QJsonValue orNull(const std::optional<QString> &v) { return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null); }

}  // namespace

CoreCustomerRepository::CoreCustomerRepository(ClientSource client, StoreInfoReader storeInfo, std::function<QString()> uuid)
    : m_client(std::move(client)), m_storeInfo(std::move(storeInfo)), m_uuid(std::move(uuid)) {}

// Both readers go back to the services at each use, so a change of client or of stored preferences
// is seen. They hold a plain pointer, so `services` must outlive this object.
CoreCustomerRepository::CoreCustomerRepository(AppServices &services, std::function<QString()> uuid)
    : CoreCustomerRepository(ClientSource([root = &services] { return root->client(); }),
                             StoreInfoReader([root = &services] { return StoreAuthService::getStoreInfo(root->preferencesPtr()); }),
                             std::move(uuid)) {}

SupabaseClient &CoreCustomerRepository::client() const {
    SupabaseClient *c = m_client ? m_client() : nullptr;
    if (!c) throw StateError(QStringLiteral("Chưa kết nối máy chủ"));
    return *c;
}

QCoro::Task<QString> CoreCustomerRepository::create(QString name, std::optional<QString> phone, std::optional<QString> email,
                                                    std::optional<QString> note) {
    // Taken before the wait and checked right after it, because `m_uuid` and `m_client` are used
    // next and this object may have gone while the store info was read.
    const AwaitGuard guard(this);
    const StoreInfo info = co_await m_storeInfo();
    guard.require();
    if (!info.storeId || info.storeId->isEmpty()) throw AppException(QStringLiteral("Chưa chọn quán"));
    const QString id = m_uuid();
    const QString now = Clock::now().toUTC().toString(Qt::ISODateWithMs);
    const QJsonObject row{{QStringLiteral("id"), id},
                          {QStringLiteral("store_id"), *info.storeId},
                          {QStringLiteral("name"), name},
                          {QStringLiteral("phone"), orNull(phone)},
                          {QStringLiteral("email"), orNull(email)},
                          {QStringLiteral("note"), orNull(note)},
                          {QStringLiteral("loyalty_pts"), 0},
                          {QStringLiteral("total_spent"), 0},
                          {QStringLiteral("visit_count"), 0},
                          {QStringLiteral("is_deleted"), false},
                          {QStringLiteral("created_at"), now},
                          {QStringLiteral("updated_at"), now}};
    PostgrestQuery insert = client().from(kCustomersTable);
    insert.insert(row);
    // After this wait only the local `id` is used and no member, so the guard is not asked again.
    co_await insert.execute();
    co_return id;
}

QCoro::Task<> CoreCustomerRepository::update(QString customerId, QJsonObject changes) {
    changes.insert(QStringLiteral("updated_at"), Clock::now().toUTC().toString(Qt::ISODateWithMs));
    PostgrestQuery q = client().from(kCustomersTable);
    q.update(changes).eq(QStringLiteral("id"), customerId);
    co_await q.execute();
}
