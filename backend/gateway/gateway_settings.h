#pragma once

#include <QString>

// The back end's installation settings, read from one INI file:
//   [server]   host (127.0.0.1), port (0 = any free port), allow_remote (false)
//   [database] conninfo (libpq), pool_size (4)
//   [paths]    data_dir (secrets and stored files), installer (optional)
//   [log]      level (error | warning | info | debug)
// Relative paths are taken relative to the settings file's folder.
struct GatewaySettings {
    QString host = QStringLiteral("127.0.0.1");
    quint16 port = 0;
    bool allowRemote = false;
    QString conninfo;
    int poolSize = 4;
    QString dataDir;
    QString installerPath;
    QString logLevel = QStringLiteral("info");

    // Throws std::runtime_error with a readable reason when the file is missing or a value is
    // unusable (a non-loopback host without allow_remote included).
    static GatewaySettings load(const QString &iniPath);
};
