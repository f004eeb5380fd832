/*
 * Runs the migrator against throwaway PostgreSQL databases and checks what a run leaves behind.
 * Most tests open a session on an empty database, write migration and definition files into a
 * temporary folder and call Migrator::apply, which returns an empty string on success and the
 * failure text otherwise. They then read the two bookkeeping tables in app_private and the objects
 * the SQL made. Rewriting a file in the same folder and applying again plays the part of an
 * upgrade, so the order of writes and runs within a test matters. The fingerprint and
 * statement-splitting tests at the end work on values in memory alone.
 */
#include <QtTest>

#include "backend/migrate/migrator.h"
#include "tests/support/pg/pg_session.h"
#include "tests/support/pg/pg_test_database.h"

#include <QTemporaryDir>

// The class has no fields: tests that need a database or folder make their own, so they can run
// alone or in any order.
class TestMigrator : public QObject {
    Q_OBJECT

    // `name` is "migrations/NNN_x.sql" or "definitions/NN_x.sql" under the folder.
    static void write(const QTemporaryDir &dir, const QString &name, const QByteArray &sql) {
        // The path part of `name` picks the kind of file, so the subfolder is made on demand;
        // mkpath also succeeds when it already exists. A failed QVERIFY here marks the test as
        // failed but returns only from this helper, so the caller carries on.
        QVERIFY(QDir(dir.path()).mkpath(QFileInfo(name).path()));
        QFile f(dir.filePath(name));
        // Truncate lets a second write under the same name replace the old text, which is how the
        // tests edit a file between runs. The QFile closes when the helper returns, so the text is
        // on disk before apply reads the folder.
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(sql);
    }

    static QStringList names(const PgSession &db, const char *table) {
        QStringList list;
        // A table name cannot be a bound parameter, so it is pasted into the text; the callers
        // pass fixed names. Sorting by name makes the result comparable with a literal list, but
        // it says nothing about the order in which the files ran.
        const PgResult r = db.exec(QStringLiteral("SELECT name FROM app_private.%1 ORDER BY name").arg(QLatin1String(table)));
        for (const QJsonValue &row : r.rows) list << row.toObject().value("name").toString();
        return list;
    }
    static QStringList recorded(const PgSession &db) { return names(db, "schema_migrations"); }
    static QStringList defined(const PgSession &db) { return names(db, "schema_definitions"); }

    // The stamp is compared only for equality: a different text means the definition was run and
    // recorded again, the same text means it was skipped.
    static QString stamp(const PgSession &db, const QString &definition) {
        return db.exec(QStringLiteral("SELECT applied_at::text FROM app_private.schema_definitions WHERE name = $1"),
                       {definition})
            .scalar()
            .toString();
    }
    // Works for functions in schema public that take no arguments and return an integer.
    static int call(const PgSession &db, const QString &function) {
        return db.exec(QStringLiteral("SELECT public.%1()").arg(function)).scalar().toInt();
    }

private Q_SLOTS:
    void initTestCase() { PgTestDatabase::skipUnlessServerConfigured(); }

