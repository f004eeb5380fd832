/*
 * Reads the two kinds of SQL files from the built-in resources or a folder, then runs what is
 * outstanding in one transaction under a session lock. The apply overloads end in the one taking
 * SchemaFiles, which holds the lock while applyLocked does the work. Files pass through runFile,
 * which has statements cut the text, and are recorded in the same transaction, so record and
 * effect stand or fall together. After a change staleFunctions compares the database's functions
 * with those createdFunctions finds in the texts. Server errors travel inside as PgError and leave
 * apply as text, where an empty string means success.
 */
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

// Schemas whose every function must be made by a file.
constexpr const char *kCheckedSchemas = "'public', 'app', 'app_auth', 'app_private', 'app_gateway'";

// All or nothing: the first misnamed or unreadable file empties the result, as a partial list
// would look like a complete, smaller schema. A folder without .sql files also gives an empty list
// but sets no error, so callers must look at the error. `valid` decides; `pattern` only words the
// message.
QList<MigrationFile> readFolder(const QString &dir, bool (*valid)(const QString &), const char *pattern,
                                QString *error) {
    QDir folder(dir);
    if (!folder.exists()) {
        if (error) *error = QStringLiteral("%1: no such folder").arg(dir);
        return {};
    }
    QList<MigrationFile> files;
    const QStringList names = folder.entryList({QStringLiteral("*.sql")}, QDir::Files, QDir::Name);
    for (const QString &name : names) {
        if (!valid(name)) {
            if (error) *error = QStringLiteral("%1: not a %2 name").arg(name, QLatin1String(pattern));
            return {};
        }
        QFile f(folder.filePath(name));
        if (!f.open(QIODevice::ReadOnly)) {
            if (error) *error = QStringLiteral("%1: %2").arg(name, f.errorString());
            return {};
        }
        files.append({name, f.readAll()});
    }
    // This is the order of execution. The digits have a fixed width, so plain string order is
    // number order: 002_b.sql comes before 010_a.sql.
    std::sort(files.begin(), files.end(),
              [](const MigrationFile &a, const MigrationFile &b) { return a.name < b.name; });
    return files;
}

// Works on its own `failure`, so a caller that passes no error pointer still gets the empty
// result. Once one kind fails the other is not read, and nothing of either is returned.
SchemaFiles readSchema(const QString &dir, QString *error) {
    QString failure;
    SchemaFiles files;
    if (!QDir(dir).exists()) failure = QStringLiteral("%1: no such folder").arg(dir);
    // A folder without one of the kinds has none of its files.
    if (failure.isEmpty() && QDir(dir).exists(QStringLiteral("migrations")))
        files.migrations = readFolder(dir + QStringLiteral("/migrations"), &Migrator::isValidName, "NNN_topic.sql", &failure);
    if (failure.isEmpty() && QDir(dir).exists(QStringLiteral("definitions")))
        files.definitions =
            readFolder(dir + QStringLiteral("/definitions"), &Migrator::isValidDefinitionName, "NN_subsystem.sql", &failure);
    if (!failure.isEmpty()) {
        if (error) *error = failure;
        return {};
    }
    return files;
}

// Never answers an empty text: apply's callers take an empty string for success, so an error
// without a message must still say something.
QString describe(const PgError &e) {
    return e.message.isEmpty() ? QStringLiteral("unknown error") : e.message;
}

// Taken over the raw bytes, so even an edited comment or line ending makes a definition file run
// again.
QByteArray checksum(const QByteArray &sql) {
    return QCryptographicHash::hash(sql, QCryptographicHash::Sha256).toHex();
}

