/*
 * Runs the staff-side database functions for QR orders against a PostgreSQL sandbox and checks
 * both their answers and the rows they leave behind. A case places a guest order through the shop
 * helper, calls a function under a staff account's claims, reduces the JSON answer to one code,
 * and then reads the tables directly. Refusals are mostly proved by comparing the whole request
 * row before and after the call. The cases share one database, one shop and three staff accounts,
 * all set up once at the start, so counts are taken relative to a baseline or narrowed to one
 * request, ticket or session. Calls that approve or pay need a claim first and the request's
 * current version.
 */
#include <QtTest>

#include "tests/support/pg/pg_claims.h"
#include "tests/support/pg/pg_qr_shop.h"
#include "tests/support/pg/pg_sandbox.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>

#include <QMutex>

#include <thread>

// Staff work on guest orders with the device bypassed: whose store, whose claim, which version,
// the catalogue's prices over whatever the lines claim, and sends that happen once.
class TestSqlQrStaffReview : public QObject {
    Q_OBJECT

    PgSandbox m_pg;
    // The pointer is const but the session is not, so the const helpers below can still run
    // queries through it. Both pointers and the shop refer into m_pg, which must stay declared
    // above them because members are initialised in declaration order.
    PgSession *const m_db = &m_pg.db;
    PgFixture *const m_fx = &m_pg.fx;
    PgQrShop m_shop{m_pg.db, m_pg.fx};
    // Empty until initTestCase creates the accounts.
    PgFixture::Account m_waiter, m_waiter2, m_cashier;

    // The store argument goes into the caller's claims, while the function's own p_store_id
    // travels in args, so a case can make the two disagree. A failed SQL call comes back as an
    // object holding only sql_error, which code() turns into an empty string that matches no
    // expected code.
    QJsonObject staff(const PgFixture::Account &who, const QString &store, const QString &fn, QJsonObject args) const {
        const PgResult r = m_db->rpcAs("authenticated", PgClaims::store(who.id, store), fn, args);
        if (!r.ok) return {{"sql_error", r.error}};
        return r.object();
    }
    // Fills in this store's id unless the case passes its own p_store_id; the claims name this
    // store either way.
    QJsonObject as(const PgFixture::Account &who, const QString &fn, QJsonObject args) const {
        if (!args.contains("p_store_id")) args.insert("p_store_id", m_shop.store.id);
        return staff(who, m_shop.store.id, fn, args);
    }
    // Two pho with one egg each and one tra, at the shop's table. The egg count is per dish, so
    // the pho line is priced at 45000 + 7000 = 52000 a dish.
    QString tableOrder() {
        const QJsonArray egg{QJsonObject{{"id", m_shop.egg}, {"quantity", 1}}};
        return m_shop.guestOrder(m_shop.tableCode, {PgQrShop::line(m_shop.pho, 2, egg), PgQrShop::line(m_shop.tra, 1)},
                                 m_shop.table);
    }
    // One pho with two eggs, 45000 + 2 × 7000 = 59000. The table argument is a JSON null because a
    // counter order belongs to no table.
    QString counterOrder() {
        const QJsonArray eggs{QJsonObject{{"id", m_shop.egg}, {"quantity", 2}}};
        return m_shop.guestOrder(m_shop.counterCode, {PgQrShop::line(m_shop.pho, 1, eggs)}, QJsonValue());
    }
    // Returns the full request row as JSON, so comparing two snapshots catches a change in any
    // column, including the version and the claimer.
    QJsonObject row(const QString &id) const {
        return m_db->exec("SELECT to_jsonb(r) FROM qr_requests r WHERE id = $1", {id}).object();
    }
    int count(const QString &sql, const QVariantList &params = {}) const {
        return m_db->exec(sql, params).scalar().toInt();
    }
    // Reads the version from the table at the moment of the call. Edits raise it, so a number kept
    // from before an edit or a table move no longer fits.
    qint64 version(const QString &id) const { return row(id).value("version").toInteger(); }
    // Folds an answer into one comparable word. An answer with neither success nor error_code
    // gives an empty string; cases that go on to use the data print the whole answer instead.
    static QString code(const QJsonObject &answer) {
        return answer.value("success").toBool() ? QStringLiteral("OK") : answer.value("error_code").toString();
    }
    // Sets the mode of one of this store's order channels, acting as the owner. The change
    // outlasts the case that makes it, so the caller has to put the old mode back.
    QString channel(const QString &type, const QString &mode) const {
        return m_shop.channel(m_shop.owner, m_shop.store.id, type, mode);
    }

private Q_SLOTS:
    // Qt Test runs this once before the other slots and skips them all if it fails, so the cases
    // can rely on the accounts, memberships and settings made here.
    void initTestCase() {
        QVERIFY2(m_pg.isReady(), qPrintable(m_pg.error()));
        QVERIFY(m_shop.build());
        m_waiter = m_fx->account("Phục vụ Lan");
        m_waiter2 = m_fx->account("Phục vụ Hùng");
        m_cashier = m_fx->account("Thu ngân Mai");
        QVERIFY(m_fx->addMember(m_shop.store, m_waiter, "waiter"));
        QVERIFY(m_fx->addMember(m_shop.store, m_waiter2, "waiter"));
        QVERIFY(m_fx->addMember(m_shop.store, m_cashier, "cashier"));
        // Every case orders through the same two channels within the minute.
        QVERIFY(m_db->exec("UPDATE app_private.qr_limits SET max_hits = 1000 WHERE bucket = 'qr_submit'").affected == 1);
        // Waiters here may not take money.
        QVERIFY(m_db->exec("INSERT INTO app_settings (store_id, key, value) VALUES ($1, 'action_perms_deny_waiter', "
                           "'[\"pos.checkout\"]')",
                           {m_shop.store.id})
                    .ok);
    }

