/*
 * Exercises the dine-in tables, sessions and session lines of a PostgreSQL sandbox, both through
 * the database functions and through plain SQL run with a member's claims. Slots put rows in place
 * with exec, act through rpcAs or execAs, then read the tables back with exec and compare. One
 * database, two stores and two products are set up once and shared by the slots, so checks on
 * bookings compare counts before and after a call instead of absolute numbers. Slots create their
 * own tables and sessions, because a table accepts one open session at a time. The last two slots
 * open further connections on threads to put the row locks under real contention.
 */
#include <QtTest>

#include <QJsonDocument>
#include <QUuid>
#include <thread>
#include <vector>

#include "tests/support/pg/pg_claims.h"
#include "tests/support/pg/pg_sandbox.h"
#include "tests/support/pg/table_bill_cases.h"

namespace {

// Braces are dropped so the text equals what PostgreSQL prints for a uuid. Ids made here are later
// compared with ids that come back from the server, such as those in the "inserted" list.
QString newId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }
// Renders a reply for a failure message. QJsonDocument takes an object or an array, so a value
// that is neither goes through toArray() and prints as "[]".
QString compact(const QJsonValue &v) {
    return v.isObject() ? QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact))
                        : QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
}

// Arguments of one settlement call. The defaults describe a plain cash payment with no customer,
// voucher, points or surcharge, so a test sets just the fields it is about.
struct Settle {
    QString session;
    // Generated anew for each default-constructed Settle, but kept by a copy. Sending a copy is
    // therefore a retry under the same key until the key is replaced.
    QString key = newId();
    QString method = "cash";
    // Held as QJsonValue so that the absence of a customer travels as JSON null and not as an
    // empty string. The coupon and the two expected figures follow the same pattern.
    QJsonValue customer = QJsonValue::Null;
    int points = 0;
    double discount = 0;
    QJsonValue coupon = QJsonValue::Null;
    double surcharge = 0;
    // The figures the paying device had on screen. Null states no expectation; a number that
    // differs from the server's own makes the call end in SESSION_ITEMS_CHANGED.
    QJsonValue expectedSubtotal = QJsonValue::Null;
    QJsonValue expectedQuantity = QJsonValue::Null;

    // The store is a parameter and not a field, so a test can name one store here while the
    // caller's claims carry another.
    QJsonObject args(const QString &store) const {
        return {{"p_session_id", session},   {"p_store_id", store},        {"p_payment_method", method},
                {"p_idempotency_key", key},  {"p_customer_id", customer},  {"p_points_used", points},
                {"p_discount", discount},    {"p_coupon_code", coupon},    {"p_surcharge", surcharge},
                {"p_expected_subtotal", expectedSubtotal}, {"p_expected_quantity", expectedQuantity}};
    }
};

}  // namespace

// The dine-in floor on the server: settlement once per key with the sale's money rules, the
// line additions once per request key, the guards that keep sessions and lines consistent under
// direct member writes, and one store never reading or changing another's floor.
class TestSqlDiningTables : public QObject {
    Q_OBJECT

    PgSandbox m_pg;
    // Points into m_pg and owns nothing. Statements sent with exec carry no member claims and
    // serve for setup and inspection; execAs and rpcAs are the calls that act as a member.
    PgSession *const m_db = &m_pg.db;
    PgFixture *const m_fx = &m_pg.fx;
    PgFixture::Account m_owner, m_cashier, m_waiter, m_otherOwner;
    PgFixture::Store m_store, m_other;
    // Ids as text, filled by initTestCase: the default zone and two products of m_store.
    QString m_zone, m_coffee, m_cake;

    // Claims for an account acting in a store, m_store unless another is given. Nothing here
    // checks that the account belongs to that store, which is what lets tests act as an outsider.
    QJsonObject claims(const PgFixture::Account &who, const PgFixture::Store *store = nullptr) const {
        return PgClaims::store(who.id, (store ? *store : m_store).id);
    }
    // Inserts a table into m_store and returns its id. An empty zone means the shared m_zone; a
    // test that changes a zone passes one of its own.
    QString table(const QString &name, bool active = true, const QString &zone = QString()) {
        return m_db
            ->exec("INSERT INTO ban_dining_tables (store_id, zone_id, name, is_active) VALUES ($1, $2::uuid, $3, $4) "
                   "RETURNING id::text",
                   {m_store.id, zone.isEmpty() ? QVariant(m_zone) : QVariant(zone), name, active})
            .scalar()
            .toString();
    }
    // Opens a session and returns its id. For the open status the table must have no open session
    // yet, since a second one breaks a unique rule (see the "second_open" case).
    QString session(const QString &tableId, const QString &status = "open") {
        return m_db
            ->exec("INSERT INTO ban_sessions (store_id, table_id, status) VALUES ($1, $2, $3) RETURNING id::text",
                   {m_store.id, tableId, status})
            .scalar()
            .toString();
    }
    // Adds a line directly, bypassing the catalog pricing that member writes go through: coffee
    // listed at 35000 can be stored and billed at 50000. The states used in these tests are
    // "chua_gui" for unsent, "da_gui" for sent, "xong" for further kitchen progress and "huy" for
    // cancelled.
    QString item(const QString &sessionId, const QString &product, double price, double qty,
                 const QString &state = "chua_gui") {
        // The subtotal is multiplied in numeric by the database, so 20000 at quantity 1.5 is
        // stored as exactly 30000.
        return m_db
            ->exec("INSERT INTO ban_session_items (store_id, session_id, product_id, product_name, unit_price, quantity, "
                   "subtotal, kitchen_status) VALUES ($1, $2, $3, 'Món', $4::numeric, $5::numeric, $4::numeric * $5::numeric, $6) "
                   "RETURNING id::text",
                   {m_store.id, sessionId, product, price, qty, state})
            .scalar()
            .toString();
    }
    // Settles as the cashier unless told otherwise. The store argument switches the claims and
    // p_store_id together, so a call whose token and store disagree has to use rpcAs directly.
    QJsonObject settle(const Settle &s, const PgFixture::Account *who = nullptr,
                       const PgFixture::Store *store = nullptr) const {
        const PgResult r = m_db->rpcAs("authenticated", claims(who ? *who : m_cashier, store), "settle_ban_session_v5",
                                       s.args((store ? *store : m_store).id));
        // An expected refusal is read from the reply's error_code. A call that failed as a
        // statement is logged here, because the caller would otherwise just see a compare against
        // an empty object.
        if (!r.ok) qWarning() << "settle failed:" << r.error;
        return r.object();
    }
    // Runs as the cashier of m_store. The key identifies the request: sending it again replays the
    // first reply, and sending it for another session is a conflict.
    QJsonObject addItems(const QString &sessionId, const QString &key, const QJsonArray &lines) const {
        const PgResult r = m_db->rpcAs("authenticated", claims(m_cashier), "add_ban_session_items_v1",
                                       {{"p_store_id", m_store.id},
                                        {"p_session_id", sessionId},
                                        {"p_idempotency_key", key},
                                        {"p_lines", lines}});
        if (!r.ok) qWarning() << "add failed:" << r.error;
        return r.object();
    }
    // The table name is concatenated since SQL cannot bind an identifier as a parameter. Callers
    // pass fixed names of tables that have a store_id column.
    qint64 count(const QString &table) const {
        return m_db->exec("SELECT count(*) FROM " + table + " WHERE store_id = $1", {m_store.id}).scalar().toInteger();
    }
    // Row counts of what a settlement writes. Tests index into this list (0 orders, 1 order lines,
    // 2 settlements, 3 finance records, 4 session-order links), so a new count belongs at the end.
    // The last entry counts stored settlement keys, which means comparing whole lists also proves
    // that a refused call leaves no key behind.
    QList<qint64> bookings() const {
        return {count("orders"), count("order_items"), count("payment_settlements"), count("finance_records"),
                count("ban_session_orders"), count("loyalty_transactions"),
                m_db->exec("SELECT count(*) FROM app_private.idempotency WHERE store_id = $1 AND scope = 'ban_settle'",
                           {m_store.id})
                    .scalar()
                    .toInteger()};
    }
    // Read without member claims, so it shows the stored state whatever the row policies would
    // hide from a member.
    QString status(const QString &sessionId) const {
        return m_db->exec("SELECT status FROM ban_sessions WHERE id = $1", {sessionId}).scalar().toString();
    }
    // A member's direct write, as the table interface runs it.
    PgResult member(const QString &sql, const QVariantList &params = {}) const {
        // Returned without logging, as many callers expect a refusal. A refusal has two shapes: an
        // error with an SQLSTATE, or a successful statement with affected == 0 when the row is out
        // of the member's reach.
        return m_db->execAs("authenticated", claims(m_cashier), sql, params);
    }

private Q_SLOTS:
    // Qt Test runs this once before the other slots and skips them if it fails, so they can rely
    // on the ids and accounts set here.
    void initTestCase() {
        QVERIFY2(m_pg.isReady(), qPrintable(m_pg.error()));
        m_owner = m_fx->account("Chủ");
        m_cashier = m_fx->account("Thu ngân Bình");
        m_otherOwner = m_fx->account("Chủ B");
        m_store = m_fx->store(m_owner, "Quán A");
        m_other = m_fx->store(m_otherOwner, "Quán B");
        QVERIFY(m_store.ok() && m_other.ok());
        // The cashier and the waiter both join m_store but with different roles. m_otherOwner is
        // not added to it and so plays the outsider in the isolation checks.
        QVERIFY(m_fx->addMember(m_store, m_cashier, "Thu ngân"));
        m_waiter = m_fx->account("Phục vụ Hòa");
        QVERIFY(m_fx->addMember(m_store, m_waiter, "Phục vụ"));
        m_zone = m_db->exec("INSERT INTO ban_zones (store_id, name) VALUES ($1, 'Tầng 1') RETURNING id::text", {m_store.id})
                     .scalar()
                     .toString();
        m_coffee = m_db->exec("INSERT INTO products (store_id, name, sell_price, cost_price) VALUES ($1, 'Cà phê', 35000, "
                              "12000) RETURNING id::text",
                              {m_store.id})
                       .scalar()
                       .toString();
        // The cake's stock starts at 40, and a later slot expects exactly 38.5 after selling 1.5.
        // A slot that runs before it must therefore not settle a live cake line.
        m_cake = m_db->exec("INSERT INTO products (store_id, name, sell_price, cost_price, min_stock, stock_qty) VALUES "
                            "($1, 'Bánh', 20000, 8000, 5, 40) RETURNING id::text",
                            {m_store.id})
                     .scalar()
                     .toString();
        QVERIFY(!m_zone.isEmpty() && !m_coffee.isEmpty() && !m_cake.isEmpty());
    }