    void builtInFilesApplyOnceInNameOrder() {
        const SchemaFiles files = Migrator::embedded();
        // Lower bounds rather than exact counts, so adding a built-in file does not break the
        // test.
        QVERIFY(files.migrations.size() >= 7);
        QVERIFY(files.definitions.size() >= 7);
        QStringList migrations, definitions;
        for (const MigrationFile &f : files.migrations) {
            QVERIFY2(Migrator::isValidName(f.name), qPrintable(f.name));
            migrations << f.name;
        }
        for (const MigrationFile &f : files.definitions) {
            QVERIFY2(Migrator::isValidDefinitionName(f.name), qPrintable(f.name));
            definitions << f.name;
        }
        // The embedded lists must already be in name order. Plain text sorting matches numeric
        // order only because the numbers are padded: 002 sorts before 010, while 2 would sort
        // after 10.
        for (const QStringList &list : {migrations, definitions}) {
            QStringList sorted = list;
            sorted.sort();
            QCOMPARE(list, sorted);
        }
        QCOMPARE(migrations.first(), QStringLiteral("001_conventions.sql"));

        PgTestDatabase empty(PgTestDatabase::Content::Empty);
        QVERIFY2(empty.isReady(), qPrintable(empty.error()));
        PgSession db(empty.conninfo());
        QVERIFY(db.isOpen());
        // A named object, so it lives until the test returns and spans both runs of the built-in
        // files.
        const PgTestDatabase::ClusterLock lock;
        QVERIFY(lock.isHeld());
        QCOMPARE(Migrator::apply(db.connection()), QString());
        QCOMPARE(recorded(db), migrations);
        QCOMPARE(defined(db), definitions);
        // Joins the newest stamp of each table into one text, so a later stamp in either changes
        // it. A null on either side would make the whole text null, but the two comparisons above
        // have shown that both tables hold rows.
        const QString stamps = QStringLiteral(
            "SELECT (SELECT max(applied_at) FROM app_private.schema_migrations)::text || "
            "(SELECT max(applied_at) FROM app_private.schema_definitions)::text");
        const QString before = db.exec(stamps).scalar().toString();

        // A second run finds everything recorded and unchanged, and runs nothing.
        QCOMPARE(Migrator::apply(db.connection()), QString());
        QCOMPARE(recorded(db), migrations);
        QCOMPARE(db.exec(stamps).scalar().toString(), before);
        QCOMPARE(db.exec(QStringLiteral("SELECT count(*) FROM public.stores")).scalar().toInt(), 0);
    }

    void failingFileLeavesTheDatabaseUntouched() {
        PgTestDatabase empty(PgTestDatabase::Content::Empty);
        QVERIFY2(empty.isReady(), qPrintable(empty.error()));
        PgSession db(empty.conninfo());
        QTemporaryDir dir;
        write(dir, "migrations/001_first.sql", "CREATE TABLE t1 (id int);");
        // The first statement is valid and the second fails, so the run breaks off inside a file,
        // after 001 and half of 002 have already worked.
        write(dir, "migrations/002_second.sql", "CREATE TABLE t2 (id int);\nSELECT no_such_function();");
        write(dir, "migrations/003_third.sql", "CREATE TABLE t3 (id int);");
        write(dir, "definitions/01_a.sql", "CREATE OR REPLACE FUNCTION public.a() RETURNS int LANGUAGE sql AS 'SELECT 1';");

        const QString failure = Migrator::apply(db.connection(), dir.path());
        QVERIFY2(failure.startsWith(QStringLiteral("002_second.sql: statement 2 (line 2: SELECT no_such_function();): ")),
                 qPrintable(failure));
        QVERIFY(failure.contains(QStringLiteral("no_such_function")));
        QCOMPARE(recorded(db), QStringList());
        // Zero tables means that t1 is gone too, though its own file succeeded: the files of a run
        // stand or fall together.
        QCOMPARE(db.exec(QStringLiteral("SELECT count(*) FROM pg_tables WHERE schemaname = 'public'")).scalar().toInt(), 0);
        // The same session is used for the next run, so the failed one must have closed its
        // transaction. A connection left in a failed transaction would refuse every command until
        // a rollback.
        QCOMPARE(PQtransactionStatus(db.handle()), PQTRANS_IDLE);

        // 001 is not idempotent: running it twice would fail, so success proves it ran once.
        write(dir, "migrations/002_second.sql", "CREATE TABLE t2 (id int);");
        QCOMPARE(Migrator::apply(db.connection(), dir.path()), QString());
        QCOMPARE(recorded(db), QStringList({"001_first.sql", "002_second.sql", "003_third.sql"}));
        QCOMPARE(defined(db), QStringList({"01_a.sql"}));
        QCOMPARE(call(db, "a"), 1);
    }

