/*
 * Checks what a cashier may read and change in the sale tables, how the database fills
 * finance_records.checkout_reference_id, and which clock ends up in the print-server owner row.
 * initTestCase makes two stores with an order each and a settlement in the first, and the tests
 * work on those ids. The access tests go through execAs with the cashier's claims; the checkout
 * tests write through exec, since a member may not insert into the cash book. Rows stay in the
 * database between tests, so the receipt flag is released after use and the owner-row steps each
 * build on the stored row before them.
 */
#include <QJsonDocument>
#include <QRegularExpression>
#include <QtTest>

#include "tests/support/pg/pg_claims.h"
#include "tests/support/pg/pg_sandbox.h"

// The sale tables as members see them (read only, the receipt flag excepted), the cash book's
// checkout reference and the server clock in the print-server owner row.
class TestSqlSalesPrintTables : public QObject {
    Q_OBJECT

    PgSandbox m_pg;
    // Leads into m_pg, so m_pg has to stay declared above it.
    PgSession *const m_db = &m_pg.db;
    PgFixture::Account m_ownerA, m_ownerB, m_staffA;
    PgFixture::Store m_storeA, m_storeB;
    // Ids filled by initTestCase. m_orderB belongs to the other store and serves as the row the
    // cashier must not reach.
    QString m_orderA, m_orderB, m_settlementA;

    // The cashier is used and not the owner, so the tests show what an ordinary member of store A
    // may do.
    QJsonObject claimsA() const { return PgClaims::store(m_staffA.id, m_storeA.id); }

    // An empty string stands for a failed insert, which initTestCase tests for. The flag
    // receipt_printed is left out on purpose of the default checked in freshOrderIsUnprinted.
    QString insertOrder(const QString &store, const QString &number) {
        const PgResult r = m_db->exec(
            QStringLiteral("INSERT INTO orders (store_id, order_number, total, total_amount) "
                           "VALUES ($1, $2, 50000, 50000) RETURNING id"),
            {store, number});
        return r.ok ? r.scalar().toString() : QString();
    }

    // Returns the JSON value and not a string, so that an SQL null stays distinct from an empty
    // text; the tests compare with null directly.
    QJsonValue checkoutRef(const QString &financeId) {
        return m_db->exec(QStringLiteral("SELECT checkout_reference_id FROM finance_records WHERE id = $1"),
                          {financeId}).scalar();
    }

    // Returns the stored text untouched, because the owner-row test depends on its exact
    // characters and on the order of its keys.
    QString ownerValue(const QString &store) {
        return m_db->exec(QStringLiteral("SELECT value FROM app_settings WHERE store_id = $1 "
                                         "AND key = 'mv_print_server_owner_v1'"),
                          {store}).scalar().toString();
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY2(m_pg.isReady(), qPrintable(m_pg.error()));
        PgFixture &fx = m_pg.fx;
        m_ownerA = fx.account("Chủ A");
        m_ownerB = fx.account("Chủ B");
        m_staffA = fx.account("Thu ngân A");
        QVERIFY(m_ownerA.ok() && m_ownerB.ok() && m_staffA.ok());
        m_storeA = fx.store(m_ownerA, "Quán A");
        m_storeB = fx.store(m_ownerB, "Quán B");
        QVERIFY(m_storeA.ok() && m_storeB.ok());
        QVERIFY(fx.addMember(m_storeA, m_staffA, "Thu ngân"));
        // Both stores use the same order number, so this also relies on numbers being free to
        // repeat from one store to another.
        m_orderA = insertOrder(m_storeA.id, "MV-20260101-1");
        m_orderB = insertOrder(m_storeB.id, "MV-20260101-1");
        QVERIFY(!m_orderA.isEmpty() && !m_orderB.isEmpty());
        const PgResult s = m_db->exec(QStringLiteral("INSERT INTO payment_settlements (store_id, total_amount) "
                                                     "VALUES ($1, 90000) RETURNING id"), {m_storeA.id});
        QVERIFY2(s.ok, qPrintable(s.error));
        m_settlementA = s.scalar().toString();
    }