    // One waiter claims, a second is turned away, and the first claims again. The final row check
    // shows that neither later call moved the claim.
    void aClaimIsOnePersons() {
        const QString id = tableOrder();
        QVERIFY(!id.isEmpty());
        const QJsonObject first = as(m_waiter, "claim_qr_request_v4", {{"p_request_id", id}});
        QVERIFY2(first.value("success").toBool(), QJsonDocument(first).toJson().constData());
        const QJsonObject data = first.value("data").toObject();
        QCOMPARE(data.value("status").toString(), QString("claimed"));
        QCOMPARE(data.value("claimed_by").toString(), m_waiter.id);
        QCOMPARE(data.value("items").toArray().size(), 2);
        QVERIFY(!data.contains("submit_answer"));
        QCOMPARE(code(as(m_waiter2, "claim_qr_request_v4", {{"p_request_id", id}})), QString("ALREADY_CLAIMED"));
        // The claimer may claim again, which changes nothing.
        const qint64 v = version(id);
        QCOMPARE(code(as(m_waiter, "claim_qr_request_v4", {{"p_request_id", id}})), QString("OK"));
        // An unchanged version means that a repeated claim does not invalidate the number the
        // claimer already holds for the next edit or approval.
        QCOMPARE(version(id), v);
        QCOMPARE(row(id).value("claimed_by").toString(), m_waiter.id);
    }

    // Starts both claims on separate threads and expects exactly one OK and one ALREADY_CLAIMED,
    // whichever thread gets there first.
    void aRaceOfTwoClaimsHasOneWinner() {
        const QString id = tableOrder();
        QStringList codes;
        std::vector<std::thread> threads;
        QMutex lock;
        for (const PgFixture::Account &who : {m_waiter, m_waiter2}) {
            // The account is captured by value because the thread can outlive the loop's list of
            // accounts. The other captures are by reference and stay valid because the threads are
            // joined before the function returns.
            threads.emplace_back([&, who] {
                // Each thread opens a session of its own, so the two calls travel on separate
                // connections and can really meet in the database.
                PgSession own(m_pg.database.conninfo());
                const QString c =
                    code(own.rpcAs("authenticated", PgClaims::store(who.id, m_shop.store.id), "claim_qr_request_v4",
                                   {{"p_request_id", id}, {"p_store_id", m_shop.store.id}})
                             .object());
                // The lock is taken only after the call has returned. It protects the list of
                // codes and must not cover the call, or the claims would run one after the other
                // and there would be no race.
                QMutexLocker locked(&lock);
                codes << c;
            });
        }
        // Both threads must have finished before the codes are read.
        for (auto &t : threads) t.join();
        // The finishing order is not fixed, so the codes are sorted before the comparison.
        codes.sort();
        QCOMPARE(codes, (QStringList{"ALREADY_CLAIMED", "OK"}));
    }

    void anotherStoreReachesNothing_data() {
        QTest::addColumn<QString>("fn");
        QTest::newRow("claim") << "claim_qr_request_v4";
        QTest::newRow("detail") << "get_qr_request_detail_v4";
        QTest::newRow("cancel") << "cancel_qr_order_v4";
        QTest::newRow("approve") << "approve_and_send_table_v4";
        QTest::newRow("items") << "update_qr_order_items_v4";
    }
    // Tries each staff function on this store's request from store B's side, with three pairings
    // of claims and p_store_id. All must answer WRONG_STORE and leave the request row as it was.
    void anotherStoreReachesNothing() {
        QFETCH(QString, fn);
        const QString id = tableOrder();
        const QJsonObject before = row(id);
        QJsonObject args{{"p_request_id", id},
                         {"p_reason", "x"},
                         {"p_version", 1},
                         {"p_expected_version", 1},
                         {"p_items", QJsonArray{PgQrShop::line(m_shop.tra, 1)}}};
        // From here each function gets just its own parameters. The store id is left out because
        // the calls below need different values for it.
        if (fn == "claim_qr_request_v4" || fn == "get_qr_request_detail_v4") args = {{"p_request_id", id}};
        if (fn == "cancel_qr_order_v4") args = {{"p_request_id", id}, {"p_reason", "x"}};
        if (fn == "approve_and_send_table_v4") args = {{"p_request_id", id}, {"p_version", 1}};
        if (fn == "update_qr_order_items_v4")
            args = {{"p_request_id", id},
                    {"p_expected_version", 1},
                    {"p_items", QJsonArray{PgQrShop::line(m_shop.tra, 1)}}};
        // Store B's owner with its own store id, and with this store's id under its own token.
        QJsonObject own = args;
        own.insert("p_store_id", m_shop.storeB.id);
        QCOMPARE(code(staff(m_shop.ownerB, m_shop.storeB.id, fn, own)), QString("WRONG_STORE"));
        QJsonObject forged = args;
        forged.insert("p_store_id", m_shop.store.id);
        QCOMPARE(code(staff(m_shop.ownerB, m_shop.storeB.id, fn, forged)), QString("WRONG_STORE"));
        // Claims and argument now both name this store, so only the account itself is foreign. The
        // refusal therefore has to come from who the caller is, not from a mismatch between the
        // two ids.
        QCOMPARE(code(staff(m_shop.ownerB, m_shop.store.id, fn, forged)), QString("WRONG_STORE"));
        QCOMPARE(row(id), before);
    }

