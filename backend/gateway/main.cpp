/*
 * Brings the back end up in a fixed order: settings, log level, secrets, database, server, backup
 * check, event loop. A failure caught on the way prints one line to stderr and ends the process
 * with 1. The connection from the settings migrates the schema and sets the gateway's password,
 * and the server is then given a separate login built from that same password.
 */
#include "backend/gateway/backup_watch.h"
#include "backend/gateway/database_login.h"
#include "backend/gateway/gateway_secrets.h"
#include "backend/gateway/gateway_server.h"
#include "backend/gateway/gateway_settings.h"
#include "backend/pg/pg_connection.h"

#include "backend/migrate/migrator.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QStringList>
#include <cstdio>

namespace {

// The option wins over the environment variable. As the last argument it has no value, so the
// variable is used; an empty result makes main() print the usage.
QString settingsPath(const QStringList &args) {
    const qsizetype i = args.indexOf(QStringLiteral("--settings"));
    if (i >= 0 && i + 1 < args.size()) return args[i + 1];
    return qEnvironmentVariable("MELVORA_BACKEND_SETTINGS");
}

// In Qt's filter rules a later match overrides an earlier one, and the cases add up: "warning"
// silences debug and info, "error" warnings as well. An unknown level acts like "info", with only
// debug off.
void applyLogLevel(const QString &level) {
    QString rules = QStringLiteral("melvora.*.debug=false\n");
    if (level == QLatin1String("debug")) rules = QStringLiteral("melvora.*.debug=true\n");
    if (level == QLatin1String("warning") || level == QLatin1String("error")) rules += QStringLiteral("melvora.*.info=false\n");
    if (level == QLatin1String("error")) rules += QStringLiteral("melvora.*.warning=false\n");
    QLoggingCategory::setFilterRules(rules);
}

int fail(const QString &text) {
    std::fprintf(stderr, "melvora-backend: %s\n", qPrintable(text));
    return 1;
}

}  // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("melvora-backend"));

    const QString path = settingsPath(app.arguments());
    if (path.isEmpty()) return fail(QStringLiteral("usage: melvora-backend --settings <file.ini> (or MELVORA_BACKEND_SETTINGS)"));

    GatewaySettings settings;
    GatewaySecrets secrets;
    try {
        settings = GatewaySettings::load(path);
        // Set before the secrets are loaded, so that whatever is logged from there on follows the
        // configured level.
        applyLogLevel(settings.logLevel);
        secrets = GatewaySecrets::loadOrCreate(settings.dataDir);
    } catch (const std::exception &e) {
        return fail(QString::fromUtf8(e.what()));
    }

    QString gatewayLogin;
    try {
        // Scoped to this block, so the owner connection object is gone before the server is built.
        PgConnection owner(settings.conninfo);
        const QString error = Migrator::apply(owner);
        if (!error.isEmpty()) return fail(QStringLiteral("migration failed: ") + error);
        database_login::setGatewayPassword(owner, secrets.databasePassword);
        gatewayLogin = database_login::gatewayConninfo(settings.conninfo, secrets.databasePassword);
    } catch (const PgError &e) {
        return fail(QStringLiteral("database: ") + e.message);
    }

    GatewayServer server(settings, secrets, gatewayLogin);
    QString error;
    const quint16 port = server.start(&error);
    // Port 0 is the mark of a failed start, with the reason in `error`.
    if (port == 0) return fail(error);

    // Changes only what is printed: the reader gets a numeric address and need not resolve the
    // name, which can also mean ::1.
    const QString host = settings.host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0
                             ? QStringLiteral("127.0.0.1")
                             : settings.host;
    // Both lines at once: readers of the first line find the second already there.
    QString lines = QStringLiteral("melvora-backend listening on %1:%2\n").arg(host).arg(port);
    if (server.guestPort() != 0) {
        const QString guestHost = settings.guestHost.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0
                                      ? QStringLiteral("127.0.0.1")
                                      : settings.guestHost;
        lines += QStringLiteral("melvora-backend guest page on %1://%2:%3\n")
                     .arg(server.guestTls() ? QStringLiteral("https") : QStringLiteral("http"), guestHost)
                     .arg(server.guestPort());
    }
    std::fputs(qPrintable(lines), stdout);
    // A piped stdout is buffered, and exec() does not return while the server runs, so a waiting
    // parent process would otherwise not see the lines.
    std::fflush(stdout);
    BackupWatch backup(settings.conninfo, settings.backupCheckIntervalMs);
    backup.check();
    return app.exec();
}
