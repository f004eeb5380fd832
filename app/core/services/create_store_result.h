#pragma once

#include <QString>
#include <optional>

#include "core/services/store_membership.h"

// The outcome of creating or joining a store. A failure may still carry the store: it then exists
// on the server but is not current on this device.
struct CreateStoreResult {
    bool success = false;
    std::optional<QString> storeId;
    std::optional<QString> storeCode;
    std::optional<StoreMembership> membership;
    std::optional<QString> message;

    static CreateStoreResult ok(StoreMembership membership, QString storeCode, QString storeId);
    static CreateStoreResult error(QString message, std::optional<StoreMembership> membership = std::nullopt,
                                   std::optional<QString> storeCode = std::nullopt,
                                   std::optional<QString> storeId = std::nullopt);
};
