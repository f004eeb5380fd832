/*
 * Listens on three realtime channels for changes to one member's role, permissions and membership
 * in one store, and reports them through three callbacks. start registers the handlers, each
 * wrapped so that it runs only while the service lives and is active; stop clears that flag and
 * leaves the channels. Role and removal broadcasts go through confirmRole or confirmRemoval, which
 * ask the server before calling back. Permission events call back at once, and so does a deleted
 * row that names this member.
 */
#include "core/services/staff_sync_service.h"

#include <QDebug>
#include <QJsonObject>

#include "core/services/realtime_channel.h"
#include "core/services/supabase_client.h"
#include "core/services/supabase_service.h"
#include "core/services/user_auth_repository.h"
#include "core/services/user_auth_service.h"
#include "core/utils/app_error.h"
#include "core/clock/clock.h"

using namespace std::chrono_literals;

namespace {

// A missing key and a value that is not a string both read as empty, so a numeric id counts as
// absent.
QString textField(const QJsonObject &map, const char *key) {
    const QJsonValue v = map.value(QLatin1String(key));
    return v.isString() ? v.toString() : QString();
}

// Makes " Manager " and "manager" compare equal.
QString roleKey(const QString &role) { return role.trimmed().toLower(); }

}  // namespace

StaffSyncService::StaffSyncService(std::shared_ptr<SupabaseService> supabase, UserAuthService &auth, QString storeId,
                                   QString userId, QString role, RoleChanged onRoleChanged, Notify onPermissionsChanged,
                                   Notify onRemoved)
    : m_supabase(std::move(supabase)),
      m_auth(&auth),
      m_storeId(std::move(storeId)),
      m_userId(std::move(userId)),
      m_role(std::move(role)),
      m_onRoleChanged(std::move(onRoleChanged)),
      m_onPermissionsChanged(std::move(onPermissionsChanged)),
      m_onRemoved(std::move(onRemoved)) {}

StaffSyncService::~StaffSyncService() = default;

// The object must already be owned by a shared_ptr, or shared_from_this throws, and it does so
// outside the try block.
QCoro::Task<> StaffSyncService::start() {
    const auto self = shared_from_this();
    try {
        SupabaseClient *client = m_supabase->client();
        if (!client) throw StateError(QStringLiteral("Chưa kết nối máy chủ"));
        // Set before any subscribe, because the guarded handlers discard what arrives while the
        // service is inactive.
        m_active = true;
        const std::weak_ptr<StaffSyncService> weak = self;
        // The handlers hold a weak pointer: m_channels owns the channels, so a strong one would
        // form a cycle that keeps the service alive. The lock lasts for the whole handler call.
        auto guarded = [weak](void (StaffSyncService::*handler)(const QJsonObject &)) {
            return [weak, handler](const QJsonObject &payload) {
                if (auto s = weak.lock(); s && s->active()) (s.get()->*handler)(payload);
            };
        };
        const QString storeFilter = QStringLiteral("store_id=eq.") + m_storeId;

        auto sync = client->channel(QStringLiteral("staff_sync_") + m_storeId);
        sync->onBroadcast(QStringLiteral("role_changed"), guarded(&StaffSyncService::handleRoleChanged))
            .onBroadcast(QStringLiteral("perms_changed"), guarded(&StaffSyncService::handlePermsChanged))
            .onBroadcast(QStringLiteral("staff_removed"), guarded(&StaffSyncService::handleStaffRemoved));
        // Listed before subscribing, so that stop also finds a channel whose subscribe threw.
        m_channels.append(sync);
        sync->subscribe();

        auto roles = client->channel(QStringLiteral("store_roles_changes_") + m_storeId);
        roles->onPostgresChanges(QStringLiteral("UPDATE"), QStringLiteral("public"), QStringLiteral("store_roles"),
                                 storeFilter, guarded(&StaffSyncService::handleRoleRowUpdated));
        m_channels.append(roles);
        roles->subscribe();

        // The user id is only part of the channel name. The filter selects by store, so
        // handleMemberRowDeleted has to compare the user itself.
        auto members = client->channel(QStringLiteral("store_members_changes_") + m_storeId + QLatin1Char('_') + m_userId);
        members->onPostgresChanges(QStringLiteral("DELETE"), QStringLiteral("public"), QStringLiteral("store_members"),
                                   storeFilter, guarded(&StaffSyncService::handleMemberRowDeleted));
        m_channels.append(members);
        members->subscribe();
    } catch (...) {
        qDebug().noquote() << "[StaffSync] start error:" << errorText(std::current_exception());
    }
    co_return;
}

