/*
 * Lists the known action permission keys and derives from the current session which of them the
 * user holds. An owner gets the full list, and anyone else gets an empty set.
 */
#include "core/session/user_action_perms_provider.h"

#include "core/providers/ref.h"
#include "core/session/session_provider.h"

// The list is built once and shared. An owner's permissions are exactly these keys, so a key
// missing here is missing for owners too.
const QStringList &allActionPermissionKeys() {
    static const QStringList keys{
        QStringLiteral("pos.cancel_bill"),          QStringLiteral("pos.apply_discount"),
        QStringLiteral("pos.edit_price"),           QStringLiteral("pos.view_history"),
        QStringLiteral("pos.checkout"),             QStringLiteral("ban.manage_structure"),
        QStringLiteral("kho.edit_quantity"),        QStringLiteral("kho.delete_item"),
        QStringLiteral("finance.view_all"),         QStringLiteral("report.view"),
        QStringLiteral("tinhluong.view_all"),       QStringLiteral("tinhluong.manage_config"),
        QStringLiteral("tinhluong.approve_payroll"), QStringLiteral("tinhluong.srm_settings"),
        QStringLiteral("tinhluong.srm_review"),     QStringLiteral("printer.manage_server"),
    };
    return keys;
}

const FutureProvider<QSet<QString>> userActionPermsProvider{
    QStringLiteral("userActionPermsProvider"), [](Ref &ref) -> QCoro::Task<QSet<QString>> {
        const std::optional<SessionData> session = ref.watch(sessionProvider);
        // No session and a session of a non-owner both fall through to the empty set below.
        if (session && session->isOwner) {
            const QStringList &keys = allActionPermissionKeys();
            co_return QSet<QString>(keys.begin(), keys.end());
        }
        // A member's permissions are the staff service's effective permissions for this store;
        // until that service exists a non-owner holds none, which hides rather than grants.
        co_return QSet<QString>();
    }};