    // Follows one settlement through the rows it writes, then sends it again in three ways: the
    // same key, a new key on the same session, and the same key on another session.
    void aSettlementBooksOnceWithWholeDongFigures() {
        const QString t = table("Bàn 1");
        const QString s = session(t);
        // A topping priced in thirds: the unit price keeps its fraction, the row amount is whole.
        m_db->exec("INSERT INTO ban_session_items (store_id, session_id, product_id, product_name, unit_price, quantity) "
                   "VALUES ($1, $2, $3, 'Cà phê + kem', 35000 + 20000::numeric / 3, 3)",
                   {m_store.id, s, m_coffee});
        // A cancelled line must count for neither figure. The expected values below are 125000 and
        // 3; with this cake included they would be 145000 and 4.
        item(s, m_cake, 20000, 1, "huy");
        const QList<qint64> before = bookings();
        Settle call;
        call.session = s;
        // 3 × (35000 + 6666.67) comes to 125000. Rounding the unit price first would give 3 ×
        // 41667 = 125001 and the call would be refused.
        call.expectedSubtotal = 125000;
        call.expectedQuantity = 3;
        const QJsonObject first = settle(call);
        QVERIFY2(first["success"].toBool(), qPrintable(compact(first)));
        QCOMPARE(first["is_settled"].toBool(), true);
        const QJsonObject data = first["data"].toObject();
        QCOMPARE(data["subtotal"].toDouble(), 125000.0);
        QCOMPARE(data["total_amount"].toDouble(), 125000.0);
        QCOMPARE(data["is_replay"].toBool(), false);
        QCOMPARE(data["order_numbers"].toArray().size(), 1);
        const QString settlement = data["settlement_id"].toString();
        QVERIFY(!settlement.isEmpty());

        // Also the reference for the repeated calls below, which must leave the seven counts
        // exactly here.
        QList<qint64> after = bookings();
        QCOMPARE(after[0], before[0] + 1);  // one order
        QCOMPARE(after[1], before[1] + 1);  // the cancelled line is not billed
        QCOMPARE(after[2], before[2] + 1);  // one settlement
        QCOMPARE(after[3], before[3] + 1);  // one income row
        QCOMPARE(after[4], before[4] + 1);
        // Session and settlement must tell the same story: the session is closed, points to this
        // settlement and carries its total.
        const QJsonObject row = m_db->exec("SELECT to_jsonb(s) FROM ban_sessions s WHERE id = $1", {s}).object();
        QCOMPARE(row["status"].toString(), QString("closed"));
        QCOMPARE(row["settlement_id"].toString(), settlement);
        QCOMPARE(row["total_amount"].toDouble(), 125000.0);
        // The income row is found through the settlement id, so the compare on its amount also
        // shows that the link was written.
        const QJsonObject income =
            m_db->exec("SELECT to_jsonb(f) FROM finance_records f WHERE reference_id = $1", {settlement}).object();
        QCOMPARE(income["amount"].toDouble(), 125000.0);
        QCOMPARE(income["checkout_reference_id"].toString(), settlement);
        // The order is reached through the link table. Its source is the dining table, not the
        // session, and its cashier is the account that made the call.
        const QJsonObject order = m_db->exec("SELECT to_jsonb(o) FROM orders o JOIN ban_session_orders b ON b.order_id = o.id "
                                             "WHERE b.session_id = $1",
                                             {s})
                                      .object();
        QCOMPARE(order["source_type"].toString(), QString("table"));
        QCOMPARE(order["source_id"].toString(), t);
        QCOMPARE(order["cashier_id"].toString(), m_cashier.id);
        const QJsonObject ps = m_db->exec("SELECT to_jsonb(p) FROM payment_settlements p WHERE id = $1", {settlement}).object();
        QCOMPARE(ps["idempotency_key"].toString(), call.key);
        QCOMPARE(ps["cashier_staff_id"].toString(), m_cashier.id);

        // The same key replays the first answer; nothing more is written.
        const QJsonObject replay = settle(call);
        // The replay returns the first settlement's id and differs by its is_replay flag, which is
        // how a client can tell a repeated answer from a new booking.
        QCOMPARE(replay["data"].toObject()["settlement_id"].toString(), settlement);
        QCOMPARE(replay["data"].toObject()["is_replay"].toBool(), true);
        QCOMPARE(bookings(), after);
        // Another key meets a settled session.
        Settle again = call;
        // The copy still holds the old key. Without a new one this call would be replayed as a
        // success instead of meeting the settled session.
        again.key = newId();
        QCOMPARE(settle(again)["error_code"].toString(), QString("SESSION_ALREADY_SETTLED"));
        // The key of this session used for another.
        Settle elsewhere = call;
        // This session is open and holds a live line, so it could be settled on its own. The
        // reused key is the one thing that can cause the refusal.
        elsewhere.session = session(table("Bàn 1b"));
        item(elsewhere.session, m_cake, 20000, 1);
        QCOMPARE(settle(elsewhere)["error_code"].toString(), QString("IDEMPOTENCY_CONFLICT"));
        // Sessions and session lines are not among the counted tables, so the extra session
        // created above does not disturb this compare.
        QCOMPARE(bookings(), after);
    }

