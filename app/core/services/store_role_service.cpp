/*
 * Reads, creates, changes and deletes a store's roles through separate back-end requests, and
 * carries name and module changes over to the two member tables. No transaction joins the
 * requests, so their order matters: an update writes the role row before the members' copies,
 * while a deletion moves the members before it removes the row. The writing coroutines copy the
 * client pointer before their first wait and check the guard before they use the client again.
 */
#include "core/services/store_role_service.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>

#include "core/services/postgrest_query.h"
#include "core/services/staff_service.h"
#include "core/services/supabase_client.h"
#include "core/utils/app_error.h"
#include "core/utils/await_guard.h"
#include "core/clock/clock.h"

namespace {

// Gives the list as compact JSON text, for example ["pos","ban"], or [] for an empty list; the
// columns receive this string, not a JSON array.
QString modulesText(const QStringList &modules) {
    return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(modules)).toJson(QJsonDocument::Compact));
}

// Compares the canonical form, so a display name that stands for one of the two keys is recognised
// as well.
bool isOwnerOrManagerRole(const QString &role) {
    const QString c = StaffService::canonicalRole(role);
    return c == QLatin1String("owner") || c == QLatin1String("manager");
}

// Takes everything by value because createRole does not wait for it: this frame must own its data
// after the caller's frame has gone.
QCoro::Task<> storeFirstPermissions(StaffService staff, QString name, QString storeId) {
    // Named: GCC 12 destroys a temporary argument of a co_await expression twice.
    const QStringList defaults = StaffService::guessDefaultPermsForRole(name);
    co_await staff.setActionPermissions(defaults, name, storeId);
}

}  // namespace

// Keeps the caller's order, so the list should arrive sorted by preference. From "manager",
// "kitchen" it skips the first and answers "kitchen".
std::optional<QString> StoreRoleService::pickFallbackRole(const QStringList &roleNames) {
    for (const QString &name : roleNames) {
        if (!isOwnerOrManagerRole(name)) return name;
    }
    return std::nullopt;
}

QCoro::Task<QList<StoreRole>> StoreRoleService::getRoles(QString storeId) const {
    if (!m_db) co_return QList<StoreRole>();
    try {
        // The header goes into the client's shared REST headers and stays there for later table
        // requests. A failure to set it does not stop the query.
        m_db->setRestHeader(QStringLiteral("x-store-id"), storeId);
    } catch (...) {
    }
    try {
        PostgrestQuery query = m_db->from(QStringLiteral("store_roles"));
        query.select()
            .eq(QStringLiteral("store_id"), storeId)
            .order(QStringLiteral("sort_order"), false)
            .order(QStringLiteral("created_at"), false);
        const PostgrestResponse response = co_await query.execute();
        QList<StoreRole> roles;
        // An answer that is not an array gives an empty list here, without an error.
        for (const QJsonValue &row : response.data.toArray()) roles << StoreRole::fromMap(row.toObject());
        co_return roles;
    } catch (...) {
        qDebug().noquote() << "[StoreRoleService] getRoles error:" << errorText(std::current_exception());
    }
    co_return QList<StoreRole>();
}

// Answers nullopt only when there is no client; a refused insert is thrown to the caller.
QCoro::Task<std::optional<StoreRole>> StoreRoleService::createRole(QString color, QString icon, QStringList modules,
                                                                   QString name, QString storeId) const {
    SupabaseClient *const db = m_db;  // the service may be its caller's temporary
    const AwaitGuard guard(db);
    if (!db) co_return std::nullopt;
    StoreRole role;
    try {
        const QJsonObject row{{QStringLiteral("store_id"), storeId},
                              {QStringLiteral("name"), name.trimmed()},
                              {QStringLiteral("icon"), icon},
                              {QStringLiteral("color"), color},
                              {QStringLiteral("modules"), modulesText(modules)}};
        PostgrestQuery query = db->from(QStringLiteral("store_roles"));
        // Asks for the inserted row back, so the result is built from what the back end stored and
        // not from the arguments.
        query.insert(row).select().single();
        const PostgrestResponse response = co_await query.execute();
        role = StoreRole::fromMap(response.data.toObject());
    } catch (const PostgrestException &e) {
        // 23505 is PostgreSQL's code for a unique violation; it becomes a message for the user,
        // and other refusals pass on unchanged.
        if (e.code() == QLatin1String("23505"))
            throw AppException(QStringLiteral("Tên vai trò \"") + name + QStringLiteral("\" đã tồn tại"));
        throw;
    }
    // The task is neither awaited nor kept: QCoro starts a coroutine at once and lets it finish
    // after its Task is dropped. The caller gets the role without waiting, and a failure to store
    // the permissions does not reach it. If the client went away during the insert, this step is
    // skipped.
    if (guard) storeFirstPermissions(StaffService(db), role.name, storeId);  // runs on
    co_return role;
}

