#pragma once

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

#include "core/models/module_config.h"
#include "core/providers/dashboard_providers.h"
#include "core/providers/container/async_value.h"
#include "core/utils/decimal.h"
#include "core/services/session_data.h"

// The home dashboard's decisions, apart from its widgets.
namespace dashboard_rules {

// The permission keys a canonical role has while its own list loads or after it failed; a role
// without a row takes the cashier's.
QStringList roleDefaultModules(const QString &canonicalRole);
// The permission key that opens a module id ("table" → "ban"); none for "chain" and unknown ids.
std::optional<QString> permissionKeyOf(const QString &moduleId);

// The session a permission list exists for: signed in, not the owner, with a store.
std::optional<StoreRoleKey> permissionKeyFor(const std::optional<SessionData> &session);
// The allowed permission keys: the loaded list, else the role's defaults, always with
// "velt_ops" and, for gated staff, "chamcong"; none (everything passes) for owners and sessions without a store.
std::optional<QStringList> allowedModules(const std::optional<SessionData> &session,
                                          const AsyncValue<QStringList> *lookup);
// The ids the grid shows, by position: with a tile, switched on, "chain" only for the owner,
// and, with an allowed list, a permission key in it.
QStringList shownModuleIds(const QList<ModuleConfig> &modules, const std::optional<SessionData> &session,
                           const std::optional<QStringList> &allowed, const QSet<QString> &tileIds);
// The shown ids less those whose route is a shell tab outside `openTabs`: the shell would send
// the member straight back, so such a tile leads nowhere.
QStringList withinOpenTabs(const QStringList &shown, const QHash<QString, QString> &routeOfId, const QSet<int> &openTabs);
// The order kept in edit mode: ids no longer shown leave, newly shown ones join at the end
// unless switched off during this edit.
QStringList editModeOrder(QStringList order, const QStringList &shown, const QSet<QString> &removedThisEdit);

// Owners and managers by the literal role text: no session, the owner flag, "owner" or
// "manager" exactly, or "quản lý" in any letter case.
bool isManagementView(const std::optional<SessionData> &session);
// Staff outside the management roles need an open shift for every route but "/chamcong".
bool needsOpenShift(const std::optional<SessionData> &session, const QString &route);
enum class ShiftGate { Checking, Locked, Open };
ShiftGate shiftGate(const AsyncValue<std::optional<QJsonObject>> &openShift);

// The shell tab a route switches to; pages pushed over the shell have none.
std::optional<int> tabForRoute(const QString &route);
bool isPageRoute(const QString &route);

constexpr qint64 kResumeReloadGapMs = 5000;
// A return to the foreground reloads once at least 5 s have passed since the last reload.
bool resumeReloadDue(const std::optional<QDateTime> &lastReloadAt, const QDateTime &now, bool editing);
// A store_roles change concerns the member unless it names another role (trimmed, lower case).
bool roleChangeConcerns(const QJsonObject &newRow, const QString &ownRole);

// "Thứ 2, 16/12/2026" … "Chủ nhật, …".
QString headerDate(const QDate &date);
// A stock quantity without decimals when whole, else with one.
QString stockQuantity(Decimal quantity);

}  // namespace dashboard_rules
