/*
 * Computes the signed-in member's permission set and keeps the last result beside the provider, so
 * a recompute for the same session does not blank the screens. Each run takes a number, and every
 * set it yields passes through remember, which stores it only for the newest run. PermissionRef
 * chooses between the provider's state and the stored set, while currentActionPermissions gives a
 * coroutine one awaited answer.
 */
#include "core/providers/user_action_perms_provider.h"

#include <chrono>
#include <memory>
#include <optional>

#include "core/providers/container/provider.h"
#include "core/providers/container/provider_container.h"
#include "core/providers/container/ref.h"
#include "core/services/staff_service.h"
#include "core/providers/session_provider.h"
#include "core/providers/staff_providers.h"
#include "core/utils/async_tools.h"

namespace {

// The last set computed for a session, kept beside the provider: its state loads afresh on
// every rebuild, but an invalidation must not take the member's rights away while it reloads.
struct LastPermissions {
    // The session that `permissions` belongs to; both are replaced together when it changes.
    std::optional<SessionData> session;
    // nullopt until a run for this session has finished; an empty set is a real answer, meaning no
    // rights.
    std::optional<QSet<QString>> permissions;
    // Number of the newest run. It is not reset on a session change, so a run begun for an earlier
    // session cannot match it.
    quint64 started = 0;
};

const Provider<std::shared_ptr<LastPermissions>> lastPermissionsProvider{
    QStringLiteral("userActionPermsLastProvider"), [](Ref &) { return std::make_shared<LastPermissions>(); }};

QSet<QString> setOf(const QStringList &keys) { return QSet<QString>(keys.begin(), keys.end()); }

// Only the run started last may leave its set behind (an earlier run's late result is dropped).
QSet<QString> remember(const std::shared_ptr<LastPermissions> &last, quint64 run, QSet<QString> permissions) {
    // With runs 1 and 2 under way `started` is 2: run 1 still returns its set to its own awaiter
    // but leaves the stored one alone.
    if (last->started == run) last->permissions = permissions;
    return permissions;
}

// Wraps a set known without a request, so that these cases are recorded like the evaluated ones.
QCoro::Task<QSet<QString>> ready(QSet<QString> permissions, std::shared_ptr<LastPermissions> last, quint64 run) {
    co_return remember(last, run, std::move(permissions));
}

QCoro::Task<QSet<QString>> evaluate(std::shared_ptr<const StaffService> staff, std::shared_ptr<LastPermissions> last,
                                    quint64 run, QString storeId, QString userId) {
    // If this throws, remember is not reached and the earlier set stays stored.
    const QStringList keys = co_await staff->getEffectiveActionPermissions(false, storeId, userId);
    co_return remember(last, run, setOf(keys));
}

}  // namespace

const QStringList &allActionPermissionKeys() { return StaffService::allActionKeys(); }

const FutureProvider<QSet<QString>> userActionPermsProvider{
    QStringLiteral("userActionPermsProvider"), [](Ref &ref) -> QCoro::Task<QSet<QString>> {
        const std::optional<SessionData> session = ref.watch(sessionProvider);
        std::shared_ptr<LastPermissions> last = ref.read(lastPermissionsProvider);
        // An invalidation with an unchanged session skips this block, which is what keeps the old
        // set available during the reload.
        if (last->session != session) {
            last->session = session;
            last->permissions.reset();
        }
        const quint64 run = ++last->started;
        if (!session) return ready({}, last, run);
        if (session->isOwner) return ready(setOf(StaffService::allActionKeys()), last, run);
        const QString storeId = session->storeId.value_or(QString());
        if (storeId.isEmpty() || session->userId.isEmpty()) return ready({}, last, run);
        return evaluate(ref.watch(staffServiceProvider), last, run, storeId, session->userId);
    }};

QSet<QString> PermissionRef::permissions() const {
    const AsyncValue<QSet<QString>> &state = m_ref.watch(userActionPermsProvider);
    if (const QSet<QString> *value = state.valueOrNull()) return *value;
    // Tested before the stored set, so a failed reload takes the rights away even though older
    // ones are still held.
    if (state.hasError()) return {};
    const std::shared_ptr<LastPermissions> last = m_ref.read(lastPermissionsProvider);
    if (last->permissions && last->session == m_ref.read(sessionProvider)) return *last->permissions;
    return {};
}

bool PermissionRef::canDo(const QString &actionKey) const { return permissions().contains(actionKey); }

QCoro::Task<QSet<QString>> currentActionPermissions(ProviderContainer *container, std::weak_ptr<void> alive) {
    try {
        if (container->read(userActionPermsProvider).isLoading()) {
            // Declared before the subscription, whose listener refers to it, so it is destroyed
            // after the subscription on every way out.
            OneShotEvent known;
            ProviderSubscription subscription = container->listen(
                userActionPermsProvider,
                [&known](const AsyncValue<QSet<QString>> &, const AsyncValue<QSet<QString>> &next) {
                    if (!next.isLoading()) known.fire();
                });
            auto wait = known.wait(std::chrono::seconds(10));
            co_await wait;
            subscription.close();
            // The container is a raw pointer and may have gone during the wait, so `alive` is
            // tested before it is read again.
            if (alive.expired()) co_return {};
        }
        const AsyncValue<QSet<QString>> &perms = container->read(userActionPermsProvider);
        // After a timeout the state can still be without a value; the empty set at the end answers
        // then.
        if (perms.hasValue()) co_return perms.value();
    } catch (const std::exception &) {
    }
    co_return {};
}
