// The stores of an account: listing, switching with rollback, creating and joining.
#include <QDebug>
#include <QRegularExpression>
#include <QSet>

#include "core/services/supabase_client.h"
#include "core/services/json_fields.h"
#include "core/services/session_keys.h"
#include "core/services/session_support.h"
#include "core/utils/app_error.h"
#include "core/services/staff_sync_service.h"
#include "core/services/store_auth_service.h"
#include "core/services/user_auth_repository.h"
#include "core/services/user_auth_service.h"
#include "core/storage/preferences.h"
#include "core/utils/app_logger.h"

using json_fields::stringOr;
using json_fields::textOr;
using session_support::kAuthTag;

// What a store switch puts back when it fails.
struct UserAuthService::Snapshot {
    // An empty optional means the key was absent before the switch. The two restore paths treat
    // that differently: restoreLegacySnapshot removes the key, while rollbackSnapshot leaves it as
    // it is.
    std::optional<QString> storeId;
    std::optional<QString> storeName;
    std::optional<QString> storeCode;
    std::optional<QString> role;
    std::optional<bool> isOwner;
    // Filled only when the token service is configured. rollbackSnapshot needs it together with
    // storeId, because a token without its store, or a store without its token, cannot be put
    // back.
    std::optional<QString> posJwt;
    // Kept with the store token: a failed switch has cleared the stored refresh token, and the
    // previous store's token could not be renewed without it.
    std::optional<QString> refreshToken;
};

namespace {

// Clears the switch flag on every way out of a switch.
struct SwitchFlag {
    // Raises the flag at once, so it must be built after the caller has checked that no other
    // switch is running.
    SwitchFlag(bool &flag, const AwaitGuard &owner) : m_flag(flag), m_owner(owner) { m_flag = true; }
    // The flag is its service's: a service gone meanwhile is not written to.
    ~SwitchFlag() {
        if (m_owner) m_flag = false;
    }
    bool &m_flag;
    // Held by reference, so the guard has to be declared before this object and thereby outlive
    // it.
    const AwaitGuard &m_owner;
    // A copy would lower the flag when it is destroyed, while the switch is still running.
    SwitchFlag(const SwitchFlag &) = delete;
    SwitchFlag &operator=(const SwitchFlag &) = delete;
};

// Joins two objects: id, name and code come from the store, role and owner flag from the member
// row. A row without a role gives "cashier", and one without an owner flag is not an owner.
StoreMembership membershipOf(const QJsonObject &store, const QJsonObject &row) {
    StoreMembership m;
    m.storeId = json_fields::requiredString(store, QStringLiteral("id"));
    m.storeName = stringOr(store, QStringLiteral("name"), QStringLiteral("Melvora"));
    m.storeCode = stringOr(store, QStringLiteral("store_code"), QString());
    m.role = stringOr(row, QStringLiteral("role"), QStringLiteral("cashier"));
    m.isOwner = json_fields::boolOr(row, QStringLiteral("is_owner"), false);
    return m;
}

// (Built outside coroutines: GCC 12 cannot keep an initializer list across a suspension.)
QJsonObject singleParam(const QString &name, const QString &value) { return QJsonObject{{name, value}}; }

// The "auth_" store keys only; the older copies stay as they are.
void removeCurrentStoreKeys(Preferences &prefs) {
    for (const QString &key :
         {session_keys::storeId, session_keys::storeName, session_keys::storeCode, session_keys::role, session_keys::isOwner}) {
        // removeKey throws when the store refuses the write, which ends the loop and leaves the
        // remaining keys in place.
        session_support::removeKey(prefs, key);
    }
}

// Prefers the token already active for this user and reads the stored one only when there is none.
// Both parameters are taken by value because the coroutine may suspend, and a reference could
// outlive what the caller passed.
QCoro::Task<std::optional<QString>> onboardingTokenFor(PosJwtAuthService jwt, QString userId) {
    if (auto active = jwt.activeOnboardingJwtFor(userId)) co_return active;
    co_return co_await jwt.getStoredOnboardingJwtFor(userId);
}

}  // namespace