    // "setup" names the single deviation from an otherwise payable call and "code" the error it
    // must produce. The base is two coffees at 35000, a subtotal of 70000.
    void refusalsWriteNothing_data() {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("code");
        QTest::newRow("no line") << "empty" << "INVALID_SESSION_ITEMS";
        QTest::newRow("only cancelled lines") << "all_huy" << "INVALID_SESSION_ITEMS";
        QTest::newRow("cancelled session") << "cancelled" << "INVALID_STATE";
        QTest::newRow("merged away") << "merged" << "INVALID_STATE";
        QTest::newRow("unknown session") << "unknown" << "SESSION_NOT_FOUND";
        QTest::newRow("payment method") << "method" << "INVALID_PAYMENT_METHOD";
        QTest::newRow("subtotal the sheet showed") << "expected_subtotal" << "SESSION_ITEMS_CHANGED";
        QTest::newRow("quantity the sheet showed") << "expected_quantity" << "SESSION_ITEMS_CHANGED";
        QTest::newRow("discount") << "discount" << "FINANCIAL_QUOTE_CHANGED";
        QTest::newRow("surcharge above subtotal") << "surcharge" << "INVALID_SURCHARGE";
        QTest::newRow("negative surcharge") << "negative_surcharge" << "INVALID_SURCHARGE";
        QTest::newRow("voucher") << "coupon" << "COUPON_NOT_FOUND";
        QTest::newRow("points without customer") << "points" << "CUSTOMER_REQUIRED";
        QTest::newRow("customer of nobody") << "customer" << "CUSTOMER_NOT_FOUND";
        QTest::newRow("blank key") << "blank_key" << "INVALID_IDEMPOTENCY_KEY";
        QTest::newRow("another store's member") << "stranger" << "PERMISSION_DENIED";
    }
    // Builds the payable session, applies the one deviation, and checks that the answer carries
    // the right code while bookings and session status stay as they were.
    void refusalsWriteNothing() {
        QFETCH(QString, setup);
        QFETCH(QString, code);
        Settle call;
        call.session = session(table("Bàn R"));
        if (setup != "empty") item(call.session, m_coffee, 35000, 2, setup == "all_huy" ? "huy" : "chua_gui");
        // The lines are cancelled before the session, the order the floor itself has to follow: a
        // session with live lines may not be cancelled by a member.
        if (setup == "cancelled") {
            m_db->exec("UPDATE ban_session_items SET kitchen_status = 'huy' WHERE session_id = $1", {call.session});
            m_db->exec("UPDATE ban_sessions SET status = 'cancelled' WHERE id = $1", {call.session});
        }
        // Reproduces a merge: the lines move to another session, then the emptied one closes with
        // a total of 0 and no settlement id. That is why the answer is INVALID_STATE here and not
        // SESSION_ALREADY_SETTLED.
        if (setup == "merged") {
            const QString target = session(table("Bàn R2"));
            m_db->exec("UPDATE ban_session_items SET session_id = $2 WHERE session_id = $1", {call.session, target});
            m_db->exec("UPDATE ban_sessions SET status = 'closed', total_amount = 0 WHERE id = $1", {call.session});
        }
        if (setup == "unknown") call.session = newId();
        if (setup == "method") call.method = "bitcoin";
        // Half of the real 70000, as if the sheet had been drawn before the second coffee. The
        // quantity case below does the same with 1 against 2.
        if (setup == "expected_subtotal") call.expectedSubtotal = 35000;
        if (setup == "expected_quantity") call.expectedQuantity = 1;
        // No voucher or points stand behind this 5000, so the server's own discount is 0 and the
        // quote is refused.
        if (setup == "discount") call.discount = 5000;
        // One đồng above the 70000 subtotal, which is the upper limit of a surcharge.
        if (setup == "surcharge") call.surcharge = 70001;
        if (setup == "negative_surcharge") call.surcharge = -1;
        if (setup == "coupon") call.coupon = "KHONGCO";
        if (setup == "points") call.points = 10;
        if (setup == "customer") call.customer = newId();
        // Two spaces, not an empty string: a key of blanks must be refused as well.
        if (setup == "blank_key") call.key = "  ";
        // Taken after the setup, so that rows and status changes made by the setup itself are not
        // mistaken for effects of the call.
        const QList<qint64> before = bookings();
        const QString statusBefore = status(call.session);
        // The stranger names store A with a token of store B.
        const QJsonObject answer =
            setup == "stranger"
                ? m_db->rpcAs("authenticated", claims(m_otherOwner, &m_other), "settle_ban_session_v5", call.args(m_store.id))
                      .object()
                : settle(call);
        QCOMPARE(answer["success"].toBool(), false);
        QCOMPARE(answer["error_code"].toString(), code);
        QCOMPARE(bookings(), before);
        // A refusal must not move the session either: a cancelled one stays cancelled and a merged
        // one stays closed. For the unknown id both reads find no row.
        QCOMPARE(status(call.session), statusBefore);
        if (code == "SESSION_ITEMS_CHANGED")
            QCOMPARE(answer["message"].toString(),
                     QString("Danh sách món vừa được cập nhật theo máy chủ. Kiểm tra lại tổng tiền."));
        // The refusal hands back the server's own figures, from which a client can redraw its
        // sheet: 2 × 35000, no discount, 70000 to pay.
        if (code == "FINANCIAL_QUOTE_CHANGED") {
            const QJsonObject quote = answer["data"].toObject();
            QCOMPARE(quote["authoritative_subtotal"].toDouble(), 70000.0);
            QCOMPARE(quote["authoritative_discount"].toDouble(), 0.0);
            QCOMPARE(quote["authoritative_total"].toDouble(), 70000.0);
        }
    }

    // Combines the three adjustments in one sale. The lines make 70000 + 30000 = 100000; less
    // 10000 for the voucher and 20000 for the points, plus a surcharge of 5000, leaves 75000.
    void pointsVoucherAndSurchargeMakeTheDiscount() {
        const QString lan = m_db->exec("INSERT INTO customers (store_id, name, phone) VALUES ($1, 'Lan', '0902') "
                                       "RETURNING id::text",
                                       {m_store.id})
                                .scalar()
                                .toString();
        m_db->exec("UPDATE customers SET loyalty_pts = 50 WHERE id = $1", {lan});
        // Ten percent of 100000 is 10000, below the 15000 cap, so the percentage decides here and
        // not the cap.
        m_db->exec("INSERT INTO coupons (store_id, code, discount_type, value, max_discount_amount) "
                   "VALUES ($1, 'Giam10', 'percent', 10, 15000)",
                   {m_store.id});
        Settle call;
        call.session = session(table("Bàn P"));
        item(call.session, m_coffee, 35000, 2);
        item(call.session, m_cake, 20000, 1.5);
        // 100 000: voucher 10 000, 20 points × 1 000, surcharge 5 000.
        call.customer = lan;
        call.points = 20;
        // Sent with blanks and in lower case while the coupon is stored as "Giam10". The lookup
        // has to ignore both, and the settlement records the trimmed text as it was typed.
        call.coupon = " giam10 ";
        // The fraction is rounded away: 5000 is what gets stored and added to the total.
        call.surcharge = 5000.4;
        // Must equal voucher plus points, 10000 + 20000. A different figure would be answered with
        // FINANCIAL_QUOTE_CHANGED.
        call.discount = 30000;
        const QJsonObject answer = settle(call);
        QVERIFY2(answer["success"].toBool(), qPrintable(compact(answer)));
        QCOMPARE(answer["data"].toObject()["total_amount"].toDouble(), 75000.0);
        QCOMPARE(answer["data"].toObject()["discount"].toDouble(), 30000.0);
        const QJsonObject ps = m_db->exec("SELECT to_jsonb(p) FROM payment_settlements p WHERE id = $1",
                                          {answer["data"].toObject()["settlement_id"].toString()})
                                   .object();
        // The reply gives the discount as one sum; the settlement row keeps the two parts apart,
        // and they must add up to that 30000.
        QCOMPARE(ps["coupon_discount"].toDouble(), 10000.0);
        QCOMPARE(ps["points_discount"].toDouble(), 20000.0);
        QCOMPARE(ps["surcharge"].toDouble(), 5000.0);
        QCOMPARE(ps["coupon_code"].toString(), QString("giam10"));
        // 50 − 20 used + floor(75 000 / 10 000) earned.
        QCOMPARE(m_db->exec("SELECT loyalty_pts FROM customers WHERE id = $1", {lan}).scalar().toDouble(), 37.0);
        // The cake's stock is tracked: 1.5 taken.
        QCOMPARE(m_db->exec("SELECT stock_qty FROM products WHERE id = $1", {m_cake}).scalar().toDouble(), 38.5);
    }

    // The settlement adds each line rounded to whole đồng: the device's billed sum of the shared
    // cases is what it books, and what it compares the expected subtotal with.
    void theBilledSumIsTheDevicesSum_data() {
        // The rows come from a shared header, so a case added there is checked here too. It has to
        // supply the columns quantities, prices and billed that the test fetches.
        addTableBillCaseRows();
    }
    // Builds one line per price and quantity pair and settles with the billed figure of the case
    // as the expected subtotal.
    void theBilledSumIsTheDevicesSum() {
        QFETCH(QStringList, quantities);
        QFETCH(QStringList, prices);
        QFETCH(qint64, billed);
        Settle call;
        call.session = session(table("Bàn R" + newId().left(6)));
        double quantity = 0;
        // Prices and quantities stay text until the database casts them to numeric, so no rounding
        // of a C++ double gets into the stored unit price, quantity or subtotal.
        for (qsizetype i = 0; i < quantities.size(); ++i) {
            QVERIFY(m_db->exec("INSERT INTO ban_session_items (store_id, session_id, product_id, product_name, unit_price, "
                               "quantity, subtotal) VALUES ($1, $2, $3, 'Món', $4::numeric, $5::numeric, "
                               "$4::numeric * $5::numeric)",
                               {m_store.id, call.session, m_coffee, prices[i], quantities[i]})
                        .ok);
            quantity += quantities[i].toDouble();
        }
        // Sending the device's sum as the expectation tests the server's comparison as well: if
        // the two roundings differed, the call would fail with SESSION_ITEMS_CHANGED before the
        // final compare.
        call.expectedSubtotal = double(billed);
        call.expectedQuantity = quantity;
        const QJsonObject answer = settle(call);
        QVERIFY2(answer["success"].toBool(), qPrintable(compact(answer)));
        QCOMPARE(answer["data"].toObject()["subtotal"].toDouble(), double(billed));
    }