// A file's statements one by one, so that a failure names the statement. What a file sets for
// itself (role, settings) ends with it.
void runFile(PgConnection &conn, const QString &label, const QByteArray &sql) {
    const QList<SqlStatement> list = Migrator::statements(sql);
    for (int i = 0; i < list.size(); ++i) {
        try {
            conn.execScript(list[i].sql);
        } catch (const PgError &e) {
            // For the message only: the statement's first line after its leading comments, cut to
            // 120 bytes. The server's SQLSTATE is passed on unchanged.
            QByteArray head = Migrator::withoutLeadingComments(list[i].sql);
            head = head.left(head.indexOf('\n') < 0 ? head.size() : head.indexOf('\n')).left(120);
            throw PgError(e.sqlstate,
                          QStringLiteral("%1: statement %2 (line %3: %4): %5")
                              .arg(label)
                              .arg(i + 1)
                              .arg(list[i].line)
                              .arg(QString::fromUtf8(head), describe(e)));
        }
    }
    // RESET ALL leaves the role alone, hence the separate RESET ROLE. It also undoes the message
    // level applyLocked chose, so that is set again for the next file.
    conn.execScript("RESET ROLE; RESET ALL; SET LOCAL client_min_messages = warning");
}

// Compares counts per "schema.name". If the files create app.f once and the database holds
// app.f(integer) and app.f(text), 2 > 1 and both signatures are reported. A name that no file
// creates counts as 0, so a single function of that name is enough.
QString staleFunctions(PgConnection &conn, const SchemaFiles &files) {
    const QHash<QString, int> made = Migrator::createdFunctions(files);
    // The first column is the key that matches createdFunctions, the second the signature shown to
    // the user. Functions belonging to an extension (deptype 'e') are left out, since CREATE
    // EXTENSION makes them and not a CREATE FUNCTION in a file.
    const PgQueryResult present = conn.exec(
        QByteArray("SELECT n.nspname || '.' || p.proname, n.nspname || '.' || p.proname || '(' || oidvectortypes(p.proargtypes) || ')' "
                   "FROM pg_proc p "
                   "JOIN pg_namespace n ON n.oid = p.pronamespace WHERE n.nspname IN (") +
        kCheckedSchemas +
        ") AND NOT EXISTS (SELECT 1 FROM pg_depend d WHERE d.classid = 'pg_proc'::regclass "
        "AND d.objid = p.oid AND d.deptype = 'e') ORDER BY 2");
    QHash<QString, QStringList> byName;
    for (int i = 0; i < present.rows(); ++i) byName[present.text(i, 0)] << present.text(i, 1);
    QStringList stale;
    for (auto it = byName.cbegin(); it != byName.cend(); ++it) {
        // Overloads beyond the files' count: none of them can be told apart by name, so all are named.
        if (it.value().size() > made.value(it.key(), 0)) stale << it.value();
    }
    if (stale.isEmpty()) return {};
    // A hash has no fixed order; sorting keeps the message the same from run to run.
    stale.sort();
    return QStringLiteral("in the database but made by no schema file (drop it in the definition file "
                          "that replaced it): ") +
           stale.join(QStringLiteral(", "));
}

