#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/auth/pos_jwt_auth_service.h"
#include "core/session/auth_result.h"
#include "core/session/create_store_result.h"
#include "core/session/session_data.h"
#include "core/session/store_membership.h"
#include "core/session/user_auth_exception.h"

class Preferences;
class SupabaseClient;
class UserAuthRepository;

// Answer of the membership check; only (false, false) means the membership is gone.
struct MembershipCheck {
    bool isActive = false;
    bool isOffline = false;
    bool operator==(const MembershipCheck &) const = default;
};

// The account service: sign-in, registration, the stores of an account, the saved session and
// sign-out. Static operations only; it never touches the in-memory session. Passwords travel only
// in the one request that needs them and are never kept or logged. Nothing here throws except
// getUserStores (UserAuthException), fetchStoreMembership (the same) and the preference failures
// of clearStoreContext and logout.
class UserAuthService {
public:
    UserAuthService() = delete;

    // --- Sign-in and registration ---
    static QCoro::Task<AuthResult> login(QString phone, QString password,
                                         std::optional<PosJwtAuthService> jwtService = std::nullopt);
    static QCoro::Task<AuthResult> registerAccount(QString name, QString password, QString phone);
    // {"success": bool, "message": text}; signs nobody in.
    static QCoro::Task<QJsonObject> changeTempPassword(QString newPassword, QString phone, QString tempPassword);
    // Blanks, "-", "(" and ")" removed; a leading "0" becomes "+84".
    static QString normalizePhone(const QString &text);
    // Makes `membership` the current store in the preferences when it is the one already current
    // (role and owner flag only).
    static QCoro::Task<> updateSameStoreRoleInPrefs(StoreMembership membership);

    // --- Stores of an account ---
    static std::shared_ptr<UserAuthRepository> authRepository();
    static QCoro::Task<QList<StoreMembership>> getUserStores(QString userId);
    static QCoro::Task<std::optional<StoreMembership>> fetchStoreMembership(QString userId);
    // Makes the store current with a fresh store token; on failure everything is put back.
    static QCoro::Task<bool> selectStore(StoreMembership membership, QString password,
                                         std::optional<QString> phone = std::nullopt);
    // Installations without the token service only.
    static QCoro::Task<std::optional<StoreMembership>> selectStoreAfterLogin(StoreMembership membership);
    static QCoro::Task<CreateStoreResult> createStore(QString name, QString userId);
    static QCoro::Task<CreateStoreResult> joinStoreByCode(QString code, QString userId);
    static bool isJoinCodeValid(const QString &normalisedCode);  // "^MV-[A-Z0-9]{4}$" in full

    // --- Saved session and sign-out ---
    static QCoro::Task<MembershipCheck> validateActiveMembership(QString storeId, QString userId);
    static QCoro::Task<bool> restoreSessionOnStartup();
    static QCoro::Task<std::optional<SessionData>> getCurrentSession();
    static QCoro::Task<> clearStoreContext();
    static QCoro::Task<> logout();

    // --- Account maintenance (the server knows the account by the request's token) ---
    static QCoro::Task<bool> hasQuickPin();
    // Exactly six ASCII digits (the text as given, not trimmed).
    static bool isQuickPinFormat(const QString &pin);
    // True only when the server confirmed the new PIN; a PIN that is not six digits after
    // trimming is refused without a request.
    static QCoro::Task<bool> updateQuickPin(QString pin);
    // {"id": approving manager's account id, "name": their name}, or nullopt for a refusal or
    // any failure.
    static QCoro::Task<std::optional<QJsonObject>> verifyManagerQuickPin(QString storeId, QString pin);
    // {"success": bool, "message": text}; the passwords are sent as given.
    static QCoro::Task<QJsonObject> changePassword(QString newPassword, QString oldPassword);
    // {"success": bool, "message": text} and on success "display_name", also written to the
    // saved session; the session notifier is the caller's to update.
    static QCoro::Task<QJsonObject> updateDisplayName(QString name);

private:
    struct Snapshot;
    static SupabaseClient *db();
    static QCoro::Task<> saveSession(QString displayName, QString phone, QString userId);
    static QCoro::Task<> saveFullSession(StoreMembership membership, QString displayName, QString phone,
                                         QString userId);
    static void applyMembershipToPrefs(Preferences &prefs, const StoreMembership &membership);
    static QCoro::Task<> rollbackSnapshot(PosJwtAuthService jwt, std::shared_ptr<Snapshot> snapshot);
    static void restoreLegacySnapshot(const Snapshot &snapshot);
    static QCoro::Task<bool> hasActiveMembershipOnServer(QString storeId, QString userId);
};
