/*
 * Holds the signed-in session and carries its changes to the log context, the REST headers and the
 * staff sync listener. setSession and updateStore start a listener for the new session where one
 * is due. clearStoreContext and clear stop it, await the print hook and the auth service, and then
 * change the state. The listener's callbacks lead back into updateStore and clearStoreContext.
 * build must run first, because it stores the container and services pointers the other methods
 * use.
 */
#include "core/providers/session_provider.h"
#include "core/services/staff_sync_observers.h"

#include <QDebug>

#include "core/providers/container/provider_container.h"
#include "core/services/session_keys.h"
#include "core/services/session_support.h"
#include "core/utils/app_error.h"
#include "core/services/staff_sync_service.h"
#include "core/providers/user_action_perms_provider.h"
#include "core/services/user_auth_service.h"
#include "core/services/app_services.h"
#include "core/utils/async_tools.h"
#include "core/storage/preferences.h"
#include "core/utils/app_logger.h"

using namespace std::chrono_literals;

namespace {

SessionPrintHooks &printHooks() {
    // Built on first use, so it does not depend on the order in which static objects are
    // initialised; the hooks are shared by every notifier.
    static SessionPrintHooks hooks;
    return hooks;
}

std::optional<QString> staffNameOf(const std::optional<SessionData> &session) {
    return session ? std::optional<QString>(session->displayName) : std::nullopt;
}

}  // namespace

void setSessionPrintHooks(SessionPrintHooks hooks) { printHooks() = std::move(hooks); }

const Provider<bool> hasStoreProvider{QStringLiteral("hasStoreProvider"), [](Ref &ref) {
                                          const auto &session = ref.watch(sessionProvider);
                                          // Tests presence, not content: a store id that is
                                          // present but empty still gives true.
                                          return session.has_value() && session->storeId.has_value();
                                      }};

SessionNotifier::SessionNotifier() = default;

SessionNotifier::~SessionNotifier() { stopSyncService(); }

std::optional<SessionData> SessionNotifier::build(Ref &ref) {
    m_container = &ref.container();
    m_services = &appServices(ref);
    return std::nullopt;
}

void SessionNotifier::setSession(SessionData session) {
    setState(session);
    AppLogger::updateSession(session.storeId, session.displayName);
    session_support::removeRestHeader(m_services->supabase(), QStringLiteral("x-user-id"));
    if (session.storeId) {
        session_support::setStoreHeader(m_services->supabase(), *session.storeId);
    } else {
        // Without a store the header has to go, or requests would keep naming the previous
        // session's store.
        session_support::removeRestHeader(m_services->supabase(), QStringLiteral("x-store-id"));
    }
    setupSyncService(session);
    if (!session.storeId.value_or(QString()).isEmpty()) {
        try {
            // Hooks are optional, and a failing one is ignored so that it cannot break signing in.
            if (printHooks().readPrintSettings && m_container) printHooks().readPrintSettings(*m_container);
        } catch (...) {
        }
    }
}

// Contains no co_await, and a QCoro task starts at once, so the work is finished when the call
// returns. onRoleChanged relies on this when it drops the task.
QCoro::Task<> SessionNotifier::updateStore(StoreMembership membership) {
    const std::optional<SessionData> current = state();
    if (!current) co_return;
    const SessionData next = current->withStore(membership);
    setState(next);

    Preferences &prefs = m_services->preferences();
    // The pairs hold references into membership, which lives in the coroutine frame until the end.
    const std::pair<const QString &, const QString &> writes[] = {
        {session_keys::storeId, membership.storeId},
        {session_keys::storeCode, membership.storeCode},
        {session_keys::storeName, membership.storeName},
        {session_keys::role, membership.role},
    };
    try {
        // The first failing write skips the remaining keys, but the state is already replaced and
        // the log, header and listener below still follow the new store.
        for (const auto &[key, value] : writes) session_support::putString(prefs, key, value);
    } catch (...) {
        qDebug().noquote() << "[SessionNotifier] updateStore prefs error:"
                           << errorText(std::current_exception());
    }
    AppLogger::updateSession(membership.storeId, next.displayName);
    session_support::setStoreHeader(m_services->supabase(), membership.storeId);
    setupSyncService(next);
}

void SessionNotifier::updateDisplayName(QString name) {
    const std::optional<SessionData> current = state();
    if (!current) return;
    // current is a copy taken before this call, so its store id stays valid for the log line
    // below.
    setState(current->copyWithDisplayName(name));
    AppLogger::updateSession(current->storeId, name);
}

QCoro::Task<> SessionNotifier::clearStoreContext() {
    const AwaitGuard guard(this);
    // The application's services outlive this notifier: a notifier gone meanwhile (its container
    // disposed) still lets the store context go, and only its own state is left alone.
    AppServices *const services = m_services;
    const AwaitGuard live(services);
    stopSyncService();
    // Awaited before the auth service drops the store, while the state still holds the store id
    // that the hook receives.
    co_await prepareForStoreLogout();
    if (!live) co_return;
    co_await services->userAuth().clearStoreContext();
    if (!guard) co_return;

    // Read again after the awaits, since the session may have changed meanwhile. If it is gone, no
    // state is set and the log loses the name too; otherwise the user stays signed in without a
    // store.
    const std::optional<SessionData> current = state();
    if (current) setState(current->withoutStore());
    AppLogger::updateSession(std::nullopt, staffNameOf(current));
    try {
        session_support::removeRestHeader(m_services->supabase(), QStringLiteral("x-store-id"));
    } catch (...) {
    }
}

