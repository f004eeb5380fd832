#pragma once

#include <QString>

// Staff rules shared by the shell, the settings screen and the back end's SQL port.
class StaffService {
public:
    StaffService() = delete;

    // The canonical key of a role text: "owner", "manager", "cashier", "waiter", "kitchen",
    // "stock", or else the trimmed lower-cased text itself (a custom role's own key). Pure;
    // tests/support/pg/canonical_role_cases.json holds the cases both ports must answer alike.
    static QString canonicalRole(const QString &role);
};
