/*
 * Runs reads and writes against a sandbox database under tokens of different people and checks
 * which rows come back or change. initTestCase builds two stores once: A with an owner, a staff
 * member and a person who joined and was removed, B with an owner. The test slots share these
 * fixtures. Statements through exec set up and inspect the data, while execAs runs the SQL under
 * test with a role and claims. Slots with a _data partner run once per table listed there. Nothing
 * rebuilds the fixtures between slots, so an update that reaches store A leaves its new values for
 * the slots after it.
 */
#include <QtTest>

#include "tests/support/pg/pg_claims.h"
#include "tests/support/pg/pg_sandbox.h"

// Row-level security by the token's store: a token of store A neither reads nor writes rows of
// store B, and a token without a store (or of a store its user left) reads no store data.
class TestSqlIsolation : public QObject {
    Q_OBJECT

    PgSandbox m_pg;
    // Points into m_pg, which is declared above it and so is constructed before it and destroyed
    // after it; keep that order.
    PgSession *const m_db = &m_pg.db;
    PgFixture::Account m_ownerA, m_ownerB, m_staffA, m_leaver;
    PgFixture::Store m_storeA, m_storeB;

    // Gives -1 when the query itself fails, so a refused read cannot pass as zero rows: a
    // comparison with 0 fails on it, and so does a check for more than 0.
    int count(const QJsonObject &claims, const QString &table, const QString &storeId) {
        // The table name goes into the text because a bound parameter can stand for a value but
        // not for an identifier. The store id is a value and is bound as $1.
        const PgResult r = m_db->execAs(QStringLiteral("authenticated"), claims,
                                        QStringLiteral("SELECT count(*) FROM public.%1 WHERE store_id = $1").arg(table),
                                        {storeId});
        return r.ok ? r.scalar().toInt() : -1;
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY2(m_pg.isReady(), qPrintable(m_pg.error()));
        PgFixture &fx = m_pg.fx;
        m_ownerA = fx.account("Chủ A");
        m_ownerB = fx.account("Chủ B");
        m_staffA = fx.account("Nhân viên A");
        m_leaver = fx.account("Người rời quán");
        QVERIFY(m_ownerA.ok() && m_ownerB.ok() && m_staffA.ok() && m_leaver.ok());
        m_storeA = fx.store(m_ownerA, "Quán A");
        m_storeB = fx.store(m_ownerB, "Quán B");
        QVERIFY(m_storeA.ok() && m_storeB.ok());
        QVERIFY(fx.addMember(m_storeA, m_staffA, "Thu ngân"));
        QVERIFY(fx.addMember(m_storeA, m_leaver, "Thu ngân"));
        // Gives store B rows as well as store A, so that a zero count later means the rows are
        // hidden and not that there were none. Store A gets two rows in each of the three tables,
        // store B one. The first pair spells out its type and the bare braces after it take theirs
        // from it.
        for (const auto &[store, user] : {std::pair{m_storeA.id, m_ownerA.id}, {m_storeA.id, m_staffA.id},
                                          {m_storeB.id, m_ownerB.id}}) {
            QVERIFY(m_db->exec(QStringLiteral("INSERT INTO staff_members (store_id, id, name, role) VALUES ($1, $2, 'x', 'waiter')"),
                               {store, user}).ok);
            QVERIFY(m_db->exec(QStringLiteral("INSERT INTO app_logs (store_id, tag, message) VALUES ($1, 'system', 'x')"),
                               {store}).ok);
            QVERIFY(m_db->exec(QStringLiteral("INSERT INTO staff_shifts (store_id, user_id) VALUES ($1, $2)"),
                               {store, user}).ok);
        }
        // The leaver is added first and removed here, so the tests deal with a membership that did
        // exist. One affected row proves it was there to remove.
        QVERIFY(m_db->exec(QStringLiteral("DELETE FROM store_members WHERE store_id = $1 AND user_id = $2"),
                           {m_storeA.id, m_leaver.id}).affected == 1);
    }

    void storeTokenReadsNoRowOfAnotherStore_data() {
        QTest::addColumn<QString>("table");
        // Each table named here needs a store_id column, which count() filters on, and at least
        // one row of store A, since the test also checks that own rows stay visible.
        for (const char *t : {"app_settings", "store_members", "store_roles", "staff_members",
                              "finance_categories", "app_logs", "staff_shifts", "staff_shift_roster"})
            QTest::newRow(t) << QString::fromLatin1(t);
    }
    void storeTokenReadsNoRowOfAnotherStore() {
        QFETCH(QString, table);
        // Owner and staff member are both tried, so the store boundary is checked apart from the
        // rights of a single role.
        for (const auto &who : {m_ownerA, m_staffA}) {
            const QJsonObject claims = PgClaims::store(who.id, m_storeA.id);
            QCOMPARE(count(claims, table, m_storeB.id), 0);
            if (table != "app_logs" || who.id == m_ownerA.id)  // the log viewer module is the owner's here
                QVERIFY2(count(claims, table, m_storeA.id) > 0, "own store rows must stay visible");
        }
        // Naming store B in the token without belonging to it gives nothing either.
        QCOMPARE(count(PgClaims::store(m_ownerA.id, m_storeB.id), table, m_storeB.id), 0);
    }