    // The points ceiling is the whole session total over the redeem rate, the voucher aside, as
    // the checkout sheet offers it; the total never goes below 0.
    void thePointsCeilingIsTheWholeTotal_data() {
        // The bill is 100000, the voucher takes 20000 and a point is worth 1000. The ceiling is
        // thus 100 points and not the 80 that would cover the rest after the voucher. With 85
        // points the discount is 105000 and the total stops at 0; with 60 it is 80000 and 20000
        // remains.
        QTest::addColumn<int>("points");
        QTest::addColumn<QString>("code");  // empty: paid
        QTest::addColumn<double>("total");
        QTest::newRow("the sheet's offer with a voucher") << 100 << "" << 0.0;
        QTest::newRow("above the voucher's rest") << 85 << "" << 0.0;
        QTest::newRow("within the voucher's rest") << 60 << "" << 20000.0;
        QTest::newRow("above the whole total") << 101 << "INVALID_POINTS" << 0.0;
    }
    void thePointsCeilingIsTheWholeTotal() {
        QFETCH(int, points);
        QFETCH(QString, code);
        QFETCH(double, total);
        // Each data row gets a new customer with 300 points, more than any row spends. The refusal
        // of 101 points therefore comes from the ceiling and not from the balance, and the balance
        // checks can start from 300.
        const QString hoa = m_db->exec("INSERT INTO customers (store_id, name, phone, loyalty_pts) "
                                       "VALUES ($1, 'Hoa', $2, 300) RETURNING id::text",
                                       {m_store.id, "09" + newId().left(8)})
                                .scalar()
                                .toString();
        // The data rows share one coupon. The NOT EXISTS keeps later rows from inserting the same
        // code again.
        m_db->exec("INSERT INTO coupons (store_id, code, discount_type, value, max_discount_amount) "
                   "SELECT $1, 'Giam20', 'percent', 20, 50000 "
                   "WHERE NOT EXISTS (SELECT 1 FROM coupons WHERE store_id = $1 AND code = 'Giam20')",
                   {m_store.id});
        Settle call;
        call.session = session(table("Bàn V" + QString::number(points)));
        item(call.session, m_coffee, 50000, 2);
        // 100 000: voucher 20 000, points × 1 000.
        call.customer = hoa;
        call.points = points;
        call.coupon = "GIAM20";
        // Sent without a cap: 100 points give 120000 against a bill of 100000. The server accepts
        // this and returns the same discount, while the total is held at 0.
        call.discount = 20000 + points * 1000;
        const QList<qint64> before = bookings();
        const QJsonObject answer = settle(call);
        // A refused redemption must leave everything in place: no bookings, the session still open
        // and the 300 points untouched.
        if (!code.isEmpty()) {
            QCOMPARE(answer["error_code"].toString(), code);
            QCOMPARE(bookings(), before);
            QCOMPARE(status(call.session), QString("open"));
            QCOMPARE(m_db->exec("SELECT loyalty_pts FROM customers WHERE id = $1", {hoa}).scalar().toDouble(), 300.0);
            return;
        }
        QVERIFY2(answer["success"].toBool(), qPrintable(compact(answer)));
        QCOMPARE(answer["data"].toObject()["total_amount"].toDouble(), total);
        QCOMPARE(answer["data"].toObject()["discount"].toDouble(), double(call.discount));
        // For 60 points the balance below works out as 300 − 60 + floor(20000 / 10000) = 242. In
        // the rows that end at 0 nothing is earned.
        QCOMPARE(status(call.session), QString("closed"));
        // The points spent are the points asked, nothing earned on what is left to pay.
        QCOMPARE(m_db->exec("SELECT loyalty_pts FROM customers WHERE id = $1", {hoa}).scalar().toDouble(),
                 300.0 - points + std::floor(total / 10000));
    }

    // Checks the lookup that tells a client whether a settlement it sent was booked. Session, key
    // and store have to match together; changing one of them must give no settlement back.
    void reconciliationAnswersOnlyItsStoreAndSession() {
        Settle call;
        call.session = session(table("Bàn Q"));
        item(call.session, m_coffee, 35000, 1);
        const QString settlement = settle(call)["data"].toObject()["settlement_id"].toString();
        QVERIFY(!settlement.isEmpty());
        // Claims and p_store_id use the same store, so the last call is a valid member of store B
        // asking within its own store.
        const auto reconcile = [&](const QString &sessionId, const QString &key, const PgFixture::Account &who,
                                   const PgFixture::Store &store) {
            return m_db
                ->rpcAs("authenticated", claims(who, &store), "reconcile_ban_settlement_v1",
                        {{"p_store_id", store.id}, {"p_session_id", sessionId}, {"p_idempotency_key", key}})
                .object();
        };
        const QJsonObject found = reconcile(call.session, call.key, m_cashier, m_store);
        QCOMPARE(found["success"].toBool(), true);
        QCOMPARE(found["is_settled"].toBool(), true);
        QCOMPARE(found["data"].toObject()["settlement_id"].toString(), settlement);
        // A lookup is not a replay: although the settlement already existed, the flag stays false,
        // unlike after sending the settlement again.
        QCOMPARE(found["data"].toObject()["is_replay"].toBool(), false);
        // One miss has the right key on another session, the other a new key on the settled
        // session. In the second case is_settled is false although the session is closed, so the
        // flag speaks about this key and not about the session.
        for (const QJsonObject &miss : {reconcile(session(table("Bàn Q2")), call.key, m_cashier, m_store),
                                        reconcile(call.session, newId(), m_cashier, m_store)}) {
            QCOMPARE(miss["success"].toBool(), false);
            QCOMPARE(miss["is_settled"].toBool(), false);
            QCOMPARE(miss["error_code"].toString(), QString("NOT_RECONCILED"));
        }
        // Store B gives the true session id and key of store A. The reply must not contain a data
        // field at all, so nothing of A's settlement shows through.
        const QJsonObject stranger = reconcile(call.session, call.key, m_otherOwner, m_other);
        QCOMPARE(stranger["success"].toBool(), false);
        QVERIFY(!stranger.contains("data"));
    }