    void aFileMaySwitchRoleAndTheNextStartsAsTheMigrator() {
        PgTestDatabase empty(PgTestDatabase::Content::Empty);
        QVERIFY2(empty.isReady(), qPrintable(empty.error()));
        PgSession db(empty.conninfo());
        QTemporaryDir dir;
        // Roles belong to the whole server, not to one database, so this one can outlast the test
        // database; catching duplicate_object lets the file work when the role is already there.
        // The grant lets the role create its table and function in public.
        write(dir, "migrations/001_roles.sql", "DO $$ BEGIN CREATE ROLE mv_migrator_probe NOLOGIN; "
                                               "EXCEPTION WHEN duplicate_object THEN NULL; END $$; "
                                               "GRANT CREATE ON SCHEMA public TO mv_migrator_probe;");
        // SET LOCAL lasts until the transaction ends, not until the file does. Unless the migrator
        // resets the role between files, 003 would also run as the probe role and the owner check
        // below would show it.
        write(dir, "migrations/002_as_role.sql", "SET LOCAL ROLE mv_migrator_probe; CREATE TABLE owned (id int);");
        write(dir, "migrations/003_plain.sql", "CREATE TABLE plain (id int);");
        write(dir, "definitions/01_as_role.sql",
              "SET LOCAL ROLE mv_migrator_probe;\n"
              "CREATE OR REPLACE FUNCTION public.probe_owned() RETURNS int LANGUAGE sql AS 'SELECT 1';");
        write(dir, "definitions/02_plain.sql",
              "CREATE OR REPLACE FUNCTION public.probe_plain() RETURNS int LANGUAGE sql AS 'SELECT 1';");
        QCOMPARE(Migrator::apply(db.connection(), dir.path()), QString());
        QCOMPARE(recorded(db), QStringList({"001_roles.sql", "002_as_role.sql", "003_plain.sql"}));
        // Packs name and owner pairs into one ordered text, so a single comparison catches a wrong
        // owner as well as a missing or extra table.
        const PgResult owners = db.exec(QStringLiteral(
            "SELECT string_agg(tablename || '=' || tableowner, ',' ORDER BY tablename) FROM pg_tables "
            "WHERE schemaname = 'public'"));
        QCOMPARE(owners.scalar().toString(), QStringLiteral("owned=mv_migrator_probe,plain=postgres"));
        const PgResult functionOwners = db.exec(QStringLiteral(
            "SELECT string_agg(proname || '=' || pg_get_userbyid(proowner), ',' ORDER BY proname) FROM pg_proc "
            "WHERE proname LIKE 'probe%'"));
        QCOMPARE(functionOwners.scalar().toString(), QStringLiteral("probe_owned=mv_migrator_probe,probe_plain=postgres"));
        // The role must not outlive the run either: the last definition to switch role must leave
        // the session as it was.
        QCOMPARE(db.exec(QStringLiteral("SELECT current_user::text")).scalar().toString(), QStringLiteral("postgres"));
    }