// The flag falls before the first suspension, which silences handlers and pending confirmations at
// once. Taking the list out of m_channels makes isListening false straight away and leaves nothing
// for a second stop. A channel that fails to close does not keep the others open.
QCoro::Task<> StaffSyncService::stop() {
    const auto self = shared_from_this();
    m_active = false;
    const auto channels = std::exchange(m_channels, {});
    for (const auto &channel : channels) {
        // Asked each pass: the client may have gone while the last channel was left.
        SupabaseClient *client = m_supabase->client();
        try {
            if (client) {
                co_await client->removeChannel(channel);
            } else {
                co_await channel->unsubscribe();
            }
        } catch (...) {
        }
    }
}

// The payload's newRole must be present but is not passed on; confirmRole reads the role from the
// server.
void StaffSyncService::handleRoleChanged(const QJsonObject &payload) {
    if (textField(payload, "userId") != m_userId || textField(payload, "newRole").isEmpty()) return;
    confirmRole(weak_from_this(), m_storeId, m_userId);
}

// A missing or null role addresses every member; otherwise the text must equal m_role exactly.
void StaffSyncService::handlePermsChanged(const QJsonObject &payload) {
    const QJsonValue role = payload.value(QStringLiteral("role"));
    const bool forEveryone = role.isUndefined() || role.isNull();
    if ((forEveryone || role == QJsonValue(m_role)) && m_onPermissionsChanged) m_onPermissionsChanged();
}

void StaffSyncService::handleStaffRemoved(const QJsonObject &payload) {
    if (textField(payload, "userId") != m_userId) return;
    confirmRemoval(weak_from_this(), m_storeId, m_userId);
}

// A row without a text name cannot be ruled out, so it counts as this member's role.
void StaffSyncService::handleRoleRowUpdated(const QJsonObject &change) {
    const QJsonObject row = change.value(QStringLiteral("new")).toObject();
    const QJsonValue name = row.value(QStringLiteral("name"));
    const bool unnamed = !name.isString();
    if ((unnamed || roleKey(name.toString()) == roleKey(m_role)) && m_onPermissionsChanged) m_onPermissionsChanged();
}

// The old row may carry few columns. With "user_id" missing, "id" is tried; with neither, the
// server is asked. A missing store_id counts as this store. For member "u1", {"user_id":"u1"}
// calls m_onRemoved at once, {"user_id":"u2"} is ignored and {} leads to confirmRemoval.
void StaffSyncService::handleMemberRowDeleted(const QJsonObject &change) {
    const QJsonObject row = change.value(QStringLiteral("old")).toObject();
    QString deletedUser = textField(row, "user_id");
    if (deletedUser.isEmpty()) deletedUser = textField(row, "id");
    if (deletedUser.isEmpty()) {
        confirmRemoval(weak_from_this(), m_storeId, m_userId);
        return;
    }
    const QJsonValue store = row.value(QStringLiteral("store_id"));
    const bool thisStore = store.isUndefined() || store.isNull() || store == QJsonValue(m_storeId);
    if (deletedUser == m_userId && thisStore && m_onRemoved) m_onRemoved();
}

// The first lock relies on being called from a guarded handler, which holds the service until the
// first suspension. Afterwards the service may be gone or stopped, so it is locked and checked
// again. An offline answer proves nothing and does not count as a removal.
QCoro::Task<> StaffSyncService::confirmRemoval(std::weak_ptr<StaffSyncService> weak, QString storeId, QString userId) {
    UserAuthService *auth = weak.lock()->m_auth;
    const MembershipCheck check = co_await auth->validateActiveMembership(storeId, userId);
    const std::shared_ptr<StaffSyncService> self = weak.lock();
    if (!self || !self->active()) co_return;
    if (!check.isActive && !check.isOffline && self->m_onRemoved) self->m_onRemoved();
}

// A failed query, a missing row or an empty role leaves the member's role as it was. The callback
// gets the stored role even if it equals m_role.
QCoro::Task<> StaffSyncService::confirmRole(std::weak_ptr<StaffSyncService> weak, QString storeId, QString userId) {
    std::optional<QJsonObject> row;
    try {
        const std::shared_ptr<UserAuthRepository> repository = weak.lock()->m_auth->authRepository();
        row = co_await repository->queryStoreMember(storeId, userId);
    } catch (...) {
        qDebug().noquote() << "[StaffSync] role check error:" << errorText(std::current_exception());
        co_return;
    }
    const std::shared_ptr<StaffSyncService> self = weak.lock();
    if (!self || !self->active() || !row) co_return;
    const QString role = textField(*row, "role");
    if (!role.isEmpty() && self->m_onRoleChanged) self->m_onRoleChanged(role);
}