// Builds the list from two queries: member rows first, then stores the user owns. A failure of the
// first is thrown as UserAuthException, a failure of the second is swallowed. Duplicates are
// dropped by store id. For example, member rows A, A, B and owned stores B, C give A, B, C, where
// B keeps the role of its member row and C gets "owner".
QCoro::Task<QList<StoreMembership>> UserAuthService::getUserStores(QString userId) {
    // The local shared pointer keeps the repository alive across the awaits below.
    const std::shared_ptr<UserAuthRepository> repository = authRepository();
    QList<StoreMembership> stores;
    QSet<QString> listed;

    std::exception_ptr failure;
    try {
        const QJsonArray rows = co_await repository->queryStoreMembers(userId);
        for (const QJsonValue &value : rows) {
            // One malformed row fails the whole listing instead of returning a list that silently
            // lacks a store.
            if (!value.isObject()) throw AppException(QStringLiteral("Dữ liệu máy chủ không hợp lệ: store_members"));
            const QJsonObject row = value.toObject();
            std::optional<QJsonObject> store;
            if (row.value(QStringLiteral("stores")).isObject()) {
                store = row.value(QStringLiteral("stores")).toObject();
            } else if (row.value(QStringLiteral("store_id")).isString()) {
                // Rows without an embedded store object are looked up by id. The inner catch
                // limits a failed lookup to this row, so the others are still listed.
                try {
                    const QString storeId = row.value(QStringLiteral("store_id")).toString();
                    store = co_await repository->queryStoreById(storeId);
                } catch (...) {
                    store.reset();
                }
            }
            // Reached without a store when the row has neither an embedded object nor a text id,
            // or when the lookup found nothing or failed.
            if (!store) continue;
            const StoreMembership membership = membershipOf(*store, row);
            if (listed.contains(membership.storeId)) continue;
            listed.insert(membership.storeId);
            stores.append(membership);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // The stored failure is printed and rethrown with the database message in front, so callers
    // see a single exception type for anything that went wrong in the member query.
    if (failure) {
        const QString error = errorText(failure);
        qDebug().noquote() << "[getUserStores] Query store_members error:" << error;
        throw UserAuthException(QStringLiteral("Cơ sở dữ liệu lỗi khi tải danh sách quán: ") + error);
    }

    // This query only adds stores. If it throws, the result still holds what was gathered up to
    // that point.
    try {
        const QJsonArray owned = co_await repository->queryStoresByOwner(userId);
        for (const QJsonValue &value : owned) {
            if (!value.isObject()) continue;
            const QJsonObject store = value.toObject();
            const QJsonValue id = store.value(QStringLiteral("id"));
            // A store already listed from a member row is not replaced, so the role in that row
            // wins over the "owner" set below.
            if (!id.isString() || listed.contains(id.toString())) continue;
            StoreMembership m;
            m.storeId = id.toString();
            m.storeName = stringOr(store, QStringLiteral("name"), QStringLiteral("Melvora"));
            m.storeCode = stringOr(store, QStringLiteral("store_code"), QString());
            m.role = QStringLiteral("owner");
            m.isOwner = true;
            listed.insert(m.storeId);
            stores.append(m);
        }
    } catch (...) {
    }
    co_return stores;
}

// Takes the first entry of getUserStores, so a store from a member row comes before one that is
// merely owned. An empty list gives nullopt, while a failed member query still throws.
QCoro::Task<std::optional<StoreMembership>> UserAuthService::fetchStoreMembership(QString userId) {
    const QList<StoreMembership> stores = co_await getUserStores(userId);
    if (stores.isEmpty()) co_return std::nullopt;
    co_return stores.first();
}

// Switches to another store after checking the password again. With a configured token service it
// requests a token for the target store; otherwise it logs in and looks for the store in the
// result. The preferences are changed last, and a refusal or an exception puts the snapshot back.
// Each failure is reported as plain false.
QCoro::Task<bool> UserAuthService::selectStore(StoreMembership membership, QString password,
                                               std::optional<QString> phone) {
    const AwaitGuard guard(this);
    // Returns before SwitchFlag exists, so a rejected second call does not lower the flag of the
    // switch that is running.
    if (m_switchInProgress || password.trimmed().isEmpty()) co_return false;
    // Declared after the guard, so it is destroyed first and can still ask the guard whether the
    // service is alive.
    const SwitchFlag flag(m_switchInProgress, guard);
    // A copy, so the token calls below do not reach through a service that may be gone after an
    // await.
    const PosJwtAuthService jwt = m_jwt;
    // Read once, so the attempt and its rollback are certain to take the same branch.
    const bool configured = jwt.isConfigured();
    // Lives outside the try block so the recovery code after it can read the snapshot, and is
    // shared so that the rollback coroutine holds its own reference.
    const auto snapshot = std::make_shared<Snapshot>();

    try {
        Preferences &prefs = *m_preferences;
        // The stored number is used only when no phone was passed. A phone that was passed but is
        // blank does not fall back to it and ends the switch on the next check.
        const QString usedPhone =
            (phone ? *phone : prefs.getString(session_keys::userPhone).value_or(QString())).trimmed();
        // Nothing has been changed yet, so there is nothing to restore.
        if (usedPhone.isEmpty()) co_return false;

        // The snapshot must be complete before the request below, since that step may already
        // replace the stored tokens.
        snapshot->storeId = prefs.getString(session_keys::storeId);
        snapshot->storeName = prefs.getString(session_keys::storeName);
        snapshot->storeCode = prefs.getString(session_keys::storeCode);
        snapshot->role = prefs.getString(session_keys::role);
        snapshot->isOwner = prefs.getBool(session_keys::isOwner);
        if (configured) {
            snapshot->posJwt = co_await jwt.getStoredPosJwt();
            snapshot->refreshToken = co_await jwt.getStoredRefreshToken();
        }

        const QString trimmedPassword = password.trimmed();
        if (configured) {
            const QJsonObject answer = co_await jwt.requestPosJwt(usedPhone, trimmedPassword, membership.storeId);
            // With the service gone its members must not be touched, so this leaves without a
            // rollback.
            if (!guard) co_return false;
            if (!session_support::isTrue(answer, "success")) {
                co_await rollbackSnapshot(jwt, snapshot);
                co_return false;
            }
        } else {
            // Without store tokens, a fresh login proves the password, and its store list proves
            // that the user belongs to the target store. Both must hold.
            const AuthResult result = co_await login(usedPhone, trimmedPassword, jwt);
            if (!guard) co_return false;
            const bool listed = std::any_of(result.stores.begin(), result.stores.end(),
                                            [&](const StoreMembership &s) { return s.storeId == membership.storeId; });
            if (!result.success || !listed) {
                restoreLegacySnapshot(*snapshot);
                co_return false;
            }
        }
        // Comes after the server has agreed, so the keys do not name the new store before then. An
        // exception here still leads to the rollback below.
        applyMembershipToPrefs(*m_preferences, membership);
        co_return true;
    } catch (...) {
    }
    // The recovery sits after the catch block because C++ does not allow co_await inside a
    // handler. An exception from the rollback in the try block also ends up here, and the rollback
    // is then tried once more.
    if (!guard) co_return false;
    try {
        if (configured) {
            co_await rollbackSnapshot(jwt, snapshot);
        } else {
            restoreLegacySnapshot(*snapshot);
        }
    } catch (...) {
    }
    co_return false;
}

// Tries to return to the previous store by storing its token, applying it to the client, then
// restoring the refresh token and store keys. If the token or store id is missing, or applying
// fails, it ends with no store selected at all, so that token and keys do not disagree.
QCoro::Task<> UserAuthService::rollbackSnapshot(PosJwtAuthService jwt, std::shared_ptr<Snapshot> snapshot) {
    const AwaitGuard guard(this);
    Preferences &prefs = *m_preferences;
    if (snapshot->posJwt && snapshot->storeId) {
        bool applied = false;
        try {
            co_await jwt.storePosJwt(*snapshot->posJwt);
            // Throws when the service is gone, which the handler turns into "not applied" before
            // m_jwt is used.
            guard.require();
            applied = co_await m_jwt.applyAuthToSupabase(*snapshot->posJwt, false, *snapshot->storeId);
        } catch (...) {
            applied = false;
        }
        if (applied) {
            // Without an earlier refresh token the stored one is cleared, so that a token from the
            // failed switch is not left beside the previous store's token.
            if (snapshot->refreshToken) {
                co_await jwt.storeRefreshToken(*snapshot->refreshToken);
            } else {
                co_await jwt.clearRefreshToken();
            }
            session_support::putString(prefs, session_keys::storeId, *snapshot->storeId);
            if (snapshot->storeName) session_support::putString(prefs, session_keys::storeName, *snapshot->storeName);
            if (snapshot->storeCode) session_support::putString(prefs, session_keys::storeCode, *snapshot->storeCode);
            if (snapshot->role) session_support::putString(prefs, session_keys::role, *snapshot->role);
            if (snapshot->isOwner) session_support::putBool(prefs, session_keys::isOwner, *snapshot->isOwner);
            co_return;
        }
    }
    // Fallback without a store: the token is cleared first, then the client's authorisation, then
    // the store keys.
    co_await jwt.clearPosJwt();
    if (!guard) co_return;
    co_await m_jwt.applyAuthToSupabase(std::nullopt);
    removeCurrentStoreKeys(prefs);
}

// Makes the preferences match the snapshot exactly: a key that had no value before the switch is
// removed, so a value written during the login does not survive.
void UserAuthService::restoreLegacySnapshot(const Snapshot &snapshot) {
    Preferences &prefs = *m_preferences;
    const std::pair<const QString &, const std::optional<QString> &> texts[] = {
        {session_keys::storeId, snapshot.storeId},
        {session_keys::storeName, snapshot.storeName},
        {session_keys::storeCode, snapshot.storeCode},
        {session_keys::role, snapshot.role},
    };
    for (const auto &[key, value] : texts) {
        if (value) {
            session_support::putString(prefs, key, *value);
        } else {
            session_support::removeKey(prefs, key);
        }
    }
    if (snapshot.isOwner) {
        session_support::putBool(prefs, session_keys::isOwner, *snapshot.isOwner);
    } else {
        session_support::removeKey(prefs, session_keys::isOwner);
    }
}

// Picks the store after a login that left none selected, for installations without the token
// service; with it configured the answer is nullopt. It shares the switch flag with selectStore,
// so the two cannot overlap. The passed membership serves only for its store id, which must appear
// in a fresh server list.
QCoro::Task<std::optional<StoreMembership>> UserAuthService::selectStoreAfterLogin(StoreMembership membership) {
    const AwaitGuard guard(this);
    if (m_switchInProgress || m_jwt.isConfigured()) co_return std::nullopt;
    const SwitchFlag flag(m_switchInProgress, guard);
    std::exception_ptr failure;
    try {
        Preferences &prefs = *m_preferences;
        const QString userId = prefs.getString(session_keys::userId).value_or(QString());
        if (userId.isEmpty()) co_return std::nullopt;
        // A store that is already chosen is not replaced here; changing it goes through
        // selectStore with a password.
        if (!prefs.getString(session_keys::storeId).value_or(QString()).isEmpty()) co_return std::nullopt;

        const QList<StoreMembership> stores = co_await getUserStores(userId);
        // Throws if the service went away during the query, before m_preferences is used again.
        guard.require();
        for (const StoreMembership &fromServer : stores) {
            if (fromServer.storeId != membership.storeId) continue;
            // The server's name, code, role and owner flag, never the ones passed in.
            applyMembershipToPrefs(*m_preferences, fromServer);
            co_return fromServer;
        }
        co_return std::nullopt;
    } catch (...) {
        failure = std::current_exception();
    }
    qDebug().noquote() << "[selectStoreAfterLogin] membership verification failed:" << errorText(failure);
    co_return std::nullopt;
}

// Creates a store in steps: apply the onboarding token if there is one, call the RPC, exchange the
// token for one of the new store, write the preferences, seed the defaults. Once the RPC has
// succeeded, the errors for a missing onboarding token or a refused exchange carry the membership,
// so the caller can tell that the store exists.
QCoro::Task<CreateStoreResult> UserAuthService::createStore(QString name, QString userId, QString requestKey) {
    AwaitGuard guard(this);
    const QString trimmedName = name.trimmed();
    if (trimmedName.isEmpty()) co_return CreateStoreResult::error(QStringLiteral("Vui lòng nhập tên quán."));
    const PosJwtAuthService jwt = m_jwt;
    if (!jwt.isConfigured()) co_return CreateStoreResult::error(QStringLiteral("Máy chủ phiên an toàn chưa được cấu hình."));

    const std::optional<QString> onboarding = co_await onboardingTokenFor(jwt, userId);
    if (!guard) co_return CreateStoreResult::error(QStringLiteral("Không kết nối được server."));
    SupabaseClient *client = db();
    // The client is a raw pointer used after later awaits, so the guard has to watch it as well as
    // the service.
    guard.watch(client);
    if (!client) {
        co_return CreateStoreResult::error(
            onboarding ? QStringLiteral("Không kết nối được server.")
                       : QStringLiteral("Phiên đăng ký đã hết hạn. Vui lòng đăng nhập lại để tạo quán."));
    }

    try {
        // Starts as true because a user without an onboarding token goes on with the session the
        // client already has.
        bool applied = true;
        if (onboarding) applied = co_await m_jwt.applyAuthToSupabase(*onboarding, true);
        guard.require();
        if (!applied) {
            co_return CreateStoreResult::error(
                QStringLiteral("Không thể áp dụng phiên xác thực an toàn. Vui lòng đăng nhập lại."));
        }
        QJsonObject params = singleParam(QStringLiteral("p_store_name"), trimmedName);
        // The key is left out when empty, so the server does not receive a blank one.
        if (!requestKey.isEmpty()) params.insert(QStringLiteral("p_request_key"), requestKey);
        const auto response = co_await client->rpc(QStringLiteral("create_store_with_owner_v4"), params).execute();
        if (!response.data.isObject()) {
            co_return CreateStoreResult::error(QStringLiteral("Dịch vụ tạo quán an toàn chưa sẵn sàng."));
        }
        const QJsonObject answer = response.data.toObject();
        if (session_support::isTrue(answer, "success")) {
            // Trimmed before the check, so an id of spaces counts as missing even though the
            // answer says success.
            const QString storeId = stringOr(answer, QStringLiteral("store_id"), QString()).trimmed();
            if (storeId.isEmpty()) {
                co_return CreateStoreResult::error(QStringLiteral("Máy chủ không trả về thông tin quán hợp lệ."));
            }
            const QString storeCode = stringOr(answer, QStringLiteral("store_code"), QString()).trimmed();
            StoreMembership membership;
            membership.storeId = storeId;
            membership.storeName = stringOr(answer, QStringLiteral("store_name"), trimmedName);
            membership.storeCode = storeCode;
            membership.role = QStringLiteral("owner");
            membership.isOwner = true;

            // There is no onboarding token to exchange, so the preferences keep the current store.
            // The message asks for the password, which selectStore needs to move to the new one.
            if (!onboarding) {
                co_return CreateStoreResult::error(QStringLiteral("Đã tạo quán. Nhập mật khẩu để chuyển sang quán mới."),
                                                   membership, storeCode, storeId);
            }
            const QJsonObject exchange = co_await jwt.exchangeStoreJwt(*onboarding, storeId);
            // Checked before the exchange result is acted on, since m_preferences and the client
            // are used next.
            guard.require();
            if (!session_support::isTrue(exchange, "success")) {
                co_return CreateStoreResult::error(
                    textOr(exchange, QStringLiteral("message"), QStringLiteral("Không thể đổi phiên làm việc cho quán mới.")),
                    membership, storeCode, storeId);
            }
            applyMembershipToPrefs(*m_preferences, membership);
            co_await StoreAuthService::seedDefaults(client, storeId);
            co_return CreateStoreResult::ok(membership, storeCode, storeId);
        }
        const QString code = textOr(answer, QStringLiteral("error_code"), QString()).trimmed();
        // Without an onboarding token, a refusal with this code is shown as an expired
        // registration. With one, the server's own message is shown.
        if (!onboarding && code == QLatin1String("UNAUTHORIZED")) {
            co_return CreateStoreResult::error(QStringLiteral("Phiên đăng ký đã hết hạn. Vui lòng đăng nhập lại để tạo quán."));
        }
        co_return CreateStoreResult::error(textOr(answer, QStringLiteral("message"), QStringLiteral("Không thể tạo quán.")));
    } catch (...) {
    }
    AppLogger::warning(kAuthTag, QStringLiteral("Create store RPC error"));
    co_return CreateStoreResult::error(QStringLiteral("Dịch vụ tạo quán an toàn chưa sẵn sàng."));
}

// Expects text already trimmed and in upper case, and the whole text must match: "MV-AB12" passes,
// "mv-ab12" and "MV-ABCDE" do not.
bool UserAuthService::isJoinCodeValid(const QString &normalisedCode) {
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("MV-[A-Z0-9]{4}")));
    return pattern.match(normalisedCode).hasMatch();
}