// The modules are always overwritten, while name, icon and color change only when given.
QCoro::Task<> StoreRoleService::updateRole(QStringList modules, QString roleId, std::optional<QString> name,
                                           std::optional<QString> icon, std::optional<QString> color) const {
    SupabaseClient *const db = m_db;  // the service may be its caller's temporary
    const AwaitGuard guard(db);
    if (!db) co_return;
    const QString modulesValue = modulesText(modules);
    QJsonObject change{{QStringLiteral("modules"), modulesValue}};
    if (name) change.insert(QStringLiteral("name"), name->trimmed());
    if (icon) change.insert(QStringLiteral("icon"), *icon);
    if (color) change.insert(QStringLiteral("color"), *color);

    // Read before the update, because afterwards the old name could no longer be found and members
    // carrying it could not be matched. If this lookup fails, the role row is still updated but
    // the copies are left alone.
    std::optional<QString> oldName;
    std::optional<QString> storeId;
    try {
        PostgrestQuery query = db->from(QStringLiteral("store_roles"));
        query.select(QStringLiteral("name, store_id")).eq(QStringLiteral("id"), roleId).limit(1).maybeSingle();
        const PostgrestResponse response = co_await query.execute();
        if (response.data.isObject()) {
            const QJsonObject row = response.data.toObject();
            if (row.value(QStringLiteral("name")).isString()) oldName = row.value(QStringLiteral("name")).toString();
            if (row.value(QStringLiteral("store_id")).isString()) storeId = row.value(QStringLiteral("store_id")).toString();
        }
    } catch (...) {
    }

    guard.require();
    PostgrestQuery update = db->from(QStringLiteral("store_roles"));
    update.update(change).eq(QStringLiteral("id"), roleId);
    co_await update.execute();

    // The name the role has after the update: renaming "Bếp" to " Bếp 2 " gives "Bếp 2", and
    // without a new name the stored one is used.
    const std::optional<QString> target = name ? std::optional<QString>(name->trimmed()) : oldName;
    if (!target || !storeId) co_return;
    // The module copies first: they reach the members already carrying the new name; those the
    // rename below moves keep their copy until the next edit (the lookup reads the role itself).
    try {
        const QJsonObject copy{{QStringLiteral("modules"), modulesValue}, {QStringLiteral("updated_at"), Clock::nowMs()}};
        guard.require();
        PostgrestQuery query = db->from(QStringLiteral("staff_members"));
        query.update(copy).eq(QStringLiteral("store_id"), *storeId).eq(QStringLiteral("role"), *target);
        co_await query.execute();
    } catch (...) {
        qDebug().noquote() << "[StoreRoleService] staff module copy failed:"
                           << errorText(std::current_exception());
    }
    // Has its own try block, so a failed copy to staff_members does not keep store_members from
    // getting the modules.
    try {
        const QJsonObject copy{{QStringLiteral("modules"), modulesValue}};
        guard.require();
        PostgrestQuery query = db->from(QStringLiteral("store_members"));
        query.update(copy).eq(QStringLiteral("store_id"), *storeId).eq(QStringLiteral("role"), *target);
        co_await query.execute();
    } catch (...) {
    }
    // Without a new name, or with one equal to the old, no member has to move.
    if (!name || !oldName || *oldName == *target) co_return;
    // Both renames share one try block, so store_members is renamed only after staff_members has
    // succeeded.
    try {
        const QJsonObject renamed{{QStringLiteral("role"), *target}, {QStringLiteral("updated_at"), Clock::nowMs()}};
        guard.require();
        PostgrestQuery staff = db->from(QStringLiteral("staff_members"));
        staff.update(renamed).eq(QStringLiteral("store_id"), *storeId).eq(QStringLiteral("role"), *oldName);
        co_await staff.execute();
        const QJsonObject memberRenamed{{QStringLiteral("role"), *target}};
        guard.require();
        PostgrestQuery members = db->from(QStringLiteral("store_members"));
        members.update(memberRenamed).eq(QStringLiteral("store_id"), *storeId).eq(QStringLiteral("role"), *oldName);
        co_await members.execute();
    } catch (...) {
    }
}

