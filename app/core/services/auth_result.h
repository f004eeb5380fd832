/*
 * Carries one sign-in or registration outcome as a plain value: callers test success first, then
 * read the fields that ok() or error() filled.
 */
#pragma once

#include <QList>
#include <QString>
#include <optional>

#include "core/services/store_membership.h"

// The outcome of sign-in and registration.
struct AuthResult {
    // A default-made result therefore counts as a failure.
    bool success = false;
    std::optional<QString> userId;
    std::optional<QString> phone;
    std::optional<QString> displayName;
    QList<StoreMembership> stores;
    std::optional<StoreMembership> selectedStore;  // only with exactly one store
    // Set by error(); ok() leaves it empty.
    std::optional<QString> message;
    std::optional<QString> errorCode;

    static AuthResult ok(QString displayName, QString phone, QList<StoreMembership> stores, QString userId,
                         std::optional<StoreMembership> selectedStore = std::nullopt);
    static AuthResult error(QString message, std::optional<QString> errorCode = std::nullopt);
};
