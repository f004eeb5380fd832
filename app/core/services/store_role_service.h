#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/models/store_role.h"

class SupabaseClient;

// The rows of `store_roles` of a store, and the members' copies of a role's name and modules
// (`role` and `modules` of `staff_members` and `store_members`) kept in step with them. Without
// a back-end client the operations do nothing.
class StoreRoleService {
public:
    explicit StoreRoleService(SupabaseClient *db) : m_db(db) {}

    // In `sort_order`, then creation, both newest first; any failure (one malformed row
    // included) gives an empty list.
    QCoro::Task<QList<StoreRole>> getRoles(QString storeId) const;
    // Stores the name trimmed and starts the role's first action permissions (guessed from its
    // name). A name the store has already fails with "Tên vai trò "<name>" đã tồn tại".
    QCoro::Task<std::optional<StoreRole>> createRole(QString color, QString icon, QStringList modules, QString name,
                                                     QString storeId) const;
    // Fails only when the role row itself cannot be written; the members' copies are best effort.
    QCoro::Task<> updateRole(QStringList modules, QString roleId, std::optional<QString> name = std::nullopt,
                             std::optional<QString> icon = std::nullopt,
                             std::optional<QString> color = std::nullopt) const;
    // Moves the role's members (never the owner's membership) to the first remaining role below
    // manager level, then deletes the role; refuses when there is none.
    QCoro::Task<> deleteRole(QString roleId, QString roleName, QString storeId) const;

    // The first name that is canonically neither "owner" nor "manager".
    static std::optional<QString> pickFallbackRole(const QStringList &roleNames);

private:
    SupabaseClient *m_db;
};
