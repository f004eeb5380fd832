#pragma once

#include <QJsonObject>
#include <QString>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/services/store_auth_service.h"
#include "core/utils/await_guard.h"

class AppServices;
class SupabaseClient;

// Creates and edits the store's customers (the loyalty module's writes; the back end refuses
// them to members without it). Holds no rows.
class CoreCustomerRepository : public AwaitOwner {
public:
    using ClientSource = std::function<SupabaseClient *()>;
    using StoreInfoReader = std::function<QCoro::Task<StoreInfo>()>;

    CoreCustomerRepository(ClientSource client, StoreInfoReader storeInfo, std::function<QString()> uuid);
    CoreCustomerRepository(AppServices &services, std::function<QString()> uuid);

    // Answers the new customer's id (made on this device); points, spending and visits start at
    // 0. Throws "Chưa chọn quán" without a store.
    QCoro::Task<QString> create(QString name, std::optional<QString> phone = std::nullopt,
                                std::optional<QString> email = std::nullopt, std::optional<QString> note = std::nullopt);
    // Writes the given columns of one customer, with `updated_at` now (a given one is replaced).
    QCoro::Task<> update(QString customerId, QJsonObject changes);

private:
    SupabaseClient &client() const;

    ClientSource m_client;
    StoreInfoReader m_storeInfo;
    std::function<QString()> m_uuid;
};
