// Sign-in, registration, temporary passwords and the preference writes of the saved session.
#include "core/services/user_auth_service.h"

#include <QDebug>
#include <QJsonArray>

#include "core/services/supabase_client.h"
#include "core/services/supabase_service.h"
#include "core/services/user_auth_repository.h"
#include "core/services/json_fields.h"
#include "core/services/session_keys.h"
#include "core/services/session_support.h"
#include "core/utils/app_error.h"
#include "core/storage/preferences.h"
#include "core/utils/app_logger.h"

using json_fields::stringOr;
using json_fields::textOr;
using session_support::kAuthTag;
using session_support::answerOf;

namespace {

// Shown to the user as they stand. The login and register texts serve both for an answer of the
// wrong shape and for a call that threw.
const QString kLoginUnavailable = QStringLiteral("Dịch vụ đăng nhập an toàn chưa sẵn sàng. Vui lòng thử lại sau.");
const QString kRegisterUnavailable = QStringLiteral("Dịch vụ đăng ký an toàn chưa sẵn sàng. Vui lòng thử lại sau.");
const QString kNoServer = QStringLiteral("Không kết nối được server.");
const QString kSessionServerMissing =
    QStringLiteral("Máy chủ phiên an toàn chưa được cấu hình. Vui lòng thử lại sau.");
const QString kChangePasswordOffline = QStringLiteral("Không kết nối được máy chủ. Vui lòng thử lại.");

// Reads an error code; one that is absent or only spaces gives `fallback`, so a result built from
// it does not carry a blank code.
QString codeOr(const QJsonObject &map, const char *key, const QString &fallback) {
    const QString code = textOr(map, QLatin1String(key), QString()).trimmed();
    return code.isEmpty() ? fallback : code;
}

// (Objects are built outside coroutines: GCC 12 cannot keep an initializer list across a
// suspension.)
QJsonObject loginParams(const QString &phone, const QString &password) {
    // The keys are the argument names of the server function and must change together with it.
    return QJsonObject{{QStringLiteral("p_phone"), phone}, {QStringLiteral("p_password"), password}};
}

QJsonObject registerParams(const QString &phone, const QString &password, const QString &name) {
    return QJsonObject{{QStringLiteral("p_phone"), phone},
                       {QStringLiteral("p_password"), password},
                       {QStringLiteral("p_display_name"), name}};
}

QJsonObject changePasswordParams(const QString &phone, const QString &tempPassword, const QString &newPassword) {
    return QJsonObject{{QStringLiteral("p_phone"), phone},
                       {QStringLiteral("p_temp_password"), tempPassword},
                       {QStringLiteral("p_new_password"), newPassword}};
}

// The account half of a saved session, shared by saveSession() and saveFullSession(), which differ
// in what they do with the store half.
void writeAccount(Preferences &prefs, const QString &displayName, const QString &phone, const QString &userId) {
    session_support::putString(prefs, session_keys::userId, userId);
    session_support::putString(prefs, session_keys::userPhone, phone);
    session_support::putString(prefs, session_keys::userName, displayName);
}

// A missing or null "stores" means an account without a store. Another type throws, which login()
// turns into its unavailable answer, rather than sending a store member down the zero-store path.
// Entries that are not objects are skipped.
QList<StoreMembership> storesOf(const QJsonObject &answer) {
    QList<StoreMembership> stores;
    const QJsonValue v = answer.value(QStringLiteral("stores"));
    if (v.isUndefined() || v.isNull()) return stores;
    if (!v.isArray()) throw AppException(QStringLiteral("Dữ liệu máy chủ không hợp lệ: stores"));
    for (const QJsonValue &entry : v.toArray()) {
        if (entry.isObject()) stores.append(StoreMembership::fromMap(entry.toObject()));
    }
    return stores;
}

}  // namespace

UserAuthService::UserAuthService(std::shared_ptr<Preferences> preferences, std::shared_ptr<SupabaseService> supabase,
                                 PosJwtAuthService jwt, std::shared_ptr<UserAuthRepository> repository)
    : m_preferences(std::move(preferences)),
      m_supabase(std::move(supabase)),
      m_jwt(std::move(jwt)),
      m_repository(repository ? std::move(repository) : std::make_shared<SupabaseUserAuthRepository>(m_supabase)) {}