    // Covers the three ways a line can go: merged into a row, inserted because the row no longer
    // fits, or inserted because no merge was asked for. It then repeats the request and reuses its
    // key.
    void addingLinesMergesOnlyWhatTheDeviceRead() {
        const QString s = session(table("Bàn A"));
        // The merge target, unsent with quantity 2. The next row is already sent to the kitchen,
        // which rules it out as a target even though its quantity matches.
        const QString unsent = item(s, m_coffee, 35000, 2);
        const QString sent = item(s, m_cake, 20000, 1, "da_gui");
        const QString fresh1 = newId(), fresh2 = newId(), fresh3 = newId();
        // merge_into names the row the device wants to raise and merge_quantity the quantity it
        // saw there. The server merges if the row is still unsent and still holds that quantity.
        // Each line also brings its own id, to be used if it has to be inserted.
        const QJsonArray lines{
            QJsonObject{{"id", fresh1}, {"product_id", m_coffee}, {"product_name", "Cà phê"}, {"unit_price", 35000},
                        {"quantity", 1}, {"merge_into", unsent}, {"merge_quantity", 2}},
            // Matched against a row the kitchen has meanwhile: inserted instead.
            QJsonObject{{"id", fresh2}, {"product_id", m_cake}, {"product_name", "Bánh"}, {"unit_price", 20000},
                        {"quantity", 1}, {"merge_into", sent}, {"merge_quantity", 1}},
            QJsonObject{{"id", fresh3}, {"product_id", m_cake}, {"product_name", "Bánh"}, {"unit_price", 20000},
                        {"quantity", 2}, {"note", "  ít ngọt "}}};
        const QString key = newId();
        const QJsonObject first = addItems(s, key, lines);
        QVERIFY2(first["success"].toBool(), qPrintable(compact(first)));
        // "merged" lists the ids of the rows that were raised, "inserted" the new lines' own ids
        // in the order sent. fresh1 appears in neither, as its quantity went into the existing
        // row.
        QCOMPARE(first["data"].toObject()["merged"].toArray(), QJsonArray({unsent}));
        QCOMPARE(first["data"].toObject()["inserted"].toArray(), QJsonArray({fresh2, fresh3}));
        // 2 + 1 = 3, and the subtotal is recalculated along with it: 3 × 35000 = 105000.
        QCOMPARE(m_db->exec("SELECT quantity FROM ban_session_items WHERE id = $1", {unsent}).scalar().toDouble(), 3.0);
        QCOMPARE(m_db->exec("SELECT subtotal FROM ban_session_items WHERE id = $1", {unsent}).scalar().toDouble(), 105000.0);
        QCOMPARE(m_db->exec("SELECT note FROM ban_session_items WHERE id = $1", {fresh3}).scalar().toString(),
                 QString("ít ngọt"));
        // The two original rows plus fresh2 and fresh3; the merged line added no row.
        const qint64 rows = m_db->exec("SELECT count(*) FROM ban_session_items WHERE session_id = $1", {s}).scalar().toInteger();
        QCOMPARE(rows, 4);
        // The same key again, as after a lost reply: replayed, nothing doubled.
        const QJsonObject replay = addItems(s, key, lines);
        QCOMPARE(replay["data"].toObject()["is_replay"].toBool(), true);
        QCOMPARE(m_db->exec("SELECT count(*) FROM ban_session_items WHERE session_id = $1", {s}).scalar().toInteger(), rows);
        QCOMPARE(m_db->exec("SELECT quantity FROM ban_session_items WHERE id = $1", {unsent}).scalar().toDouble(), 3.0);
        // A merge read at a quantity that has changed since inserts its own row.
        const QString late = newId();
        // The row now holds 3 while this line still claims to have read 2. It is sent under a new
        // key, since the old one would just replay the first reply.
        addItems(s, newId(),
                 {QJsonObject{{"id", late}, {"product_id", m_coffee}, {"product_name", "Cà phê"}, {"unit_price", 35000},
                              {"quantity", 1}, {"merge_into", unsent}, {"merge_quantity", 2}}});
        QCOMPARE(m_db->exec("SELECT quantity FROM ban_session_items WHERE id = $1", {unsent}).scalar().toDouble(), 3.0);
        QCOMPARE(m_db->exec("SELECT count(*) FROM ban_session_items WHERE id = $1", {late}).scalar().toInteger(), 1);
        // The key of this session for another.
        const QString other = session(table("Bàn A2"));
        // The lines are the same as before, so the differing session is what makes the reuse of
        // the key a conflict.
        QCOMPARE(addItems(other, key, lines)["error_code"].toString(), QString("IDEMPOTENCY_CONFLICT"));
    }

    void addingLinesRefusals_data() {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("code");
        QTest::newRow("closed session") << "closed" << "SESSION_NOT_OPEN";
        QTest::newRow("zero quantity") << "zero" << "INVALID_QUANTITY";
        QTest::newRow("negative quantity") << "negative" << "INVALID_QUANTITY";
        QTest::newRow("no row id") << "no_id" << "INVALID_LINE";
        QTest::newRow("no line") << "empty" << "EMPTY_LINES";
    }
    // Sends a valid line ahead of a faulty one. The final count of 0 shows that the request is
    // taken as a whole: the valid line is not kept when its neighbour is refused.
    void addingLinesRefusals() {
        QFETCH(QString, setup);
        QFETCH(QString, code);
        // The "closed" case uses a session inserted as cancelled, which is not open either and
        // gives the same code.
        const QString s = session(table("Bàn F"), setup == "closed" ? "cancelled" : "open");
        QJsonObject good{{"id", newId()}, {"product_id", m_coffee}, {"product_name", "Cà phê"}, {"unit_price", 35000},
                         {"quantity", 1}};
        QJsonObject bad = good;
        // The copy needs an id of its own, otherwise a duplicate id could be what gets the request
        // refused.
        bad["id"] = newId();
        if (setup == "zero") bad["quantity"] = 0;
        if (setup == "negative") bad["quantity"] = -1;
        if (setup == "no_id") bad.remove("id");
        const QJsonArray lines = setup == "empty" ? QJsonArray{} : QJsonArray{good, bad};
        const QJsonObject answer = addItems(s, newId(), lines);
        QCOMPARE(answer["error_code"].toString(), code);
        QCOMPARE(m_db->exec("SELECT count(*) FROM ban_session_items WHERE session_id = $1", {s}).scalar().toInteger(), 0);
    }

    // A dish at 35 000 đ with an option of +5 000 đ and two portions of a 10 000 đ topping,
    // quantity 3: 35 000 + 5 000 + 20 000 / 3 a unit, whatever the device sends.
    void addingLinesArePricedFromTheCatalog_data() {
        QTest::addColumn<QString>("sent");  // the device's unit price: "exact", or an offset in đồng
        QTest::addColumn<QString>("modifiers");  // "both", "unknown option", "foreign topping"
        QTest::addColumn<QString>("code");
        QTest::newRow("the catalog's price") << "exact" << "both" << "";
        // The catalog's unit price is 46666.67. A figure 0.4 below it passes as a rounding
        // difference, and the row still stores the catalog's price; 1 below it is refused.
        QTest::newRow("within half a đồng") << "-0.4" << "both" << "";
        QTest::newRow("billed at nothing") << "zero" << "both" << "PRICE_CHANGED";
        QTest::newRow("a đồng short") << "-1" << "both" << "PRICE_CHANGED";
        QTest::newRow("an option not of the dish") << "exact" << "unknown option" << "PRICE_UNKNOWN";
        QTest::newRow("another store's topping") << "exact" << "foreign topping" << "PRICE_UNKNOWN";
    }
    // Sends one line with an option and a topping, then compares the outcome with a price worked
    // out here from the same catalog rows.
    void addingLinesArePricedFromTheCatalog() {
        QFETCH(QString, sent);
        QFETCH(QString, modifiers);
        QFETCH(QString, code);
        const QString option = m_db->exec("INSERT INTO product_modifiers (product_id, store_id, group_name, name, price_adjust) "
                                          "VALUES ($1, $2, 'Size', 'Lớn', 5000) RETURNING id::text",
                                          {m_coffee, m_store.id}).scalar().toString();
        // For the foreign case the topping exists but belongs to store B. The server must treat it
        // as unknown and not borrow its price.
        const QString topping = m_db->exec("INSERT INTO products (store_id, name, sell_price, is_topping) VALUES ($1, "
                                           "'Trân châu', 10000, true) RETURNING id::text",
                                           {modifiers == "foreign topping" ? m_other.id : m_store.id}).scalar().toString();
        const QString optionId = modifiers == "unknown option" ? newId() : option;
        // Both prices in the modifiers are sent as 0 on purpose. The server has to look them up by
        // id; if it believed these figures, it would arrive at 35000 instead of 46666.67.
        const QJsonArray mods{QJsonObject{{"id", optionId}, {"product_id", m_coffee}, {"group_name", "Size"},
                                          {"name", "Lớn"}, {"price_adjust", 0}},
                              QJsonObject{{"type", "topping"}, {"id", topping}, {"name", "Trân châu"}, {"price", 0},
                                          {"qty", 2}, {"unit", "phần"}}};
        // The topping's quantity of 2 is for the whole line, so its 20000 is spread over the 3
        // units, whereas the option's 5000 applies to each unit.
        const double server = 35000 + 5000 + 20000.0 / 3;
        // "exact" sends the catalog price and "zero" sends 0; other values are read as an offset,
        // so "-1" gives 45665.67 after rounding to two decimals.
        const double price = sent == "exact" ? server : sent == "zero" ? 0 : server + sent.toDouble();
        const QString s = session(table("Bàn P"));
        const QString line = newId();
        const QJsonObject answer = addItems(
            s, newId(), {QJsonObject{{"id", line}, {"product_id", m_coffee}, {"product_name", "Cà phê"},
                                     {"unit_price", price}, {"quantity", 3},
                                     {"modifiers_json", QString::fromUtf8(QJsonDocument(mods).toJson(QJsonDocument::Compact))}}});
        // A successful reply has no error_code to read, which yields an empty string and so
        // matches the empty code of the paid rows.
        QCOMPARE(answer["error_code"].toString(), code);
        const PgResult stored = m_db->exec("SELECT unit_price::float8 AS u, subtotal::float8 AS t FROM ban_session_items WHERE id = $1", {line});
        if (!code.isEmpty()) {
            QCOMPARE(stored.rows.size(), 0);
            QVERIFY(!answer["message"].toString().isEmpty());
            // A changed price is a refusal the device can act on: the reply names the line by its
            // id and gives the current unit price. For an unknown option or topping there is no
            // price to report.
            if (code == "PRICE_CHANGED") {
                const QJsonArray prices = answer["data"].toObject()["prices"].toArray();
                QCOMPARE(prices.size(), 1);
                QCOMPARE(prices[0].toObject()["id"].toString(), line);
                QVERIFY(qAbs(prices[0].toObject()["unit_price"].toDouble() - server) < 0.001);
            }
            return;
        }
        QVERIFY2(answer["success"].toBool(), qPrintable(compact(answer)));
        QCOMPARE(stored.rows.size(), 1);
        // Compared with a tolerance because a price in thirds has no exact decimal or binary form.
        QVERIFY(qAbs(stored.rows[0].toObject()["u"].toDouble() - server) < 0.001);
        // 3 × 35000 + 3 × 5000 + 20000 = 140000.
        QVERIFY(qAbs(stored.rows[0].toObject()["t"].toDouble() - 140000.0) < 0.001);
    }

