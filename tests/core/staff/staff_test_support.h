#pragma once

// A store's staff over the session tests' scripted back end: the paths of its tables, a member's
// session in "store-a", and its roles, member row, staff row and settings answered as the table
// interface would (enough of the filters, eq, in and order by name, that the staff and role
// services use).

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <optional>

#include "core/services/session_data.h"
#include "tests/support/session/session_test_support.h"
#include "tests/support/pg/action_permission_cases.h"

namespace stafftest {

using namespace sessiontest;

inline const QString kMembers = kRest + QStringLiteral("store_members");
inline const QString kStores = kRest + QStringLiteral("stores");
inline const QString kRoles = kRest + QStringLiteral("store_roles");
inline const QString kStaff = kRest + QStringLiteral("staff_members");
inline const QString kSettings = kRest + QStringLiteral("app_settings");
inline const QString kAccounts = kRest + QStringLiteral("user_accounts");
inline const QString kShifts = kRest + QStringLiteral("staff_shifts");
inline const QString kShiftRoster = kRest + QStringLiteral("staff_shift_roster");
inline const QString kProfiles = kRest + QStringLiteral("staff_profiles");
inline const QString kPermLogs = kRest + QStringLiteral("staff_perm_logs");
inline const QString kBroadcast = QStringLiteral("/supabase/realtime/v1/api/broadcast");

// User "user-1" (An) signed in to "store-a" (Quán An) with `role`.
inline SessionData sessionOf(const QString &role, bool owner = false) {
    SessionData s;
    s.userId = QStringLiteral("user-1");
    s.phone = QStringLiteral("+84901234567");
    s.displayName = QStringLiteral("An");
    s.storeId = QStringLiteral("store-a");
    s.storeName = QStringLiteral("Quán An");
    s.storeCode = QStringLiteral("MV-AAAA");
    s.role = role;
    s.isOwner = owner;
    return s;
}

// The values of an "in.(...)" filter as the client writes them (quoted, with \" and \\).
inline QStringList inValues(const QString &filter) {
    QStringList out;
    if (!filter.startsWith(QStringLiteral("in.(")) || !filter.endsWith(u')')) return out;
    const QString body = filter.mid(4, filter.size() - 5);
    QString current;
    bool quoted = false, escaped = false, any = false;
    for (const QChar c : body) {
        if (escaped) {
            current += c;
            escaped = false;
        } else if (quoted && c == u'\\') {
            escaped = true;
        } else if (c == u'"') {
            quoted = !quoted;
            any = true;
        } else if (c == u',' && !quoted) {
            out << current;
            current.clear();
            any = false;
        } else {
            current += c;
            any = true;
        }
    }
    if (any || !current.isEmpty()) out << current;
    return out;
}

// Whether the row's column passes the request's filter on it (eq or in; no filter passes).
inline bool passes(const HttpRequest &r, const QString &column, const QString &value) {
    const QString filter = queryOf(r, column);
    if (filter.isEmpty()) return true;
    if (filter.startsWith(QStringLiteral("eq."))) return filter.mid(3) == value;
    if (filter.startsWith(QStringLiteral("in."))) return inValues(filter).contains(value);
    return true;
}

struct FakeStaffStore {
    std::optional<QString> memberRole;
    QList<QPair<QString, QString>> roles;  // name, modules text
    std::optional<QString> staffModules;
    QList<QPair<QString, std::optional<QString>>> settings;

    static FakeStaffStore of(const ActionPermissionCase &c) {
        FakeStaffStore s;
        s.memberRole = c.role;
        s.roles = c.storeRoles;
        s.staffModules = c.staffModules;
        s.settings = c.settings;
        return s;
    }

    void install(ScriptedHttpClient &backend) const {
        const FakeStaffStore data = *this;
        backend.on(kMembers, [data](const HttpRequest &) {
            QJsonArray rows;
            if (data.memberRole) rows << QJsonObject{{"role", *data.memberRole}};
            return jsonResponse(200, rows);
        });
        backend.on(kRoles, [data](const HttpRequest &r) {
            QList<QPair<QString, QString>> roles = data.roles;
            // The test database sorts by code point (C collation), as UTF-16 order does here.
            if (queryOf(r, "order") == QStringLiteral("name.desc"))
                std::sort(roles.begin(), roles.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
            QJsonArray rows;
            for (const auto &[name, modules] : roles) {
                if (!passes(r, "name", name)) continue;
                rows << QJsonObject{{"name", name}, {"modules", modules}};
            }
            return jsonResponse(200, rows);
        });
        backend.on(kStaff, [data](const HttpRequest &) {
            QJsonArray rows;
            if (data.staffModules) rows << QJsonObject{{"modules", *data.staffModules}};
            return jsonResponse(200, rows);
        });
        backend.on(kSettings, [data](const HttpRequest &r) {
            QJsonArray rows;
            if (r.method != "GET") return jsonResponse(201, QJsonArray{});
            for (const auto &[key, value] : data.settings) {
                if (!passes(r, "key", key)) continue;
                rows << QJsonObject{{"key", key}, {"value", value ? QJsonValue(*value) : QJsonValue()}};
            }
            return jsonResponse(200, rows);
        });
    }
};

// The settings keys a list of app_settings requests read, in order.
inline QStringList settingKeysRead(const ScriptedHttpClient &backend) {
    QStringList out;
    for (const HttpRequest &r : backend.to(kSettings)) {
        if (r.method == "GET") out << queryOf(r, "key");
    }
    return out;
}

}  // namespace stafftest
