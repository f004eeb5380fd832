// The saved session across restarts, the membership check and sign-out.
#include <QDebug>

#include "core/services/session_keys.h"
#include "core/services/session_support.h"
#include "core/utils/app_error.h"
#include "core/services/user_auth_repository.h"
#include "core/services/user_auth_service.h"
#include "core/utils/async_tools.h"
#include "core/storage/preferences.h"
#include "core/services/supabase_client.h"
#include "core/services/supabase_service.h"
#include "core/utils/app_logger.h"

using session_support::kAuthTag;
using namespace std::chrono_literals;

namespace {

// Limits one whole try, which may contain two queries. The longest check is a slow "no", the pause
// and a second try that times out: about 6 + 0.5 + 6 = 12.5 seconds.
constexpr auto kMembershipTryLimit = 6s;
constexpr auto kMembershipRetryPause = 500ms;
// Bounds the store lookup at startup, which runs on installations without the token service.
constexpr auto kStoreRecoveryLimit = 8s;

// For 6s this gives "TimeoutException after 6000 ms". The text must not be empty:
// validateActiveMembership tells a timeout from a "no" by whether a failure text was recorded.
QString timeoutText(std::chrono::milliseconds limit) {
    return QStringLiteral("TimeoutException after %1 ms").arg(limit.count());
}

// Every key of the saved session; "device_id" stays.
void removeSessionKeys(Preferences &prefs) {
    // A key newly added to the saved session has to be listed here as well, or it would outlive
    // sign-out.
    for (const QString &key :
         {session_keys::userId, session_keys::userPhone, session_keys::userName, session_keys::storeId,
          session_keys::storeName, session_keys::storeCode, session_keys::role, session_keys::isOwner,
          session_keys::legacyStoreId, session_keys::legacyStoreCode, session_keys::legacyStoreName,
          session_keys::legacyRole}) {
        session_support::removeKey(prefs, key);
    }
}

}  // namespace

// Asks for the member entry first and for the store only when there is none, so an owner without a
// member entry still counts. Exceptions pass to the caller, which must not read them as "no".
QCoro::Task<bool> UserAuthService::hasActiveMembershipOnServer(QString storeId, QString userId) {
    // This copy keeps the repository alive across both awaits, and nothing after it touches the
    // service itself.
    const std::shared_ptr<UserAuthRepository> repository = authRepository();
    const std::optional<QJsonObject> member = co_await repository->queryStoreMember(storeId, userId);
    if (member) co_return true;
    const std::optional<QJsonObject> store = co_await repository->queryStoreById(storeId);
    if (!store) co_return false;
    // Compared as JSON values, so a missing, null or numeric owner never equals the user id text.
    co_return store->value(QStringLiteral("owner_user_id")) == QJsonValue(userId);
}

// It takes two answers of "no", 500 ms apart, to declare a membership gone. One "yes" ends the
// check at once, and a timeout ends it as offline without a second try.
QCoro::Task<MembershipCheck> UserAuthService::validateActiveMembership(QString storeId, QString userId) {
    if (storeId.isEmpty() || userId.isEmpty()) co_return MembershipCheck{false, false};
    // While a token refresh is pending the server is not asked, and the member is reported as
    // active but offline.
    if (m_jwt.waitingForRefresh()) co_return MembershipCheck{true, true};

    const AwaitGuard guard(this);
    QString failure;
    for (int attempt = 0; attempt < 2 && failure.isEmpty(); ++attempt) {
        if (attempt > 0) {
            co_await sleepFor(kMembershipRetryPause);
            // If the guard fails after the pause, the answer is the harmless offline one, not a
            // lost membership.
            if (!guard) co_return MembershipCheck{true, true};
        }
        // Three outcomes: empty for a timeout, false for a "no" from the server, true for a
        // confirmed member.
        std::optional<bool> confirmed;
        try {
            QCoro::Task<bool> asked = hasActiveMembershipOnServer(storeId, userId);
            confirmed = co_await withTimeout(std::move(asked), kMembershipTryLimit);
        } catch (...) {
            failure = errorText(std::current_exception());
            break;
        }
        if (!confirmed) failure = timeoutText(kMembershipTryLimit);
        else if (*confirmed) co_return MembershipCheck{true, false};
    }
    if (failure.isEmpty()) co_return MembershipCheck{false, false};
    // Without an answer the member keeps working in the store.
    qDebug().noquote() << "[UserAuthService.validateActiveMembership] error:" << failure;
    co_return MembershipCheck{true, true};
}