    // What a member writes straight to the table is priced the same way: the counter's send,
    // a re-count of an unsent line.
    void directLineWritesArePricedFromTheCatalog() {
        // Works as the waiter and follows one line through insert, price change and re-count, with
        // the stored price and subtotal read back after the accepted writes.
        const QString s = session(table("Bàn Q"));
        // The subtotal is sent as 0 with a quantity of 2, so a correct stored subtotal can come
        // from nowhere but the server.
        const auto insert = [&](const QString &id, double price) {
            return m_db->execAs("authenticated", claims(m_waiter),
                                "INSERT INTO ban_session_items (id, store_id, session_id, product_id, product_name, "
                                "unit_price, quantity, subtotal, kitchen_status) VALUES ($1, $2, $3, $4, 'Cà phê', "
                                "$5::numeric, 2, 0, 'chua_gui')",
                                {id, m_store.id, s, m_coffee, price});
        };
        const PgResult free = insert(newId(), 0);
        // SQLSTATE 22023 is PostgreSQL's invalid_parameter_value. It separates a price refusal
        // from the 42501 that the floor guards raise.
        QCOMPARE(free.sqlState, QString("22023"));
        QCOMPARE(free.error, QString("PRICE_CHANGED"));
        const QString line = newId();
        // 0.3 above the menu price is within the half đồng tolerated. The stored row must read
        // 35000 and 2 × 35000 = 70000.
        const PgResult priced = insert(line, 35000.3);
        QVERIFY2(priced.ok, qPrintable(priced.error));
        // The catalog's exact price, and the subtotal follows it rather than the device's figure.
        QCOMPARE(m_db->exec("SELECT unit_price::float8 || ':' || subtotal::float8 FROM ban_session_items WHERE id = $1",
                            {line}).scalar().toString(), QString("35000:70000"));
        // Price and subtotal agree with each other (2 × 1000), so it is the departure from the
        // line's price that gets this refused.
        const PgResult cheaper = m_db->execAs("authenticated", claims(m_waiter),
                                              "UPDATE ban_session_items SET unit_price = 1000, subtotal = 2000 WHERE id = $1", {line});
        QCOMPARE(cheaper.sqlState, QString("22023"));
        // A subtotal of 1 is sent with the new quantity and has to be replaced by 3 × 35000 =
        // 105000.
        const PgResult recount = m_db->execAs("authenticated", claims(m_waiter),
                                              "UPDATE ban_session_items SET quantity = 3, subtotal = 1 WHERE id = $1", {line});
        QVERIFY2(recount.ok, qPrintable(recount.error));
        QCOMPARE(m_db->exec("SELECT unit_price::float8 || ':' || subtotal::float8 FROM ban_session_items WHERE id = $1",
                            {line}).scalar().toString(), QString("35000:105000"));
        // A re-count keeps the line's price after the menu changes.
        QVERIFY(m_db->exec("UPDATE products SET sell_price = 36000 WHERE id = $1", {m_coffee}).ok);
        QVERIFY(m_db->execAs("authenticated", claims(m_waiter),
                             "UPDATE ban_session_items SET quantity = 1, subtotal = 35000 WHERE id = $1", {line}).ok);
        // The menu price goes back before the final compare, because m_coffee is shared with other
        // slots. That compare then shows 1 × 35000 and not 36000.
        QVERIFY(m_db->exec("UPDATE products SET sell_price = 35000 WHERE id = $1", {m_coffee}).ok);
        QCOMPARE(m_db->exec("SELECT subtotal::float8 FROM ban_session_items WHERE id = $1", {line}).scalar().toDouble(), 35000.0);
    }