    void badFolderContentsAreRefusedBeforeAnythingRuns_data() {
        // Each row breaks one naming rule: a migration number with one digit instead of three, a
        // definition number with three instead of two, and a capital letter in a definition name.
        QTest::addColumn<QString>("misnamed");
        QTest::newRow("migration") << "migrations/2_misnamed.sql";
        QTest::newRow("definition") << "definitions/001_three_digits.sql";
        QTest::newRow("definition in capitals") << "definitions/02_Sales.sql";
    }
    void badFolderContentsAreRefusedBeforeAnythingRuns() {
        QFETCH(QString, misnamed);
        PgTestDatabase empty(PgTestDatabase::Content::Empty);
        QVERIFY2(empty.isReady(), qPrintable(empty.error()));
        PgSession db(empty.conninfo());
        QTemporaryDir dir;
        write(dir, "migrations/001_ok.sql", "CREATE TABLE t1 (id int);");
        write(dir, "definitions/01_ok.sql", "SELECT 1;");
        // The SQL itself is valid, so only the name can cause the refusal.
        write(dir, misnamed, "CREATE TABLE t2 (id int);");
        const QString failure = Migrator::apply(db.connection(), dir.path());
        // A name refusal starts with the bare file name for both kinds, without the "definitions/"
        // prefix that statement failures use.
        QVERIFY2(failure.startsWith(QFileInfo(misnamed).fileName()), qPrintable(failure));
        QCOMPARE(db.exec(QStringLiteral("SELECT count(*) FROM pg_tables WHERE tablename = 't1'")).scalar().toInt(), 0);

        QString error;
        // A missing folder gives an empty result plus an error text, so a caller has to read the
        // error to learn why there are no files.
        QVERIFY(Migrator::fromDirectory(dir.filePath("missing"), &error).isEmpty());
        QVERIFY(!error.isEmpty());
    }

    void definitionsRunAgainWhenTheirTextChangesOrAMigrationRuns() {
        PgTestDatabase empty(PgTestDatabase::Content::Empty);
        QVERIFY2(empty.isReady(), qPrintable(empty.error()));
        PgSession db(empty.conninfo());
        QTemporaryDir dir;
        write(dir, "migrations/001_t.sql", "CREATE TABLE t (id int);");
        write(dir, "definitions/01_f.sql", "CREATE OR REPLACE FUNCTION public.f() RETURNS int LANGUAGE sql AS 'SELECT 1';");
        // The body of g reads t, which the migration creates. PostgreSQL checks an SQL function's
        // body when it is created, so this works only if definitions run after migrations.
        write(dir, "definitions/02_g.sql",
              "CREATE OR REPLACE FUNCTION public.g() RETURNS int LANGUAGE sql AS 'SELECT count(*)::int FROM t';");
        QCOMPARE(Migrator::apply(db.connection(), dir.path()), QString());
        QCOMPARE(call(db, "f"), 1);
        const QString gStamp = stamp(db, "02_g.sql");
        const QString fStamp = stamp(db, "01_f.sql");

        write(dir, "definitions/01_f.sql", "CREATE OR REPLACE FUNCTION public.f() RETURNS int LANGUAGE sql AS 'SELECT 2';");
        QCOMPARE(Migrator::apply(db.connection(), dir.path()), QString());
        QCOMPARE(call(db, "f"), 2);
        // Only the text of f changed, so f gets a new stamp while g keeps its old one: with no new
        // migration, definitions are judged one by one.
        QVERIFY(stamp(db, "01_f.sql") != fStamp);
        QCOMPARE(stamp(db, "02_g.sql"), gStamp);

        // A versioned change that takes a dependent object with it: the definition pass makes it again.
        write(dir, "migrations/002_rebuild_t.sql",
              "DROP TABLE t CASCADE; DROP FUNCTION public.g(); CREATE TABLE t (id int); INSERT INTO t VALUES (1), (2);");
        // Neither definition was edited since the last run, so the new migration alone must bring
        // them back. The migration drops g by name because PostgreSQL does not track the tables
        // used inside a quoted function body, so CASCADE would leave g in place.
        QCOMPARE(Migrator::apply(db.connection(), dir.path()), QString());
        // The rebuilt t holds the two inserted rows, so 2 shows that g exists again and reads the
        // new table.
        QCOMPARE(call(db, "g"), 2);
        QVERIFY(stamp(db, "02_g.sql") != gStamp);
    }

