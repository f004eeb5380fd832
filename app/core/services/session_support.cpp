/*
 * Gives the session services preference writes that cannot fail unnoticed, and control over the
 * headers of the back-end client. A write the preferences refuse becomes one and the same
 * exception, whichever key it was.
 */
#include "core/services/session_support.h"

#include "core/services/supabase_client.h"
#include "core/services/supabase_service.h"
#include "core/services/session_keys.h"
#include "core/storage/preferences.h"
#include "core/utils/app_error.h"

namespace session_support {

namespace {

[[noreturn]] void writeFailed() { throw AppException(QStringLiteral("Không ghi được dữ liệu trên máy.")); }

}  // namespace

void putString(Preferences &prefs, const QString &key, const QString &value) {
    if (!prefs.setString(key, value)) writeFailed();
}

void putBool(Preferences &prefs, const QString &key, bool value) {
    if (!prefs.setBool(key, value)) writeFailed();
}

void removeKey(Preferences &prefs, const QString &key) {
    if (!prefs.remove(key)) writeFailed();
}

// Stops at the first refusal: the keys before it in the list are already gone and those after it
// remain. The account keys and the device id are not in the list.
void removeStoreKeys(Preferences &prefs) {
    for (const QString &key : {session_keys::storeId, session_keys::storeName, session_keys::storeCode,
                               session_keys::role, session_keys::isOwner, session_keys::legacyStoreId,
                               session_keys::legacyStoreName, session_keys::legacyStoreCode, session_keys::legacyRole}) {
        removeKey(prefs, key);
    }
}

// An empty storeId is passed on as the header's value; dropping the header takes removeRestHeader.
void setStoreHeader(SupabaseService &supabase, const QString &storeId) {
    if (SupabaseClient *client = supabase.client()) client->setRestHeader(QStringLiteral("x-store-id"), storeId);
}

void removeRestHeader(SupabaseService &supabase, const QString &name) {
    if (SupabaseClient *client = supabase.client()) client->removeRestHeader(name);
}

}  // namespace session_support
