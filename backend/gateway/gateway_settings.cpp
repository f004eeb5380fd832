/*
 * Turns one INI file into a GatewaySettings, or throws std::runtime_error at the first value it
 * cannot use. The load function checks the file itself, then fills a struct that already holds its
 * defaults, so a key left out mostly keeps the default. Small helpers parse, range-check and
 * resolve the values, and the errors they throw name the setting's key. Checks that weigh several
 * settings against each other run after those settings are read, so the order of the blocks
 * matters. The caller gets a complete struct or an exception, never a half-filled one.
 */
#include "backend/gateway/gateway_settings.h"

#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QSettings>
#include <QThread>
#include <QUrl>
#include <stdexcept>

namespace {

std::runtime_error settingsError(const QString &text) {
    return std::runtime_error(text.toStdString());
}

// An empty value stays empty instead of becoming the base folder, because load tests isEmpty to
// tell an unset path from a given one. With base /etc/shop, "../certs/a.pem" becomes
// /etc/certs/a.pem, and an absolute path keeps its own root. Whether the file exists is not
// checked here.
QString resolvedPath(const QDir &base, const QString &value) {
    if (value.isEmpty()) return {};
    return QDir::cleanPath(base.absoluteFilePath(value));
}

// A missing or blank value gives the fallback. Any word outside the two lists, such as "on",
// throws, so a typo cannot quietly count as false.
bool readBool(const QSettings &s, const QString &key, bool fallback) {
    const QString v = s.value(key).toString().trimmed().toLower();
    if (v.isEmpty()) return fallback;
    if (v == QLatin1String("true") || v == QLatin1String("1") || v == QLatin1String("yes")) return true;
    if (v == QLatin1String("false") || v == QLatin1String("0") || v == QLatin1String("no")) return false;
    throw settingsError(QStringLiteral("setting %1: not a boolean").arg(key));
}

// Both bounds are inclusive. The fallback is returned without a range check, so callers must pass
// one that is already in range.
qint64 readNumber(const QSettings &s, const QString &key, qint64 fallback, qint64 min, qint64 max) {
    const QString v = s.value(key).toString().trimmed();
    if (v.isEmpty()) return fallback;
    bool ok = false;
    const qint64 n = v.toLongLong(&ok);
    // toLongLong clears ok for text that is not a number and for one too large for 64 bits, so
    // both end here.
    if (!ok || n < min || n > max)
        throw settingsError(QStringLiteral("setting %1: a number from %2 to %3").arg(key).arg(min).arg(max));
    return n;
}

// The name localhost is compared as text because QHostAddress parses only literal addresses. Any
// other host name gives a null address and counts as not loopback; no name lookup is made.
bool isLoopback(const QString &host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// Plain http only to this machine: a token or a signed assertion never crosses a network in the clear.
QString serviceUrl(const QSettings &s, const QString &key, const QString &fallback) {
    // The fallback stands in only for a missing key. A key present with an empty value has no host
    // and is refused below, and the fallback passes the same checks as a configured address.
    const QString value = s.value(key, fallback).toString().trimmed();
    const QUrl url(value, QUrl::StrictMode);
    const bool https = url.scheme() == QLatin1String("https");
    const bool loopbackHttp = url.scheme() == QLatin1String("http") && isLoopback(url.host());
    if (!url.isValid() || url.host().isEmpty() || !(https || loopbackHttp))
        throw settingsError(QStringLiteral("setting %1: an https address (http only on a loopback host)").arg(key));
    // One trailing slash is dropped because DriveSession appends API paths that begin with a
    // slash.
    return value.endsWith(QLatin1Char('/')) ? value.chopped(1) : value;
}

}  // namespace

GatewaySettings GatewaySettings::load(const QString &iniPath) {
    const QFileInfo info(iniPath);
    // QSettings treats a missing file as an empty one without reporting an error, so a wrong path
    // has to be caught here.
    if (!info.isFile() || !info.isReadable())
        throw settingsError(QStringLiteral("settings file not readable: %1").arg(iniPath));
    QSettings s(info.absoluteFilePath(), QSettings::IniFormat);
    if (s.status() != QSettings::NoError)
        throw settingsError(QStringLiteral("settings file malformed: %1").arg(iniPath));
    const QDir base = info.absoluteDir();

    GatewaySettings out;
    out.host = s.value(QStringLiteral("server/host"), out.host).toString().trimmed();
    bool ok = true;
    const int port = s.value(QStringLiteral("server/port"), 0).toString().trimmed().toInt(&ok);
    // The range is checked on the int before narrowing: 70000 cast straight to quint16 would
    // become 4464. A missing key reads as 0, but an empty value fails to parse and throws.
    if (!ok || port < 0 || port > 65535) throw settingsError(QStringLiteral("setting server/port: not a port"));
    out.port = static_cast<quint16>(port);
    out.allowRemote = readBool(s, QStringLiteral("server/allow_remote"), false);
    out.certificate = resolvedPath(base, s.value(QStringLiteral("server/certificate")).toString().trimmed());
    out.key = resolvedPath(base, s.value(QStringLiteral("server/key")).toString().trimmed());
    // Unequal results mean exactly one of the pair was given.
    if (out.certificate.isEmpty() != out.key.isEmpty())
        throw settingsError(QStringLiteral("settings server/certificate and server/key: give both or neither"));
    // The other PCs' tokens and every sale cross the shop's network: never in the clear.
    if (out.allowRemote && out.certificate.isEmpty())
        throw settingsError(QStringLiteral("setting server/allow_remote: the listener leaves this PC only over https; "
                                           "set server/certificate and server/key"));
    if (out.host.isEmpty()) throw settingsError(QStringLiteral("setting server/host: empty"));
    if (!isLoopback(out.host) && !out.allowRemote)
        throw settingsError(QStringLiteral("setting server/host: %1 is not a loopback address; "
                                           "set server/allow_remote=true to listen on it")
                                .arg(out.host));
    if (!isLoopback(out.host) && QHostAddress(out.host).isNull())
        throw settingsError(QStringLiteral("setting server/host: not an IP address"));

    // QSettings splits an unquoted value at commas; a conninfo never needs one, so join back.
    const QVariant conninfo = s.value(QStringLiteral("database/conninfo"));
    out.conninfo = conninfo.typeId() == QMetaType::QStringList ? conninfo.toStringList().join(QLatin1Char(','))
                                                               : conninfo.toString();
    if (out.conninfo.trimmed().isEmpty()) throw settingsError(QStringLiteral("setting database/conninfo: empty"));
    // The default is the core count held between 4 and 16, so 2 cores give 4 and 32 give 16. A
    // configured value may be anything from 1 to 64.
    out.poolSize = int(readNumber(s, QStringLiteral("database/pool_size"),
                                  std::clamp(QThread::idealThreadCount(), 4, 16), 1, 64));
    // Each limit passes the struct's own default as its fallback, so the defaults are written in
    // one place. The maxima of the values cast to int all fit in an int, so the casts lose
    // nothing; keep that true when raising one.
    out.maxHeaderBytes = readNumber(s, QStringLiteral("limits/max_header_bytes"), out.maxHeaderBytes, 1024, 1 << 20);
    out.maxBodyBytes = readNumber(s, QStringLiteral("limits/max_body_bytes"), out.maxBodyBytes, 4 << 20, 1LL << 30);
    out.headerTimeoutMs = int(readNumber(s, QStringLiteral("limits/header_timeout_ms"), out.headerTimeoutMs, 50, 600000));
    out.bodyTimeoutMs = int(readNumber(s, QStringLiteral("limits/body_timeout_ms"), out.bodyTimeoutMs, 50, 3600000));
    out.idleTimeoutMs = int(readNumber(s, QStringLiteral("limits/idle_timeout_ms"), out.idleTimeoutMs, 50, 3600000));
    out.maxConnectionsPerAddress =
        int(readNumber(s, QStringLiteral("limits/max_connections_per_address"), out.maxConnectionsPerAddress, 1, 100000));
    out.maxChannelsPerSocket =
        int(readNumber(s, QStringLiteral("limits/max_channels_per_socket"), out.maxChannelsPerSocket, 1, 100000));
    out.backupCheckIntervalMs =
        int(readNumber(s, QStringLiteral("backup/check_interval_ms"), out.backupCheckIntervalMs, 100, 3600000));

    out.dataDir = resolvedPath(base, s.value(QStringLiteral("paths/data_dir")).toString().trimmed());
    if (out.dataDir.isEmpty()) throw settingsError(QStringLiteral("setting paths/data_dir: empty"));
    out.installerPath = resolvedPath(base, s.value(QStringLiteral("paths/installer")).toString().trimmed());

    out.guestEnabled = readBool(s, QStringLiteral("guest/enabled"), false);
    out.guestHost = s.value(QStringLiteral("guest/host"), out.guestHost).toString().trimmed();
    // The guest port is checked even when the guest listener is disabled, so a bad one still stops
    // the load. The host and certificate rules below apply only when it is enabled.
    const int guestPort = s.value(QStringLiteral("guest/port"), 0).toString().trimmed().toInt(&ok);
    if (!ok || guestPort < 0 || guestPort > 65535) throw settingsError(QStringLiteral("setting guest/port: not a port"));
    out.guestPort = static_cast<quint16>(guestPort);
    out.guestCertificate = resolvedPath(base, s.value(QStringLiteral("guest/certificate")).toString().trimmed());
    out.guestKey = resolvedPath(base, s.value(QStringLiteral("guest/key")).toString().trimmed());
    if (out.guestEnabled) {
        if (out.guestHost.isEmpty() || (!isLoopback(out.guestHost) && QHostAddress(out.guestHost).isNull()))
            throw settingsError(QStringLiteral("setting guest/host: not an IP address"));
        if (out.guestCertificate.isEmpty() != out.guestKey.isEmpty())
            throw settingsError(QStringLiteral("settings guest/certificate and guest/key: give both or neither"));
        // Phones on the shop's network get the page only over TLS; plain http stays on this PC.
        if (out.guestCertificate.isEmpty() && !isLoopback(out.guestHost))
            throw settingsError(QStringLiteral("setting guest/host: %1 is not a loopback address; "
                                               "set guest/certificate and guest/key to serve it over https")
                                    .arg(out.guestHost));
    }

    out.drive.tokenUrl = serviceUrl(s, QStringLiteral("drive/token_url"), out.drive.tokenUrl);
    out.drive.apiBaseUrl = serviceUrl(s, QStringLiteral("drive/api_url"), out.drive.apiBaseUrl);

    out.logLevel = s.value(QStringLiteral("log/level"), out.logLevel).toString().trimmed().toLower();
    out.qrHumanCheckToken = s.value(QStringLiteral("qr/human_check_token")).toString().trimmed();
    static const QStringList levels = {QStringLiteral("error"), QStringLiteral("warning"),
                                       QStringLiteral("info"), QStringLiteral("debug")};
    // The level was lower-cased above, so INFO is accepted. A missing key means the default, but
    // an empty value is refused.
    if (!levels.contains(out.logLevel))
        throw settingsError(QStringLiteral("setting log/level: one of error, warning, info, debug"));
    return out;
}
