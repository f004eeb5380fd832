#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

class Preferences;
class SupabaseService;

// Small pieces the session services share.
namespace session_support {

inline const QString kAuthTag = QStringLiteral("auth");

// A flag of an answer that counts only as JSON true.
inline bool isTrue(const QJsonObject &map, const char *key) { return map.value(QLatin1String(key)) == QJsonValue(true); }

// The answer of an account operation the screens show: {"success", "message"}.
inline QJsonObject answerOf(bool success, const QString &message) {
    return QJsonObject{{QStringLiteral("success"), success}, {QStringLiteral("message"), message}};
}

// Preference writes that throw AppException when the store refuses them, so a failed write
// stops the operation as the caller's failure rules say.
void putString(Preferences &prefs, const QString &key, const QString &value);
void putBool(Preferences &prefs, const QString &key, bool value);
void removeKey(Preferences &prefs, const QString &key);
// The current store's keys and their older copies (an account without a store keeps the rest).
void removeStoreKeys(Preferences &prefs);

// Sets or removes the shared "x-store-id" header of the back-end client; nothing happens
// without a client.
void setStoreHeader(SupabaseService &supabase, const QString &storeId);
void removeRestHeader(SupabaseService &supabase, const QString &name);

}  // namespace session_support
