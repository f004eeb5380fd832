/*
 * Loads the permission cases from the JSON file into plain structs and gives tests a way to
 * compare key lists. The loader takes the full key list from its caller, because a case may state
 * its expected answer as "all" rather than listing keys. Expected keys keep the order of the file,
 * so a test passes both them and the actual answer through the sorting helper before comparing.
 */
#pragma once

// The shared case table of the effective action permissions (action_permission_cases.json):
// the device's StaffService and the back end's app.member_can answer every case alike.

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <optional>

// The optional fields keep a missing value apart from an empty string, which is a stored value of
// its own.
struct ActionPermissionCase {
    QString name;
    bool owner = false;
    std::optional<QString> role;                     // none: no membership row
    QList<QPair<QString, QString>> storeRoles;       // name, modules as stored, in stored order
    std::optional<QString> staffModules;             // the member's staff row modules
    QList<QPair<QString, std::optional<QString>>> settings;  // app_settings key, value
    QStringList expected;                            // any order
};

// An unreadable file or invalid JSON gives an empty list, not an error, so a caller must check
// that cases came back or its loop tests nothing.
inline QList<ActionPermissionCase> loadActionPermissionCases(const QStringList &allKeys) {
    QString root = qEnvironmentVariable("MELVORA_SOURCE_DIR");
    // The fallback climbs three directories from this header, tests/support/pg, to the source
    // root.
    if (root.isEmpty()) root = QFileInfo(QStringLiteral(__FILE__)).absoluteDir().filePath(QStringLiteral("../../.."));
    QFile file(root + QStringLiteral("/tests/support/pg/action_permission_cases.json"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    QList<ActionPermissionCase> cases;
    for (const QJsonValue &v : QJsonDocument::fromJson(file.readAll()).array()) {
        const QJsonObject o = v.toObject();
        ActionPermissionCase c;
        c.name = o.value(QStringLiteral("name")).toString();
        c.owner = o.value(QStringLiteral("owner")).toBool(false);
        // A JSON null or a missing key both leave the role unset; "" would set it to an empty
        // string.
        if (o.value(QStringLiteral("role")).isString()) c.role = o.value(QStringLiteral("role")).toString();
        for (const QJsonValue &r : o.value(QStringLiteral("store_roles")).toArray())
            c.storeRoles.append({r[0].toString(), r[1].toString()});
        if (o.value(QStringLiteral("staff_modules")).isString())
            c.staffModules = o.value(QStringLiteral("staff_modules")).toString();
        const QJsonObject settings = o.value(QStringLiteral("settings")).toObject();
        // QJsonObject iterates by sorted key, so settings arrive in key order and not as written
        // in the file. A value that is not a string becomes nullopt.
        for (auto it = settings.begin(); it != settings.end(); ++it)
            c.settings.append({it.key(), it.value().isString() ? std::optional<QString>(it.value().toString()) : std::nullopt});
        const QJsonValue expected = o.value(QStringLiteral("expected"));
        if (expected.isString() && expected.toString() == QLatin1String("all")) {
            c.expected = allKeys;
        } else {
            for (const QJsonValue &k : expected.toArray()) c.expected << k.toString();
        }
        cases << c;
    }
    return cases;
}

// Duplicates are removed as well, so {"b", "a", "b"} and {"a", "b"} compare equal.
inline QStringList sortedKeys(QStringList keys) {
    keys.removeDuplicates();
    keys.sort();
    return keys;
}