    // The default must be false and not null: the claim below asks for receipt_printed = false,
    // which a null would never satisfy. Qt runs the slots in the order declared, so the flag is
    // read here before the claim test touches it.
    void freshOrderIsUnprinted() {
        QCOMPARE(m_db->exec(QStringLiteral("SELECT receipt_printed FROM orders WHERE id = $1"), {m_orderA}).scalar(),
                 QJsonValue(false));
    }

    void memberReadsOnlyOwnStore_data() {
        QTest::addColumn<QString>("table");
        for (const char *t : {"orders", "order_items", "ban_dining_tables", "ban_sessions", "kitchen_tickets",
                              "kitchen_ticket_items", "payment_settlements", "ban_session_orders", "finance_records"})
            QTest::newRow(t) << QString::fromLatin1(t);
    }
    // The query has to succeed and find nothing. A table closed to members altogether would fail
    // at the first check, so this tells rows filtered by store from a refused read. For orders,
    // m_orderB is the row that has to stay hidden.
    void memberReadsOnlyOwnStore() {
        QFETCH(QString, table);
        const PgResult r = m_db->execAs(QStringLiteral("authenticated"), claimsA(),
                                        QStringLiteral("SELECT count(*) FROM public.%1 WHERE store_id = $1").arg(table),
                                        {m_storeB.id});
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.scalar().toInt(), 0);
    }

    // The counterpart of the test above: a count of zero for the other store means something only
    // if the member's own order does show up.
    void memberSeesOwnOrder() {
        const PgResult r = m_db->execAs(QStringLiteral("authenticated"), claimsA(),
                                        QStringLiteral("SELECT count(*) FROM orders WHERE id = $1"), {m_orderA});
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.scalar().toInt(), 1);
    }

    // The claim is a conditional update of the flag; the second claimer changes no row.
    void receiptClaimIsConditional() {
        // Test and change are one statement, so two tills cannot both win. PostgreSQL locks the
        // row, and under its default isolation the later update checks the condition again once
        // the first has committed, then finds the flag already true.
        const QString claim = QStringLiteral("UPDATE orders SET receipt_printed = true WHERE id = $1 "
                                             "AND receipt_printed = false RETURNING id");
        const PgResult first = m_db->execAs(QStringLiteral("authenticated"), claimsA(), claim, {m_orderA});
        QVERIFY2(first.ok, qPrintable(first.error));
        QCOMPARE(first.affected, 1);
        const PgResult second = m_db->execAs(QStringLiteral("authenticated"), claimsA(), claim, {m_orderA});
        // Losing the claim is no error. A caller has to look at the number of rows changed, not at
        // the success of the statement, to know whether it may print.
        QVERIFY(second.ok);
        QCOMPARE(second.affected, 0);
        // The reverse update gives the claim back, again only if it is held. It also leaves the
        // order unprinted, as it was before the test.
        const PgResult release = m_db->execAs(
            QStringLiteral("authenticated"), claimsA(),
            QStringLiteral("UPDATE orders SET receipt_printed = false WHERE id = $1 AND receipt_printed = true"),
            {m_orderA});
        QCOMPARE(release.affected, 1);
        // Another store's order cannot be claimed.
        const PgResult foreign = m_db->execAs(QStringLiteral("authenticated"), claimsA(), claim, {m_orderB});
        // m_orderB is still unprinted, so its flag would allow the claim; zero rows can only come
        // from the store. The answer looks the same as for an order already claimed.
        QVERIFY(foreign.ok);
        QCOMPARE(foreign.affected, 0);
    }

    // The statements share one parameter, the cashier's own order. The two inserts take their
    // store_id from it as well, so the refusal is about writing at all and not about a foreign
    // store.
    void memberWritesNothingElse_data() {
        QTest::addColumn<QString>("sql");
        QTest::newRow("order total") << "UPDATE orders SET total = 1 WHERE id = $1";
        QTest::newRow("order insert") << "INSERT INTO orders (id, store_id) VALUES (gen_random_uuid(), "
                                          "(SELECT store_id FROM orders WHERE id = $1))";
        QTest::newRow("order delete") << "DELETE FROM orders WHERE id = $1";
        // The one parameter serves as text for reference_id and as a uuid for the lookup, hence
        // the two casts.
        QTest::newRow("cash book") << "INSERT INTO finance_records (store_id, type, amount, reference_id) "
                                       "SELECT store_id, 'income', 1, $1::text FROM orders WHERE id = $1::uuid";
    }
    void memberWritesNothingElse() {
        QFETCH(QString, sql);
        const PgResult r = m_db->execAs(QStringLiteral("authenticated"), claimsA(), sql, {m_orderA});
        QVERIFY(!r.ok);
        // The state 42501 is required, since a failed constraint would make the statement fail too
        // without showing anything about the member's rights.
        QCOMPARE(r.sqlState, QStringLiteral("42501"));
    }

    // Qt calls a data slot after initTestCase, so the ids used here are already filled in.
    void checkoutReference_data() {
        QTest::addColumn<QString>("reference");
        QTest::addColumn<bool>("named");
        QTest::newRow("order") << m_orderA << true;
        QTest::newRow("settlement") << m_settlementA << true;
        // A random uuid has the right form but names no sale, which shows that the form alone is
        // not enough.
        QTest::newRow("top-up") << QUuid::createUuid().toString(QUuid::WithoutBraces) << false;
        QTest::newRow("order of another store") << m_orderB << false;
        // Named only by the key's own text, as the column holds it.
        QTest::newRow("order in capitals") << m_orderA.toUpper() << false;
        // PostgreSQL reads a uuid in capitals or in braces as the same key, so a plain cast would
        // find the order for this row and the one above. Expecting no reference pins the
        // comparison to the text.
        QTest::newRow("order in braces") << QLatin1Char('{') + m_orderA + QLatin1Char('}') << false;
        QTest::newRow("no key") << QStringLiteral("topup-1") << false;
    }
    void checkoutReference() {
        QFETCH(QString, reference);
        QFETCH(bool, named);
        const PgResult r = m_db->exec(
            QStringLiteral("INSERT INTO finance_records (store_id, type, amount, reference_id, is_auto) "
                           "VALUES ($1, 'income', 50000, $2, true) RETURNING id"),
            {m_storeA.id, reference});
        // The insert must go through for the rows naming no sale too: an unmatched reference
        // leaves the column null and does not turn the income away.
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(checkoutRef(r.scalar().toString()), named ? QJsonValue(reference) : QJsonValue(QJsonValue::Null));
    }

    // A sale function may write the income row first and its order afterwards, in one transaction.
    void checkoutReferenceFilledAtCommit() {
        // The ids are made here so that the income row can name an order that does not exist yet.
        const QString order = QUuid::createUuid().toString(QUuid::WithoutBraces);
        const QString finance = QUuid::createUuid().toString(QUuid::WithoutBraces);
        // A DO block takes no bound parameters, so the ids are put into its text; they are plain
        // uuids. The block is a single statement and so a single transaction, with the order
        // inserted second.
        const PgResult r = m_db->exec(QStringLiteral(
            "DO $$ BEGIN "
            "INSERT INTO finance_records (id, store_id, type, amount, reference_id, is_auto) "
            "VALUES ('%1', '%3', 'income', 1, '%2', true); "
            "INSERT INTO orders (id, store_id, order_number) VALUES ('%2', '%3', 'MV-20260101-9'); "
            "END $$").arg(finance, order, m_storeA.id));
        QVERIFY2(r.ok, qPrintable(r.error));
        // A lookup made while the income row was being inserted would have found no order and left
        // null. The filled reference shows that it waits until the order is there.
        QCOMPARE(checkoutRef(finance), QJsonValue(order));
    }

    // The sale named is read by its key: a commit costs the same on a busy day's thousandth sale
    // as on its first.
    void checkoutReferenceReadsOnlyTheNamedOrder() {
        // The extra 3000 orders make a full scan stand out: it would read thousands of rows,
        // against the limit of 2 below.
        QVERIFY(m_db->exec(QStringLiteral("INSERT INTO orders (store_id, order_number, total, total_amount) SELECT $1, "
                                          "'MV-20260102-' || g, 1000, 1000 FROM generate_series(1, 3000) g"),
                           {m_storeA.id})
                    .ok);
        // As the server's own upkeep does for a table that grew: plans made for the short table go.
        QVERIFY(m_db->exec(QStringLiteral("ANALYZE orders")).ok);
        // The day's newest sale, as a sale function's own order is.
        const QString order = insertOrder(m_storeA.id, QStringLiteral("MV-20260102-3001"));
        // The open transaction holds the deferred check back, so it can be run by hand between two
        // readings. The statistics view used below also covers the current transaction only.
        QVERIFY(m_db->exec(QStringLiteral("BEGIN")).ok);
        const PgResult r = m_db->exec(
            QStringLiteral("INSERT INTO finance_records (store_id, type, amount, reference_id, is_auto) "
                           "VALUES ($1, 'income', 50000, $2, true) RETURNING id"),
            {m_storeA.id, order});
        QVERIFY2(r.ok, qPrintable(r.error));
        // Counted before and after the check runs: the server flushes these counts only now and then.
        const auto ordersRead = [this] {
            // Adds the rows read by scans to those fetched through indexes, so either way of
            // reading is counted. PostgreSQL reports the index figure as null for a table without
            // indexes, hence the coalesce.
            return m_db->exec(QStringLiteral("SELECT seq_tup_read + coalesce(idx_tup_fetch, 0) FROM pg_stat_xact_user_tables "
                                             "WHERE relid = 'public.orders'::regclass"))
                .scalar()
                .toVariant()
                .toLongLong();
        };
        // Taken after the income row is in, so that whatever the insert itself read is left out of
        // the difference.
        const qint64 before = ordersRead();
        // Switching a deferred constraint to immediate runs its pending checks at once, inside the
        // transaction, where the counts can still be read.
        QVERIFY(m_db->exec(QStringLiteral("SET CONSTRAINTS finance_records_checkout_ref IMMEDIATE")).ok);
        const qint64 read = ordersRead() - before;
        // Committed before the limit is tested: a failing check leaves the slot at once and would
        // otherwise keep the transaction open for the tests after it.
        QVERIFY(m_db->exec(QStringLiteral("COMMIT")).ok);
        QVERIFY2(read <= 2, qPrintable(QStringLiteral("%1 order rows read").arg(read)));
        QCOMPARE(checkoutRef(r.scalar().toString()), QJsonValue(order));
    }

    // A writer cannot point a row at a sale it does not record.
    void checkoutReferenceIgnoresWriter() {
        // reference_id names no sale while the writer supplies a real order id for the derived
        // column. The row is accepted, but the column follows reference_id and ends up null.
        const PgResult r = m_db->exec(
            QStringLiteral("INSERT INTO finance_records (store_id, type, amount, reference_id, checkout_reference_id) "
                           "VALUES ($1, 'income', 1, 'topup-1', $2) RETURNING id"),
            {m_storeA.id, m_orderA});
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(checkoutRef(r.scalar().toString()), QJsonValue(QJsonValue::Null));
    }

    // The owner row carries the server's clock, in the writer's key order.
    void ownerRowTakesServerClock() {
        // Both times are decades away from the present, so a stored time close to now can only
        // have been set by the server.
        const QString value = QStringLiteral(
            R"({"device_id":"dev-1","device_name":"Quầy","platform":"windows",)"
            R"("claimed_at":"2001-01-01T00:00:00.000Z","claim_token":"tok-1","last_seen_at":"2099-01-01T00:00:00.000Z"})");
        const PgResult ins = m_db->execAs(
            QStringLiteral("authenticated"), claimsA(),
            QStringLiteral("INSERT INTO app_settings (store_id, key, value) VALUES ($1, 'mv_print_server_owner_v1', $2)"),
            {m_storeA.id, value});
        QVERIFY2(ins.ok, qPrintable(ins.error));
        const QString stored = ownerValue(m_storeA.id);
        const QJsonObject o = QJsonDocument::fromJson(stored.toUtf8()).object();
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const QDateTime seen = QDateTime::fromString(o.value("last_seen_at").toString(), Qt::ISODateWithMs);
        const QDateTime claimed = QDateTime::fromString(o.value("claimed_at").toString(), Qt::ISODateWithMs);
        // A minute is allowed in either direction, as the test's clock and the server's are read
        // at different moments.
        QVERIFY2(qAbs(seen.secsTo(now)) < 60, qPrintable(stored));
        QVERIFY2(qAbs(claimed.secsTo(now)) < 60, qPrintable(stored));
        // Matched against the raw text because QJsonObject keeps its keys sorted, so the parsed
        // object could not show the order in which they were stored.
        static const QRegularExpression order(
            QStringLiteral(R"(^\{"device_id":.*"device_name":.*"platform":.*"claimed_at":.*"claim_token":.*"last_seen_at":.*\}$)"));
        QVERIFY2(order.match(stored).hasMatch(), qPrintable(stored));
        QCOMPARE(o.value("device_name").toString(), QStringLiteral("Quầy"));

        // A heartbeat of the same claim keeps claimed_at; the match on the exact text holds.
        QJsonObject beat = o;
        beat["last_seen_at"] = QStringLiteral("1999-01-01T00:00:00.000Z");
        beat["claimed_at"] = QStringLiteral("1999-01-01T00:00:00.000Z");
        // The update holds only if the stored text is still the one last read, so a print server
        // that lost the row changes nothing. One row changed shows that the text read back is
        // exactly the text stored.
        const PgResult hb = m_db->execAs(
            QStringLiteral("authenticated"), claimsA(),
            QStringLiteral("UPDATE app_settings SET value = $2 WHERE store_id = $1 "
                           "AND key = 'mv_print_server_owner_v1' AND value = $3"),
            {m_storeA.id, QString::fromUtf8(QJsonDocument(beat).toJson(QJsonDocument::Compact)), stored});
        QVERIFY2(hb.ok, qPrintable(hb.error));
        QCOMPARE(hb.affected, 1);
        const QJsonObject after = QJsonDocument::fromJson(ownerValue(m_storeA.id).toUtf8()).object();
        // The token is still tok-1, so the 1999 time sent along is dropped and the time of the
        // first claim stays.
        QCOMPARE(after.value("claimed_at"), o.value("claimed_at"));
        // now was read before this update, so the difference may be zero or slightly negative; the
        // 1999 time sent would make it decades long.
        QVERIFY(QDateTime::fromString(after.value("last_seen_at").toString(), Qt::ISODateWithMs).secsTo(now) < 60);

        // A new claim token is a new claim: claimed_at is stamped again.
        QJsonObject takeover = after;
        takeover["claim_token"] = QStringLiteral("tok-2");
        takeover["claimed_at"] = QStringLiteral("1999-01-01T00:00:00.000Z");
        // Written without the match on the old text, as the point here is the changed token and
        // not who wins the row.
        QVERIFY(m_db->exec(QStringLiteral("UPDATE app_settings SET value = $2 WHERE store_id = $1 "
                                          "AND key = 'mv_print_server_owner_v1'"),
                           {m_storeA.id, QString::fromUtf8(QJsonDocument(takeover).toJson(QJsonDocument::Compact))}).ok);
        const QJsonObject taken = QJsonDocument::fromJson(ownerValue(m_storeA.id).toUtf8()).object();
        QVERIFY(QDateTime::fromString(taken.value("claimed_at").toString(), Qt::ISODateWithMs).secsTo(now) < 60);
        QCOMPARE(taken.value("claim_token").toString(), QStringLiteral("tok-2"));
    }

    // A value that cannot be read as the expected object is stored as it came: the stamping must
    // neither fail the write nor replace the text. Store B is used because store A already has a
    // row under this key.
    void ownerRowOfAnotherShapeIsKept() {
        QVERIFY(m_db->exec(QStringLiteral("INSERT INTO app_settings (store_id, key, value) "
                                          "VALUES ($1, 'mv_print_server_owner_v1', 'not json')"),
                           {m_storeB.id}).ok);
        QCOMPARE(ownerValue(m_storeB.id), QStringLiteral("not json"));
    }
};

QTEST_GUILESS_MAIN(TestSqlSalesPrintTables)
#include "test_sql_sales_print_tables.moc"