// Follows the same path as createStore, but the onboarding token is mandatory here. The RPC adds
// the user to the store, and the token is then exchanged for one of that store. Preferences are
// written only after the exchange, so a refused exchange leaves them untouched.
QCoro::Task<CreateStoreResult> UserAuthService::joinStoreByCode(QString code, QString userId) {
    AwaitGuard guard(this);
    // Lets users type the code loosely: " mv-ab12 " becomes "MV-AB12" before it is checked and
    // sent.
    const QString normalized = code.trimmed().toUpper();
    if (normalized.isEmpty()) co_return CreateStoreResult::error(QStringLiteral("Vui lòng nhập mã quán."));
    if (!isJoinCodeValid(normalized)) {
        co_return CreateStoreResult::error(QStringLiteral("Mã quán không đúng định dạng (Ví dụ: MV-ABCD)."));
    }
    const PosJwtAuthService jwt = m_jwt;
    if (!jwt.isConfigured()) co_return CreateStoreResult::error(QStringLiteral("Máy chủ phiên an toàn chưa được cấu hình."));
    const std::optional<QString> onboarding = co_await onboardingTokenFor(jwt, userId);
    if (!guard) co_return CreateStoreResult::error(QStringLiteral("Không kết nối được server."));
    if (!onboarding) {
        co_return CreateStoreResult::error(
            QStringLiteral("Phiên đăng ký đã hết hạn. Vui lòng đăng nhập lại để tham gia quán."));
    }
    SupabaseClient *client = db();
    guard.watch(client);
    if (!client) co_return CreateStoreResult::error(QStringLiteral("Không kết nối được server."));

    // Store codes are guessable: the typed code never reaches a log line.
    AppLogger::info(kAuthTag, QStringLiteral("Staff store join request initiated with code MV-XXXX"));
    try {
        const bool applied = co_await m_jwt.applyAuthToSupabase(*onboarding, true);
        guard.require();
        if (!applied) {
            co_return CreateStoreResult::error(QStringLiteral("Không thể áp dụng phiên xác thực an toàn. Vui lòng thử lại."));
        }
        const QJsonObject params = singleParam(QStringLiteral("p_store_code"), normalized);
        const auto response = co_await client->rpc(QStringLiteral("join_store_by_code_v4"), params).execute();
        if (!response.data.isObject()) {
            co_return CreateStoreResult::error(QStringLiteral("Dịch vụ tham gia quán an toàn chưa sẵn sàng."));
        }
        const QJsonObject answer = response.data.toObject();
        if (!session_support::isTrue(answer, "success")) {
            QString errorCode = textOr(answer, QStringLiteral("error_code"), QString()).trimmed();
            // The substitute code goes to the log line only; the user sees the server's message or
            // the general text.
            if (errorCode.isEmpty()) errorCode = QStringLiteral("STORE_JOIN_FAILED");
            AppLogger::warning(kAuthTag, QStringLiteral("Staff store join failed: ") + errorCode);
            co_return CreateStoreResult::error(
                textOr(answer, QStringLiteral("message"), QStringLiteral("Không thể tham gia quán.")));
        }

        const QString storeId = stringOr(answer, QStringLiteral("store_id"), QString()).trimmed();
        if (storeId.isEmpty()) {
            co_return CreateStoreResult::error(QStringLiteral("Máy chủ không trả về thông tin quán hợp lệ."));
        }
        StoreMembership membership;
        membership.storeId = storeId;
        membership.storeName = stringOr(answer, QStringLiteral("store_name"), QStringLiteral("Melvora"));
        const auto storeCode = json_fields::optionalString(answer, QStringLiteral("store_code"));
        // The typed code stands in when the answer has no store code, since it is the one the
        // server just accepted.
        membership.storeCode = storeCode ? storeCode->trimmed() : normalized;
        // The fallback role here is "waiter", unlike the "cashier" that membershipOf uses for
        // listed rows.
        membership.role = stringOr(answer, QStringLiteral("role"), QStringLiteral("waiter"));
        membership.isOwner = json_fields::boolOr(answer, QStringLiteral("is_owner"), false);

        const QJsonObject exchange = co_await jwt.exchangeStoreJwt(*onboarding, storeId);
        guard.require();
        if (!session_support::isTrue(exchange, "success")) {
            AppLogger::warning(kAuthTag, QStringLiteral("Staff store join token exchange failed: ") +
                                             textOr(exchange, QStringLiteral("error"), QStringLiteral("EXCHANGE_FAILED")));
            const QString message =
                textOr(exchange, QStringLiteral("message"), QStringLiteral("Không thể đổi phiên làm việc cho quán."));
            // The join itself has succeeded by now, so the error still carries the membership and
            // store id.
            co_return CreateStoreResult::error(message, membership, membership.storeCode, storeId);
        }
        applyMembershipToPrefs(*m_preferences, membership);
        AppLogger::info(kAuthTag, QStringLiteral("Staff successfully joined store and exchanged POS JWT"));
        StaffSyncService::broadcastStaffJoined(client, storeId, userId);  // runs on; the join is done
        co_return CreateStoreResult::ok(membership, membership.storeCode, storeId);
    } catch (...) {
    }
    // Reached by whatever was thrown above, including a failed guard check. The log line gives no
    // detail of the cause.
    AppLogger::warning(kAuthTag, QStringLiteral("Staff store join RPC error"));
    co_return CreateStoreResult::error(QStringLiteral("Dịch vụ tham gia quán an toàn chưa sẵn sàng."));
}
