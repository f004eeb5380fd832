/*
 * Builds the connection string for the gateway's login and gives that login its password.
 * gatewayConninfo is pure text work on the owner's conninfo, while setGatewayPassword changes the
 * role through the owner's connection. Both must be given the same password, or the built string
 * can't log in.
 */
#include "backend/gateway/database_login.h"

#include "backend/pg/pg_connection.h"

#include <QStringList>
#include <libpq-fe.h>

namespace database_login {

namespace {

QString quoted(const QString &v) {
    QString out = v;
    out.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    out.replace(QLatin1Char('\''), QLatin1String("\\'"));
    return QLatin1Char('\'') + out + QLatin1Char('\'');
}

}  // namespace

QString gatewayConninfo(const QString &ownerConninfo, const QString &password) {
    char *err = nullptr;
    PQconninfoOption *options = PQconninfoParse(ownerConninfo.toUtf8().constData(), &err);
    if (!options) {
        const QString why = err ? QString::fromUtf8(err).trimmed() : QStringLiteral("unreadable");
        if (err) PQfreemem(err);
        throw PgError(QStringLiteral("08001"), QStringLiteral("database/conninfo: ") + why);
    }
    QStringList parts;
    for (PQconninfoOption *o = options; o->keyword; ++o) {
        // Options the string doesn't set have no value and are dropped. The owner's login goes as
        // well, since the gateway's own is added below.
        if (!o->val || qstrcmp(o->keyword, "user") == 0 || qstrcmp(o->keyword, "password") == 0 ||
            qstrcmp(o->keyword, "passfile") == 0)
            continue;
        parts << QString::fromUtf8(o->keyword) + QLatin1Char('=') + quoted(QString::fromUtf8(o->val));
    }
    PQconninfoFree(options);
    parts << QStringLiteral("user=authenticator") << QStringLiteral("password=") + quoted(password);
    return parts.join(QLatin1Char(' '));
}

void setGatewayPassword(PgConnection &owner, const QString &password) {
    char *verifier = PQencryptPasswordConn(owner.raw(), password.toUtf8().constData(), "authenticator", "scram-sha-256");
    if (!verifier) throw PgError(QStringLiteral("XX000"), QString::fromUtf8(PQerrorMessage(owner.raw())).trimmed());
    char *literal = PQescapeLiteral(owner.raw(), verifier, strlen(verifier));
    PQfreemem(verifier);
    if (!literal) throw PgError(QStringLiteral("XX000"), QString::fromUtf8(PQerrorMessage(owner.raw())).trimmed());
    // ALTER ROLE takes no bound parameters, so the verifier goes in as a literal; PQescapeLiteral
    // has already put the quotes round it.
    const QByteArray sql = QByteArray("ALTER ROLE authenticator WITH LOGIN PASSWORD ") + literal;
    PQfreemem(literal);
    // Several installations of one cluster (tests) may set it at the same moment.
    for (int attempt = 0;; ++attempt) {
        try {
            owner.execScript(sql);
            return;
        } catch (const PgError &e) {
            // Five tries in all: attempts 0 to 3 go round again, attempt 4 rethrows, and a lost
            // connection ends it at once.
            if (attempt >= 4 || e.connectionLost()) throw;
        }
    }
}

}  // namespace database_login