void UserAuthService::addSignOutStep(SignOutStep step) { m_signOutSteps.append(std::move(step)); }

SupabaseClient *UserAuthService::db() { return m_supabase->client(); }

// Brings the ways of typing a number to one form, since the result is what the server is asked
// about: " (090) 123-4567" becomes 0901234567 and then +84901234567. A number that already starts
// with +84 only loses its separators, and empty text stays empty.
QString UserAuthService::normalizePhone(const QString &text) {
    QString out;
    for (QChar c : text.trimmed()) {
        if (c.isSpace() || c == QLatin1Char('-') || c == QLatin1Char('(') || c == QLatin1Char(')')) continue;
        out.append(c);
    }
    // Tested after the separators are gone, so the 0 in "(090)" counts as leading.
    if (out.startsWith(QLatin1Char('0'))) out = QStringLiteral("+84") + out.mid(1);
    return out;
}

// Checks the password on the server, then branches on the number of stores in the answer. With
// none, an onboarding token is required; with one, a token for that store is requested if the
// token service is configured; with several, only the account is saved. The session is written
// last, after the tokens have been obtained, and the caller learns of failures through the
// AuthResult.
QCoro::Task<AuthResult> UserAuthService::login(QString phone, QString password,
                                              std::optional<PosJwtAuthService> jwtService) {
    const AwaitGuard guard(this);
    const QString normalized = normalizePhone(phone);
    // A copy held by the coroutine, so the token requests below do not depend on a member across a
    // suspension. A service passed by the caller takes precedence.
    const PosJwtAuthService jwt = jwtService ? *jwtService : m_jwt;
    // Drops a token left by an earlier attempt, so that the check after the request cannot find an
    // old one. It comes before the client check, so a login that stops there leaves none either.
    m_jwt.setActiveOnboardingJwt(std::nullopt);

    SupabaseClient *client = db();
    if (!client) co_return AuthResult::error(kNoServer);

    try {
        // The server function checks the password exactly as typed.
        const QJsonObject params = loginParams(normalized, password);
        const auto response = co_await client->rpc(QStringLiteral("verify_user_login_v4"), params).execute();
        // An answer that is not an object says nothing about the password, so it is reported as an
        // unavailable service and not as wrong credentials.
        if (!response.data.isObject()) co_return AuthResult::error(kLoginUnavailable);
        const QJsonObject answer = response.data.toObject();

        // Here the server did answer and refused. Its own message and code are preferred; the
        // defaults fill in for what it left out.
        if (!session_support::isTrue(answer, "success")) {
            const QString code = codeOr(answer, "error_code", QStringLiteral("INVALID_CREDENTIALS"));
            AppLogger::warning(kAuthTag, QStringLiteral("Login failed: ") + code);
            co_return AuthResult::error(
                textOr(answer, QStringLiteral("message"), QStringLiteral("Số điện thoại hoặc mật khẩu không chính xác.")),
                code);
        }

        // The id has no default, unlike name and phone, because the token check and the saved
        // session both depend on it.
        const QString userId = json_fields::requiredString(answer, QStringLiteral("user_id"));
        const QString displayName = stringOr(answer, QStringLiteral("display_name"), QStringLiteral("Người dùng"));
        const QString accountPhone = stringOr(answer, QStringLiteral("phone"), normalized);
        const QList<StoreMembership> stores = storesOf(answer);

        if (stores.isEmpty()) {
            // Without a store the onboarding token is the only session the account can have, so an
            // unconfigured token service ends the login here. An account with one store goes on
            // without a token in the same situation.
            if (!jwt.isConfigured()) {
                AppLogger::warning(kAuthTag, QStringLiteral("Zero-store login failed: POS_JWT_NOT_CONFIGURED"));
                co_return AuthResult::error(kSessionServerMissing, QStringLiteral("POS_JWT_NOT_CONFIGURED"));
            }
            const QJsonObject onboarding = co_await jwt.requestOnboardingJwt(normalized, password);
            // The owner may have gone while the request was running, so the guard is asked before
            // m_jwt is used again.
            guard.require();
            // Only a token issued for this very account counts.
            const bool obtained =
                session_support::isTrue(onboarding, "success") && m_jwt.activeOnboardingJwtFor(userId).has_value();
            if (!obtained) {
                AppLogger::warning(kAuthTag, QStringLiteral("Zero-store onboarding token request failed: ") +
                                                 textOr(onboarding, QStringLiteral("message"), QString()));
                // The order decides which text is shown: a passing failure invites a retry, a rate
                // limit shows the server's own wording, and the rest gets the general message. A
                // rate limit without a text message also falls through to that last one.
                if (PosJwtAuthService::isTransientAuthFailure(onboarding)) {
                    co_return AuthResult::error(QStringLiteral("Máy chủ đang bận, vui lòng thử đăng nhập lại sau vài giây."),
                                                QStringLiteral("SERVER_BUSY"));
                }
                if (onboarding.value(QStringLiteral("error")) == QJsonValue(QStringLiteral("RATE_LIMIT_EXCEEDED")) &&
                    onboarding.value(QStringLiteral("message")).isString()) {
                    co_return AuthResult::error(onboarding.value(QStringLiteral("message")).toString(),
                                                QStringLiteral("RATE_LIMIT_EXCEEDED"));
                }
                co_return AuthResult::error(QStringLiteral("Đăng nhập thất bại. Hãy chụp lại báo chủ app."),
                                            QStringLiteral("ONBOARDING_TOKEN_FAILED"));
            }
            AppLogger::info(kAuthTag, QStringLiteral("Staff zero-store login successful; onboarding token issued"));
        }

        // Requested before the session is written, so a refused token does not leave this store
        // saved as the current one.
        if (stores.size() == 1 && jwt.isConfigured()) {
            const QString onlyStoreId = stores.first().storeId;
            const QJsonObject token = co_await jwt.requestPosJwt(normalized, password, onlyStoreId);
            if (!session_support::isTrue(token, "success")) {
                // Clears the token through the local copy, which needs no guard, then asks the
                // guard before going through m_jwt. Passing nullopt takes the bearer off the
                // client as well, so later requests do not go out under an earlier session.
                co_await jwt.clearPosJwt();
                guard.require();
                co_await m_jwt.applyAuthToSupabase(std::nullopt);
                AppLogger::warning(kAuthTag, QStringLiteral("Store POS JWT authentication failed"));
                co_return AuthResult::error(
                    textOr(token, QStringLiteral("message"), QStringLiteral("Xác thực phiên làm việc thất bại.")),
                    QStringLiteral("STORE_JWT_FAILED"));
            }
        }

        // Tested again apart from the token step, because a single store is saved whether or not a
        // token service is configured. The membership is also returned as the selected store, so
        // no picker is needed.
        if (stores.size() == 1) {
            const StoreMembership only = stores.first();
            co_await saveFullSession(only, displayName, accountPhone, userId);
            co_return AuthResult::ok(displayName, accountPhone, stores, userId, stores.first());
        }
        // With several stores the picker asks for the password again and selects one.
        co_await saveSession(displayName, accountPhone, userId);
        // The zero-store login ends here too, with an empty list. In both cases no store is given
        // as selected.
        co_return AuthResult::ok(displayName, accountPhone, stores, userId);
    } catch (...) {
    }
    // Reached only through the handler, since each path inside the try returns. What was thrown is
    // not logged; the caller gets one general code.
    AppLogger::warning(kAuthTag, QStringLiteral("Login secure RPC error: GATEWAY_UNAVAILABLE"));
    co_return AuthResult::error(kLoginUnavailable, QStringLiteral("GATEWAY_UNAVAILABLE"));
}