    void aFailingDefinitionNamesItsStatementAndChangesNothing() {
        PgTestDatabase empty(PgTestDatabase::Content::Empty);
        QVERIFY2(empty.isReady(), qPrintable(empty.error()));
        PgSession db(empty.conninfo());
        QTemporaryDir dir;
        // There is no migrations folder yet: definitions alone are enough for a run.
        write(dir, "definitions/01_f.sql", "CREATE OR REPLACE FUNCTION public.f() RETURNS int LANGUAGE sql AS 'SELECT 1';");
        QCOMPARE(Migrator::apply(db.connection(), dir.path()), QString());
        const QString fStamp = stamp(db, "01_f.sql");

        write(dir, "migrations/001_t.sql", "CREATE TABLE t (id int);");
        write(dir, "definitions/01_f.sql", "CREATE OR REPLACE FUNCTION public.f() RETURNS int LANGUAGE sql AS 'SELECT 2';");
        write(dir, "definitions/02_g.sql",
              "-- Reads t.\nCREATE OR REPLACE FUNCTION public.g() RETURNS int LANGUAGE sql AS 'SELECT 1';\n\n"
              "-- Misspelt.\nCREATE OR REPLACE FUNCTION public.h() RETURNS int\n"
              "LANGUAGE sql AS 'SELECT count(*)::int FROM no_such_table';\n");
        const QString failure = Migrator::apply(db.connection(), dir.path());
        QVERIFY2(failure.startsWith(QStringLiteral(
                     "definitions/02_g.sql: statement 2 (line 5: CREATE OR REPLACE FUNCTION public.h() RETURNS int): ")),
                 qPrintable(failure));
        QVERIFY2(failure.contains(QStringLiteral("no_such_table")), qPrintable(failure));
        // The new f had already run when 02_g.sql failed, so the old result and the old stamp show
        // that definitions are rolled back along with the migration.
        QCOMPARE(call(db, "f"), 1);
        QCOMPARE(stamp(db, "01_f.sql"), fStamp);
        QCOMPARE(recorded(db), QStringList());
        QCOMPARE(db.exec(QStringLiteral("SELECT count(*) FROM pg_proc WHERE proname IN ('g', 'h')")).scalar().toInt(), 0);
        // to_regclass gives null for an unknown table instead of raising an error, so absence can
        // be tested directly.
        QCOMPARE(db.exec(QStringLiteral("SELECT to_regclass('public.t') IS NULL")).scalar().toBool(), true);
    }

