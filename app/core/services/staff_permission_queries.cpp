// The permission operations of StaffService that read and write the back end. Reads run one
// after another; every evaluation reads afresh (the observable set keeps the last result).
#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>

#include "core/models/staff_role_rules.h"
#include "core/services/postgrest_query.h"
#include "core/services/staff_service.h"
#include "core/services/supabase_client.h"
#include "core/services/staff_sync_broadcasts.h"
#include "core/utils/app_error.h"
#include "core/utils/await_guard.h"

namespace {

// The setting's value is a text that holds JSON: the one key pos.checkout is stored as
// ["pos.checkout"]. strictTextArray reads this form back.
QString jsonArrayText(const QStringList &keys) {
    return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(keys)).toJson(QJsonDocument::Compact));
}

// A stored editor list must be a JSON array of texts; anything else is a failure of the read.
QStringList strictTextArray(const QJsonValue &value) {
    // Accepts both a real JSON array and a text holding one. An empty array gives an empty list,
    // while an empty text does not parse and throws. One item of another kind, as in ["a", 1],
    // fails the whole list rather than being dropped.
    QJsonArray items;
    if (value.isArray()) {
        items = value.toArray();
    } else {
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(value.toString().toUtf8(), &error);
        if (!value.isString() || error.error != QJsonParseError::NoError || !doc.isArray())
            throw AppException(QStringLiteral("action_perms value is not a JSON array"));
        items = doc.array();
    }
    QStringList out;
    for (const QJsonValue &v : items) {
        if (!v.isString()) throw AppException(QStringLiteral("action_perms value holds a non-text item"));
        out << v.toString();
    }
    return out;
}

QJsonObject settingRow(const QString &storeId, const QString &key, const QString &value) {
    return QJsonObject{{QStringLiteral("store_id"), storeId}, {QStringLiteral("key"), key}, {QStringLiteral("value"), value}};
}

// The audit detail carries the allowed actions as they were saved; a deny list saved with them is
// not part of it.
QJsonObject permissionChangeDetail(const QString &role, const QStringList &actions) {
    return QJsonObject{{QStringLiteral("role"), role}, {QStringLiteral("actions"), QJsonArray::fromStringList(actions)}};
}

}  // namespace

// Uses m_db without a check, so callers test for a client first. No row and a null value both give
// none, but an empty text or empty array counts as stored, and callers treat the two differently.
// A failed request throws instead of looking like an absent setting.
QCoro::Task<std::optional<QJsonValue>> StaffService::readSetting(QString storeId, QString key) const {
    PostgrestQuery query = m_db->from(QStringLiteral("app_settings"));
    query.select(QStringLiteral("value"))
        .eq(QStringLiteral("store_id"), storeId)
        .eq(QStringLiteral("key"), key)
        .limit(1)
        .maybeSingle();
    const PostgrestResponse response = co_await query.execute();
    if (!response.data.isObject()) co_return std::nullopt;
    const QJsonValue value = response.data.toObject().value(QStringLiteral("value"));
    if (value.isNull() || value.isUndefined()) co_return std::nullopt;
    co_return value;
}

