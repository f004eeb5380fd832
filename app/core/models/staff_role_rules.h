#pragma once

#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <initializer_list>

// The role rules a store role record needs (StaffService answers them under its own names);
// plain functions, so the models need nothing above them.
namespace staff_role_rules {

// The canonical key of a role text: "owner", "manager", "cashier", "waiter", "kitchen", "stock",
// or else the trimmed lower-cased text itself (a custom role's own key).
QString canonicalRole(const QString &role);
// A member who has no role yet: blank, "none", "unassigned" or a "chưa phân/gán/có/cấp" text.
bool isUnassignedRole(const QString &role);
// A module value: a list, a JSON array text, or a loose text such as "pos, ban".
QStringList parseModules(const QJsonValue &value);
bool equalsAny(const QString &text, std::initializer_list<const char16_t *> words);
// Whether a canonical role key is one of the two that hold every right.
inline bool isOwnerOrManager(const QString &canonical) {
    return canonical == QLatin1String("owner") || canonical == QLatin1String("manager");
}
// Adds each key `set` lacks, keeping the order of first appearance.
inline void addKeys(QStringList &set, const QStringList &keys) {
    for (const QString &k : keys) {
        if (!set.contains(k)) set << k;
    }
}

}  // namespace staff_role_rules
