#include <QtTest>

#include "backend/migrate/migrator.h"
#include "tests/support/pg/pg_session.h"
#include "tests/support/pg/pg_test_database.h"

#include <QTemporaryDir>

class TestMigrator : public QObject {
    Q_OBJECT

    static void write(const QTemporaryDir &dir, const QString &name, const QByteArray &sql) {
        QFile f(dir.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(sql);
    }

    static QStringList recorded(const PgSession &db) {
        QStringList names;
        const PgResult r = db.exec(QStringLiteral("SELECT name FROM app_private.schema_migrations ORDER BY name"));
        for (const QJsonValue &row : r.rows) names << row.toObject().value("name").toString();
        return names;
    }

private Q_SLOTS:
    void initTestCase() { PgTestDatabase::skipUnlessServerConfigured(); }

    void builtInFilesApplyOnceInNameOrder() {
        const QList<MigrationFile> files = Migrator::embedded();
        QVERIFY(files.size() >= 7);
        QStringList names;
        for (const MigrationFile &f : files) {
            QVERIFY2(Migrator::isValidName(f.name), qPrintable(f.name));
            names << f.name;
        }
        QStringList sorted = names;
        sorted.sort();
        QCOMPARE(names, sorted);
        QCOMPARE(names.first(), QStringLiteral("001_conventions.sql"));

        PgTestDatabase empty(PgTestDatabase::Content::Empty);
        QVERIFY2(empty.isReady(), qPrintable(empty.error()));
        PgSession db(empty.conninfo());
        QVERIFY(db.isOpen());
        QCOMPARE(Migrator::apply(db.connection()), QString());
        QCOMPARE(recorded(db), names);
        const PgResult stamps = db.exec(QStringLiteral("SELECT max(applied_at)::text AS t FROM app_private.schema_migrations"));

        // A second run finds everything recorded and changes nothing.
        QCOMPARE(Migrator::apply(db.connection()), QString());
        QCOMPARE(recorded(db), names);
        QCOMPARE(db.exec(QStringLiteral("SELECT max(applied_at)::text AS t FROM app_private.schema_migrations")).scalar(),
                 stamps.scalar());
        QCOMPARE(db.exec(QStringLiteral("SELECT count(*) FROM public.stores")).scalar().toInt(), 0);
    }

    void failingFileStopsTheRunAndLeavesNothingOfItself() {
        PgTestDatabase empty(PgTestDatabase::Content::Empty);
        QVERIFY2(empty.isReady(), qPrintable(empty.error()));
        PgSession db(empty.conninfo());
        QTemporaryDir dir;
        // 001 is not idempotent: running it twice would fail, so success proves it was skipped.
        write(dir, "001_first.sql", "CREATE TABLE t1 (id int);");
        write(dir, "002_second.sql", "CREATE TABLE t2 (id int); SELECT no_such_function();");
        write(dir, "003_third.sql", "CREATE TABLE t3 (id int);");

        const QString failure = Migrator::apply(db.connection(), dir.path());
        QVERIFY2(failure.startsWith(QStringLiteral("002_second.sql: ")), qPrintable(failure));
        QVERIFY(failure.contains(QStringLiteral("no_such_function")));
        QCOMPARE(recorded(db), QStringList({"001_first.sql"}));
        const PgResult tables = db.exec(QStringLiteral(
            "SELECT string_agg(tablename, ',' ORDER BY tablename) FROM pg_tables WHERE schemaname = 'public'"));
        QCOMPARE(tables.scalar().toString(), QStringLiteral("t1"));
        QCOMPARE(PQtransactionStatus(db.handle()), PQTRANS_IDLE);

        write(dir, "002_second.sql", "CREATE TABLE t2 (id int);");
        QCOMPARE(Migrator::apply(db.connection(), dir.path()), QString());
        QCOMPARE(recorded(db), QStringList({"001_first.sql", "002_second.sql", "003_third.sql"}));
    }

    void aFileMaySwitchRoleAndIsStillRecorded() {
        PgTestDatabase empty(PgTestDatabase::Content::Empty);
        QVERIFY2(empty.isReady(), qPrintable(empty.error()));
        PgSession db(empty.conninfo());
        QTemporaryDir dir;
        write(dir, "001_roles.sql", "DO $$ BEGIN CREATE ROLE mv_migrator_probe NOLOGIN; "
                                    "EXCEPTION WHEN duplicate_object THEN NULL; END $$; "
                                    "GRANT CREATE ON SCHEMA public TO mv_migrator_probe;");
        write(dir, "002_as_role.sql", "SET LOCAL ROLE mv_migrator_probe; CREATE TABLE owned (id int);");
        QCOMPARE(Migrator::apply(db.connection(), dir.path()), QString());
        QCOMPARE(recorded(db), QStringList({"001_roles.sql", "002_as_role.sql"}));
        QCOMPARE(db.exec(QStringLiteral("SELECT tableowner FROM pg_tables WHERE tablename = 'owned'")).scalar().toString(),
                 QStringLiteral("mv_migrator_probe"));
        QCOMPARE(db.exec(QStringLiteral("SELECT current_user::text")).scalar().toString(), QStringLiteral("postgres"));
    }

    void badFolderContentsAreRefusedBeforeAnythingRuns() {
        PgTestDatabase empty(PgTestDatabase::Content::Empty);
        QVERIFY2(empty.isReady(), qPrintable(empty.error()));
        PgSession db(empty.conninfo());
        QTemporaryDir dir;
        write(dir, "001_ok.sql", "CREATE TABLE t1 (id int);");
        write(dir, "2_misnamed.sql", "CREATE TABLE t2 (id int);");
        const QString failure = Migrator::apply(db.connection(), dir.path());
        QVERIFY2(failure.startsWith(QStringLiteral("2_misnamed.sql")), qPrintable(failure));
        QCOMPARE(db.exec(QStringLiteral("SELECT count(*) FROM pg_tables WHERE tablename = 't1'")).scalar().toInt(), 0);

        QString error;
        QVERIFY(Migrator::fromDirectory(dir.filePath("missing"), &error).isEmpty());
        QVERIFY(!error.isEmpty());
    }

    void fingerprintFollowsNamesAndContents() {
        const QList<MigrationFile> a{{"001_a.sql", "SELECT 1;"}};
        const QList<MigrationFile> b{{"001_a.sql", "SELECT 2;"}};
        const QList<MigrationFile> c{{"002_a.sql", "SELECT 1;"}};
        QCOMPARE(Migrator::fingerprint(a), Migrator::fingerprint(QList<MigrationFile>{{"001_a.sql", "SELECT 1;"}}));
        QVERIFY(Migrator::fingerprint(a) != Migrator::fingerprint(b));
        QVERIFY(Migrator::fingerprint(a) != Migrator::fingerprint(c));
    }
};

QTEST_GUILESS_MAIN(TestMigrator)
#include "test_migrator.moc"