    // Each row names one deviation from a valid edit and the code it must give. Only the forged
    // price succeeds, because the price sent with a topping is ignored rather than refused.
    void linesAreRepricedAndBounded_data() {
        QTest::addColumn<QString>("which");
        QTest::addColumn<QString>("expected");
        QTest::newRow("a forged topping price is repriced") << "forged"
                                                            << "OK";
        QTest::newRow("quantity 100") << "qty100"
                                      << "INVALID_ITEMS";
        QTest::newRow("quantity 0") << "qty0"
                                    << "INVALID_ITEMS";
        QTest::newRow("another store's product") << "productB"
                                                 << "PRODUCT_NOT_AVAILABLE";
        QTest::newRow("a topping as a dish") << "toppingDish"
                                             << "PRODUCT_NOT_AVAILABLE";
        // The same egg is accepted on pho in the first row. Here it sits on tra, so what is
        // refused is the pairing, not the topping.
        QTest::newRow("an unlinked topping") << "unlinked"
                                             << "INVALID_ITEMS";
        QTest::newRow("no lines") << "empty"
                                  << "INVALID_ITEMS";
        QTest::newRow("a stale version") << "stale"
                                         << "VERSION_CONFLICT";
        QTest::newRow("another waiter") << "other"
                                        << "NOT_CLAIMER";
    }
    // Starts from a claimed request and a valid edit, then changes one thing: the lines, the
    // version or the caller. A refusal must leave the request row untouched, while the accepted
    // edit is checked down to its stored lines.
    void linesAreRepricedAndBounded() {
        QFETCH(QString, which);
        QFETCH(QString, expected);
        const QString id = tableOrder();
        QCOMPARE(code(as(m_waiter, "claim_qr_request_v4", {{"p_request_id", id}})), QString("OK"));
        // Read after the claim, so that v is the number an edit must present and v - 1 is a stale
        // one.
        const qint64 v = version(id);
        const QJsonObject before = row(id);
        // The forged price of 1 and the false name must both give way to the catalogue's 7000 and
        // its own name for the egg.
        const QJsonObject forgedEgg{{"id", m_shop.egg}, {"quantity", 2}, {"price", 1}, {"name", "Giả"}};
        QJsonArray items{PgQrShop::line(m_shop.pho, 3, {forgedEgg}), PgQrShop::line(m_shop.tra, 2)};
        qint64 expectVersion = v;
        PgFixture::Account who = m_waiter;
        if (which == "qty100")
            items = {PgQrShop::line(m_shop.pho, 100)};
        else if (which == "qty0")
            items = {PgQrShop::line(m_shop.pho, 0)};
        else if (which == "productB")
            items = {PgQrShop::line(m_shop.productB, 1)};
        else if (which == "toppingDish")
            items = {PgQrShop::line(m_shop.egg, 1)};
        else if (which == "unlinked")
            items = {PgQrShop::line(m_shop.tra, 1, {QJsonObject{{"id", m_shop.egg}, {"quantity", 1}}})};
        else if (which == "empty")
            items = {};
        else if (which == "stale")
            expectVersion = v - 1;
        else if (which == "other")
            who = m_waiter2;
        const QJsonObject r = as(who, "update_qr_order_items_v4",
                                 {{"p_request_id", id}, {"p_expected_version", expectVersion}, {"p_items", items}});
        QCOMPARE(code(r), expected);
        if (expected != "OK") {
            // The row carries the version and the total, so a partly applied edit to either would
            // show here.
            QCOMPARE(row(id), before);
            return;
        }
        // (45000 + 2 × 7000) × 3 + 5000 × 2, the forged price and name ignored.
        QCOMPARE(r.value("data").toObject().value("version").toInteger(), v + 1);
        QCOMPARE(row(id).value("total_amount").toDouble(), 187000.0);
        // The lines are gathered in sort_order, which makes index 0 the pho line and index 1 the
        // tra line, in the order they were sent.
        const QJsonArray lines =
            m_db->exec("SELECT jsonb_agg(i ORDER BY sort_order) FROM qr_request_items i WHERE request_id = $1", {id})
                .scalar()
                .toArray();
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[0].toObject().value("product_id").toString(), m_shop.pho);
        // The unit price covers one dish with its toppings, 45000 + 2 × 7000 = 59000; the line's
        // quantity of 3 is not part of it.
        QCOMPARE(lines[0].toObject().value("unit_price").toDouble(), 59000.0);
        const QJsonObject egg = lines[0].toObject().value("modifiers_json").toArray().at(0).toObject();
        QCOMPARE(egg.value("name").toString(), QString("Trứng chần"));
        QCOMPARE(egg.value("price").toDouble(), 7000.0);
        QCOMPARE(lines[1].toObject().value("subtotal").toDouble(), 10000.0);
    }

    void theTableMovesOnlyToThisStoresActiveTables_data() {
        QTest::addColumn<QString>("which");
        QTest::addColumn<QString>("expected");
        QTest::newRow("another active table") << "table2"
                                              << "OK";
        QTest::newRow("an inactive table") << "closed"
                                           << "TABLE_NOT_FOUND";
        QTest::newRow("another store's table") << "tableB"
                                               << "TABLE_NOT_FOUND";
    }
    // Moves a claimed request to one of three tables. A closed table and another store's table get
    // the same TABLE_NOT_FOUND, so the answer does not tell them apart.
    void theTableMovesOnlyToThisStoresActiveTables() {
        QFETCH(QString, which);
        QFETCH(QString, expected);
        const QString id = tableOrder();
        QCOMPARE(code(as(m_waiter, "claim_qr_request_v4", {{"p_request_id", id}})), QString("OK"));
        const QJsonObject before = row(id);
        const QString target = which == "table2"   ? m_shop.table2
                               : which == "closed" ? m_shop.closedTable
                                                   : m_shop.tableB;
        QCOMPARE(code(as(m_waiter, "set_qr_order_table_v4", {{"p_request_id", id}, {"p_table_id", target}})), expected);
        if (expected != "OK") {
            QCOMPARE(row(id), before);
            return;
        }
        QCOMPARE(row(id).value("table_id").toString(), m_shop.table2);
        // The request stores the table's name next to its id, so a move has to update both.
        QCOMPARE(row(id).value("table_name").toString(), QString("Bàn 7"));
        // A move raises the version by exactly one, as an edit of the lines does, so an approval
        // prepared before the move carries an old number.
        QCOMPARE(version(id), before.value("version").toInteger() + 1);
    }

    // Approves an order for a table that already has an open session, after a stale version and a
    // wrong waiter have been refused. The checks then follow the order into the session, the
    // kitchen ticket and its items, and end by approving twice more.
    void approvalSendsOnceIntoTheTablesSession() {
        // The table already has an open session with a line: the order joins it.
        const QString session = m_db->exec("INSERT INTO ban_sessions (store_id, table_id) VALUES ($1, $2) RETURNING id",
                                           {m_shop.store.id, m_shop.table})
                                    .scalar()
                                    .toString();
        // This line is inserted without added_by = 'QR', so the later queries can tell it from the
        // two lines the approval adds.
        QVERIFY(m_db->exec("INSERT INTO ban_session_items (store_id, session_id, product_id, product_name, unit_price, "
                           "quantity, kitchen_status) "
                           "VALUES ($1, $2, $3, 'Trà đá', 5000, 1, 'da_gui')",
                           {m_shop.store.id, session, m_shop.tra})
                    .ok);
        const QString id = tableOrder();
        QCOMPARE(code(as(m_waiter, "claim_qr_request_v4", {{"p_request_id", id}})), QString("OK"));
        // Earlier cases may have left tickets in this store, so the count is compared with this
        // baseline. It is taken before the two refusals, so the later tickets + 1 also proves that
        // neither of them sent anything.
        const int tickets = count("SELECT count(*) FROM kitchen_tickets WHERE store_id = $1", {m_shop.store.id});
        QCOMPARE(
            code(as(m_waiter, "approve_and_send_table_v4", {{"p_request_id", id}, {"p_version", version(id) - 1}})),
            QString("VERSION_CONFLICT"));
        QCOMPARE(code(as(m_waiter2, "approve_and_send_table_v4", {{"p_request_id", id}, {"p_version", version(id)}})),
                 QString("NOT_CLAIMER"));
        const QJsonObject r =
            as(m_waiter, "approve_and_send_table_v4", {{"p_request_id", id}, {"p_version", version(id)}});
        QVERIFY2(r.value("success").toBool(), QJsonDocument(r).toJson().constData());
        QCOMPARE(r.value("data").toObject().value("session_id").toString(), session);
        const QJsonObject after = row(id);
        QCOMPARE(after.value("status").toString(), QString("sent_kitchen"));
        QCOMPARE(after.value("session_id").toString(), session);
        QCOMPARE(count("SELECT count(*) FROM kitchen_tickets WHERE store_id = $1", {m_shop.store.id}), tickets + 1);
        const QString ticket = r.value("data").toObject().value("ticket_id").toString();
        QCOMPARE(count("SELECT count(*) FROM kitchen_ticket_items WHERE ticket_id = $1", {ticket}), 2);
        QCOMPARE(m_db->exec("SELECT table_label FROM kitchen_tickets WHERE id = $1", {ticket}).scalar().toString(),
                 QString("Bàn 5"));
        QCOMPARE(count("SELECT count(*) FROM ban_session_items WHERE session_id = $1 AND added_by = 'QR' AND "
                       "kitchen_status = 'da_gui'",
                       {session}),
                 2);
        // One egg per dish gives 45000 + 7000 = 52000. The two dishes show in the line's quantity,
        // not in its unit price.
        QCOMPARE(m_db->exec("SELECT unit_price FROM ban_session_items WHERE session_id = $1 AND added_by = 'QR' AND "
                            "product_id = $2",
                            {session, m_shop.pho})
                     .scalar()
                     .toDouble(),
                 52000.0);
        // Again, by anyone and with any version: nothing more is written.
        QCOMPARE(code(as(m_waiter, "approve_and_send_table_v4", {{"p_request_id", id}, {"p_version", version(id)}})),
                 QString("ALREADY_SENT"));
        QCOMPARE(code(as(m_waiter, "approve_and_send_table_v4", {{"p_request_id", id}, {"p_version", 1}})),
                 QString("ALREADY_SENT"));
        QCOMPARE(count("SELECT count(*) FROM kitchen_tickets WHERE store_id = $1", {m_shop.store.id}), tickets + 1);
        // One seeded line plus two from the order. The session is still open when the case ends,
        // so a case that needs a free table has to use another one, as the next two do with
        // table2.
        QCOMPARE(count("SELECT count(*) FROM ban_session_items WHERE session_id = $1", {session}), 3);
    }

    // The order is for table2, which has no open session, so the approval must create one and
    // return its id.
    void approvalOpensASessionForAFreeTable() {
        const QString id = m_shop.guestOrder(m_shop.tableCode, {PgQrShop::line(m_shop.tra, 4)}, m_shop.table2);
        QCOMPARE(code(as(m_waiter, "claim_qr_request_v4", {{"p_request_id", id}})), QString("OK"));
        const QJsonObject r =
            as(m_waiter, "approve_and_send_table_v4", {{"p_request_id", id}, {"p_version", version(id)}});
        QVERIFY2(r.value("success").toBool(), QJsonDocument(r).toJson().constData());
        const QString session = r.value("data").toObject().value("session_id").toString();
        QCOMPARE(m_db->exec("SELECT status FROM ban_sessions WHERE id = $1 AND table_id = $2", {session, m_shop.table2})
                     .scalar()
                     .toString(),
                 QString("open"));
        QCOMPARE(count("SELECT count(*) FROM ban_session_items WHERE session_id = $1", {session}), 1);
        // Empties and closes the session so that table2 is free again for the topping cases that
        // follow.
        m_db->exec("DELETE FROM ban_session_items WHERE session_id = $1", {session});
        m_db->exec("UPDATE ban_sessions SET status = 'closed' WHERE id = $1", {session});
    }

    // A guest counts a topping per dish; the table's line, the kitchen's line and the line's
    // price count its portions for the whole line, in the dine-in screens' element.
    void approvalCountsEachToppingForTheWholeLine_data() {
        QTest::addColumn<bool>("counter");
        QTest::addColumn<int>("dishes");
        QTest::addColumn<int>("perDish");
        QTest::newRow("a table order, 2 dishes with 2 each") << false << 2 << 2;
        QTest::newRow("a table order, 3 dishes with 1 each") << false << 3 << 1;
        QTest::newRow("a paid take-away order, 2 dishes with 3 each") << true << 2 << 3;
    }
    // Sends one pho line either through table approval or through counter payment, then compares
    // the stored topping with an expected text. With 2 dishes and 2 eggs each the stored qty must
    // be 4; with 2 dishes and 3 eggs each it must be 6.
    void approvalCountsEachToppingForTheWholeLine() {
        QFETCH(bool, counter);
        QFETCH(int, dishes);
        QFETCH(int, perDish);
        const QJsonArray eggs{QJsonObject{{"id", m_shop.egg}, {"type", "topping"}, {"quantity", perDish}}};
        const QJsonArray lines{PgQrShop::line(m_shop.pho, dishes, eggs, "ít cay")};
        const QString id = counter ? m_shop.guestOrder(m_shop.counterCode, lines, QJsonValue())
                                   : m_shop.guestOrder(m_shop.tableCode, lines, m_shop.table2);
        QVERIFY(!id.isEmpty());
        // The cashier handles the paid order because waiters in this store are denied checkout.
        // The same account has to claim and pay.
        const PgFixture::Account &who = counter ? m_cashier : m_waiter;
        QCOMPARE(code(as(who, "claim_qr_request_v4", {{"p_request_id", id}})), QString("OK"));
        const QJsonObject r =
            counter ? as(who, "pay_and_send_counter_v4",
                         {{"p_request_id", id}, {"p_version", version(id)}, {"p_payment_method", "cash"}})
                    : as(who, "approve_and_send_table_v4", {{"p_request_id", id}, {"p_version", version(id)}});
        QVERIFY2(r.value("success").toBool(), QJsonDocument(r).toJson().constData());
        const QString ticket = r.value("data").toObject().value("ticket_id").toString();
        // The comparison is made on text, not on parsed JSON, so key order, the spaces around the
        // colons and the bare numbers all have to match what the database writes.
        const QString expected =
            QStringLiteral("[{\"type\" : \"topping\", \"id\" : \"%1\", \"name\" : \"Trứng chần\", \"price\" : 7000, "
                           "\"qty\" : %2, \"unit\" : \"phần\"}]")
                .arg(m_shop.egg)
                .arg(dishes * perDish);
        const QJsonObject item =
            m_db->exec("SELECT to_jsonb(k) FROM kitchen_ticket_items k WHERE ticket_id = $1", {ticket}).object();
        QCOMPARE(item.value("kitchen_note").toString(), expected);
        QCOMPARE(item.value("modifiers_json").toString(), expected);
        // The line's note once, where every send writes it.
        QCOMPARE(item.value("free_note").toString(), QString("ít cay"));
        // A counter order has no table session, so the checks on the session's line apply to table
        // orders only.
        if (counter) {
            QVERIFY(item.value("note").isNull());
        } else {
            const QJsonObject line = m_db->exec("SELECT to_jsonb(i) FROM ban_session_items i WHERE session_id = $1",
                                                {r.value("data").toObject().value("session_id").toString()})
                                         .object();
            QCOMPARE(line.value("modifiers_json").toString(), expected);
            // The stored line is priced as the catalogue prices it.
            QCOMPARE(line.value("unit_price").toDouble(), 45000.0 + 7000.0 * perDish);
            // The price function receives the whole-line count and the number of dishes, and must
            // arrive at the per-dish price again. For 2 dishes with 4 portions that is 45000 +
            // 7000 × 4 / 2 = 59000.
            QCOMPARE(m_db->exec("SELECT app.ban_line_catalog_price($1, $2, $3, $4)",
                                {m_shop.store.id, m_shop.pho, expected, dishes})
                         .scalar()
                         .toDouble(),
                     45000.0 + 7000.0 * perDish);
            // Clears table2 for the next data row, which would otherwise join this session and
            // find a second line where it reads a single one.
            m_db->exec("DELETE FROM ban_session_items WHERE session_id = $1",
                       {r.value("data").toObject().value("session_id").toString()});
            m_db->exec("UPDATE ban_sessions SET status = 'closed' WHERE id = $1",
                       {r.value("data").toObject().value("session_id").toString()});
        }
    }

    // A line stored before approval wrote the element keeps the guest's per-dish count.
    void aStoredGuestToppingCountsPerDish_data() {
        QTest::addColumn<QString>("topping");
        QTest::addColumn<QVariant>("price");
        // Six portions spread over the 3 dishes priced below make 2 per dish, 45000 + 2 × 7000 =
        // 59000. The quantity rows state those 2 per dish directly and must reach the same price.
        QTest::newRow("portions of the line") << "\"qty\": 6" << QVariant(59000.0);
        QTest::newRow("per dish, as a guest counts") << "\"quantity\": 2" << QVariant(59000.0);
        QTest::newRow("per dish as text") << "\"quantity\": \"2\"" << QVariant(59000.0);
        // An invalid QVariant stands for an SQL NULL: with no usable count, or a count of zero,
        // the function returns no price at all.
        QTest::newRow("no count") << "\"name\": \"Trứng chần\"" << QVariant();
        QTest::newRow("no portion") << "\"qty\": 0" << QVariant();
    }
    // Places the count fragment inside a topping element and prices a line of 3 pho with it. No
    // order is placed; the price function is called directly.
    void aStoredGuestToppingCountsPerDish() {
        QFETCH(QString, topping);
        QFETCH(QVariant, price);
        const QString mods = QStringLiteral("[{\"type\": \"topping\", \"id\": \"%1\", %2}]").arg(m_shop.egg, topping);
        const PgResult r = m_db->exec("SELECT app.ban_line_catalog_price($1, $2, $3, 3)", {m_shop.store.id, m_shop.pho, mods});
        // Checked first, so that a failed query is not mistaken for a NULL price.
        QVERIFY2(r.ok, qPrintable(r.error));
        if (price.isValid())
            QCOMPARE(r.scalar().toDouble(), price.toDouble());
        else
            QVERIFY(r.scalar().isNull());
    }

    // Each row gives the state to build, the function to call and the refusal to expect. Setups
    // beginning with "counter" use a counter order, the others a table order.
    void stateRefusals_data() {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("fn");
        QTest::addColumn<QString>("expected");
        QTest::newRow("approve an expired request") << "expired"
                                                    << "approve"
                                                    << "REQUEST_EXPIRED";
        QTest::newRow("approve an unclaimed request") << "submitted"
                                                      << "approve"
                                                      << "INVALID_STATE";
        QTest::newRow("approve a counter order that pays first") << "counterPayFirst"
                                                                 << "approve"
                                                                 << "PAYMENT_REQUIRED";
        QTest::newRow("approve a counter order of a cashier's mode") << "counterConfirm"
                                                                     << "approve"
                                                                     << "INVALID_STATE";
        QTest::newRow("reject someone else's claim") << "claimedByOther"
                                                     << "cancel"
                                                     << "NOT_CLAIMER";
        QTest::newRow("reject a rejected request") << "rejected"
                                                   << "cancel"
                                                   << "INVALID_STATE";
        QTest::newRow("claim a rejected request") << "rejected"
                                                  << "claim"
                                                  << "INVALID_STATE";
    }
    // Builds the wanted state, takes a snapshot, makes one call as m_waiter, and expects a refusal
    // that leaves the row alone.
    void stateRefusals() {
        QFETCH(QString, setup);
        QFETCH(QString, fn);
        QFETCH(QString, expected);
        const bool counter = setup.startsWith("counter");
        // The mode is switched before the order is placed, so the order is made under
        // CASHIER_CONFIRM.
        if (setup == "counterConfirm") channel("COUNTER_TAKEAWAY", "CASHIER_CONFIRM");
        const QString id = counter ? counterOrder() : tableOrder();
        // All setups but "submitted" go through a real claim. With claimedByOther the second
        // waiter holds it, so the later call by m_waiter meets someone else's claim.
        if (setup != "submitted")
            QCOMPARE(code(as(setup == "claimedByOther" ? m_waiter2 : m_waiter, "claim_qr_request_v4",
                             {{"p_request_id", id}})),
                     QString("OK"));
        // The status is written directly, since an expired claim cannot be reached by waiting: a
        // claimed request does not expire, as aClaimedRequestDoesNotExpire shows.
        if (setup == "expired") m_db->exec("UPDATE qr_requests SET status = 'expired' WHERE id = $1", {id});
        if (setup == "rejected") m_db->exec("UPDATE qr_requests SET status = 'rejected' WHERE id = $1", {id});
        const QJsonObject before = row(id);
        QJsonObject r;
        // The approval carries the current version, so a refusal comes from the request's state
        // and not from a version conflict.
        if (fn == "approve")
            r = as(m_waiter, "approve_and_send_table_v4", {{"p_request_id", id}, {"p_version", version(id)}});
        else if (fn == "cancel")
            r = as(m_waiter, "cancel_qr_order_v4", {{"p_request_id", id}, {"p_reason", "Hết món"}});
        else
            r = as(m_waiter, "claim_qr_request_v4", {{"p_request_id", id}});
        // Restored before the two comparisons, because a failing one returns from the function and
        // would leave the channel in CASHIER_CONFIRM for the counter cases that follow.
        if (setup == "counterConfirm") channel("COUNTER_TAKEAWAY", "PAY_BEFORE_KITCHEN");
        QCOMPARE(code(r), expected);
        QCOMPARE(row(id), before);
    }

    // Moves the expiry of two requests into the past, one waiting and one claimed. Only the
    // waiting one may turn expired, and it can no longer be claimed after that.
    void aClaimedRequestDoesNotExpire() {
        const QString waiting = tableOrder();
        const QString claimed = tableOrder();
        QCOMPARE(code(as(m_waiter, "claim_qr_request_v4", {{"p_request_id", claimed}})), QString("OK"));
        m_db->exec("UPDATE qr_requests SET expires_at = now() - interval '1 minute' WHERE id IN ($1, $2)",
                   {waiting, claimed});
        // This call has to come before the status checks. The row() helper only reads, so it
        // cannot be what marks the waiting request as expired.
        QCOMPARE(code(as(m_waiter, "get_qr_request_detail_v4", {{"p_request_id", claimed}})), QString("OK"));
        QCOMPARE(row(waiting).value("status").toString(), QString("expired"));
        QCOMPARE(row(claimed).value("status").toString(), QString("claimed"));
        QCOMPARE(code(as(m_waiter, "claim_qr_request_v4", {{"p_request_id", waiting}})), QString("INVALID_STATE"));
    }

    // Rejects requests that nobody has claimed, which is allowed, and checks that the reason is
    // stored without its surrounding spaces.
    void rejectionKeepsTheReason() {
        const QString id = tableOrder();
        const QJsonObject r = as(m_waiter, "cancel_qr_order_v4", {{"p_request_id", id}, {"p_reason", "  Hết món  "}});
        QVERIFY(r.value("success").toBool());
        QCOMPARE(row(id).value("status").toString(), QString("rejected"));
        QCOMPARE(row(id).value("reject_reason").toString(), QString("Hết món"));
        // An empty reason is sent as it is.
        const QString other = tableOrder();
        QCOMPARE(code(as(m_waiter, "cancel_qr_order_v4", {{"p_request_id", other}, {"p_reason", ""}})), QString("OK"));
        // A JSON null also reads as an empty string here, so the check holds whether the column
        // stores an empty text or NULL.
        QCOMPARE(row(other).value("reject_reason").toString(), QString());
    }

    // The waiter holds the claim and sends the current version and a valid method, so the missing
    // checkout right is the only thing left to refuse. The request must stay unpaid and unchanged.
    void counterPaymentNeedsTheCheckoutRight() {
        const QString id = counterOrder();
        QCOMPARE(code(as(m_waiter, "claim_qr_request_v4", {{"p_request_id", id}})), QString("OK"));
        const QJsonObject before = row(id);
        QCOMPARE(code(as(m_waiter, "pay_and_send_counter_v4",
                         {{"p_request_id", id}, {"p_version", version(id)}, {"p_payment_method", "cash"}})),
                 QString("PAYMENT_PERMISSION_DENIED"));
        QCOMPARE(row(id), before);
    }

    // Pairs each payment method with the fund its income must be booked to; a transfer goes to
    // "bank", not to a fund of its own name.
    void counterPaymentBooksOnceAndSendsOneTicket_data() {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("fund");
        QTest::newRow("cash") << "cash"
                              << "cash";
        QTest::newRow("transfer") << "transfer"
                                  << "bank";
    }
    // Follows one paid counter order through the request, the order, the finance record and the
    // kitchen ticket. It then pays again and expects ALREADY_SENT with no second order or ticket.
    void counterPaymentBooksOnceAndSendsOneTicket() {
        QFETCH(QString, method);
        QFETCH(QString, fund);
        const QString id = counterOrder();
        const QString pickup = row(id).value("pickup_code").toString();
        QCOMPARE(code(as(m_cashier, "claim_qr_request_v4", {{"p_request_id", id}})), QString("OK"));
        // An unknown method is refused first, and the valid payment right after it shows that the
        // refusal does not block the request.
        QCOMPARE(code(as(m_cashier, "pay_and_send_counter_v4",
                         {{"p_request_id", id}, {"p_version", version(id)}, {"p_payment_method", "wallet"}})),
                 QString("INVALID_PAYMENT_METHOD"));
        const QJsonObject r = as(m_cashier, "pay_and_send_counter_v4",
                                 {{"p_request_id", id}, {"p_version", version(id)}, {"p_payment_method", method}});
        QVERIFY2(r.value("success").toBool(), QJsonDocument(r).toJson().constData());
        const QString order = r.value("data").toObject().value("order_id").toString();
        const QJsonObject after = row(id);
        QCOMPARE(after.value("status").toString(), QString("sent_kitchen"));
        QCOMPARE(after.value("payment_status").toString(), QString("paid"));
        QCOMPARE(after.value("order_id").toString(), order);
        const QJsonObject booked = m_db->exec("SELECT to_jsonb(o) FROM orders o WHERE id = $1", {order}).object();
        QCOMPARE(booked.value("source_type").toString(), QString("qr_counter"));
        QCOMPARE(booked.value("source_id").toString(), id);
        QCOMPARE(booked.value("payment_method").toString(), method);
        // 45000 + 2 × 7000: the topping is booked at the catalogue's price.
        QCOMPARE(booked.value("total").toDouble(), 59000.0);
        // The income record is found through the order's id and the expected fund, so one booked
        // to the wrong fund would count as zero.
        QCOMPARE(
            count("SELECT count(*) FROM finance_records WHERE reference_id = $1 AND type = 'income' AND fund_type = $2",
                  {order, fund}),
            1);
        const QString ticket = r.value("data").toObject().value("ticket_id").toString();
        // A take-away ticket has no session, and its label carries the pickup code in place of a
        // table name.
        QCOMPARE(m_db->exec("SELECT table_label FROM kitchen_tickets WHERE id = $1 AND session_id IS NULL", {ticket})
                     .scalar()
                     .toString(),
                 "Mang đi #" + pickup);
        QCOMPARE(count("SELECT count(*) FROM kitchen_ticket_items WHERE ticket_id = $1", {ticket}), 1);
        const int orders = count("SELECT count(*) FROM orders WHERE source_id = $1", {id});
        QCOMPARE(orders, 1);
        QCOMPARE(code(as(m_cashier, "pay_and_send_counter_v4",
                         {{"p_request_id", id}, {"p_version", version(id)}, {"p_payment_method", method}})),
                 QString("ALREADY_SENT"));
        QCOMPARE(count("SELECT count(*) FROM orders WHERE source_id = $1", {id}), 1);
        // The repeated payment returns no ticket id to look up, so tickets are counted by this
        // order's label within the store.
        QCOMPARE(count("SELECT count(*) FROM kitchen_tickets WHERE table_label = $1 AND store_id = $2",
                       {"Mang đi #" + pickup, m_shop.store.id}),
                 1);
    }
};

// Runs with a core application only, so no display is needed. The .moc include below is required
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestSqlQrStaffReview)
#include "test_sql_qr_staff_review.moc"
