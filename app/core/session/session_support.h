#pragma once

#include <QString>
#include <exception>

class Preferences;

// Small pieces the session services share.
namespace session_support {

inline const QString kAuthTag = QStringLiteral("auth");

// The failure as the debug console shows it.
QString errorText(const std::exception_ptr &error);

// Preference writes that throw AppException when the store refuses them, so a failed write
// stops the operation as the caller's failure rules say.
void putString(Preferences &prefs, const QString &key, const QString &value);
void putBool(Preferences &prefs, const QString &key, bool value);
void removeKey(Preferences &prefs, const QString &key);
// The current store's keys and their older copies (an account without a store keeps the rest).
void removeStoreKeys(Preferences &prefs);

// Sets or removes the shared "x-store-id" header of the back-end client; nothing happens
// without a client.
void setStoreHeader(const QString &storeId);
void removeRestHeader(const QString &name);

}  // namespace session_support
