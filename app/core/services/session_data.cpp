/*
 * Derives new sessions from an existing one and converts a session to JSON and back. Each
 * derivation works on a fresh object or a copy, so the session it is called on stays as it was.
 * toMap and fromMap are inverses: a store field without a value is written as null and read back
 * as none.
 */
#include "core/services/session_data.h"

namespace {

// An absent key, a null and a non-text value such as 5 all give none. An empty text stays a
// present value, so hasStore() would be true for an empty storeId.
std::optional<QString> optionalText(const QJsonObject &map, const char *key) {
    const QJsonValue v = map.value(QLatin1String(key));
    return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
}

QJsonValue orNull(const std::optional<QString> &v) { return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null); }

}  // namespace

// Built field by field from an empty session: an account field added to the struct must also be
// copied here and in withoutStore, or it is lost on a store change.
SessionData SessionData::withStore(const StoreMembership &membership) const {
    SessionData s;
    s.userId = userId;
    s.phone = phone;
    s.displayName = displayName;
    s.storeId = membership.storeId;
    s.storeName = membership.storeName;
    s.storeCode = membership.storeCode;
    s.role = membership.role;
    s.isOwner = membership.isOwner;
    return s;
}

// The role and the owner flag belong to the membership, so they fall back to their defaults
// together with the store fields.
SessionData SessionData::withoutStore() const {
    SessionData s;
    s.userId = userId;
    s.phone = phone;
    s.displayName = displayName;
    return s;
}

SessionData SessionData::copyWithDisplayName(const QString &name) const {
    SessionData s = *this;
    s.displayName = name;
    return s;
}

SessionData SessionData::fromMap(const QJsonObject &map) {
    SessionData s;
    s.userId = map.value(QStringLiteral("userId")).toString();
    s.phone = map.value(QStringLiteral("phone")).toString();
    s.displayName = map.value(QStringLiteral("displayName")).toString();
    s.storeId = optionalText(map, "storeId");
    s.storeName = optionalText(map, "storeName");
    s.storeCode = optionalText(map, "storeCode");
    s.role = map.value(QStringLiteral("role")).toString();
    // Counts only as a JSON boolean: the text "true" gives false.
    s.isOwner = map.value(QStringLiteral("isOwner")).toBool(false);
    return s;
}

QJsonObject SessionData::toMap() const {
    return QJsonObject{{QStringLiteral("userId"), userId},       {QStringLiteral("phone"), phone},
                       {QStringLiteral("displayName"), displayName}, {QStringLiteral("storeId"), orNull(storeId)},
                       {QStringLiteral("storeName"), orNull(storeName)}, {QStringLiteral("storeCode"), orNull(storeCode)},
                       {QStringLiteral("role"), role},           {QStringLiteral("isOwner"), isOwner}};
}