// Tries the store's role rows, then the member's own row, then the "perm_" settings, and last the
// built-in modules. The first list that is not empty wins; lists are not merged. Each source has
// its own handler, so a failed read moves on to the next source instead of ending the search.
QCoro::Task<QStringList> StaffService::getModulePermissions(QString storeId, QString role,
                                                            std::optional<QString> userId) const {
    SupabaseClient *const db = m_db;  // the service may be its caller's temporary
    const AwaitGuard guard(db);
    const QString canonical = canonicalRole(role);
    if (!db) co_return builtInModules(canonical);
    // Called before the first wait, since `this` may be gone after one.
    setStoreHeader(storeId);
    try {
        try {
            PostgrestQuery query = db->from(QStringLiteral("store_roles"));
            query.select(QStringLiteral("name, modules")).eq(QStringLiteral("store_id"), storeId);
            const PostgrestResponse response = co_await query.execute();
            const QString lowered = role.toLower();
            for (const QJsonValue &v : response.data.toArray()) {
                const QJsonObject row = v.toObject();
                const QString name = row.value(QStringLiteral("name")).toString();
                // A row matches on its exact trimmed name, on the same canonical role, or on the
                // name without regard to case, so "BAR" matches the role "bar". A matching row
                // with an empty module list does not end the loop; a later match can still supply
                // one.
                const bool matches = name.trimmed() == role || canonicalRole(name) == canonical || name.toLower() == lowered;
                if (!matches) continue;
                const QStringList modules = parseModules(row.value(QStringLiteral("modules")));
                if (!modules.isEmpty()) co_return modules;
            }
        } catch (...) {
            qDebug().noquote() << "[StaffService] store role modules unreadable:" << errorText(std::current_exception());
        }
        // Callers that ask about a role in general, such as getActionPermissions, pass no user and
        // skip this source.
        if (userId && !userId->isEmpty()) {
            try {
                // Checked inside the try: if it throws, the handler below takes it, and the next
                // source makes its own check before it uses db.
                guard.require();
                PostgrestQuery query = db->from(QStringLiteral("staff_members"));
                query.select(QStringLiteral("modules"))
                    .eq(QStringLiteral("id"), *userId)
                    .eq(QStringLiteral("store_id"), storeId)
                    .limit(1)
                    .maybeSingle();
                const PostgrestResponse response = co_await query.execute();
                if (response.data.isObject()) {
                    const QStringList modules = parseModules(response.data.toObject().value(QStringLiteral("modules")));
                    if (!modules.isEmpty()) co_return modules;
                }
            } catch (...) {
            }
        }
        try {
            guard.require();
            // Asks for both spellings in one request. For a role already in canonical form the two
            // keys are equal, which does no harm in an "in" filter.
            const QJsonArray keys{QStringLiteral("perm_") + role, QStringLiteral("perm_") + canonical};
            PostgrestQuery query = db->from(QStringLiteral("app_settings"));
            query.select(QStringLiteral("value")).eq(QStringLiteral("store_id"), storeId).in(QStringLiteral("key"), keys);
            const PostgrestResponse response = co_await query.execute();
            for (const QJsonValue &v : response.data.toArray()) {
                const QStringList modules = parseModules(v.toObject().value(QStringLiteral("value")));
                if (!modules.isEmpty()) co_return modules;
            }
        } catch (...) {
        }
    } catch (...) {
        qDebug().noquote() << "[StaffService] getModulePermissions error:" << errorText(std::current_exception());
    }
    co_return builtInModules(canonical);
}

// The suffixes are in order of precedence: the first one with a stored value decides, even if that
// value is an empty list, and later ones are not read. With A stored as [] and B as ["x"], the
// result comes from A alone. A failed read is thrown to the caller, so it cannot pass for "nothing
// denied".
QCoro::Task<QStringList> StaffService::loadDeniedActions(QString storeId, QStringList suffixes) const {
    SupabaseClient *const db = m_db;  // the service may be its caller's temporary
    const AwaitGuard guard(db);
    // A copy over the same client, kept in the coroutine frame: readSetting reads m_db through its
    // object, which must still exist after a wait.
    const StaffService service(db);  // for the steps after a wait
    if (!db) co_return QStringList();
    for (const QString &suffix : suffixes) {
        // Each round follows the wait of the one before, so the client is checked again each time.
        guard.require();
        const QString key = deniedActionsKey(suffix);
        const std::optional<QJsonValue> value = co_await service.readSetting(storeId, key);
        if (value) co_return parseActionPermissions(*value);
    }
    co_return QStringList();
}

