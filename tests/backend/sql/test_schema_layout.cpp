/*
 * Checks that two routes to the database end in the same schema: the numbered SQL files replayed
 * as they once were, and the folded migrations and definitions run through Migrator. The file sets
 * come out of git as lists in memory, are loaded into separate empty databases, and the results
 * are compared as sorted pg_dump lines. A further test fills a database of the old kind, upgrades
 * it in place and compares its rows before and after. The check for objects made twice works on
 * the embedded SQL text alone and needs neither server nor git. A QVERIFY inside a helper leaves
 * just that helper, so the tests ask currentTestFailed() after a build before they go on.
 */
#include <QtTest>

#include "backend/migrate/migrator.h"
#include "backend/pg/pg_connection.h"
#include "tests/support/pg/pg_fixture.h"
#include "tests/support/pg/pg_session.h"
#include "tests/support/pg/pg_test_database.h"

#include <QProcess>
#include <QRegularExpression>

// The schema files against the numbered migrations they were folded from. Those exist only in the
// repository's history: the commit that first added backend/sql/definitions holds the folded
// files and its parent the numbered ones, so these tests need the source tree's git history (a
// full clone) and fail when it is missing rather than skip.
class TestSchemaLayout : public QObject {
    Q_OBJECT

    static QString sourceDir() { return qEnvironmentVariable("MELVORA_SOURCE_DIR"); }