    // The row's tag is also the table name that the test puts into its digest query. The three
    // statements get the same two arguments, $1 the store and $2 a user id. Where $2 is not
    // needed, the cast and null test refer to it anyway, which gives the parameter a type and lets
    // one argument list fit all.
    void storeTokenWritesNoRowOfAnotherStore_data() {
        QTest::addColumn<QString>("update");
        QTest::addColumn<QString>("insert");
        QTest::addColumn<QString>("remove");
        // True where the role may issue a DELETE and the other store's rows are out of its reach,
        // so the statement succeeds on zero rows; false where the DELETE itself is refused.
        QTest::addColumn<bool>("removeGranted");
        QTest::newRow("app_settings")
            << "UPDATE app_settings SET value = 'x' WHERE store_id = $1 AND $2::uuid IS NOT NULL"
            << "INSERT INTO app_settings (store_id, key, value) VALUES ($1, 'shop_phone', $2)"
            << "DELETE FROM app_settings WHERE store_id = $1 AND $2::uuid IS NOT NULL" << true;
        // The insert here would make owner A a member of store B.
        QTest::newRow("store_members")
            << "UPDATE store_members SET role = 'Bếp' WHERE store_id = $1 AND $2::uuid IS NOT NULL"
            << "INSERT INTO store_members (store_id, user_id, role) VALUES ($1, $2, 'waiter')"
            << "DELETE FROM store_members WHERE store_id = $1 AND $2::uuid IS NOT NULL" << false;
        QTest::newRow("store_roles")
            << "UPDATE store_roles SET name = name || '!' WHERE store_id = $1 AND $2::uuid IS NOT NULL"
            << "INSERT INTO store_roles (store_id, name) VALUES ($1, $2)"
            << "DELETE FROM store_roles WHERE store_id = $1 AND $2::uuid IS NOT NULL" << true;
        QTest::newRow("staff_members")
            << "UPDATE staff_members SET name = 'y' WHERE store_id = $1 AND $2::uuid IS NOT NULL"
            << "INSERT INTO staff_members (store_id, id, name) VALUES ($1, $2, 'y')"
            << "DELETE FROM staff_members WHERE store_id = $1 AND $2::uuid IS NOT NULL" << true;
    }
    void storeTokenWritesNoRowOfAnotherStore() {
        QFETCH(QString, update);
        QFETCH(QString, insert);
        QFETCH(QString, remove);
        QFETCH(bool, removeGranted);
        const QJsonObject claims = PgClaims::store(m_ownerA.id, m_storeA.id);
        // A digest of store B's rows, whole rows as JSON text, sorted by that text so that storage
        // order does not matter. A change in any column, or a row more or less, gives another
        // digest. It runs through exec, not under A's token, which would see none of these rows.
        const PgResult before = m_db->exec(QStringLiteral("SELECT md5(string_agg(t::text, ',' ORDER BY t::text)) FROM "
                                                          "(SELECT to_jsonb(x) t FROM %1 x WHERE store_id = $1) s")
                                               .arg(QString(QTest::currentDataTag())),
                                           {m_storeB.id});
        QVERIFY(before.ok);

        // Rows the policy hides are no error for an UPDATE: it finds nothing to change. So success
        // with zero rows is expected here, while the INSERT below has a row to refuse and must
        // fail.
        const PgResult updated = m_db->execAs("authenticated", claims, update, {m_storeB.id, m_ownerA.id});
        QVERIFY2(updated.ok, qPrintable(updated.error));
        QCOMPARE(updated.affected, 0);

        const PgResult inserted = m_db->execAs("authenticated", claims, insert, {m_storeB.id, m_ownerA.id});
        QVERIFY(!inserted.ok);
        // 42501 is insufficient_privilege. Checking the code keeps a duplicate key or a bad value
        // from passing as the refusal.
        QCOMPARE(inserted.sqlState, QStringLiteral("42501"));

        const PgResult removed = m_db->execAs("authenticated", claims, remove, {m_storeB.id, m_ownerA.id});
        if (removeGranted) {
            QVERIFY2(removed.ok, qPrintable(removed.error));
            QCOMPARE(removed.affected, 0);
        } else {
            QCOMPARE(removed.sqlState, QStringLiteral("42501"));
        }

        const PgResult after = m_db->exec(QStringLiteral("SELECT md5(string_agg(t::text, ',' ORDER BY t::text)) FROM "
                                                         "(SELECT to_jsonb(x) t FROM %1 x WHERE store_id = $1) s")
                                              .arg(QString(QTest::currentDataTag())),
                                          {m_storeB.id});
        QCOMPARE(after.scalar(), before.scalar());

        // The same statement does reach the token's own store.
        const PgResult own = m_db->execAs("authenticated", claims, update, {m_storeA.id, m_ownerA.id});
        // Without this check an update whose WHERE matched nothing anywhere would pass the
        // zero-row test above and prove nothing.
        QVERIFY2(own.ok, qPrintable(own.error));
        QVERIFY(own.affected > 0);
    }