// Expects the advisory lock to be held and no transaction to be open. Each failure goes through
// conn.reset(), whose ROLLBACK also undoes the bookkeeping tables if this run created them.
QString applyLocked(PgConnection &conn, const SchemaFiles &files) {
    try {
        // Notices ("already exists, skipping") would only clutter the caller's output.
        conn.execScript("BEGIN;"
                        "SET LOCAL client_min_messages = warning;"
                        "CREATE SCHEMA IF NOT EXISTS app_private;"
                        "CREATE TABLE IF NOT EXISTS app_private.schema_migrations ("
                        " name text PRIMARY KEY, applied_at timestamptz NOT NULL DEFAULT now());"
                        "CREATE TABLE IF NOT EXISTS app_private.schema_definitions ("
                        " name text PRIMARY KEY, checksum text NOT NULL,"
                        " applied_at timestamptz NOT NULL DEFAULT now())");

        QSet<QString> done;
        // Read only after the lock was granted, so a migrator that had to wait sees what the one
        // before it recorded and does not run it twice.
        const PgQueryResult applied = conn.exec("SELECT name FROM app_private.schema_migrations");
        for (int i = 0; i < applied.rows(); ++i) done.insert(applied.text(i, 0));
        QHash<QString, QString> sums;
        const PgQueryResult defined = conn.exec("SELECT name, checksum FROM app_private.schema_definitions");
        for (int i = 0; i < defined.rows(); ++i) sums.insert(defined.text(i, 0), defined.text(i, 1));

        bool migrated = false;
        bool changed = false;
        for (const MigrationFile &file : files.migrations) {
            // A migration is known by its name alone. Editing the text of a recorded one has no
            // effect on this database; a change needs a new file.
            if (done.contains(file.name)) continue;
            runFile(conn, file.name, file.sql);
            conn.exec("INSERT INTO app_private.schema_migrations (name) VALUES ($1)", {file.name.toUtf8()});
            migrated = true;
        }
        for (const MigrationFile &file : files.definitions) {
            const QByteArray sum = checksum(file.sql);
            // A file not yet recorded has no checksum here and so never matches. With three
            // definition files and one edited, only that one runs; if a migration ran as well, all
            // three do.
            if (!migrated && sums.value(file.name) == QString::fromLatin1(sum)) continue;
            runFile(conn, QStringLiteral("definitions/") + file.name, file.sql);
            changed = true;
            // A definition that ran before already has its row, which a plain INSERT would hit as
            // a duplicate key.
            conn.exec("INSERT INTO app_private.schema_definitions (name, checksum) VALUES ($1, $2) "
                      "ON CONFLICT (name) DO UPDATE SET checksum = EXCLUDED.checksum, applied_at = now()",
                      {file.name.toUtf8(), sum});
        }
        // Checked after a run that changed something; an untouched database was checked by the
        // run that brought it here.
        const QString stale = migrated || changed ? staleFunctions(conn, files) : QString();
        // Still before COMMIT, so a stale function undoes the whole run, records included, and the
        // next attempt starts from the same state.
        if (!stale.isEmpty()) {
            conn.reset();
            return stale;
        }
        conn.execScript("COMMIT");
    } catch (const PgError &e) {
        // Needed before returning: in a failed transaction the server would refuse the unlock that
        // apply sends next.
        conn.reset();
        return describe(e);
    }
    return {};
}

} // namespace

// Exactly three digits: 007_Add_index.sql passes, while 7_a.sql and 0071_a.sql do not.
bool Migrator::isValidName(const QString &name) {
    static const QRegularExpression pattern(QStringLiteral("^[0-9]{3}_[A-Za-z0-9_]+\\.sql$"));
    return pattern.match(name).hasMatch();
}

// Two digits and lower case only. The differing widths keep the kinds apart: 005_billing.sql is
// refused among the definitions, 05_billing.sql among the migrations.
bool Migrator::isValidDefinitionName(const QString &name) {
    static const QRegularExpression pattern(QStringLiteral("^[0-9]{2}_[a-z0-9_]+\\.sql$"));
    return pattern.match(name).hasMatch();
}

// The error text is dropped because a failure gives an empty set, which apply(conn) reports in its
// own words.
SchemaFiles Migrator::embedded() {
    QString ignored;
    return readSchema(QStringLiteral(":/melvora/sql"), &ignored);
}

SchemaFiles Migrator::fromDirectory(const QString &dir, QString *error) {
    return readSchema(dir, error);
}

QString Migrator::apply(PgConnection &conn) {
    const SchemaFiles files = embedded();
    if (files.isEmpty()) return QStringLiteral("no schema files are built into this program");
    return apply(conn, files);
}

// Goes by the error and not by emptiness: an existing folder without schema files is accepted and
// only gets the bookkeeping tables made.
QString Migrator::apply(PgConnection &conn, const QString &dir) {
    QString error;
    const SchemaFiles files = fromDirectory(dir, &error);
    if (!error.isEmpty()) return error;
    return apply(conn, files);
}

