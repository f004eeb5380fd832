#pragma once

#include <QString>

// Local preference keys of the saved session.
namespace session_keys {

inline const QString userId = QStringLiteral("auth_user_id");
inline const QString userPhone = QStringLiteral("auth_user_phone");
inline const QString userName = QStringLiteral("auth_user_name");
inline const QString storeId = QStringLiteral("auth_store_id");
inline const QString storeName = QStringLiteral("auth_store_name");
inline const QString storeCode = QStringLiteral("auth_store_code");
inline const QString role = QStringLiteral("auth_role");
inline const QString isOwner = QStringLiteral("auth_is_owner");  // bool
// Older copies that older code and the store-info fallback read.
inline const QString legacyStoreId = QStringLiteral("store_id");
inline const QString legacyStoreName = QStringLiteral("store_name");
inline const QString legacyStoreCode = QStringLiteral("store_code");
inline const QString legacyRole = QStringLiteral("device_role");
// Made once by the printing engine; never removed.
inline const QString deviceId = QStringLiteral("device_id");

}  // namespace session_keys
