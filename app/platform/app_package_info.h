#pragma once

#include <QString>
#include <optional>

// The application's packaging metadata.
struct AppPackageInfo {
    QString appName;
    QString version;      // "1.2.0"
    QString buildNumber;  // "58"; may be empty or not a number

    // The value installed with setCurrent, else the application's name, version and build
    // number (its "buildNumber" property) as QCoreApplication holds them.
    static AppPackageInfo current();
    // The entry point installs the real value (tests their own); nullopt goes back to the default.
    static void setCurrent(std::optional<AppPackageInfo> info);

    bool operator==(const AppPackageInfo &) const = default;
};
