// Account maintenance: the quick approval PIN, the password and the display name.
#include <QDebug>

#include "core/services/supabase_client.h"
#include "core/services/json_fields.h"
#include "core/services/session_keys.h"
#include "core/services/session_support.h"
#include "core/utils/app_error.h"
#include "core/services/user_auth_service.h"
#include "core/storage/preferences.h"

using json_fields::textOr;
using session_support::answerOf;

namespace {

// The answer when db() gives no client: changePassword and updateDisplayName return it before
// anything is sent.
const QString kNoDatabase = QStringLiteral("Lỗi kết nối cơ sở dữ liệu");
// Covers both a reply that is not a JSON object and any exception inside changePassword, so the
// caller sees one text for either; the console line tells the exception apart.
const QString kPasswordServiceDown = QStringLiteral("Dịch vụ đổi mật khẩu an toàn chưa sẵn sàng");
// For exceptions in updateDisplayName. A reply of the wrong shape gets its own text there.
const QString kRenameOffline = QStringLiteral("Không kết nối được máy chủ. Vui lòng thử lại.");

// (Objects are built outside coroutines: GCC 12 cannot keep an initializer list across a
// suspension.)
QJsonObject pinParams(const QString &pin) { return QJsonObject{{QStringLiteral("p_pin"), pin}}; }

QJsonObject approvalParams(const QString &storeId, const QString &pin) {
    return QJsonObject{{QStringLiteral("p_store_id"), storeId}, {QStringLiteral("p_pin"), pin}};
}

// Takes the old password first, while changePassword takes the new one first. Both are QString, so
// swapped arguments would still compile.
QJsonObject passwordParams(const QString &oldPassword, const QString &newPassword) {
    return QJsonObject{{QStringLiteral("p_old_password"), oldPassword}, {QStringLiteral("p_new_password"), newPassword}};
}

QJsonObject nameParams(const QString &name) { return QJsonObject{{QStringLiteral("p_display_name"), name}}; }

// Holds the two fields every approval has; verifyManagerQuickPin adds "approval_id" itself when
// the server sent one.
QJsonObject approvalOf(const QString &id, const QString &name) {
    return QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("name"), name}};
}

QJsonObject renamedAnswer(const QString &name) {
    return QJsonObject{{QStringLiteral("success"), true},
                       {QStringLiteral("display_name"), name},
                       {QStringLiteral("message"), QStringLiteral("Đã đổi tên hiển thị")}};
}

// Only the function and the failure go to the console: never the PIN or a password.
void printUnavailable(const char *what, const std::exception_ptr &failure) {
    qDebug().noquote() << QStringLiteral("[UserAuthService] %1").arg(QLatin1String(what))
                       << errorText(failure);
}

}  // namespace

// Tests the text exactly as given, so callers trim first: "012345" passes, "12345" fails on
// length, and " 12345" has six characters but fails on the blank.
bool UserAuthService::isQuickPinFormat(const QString &pin) {
    if (pin.size() != 6) return false;
    for (QChar c : pin) {
        // ASCII only: other scripts' digits are digits to Unicode but not to the server.
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    }
    return true;
}

// False means either that the server reported no PIN or that it could not be asked; the caller
// cannot tell these apart. The request carries no parameters, as the server knows the account by
// its token.
QCoro::Task<bool> UserAuthService::hasQuickPin() {
    SupabaseClient *client = db();
    if (!client) co_return false;
    std::exception_ptr failure;
    try {
        const auto response = co_await client->rpc(QStringLiteral("has_user_quick_pin_v4")).execute();
        if (!response.data.isObject()) co_return false;
        const QJsonObject answer = response.data.toObject();
        // Both flags have to be true: {"success": true, "has_quick_pin": false} is a valid answer
        // that gives false.
        co_return session_support::isTrue(answer, "success") && session_support::isTrue(answer, "has_quick_pin");
    } catch (...) {
        failure = std::current_exception();
    }
    printUnavailable("has_user_quick_pin_v4 unavailable:", failure);
    co_return false;
}

// Checks and sends the same trimmed text: " 123456 " goes out as "123456", while "12 456" is
// refused before a client is even looked up.
QCoro::Task<bool> UserAuthService::updateQuickPin(QString pin) {
    const QString trimmed = pin.trimmed();
    if (!isQuickPinFormat(trimmed)) co_return false;
    SupabaseClient *client = db();
    if (!client) co_return false;
    std::exception_ptr failure;
    try {
        const QJsonObject params = pinParams(trimmed);
        const auto response = co_await client->rpc(QStringLiteral("set_user_quick_pin_v4"), params).execute();
        // A reply that is not an object counts as not confirmed, and nothing is logged for it; the
        // console line below is for exceptions.
        co_return response.data.isObject() && session_support::isTrue(response.data.toObject(), "success");
    } catch (...) {
        failure = std::current_exception();
    }
    printUnavailable("set_user_quick_pin_v4 unavailable:", failure);
    co_return false;
}