// Unlike updateRole, lets every failure reach the caller. The role row goes last, so a failure on
// the way leaves it in place and the deletion can be started again.
QCoro::Task<> StoreRoleService::deleteRole(QString roleId, QString roleName, QString storeId) const {
    SupabaseClient *const db = m_db;  // the service may be its caller's temporary
    const AwaitGuard guard(db);
    if (!db) co_return;
    // Leaves out the role being deleted, which could otherwise be picked as its own replacement.
    // The sort order decides which remaining role comes first.
    PostgrestQuery others = db->from(QStringLiteral("store_roles"));
    others.select(QStringLiteral("name"))
        .eq(QStringLiteral("store_id"), storeId)
        .neq(QStringLiteral("id"), roleId)
        .order(QStringLiteral("sort_order"), false);
    const PostgrestResponse remaining = co_await others.execute();
    QStringList names;
    for (const QJsonValue &v : remaining.data.toArray()) {
        // Blank names are dropped, as members could not be usefully moved to them.
        const QString n = v.toObject().value(QStringLiteral("name")).toString().trimmed();
        if (!n.isEmpty()) names << n;
    }
    const std::optional<QString> fallback = pickFallbackRole(names);
    if (!fallback)
        throw AppException(QStringLiteral("Không còn vai trò thường để chuyển nhân viên sang — hãy đổi vai trò cho "
                                          "từng nhân viên trước khi xoá."));

    // Members may carry the built-in key the name stands for ("kitchen" for "Bếp") unless another
    // role still stands for it.
    QStringList moving{roleName};
    const QString canonical = StaffService::canonicalRole(roleName);
    // A canonical form that differs from the lowercased name means the name was mapped to a
    // built-in key. "Bếp" gives "kitchen", which is not "bếp", so members with either value are
    // moved, provided no remaining role also maps to "kitchen". A role named "Kitchen" matches its
    // own key, so only "Kitchen" itself is moved.
    const bool builtIn = canonical != roleName.toLower().trimmed();
    const bool keyStillServed = std::any_of(names.begin(), names.end(), [&canonical](const QString &n) {
        return StaffService::canonicalRole(n) == canonical;
    });
    if (builtIn && !keyStillServed) moving << canonical;
    const QJsonArray movingValues = QJsonArray::fromStringList(moving);

    const QJsonObject staffChange{{QStringLiteral("role"), *fallback}, {QStringLiteral("updated_at"), Clock::nowMs()}};
    guard.require();
    PostgrestQuery staff = db->from(QStringLiteral("staff_members"));
    staff.update(staffChange).eq(QStringLiteral("store_id"), storeId).in(QStringLiteral("role"), movingValues);
    co_await staff.execute();

    const QJsonObject memberChange{{QStringLiteral("role"), *fallback}};
    guard.require();
    PostgrestQuery members = db->from(QStringLiteral("store_members"));
    members.update(memberChange)
        .eq(QStringLiteral("store_id"), storeId)
        .eq(QStringLiteral("is_owner"), false)
        .in(QStringLiteral("role"), movingValues);
    co_await members.execute();

    guard.require();
    // Removing the row before the moves would leave members with a role that no longer exists if a
    // move then failed.
    PostgrestQuery removal = db->from(QStringLiteral("store_roles"));
    removal.remove().eq(QStringLiteral("id"), roleId);
    co_await removal.execute();
}
