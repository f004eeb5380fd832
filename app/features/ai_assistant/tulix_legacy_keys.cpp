/*
 * Deletes a fixed list of credential entries one after another, and hooks that deletion into
 * sign-out as a step holding its own share of the store.
 */
#include "features/ai_assistant/tulix_legacy_keys.h"

#include <QString>

#include "core/services/user_auth_service.h"
#include "core/storage/credential_store.h"

QCoro::Task<> clearLegacyTulixFeedbackKeys(std::shared_ptr<CredentialStore> store) {
    static const char *const kKeys[] = {
        "tulix_feedback_session_token", "tulix_feedback_ed25519_private_key", "tulix_feedback_ed25519_public_key",
        "tlx_feedback_session_token",   "tlx_feedback_ed25519_private_key",   "tlx_feedback_ed25519_public_key",
    };
    // The removals run in turn, each awaited inside its own try, and a failure is dropped without
    // a trace.
    for (const char *key : kKeys) {
        // Each key on its own: one that cannot be removed must not keep the others.
        try {
            const QString name = QString::fromLatin1(key);
            co_await store->remove(name);
        } catch (...) {
        }
    }
}

void registerTulixSignOutKeys(UserAuthService &auth, std::shared_ptr<CredentialStore> store) {
    // Capturing the shared pointer by value keeps the store alive for as long as the step is
    // registered.
    auth.addSignOutStep([store] { return clearLegacyTulixFeedbackKeys(store); });
}