// What one member may do now: the stored allow list joined with the keys derived from modules,
// less the denied ones. Any failure that reaches the outer handler gives an empty list, so an
// error grants nothing; getActionPermissions falls back to a guessed list instead.
QCoro::Task<QStringList> StaffService::getEffectiveActionPermissions(bool isOwner, QString storeId,
                                                                     QString userId) const {
    SupabaseClient *const db = m_db;  // the service may be its caller's temporary
    const AwaitGuard guard(db);
    const StaffService service(db);  // for the steps after a wait
    // Comes before the client test, so an owner keeps every action even without a back end.
    if (isOwner) co_return allActionKeys();
    if (!db) co_return QStringList();
    setStoreHeader(storeId);
    try {
        PostgrestQuery memberQuery = db->from(QStringLiteral("store_members"));
        memberQuery.select(QStringLiteral("role"))
            .eq(QStringLiteral("store_id"), storeId)
            .eq(QStringLiteral("user_id"), userId)
            .limit(1)
            .maybeSingle();
        const PostgrestResponse member = co_await memberQuery.execute();
        const QString role =
            member.data.isObject() ? member.data.toObject().value(QStringLiteral("role")).toString().trimmed() : QString();
        // Someone without a membership row in this store, or with a blank role there, gets no
        // actions.
        if (role.isEmpty()) co_return QStringList();
        const QString canonical = canonicalRole(role);
        // Owners and managers return before the deny lists are read, so a stored deny list has no
        // effect on them here.
        if (staff_role_rules::isOwnerOrManager(canonical)) co_return allActionKeys();

        guard.require();
        PostgrestQuery namesQuery = db->from(QStringLiteral("store_roles"));
        namesQuery.select(QStringLiteral("name")).eq(QStringLiteral("store_id"), storeId).order(QStringLiteral("name"), false);
        const PostgrestResponse names = co_await namesQuery.execute();
        QStringList roleNames;
        for (const QJsonValue &v : names.data.toArray()) roleNames << v.toObject().value(QStringLiteral("name")).toString().trimmed();

        // One list of suffixes serves both the deny and the allow lookups, so the two follow the
        // same precedence.
        const QStringList suffixes = roleSettingKeys(role, roleNames);
        guard.require();
        const QStringList deny = co_await service.loadDeniedActions(storeId, suffixes);
        guard.require();
        // This call handles its own read errors and falls back to built-in modules, so trouble
        // there does not end the evaluation, unlike a failed read of a deny or allow list.
        const QStringList modules = co_await service.getModulePermissions(storeId, role, userId);
        const QStringList derived = deriveActionPermsFromModules(modules, role);

        // The first suffix with a stored allow list settles the result. That list may be empty and
        // still wins over later suffixes; the derived keys are added to it in either case.
        for (const QString &suffix : suffixes) {
            guard.require();
            const QString key = allowedActionsKey(suffix);
            const std::optional<QJsonValue> stored = co_await service.readSetting(storeId, key);
            if (!stored) continue;
            QStringList result = parseActionPermissions(*stored);
            staff_role_rules::addKeys(result, derived);
            // The text test catches store-made role names that have no cashier key of their own:
            // "Thu ngân ca tối" contains "thu ngân" once lowered.
            const bool cashier = canonical == QLatin1String("cashier") || role.toLower().contains(QStringLiteral("thu ngân"));
            // Checkout goes with the "pos" and "ban" modules and with cashiers even when the
            // stored list lacks it. The deny list is applied after these additions, so it covers
            // them too.
            if (modules.contains(QStringLiteral("pos")) || modules.contains(QStringLiteral("ban")) || cashier)
                staff_role_rules::addKeys(result, {QStringLiteral("pos.checkout")});
            if (modules.contains(QStringLiteral("bill_printer")) || cashier)
                staff_role_rules::addKeys(result, {QStringLiteral("printer.manage_server")});
            co_return applyActionDeny(result, deny);
        }
        // Reached when no suffix has a stored allow list. The built-in actions serve only when the
        // modules yield nothing.
        if (derived.isEmpty()) co_return applyActionDeny(builtInActions(canonical), deny);
        co_return applyActionDeny(derived, deny);
    } catch (...) {
        qDebug().noquote() << "[StaffService] getEffectiveActionPermissions error:" << errorText(std::current_exception());
    }
    co_return QStringList();
}

