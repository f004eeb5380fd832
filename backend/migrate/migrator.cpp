#include "backend/migrate/migrator.h"

#include "backend/pg/pg_connection.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace {

// Serialises migrators of one database (two gateways starting at once).
constexpr const char *kLockKey = "7301958203476102913";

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

QString describe(const PgError &e) {
    return e.message.isEmpty() ? QStringLiteral("unknown error") : e.message;
}

QString applyLocked(PgConnection &conn, const QList<MigrationFile> &files) {
    try {
        conn.execScript("BEGIN;"
                        "SET LOCAL client_min_messages = warning;"
                        "CREATE SCHEMA IF NOT EXISTS app_private;"
                        "CREATE TABLE IF NOT EXISTS app_private.schema_migrations ("
                        " name text PRIMARY KEY, applied_at timestamptz NOT NULL DEFAULT now());"
                        "COMMIT");
    } catch (const PgError &e) {
        conn.reset();
        return QStringLiteral("schema_migrations: ") + describe(e);
    }

    QSet<QString> done;
    try {
        const PgQueryResult applied = conn.exec("SELECT name FROM app_private.schema_migrations");
        for (int i = 0; i < applied.rows(); ++i) done.insert(applied.text(i, 0));
    } catch (const PgError &e) {
        return QStringLiteral("schema_migrations: ") + describe(e);
    }

    for (const MigrationFile &file : files) {
        if (done.contains(file.name)) continue;
        try {
            // Notices ("already exists, skipping") would only clutter the caller's output.
            conn.execScript("BEGIN; SET LOCAL client_min_messages = warning");
            conn.execScript(file.sql);
            // A file may switch to the owner role; the record is written as the migrator.
            conn.execScript("RESET ROLE");
            conn.exec("INSERT INTO app_private.schema_migrations (name) VALUES ($1)", {file.name.toUtf8()});
            conn.execScript("COMMIT");
        } catch (const PgError &e) {
            conn.reset();
            return file.name + QStringLiteral(": ") + describe(e);
        }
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

QString Migrator::apply(PgConnection &conn, const QList<MigrationFile> &files) {
    if (!conn.isOk()) return QStringLiteral("no database connection");
    if (conn.inTransaction()) return QStringLiteral("the connection is inside a transaction");

    const PgParams lockKey{QByteArray(kLockKey)};
    try {
        conn.exec("SELECT pg_advisory_lock($1::bigint)", lockKey);
    } catch (const PgError &e) {
        return QStringLiteral("advisory lock: ") + describe(e);
    }
    const QString result = applyLocked(conn, files);
    try {
        conn.exec("SELECT pg_advisory_unlock($1::bigint)", lockKey);
    } catch (const PgError &) {
        // A lost connection has released the lock with it.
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
