#pragma once

#include <QJsonObject>
#include <QString>

// One store a user may work in, with the user's role there.
struct StoreMembership {
    QString storeId;
    QString storeName;
    QString storeCode;
    QString role;
    bool isOwner = false;

    // An entry of the sign-in answer ({store_id, store_name, store_code, role, is_owner}); absent
    // or null fields take "Melvora", "", "cashier" and false. Throws AppException when "store_id"
    // is not a text or a field has the wrong type.
    static StoreMembership fromMap(const QJsonObject &map);
    QJsonObject toMap() const;

    bool operator==(const StoreMembership &) const = default;
};
