#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <optional>

// One published release of the application for one platform.
struct AppVersionInfo {
    std::optional<QString> id;
    QString platform;     // lower case
    QString versionName;  // dotted numbers, optionally "-pre" and "+build" suffixes
    int buildNumber = 0;
    QString downloadUrl;
    QString changelog;
    bool isForceUpdate = false;
    std::optional<QDateTime> createdAt;

    // Snake-case keys, with the camel-case spellings accepted where the snake-case key is absent or
    // null; values are read leniently (numbers as text, "1" or "TRUE" as true, ...).
    static AppVersionInfo fromJson(const QJsonObject &json);
    // "id" and "created_at" only when set.
    QJsonObject toJson() const;
    // "AppVersionInfo(windows, v1.2.0+58, force: false)"
    QString toString() const;

    // Whether this release is newer than the running one: builds decide when both are known and
    // differ, else the version names, else the builds.
    bool isNewerThan(int currentBuild, const QString &currentVersion) const;
    // Dotted numbers compared part by part (missing parts are 0); on a tie a pre-release ("-...")
    // is older than the release.
    static bool isNewerVersionString(const QString &current, const QString &latest);

    bool operator==(const AppVersionInfo &) const = default;
};