// Checks the input locally, creates the account on the server and then fetches an onboarding token
// for it. The local checks run in a fixed order, so a form with several mistakes reports the phone
// first, then the password, then the name.
QCoro::Task<AuthResult> UserAuthService::registerAccount(QString name, QString password, QString phone) {
    const AwaitGuard guard(this);
    const PosJwtAuthService jwt = m_jwt;
    m_jwt.setActiveOnboardingJwt(std::nullopt);
    const QString normalized = normalizePhone(phone);
    const QString trimmedName = name.trimmed();

    // Counts the normalized form with its prefix: 012345 becomes +8412345, which is 8 long and
    // just passes.
    if (normalized.size() < 8) {
        co_return AuthResult::error(QStringLiteral("Số điện thoại không hợp lệ."), QStringLiteral("INVALID_PHONE"));
    }
    // The password is measured as typed, spaces included, because it is also sent that way.
    if (password.size() < 8) {
        co_return AuthResult::error(QStringLiteral("Mật khẩu phải từ 8 ký tự trở lên."),
                                    QStringLiteral("PASSWORD_TOO_SHORT"));
    }
    if (trimmedName.isEmpty()) {
        co_return AuthResult::error(QStringLiteral("Vui lòng nhập tên của bạn."), QStringLiteral("NAME_REQUIRED"));
    }
    // Has to come before the server call: otherwise the account would be created and the token
    // that it needs could not be requested.
    if (!jwt.isConfigured()) {
        AppLogger::warning(kAuthTag, QStringLiteral("Registration preflight failed: POS_JWT_NOT_CONFIGURED"));
        co_return AuthResult::error(kSessionServerMissing, QStringLiteral("POS_JWT_NOT_CONFIGURED"));
    }
    SupabaseClient *client = db();
    if (!client) co_return AuthResult::error(kNoServer, QStringLiteral("NETWORK_ERROR"));

    AppLogger::info(kAuthTag, QStringLiteral("Staff self-registration request initiated"));
    try {
        const QJsonObject params = registerParams(normalized, password, trimmedName);
        const auto response = co_await client->rpc(QStringLiteral("register_user_account_v4"), params).execute();
        if (!response.data.isObject()) {
            co_return AuthResult::error(kRegisterUnavailable, QStringLiteral("GATEWAY_UNAVAILABLE"));
        }
        const QJsonObject answer = response.data.toObject();
        // A refusal such as this one creates no session: nothing has been written to the
        // preferences, and the server's code is passed on.
        if (!session_support::isTrue(answer, "success")) {
            const QString code = codeOr(answer, "error_code", QStringLiteral("REGISTRATION_FAILED"));
            AppLogger::warning(kAuthTag, QStringLiteral("Registration failed with code: ") + code);
            co_return AuthResult::error(
                textOr(answer, QStringLiteral("message"), QStringLiteral("Đăng ký tài khoản không thành công.")), code);
        }

        const QString userId = json_fields::requiredString(answer, QStringLiteral("user_id"));
        const QString accountPhone = stringOr(answer, QStringLiteral("phone"), normalized);
        const QString displayName = stringOr(answer, QStringLiteral("display_name"), trimmedName);

        // The account exists from here on. A token that is refused or belongs to another user
        // therefore does not count as a failed registration; the caller is told to sign in instead
        // of registering again.
        const QJsonObject onboarding = co_await jwt.requestOnboardingJwt(normalized, password);
        guard.require();
        if (session_support::isTrue(onboarding, "success") && m_jwt.activeOnboardingJwtFor(userId).has_value()) {
            co_await saveSession(displayName, accountPhone, userId);
            AppLogger::info(kAuthTag, QStringLiteral("Staff self-registration successful"));
            // The store list is empty because a new account has not joined one yet.
            co_return AuthResult::ok(displayName, accountPhone, {}, userId);
        }
        AppLogger::warning(kAuthTag,
                           QStringLiteral("Registration post-RPC onboarding token failed: ACCOUNT_CREATED_LOGIN_REQUIRED"));
        co_return AuthResult::error(QStringLiteral("Tài khoản đã được tạo thành công! Vui lòng chuyển sang Đăng nhập để "
                                                   "tiếp tục nhập mã quán."),
                                    QStringLiteral("ACCOUNT_CREATED_LOGIN_REQUIRED"));
    } catch (...) {
    }
    AppLogger::warning(kAuthTag, QStringLiteral("Registration secure RPC error: GATEWAY_UNAVAILABLE"));
    co_return AuthResult::error(kRegisterUnavailable, QStringLiteral("GATEWAY_UNAVAILABLE"));
}

