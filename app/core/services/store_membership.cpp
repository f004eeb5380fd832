/*
 * Converts a membership between its JSON entry and the struct, using the same five field names
 * both ways.
 */
#include "core/services/store_membership.h"

#include "core/services/json_fields.h"

StoreMembership StoreMembership::fromMap(const QJsonObject &map) {
    StoreMembership m;
    m.storeId = json_fields::requiredString(map, QStringLiteral("store_id"));
    m.storeName = json_fields::stringOr(map, QStringLiteral("store_name"), QStringLiteral("Melvora"));
    m.storeCode = json_fields::stringOr(map, QStringLiteral("store_code"), QString());
    m.role = json_fields::stringOr(map, QStringLiteral("role"), QStringLiteral("cashier"));
    m.isOwner = json_fields::boolOr(map, QStringLiteral("is_owner"), false);
    return m;
}

// Defaults are written out like received values, so after a round trip a store that came without a
// name cannot be told from one really sent as "Melvora".
QJsonObject StoreMembership::toMap() const {
    return QJsonObject{{QStringLiteral("store_id"), storeId},
                       {QStringLiteral("store_name"), storeName},
                       {QStringLiteral("store_code"), storeCode},
                       {QStringLiteral("role"), role},
                       {QStringLiteral("is_owner"), isOwner}};
}
