/*
 * Decides what the home dashboard shows and allows, as plain functions that keep no state beyond
 * constant tables. The grid's ids come from a chain: allowedModules() yields the permission keys,
 * shownModuleIds() filters and sorts the module list by them, withinOpenTabs() drops closed tabs
 * and editModeOrder() merges the result into an order being edited. A tile tap runs
 * needsOpenShift() and shiftGate() first, then isPageRoute() or tabForRoute().
 */
#include "screens/dashboard_rules.h"

#include <algorithm>

#include "core/services/staff_service.h"

namespace dashboard_rules {

namespace {

const QString kOps = QStringLiteral("velt_ops");
const QString kAttendance = QStringLiteral("chamcong");

}  // namespace

// The rows hold permission keys, not module ids, so the tables module appears here as "ban".
QStringList roleDefaultModules(const QString &canonicalRole) {
    static const QHash<QString, QStringList> rows = {
        {QStringLiteral("owner"),
         {"pos", "kho", "kho_pro", "ban", "kitchen", "finance", "report", "loyalty", "staff", "chamcong", "tinhluong",
          "velt_ops", "log_viewer"}},
        // Managers run the channels and the print server, so they reach both hubs.
        {QStringLiteral("manager"),
         {"pos", "kho", "kho_pro", "ban", "kitchen", "finance", "report", "tinhluong", "velt_ops", "log_viewer",
          "bill_printer", "qr_order"}},
        {QStringLiteral("cashier"), {"pos", "ban", "velt_ops", "chamcong", "report", "kho", "kitchen", "bill_printer"}},
        {QStringLiteral("waiter"), {"pos", "ban", "kitchen", "velt_ops", "chamcong", "tinhluong"}},
        {QStringLiteral("kitchen"), {"kitchen", "velt_ops", "chamcong"}},
        {QStringLiteral("stock"), {"kho", "kho_pro", "velt_ops", "chamcong"}},
    };
    const auto it = rows.constFind(canonicalRole);
    return it != rows.constEnd() ? *it : rows.value(QStringLiteral("cashier"));
}

std::optional<QString> permissionKeyOf(const QString &moduleId) {
    if (moduleId == QLatin1String("table")) return QStringLiteral("ban");
    static const QSet<QString> same = {"pos",      "kho",      "finance",   "kitchen",  "report",
                                       "loyalty",  "staff",    "chamcong",  "kho_pro",  "tinhluong",
                                       "velt_ops", "log_viewer", "bill_printer", "qr_order"};
    if (same.contains(moduleId)) return moduleId;
    return std::nullopt;
}

std::optional<StoreRoleKey> permissionKeyFor(const std::optional<SessionData> &session) {
    if (!session || session->isOwner || !session->storeId) return std::nullopt;
    return StoreRoleKey{*session->storeId, session->role};
}

std::optional<QStringList> allowedModules(const std::optional<SessionData> &session,
                                          const AsyncValue<QStringList> *lookup) {
    // Past this test the session is known to exist, so it can be dereferenced below without
    // another check.
    if (!permissionKeyFor(session)) return std::nullopt;
    // A loaded list that is empty still replaces the defaults; the member then keeps just the keys
    // added below.
    QStringList keys = lookup && lookup->valueOrNull() ? *lookup->valueOrNull()
                                                       : roleDefaultModules(StaffService::canonicalRole(session->role));
    if (!keys.contains(kOps)) keys << kOps;
    // Gated staff clock out where they clocked in, whatever their role lists.
    if (!isManagementView(session) && !keys.contains(kAttendance)) keys << kAttendance;
    return keys;
}

QStringList shownModuleIds(const QList<ModuleConfig> &modules, const std::optional<SessionData> &session,
                           const std::optional<QStringList> &allowed, const QSet<QString> &tileIds) {
    const bool owner = session && session->isOwner;
    QList<ModuleConfig> kept;
    for (const ModuleConfig &m : modules) {
        if (!tileIds.contains(m.id) || !m.isActive) continue;
        if (m.id == QLatin1String("chain") && !owner) continue;
        if (allowed) {
            const std::optional<QString> key = permissionKeyOf(m.id);
            if (!key || !allowed->contains(*key)) continue;
        }
        // Duplicates are tested after the other filters, so a switched-off first entry does not
        // block a later active one with the same id.
        if (std::any_of(kept.cbegin(), kept.cend(), [&](const ModuleConfig &k) { return k.id == m.id; })) continue;
        kept << m;
    }
    // Equal positions keep the order of the incoming list: a, b, c at 2, 1, 1 become b, c, a.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const ModuleConfig &a, const ModuleConfig &b) { return a.position < b.position; });
    QStringList ids;
    for (const ModuleConfig &m : kept) ids << m.id;
    return ids;
}

QStringList withinOpenTabs(const QStringList &shown, const QHash<QString, QString> &routeOfId, const QSet<int> &openTabs) {
    QStringList out;
    for (const QString &id : shown) {
        // An id without a route yields an empty string, which has no tab, so it stays, as do
        // routes that open as pages.
        const std::optional<int> tab = tabForRoute(routeOfId.value(id));
        if (!tab || openTabs.contains(*tab)) out << id;
    }
    return out;
}

QStringList editModeOrder(QStringList order, const QStringList &shown, const QSet<QString> &removedThisEdit) {
    // With order kho, pos, shown pos, finance, table, and table removed in this edit, kho leaves,
    // finance joins and table stays out: pos, finance.
    order.erase(std::remove_if(order.begin(), order.end(), [&](const QString &id) { return !shown.contains(id); }),
                order.end());
    for (const QString &id : shown)
        if (!order.contains(id) && !removedThisEdit.contains(id)) order << id;
    return order;
}

bool isManagementView(const std::optional<SessionData> &session) {
    if (!session || session->isOwner) return true;
    return session->role == QLatin1String("owner") || session->role == QLatin1String("manager") ||
           session->role.toLower() == QStringLiteral("quản lý");
}

bool needsOpenShift(const std::optional<SessionData> &session, const QString &route) {
    // The attendance route is exempt because that is where a shift gets opened; gating it would
    // lock staff out for good.
    return session && !isManagementView(session) && route != QLatin1String("/chamcong");
}

ShiftGate shiftGate(const AsyncValue<std::optional<QJsonObject>> &openShift) {
    if (openShift.isLoading()) return ShiftGate::Checking;
    const std::optional<QJsonObject> *shift = openShift.valueOrNull();
    // A failed lookup and a loaded answer without a shift both lock.
    return shift && shift->has_value() ? ShiftGate::Open : ShiftGate::Locked;
}

std::optional<int> tabForRoute(const QString &route) {
    // These numbers must match the shell's tab indices; 6 is absent because the settings button
    // uses it.
    static const QHash<QString, int> tabs = {
        {"/pos", 1},      {"/kho", 2},     {"/finance", 3},  {"/loyalty", 4},    {"/report", 5},   {"/table", 7},
        {"/kitchen", 8},  {"/staff", 9},   {"/chamcong", 10}, {"/kho_pro", 11},  {"/tinhluong", 12},
        {"/log_viewer", 14},
    };
    const auto it = tabs.constFind(route);
    if (it == tabs.constEnd()) return std::nullopt;
    return *it;
}

bool isPageRoute(const QString &route) {
    static const QSet<QString> pages = {"/bill_printer", "/velt_ops", "/qr_order", "/chain"};
    return pages.contains(route);
}

bool resumeReloadDue(const std::optional<QDateTime> &lastReloadAt, const QDateTime &now, bool editing) {
    if (editing) return false;
    // After a reload at 10:00:00.000, a return at 10:00:04.999 is too early and one at
    // 10:00:05.000 reloads. Without an earlier reload it is due at once.
    return !lastReloadAt || lastReloadAt->msecsTo(now) >= kResumeReloadGapMs;
}

bool roleChangeConcerns(const QJsonObject &newRow, const QString &ownRole) {
    const QJsonValue name = newRow.value(QStringLiteral("name"));
    // A row that does not say which role changed may be the member's own, so it counts.
    if (!name.isString()) return true;
    return name.toString().trimmed().toLower() == ownRole.trimmed().toLower();
}

QString headerDate(const QDate &date) {
    static const QStringList days = {"Thứ 2", "Thứ 3", "Thứ 4", "Thứ 5", "Thứ 6", "Thứ 7", "Chủ nhật"};
    // Qt numbers Monday 1 to Sunday 7, so Sunday takes index 6.
    return days.value(date.dayOfWeek() - 1) + QStringLiteral(", ") + date.toString(QStringLiteral("dd/MM/yyyy"));
}

QString stockQuantity(Decimal quantity) {
    if (quantity.isWhole()) return QString::number(quantity.roundToWhole());
    // Rounding can reach a whole number and still show its decimal: 2.96 becomes "3.0", while an
    // exact 3 gives "3".
    return QString::number(quantity.roundedTo(1).toDouble(), 'f', 1);
}

}  // namespace dashboard_rules
