#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <optional>

#include "core/models/store_role.h"

struct SessionData;

// The fifteen tabs of the main shell, by their stable index (the navigation-slot preference
// stores these indexes), and the rules of who may open which.
class ShellTabs {
public:
    ShellTabs() = delete;

    static constexpr int kCount = 15;
    static constexpr int kHome = 0;
    static constexpr int kSettings = 6;
    static constexpr int kKitchen = 8;
    static constexpr int kAttendance = 10;
    static constexpr int kPayroll = 12;
    static constexpr int kOps = 13;

    static QString label(int tab);
    // The icon's name in the Material icon set ("home", "shopping_cart", ...).
    static QString iconName(int tab);
    // The registry key that switches the tab's module on or off; empty for tabs 0 and 6.
    static QString moduleKeyOfTab(int tab);
    // The tab a module key in a custom role's list opens, or -1 ("bill_printer" and unknown keys).
    static int tabOfRoleModule(const QString &moduleKey);
    // The built-in tabs of a canonical role.
    static QSet<int> builtInTabs(const QString &canonicalRole);
    static QList<int> allTabs();

    // The tabs the member may open (always 0, 6 and 13; with a role, also 10 for the gated).
    static QSet<int> navBarTabsForRole(const std::optional<QString> &role, const QList<StoreRole> &storeRoles,
                                       bool isOwner, const QSet<QString> &actionPermissions);
    // The allowed tabs whose module is on; every tab passes while the active modules are not known.
    static QSet<int> enabledTabs(const QSet<int> &allowed, const std::optional<QSet<QString>> &activeModuleIds);

    // Staff below manager level: the clock-in gate applies. Tests the role text itself, not its
    // canonical key, so "Manager" (capitalised) is gated.
    static bool isGated(const std::optional<SessionData> &session);
    // Tabs a gated member opens without an open shift: home, settings and attendance.
    static bool isGateFree(int tab) { return tab == kHome || tab == kSettings || tab == kAttendance; }
    // The payroll tab shows the management screen to these members, their own payslips to others.
    static bool managesPayroll(const SessionData &session);
};