// Replaces a temporary password and answers with a success flag and a message. It leaves the saved
// session and the tokens alone, and after the await it uses locals only, so it needs no guard.
QCoro::Task<QJsonObject> UserAuthService::changeTempPassword(QString newPassword, QString phone, QString tempPassword) {
    SupabaseClient *client = db();
    if (!client) co_return answerOf(false, kChangePasswordOffline);

    std::exception_ptr failure;
    try {
        // The phone is normalized as in login(), so both look up the same account; the two
        // passwords are sent unchanged.
        const QJsonObject params = changePasswordParams(normalizePhone(phone), tempPassword, newPassword);
        const auto response = co_await client->rpc(QStringLiteral("change_temp_password_v1"), params).execute();
        if (!response.data.isObject()) {
            co_return answerOf(false, QStringLiteral("Chức năng đặt mật khẩu mới chưa sẵn sàng trên máy chủ"));
        }
        const QJsonObject answer = response.data.toObject();
        const bool ok = session_support::isTrue(answer, "success");
        // The server's message wins; the default follows the outcome, so a silent success is not
        // shown as a failure.
        co_return answerOf(ok, textOr(answer, QStringLiteral("message"),
                                      ok ? QStringLiteral("Đã đặt mật khẩu mới") : QStringLiteral("Đặt mật khẩu mới thất bại")));
    } catch (...) {
        // Kept so that it can be printed after the handler. The user sees the same offline text as
        // when there is no client.
        failure = std::current_exception();
    }
    qDebug().noquote() << "[UserAuthService] changeTempPassword error:" << errorText(failure);
    co_return answerOf(false, kChangePasswordOffline);
}