// With the token service, a saved store needs its store token and a session without a store needs
// an onboarding token; without the service, a saved store is enough. True means the saved session
// can be used.
QCoro::Task<bool> UserAuthService::restoreSessionOnStartup() {
    const AwaitGuard guard(this);
    // Calls on this copy need no guard check; calls on m_jwt after an await come behind one, as
    // they reach into the service.
    const PosJwtAuthService jwt = m_jwt;
    const std::optional<SessionData> session = co_await getCurrentSession();

    if (jwt.isConfigured()) {
        if (!session) {
            co_await jwt.clearOnboardingJwt();
            if (!guard) co_return false;
            co_await m_jwt.applyAuthToSupabase(std::nullopt);
            co_return false;
        }
        const QString storeId = session->storeId.value_or(QString());
        if (!storeId.trimmed().isEmpty()) {
            const std::optional<QString> stored = co_await jwt.getStoredPosJwt();
            if (!guard) co_return false;
            bool applied = false;
            // The stored token has to be valid for the saved store, so one issued for another
            // store is not applied.
            if (stored && PosJwtAuthService::isTokenValid(*stored, storeId)) {
                applied = co_await m_jwt.applyAuthToSupabase(*stored, false, storeId);
            }
            if (applied) {
                const auto left = PosJwtAuthService::secondsUntilExpiry(*stored);
                // An unreadable expiry is treated like a near one and also starts a renewal.
                if (!left || *left < PosJwtAuthService::kRenewalThresholdSeconds) {
                    jwt.refreshPosJwt(storeId);  // renews in the background; the stored token serves meanwhile
                }
                co_return true;
            }
            // Reached when the stored token is missing, not valid for this store or could not be
            // applied. This time the result is awaited, since there is no usable token to go on
            // with.
            const PosRefreshOutcome outcome = co_await jwt.refreshPosJwt(storeId);
            if (outcome == PosRefreshOutcome::refreshed) co_return true;
            // Being offline is forgiven only while a refresh token is stored. Without one a retry
            // has nothing to renew with, and the store is cleared as after a refusal.
            const bool canRetry = outcome == PosRefreshOutcome::offline && (co_await jwt.getStoredRefreshToken()).has_value();
            if (canRetry) {
                jwt.startOfflineRetry(storeId);
                co_return true;
            }
            // The token goes first, then the client's authorisation, then the saved store, so the
            // next start does not try this store again.
            co_await jwt.clearPosJwt();
            if (!guard) co_return false;
            co_await m_jwt.applyAuthToSupabase(std::nullopt);
            if (!guard) co_return false;
            co_await clearStoreContext();
            co_return false;
        }
        // Looked up by user id, so an onboarding token kept for another account is not picked up.
        const std::optional<QString> onboarding = co_await jwt.getStoredOnboardingJwtFor(session->userId);
        if (!guard) co_return false;
        bool applied = false;
        if (onboarding) applied = co_await m_jwt.applyAuthToSupabase(*onboarding, true);
        if (applied) co_return true;
        co_await jwt.clearOnboardingJwt();
        if (!guard) co_return false;
        co_await m_jwt.applyAuthToSupabase(std::nullopt);
        co_return false;
    }

    if (!session) co_return false;
    if (!session->storeId.value_or(QString()).isEmpty()) co_return true;
    QString failure;
    try {
        QCoro::Task<QList<StoreMembership>> listed = getUserStores(session->userId);
        const auto stores = co_await withTimeout(std::move(listed), kStoreRecoveryLimit);
        if (stores) {
            // A store is recovered only when there is no choice to make: with none or with two the
            // result is false and nothing is saved.
            if (stores->size() != 1) co_return false;
            const StoreMembership only = stores->first();
            if (!guard) co_return false;
            co_await saveFullSession(only, session->displayName, session->phone, session->userId);
            co_return true;
        }
        failure = timeoutText(kStoreRecoveryLimit);
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    qDebug().noquote() << "[restoreSessionOnStartup] recover store context error:" << failure;
    co_return false;
}

// A missing user id is the one case that gives nullopt. Phone, name and role fall back to empty
// and the owner flag to false, while the store fields stay optional so that callers can see there
// is no store.
QCoro::Task<std::optional<SessionData>> UserAuthService::getCurrentSession() {
    const Preferences &prefs = *m_preferences;
    const std::optional<QString> userId = prefs.getString(session_keys::userId);
    if (!userId) co_return std::nullopt;
    SessionData s;
    s.userId = *userId;
    s.phone = prefs.getString(session_keys::userPhone).value_or(QString());
    s.displayName = prefs.getString(session_keys::userName).value_or(QString());
    s.storeId = prefs.getString(session_keys::storeId);
    s.storeName = prefs.getString(session_keys::storeName);
    s.storeCode = prefs.getString(session_keys::storeCode);
    s.role = prefs.getString(session_keys::role).value_or(QString());
    s.isOwner = prefs.getBool(session_keys::isOwner).value_or(false);
    co_return s;
}

// Failures to remove the keys reach the caller, as that happens outside the try; a failure to
// remove the request header is swallowed, since the saved store is already gone by then.
QCoro::Task<> UserAuthService::clearStoreContext() {
    AppLogger::info(kAuthTag, QStringLiteral("Thu hoi store context khoi thiet bi."));
    session_support::removeStoreKeys(prefs());
    try {
        session_support::removeRestHeader(*m_supabase, QStringLiteral("x-store-id"));
    } catch (...) {
    }
    // Nothing is awaited here, so this statement is what makes the function a coroutine.
    co_return;
}

QCoro::Task<> UserAuthService::logout() {
    const AwaitGuard guard(this);
    AppLogger::info(kAuthTag, QStringLiteral("Dang xuat khoi he thong."));
    // The account leaves the preferences before any network work, so a network failure below
    // can never leave it signed in on this device.
    removeSessionKeys(prefs());

    std::exception_ptr failure;
    try {
        const PosJwtAuthService jwt = m_jwt;
        // Waiting and automatic renewal stop before the tokens are revoked and cleared, so a
        // renewal is not left running against them.
        m_jwt.setWaitingForRefresh(false);
        m_jwt.stopAutoRefresh();
        co_await jwt.revokeRefreshToken();
        co_await jwt.clearOnboardingJwt();
        co_await jwt.clearPosJwt();
        guard.require();
        co_await m_jwt.applyAuthToSupabase(std::nullopt);
        guard.require();
        // The features' own keys (the assistant's older feedback keys); copies, as a step may
        // add another while it runs.
        const QList<SignOutStep> steps = m_signOutSteps;
        // Steps run one after another. One that throws ends the loop and later steps are skipped,
        // but the exception is caught below and sign-out still finishes normally.
        for (const SignOutStep &step : steps) co_await step();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        qDebug().noquote() << "[UserAuthService] Logout auth cleanup notice:" << errorText(failure);
    }
}
