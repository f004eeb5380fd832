#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/services/pos_jwt_auth_service.h"
#include "core/services/auth_result.h"
#include "core/services/create_store_result.h"
#include "core/services/session_data.h"
#include "core/services/store_membership.h"
#include "core/services/user_auth_exception.h"
#include "core/utils/await_guard.h"

class Preferences;
class SupabaseClient;
class SupabaseService;
class UserAuthRepository;

// Answer of the membership check; only (false, false) means the membership is gone.
struct MembershipCheck {
    bool isActive = false;
    bool isOffline = false;
    bool operator==(const MembershipCheck &) const = default;
};

// The account service of one application root: sign-in, registration, the stores of an account,
// the saved session and sign-out, over that root's preferences, tokens and back-end client. It
// never touches the in-memory session. Passwords travel only in the one request that needs them
// and are never kept or logged. Nothing here throws except getUserStores (UserAuthException),
// fetchStoreMembership (the same) and the preference failures of clearStoreContext and logout.
class UserAuthService : public AwaitOwner {
public:
    // A step of sign-out that another feature owns (its own keys); it never fails sign-out.
    using SignOutStep = std::function<QCoro::Task<>()>;

    UserAuthService(std::shared_ptr<Preferences> preferences, std::shared_ptr<SupabaseService> supabase,
                    PosJwtAuthService jwt, std::shared_ptr<UserAuthRepository> repository = {});
    UserAuthService(const UserAuthService &) = delete;
    UserAuthService &operator=(const UserAuthService &) = delete;

    // Runs in `logout` after the anonymous key is applied, in the order added.
    void addSignOutStep(SignOutStep step);
    const PosJwtAuthService &jwt() const { return m_jwt; }

    // --- Sign-in and registration ---
    QCoro::Task<AuthResult> login(QString phone, QString password,
                                  std::optional<PosJwtAuthService> jwtService = std::nullopt);
    QCoro::Task<AuthResult> registerAccount(QString name, QString password, QString phone);
    // {"success": bool, "message": text}; signs nobody in.
    QCoro::Task<QJsonObject> changeTempPassword(QString newPassword, QString phone, QString tempPassword);
    // Blanks, "-", "(" and ")" removed; a leading "0" becomes "+84".
    static QString normalizePhone(const QString &text);
    // Makes `membership` the current store in the preferences when it is the one already current
    // (role and owner flag only).
    QCoro::Task<> updateSameStoreRoleInPrefs(StoreMembership membership);

    // --- Stores of an account ---
    std::shared_ptr<UserAuthRepository> authRepository() const { return m_repository; }
    QCoro::Task<QList<StoreMembership>> getUserStores(QString userId);
    QCoro::Task<std::optional<StoreMembership>> fetchStoreMembership(QString userId);
    // Makes the store current with a fresh store token; on failure everything is put back.
    QCoro::Task<bool> selectStore(StoreMembership membership, QString password,
                                         std::optional<QString> phone = std::nullopt);
    // Installations without the token service only.
    QCoro::Task<std::optional<StoreMembership>> selectStoreAfterLogin(StoreMembership membership);
    // `requestKey`: the same for every retry of one creation (the sheet keeps one per name), so
    // a retry after a lost answer gets the store made the first time instead of a second one.
    QCoro::Task<CreateStoreResult> createStore(QString name, QString userId, QString requestKey = QString());
    QCoro::Task<CreateStoreResult> joinStoreByCode(QString code, QString userId);
    static bool isJoinCodeValid(const QString &normalisedCode);  // "^MV-[A-Z0-9]{4}$" in full

    // --- Saved session and sign-out ---
    QCoro::Task<MembershipCheck> validateActiveMembership(QString storeId, QString userId);
    QCoro::Task<bool> restoreSessionOnStartup();
    QCoro::Task<std::optional<SessionData>> getCurrentSession();
    QCoro::Task<> clearStoreContext();
    QCoro::Task<> logout();

    // --- Account maintenance (the server knows the account by the request's token) ---
    QCoro::Task<bool> hasQuickPin();
    // Exactly six ASCII digits (the text as given, not trimmed).
    static bool isQuickPinFormat(const QString &pin);
    // True only when the server confirmed the new PIN; a PIN that is not six digits after
    // trimming is refused without a request.
    QCoro::Task<bool> updateQuickPin(QString pin);
    // {"id": approving manager's account id, "name": their name}, or nullopt for a refusal or
    // any failure.
    QCoro::Task<std::optional<QJsonObject>> verifyManagerQuickPin(QString storeId, QString pin);
    // {"success": bool, "message": text}; the passwords are sent as given.
    QCoro::Task<QJsonObject> changePassword(QString newPassword, QString oldPassword);
    // {"success": bool, "message": text} and on success "display_name", also written to the
    // saved session; the session notifier is the caller's to update.
    QCoro::Task<QJsonObject> updateDisplayName(QString name);

private:
    struct Snapshot;
    SupabaseClient *db();
    QCoro::Task<> saveSession(QString displayName, QString phone, QString userId);
    QCoro::Task<> saveFullSession(StoreMembership membership, QString displayName, QString phone,
                                         QString userId);
    static void applyMembershipToPrefs(Preferences &prefs, const StoreMembership &membership);
    QCoro::Task<> rollbackSnapshot(PosJwtAuthService jwt, std::shared_ptr<Snapshot> snapshot);
    void restoreLegacySnapshot(const Snapshot &snapshot);
    QCoro::Task<bool> hasActiveMembershipOnServer(QString storeId, QString userId);
    Preferences &prefs() const { return *m_preferences; }

    std::shared_ptr<Preferences> m_preferences;
    std::shared_ptr<SupabaseService> m_supabase;
    PosJwtAuthService m_jwt;
    std::shared_ptr<UserAuthRepository> m_repository;
    QList<SignOutStep> m_signOutSteps;
    bool m_switchInProgress = false;
};
