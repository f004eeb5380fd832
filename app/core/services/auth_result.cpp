/*
 * Fills the result values of sign-in and of store creation. Each factory starts from a default
 * object, whose success flag is false, and sets the fields of its case; the others stay empty.
 */
#include "core/services/auth_result.h"
#include "core/services/create_store_result.h"

AuthResult AuthResult::ok(QString displayName, QString phone, QList<StoreMembership> stores, QString userId,
                          std::optional<StoreMembership> selectedStore) {
    // The name comes before the phone and the user id after the stores, all plain QString, so the
    // compiler does not notice swapped arguments.
    AuthResult r;
    r.success = true;
    r.userId = std::move(userId);
    r.phone = std::move(phone);
    r.displayName = std::move(displayName);
    r.stores = std::move(stores);
    r.selectedStore = std::move(selectedStore);
    return r;
}

AuthResult AuthResult::error(QString message, std::optional<QString> errorCode) {
    AuthResult r;
    r.message = std::move(message);
    r.errorCode = std::move(errorCode);
    return r;
}

CreateStoreResult CreateStoreResult::ok(StoreMembership membership, QString storeCode, QString storeId) {
    CreateStoreResult r;
    r.success = true;
    r.membership = std::move(membership);
    r.storeCode = std::move(storeCode);
    r.storeId = std::move(storeId);
    return r;
}

CreateStoreResult CreateStoreResult::error(QString message, std::optional<StoreMembership> membership,
                                           std::optional<QString> storeCode, std::optional<QString> storeId) {
    // A failure may still carry the membership, code and id, for a caller that has them although
    // the operation as a whole failed.
    CreateStoreResult r;
    r.message = std::move(message);
    r.membership = std::move(membership);
    r.storeCode = std::move(storeCode);
    r.storeId = std::move(storeId);
    return r;
}