    // Writes to *error on failure and never clears it, so the caller must pass in an empty string
    // and test that string afterwards. An empty result says nothing by itself, since a command may
    // succeed and print nothing.
    static QByteArray git(const QStringList &args, QString *error) {
        QProcess p;
        p.setWorkingDirectory(sourceDir());
        p.start(QStringLiteral("git"), args);
        // waitForFinished() is also false when git cannot be started or runs past 60 seconds. The
        // exit code means something only after a normal exit, so both are tested.
        if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
            *error = QStringLiteral("git %1 in %2 failed: %3")
                         .arg(args.join(u' '), sourceDir(), QString::fromUtf8(p.readAllStandardError()).trimmed());
            return {};
        }
        return p.readAllStandardOutput();
    }

    // The .sql files of a folder of a commit, in name order.
    static QList<MigrationFile> filesAt(const QString &commit, const QString &folder, QString *error) {
        QList<MigrationFile> files;
        // The trailing slash makes ls-tree list what is in the folder instead of the folder's own
        // entry. Without -r it does not descend into subfolders.
        const QByteArray listing = git({"ls-tree", "--name-only", commit, folder + u'/'}, error);
        if (!error->isEmpty()) return {};
        for (const QByteArray &line : listing.split('\n')) {
            const QString path = QString::fromUtf8(line);
            // Drops subfolders and other files, and also the empty piece that split() leaves after
            // the last newline.
            if (!path.endsWith(QLatin1String(".sql"))) continue;
            const QByteArray sql = git({"show", commit + u':' + path}, error);
            if (!error->isEmpty()) return {};
            // Keeps the bare file name, which is what builtByNumber() records: "backend/sql/x.sql"
            // becomes "x.sql".
            files.append({path.section(u'/', -1), sql});
        }
        // Names compare as text, so numbers sort rightly only when padded to one width: "10_b.sql"
        // would come before "9_a.sql".
        std::sort(files.begin(), files.end(), [](const MigrationFile &a, const MigrationFile &b) { return a.name < b.name; });
        if (files.isEmpty()) *error = QStringLiteral("no .sql files in %1 at %2").arg(folder, commit);
        return files;
    }

    // What fold() found. The lists may be part filled after a failure, so use them only when error
    // is empty.
    struct Fold {
        SchemaFiles numbered;  // the numbered files, all taken as migrations
        SchemaFiles folded;
        QString error;
    };

    // Steps stop at the first failure, which keeps its message from being overwritten by a later
    // one.
    static Fold fold() {
        Fold f;
        // --diff-filter=A keeps the commits that added a file under the folder. Git lists the
        // newest first, so the last line is the commit that started it.
        const QByteArray adds = git({"log", "--format=%H", "--diff-filter=A", "--", "backend/sql/definitions"}, &f.error);
        if (!f.error.isEmpty()) return f;
        // Splitting empty output still gives one empty item, so last() below is valid and the
        // missing history shows up as an empty commit name.
        const QList<QByteArray> commits = adds.trimmed().split('\n');
        const QString commit = QString::fromLatin1(commits.last().trimmed());
        if (commit.isEmpty()) {
            f.error = QStringLiteral("no commit adds backend/sql/definitions: the history is missing (shallow clone?)");
            return f;
        }
        // The "^" names the commit's first parent, the last state that still had the numbered
        // files directly in backend/sql.
        f.numbered.migrations = filesAt(commit + QStringLiteral("^"), QStringLiteral("backend/sql"), &f.error);
        if (f.error.isEmpty()) f.folded.migrations = filesAt(commit, QStringLiteral("backend/sql/migrations"), &f.error);
        if (f.error.isEmpty()) f.folded.definitions = filesAt(commit, QStringLiteral("backend/sql/definitions"), &f.error);
        return f;
    }

    // pg_dump of the exposed and private schemas, without comments, settings and the record of
    // definition files, lines sorted.
    static QStringList schema(const QByteArray &conninfo, QString *error) {
        // The -T option leaves out the table of applied definitions because builtByNumber() makes
        // no such table, and its presence on one side would count as a difference.
        QProcess p;
        p.start(QStringLiteral("pg_dump"),
                {"--schema-only", "--no-comments", "-n", "public", "-n", "app", "-n", "app_write", "-n", "app_private",
                 "-n", "app_auth", "-n", "app_gateway", "-n", "extensions", "-T", "app_private.schema_definitions", "-d",
                 QString::fromUtf8(conninfo)});
        if (!p.waitForFinished(120000) || p.exitCode() != 0) {
            *error = QStringLiteral("pg_dump failed: ") + QString::fromUtf8(p.readAllStandardError());
            return {};
        }
        static const QRegularExpression noise(QStringLiteral("^(--|SET |SELECT pg_catalog\\.set_config|\\\\(un)?restrict )"));
        QStringList lines;
        for (const QString &line : QString::fromUtf8(p.readAllStandardOutput()).split(u'\n')) {
            if (line.trimmed().isEmpty() || noise.match(line).hasMatch()) continue;
            lines << line;
        }
        // Sorting takes the order of objects in the dump out of the comparison. Repeated lines are
        // kept, so how often a line occurs still counts.
        lines.sort();
        return lines;
    }

    // Makes a short report for a failed comparison: up to 15 lines found only in a, marked "- ",
    // then lines found only in b, marked "+ ", until the report holds 30. With 3 lines from a, up
    // to 27 from b fit.
    static QString difference(const QStringList &a, const QStringList &b) {
        const QSet<QString> sa(a.cbegin(), a.cend()), sb(b.cbegin(), b.cend());
        QStringList out;
        for (const QString &l : a)
            if (!sb.contains(l) && out.size() < 15) out << QStringLiteral("- ") + l;
        for (const QString &l : b)
            if (!sa.contains(l) && out.size() < 30) out << QStringLiteral("+ ") + l;
        // Reached when both lists hold the same distinct lines but are not equal, as with x, x, y
        // against x, y. The sets cannot show that, so it is said in words.
        if (out.isEmpty()) out << QStringLiteral("(the same lines, a different number of times)");
        return out.join(u'\n');
    }

    // As the numbered migrations were applied before the fold: each file in its own transaction,
    // recorded by name.
    static void builtByNumber(PgTestDatabase &database, const QList<MigrationFile> &files) {
        QVERIFY2(database.isReady(), qPrintable(database.error()));
        // The lock lives until this helper returns and so covers the whole build.
        const PgTestDatabase::ClusterLock lock;
        QVERIFY(lock.isHeld());
        PgSession db(database.conninfo());
        QVERIFY(db.isOpen());
        PgConnection &conn = db.connection();
        try {
            // Must come before the loop, which inserts a row here after each file.
            conn.execScript("CREATE SCHEMA IF NOT EXISTS app_private; CREATE TABLE app_private.schema_migrations ("
                            " name text PRIMARY KEY, applied_at timestamptz NOT NULL DEFAULT now())");
            for (const MigrationFile &file : files) {
                // SET LOCAL ends with the transaction, so the quieter message level does not
                // outlast the COMMIT below.
                conn.execScript("BEGIN; SET LOCAL client_min_messages = warning");
                conn.execScript(file.sql);
                // A SET ROLE in the file would still be in force here. Going back to the session's
                // own role keeps it from applying to the insert and to the next file.
                conn.execScript("RESET ROLE");
                // The name goes in within the file's own transaction, so it is recorded exactly
                // when the file's changes are committed.
                conn.exec("INSERT INTO app_private.schema_migrations (name) VALUES ($1)", {file.name.toUtf8()});
                conn.execScript("COMMIT");
            }
        } catch (const PgError &e) {
            conn.reset();
            QFAIL(qPrintable(e.message));
        }
    }

    // Builds through Migrator, whose apply() answers with an error text. Comparing that with an
    // empty string makes a failure print the text.
    static void built(PgTestDatabase &database, const SchemaFiles &files) {
        QVERIFY2(database.isReady(), qPrintable(database.error()));
        const PgTestDatabase::ClusterLock lock;
        QVERIFY(lock.isHeld());
        PgSession db(database.conninfo());
        QVERIFY(db.isOpen());
        QCOMPARE(Migrator::apply(db.connection(), files), QString());
    }

    // Dumps both databases and compares the lines. The error is checked after the first dump, so a
    // failure there is not mixed up with one in the second.
    static void sameSchema(const QByteArray &a, const QByteArray &b) {
        QString error;
        const QStringList sa = schema(a, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        const QStringList sb = schema(b, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // Two dumps that are both nearly empty would also be equal. The floor makes sure there is
        // a real schema to compare.
        QVERIFY(sa.size() > 1000);
        QVERIFY2(sa == sb, qPrintable(difference(sa, sb)));
    }

    // Every row of every table (schema bookkeeping aside), by the columns of `columns`' tables.
    static QMap<QString, QString> rows(const PgSession &db, QMap<QString, QStringList> *columns) {
        // The first call, with an empty map, fills *columns from the catalogue. Later calls reuse
        // it and so read the same tables and columns, which keeps a column added by an upgrade
        // from looking like a changed row.
        QMap<QString, QString> out;
        // information_schema.columns lists views too; the join with pg_tables leaves real tables.
        // Column names travel as one comma-separated text, so none of them may contain a comma.
        const PgResult tables = db.exec(QStringLiteral(
            "SELECT format('%I.%I', c.table_schema, c.table_name) AS t, "
            "       array_to_string(array_agg(c.column_name::text ORDER BY c.ordinal_position), ',') AS cols "
            "FROM information_schema.columns c JOIN pg_tables p ON p.schemaname = c.table_schema AND p.tablename = c.table_name "
            "WHERE c.table_schema IN ('public', 'app', 'app_write', 'app_private', 'app_auth', 'app_gateway') "
            "  AND c.table_name NOT IN ('schema_migrations', 'schema_definitions') GROUP BY 1 ORDER BY 1"));
        if (columns->isEmpty())
            for (const QJsonValue &t : tables.rows)
                columns->insert(t.toObject().value("t").toString(), t.toObject().value("cols").toString().split(u','));
        // Each row becomes a JSON object cut down to the known columns, and the objects are
        // ordered by their text, so the physical order of rows does not matter. A table without
        // rows gives "[]".
        for (auto it = columns->cbegin(); it != columns->cend(); ++it) {
            // The names come from the catalogue, quoted by format().
            const PgResult r = db.exec(
                QStringLiteral("SELECT coalesce(jsonb_agg(j ORDER BY j::text), '[]')::text FROM ("
                               "SELECT (SELECT jsonb_object_agg(k, v) FROM jsonb_each(to_jsonb(t)) e(k, v) "
                               "WHERE k = ANY(string_to_array($1, ','))) AS j FROM %1 t) x")
                    .arg(it.key()),
                {it.value().join(u',')});
            // A failed query is stored in place of the rows. A table that an upgrade dropped
            // therefore differs from its earlier snapshot and is caught by the comparison.
            out.insert(it.key(), r.ok ? r.scalar().toString() : QStringLiteral("error: ") + r.error);
        }
        return out;
    }

private Q_SLOTS:
    void eachFunctionPolicyTriggerAndViewIsMadeInOneFile() {
        // Collects, for each object, the files whose statements create it, then reports objects
        // with more than one entry. It reads SQL text and needs no database.
        const SchemaFiles files = Migrator::embedded();
        QVERIFY(!files.definitions.isEmpty());
        // Without the multiline option "^" matches just the start of the text, which is why
        // leading comments are cut off before matching. Words such as CREATE POLICY inside a
        // function body are not taken for a statement.
        static const QRegularExpression policy(QStringLiteral("^CREATE\\s+POLICY\\s+(\\S+)\\s+ON\\s+(\\S+)"),
                                               QRegularExpression::CaseInsensitiveOption);
        // The events and the table often stand on later lines, so the dot must match newlines too.
        // "CREATE TRIGGER t BEFORE UPDATE ON public.x" captures t and public.x.
        static const QRegularExpression trigger(
            QStringLiteral("^CREATE\\s+(?:OR\\s+REPLACE\\s+)?(?:CONSTRAINT\\s+)?TRIGGER\\s+(\\S+)\\s.*?\\bON\\s+(\\S+)"),
            QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
        static const QRegularExpression view(QStringLiteral("^CREATE\\s+(?:OR\\s+REPLACE\\s+)?VIEW\\s+(\\S+)"),
                                             QRegularExpression::CaseInsensitiveOption);
        QHash<QString, QStringList> madeIn;
        QStringList inMigrations;
        for (const auto &[kind, list] : {std::pair{QStringLiteral("migrations/"), &files.migrations},
                                         std::pair{QStringLiteral("definitions/"), &files.definitions}}) {
            for (const MigrationFile &file : *list) {
                for (const SqlStatement &s : Migrator::statements(file.sql)) {
                    const QString text = QString::fromUtf8(Migrator::withoutLeadingComments(s.sql));
                    QString key;
                    if (const auto m = policy.match(text); m.hasMatch())
                        key = QStringLiteral("policy %1 on %2").arg(m.captured(1), m.captured(2));
                    else if (const auto m = trigger.match(text); m.hasMatch())
                        key = QStringLiteral("trigger %1 on %2").arg(m.captured(1), m.captured(2));
                    else if (const auto m = view.match(text); m.hasMatch())
                        key = QStringLiteral("view ") + m.captured(1);
                    if (key.isEmpty()) continue;
                    madeIn[key] << kind + file.name;
                    if (kind == QLatin1String("migrations/")) inMigrations << key + QStringLiteral(" in ") + file.name;
                }
                // Files go in one at a time, since the counts that come back do not say which file
                // they belong to.
                const QHash<QString, int> functions = Migrator::createdFunctions(SchemaFiles{{file}, {}});
                // Adds the file once per creation, so a function made twice in one file gets two
                // entries and is reported as well.
                for (auto it = functions.cbegin(); it != functions.cend(); ++it)
                    for (int i = 0; i < it.value(); ++i) madeIn[QStringLiteral("function ") + it.key()] << kind + file.name;
            }
        }
        QStringList twice;
        for (auto it = madeIn.cbegin(); it != madeIn.cend(); ++it)
            if (it.value().size() > 1) twice << it.key() + QStringLiteral(": ") + it.value().join(QStringLiteral(", "));
        // QHash has no fixed order; sorting gives the same report on each run.
        twice.sort();
        QVERIFY2(twice.isEmpty(), qPrintable(twice.join(u'\n')));
        // Policies, triggers and views are remade by the definition pass, never by a migration.
        QVERIFY2(inMigrations.isEmpty(), qPrintable(inMigrations.join(u'\n')));
        // If the patterns stopped matching, both lists above would be empty and the checks would
        // pass. This floor catches that.
        QVERIFY(madeIn.size() > 400);
    }

    void theFoldedFilesMakeTheSchemaOfTheNumberedOnes() {
        PgTestDatabase::skipUnlessServerConfigured();
        const Fold f = fold();
        QVERIFY2(f.error.isEmpty(), qPrintable(f.error));
        // Guards against a commit picked wrongly, whose parent would hold too few numbered files.
        QVERIFY(f.numbered.migrations.size() >= 67);
        PgTestDatabase numbered(PgTestDatabase::Content::Empty), folded(PgTestDatabase::Content::Empty);
        builtByNumber(numbered, f.numbered.migrations);
        if (QTest::currentTestFailed()) return;
        built(folded, f.folded);
        if (QTest::currentTestFailed()) return;
        sameSchema(numbered.conninfo(), folded.conninfo());
    }

    void aDatabaseOfTheNumberedFilesUpgradesKeepingEveryRow() {
        PgTestDatabase::skipUnlessServerConfigured();
        const Fold f = fold();
        QVERIFY2(f.error.isEmpty(), qPrintable(f.error));
        PgTestDatabase old(PgTestDatabase::Content::Empty);
        builtByNumber(old, f.numbered.migrations);
        if (QTest::currentTestFailed()) return;
        PgSession db(old.conninfo());
        // 4 is the lowest cost bcrypt allows, which keeps the fixture's accounts quick to make. It
        // is also a changed setting that has to survive the upgrade like other rows.
        QVERIFY(db.exec(QStringLiteral("UPDATE app_private.security_settings SET bcrypt_cost = 4")).ok);

        // People, a store with staff, its catalogue and the tokens they were given.
        PgFixture fx(db);
        const PgFixture::Account owner = fx.account(QStringLiteral("Chủ quán"));
        const PgFixture::Account cashier = fx.account(QStringLiteral("Thu ngân"));
        QVERIFY2(owner.ok() && cashier.ok(), qPrintable(QJsonDocument(owner.answer).toJson()));
        const PgFixture::Store store = fx.store(owner, QStringLiteral("Quán Nắng"));
        QVERIFY2(store.ok(), qPrintable(QJsonDocument(store.answer).toJson()));
        QVERIFY(fx.addMember(store, cashier, QStringLiteral("cashier")));
        for (const QString &sql : {
                 QStringLiteral("INSERT INTO public.products (store_id, name, sell_price) VALUES ($1, 'Cà phê sữa', 25000), "
                                "($1, 'Trà đào', 30000)"),
                 QStringLiteral("INSERT INTO public.customers (store_id, name, phone) VALUES ($1, 'Khách quen', '0901234567')"),
                 QStringLiteral("INSERT INTO public.finance_records (store_id, type, amount, description) "
                                "VALUES ($1, 'expense', 120000, 'Mua đá')"),
             }) {
            const PgResult r = db.exec(sql, {store.id});
            QVERIFY2(r.ok, qPrintable(r.error));
        }
        QMap<QString, QStringList> columns;
        const QMap<QString, QString> before = rows(db, &columns);
        int filled = 0;
        // Adds 1 for a table whose snapshot is not "[]". The floor below keeps the test from
        // passing on a database that holds hardly any rows to lose.
        for (const QString &r : before) filled += r != QLatin1String("[]");
        QVERIFY2(filled >= 8, qPrintable(QString::number(filled)));

        {
            // The inner scope gives the lock back once the upgrade is done, before the second
            // snapshot and the fresh database below.
            const PgTestDatabase::ClusterLock lock;
            QVERIFY(lock.isHeld());
            QCOMPARE(Migrator::apply(db.connection()), QString());
        }
        const QMap<QString, QString> after = rows(db, &columns);
        // A table missing from the second snapshot would give a null string, which differs from
        // any stored text, "[]" included.
        for (auto it = before.cbegin(); it != before.cend(); ++it) QCOMPARE(after.value(it.key()), it.value());

        // Every numbered name stays recorded, no versioned file ran again, every definition is recorded.
        QStringList names;
        for (const MigrationFile &m : f.numbered.migrations) names << m.name;
        const PgResult recorded = db.exec(QStringLiteral(
            "SELECT count(*) FILTER (WHERE name = ANY(string_to_array($1, ','))) AS kept, count(*) AS total "
            "FROM app_private.schema_migrations"), {names.join(u',')});
        // builtByNumber() made name the primary key, so a name can count once at most. Equal
        // numbers therefore mean that none was lost.
        QCOMPARE(recorded.rows.first().toObject().value("kept").toInt(), int(names.size()));
        QCOMPARE(db.exec(QStringLiteral("SELECT count(*) FROM app_private.schema_definitions")).scalar().toInt(),
                 int(Migrator::embedded().definitions.size()));

        // Compares the upgraded database with one made new from today's files, so that old and new
        // installations do not drift apart.
        PgTestDatabase fresh;
        QVERIFY2(fresh.isReady(), qPrintable(fresh.error()));
        sameSchema(fresh.conninfo(), old.conninfo());
    }
};

// Runs the tests with a QCoreApplication, without a GUI. The .moc include below is needed because
// the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestSchemaLayout)
#include "test_schema_layout.moc"