QString Migrator::apply(PgConnection &conn, const SchemaFiles &files) {
    if (!conn.isOk()) return QStringLiteral("no database connection");
    // applyLocked sends its own BEGIN and rolls back on failure, which would end the caller's
    // transaction and lose its work.
    if (conn.inTransaction()) return QStringLiteral("the connection is inside a transaction");

    const PgParams lockKey{QByteArray(kLockKey)};
    try {
        // A session lock, since it has to be held before BEGIN and until after COMMIT. The call
        // waits while another session holds it, and only this same connection can release it.
        conn.exec("SELECT pg_advisory_lock($1::bigint)", lockKey);
    } catch (const PgError &e) {
        return QStringLiteral("advisory lock: ") + describe(e);
    }
    // Server errors come back as text and not as exceptions, so the unlock below is reached after
    // a failed run too.
    const QString result = applyLocked(conn, files);
    try {
        conn.exec("SELECT pg_advisory_unlock($1::bigint)", lockKey);
    } catch (const PgError &) {
        // A lost connection has released the lock with it.
    }
    return result;
}

// Each name and text is preceded by its length in bytes, so that bytes cannot move between
// neighbours unnoticed: "ab" then "c" hashes as 2:ab1:c, "a" then "bc" as 1:a2:bc. The kind is
// hashed as well, so moving a file to the other folder changes the result, as does the order
// within a list.
QByteArray Migrator::fingerprint(const SchemaFiles &files) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const auto &[kind, list] : {std::pair{QByteArray("migrations"), &files.migrations},
                                     std::pair{QByteArray("definitions"), &files.definitions}}) {
        hash.addData(kind + ':' + QByteArray::number(list->size()) + ':');
        for (const MigrationFile &file : *list) {
            const QByteArray name = file.name.toUtf8();
            hash.addData(QByteArray::number(name.size()) + ':' + name);
            hash.addData(QByteArray::number(file.sql.size()) + ':' + file.sql);
        }
    }
    return hash.result().toHex();
}

// A single pass in which each branch skips one whole token, so a semicolon ends a statement only
// outside quotes and comments: SELECT ';'; SELECT 2 gives two pieces. A quote or comment that is
// never closed runs to the end of the text and stays in the last piece.
QList<SqlStatement> Migrator::statements(const QByteArray &sql) {
    QList<SqlStatement> out;
    const qsizetype n = sql.size();
    qsizetype start = 0;
    qsizetype i = 0;
    int line = 1;
    int startLine = 1;
    auto isWord = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    // The only place that moves `i`, which keeps `line` in step with it. It stops at the end of
    // the text, so callers may ask for a position beyond it.
    auto advance = [&](qsizetype to) {
        for (; i < to && i < n; ++i)
            if (sql[i] == '\n') ++line;
    };
    auto finish = [&](qsizetype end) {
        const QByteArray piece = sql.mid(start, end - start);
        const QByteArray text = withoutLeadingComments(piece).trimmed();
        if (!text.isEmpty() && text != ";") {
            // The statement's line is that of its first keyword.
            const qsizetype lead = piece.size() - withoutLeadingComments(piece).size();
            out.append({piece, startLine + int(piece.left(lead).count('\n'))});
        }
        // Moves on even when the piece was left out, or the next one would carry its text and
        // line.
        start = end;
        startLine = line;
    };
    while (i < n) {
        const char c = sql[i];
        if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
            const qsizetype end = sql.indexOf('\n', i);
            advance(end < 0 ? n : end);
        } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
            int depth = 0;
            do {
                if (sql.mid(i, 2) == "/*") {
                    ++depth;
                    advance(i + 2);
                } else if (sql.mid(i, 2) == "*/") {
                    --depth;
                    advance(i + 2);
                } else {
                    advance(i + 1);
                }
            } while (i < n && depth > 0);
        } else if (c == '\'') {
            // A backslash escapes only in an E'...' string, and the E must stand alone: in
            // date'...' the e before the quote belongs to a word, so backslashes there are plain
            // text.
            const bool escapes = i > 0 && (sql[i - 1] == 'e' || sql[i - 1] == 'E') && (i < 2 || !isWord(sql[i - 2]));
            advance(i + 1);
            while (i < n) {
                if (escapes && sql[i] == '\\') {
                    advance(i + 2);
                } else if (sql[i] == '\'') {
                    // A doubled quote is a quote character within the string, not its end.
                    if (i + 1 < n && sql[i + 1] == '\'') {
                        advance(i + 2);
                    } else {
                        break;
                    }
                } else {
                    advance(i + 1);
                }
            }
            advance(i + 1);
        } else if (c == '"') {
            // A doubled quote inside a name needs no case of its own: "a""b" is read as two names
            // side by side and covers the same text.
            const qsizetype end = sql.indexOf('"', i + 1);
            advance(end < 0 ? n : end + 1);
        } else if (c == '$' && !(i > 0 && isWord(sql[i - 1]))) {
            // Looks for a tag such as $$ or $body$. A tag cannot begin with a digit, so the
            // parameter $1 is not taken for one. Only the identical tag closes the quote; $$
            // inside $body$ is text.
            qsizetype j = i + 1;
            while (j < n && isWord(sql[j]) && !(j == i + 1 && std::isdigit(static_cast<unsigned char>(sql[j])))) ++j;
            if (j < n && sql[j] == '$') {
                const QByteArray tag = sql.mid(i, j - i + 1);
                const qsizetype end = sql.indexOf(tag, j + 1);
                advance(end < 0 ? n : end + tag.size());
            } else {
                advance(i + 1);
            }
        } else if (c == ';') {
            advance(i + 1);
            finish(i);
        } else {
            advance(i + 1);
        }
    }
    // The last statement may lack its semicolon.
    finish(n);
    return out;
}