    void tokenWithoutStoreSeesNoStoreData_data() {
        QTest::addColumn<QString>("table");
        for (const char *t : {"app_settings", "store_roles", "staff_members", "finance_categories",
                              "app_logs", "staff_shifts", "staff_shift_roster", "store_shift_configs", "staff_profiles"})
            QTest::newRow(t) << QString::fromLatin1(t);
    }
    void tokenWithoutStoreSeesNoStoreData() {
        QFETCH(QString, table);
        // No store filter: the caller belongs to none by this token, so the whole table has to
        // look empty.
        const QString sql = QStringLiteral("SELECT count(*) FROM public.%1").arg(table);
        const PgResult onboarding = m_db->execAs("authenticated", PgClaims::onboarding(m_ownerA.id), sql);
        // Success is checked before the count, so the zero stands for an empty answer and not for
        // a query that failed.
        QVERIFY2(onboarding.ok, qPrintable(onboarding.error));
        QCOMPARE(onboarding.scalar().toInt(), 0);
        // A store id in an onboarding token is not honoured.
        QJsonObject forged = PgClaims::onboarding(m_ownerA.id);
        // Owner A does belong to store A, so what must fail here is the kind of token, not the
        // membership.
        forged.insert("store_id", m_storeA.id);
        QCOMPARE(m_db->execAs("authenticated", forged, sql).scalar().toInt(), 0);
        // A member removed from the store loses it at once, token or not.
        QCOMPARE(m_db->execAs("authenticated", PgClaims::store(m_leaver.id, m_storeA.id), sql).scalar().toInt(), 0);
    }

    void tokenWithoutStoreSeesOnlyOwnMemberships() {
        const PgResult r = m_db->execAs("authenticated", PgClaims::onboarding(m_staffA.id),
                                        "SELECT user_id, store_id FROM store_members");
        QVERIFY(r.ok);
        QCOMPARE(r.rows.size(), 1);
        QCOMPARE(r.rows.at(0)["user_id"].toString(), m_staffA.id);
        const PgResult accounts = m_db->execAs("authenticated", PgClaims::onboarding(m_staffA.id),
                                               "SELECT id FROM user_accounts");
        QCOMPARE(accounts.rows.size(), 1);
        QCOMPARE(accounts.rows.at(0)["id"].toString(), m_staffA.id);
    }

    void coMembersAreVisibleOnlyInsideTheStore() {
        const auto ids = [&](const QJsonObject &claims) {
            QStringList out;
            for (const QJsonValue &row : m_db->execAs("authenticated", claims, "SELECT id FROM user_accounts ORDER BY id").rows)
                out << row["id"].toString();
            return out;
        };
        // Sorted here and by ORDER BY in the query, so the order in which the accounts were
        // created does not matter.
        QStringList expectedA{m_ownerA.id, m_staffA.id};
        expectedA.sort();
        QCOMPARE(ids(PgClaims::store(m_staffA.id, m_storeA.id)), expectedA);
        QCOMPARE(ids(PgClaims::store(m_ownerB.id, m_storeB.id)), QStringList{m_ownerB.id});
        // The claims still name store A, yet the leaver gets their own account alone, not those of
        // their former colleagues.
        QCOMPARE(ids(PgClaims::store(m_leaver.id, m_storeA.id)), QStringList{m_leaver.id});
    }

    void anonymousCallersReadNoAccountOrStoreTable_data() {
        QTest::addColumn<QString>("table");
        for (const char *t : {"user_accounts", "stores", "store_members", "app_settings", "store_roles",
                              "staff_members", "app_logs", "bug_reports", "shop_registrations"})
            QTest::newRow(t) << QString::fromLatin1(t);
    }
    void anonymousCallersReadNoAccountOrStoreTable() {
        QFETCH(QString, table);
        const PgResult r = m_db->execAs("anon", PgClaims::anon(), QStringLiteral("SELECT * FROM public.%1").arg(table));
        // The read must be refused outright. An empty result would not do, since it would mean the
        // role may query the table and only the row rules hold it back.
        QVERIFY(!r.ok);
        QCOMPARE(r.sqlState, QStringLiteral("42501"));
    }
};

// Supplies a main() with a QCoreApplication, so no display is needed. The class is declared in a
// .cpp file, so its moc output has to be included below.
QTEST_GUILESS_MAIN(TestSqlIsolation)
#include "test_sql_isolation.moc"
