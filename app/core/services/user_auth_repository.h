#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class SupabaseClient;
class SupabaseService;

// The membership queries of the account service.
class UserAuthRepository {
public:
    virtual ~UserAuthRepository() = default;

    // Rows of `store_members` of the user with the store embedded; failures raised.
    virtual QCoro::Task<QJsonArray> queryStoreMembers(QString userId) = 0;
    // Stores the user owns; a failure is printed and answers an empty list.
    virtual QCoro::Task<QJsonArray> queryStoresByOwner(QString userId) = 0;
    // The store row or nullopt; failures raised.
    virtual QCoro::Task<std::optional<QJsonObject>> queryStoreById(QString storeId) = 0;
    // The user's `store_members` row of that store ("role, is_owner") or nullopt; failures raised.
    virtual QCoro::Task<std::optional<QJsonObject>> queryStoreMember(QString storeId, QString userId) = 0;
};

// Over a root's back-end client. Without a client every query fails as the client's absence
// would.
class SupabaseUserAuthRepository : public UserAuthRepository {
public:
    explicit SupabaseUserAuthRepository(std::shared_ptr<SupabaseService> supabase) : m_supabase(std::move(supabase)) {}

    QCoro::Task<QJsonArray> queryStoreMembers(QString userId) override;
    QCoro::Task<QJsonArray> queryStoresByOwner(QString userId) override;
    QCoro::Task<std::optional<QJsonObject>> queryStoreById(QString storeId) override;
    QCoro::Task<std::optional<QJsonObject>> queryStoreMember(QString storeId, QString userId) override;

private:
    SupabaseClient &db() const;
    std::shared_ptr<SupabaseService> m_supabase;
};
