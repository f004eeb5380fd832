#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>

#include "core/services/store_membership.h"

// Who is signed in and in which store. Without a store the three store fields are absent (not
// empty texts), `role` is empty and `isOwner` false.
struct SessionData {
    QString userId;
    QString phone;
    QString displayName;
    std::optional<QString> storeId;
    std::optional<QString> storeName;
    std::optional<QString> storeCode;
    QString role;
    bool isOwner = false;

    bool hasStore() const { return storeId.has_value(); }

    // The same account in the store of `membership`.
    SessionData withStore(const StoreMembership &membership) const;
    // The same account without a store.
    SessionData withoutStore() const;
    SessionData copyWithDisplayName(const QString &name) const;

    // Keys as the fields are named ("userId", ..., absent store fields as null).
    static SessionData fromMap(const QJsonObject &map);
    QJsonObject toMap() const;

    bool operator==(const SessionData &) const = default;
};
