/*
 * Decides which shell tabs a member may use, from a fixed table of tabs and the member's role.
 * Access is settled in two steps: navBarTabsForRole turns the role, the store's own roles and the
 * action permissions into a set of allowed indexes, and enabledTabs then drops those whose module
 * is switched off. The clock-in gate and the payroll choice are separate questions, answered from
 * the session alone. All functions are static and keep no state between calls beyond constant
 * tables.
 */
#include "core/providers/shell_tabs.h"

#include <QDebug>
#include <QHash>
#include <QStringList>
#include <algorithm>

#include "core/services/staff_service.h"
#include "core/services/session_data.h"

namespace {

// The pointers refer to string literals, so the table owns nothing. The label is UTF-16 for its
// Vietnamese text; the other two are plain ASCII and are read with fromLatin1.
struct TabInfo {
    const char16_t *label;
    const char *icon;
    const char *moduleKey;
};

// A row's position is its tab index, so rows must keep their order: the number literals below and
// the saved navigation slots depend on it. An empty module key marks a tab that no module can
// switch off.
const TabInfo kTabs[ShellTabs::kCount] = {
    {u"Trang chủ", "home", ""},
    {u"Bán hàng", "shopping_cart", "pos"},
    {u"Kho", "inventory_2", "kho"},
    {u"Thu Chi", "account_balance_wallet", "finance"},
    {u"Khách Hàng - Giảm Giá - Khuyến mãi", "loyalty", "loyalty"},
    {u"Báo cáo", "bar_chart", "report"},
    {u"Cài đặt", "settings", ""},
    {u"Bàn", "table_restaurant", "table"},
    {u"Bếp", "local_fire_department", "kitchen"},
    {u"Nhân viên", "badge", "staff"},
    {u"Chấm công", "fingerprint", "chamcong"},
    {u"Kho CN", "restaurant_menu", "kho_pro"},
    {u"Tính lương", "payments", "tinhluong"},
    {u"Vận Hành", "checklist", "velt_ops"},
    {u"Nhật ký", "history_edu", "log_viewer"},
};

// The table lookups below go through this test, so an index such as -1 gives an empty string
// instead of a read outside the array.
bool validTab(int tab) { return tab >= 0 && tab < ShellTabs::kCount; }

// QSet has no fixed iteration order, so the indexes are sorted to keep log lines comparable: 13, 0
// and 6 print as {0, 6, 13}.
QString describe(const QSet<int> &tabs) {
    QList<int> sorted(tabs.begin(), tabs.end());
    std::sort(sorted.begin(), sorted.end());
    QStringList parts;
    for (int t : sorted) parts << QString::number(t);
    return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
}

}  // namespace

QString ShellTabs::label(int tab) { return validTab(tab) ? QString::fromUtf16(kTabs[tab].label) : QString(); }

QString ShellTabs::iconName(int tab) { return validTab(tab) ? QString::fromLatin1(kTabs[tab].icon) : QString(); }

QString ShellTabs::moduleKeyOfTab(int tab) {
    return validTab(tab) ? QString::fromLatin1(kTabs[tab].moduleKey) : QString();
}

int ShellTabs::tabOfRoleModule(const QString &moduleKey) {
    // Not an exact inverse of moduleKeyOfTab: "ban" and "table" both open tab 7, while tab 7
    // answers only "table".
    static const QHash<QString, int> map{
        {QStringLiteral("pos"), 1},       {QStringLiteral("kho"), 2},       {QStringLiteral("finance"), 3},
        {QStringLiteral("loyalty"), 4},   {QStringLiteral("report"), 5},    {QStringLiteral("ban"), 7},
        {QStringLiteral("table"), 7},     {QStringLiteral("kitchen"), 8},   {QStringLiteral("staff"), 9},
        {QStringLiteral("chamcong"), 10}, {QStringLiteral("kho_pro"), 11},  {QStringLiteral("tinhluong"), 12},
        {QStringLiteral("velt_ops"), 13}, {QStringLiteral("log_viewer"), 14},
    };
    return map.value(moduleKey, -1);
}

QSet<int> ShellTabs::builtInTabs(const QString &canonicalRole) {
    if (canonicalRole == QLatin1String("kitchen")) return {0, 1, 6, 8, 13};
    if (canonicalRole == QLatin1String("cashier")) return {0, 1, 5, 6, 7, 13, 14};
    if (canonicalRole == QLatin1String("waiter")) return {0, 6, 7, 8, 13};
    // The stock role's modules on the server include the professional stock screen, and its
    // home tile is shown to it.
    if (canonicalRole == QLatin1String("stock")) return {0, 2, 6, 11, 13};
    // Any key not named above lands here, an empty one included: home, stock, settings and
    // operations.
    return {0, 2, 6, 13};
}