    // Member writes straight to the tables, each as one request.
    void guardsAllowWhatTheFloorDoes_data() {
        // "action" selects the branch of the test that runs. "allowed" means that its steps
        // succeed and change at least one row each.
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("second open session on a table") << "second_open" << false;
        QTest::newRow("transfer onto a free table") << "transfer" << true;
        QTest::newRow("transfer by a waiter") << "transfer_waiter" << true;
        QTest::newRow("open a table as a waiter") << "open_waiter" << true;
        QTest::newRow("transfer onto an occupied table") << "transfer_occupied" << false;
        QTest::newRow("transfer onto an inactive table") << "transfer_inactive" << false;
        QTest::newRow("transfer of a closed session") << "transfer_closed" << false;
        QTest::newRow("put away a table in use") << "deactivate_table" << false;
        QTest::newRow("put away a zone in use") << "deactivate_zone" << false;
        QTest::newRow("put away a free table") << "deactivate_free_table" << true;
        QTest::newRow("close holding lines") << "close_with_lines" << false;
        QTest::newRow("close after the lines moved") << "merge" << true;
        QTest::newRow("close with money") << "close_with_money" << false;
        QTest::newRow("cancel with live lines") << "cancel_live" << false;
        QTest::newRow("cancel once all are cancelled") << "cancel_all_huy" << true;
        QTest::newRow("reopen a closed session") << "reopen" << false;
        QTest::newRow("settle by hand") << "settlement_id" << false;
        QTest::newRow("line into a closed session") << "insert_closed" << false;
        QTest::newRow("delete an unsent line") << "delete_unsent" << true;
        QTest::newRow("delete a sent line") << "delete_sent" << false;
        QTest::newRow("a cancelled line stays cancelled") << "unhuy" << false;
        QTest::newRow("kitchen progress after settlement") << "progress_closed" << true;
        QTest::newRow("note after settlement") << "note_closed" << true;
        QTest::newRow("quantity after settlement") << "quantity_closed" << false;
        QTest::newRow("cancel a line after settlement") << "huy_closed" << false;
        QTest::newRow("move a line into a closed session") << "move_into_closed" << false;
        QTest::newRow("counter clean-up: delete unsent, cancel") << "counter_cleanup" << true;
        QTest::newRow("take-away session on an inactive table") << "takeaway_open" << true;
    }
    // Sets up the same small floor for each row: G1 with an open session and an unsent line, G2
    // with a settled session and a sent line, G3 inactive and G4 free. It then runs the statements
    // of one action and judges them together.
    void guardsAllowWhatTheFloorDoes() {
        QFETCH(QString, action);
        QFETCH(bool, allowed);
        // A zone of its own for each data row, so that putting the zone away cannot touch the
        // tables other slots keep in m_zone.
        const QString zone =
            m_db->exec("INSERT INTO ban_zones (store_id, name) VALUES ($1, 'Khu G') RETURNING id::text", {m_store.id})
                .scalar()
                .toString();
        const QString t1 = table("G1", true, zone), t2 = table("G2", true, zone), off = table("G3", false, zone);
        const QString open = session(t1);
        const QString line = item(open, m_coffee, 35000, 1);
        const QString settled = session(t2);
        const QString settledLine = item(settled, m_coffee, 35000, 1, "da_gui");
        Settle call;
        call.session = settled;
        // Settled through the real function, so the closed session carries a settlement id and a
        // total just as on a live floor.
        QVERIFY(settle(call)["success"].toBool());
        const QString spare = table("G4", true, zone);

        // Collects the statements being judged. Preparation inside a branch, through exec or an
        // uncollected member call, is left out so that its result does not count.
        QList<PgResult> steps;
        if (action == "second_open")
            steps << member("INSERT INTO ban_sessions (id, store_id, table_id) VALUES (gen_random_uuid(), $1, $2)", {m_store.id, t1});
        if (action == "transfer") steps << member("UPDATE ban_sessions SET table_id = $2 WHERE id = $1", {open, spare});
        if (action == "transfer_waiter")
            steps << m_db->execAs("authenticated", claims(m_waiter), "UPDATE ban_sessions SET table_id = $2 WHERE id = $1",
                                  {open, spare});
        if (action == "open_waiter")
            steps << m_db->execAs("authenticated", claims(m_waiter),
                                  "INSERT INTO ban_sessions (id, store_id, table_id) VALUES (gen_random_uuid(), $1, $2)",
                                  {m_store.id, spare});
        if (action == "transfer_occupied") {
            session(spare);
            steps << member("UPDATE ban_sessions SET table_id = $2 WHERE id = $1", {open, spare});
        }
        if (action == "transfer_inactive") steps << member("UPDATE ban_sessions SET table_id = $2 WHERE id = $1", {open, off});
        if (action == "transfer_closed") steps << member("UPDATE ban_sessions SET table_id = $2 WHERE id = $1", {settled, spare});
        if (action == "deactivate_table") steps << member("UPDATE ban_dining_tables SET is_active = false WHERE id = $1", {t1});
        if (action == "deactivate_zone") {
            // As a manager: the structure is theirs.
            steps << m_db->execAs("authenticated", claims(m_owner), "UPDATE ban_zones SET is_active = false WHERE id = $1", {zone});
        }
        if (action == "deactivate_free_table")
            steps << m_db->execAs("authenticated", claims(m_owner), "UPDATE ban_dining_tables SET is_active = false WHERE id = $1",
                                  {spare});
        if (action == "close_with_lines")
            steps << member("UPDATE ban_sessions SET status = 'closed', total_amount = 0 WHERE id = $1", {open});
        // The order matters: the first step empties the session, and closing it while it still
        // held lines would be refused as in "close_with_lines".
        if (action == "merge") {
            const QString target = session(spare);
            steps << member("UPDATE ban_session_items SET session_id = $2 WHERE session_id = $1", {open, target});
            steps << member("UPDATE ban_sessions SET status = 'closed', closed_at = now(), total_amount = 0 WHERE id = $1", {open});
        }
        // The line is removed first, which leaves the total of 5 as the one reason to refuse the
        // close.
        if (action == "close_with_money") {
            member("DELETE FROM ban_session_items WHERE id = $1", {line});
            steps << member("UPDATE ban_sessions SET status = 'closed', total_amount = 5 WHERE id = $1", {open});
        }
        if (action == "cancel_live") steps << member("UPDATE ban_sessions SET status = 'cancelled' WHERE id = $1", {open});
        if (action == "cancel_all_huy") {
            // Cancelling a line directly takes manager rights; the cashier then closes the empty visit.
            steps << m_db->execAs("authenticated", claims(m_owner),
                                  "UPDATE ban_session_items SET kitchen_status = 'huy' WHERE id = $1", {line});
            steps << member("UPDATE ban_sessions SET status = 'cancelled', closed_at = now() WHERE id = $1", {open});
        }
        if (action == "reopen") steps << member("UPDATE ban_sessions SET status = 'open' WHERE id = $1", {settled});
        // With no lines and a total of 0 this would be a permitted close. The settlement id
        // written by hand is what must be refused.
        if (action == "settlement_id") {
            member("DELETE FROM ban_session_items WHERE id = $1", {line});
            steps << member("UPDATE ban_sessions SET status = 'closed', total_amount = 0, settlement_id = gen_random_uuid() "
                            "WHERE id = $1",
                            {open});
        }
        if (action == "insert_closed")
            steps << member("INSERT INTO ban_session_items (id, store_id, session_id, product_name, unit_price, quantity) "
                            "VALUES (gen_random_uuid(), $1, $2, 'Trà', 10000, 1)",
                            {m_store.id, settled});
        if (action == "delete_unsent") steps << member("DELETE FROM ban_session_items WHERE id = $1", {line});
        if (action == "delete_sent") {
            m_db->exec("UPDATE ban_session_items SET kitchen_status = 'da_gui' WHERE id = $1", {line});
            steps << member("DELETE FROM ban_session_items WHERE id = $1", {line});
        }
        if (action == "unhuy") {
            m_db->exec("UPDATE ban_session_items SET kitchen_status = 'huy' WHERE id = $1", {line});
            steps << member("UPDATE ban_session_items SET kitchen_status = 'chua_gui' WHERE id = $1", {line});
        }
        if (action == "progress_closed")
            steps << member("UPDATE ban_session_items SET kitchen_status = 'xong' WHERE id = $1", {settledLine});
        if (action == "note_closed")
            steps << member("UPDATE ban_session_items SET note = 'ít đá', added_by = 'An' WHERE id = $1", {settledLine});
        // 5 × 35000 = 175000, so quantity and subtotal agree and the refusal is due to the settled
        // session, not to the price check.
        if (action == "quantity_closed")
            steps << member("UPDATE ban_session_items SET quantity = 5, subtotal = 175000 WHERE id = $1", {settledLine});
        if (action == "huy_closed")
            steps << member("UPDATE ban_session_items SET kitchen_status = 'huy' WHERE id = $1", {settledLine});
        if (action == "move_into_closed")
            steps << member("UPDATE ban_session_items SET session_id = $2 WHERE id = $1", {line, settled});
        // The WHERE clauses repeat the state the counter expects. Had the line been sent or the
        // session closed in the meantime, a step would touch no row and the case would fail.
        if (action == "counter_cleanup") {
            steps << member("DELETE FROM ban_session_items WHERE id = $1 AND kitchen_status = 'chua_gui'", {line});
            steps << member("UPDATE ban_sessions SET status = 'cancelled', closed_at = now() WHERE id = $1 AND status = 'open'",
                            {open});
        }
        // Opening a session on the inactive table G3 is allowed, while "transfer_inactive" shows
        // that moving an existing session there is not.
        if (action == "takeaway_open")
            steps << member("INSERT INTO ban_sessions (id, store_id, table_id, status, guest_count) "
                            "VALUES (gen_random_uuid(), $1, $2, 'open', 1)",
                            {m_store.id, off});
        // Catches an action name from the data table that matches no branch; without it the case
        // would check nothing.
        QVERIFY(!steps.isEmpty());
        bool ok = true;
        // A statement that succeeds on zero rows counts as not allowed, because a row the policies
        // keep from a member yields no error, just affected == 0.
        for (const PgResult &r : steps) ok = ok && r.ok && r.affected > 0;
        QVERIFY2(ok == allowed, qPrintable(steps.last().error));
        // 23505 is PostgreSQL's unique_violation: the one-open-session rule is kept by a unique
        // index or constraint, which also holds when two requests arrive at once.
        if (action == "second_open" || action == "transfer_occupied") QCOMPARE(steps.last().sqlState, QString("23505"));
        if (action == "delete_sent") {
            // Members may delete unsent lines only: a sent one is not theirs to delete and stays.
            QCOMPARE(steps.last().affected, 0);
            QCOMPARE(m_db->exec("SELECT count(*) FROM ban_session_items WHERE id = $1", {line}).scalar().toInt(), 1);
        } else if (!allowed && action != "second_open" && action != "transfer_occupied") {
            // 42501 is insufficient_privilege, the state shared by the remaining refusals.
            // Checking it keeps an unrelated SQL error from passing as the expected refusal.
            QCOMPARE(steps.last().sqlState, QString("42501"));
        }
        if (action == "counter_cleanup") QCOMPARE(status(open), QString("cancelled"));
    }

    // name and label, and capacity and seats, are pairs that hold the same value. The update
    // writes one side and the insert the other, so both directions of the copy are checked.
    void createdAtAndTwinColumnsAreKept() {
        const QString t = table("T1");
        const qint64 created =
            m_db->exec("SELECT created_at FROM ban_dining_tables WHERE id = $1", {t}).scalar().toInteger();
        QVERIFY(m_db->execAs("authenticated", claims(m_owner),
                             "UPDATE ban_dining_tables SET name = 'T1 mới', capacity = 6, created_at = 5 WHERE id = $1", {t})
                    .ok);
        const QJsonObject row = m_db->exec("SELECT to_jsonb(t) FROM ban_dining_tables t WHERE id = $1", {t}).object();
        // The update succeeded although it tried to set created_at to 5; the attempt is ignored,
        // not refused.
        QCOMPARE(row["created_at"].toInteger(), created);
        QCOMPARE(row["label"].toString(), QString("T1 mới"));
        QCOMPARE(row["seats"].toInteger(), 6);
        const QJsonObject takeaway =
            m_db->exec("INSERT INTO ban_dining_tables (store_id, label, seats) VALUES ($1, 'Mang đi', 1) RETURNING to_jsonb(ban_dining_tables)",
                       {m_store.id})
                .object();
        QCOMPARE(takeaway["name"].toString(), QString("Mang đi"));
        QCOMPARE(takeaway["capacity"].toInteger(), 1);
        QVERIFY(m_db->execAs("authenticated", claims(m_owner), "UPDATE ban_zones SET created_at = 7 WHERE id = $1", {m_zone}).ok);
        // The same rule for zones: 7 was sent with a successful update and must not have been
        // stored.
        QVERIFY(m_db->exec("SELECT created_at FROM ban_zones WHERE id = $1", {m_zone}).scalar().toInteger() != 7);
    }