// Gives an empty text when there is nothing but blanks and comments; statements relies on this to
// drop such pieces.
QByteArray Migrator::withoutLeadingComments(const QByteArray &statement) {
    qsizetype i = 0;
    const qsizetype n = statement.size();
    while (i < n) {
        if (std::isspace(static_cast<unsigned char>(statement[i]))) {
            ++i;
        } else if (statement.mid(i, 2) == "--") {
            const qsizetype end = statement.indexOf('\n', i);
            i = end < 0 ? n : end + 1;
        } else if (statement.mid(i, 2) == "/*") {
            // Block comments nest.
            int depth = 0;
            do {
                if (statement.mid(i, 2) == "/*") {
                    ++depth;
                    i += 2;
                } else if (statement.mid(i, 2) == "*/") {
                    --depth;
                    i += 2;
                } else {
                    ++i;
                }
            } while (i < n && depth > 0);
        } else {
            break;
        }
    }
    return statement.mid(i);
}

// The pattern is anchored to the start of a statement, so a CREATE FUNCTION inside a function body
// or a string is not counted.
QHash<QString, int> Migrator::createdFunctions(const SchemaFiles &files) {
    static const QRegularExpression create(
        QStringLiteral("^CREATE\\s+(?:OR\\s+REPLACE\\s+)?FUNCTION\\s+((?:\"[^\"]+\"|\\w+)(?:\\s*\\.\\s*(?:\"[^\"]+\"|\\w+))?)\\s*\\("),
        QRegularExpression::CaseInsensitiveOption);
    QHash<QString, int> made;
    for (const QList<MigrationFile> *list : {&files.migrations, &files.definitions}) {
        for (const MigrationFile &file : *list) {
            for (const SqlStatement &s : statements(file.sql)) {
                const QRegularExpressionMatch m = create.match(QString::fromUtf8(withoutLeadingComments(s.sql)));
                if (!m.hasMatch()) continue;
                QStringList parts;
                for (QString part : m.captured(1).split(u'.')) {
                    part = part.trimmed();
                    // Follows the server's folding so that the keys equal the names in pg_proc:
                    // App.MyFn becomes app.myfn, while app."MyFn" keeps its capitals.
                    parts << (part.startsWith(u'"') ? part.mid(1, part.size() - 2) : part.toLower());
                }
                if (parts.size() == 1) parts.prepend(QStringLiteral("public"));
                ++made[parts.join(u'.')];
            }
        }
    }
    return made;
}
