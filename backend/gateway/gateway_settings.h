#pragma once

#include <QString>

#include "backend/gateway/google_drive.h"

// The back end's installation settings, read from one INI file:
//   [server]   host (127.0.0.1), port (0 = any free port), certificate and key (PEM files; with
//              both the listener speaks https), allow_remote (false; true only with a certificate)
//   [database] conninfo (libpq: the login that runs the migrations and owns the schema; the
//              gateway itself logs in as `authenticator` on the same server), pool_size
//              (connections and worker threads; the machine's cores, at least 4)
//   [limits]   max_header_bytes (65536), max_body_bytes (6 MiB), header_timeout_ms (10000),
//              body_timeout_ms (60000), idle_timeout_ms (60000), max_connections_per_address
//              (256), max_channels_per_socket (100)
//   [paths]    data_dir (secrets and stored files), installer (optional)
//   [log]      level (error | warning | info | debug)
//   [guest]    enabled (false), host (127.0.0.1), port (0 = any free port), certificate and key
//              (PEM files; with both the listener speaks https, without them it stays on loopback)
//   [backup]   check_interval_ms (60000): how often the log is told whether the WAL archive is behind
//   [drive]    token_url (Google's OAuth token endpoint), api_url (Google's API base): https,
//              or http on a loopback host only
// Relative paths are taken relative to the settings file's folder.
struct GatewaySettings {
    QString host = QStringLiteral("127.0.0.1");
    quint16 port = 0;
    bool allowRemote = false;
    QString certificate;
    QString key;
    QString conninfo;
    int poolSize = 4;
    qint64 maxHeaderBytes = 64 * 1024;
    qint64 maxBodyBytes = 6 * 1024 * 1024;
    int headerTimeoutMs = 10000;
    int bodyTimeoutMs = 60000;
    int idleTimeoutMs = 60000;
    int maxConnectionsPerAddress = 256;
    int maxChannelsPerSocket = 100;
    int backupCheckIntervalMs = 60000;
    QString dataDir;
    QString installerPath;
    QString logLevel = QStringLiteral("info");
    // The one human-check answer the local back end accepts for guest tickets (qr/human_check_token);
    // empty: every ticket request is refused.
    QString qrHumanCheckToken;
    // The listener that serves guests' phones the ordering page and only what that page calls.
    bool guestEnabled = false;
    QString guestHost = QStringLiteral("127.0.0.1");
    quint16 guestPort = 0;
    QString guestCertificate;
    QString guestKey;
    // Where the gateway reaches Google for the stores' Drive photos.
    DriveEndpoints drive;

    // Throws std::runtime_error with a readable reason when the file is missing or a value is
    // unusable (a non-loopback host without allow_remote, allow_remote without a certificate).
    static GatewaySettings load(const QString &iniPath);
};
