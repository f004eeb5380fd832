#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

class PgConnection;

// One numbered migration, "NNN_topic.sql", and its SQL text.
struct MigrationFile {
    QString name;
    QByteArray sql;
};

// Brings a database up to the numbered SQL files: each file not yet recorded in
// app_private.schema_migrations runs in its own transaction and is recorded in the same one, in
// name order. Applied files are skipped, so a file must never be edited once released.
class Migrator {
public:
    // The files of backend/sql built into this library.
    static QList<MigrationFile> embedded();
    // The NNN_topic.sql files of a folder; empty with *error set when the folder or a file
    // cannot be read or a .sql file is misnamed.
    static QList<MigrationFile> fromDirectory(const QString &dir, QString *error = nullptr);

    // Empty on success, else the failing file's name, ": " and the server's error.
    static QString apply(PgConnection &conn);
    static QString apply(PgConnection &conn, const QString &dir);
    static QString apply(PgConnection &conn, const QList<MigrationFile> &files);

    // SHA-256 (hex) over names and contents: equal sets give equal databases.
    static QByteArray fingerprint(const QList<MigrationFile> &files);

    static bool isValidName(const QString &name);
};