    void aFunctionNoFileMakesFailsTheRun() {
        PgTestDatabase empty(PgTestDatabase::Content::Empty);
        QVERIFY2(empty.isReady(), qPrintable(empty.error()));
        PgSession db(empty.conninfo());
        QTemporaryDir dir;
        write(dir, "definitions/01_f.sql",
              "CREATE OR REPLACE FUNCTION public.f(p int) RETURNS int LANGUAGE sql AS 'SELECT p';\n"
              "CREATE OR REPLACE FUNCTION public.f(p text) RETURNS int LANGUAGE sql AS 'SELECT 0';\n"
              "CREATE OR REPLACE FUNCTION app.k() RETURNS int LANGUAGE sql AS 'SELECT 0';\n");
        // No file in this folder creates the schema, and app.k needs it before the first run.
        QCOMPARE(db.exec(QStringLiteral("CREATE SCHEMA app")).ok, true);
        QCOMPARE(Migrator::apply(db.connection(), dir.path()), QString());

        // The text overload is left out of the file: the old one would stay callable.
        write(dir, "definitions/01_f.sql",
              "CREATE OR REPLACE FUNCTION public.f(p int) RETURNS int LANGUAGE sql AS 'SELECT p + 1';\n"
              "CREATE OR REPLACE FUNCTION app.k() RETURNS int LANGUAGE sql AS 'SELECT 0';\n");
        QString failure = Migrator::apply(db.connection(), dir.path());
        // The message lists the overload that the file still makes as well as the leftover one,
        // with argument types as PostgreSQL spells them: int becomes integer.
        QVERIFY2(failure.contains(QStringLiteral("public.f(integer)")) && failure.contains(QStringLiteral("public.f(text)")),
                 qPrintable(failure));
        // f(1) is still 1, not 2: the edited body ran, but the failed check undid it.
        QCOMPARE(db.exec(QStringLiteral("SELECT public.f(1)")).scalar().toInt(), 1);

        // CREATE OR REPLACE only touches the overload with the same argument types, so removing
        // one takes an explicit DROP. IF EXISTS keeps the file valid on databases that never had
        // it.
        write(dir, "definitions/01_f.sql",
              "DROP FUNCTION IF EXISTS public.f(text);\n"
              "CREATE OR REPLACE FUNCTION public.f(p int) RETURNS int LANGUAGE sql AS 'SELECT p + 1';\n"
              "CREATE OR REPLACE FUNCTION app.k() RETURNS int LANGUAGE sql AS 'SELECT 0';\n");
        QCOMPARE(Migrator::apply(db.connection(), dir.path()), QString());
        QCOMPARE(db.exec(QStringLiteral("SELECT public.f(1)")).scalar().toInt(), 2);
        QCOMPARE(db.exec(QStringLiteral("SELECT count(*) FROM pg_proc WHERE proname = 'f'")).scalar().toInt(), 1);

        // Made by hand, outside every file: a run with nothing to do leaves it, the next change finds
        // it; a schema nobody checks is left alone.
        QVERIFY(db.exec(QStringLiteral("CREATE FUNCTION app.stray() RETURNS int LANGUAGE sql AS 'SELECT 0'")).ok);
        QVERIFY(db.exec(QStringLiteral("CREATE SCHEMA other")).ok);
        QVERIFY(db.exec(QStringLiteral("CREATE FUNCTION other.free() RETURNS int LANGUAGE sql AS 'SELECT 0'")).ok);
        // The folder is unchanged, so the run has nothing to do and succeeds with app.stray in
        // place.
        QCOMPARE(Migrator::apply(db.connection(), dir.path()), QString());
        // Changing the body to p + 2 gives the migrator a definition to run, and with it the check
        // for functions that no file makes.
        write(dir, "definitions/01_f.sql",
              "DROP FUNCTION IF EXISTS public.f(text);\n"
              "CREATE OR REPLACE FUNCTION public.f(p int) RETURNS int LANGUAGE sql AS 'SELECT p + 2';\n"
              "CREATE OR REPLACE FUNCTION app.k() RETURNS int LANGUAGE sql AS 'SELECT 0';\n");
        failure = Migrator::apply(db.connection(), dir.path());
        QVERIFY2(failure.contains(QStringLiteral("app.stray()")) && !failure.contains(QStringLiteral("other.")), qPrintable(failure));
        // Still 2 from the p + 1 body rather than 3, so this failure was rolled back as well.
        QCOMPARE(db.exec(QStringLiteral("SELECT public.f(1)")).scalar().toInt(), 2);
    }

    void fingerprintFollowsNamesAndContentsOfBothKinds() {
        // The first list holds migrations and the second definitions.
        const SchemaFiles a{{{"001_a.sql", "SELECT 1;"}}, {{"01_d.sql", "SELECT 1;"}}};
        const SchemaFiles same{{{"001_a.sql", "SELECT 1;"}}, {{"01_d.sql", "SELECT 1;"}}};
        // Each entry differs from `a` in one respect: a migration's text, its name, a definition's
        // text, its name, or the kind of a file. The last has the same names and texts in the same
        // order, so a fingerprint over one flat list would not tell it from `a`.
        const QList<SchemaFiles> others{
            {{{"001_a.sql", "SELECT 2;"}}, {{"01_d.sql", "SELECT 1;"}}},
            {{{"002_a.sql", "SELECT 1;"}}, {{"01_d.sql", "SELECT 1;"}}},
            {{{"001_a.sql", "SELECT 1;"}}, {{"01_d.sql", "SELECT 2;"}}},
            {{{"001_a.sql", "SELECT 1;"}}, {{"02_d.sql", "SELECT 1;"}}},
            // The same file as a definition instead of a migration.
            {{{"001_a.sql", "SELECT 1;"}, {"01_d.sql", "SELECT 1;"}}, {}},
        };
        QCOMPARE(Migrator::fingerprint(a), Migrator::fingerprint(same));
        for (const SchemaFiles &other : others) QVERIFY(Migrator::fingerprint(a) != Migrator::fingerprint(other));
    }

