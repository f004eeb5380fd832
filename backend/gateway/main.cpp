#include "gateway_secrets.h"
#include "gateway_server.h"
#include "gateway_settings.h"
#include "pg_pool.h"

#include "backend/migrate/migrator.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QStringList>
#include <cstdio>
#include <libpq-fe.h>

namespace {

QString settingsPath(const QStringList &args) {
    const qsizetype i = args.indexOf(QStringLiteral("--settings"));
    if (i >= 0 && i + 1 < args.size()) return args[i + 1];
    return qEnvironmentVariable("MELVORA_BACKEND_SETTINGS");
}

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
        applyLogLevel(settings.logLevel);
        secrets = GatewaySecrets::loadOrCreate(settings.dataDir);
    } catch (const std::exception &e) {
        return fail(QString::fromUtf8(e.what()));
    }

    try {
        PGconn *conn = pgConnect(settings.conninfo);
        const QString error = Migrator::apply(conn);
        PQfinish(conn);
        if (!error.isEmpty()) return fail(QStringLiteral("migration failed: ") + error);
    } catch (const PgError &e) {
        return fail(QStringLiteral("database: ") + e.message);
    }

    GatewayServer server(settings, secrets);
    QString error;
    const quint16 port = server.start(&error);
    if (port == 0) return fail(error);

    const QString host = settings.host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0
                             ? QStringLiteral("127.0.0.1")
                             : settings.host;
    std::printf("melvora-backend listening on %s:%u\n", qPrintable(host), static_cast<unsigned>(port));
    std::fflush(stdout);
    return app.exec();
}