QCoro::Task<> SessionNotifier::clear() {
    const AwaitGuard guard(this);
    // As in clearStoreContext: the sign-out ends on the services whether or not the notifier is there.
    AppServices *const services = m_services;
    const AwaitGuard live(services);
    stopSyncService();
    co_await prepareForStoreLogout();
    try {
        // Sign-out waits for the last log lines at most 5 seconds.
        QCoro::Task<> flushed = AppLogger::flushNow();
        // A timeout or a failed flush is swallowed: if flushing needs 8 seconds, sign-out goes on
        // after 5.
        co_await withTimeout(std::move(flushed), 5s);
    } catch (...) {
    }
    if (!live) co_return;
    co_await services->userAuth().logout();
    // From here on the notifier's own members are used, so it must still exist; the logout above
    // needed just the services.
    if (!guard) co_return;

    setState(std::nullopt);
    AppLogger::updateSession(std::nullopt, std::nullopt);
    try {
        session_support::removeRestHeader(m_services->supabase(), QStringLiteral("x-user-id"));
        session_support::removeRestHeader(m_services->supabase(), QStringLiteral("x-store-id"));
    } catch (...) {
    }
}

QCoro::Task<> SessionNotifier::prepareForStoreLogout() {
    // Read before the await, with an empty string standing for no session or no store.
    const QString storeId = state() ? state()->storeId.value_or(QString()) : QString();
    try {
        // A copy, so replacing the hooks during the await does not destroy the function in use.
        // After the await nothing here touches the notifier, which may be gone by then.
        const auto hook = printHooks().prepareForStoreLogout;
        if (hook && m_container) co_await hook(*m_container, storeId);
    } catch (...) {
    }
}

void SessionNotifier::stopSyncService() {
    // The member is emptied before stop() runs, so a nested or repeated call finds no listener and
    // does nothing.
    if (auto running = std::exchange(m_staffSync, nullptr)) running->stop();  // closing runs on
}

void SessionNotifier::setupSyncService(const std::optional<SessionData> &session) {
    stopSyncService();
    // The old listener is already stopped here, so an owner or a session without a store ends up
    // with none.
    if (!session || session->isOwner || session->storeId.value_or(QString()).isEmpty()) return;

    // Callbacks check it: the notifier may be gone when they run.
    const std::weak_ptr<const int> alive = this->alive();
    const QString listenerUser = session->userId;
    auto onRoleChanged = [this, alive, listenerUser](const QString &newRole) {
        if (alive.expired()) return;
        const std::optional<SessionData> current = state();
        // A listener made for an earlier user hears nothing for the current one.
        if (!current || current->userId != listenerUser) return;
        StaffSyncObservers::of(*m_services).roleChanged(newRole);
        // Checked again because an observer may have led to the notifier's disposal.
        if (alive.expired()) return;
        // The store fields come from the session as it was before the observers ran; the role is
        // what changes. isOwner is false because owners never get a listener.
        StoreMembership membership;
        membership.storeId = current->storeId.value_or(QString());
        membership.storeName = current->storeName.value_or(QString());
        membership.storeCode = current->storeCode.value_or(QString());
        membership.role = newRole;
        membership.isOwner = false;
        // This also replaces the listener with one built for the new role. The permissions are
        // invalidated afterwards, so they are read again with the new role already in the state.
        updateStore(membership);
        invalidateActionPerms();
    };
    auto onPermissionsChanged = [this, alive] {
        if (alive.expired()) return;
        StaffSyncObservers::of(*m_services).permissionsChanged();
        if (!alive.expired()) invalidateActionPerms();
    };
    auto onRemoved = [this, alive] {
        if (alive.expired()) return;
        StaffSyncObservers::of(*m_services).removed();
        if (alive.expired()) return;
        // A removal reported after the store has been cleared is ignored. The returned task is
        // dropped and carries on by itself, which is why clearStoreContext guards its awaits.
        if (state() && state()->storeId) handleRemoved();
    };
    m_staffSync = std::make_shared<StaffSyncService>(m_services->supabasePtr(), m_services->userAuth(),
                                                     *session->storeId, session->userId, session->role,
                                                     std::move(onRoleChanged), std::move(onPermissionsChanged),
                                                     std::move(onRemoved));
    // Started after the assignment, so a callback fired during start() already finds the listener
    // in m_staffSync and can stop it.
    m_staffSync->start();
}

QCoro::Task<> SessionNotifier::handleRemoved() {
    if (!state() || !state()->storeId) co_return;
    AppLogger::info(session_support::kAuthTag, QStringLiteral("Realtime trigger: thu hoi store context."));
    co_await clearStoreContext();
}

void SessionNotifier::invalidateActionPerms() {
    if (m_container) m_container->invalidate(userActionPermsProvider);
}