    void statementsSplitAsTheServerReadsThem_data() {
        // `lines` holds the line on which each statement starts, counted from 1 and past any
        // leading comments, and so also fixes how many statements there are. `last` is the text of
        // the final one.
        QTest::addColumn<QByteArray>("sql");
        QTest::addColumn<QList<int>>("lines");
        QTest::addColumn<QByteArray>("last");
        QTest::newRow("plain") << QByteArray("SELECT 1;\nSELECT 2;") << QList<int>{1, 2} << QByteArray("SELECT 2;");
        QTest::newRow("string") << QByteArray("SELECT ';';\nSELECT 'it''s;';") << QList<int>{1, 2} << QByteArray("SELECT 'it''s;';");
        // In an E string a backslash escapes the quote, so the string goes on through the next
        // semicolon and ends at the third quote.
        QTest::newRow("escape string") << QByteArray("SELECT E'\\';';\nSELECT 2;") << QList<int>{1, 2} << QByteArray("SELECT 2;");
        QTest::newRow("identifier") << QByteArray("SELECT 1 AS \"a;b\";") << QList<int>{1} << QByteArray("SELECT 1 AS \"a;b\";");
        QTest::newRow("dollar body") << QByteArray("CREATE FUNCTION f() RETURNS int LANGUAGE sql AS $$\nSELECT 1;\n$$;\nSELECT 2;")
                                     << QList<int>{1, 4} << QByteArray("SELECT 2;");
        // A body opened with $p$ closes only at $p$; the bare $$ inside it is plain text.
        QTest::newRow("tagged dollar") << QByteArray("DO $p$ BEGIN PERFORM '$$;'; END $p$;\n\nSELECT 2;") << QList<int>{1, 3}
                                       << QByteArray("SELECT 2;");
        QTest::newRow("comments") << QByteArray("-- a; b\nSELECT 1; /* c; /* d; */ e; */\nSELECT 2 -- f;\n;")
                                  << QList<int>{2, 3} << QByteArray("SELECT 2 -- f;\n;");
        QTest::newRow("no last semicolon") << QByteArray("SELECT 1;\n  SELECT 2\n") << QList<int>{1, 2} << QByteArray("SELECT 2");
        // A tail with nothing but comments must not become a statement of its own.
        QTest::newRow("comment-only tail") << QByteArray("SELECT 1;\n-- done\n") << QList<int>{1} << QByteArray("SELECT 1;");
        // A dollar-quote tag cannot start with a digit, so $1 opens nothing and the semicolon
        // after it counts.
        QTest::newRow("parameter, not a dollar quote") << QByteArray("SELECT $1;\nSELECT 2;") << QList<int>{1, 2}
                                                       << QByteArray("SELECT 2;");
    }
    void statementsSplitAsTheServerReadsThem() {
        QFETCH(QByteArray, sql);
        QFETCH(QList<int>, lines);
        QFETCH(QByteArray, last);
        const QList<SqlStatement> list = Migrator::statements(sql);
        QList<int> got;
        for (const SqlStatement &s : list) got << s.line;
        // This must come before list.last(), which needs a non-empty list: every row expects at
        // least one statement, so an empty result stops the test here.
        QCOMPARE(got, lines);
        QCOMPARE(Migrator::withoutLeadingComments(list.last().sql).trimmed(), last);
    }
};

// No window or display is needed, so the test runs on a plain core application.
QTEST_GUILESS_MAIN(TestMigrator)
#include "test_migrator.moc"