// A malformed PIN, no client, a refusal and an exception all end as nullopt, so a value always
// means the server named an approving manager.
QCoro::Task<std::optional<QJsonObject>> UserAuthService::verifyManagerQuickPin(QString storeId, QString pin) {
    const QString trimmed = pin.trimmed();
    if (!isQuickPinFormat(trimmed)) co_return std::nullopt;
    SupabaseClient *client = db();
    if (!client) co_return std::nullopt;
    std::exception_ptr failure;
    try {
        const QJsonObject params = approvalParams(storeId, trimmed);
        const auto response = co_await client->rpc(QStringLiteral("verify_manager_quick_pin_v4"), params).execute();
        if (!response.data.isObject()) co_return std::nullopt;
        const QJsonObject answer = response.data.toObject();
        const QString managerId = textOr(answer, QStringLiteral("manager_id"), QString());
        // Success without a manager id is treated as a refusal, because the approval has to say
        // who gave it.
        if (!session_support::isTrue(answer, "success") || managerId.isEmpty()) co_return std::nullopt;
        const QString name = textOr(answer, QStringLiteral("manager_name"), QString());
        // A missing name is replaced by a general word, so "name" is never empty in the result.
        QJsonObject approval = approvalOf(managerId, name.isEmpty() ? QStringLiteral("Quản lý") : name);
        // The one-use approval a change that needs a manager spends on the server.
        const QString approvalId = textOr(answer, QStringLiteral("approval_id"), QString());
        // The key is left out when the server sent no id, so a caller has to test for its presence
        // rather than expect an empty text.
        if (!approvalId.isEmpty()) approval.insert(QStringLiteral("approval_id"), approvalId);
        co_return approval;
    } catch (...) {
        failure = std::current_exception();
    }
    printUnavailable("verify_manager_quick_pin_v4 unavailable:", failure);
    co_return std::nullopt;
}

// The checks run from local to remote: client, saved session, length of the new password, then the
// server, which judges the old password. The order of the first three decides which message the
// user sees when several apply.
QCoro::Task<QJsonObject> UserAuthService::changePassword(QString newPassword, QString oldPassword) {
    AwaitGuard guard(this);
    SupabaseClient *client = db();
    if (!client) co_return answerOf(false, kNoDatabase);
    guard.watch(client);
    std::exception_ptr failure;
    try {
        // "Signed in" here means that a user id is saved in the preferences; no token is examined.
        if (!(co_await getCurrentSession())) co_return answerOf(false, QStringLiteral("Chưa đăng nhập"));
        guard.require();
        // Counts the text untrimmed, so blanks count too: seven characters are refused here, eight
        // go to the server.
        if (newPassword.size() < 8) co_return answerOf(false, QStringLiteral("Mật khẩu mới phải từ 8 ký tự trở lên"));
        const QJsonObject params = passwordParams(oldPassword, newPassword);
        const auto response = co_await client->rpc(QStringLiteral("change_user_password_v4"), params).execute();
        if (!response.data.isObject()) co_return answerOf(false, kPasswordServiceDown);
        const QJsonObject answer = response.data.toObject();
        const bool ok = session_support::isTrue(answer, "success");
        // The server's own message wins. The fallback follows the result, so {"success": false}
        // with no message reads as a failed change.
        co_return answerOf(ok, textOr(answer, QStringLiteral("message"),
                                      ok ? QStringLiteral("Đổi mật khẩu thành công") : QStringLiteral("Đổi mật khẩu thất bại")));
    } catch (...) {
        failure = std::current_exception();
    }
    printUnavailable("changePassword error:", failure);
    co_return answerOf(false, kPasswordServiceDown);
}

// The server is changed first and the saved session afterwards, so a refused or failed request
// leaves the saved name as it was.
QCoro::Task<QJsonObject> UserAuthService::updateDisplayName(QString name) {
    const AwaitGuard guard(this);
    SupabaseClient *client = db();
    if (!client) co_return answerOf(false, kNoDatabase);
    std::exception_ptr failure;
    try {
        const QJsonObject params = nameParams(name);
        const auto response = co_await client->rpc(QStringLiteral("update_my_display_name_v4"), params).execute();
        if (!response.data.isObject()) {
            co_return answerOf(false, QStringLiteral("Chức năng đổi tên chưa sẵn sàng trên máy chủ"));
        }
        const QJsonObject answer = response.data.toObject();
        if (!session_support::isTrue(answer, "success")) {
            co_return answerOf(false, textOr(answer, QStringLiteral("message"), QStringLiteral("Đổi tên thất bại")));
        }
        QString stored = textOr(answer, QStringLiteral("display_name"), QString());
        // Mirrors what the server stored where it says so. Without a "display_name" in the reply,
        // "  An " is saved and returned as "An".
        if (stored.isEmpty()) stored = name.trimmed();
        // prefs() reads a member of this service, so the guard is tested after the await; if it no
        // longer holds, the write is skipped but the caller still gets the new name.
        if (guard) session_support::putString(prefs(), session_keys::userName, stored);
        co_return renamedAnswer(stored);
    } catch (...) {
        failure = std::current_exception();
    }
    printUnavailable("updateDisplayName error:", failure);
    co_return answerOf(false, kRenameOffline);
}
