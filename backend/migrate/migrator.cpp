#include "backend/migrate/migrator.h"

#include "backend/pg/pg_connection.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <libpq-fe.h>
#include <memory>

namespace {

// Serialises migrators of one database (two gateways starting at once).
constexpr const char *kLockKey = "7301958203476102913";

using ResultPtr = std::unique_ptr<PGresult, decltype(&PQclear)>;

ResultPtr run(PGconn *conn, const char *sql) {
    return ResultPtr(PQexec(conn, sql), &PQclear);
}

ResultPtr runParams(PGconn *conn, const char *sql, const QByteArray &param) {
    const char *values[1] = {param.constData()};
    return ResultPtr(PQexecParams(conn, sql, 1, nullptr, values, nullptr, nullptr, 0), &PQclear);
}

bool succeeded(const PGresult *r) {
    const ExecStatusType s = PQresultStatus(r);
    return s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK || s == PGRES_EMPTY_QUERY;
}

QString errorOf(PGconn *conn, const PGresult *r) {
    const char *msg = r ? PQresultErrorMessage(r) : nullptr;
    QString text = QString::fromUtf8(msg && *msg ? msg : PQerrorMessage(conn)).trimmed();
    return text.isEmpty() ? QStringLiteral("unknown error") : text;
}

QList<MigrationFile> readFolder(const QString &dir, QString *error) {
    QDir folder(dir);
    if (!folder.exists()) {
        if (error) *error = QStringLiteral("%1: no such folder").arg(dir);
        return {};
    }
    QList<MigrationFile> files;
    const QStringList names = folder.entryList({QStringLiteral("*.sql")}, QDir::Files, QDir::Name);
    for (const QString &name : names) {
        if (!Migrator::isValidName(name)) {
            if (error) *error = QStringLiteral("%1: not a NNN_topic.sql name").arg(name);
            return {};
        }
        QFile f(folder.filePath(name));
        if (!f.open(QIODevice::ReadOnly)) {
            if (error) *error = QStringLiteral("%1: %2").arg(name, f.errorString());
            return {};
        }
        files.append({name, f.readAll()});
    }
    std::sort(files.begin(), files.end(),
              [](const MigrationFile &a, const MigrationFile &b) { return a.name < b.name; });
    return files;
}

QString applyLocked(PGconn *conn, const QList<MigrationFile> &files) {
    auto boot = run(conn,
                    "BEGIN;"
                    "SET LOCAL client_min_messages = warning;"
                    "CREATE SCHEMA IF NOT EXISTS app_private;"
                    "CREATE TABLE IF NOT EXISTS app_private.schema_migrations ("
                    " name text PRIMARY KEY, applied_at timestamptz NOT NULL DEFAULT now());"
                    "COMMIT");
    if (!succeeded(boot.get())) {
        const QString error = errorOf(conn, boot.get());
        run(conn, "ROLLBACK");
        return QStringLiteral("schema_migrations: ") + error;
    }

    auto applied = run(conn, "SELECT name FROM app_private.schema_migrations");
    if (!succeeded(applied.get())) return QStringLiteral("schema_migrations: ") + errorOf(conn, applied.get());
    QSet<QString> done;
    for (int i = 0; i < PQntuples(applied.get()); ++i)
        done.insert(QString::fromUtf8(PQgetvalue(applied.get(), i, 0)));

    for (const MigrationFile &file : files) {
        if (done.contains(file.name)) continue;
        // Notices ("already exists, skipping") would only clutter the caller's output.
        auto begin = run(conn, "BEGIN; SET LOCAL client_min_messages = warning");
        if (!succeeded(begin.get())) return file.name + QStringLiteral(": ") + errorOf(conn, begin.get());
        QString failure;
        auto body = run(conn, file.sql.constData());
        if (!succeeded(body.get())) {
            failure = errorOf(conn, body.get());
        } else {
            // A file may switch to the owner role; the record is written as the migrator.
            auto reset = run(conn, "RESET ROLE");
            auto record = runParams(conn, "INSERT INTO app_private.schema_migrations (name) VALUES ($1)",
                                    file.name.toUtf8());
            if (!succeeded(reset.get())) failure = errorOf(conn, reset.get());
            else if (!succeeded(record.get())) failure = errorOf(conn, record.get());
        }
        if (!failure.isEmpty()) {
            run(conn, "ROLLBACK");
            return file.name + QStringLiteral(": ") + failure;
        }
        auto commit = run(conn, "COMMIT");
        if (!succeeded(commit.get())) return file.name + QStringLiteral(": ") + errorOf(conn, commit.get());
    }
    return {};
}

} // namespace

bool Migrator::isValidName(const QString &name) {
    static const QRegularExpression pattern(QStringLiteral("^[0-9]{3}_[A-Za-z0-9_]+\\.sql$"));
    return pattern.match(name).hasMatch();
}

QList<MigrationFile> Migrator::embedded() {
    QString ignored;
    return readFolder(QStringLiteral(":/melvora/sql"), &ignored);
}

QList<MigrationFile> Migrator::fromDirectory(const QString &dir, QString *error) {
    return readFolder(dir, error);
}

QString Migrator::apply(PgConnection &conn) {
    const QList<MigrationFile> files = embedded();
    if (files.isEmpty()) return QStringLiteral("no migrations are built into this program");
    return apply(conn, files);
}

QString Migrator::apply(PgConnection &conn, const QString &dir) {
    QString error;
    const QList<MigrationFile> files = fromDirectory(dir, &error);
    if (!error.isEmpty()) return error;
    return apply(conn, files);
}

QString Migrator::apply(PgConnection &connection, const QList<MigrationFile> &files) {
    PGconn *conn = connection.raw();
    if (!conn || PQstatus(conn) != CONNECTION_OK)
        return QStringLiteral("no database connection");
    if (PQtransactionStatus(conn) != PQTRANS_IDLE)
        return QStringLiteral("the connection is inside a transaction");

    QString result;
    auto lock = runParams(conn, "SELECT pg_advisory_lock($1::bigint)", QByteArray(kLockKey));
    if (!succeeded(lock.get())) {
        result = QStringLiteral("advisory lock: ") + errorOf(conn, lock.get());
    } else {
        result = applyLocked(conn, files);
        runParams(conn, "SELECT pg_advisory_unlock($1::bigint)", QByteArray(kLockKey));
    }
    return result;
}

QByteArray Migrator::fingerprint(const QList<MigrationFile> &files) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const MigrationFile &file : files) {
        const QByteArray name = file.name.toUtf8();
        hash.addData(QByteArray::number(name.size()) + ':' + name);
        hash.addData(QByteArray::number(file.sql.size()) + ':' + file.sql);
    }
    return hash.result().toHex();
}