QList<int> ShellTabs::allTabs() {
    QList<int> out;
    for (int t = 0; t < kCount; ++t) out << t;
    return out;
}

QSet<int> ShellTabs::navBarTabsForRole(const std::optional<QString> &role, const QList<StoreRole> &storeRoles,
                                       bool isOwner, const QSet<QString> &actionPermissions) {
    // An absent role and an empty one give the same text, but the tests of `role` itself below
    // still tell them apart.
    const QString roleText = role.value_or(QString());
    const QString canonical = StaffService::canonicalRole(roleText);
    if (isOwner || canonical == QLatin1String("owner") || canonical == QLatin1String("manager")) {
        const QList<int> all = allTabs();
        return QSet<int>(all.begin(), all.end());
    }

    // Whoever reaches here is gated: with a role, attendance stays open so the shift they clocked
    // in through the gate can be clocked out, whatever modules their role lists.
    QSet<int> result{kHome, kSettings};
    if (role) result.insert(kAttendance);
    QStringList names;
    for (const StoreRole &r : storeRoles) names << r.name;
    qDebug().noquote() << "[NavTabs] role=" + roleText << "storeRoles=" + names.join(QLatin1Char(','))
                       << "isOwner=" + QString::fromLatin1(isOwner ? "true" : "false");

    if (role && !storeRoles.isEmpty()) {
        // The first role in list order that passes either test wins, so the order of storeRoles
        // matters when two of them share a canonical key.
        const auto match = std::find_if(storeRoles.begin(), storeRoles.end(), [&](const StoreRole &r) {
            return r.name == roleText || StaffService::canonicalRole(r.name) == canonical;
        });
        // A matched role's module list replaces the built-in set instead of adding to it. A
        // "waiter" whose role lists only "table", without report.view, gets {0, 6, 7, 10, 13} and
        // not tab 8 from builtInTabs.
        if (match != storeRoles.end()) {
            for (const QString &key : match->modules) {
                const int tab = tabOfRoleModule(key);
                if (tab >= 0) result.insert(tab);
            }
            result.insert(kOps);
            if (actionPermissions.contains(QStringLiteral("report.view"))) result.insert(5);
            if (canonical == QLatin1String("cashier")) result.insert(5);
            qDebug().noquote() << "[NavTabs] matched role=" + roleText << "name=" + match->name
                               << "tabs=" + describe(result);
            return result;
        }
        qDebug().noquote() << "[NavTabs] no match for role=" + roleText;
    }

    // Reached without a role, without store roles or without a match. A "stock" member holding
    // pos.checkout ends with {0, 1, 2, 6, 10, 11, 13}.
    result.unite(builtInTabs(canonical));
    // The stock role and roles without a keyword may sell only with the payment right.
    if (canonical != QLatin1String("waiter") && actionPermissions.contains(QStringLiteral("pos.checkout"))) result.insert(1);
    if (actionPermissions.contains(QStringLiteral("report.view"))) result.insert(5);
    result.insert(kOps);
    return result;
}

QSet<int> ShellTabs::enabledTabs(const QSet<int> &allowed, const std::optional<QSet<QString>> &activeModuleIds) {
    // Unknown modules and an empty set differ: nullopt lets everything pass, an empty set leaves
    // only tabs without a key. Allowed {0, 2, 13} with only "kho" active gives {0, 2}, so even the
    // operations tab can drop out here.
    if (!activeModuleIds) return allowed;
    QSet<int> out;
    for (int tab : allowed) {
        const QString key = moduleKeyOfTab(tab);
        if (key.isEmpty() || activeModuleIds->contains(key)) out.insert(tab);
    }
    return out;
}

bool ShellTabs::isGated(const std::optional<SessionData> &session) {
    if (!session || session->isOwner) return false;
    const QString &role = session->role;
    // The two English keys must match exactly; only the Vietnamese word is compared without regard
    // to case.
    return role != QLatin1String("owner") && role != QLatin1String("manager") &&
           role.toLower() != QStringLiteral("quản lý");
}

// This picks the payroll screen but does not open the tab: an accountant still needs tab 12 from
// navBarTabsForRole, through a matched role that lists "tinhluong".
bool ShellTabs::managesPayroll(const SessionData &session) {
    if (session.isOwner) return true;
    const QString canonical = StaffService::canonicalRole(session.role);
    return canonical == QLatin1String("owner") || canonical == QLatin1String("manager") ||
           canonical == QLatin1String("accountant") || canonical == QLatin1String("ketoan");
}
