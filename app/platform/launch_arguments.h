#pragma once

#include <QStringList>

// How the operating system hands the process its initial route: the first command-line
// argument that is a route ("/goi-mon?code=...") or a URL ("https://.../goi-mon?code=...").
class LaunchArguments {
public:
    LaunchArguments() = delete;

    // `arguments` as QCoreApplication::arguments() gives them (the program first); "/" when
    // none qualifies.
    static QString initialRoute(const QStringList &arguments);
};