    // Tries store A's rows from store B by reading, by direct writes and through the functions,
    // then confirms that the line and the session are unchanged.
    void anotherStoreReadsAndChangesNothing() {
        const QString t = table("Bàn S");
        const QString s = session(t);
        const QString l = item(s, m_coffee, 35000, 1);
        // Valid claims for store B's owner, so a refusal is due to the store boundary and not to a
        // missing login or a low role.
        const QJsonObject b = claims(m_otherOwner, &m_other);
        // The filter asks for store A's rows explicitly. Hidden rows show as a count of 0 and not
        // as an error.
        for (const QString &tbl : {"ban_zones", "ban_dining_tables", "ban_sessions", "ban_session_items", "payment_settlements",
                                   "void_audit_logs", "ban_session_void_logs"})
            QCOMPARE(m_db->execAs("authenticated", b, "SELECT count(*) FROM " + tbl + " WHERE store_id = $1", {m_store.id})
                         .scalar()
                         .toInteger(),
                     0);
        // Setting the column to itself would break no rule on a visible row, so 0 affected rows
        // means the row was not reachable.
        QCOMPARE(m_db->execAs("authenticated", b, "UPDATE ban_sessions SET table_id = table_id WHERE id = $1", {s}).affected, 0);
        QCOMPARE(m_db->execAs("authenticated", b, "UPDATE ban_session_items SET quantity = 9 WHERE id = $1", {l}).affected, 0);
        QCOMPARE(m_db->execAs("authenticated", b, "DELETE FROM ban_session_items WHERE id = $1", {l}).affected, 0);
        QCOMPARE(m_db->execAs("authenticated", b, "UPDATE ban_dining_tables SET name = 'x' WHERE id = $1", {t}).affected, 0);
        // A line of store B naming A's session.
        QVERIFY(!m_db->execAs("authenticated", b,
                              "INSERT INTO ban_session_items (id, store_id, session_id, product_name, quantity) "
                              "VALUES (gen_random_uuid(), $1, $2, 'x', 1)",
                              {m_other.id, s})
                     .ok);
        const QJsonObject add =
            m_db->rpcAs("authenticated", b, "add_ban_session_items_v1",
                        {{"p_store_id", m_store.id}, {"p_session_id", s}, {"p_idempotency_key", newId()},
                         {"p_lines", QJsonArray{QJsonObject{{"id", newId()}, {"product_id", m_coffee}, {"quantity", 1}}}}})
                .object();
        QCOMPARE(add["error_code"].toString(), QString("PERMISSION_DENIED"));
        // Here the store matches the token but the session belongs to A. The code is the same as
        // for a session that is no longer open, so the reply does not reveal that the session
        // exists.
        const QJsonObject addOwn =
            m_db->rpcAs("authenticated", b, "add_ban_session_items_v1",
                        {{"p_store_id", m_other.id}, {"p_session_id", s}, {"p_idempotency_key", newId()},
                         {"p_lines", QJsonArray{QJsonObject{{"id", newId()}, {"product_id", m_coffee}, {"quantity", 1}}}}})
                .object();
        QCOMPARE(addOwn["error_code"].toString(), QString("SESSION_NOT_OPEN"));
        Settle call;
        call.session = s;
        // Claims and p_store_id both name store B, and the answer equals the one for an id that
        // does not exist.
        QCOMPARE(settle(call, &m_otherOwner, &m_other)["error_code"].toString(), QString("SESSION_NOT_FOUND"));
        QCOMPARE(m_db->exec("SELECT quantity FROM ban_session_items WHERE id = $1", {l}).scalar().toDouble(), 1.0);
        QCOMPARE(status(s), QString("open"));
    }

    // A line write waits behind a settlement holding the session and then finds it closed.
    void aLineWaitingOnASettlementIsRefused() {
        const QString s = session(table("Bàn W"));
        item(s, m_coffee, 35000, 1);
        const QByteArray conninfo = m_pg.database.conninfo();
        // A connection of its own plays the settlement. Its transaction keeps the session row
        // locked while m_db stays free to watch the lock table.
        PgSession holder(conninfo);
        QVERIFY(holder.exec("BEGIN").ok);
        QVERIFY(holder.exec("SELECT 1 FROM ban_sessions WHERE id = $1 FOR UPDATE", {s}).ok);
        // Written by the thread and read after join(), which is what makes the unlocked access
        // sound.
        PgResult insert;
        std::thread writer([&] {
            PgSession db(conninfo);
            insert = db.execAs("authenticated", claims(m_cashier),
                               "INSERT INTO ban_session_items (id, store_id, session_id, product_name, unit_price, quantity) "
                               "VALUES (gen_random_uuid(), $1, $2, 'Trà', 10000, 1)",
                               {m_store.id, s});
        });
        // Bounded wait until the writer is queued on the row lock.
        bool waiting = false;
        // The loop ends as soon as some lock request is ungranted, and gives up after 200000
        // queries so that a missing lock shows up as a failure and not as a hang.
        for (int i = 0; i < 200000 && !waiting; ++i)
            waiting = m_db->exec("SELECT count(*) FROM pg_locks WHERE NOT granted").scalar().toInteger() > 0;
        // The close must come after this point. If the writer were not yet queued, it might simply
        // find the session closed and the waiting case would go untested.
        QVERIFY(waiting);
        QVERIFY(holder.exec("UPDATE ban_sessions SET status = 'closed', settlement_id = gen_random_uuid(), total_amount = 35000 "
                            "WHERE id = $1",
                            {s})
                    .ok);
        // The commit releases the row, and the waiting insert goes on to check the session. It
        // must see the closed state and not the open one from when it started.
        QVERIFY(holder.exec("COMMIT").ok);
        writer.join();
        QVERIFY(!insert.ok);
        QCOMPARE(insert.error, QString("SESSION_NOT_OPEN"));
    }

    // Six clients pay the same session at once, each with a key of its own, so replay by key
    // cannot help and the session itself has to admit a single settlement.
    void twoKeysOnOneSessionSettleOnce() {
        const QString s = session(table("Bàn K"));
        item(s, m_coffee, 35000, 2);
        const QList<qint64> before = bookings();
        const QByteArray conninfo = m_pg.database.conninfo();
        std::vector<std::thread> threads;
        // Sized before the threads start. Each thread writes its own element and the vector never
        // grows, so no mutex is needed.
        std::vector<QString> outcomes(6);
        for (int i = 0; i < 6; ++i)
            threads.emplace_back([&, i] {
                // A connection per thread: settle() would send all six calls through m_db, where
                // they could not compete. The loop index is captured by value because it changes
                // while threads run.
                PgSession db(conninfo);
                Settle call;
                call.session = s;
                const QJsonObject a =
                    db.rpcAs("authenticated", claims(m_cashier), "settle_ban_session_v5", call.args(m_store.id)).object();
                outcomes[i] = a["success"].toBool() ? "ok" : a["error_code"].toString();
            });
        for (auto &t : threads) t.join();
        // One winner and five refusals with the settled code. Another outcome, such as a deadlock
        // or a dropped connection, would make one of the two counts wrong.
        QCOMPARE(int(std::count(outcomes.begin(), outcomes.end(), QString("ok"))), 1);
        QCOMPARE(int(std::count(outcomes.begin(), outcomes.end(), QString("SESSION_ALREADY_SETTLED"))), 5);
        const QList<qint64> after = bookings();
        // Index 2 is settlements and index 3 finance records: the money was booked once.
        QCOMPARE(after[2], before[2] + 1);
        QCOMPARE(after[3], before[3] + 1);
    }
};

// Runs the slots under a QCoreApplication, as no GUI is needed. The .moc include below is required
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestSqlDiningTables)
#include "test_sql_dining_tables.moc"
