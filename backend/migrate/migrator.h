#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

class PgConnection;

// One SQL file of backend/sql and its text.
struct MigrationFile {
    QString name;
    QByteArray sql;
};

// The two kinds of schema files. Versioned migrations ("NNN_topic.sql", folder migrations/) hold
// what carries data: tables, columns, indexes, constraints, types, seeds, data moves, and the few
// functions a column default or constraint calls (a table cannot exist without them). Each runs
// once. Definition files ("NN_subsystem.sql", folder definitions/) hold what can be made again
// whole (functions, views, triggers, policies, grants, realtime publication), one file a
// subsystem, every statement able to run again.
struct SchemaFiles {
    QList<MigrationFile> migrations;
    QList<MigrationFile> definitions;
    bool isEmpty() const { return migrations.isEmpty() && definitions.isEmpty(); }
};

// One statement of a SQL text: its text (with the comments before it) and the line it starts on.
struct SqlStatement {
    QByteArray sql;
    int line = 0;
};

// Brings a database to the schema files in one transaction, under a lock: the versioned
// migrations not yet recorded in app_private.schema_migrations in name order, then each
// definition file whose checksum differs from the one recorded in
// app_private.schema_definitions (every definition file when a versioned migration ran, as one
// may have dropped an object a definition makes). A failure leaves the database untouched. A run
// that changes anything also fails when a function of public, app, app_auth, app_private or
// app_gateway is in the database but made by no file, so an overload nobody defines any more is
// never left callable.
class Migrator {
public:
    // The files of backend/sql built into this library.
    static SchemaFiles embedded();
    // The migrations/ and definitions/ folders of a folder; empty with *error set when a folder
    // or file cannot be read or a .sql file is misnamed.
    static SchemaFiles fromDirectory(const QString &dir, QString *error = nullptr);

    // Empty on success, else the failing file, statement and the server's error.
    static QString apply(PgConnection &conn);
    static QString apply(PgConnection &conn, const QString &dir);
    static QString apply(PgConnection &conn, const SchemaFiles &files);

    // SHA-256 (hex) over both kinds' names and contents: equal sets give equal databases.
    static QByteArray fingerprint(const SchemaFiles &files);

    static bool isValidName(const QString &name);
    static bool isValidDefinitionName(const QString &name);

    // The statements of a SQL text as the server reads them (quotes, dollar quotes and
    // comments respected); blank or comment-only pieces are left out.
    static QList<SqlStatement> statements(const QByteArray &sql);
    // The text of a statement from its first keyword on.
    static QByteArray withoutLeadingComments(const QByteArray &statement);
    // "schema.name" of each function the files create (unqualified names are public's), with
    // how many statements create it.
    static QHash<QString, int> createdFunctions(const SchemaFiles &files);
};