// --- Preference writes --------------------------------------------------------------------------

QCoro::Task<> UserAuthService::saveSession(QString displayName, QString phone, QString userId) {
    Preferences &prefs = *m_preferences;
    writeAccount(prefs, displayName, phone, userId);
    // Removes the previous store's keys, so a store chosen under another account does not stay
    // attached to this one.
    session_support::removeStoreKeys(prefs);
    // Nothing is awaited; this statement is what makes the function a coroutine.
    co_return;
}

QCoro::Task<> UserAuthService::saveFullSession(StoreMembership membership, QString displayName, QString phone,
                                               QString userId) {
    Preferences &prefs = *m_preferences;
    writeAccount(prefs, displayName, phone, userId);
    // Overwrites the store keys instead of removing them, so the account and its store are
    // replaced together without a suspension in between.
    applyMembershipToPrefs(prefs, membership);
    co_return;
}

void UserAuthService::applyMembershipToPrefs(Preferences &prefs, const StoreMembership &membership) {
    session_support::putString(prefs, session_keys::storeId, membership.storeId);
    session_support::putString(prefs, session_keys::storeName, membership.storeName);
    session_support::putString(prefs, session_keys::storeCode, membership.storeCode);
    session_support::putString(prefs, session_keys::role, membership.role);
    session_support::putBool(prefs, session_keys::isOwner, membership.isOwner);
    // Id, name, code and role are written a second time under the legacy keys. Both sets must get
    // the same values, or readers of one would see another store than readers of the other.
    session_support::putString(prefs, session_keys::legacyStoreId, membership.storeId);
    session_support::putString(prefs, session_keys::legacyStoreName, membership.storeName);
    session_support::putString(prefs, session_keys::legacyStoreCode, membership.storeCode);
    session_support::putString(prefs, session_keys::legacyRole, membership.role);
}

QCoro::Task<> UserAuthService::updateSameStoreRoleInPrefs(StoreMembership membership) {
    Preferences &prefs = *m_preferences;
    // Writes only while that store is still the saved one. Otherwise an answer arriving after a
    // store switch would give the new store the old one's role. With no saved store the left side
    // is nullopt, which equals no id, so nothing is written.
    if (prefs.getString(session_keys::storeId) != std::optional<QString>(membership.storeId)) co_return;
    session_support::putString(prefs, session_keys::role, membership.role);
    session_support::putBool(prefs, session_keys::isOwner, membership.isOwner);
}