// What a role may do, without regard to one member. The allow list is looked up under this exact
// role alone, while getEffectiveActionPermissions goes through all the suffixes.
QCoro::Task<QStringList> StaffService::getActionPermissions(QString storeId, QString role) const {
    SupabaseClient *const db = m_db;  // the service may be its caller's temporary
    const AwaitGuard guard(db);
    const StaffService service(db);  // for the steps after a wait
    const QString canonical = canonicalRole(role);
    if (staff_role_rules::isOwnerOrManager(canonical)) co_return allActionKeys();
    if (!db) co_return guessDefaultPermsForRole(role);
    try {
        const QString key = allowedActionsKey(role);
        const std::optional<QJsonValue> stored = co_await service.readSetting(storeId, key);
        guard.require();
        const QStringList modules = co_await service.getModulePermissions(storeId, role);
        const QStringList derived = deriveActionPermsFromModules(modules, role);
        guard.require();
        // Without the store's role names, the deny suffixes come from the role alone.
        const QStringList denyKeys = roleSettingKeys(role, QStringList());
        const QStringList deny = co_await service.loadDeniedActions(storeId, denyKeys);
        if (stored) {
            // Stricter than the parse in getEffectiveActionPermissions: a malformed value throws,
            // and the guessed list is returned. The correction below therefore starts from a list
            // that was read in full and cannot overwrite a value that did not parse.
            QStringList actions = strictTextArray(*stored);
            const QString checkout = QStringLiteral("pos.checkout");
            // A cashier's list without checkout is completed unless checkout is explicitly denied.
            if (canonical == QLatin1String("cashier") && !actions.contains(checkout) && !deny.contains(checkout)) {
                actions << checkout;
                // Not awaited, so the caller gets its answer without waiting for the save. It
                // stands before the derived keys are added, so the saved list is the stored one
                // plus checkout and does not freeze keys that follow from the modules.
                if (guard) storeCorrectedList(service, actions, role, storeId);  // runs on
            }
            staff_role_rules::addKeys(actions, derived);
            co_return applyActionDeny(actions, deny);
        }
        if (!derived.isEmpty()) co_return applyActionDeny(derived, deny);
        co_return guessDefaultPermsForRole(role);
    } catch (...) {
        qDebug().noquote() << "[StaffService] getActionPermissions error:" << errorText(std::current_exception());
    }
    co_return guessDefaultPermsForRole(role);
}

// The parameters are values because the caller does not wait: the service copy and the texts live
// in this coroutine's frame until the save ends. No deny list is passed, so the deny row stays as
// it is and a failed save is logged, not thrown.
QCoro::Task<> StaffService::storeCorrectedList(StaffService service, QStringList actions, QString role,
                                               QString storeId) {
    co_await service.setActionPermissions(actions, role, storeId);
}

// `denied` selects the mode. Without it, the allow list alone is written and a failure is logged.
// With it, even as an empty list, the deny row is written too and a failure is rethrown, so the
// caller learns of it. The role "owner" is left out, as are calls without a client.
QCoro::Task<> StaffService::setActionPermissions(QStringList actions, QString role, QString storeId,
                                                 QString changedByUserId, std::optional<QStringList> denied) const {
    SupabaseClient *const db = m_db;  // the service may be its caller's temporary
    const AwaitGuard guard(db);
    const StaffService service(db);  // for the steps after a wait
    if (!db || role == QLatin1String("owner")) co_return;
    std::exception_ptr failure;
    try {
        const QJsonObject allowRow = settingRow(storeId, allowedActionsKey(role), jsonArrayText(actions));
        PostgrestQuery allow = db->from(QStringLiteral("app_settings"));
        // The conflict key is store and setting key together, so saving again replaces the value
        // of the existing row instead of adding a second one.
        allow.upsert(allowRow, QStringLiteral("store_id,key"));
        co_await allow.execute();
        if (denied) {
            const QJsonObject denyRow = settingRow(storeId, deniedActionsKey(role), jsonArrayText(*denied));
            guard.require();
            PostgrestQuery deny = db->from(QStringLiteral("app_settings"));
            deny.upsert(denyRow, QStringLiteral("store_id,key"));
            co_await deny.execute();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        qDebug().noquote() << "[StaffService] setActionPermissions error:" << errorText(failure);
        // Nothing changed that others should hear of or the audit should record.
        if (denied) std::rethrow_exception(failure);
        co_return;
    }
    const QJsonObject detail = permissionChangeDetail(role, actions);
    // Tested as a condition and not with require(): the lists are already saved, so a client that
    // has gone away ends the work quietly and is not reported as a failed save.
    if (!guard) co_return;
    const QString action = QStringLiteral("action_perm_change");
    // The audit entry is awaited before the broadcast starts, and the guard is tested once more
    // after that wait because the broadcast uses db.
    co_await service.logPermChange(action, changedByUserId, detail, storeId);
    if (guard) StaffSyncBroadcasts::broadcastPermsChanged(db, role, storeId);  // runs on
}
