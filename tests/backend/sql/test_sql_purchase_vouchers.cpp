/*
 * Runs the purchase voucher functions of a PostgreSQL sandbox as signed-in store members and
 * compares the rows left behind with exact values. A test seeds products straight into the table,
 * sends a voucher through create() or cancel(), reads the JSON reply, then queries stock,
 * movements, finance records and notifications outside the member's role. The accounts and the two
 * stores from initTestCase are shared, while products and voucher ids are new in each test, so one
 * test's rows do not enter another's counts. Stored amounts are mostly compared as text, which
 * makes the number of decimals part of the expectation.
 */
#include <QtTest>

#include <QJsonArray>
#include <QUuid>

#include "tests/support/pg/pg_claims.h"
#include "tests/support/pg/pg_sandbox.h"

namespace {

// Without braces and in lower case the text equals what PostgreSQL prints for id::text, which
// traces() and the po_id comparison rely on.
QString uuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

// The name travels with the line, apart from the product's own: product() stores 'Hàng', while
// creationWritesEveryRow sends "Thịt heo" and expects that name in purchase_items.
QJsonObject line(const QString &productId, double qty, double cost, const QString &name = QStringLiteral("Hàng")) {
    return {{"product_id", productId}, {"product_name", name}, {"quantity", qty}, {"unit_cost", cost}};
}

}  // namespace

// Vouchers on the server: creation and cancellation each in one transaction, with the moving
// average, the expense and its reversal, replays under the voucher id and the refusals that
// write nothing; what a device may still write directly.
class TestSqlPurchaseVouchers : public QObject {
    Q_OBJECT

    PgSandbox m_pg;
    // Both pointers lead into m_pg, so m_pg has to stay declared above them: members are
    // initialised in the order of declaration.
    PgSession *const m_db = &m_pg.db;
    PgFixture *const m_fx = &m_pg.fx;
    // Filled once in initTestCase. The keeper's role may create and cancel, the waiter's is
    // refused both, and m_ownerB has no part in m_store, which the isolation tests need.
    PgFixture::Account m_owner, m_keeper, m_waiter, m_ownerB;
    PgFixture::Store m_store, m_storeB;

    // Two kinds of failure come through here. A refusal by the function is an ordinary reply with
    // success false; an SQL error makes r.ok false and is logged with the function's name, because
    // the tests see nothing but the returned object.
    QJsonObject call(const PgFixture::Account &who, const QString &function, const QJsonObject &args,
                     const QString &storeId = {}) {
        // The store in the claims is chosen apart from p_store_id in args. An empty storeId means
        // m_store, so create() and cancel() act with claims and argument naming the same store.
        const PgResult r = m_db->rpcAs("authenticated", PgClaims::store(who.id, storeId.isEmpty() ? m_store.id : storeId),
                                       function, args);
        if (!r.ok) qWarning() << function << r.error;
        return r.object();
    }
    // The defaults describe a cash voucher without a supplier, so a test names just what it
    // varies. The number is built from the voucher id and not from `at`: an id starting 3fa9 gives
    // PO-261216-3FA9 even for the voucher dated 1 December. Tests rebuild the same string for
    // numbers, notes and descriptions, so a new format has to be changed there too.
    QJsonObject create(const PgFixture::Account &who, const QString &poId, const QJsonArray &lines,
                       const QString &fund = QStringLiteral("cash"), const QJsonValue &supplierId = QJsonValue::Null,
                       const QString &supplierName = QString(), const QString &at = QStringLiteral("2026-12-15T17:00:00Z")) {
        return call(who, "create_purchase_order_v1",
                    {{"p_store_id", m_store.id}, {"p_po_id", poId}, {"p_po_number", "PO-261216-" + poId.left(4).toUpper()},
                     {"p_created_at", at}, {"p_fund_type", fund}, {"p_supplier_id", supplierId},
                     {"p_supplier_name", supplierName}, {"p_note", QJsonValue::Null},
                     {"p_invoice_image_url", QJsonValue::Null}, {"p_lines", lines}});
    }
    // p_store_id is fixed to m_store, so a cancellation from another store has to call rpcAs
    // itself, as cancellationRefusals does.
    QJsonObject cancel(const PgFixture::Account &who, const QString &poId, const QJsonValue &reason = QJsonValue::Null) {
        return call(who, "cancel_purchase_order_v1", {{"p_store_id", m_store.id}, {"p_po_id", poId}, {"p_reason", reason}});
    }
    // The row goes straight into products and leaves no stock movement, so the movement counts in
    // the tests start from 0. Quantities and prices travel as text and are cast in SQL, which
    // keeps them out of binary floating point.
    QString product(const QString &stock, const QString &cost = "0", const QString &latest = "0",
                    const QString &storeId = {}) {
        return m_db->exec("INSERT INTO products (store_id, name, unit, stock_qty, cost_price, cost_price_latest) "
                          "VALUES ($1, 'Hàng', 'kg', $2::numeric, $3::numeric, $4::numeric) RETURNING id::text",
                          {storeId.isEmpty() ? m_store.id : storeId, stock, cost, latest})
            .scalar()
            .toString();
    }
    // Queries cast numbers to text in SQL so that the scale survives: 15.000 and 15 are equal
    // numbers but different strings. NULL comes back as an empty string, so columns that must be
    // null are checked with isNull() on the row instead.
    QString text(const QString &sql, const QVariantList &params) { return m_db->exec(sql, params).scalar().toString(); }
    qint64 count(const QString &sql, const QVariantList &params) { return m_db->exec(sql, params).scalar().toInteger(); }
    // Every row a voucher id may have left anywhere.
    qint64 traces(const QString &poId) {
        // Ids are cast to text because one parameter serves both uuid and text columns. Stock
        // movements are outside the sum; the tests look them up by product.
        return count("SELECT (SELECT count(*) FROM purchase_orders WHERE id::text = $1) "
                     "+ (SELECT count(*) FROM purchase_items WHERE po_id::text = $1) "
                     "+ (SELECT count(*) FROM finance_records WHERE reference_id = $1) "
                     "+ (SELECT count(*) FROM notifications WHERE reference_id = $1)",
                     {poId});
    }

private Q_SLOTS:
    // A failure here makes QtTest skip the test functions, so a sandbox that is not ready shows up
    // as its own error. Accounts come before stores and stores before members, since each step
    // uses what the previous one returned.
    void initTestCase() {
        QVERIFY2(m_pg.isReady(), qPrintable(m_pg.error()));
        m_owner = m_fx->account("Chủ Hoa");
        m_keeper = m_fx->account("Thủ kho Bình");
        m_waiter = m_fx->account("Phục vụ Nam");
        m_ownerB = m_fx->account("Chủ quán khác");
        m_store = m_fx->store(m_owner, "Quán Hoa");
        m_storeB = m_fx->store(m_ownerB, "Quán khác");
        QVERIFY(m_store.ok() && m_storeB.ok());
        // The role name matters beyond permissions: the cancellation notice is expected to open
        // with "Nhân viên kho", while cancelled_by holds the account's name "Thủ kho Bình".
        QVERIFY(m_fx->addMember(m_store, m_keeper, "Nhân viên kho"));
        QVERIFY(m_fx->addMember(m_store, m_waiter, "Phục vụ"));
    }

    // The expected texts differ in scale on purpose: a cost_price set by the voucher prints two
    // decimals, an untouched one prints as inserted, and stock prints three.
    void costRule_data() {
        QTest::addColumn<QString>("stock");
        QTest::addColumn<QString>("cost");
        QTest::addColumn<QString>("latest");
        QTest::addColumn<double>("qty");
        QTest::addColumn<double>("unitCost");
        QTest::addColumn<QString>("newCost");
        QTest::addColumn<QString>("newLatest");
        QTest::addColumn<QString>("newStock");
        // (10 × 20000 + 5 × 26000) / 15 = 330000 / 15 = 22000, while the latest cost simply
        // becomes 26000.
        QTest::newRow("average of stock and receipt") << "10" << "20000" << "0" << 5.0 << 26000.0 << "22000.00" << "26000" << "15.000";
        // With cost_price 0 the old stock is valued at the latest cost: (4 × 18000 + 4 × 20000) /
        // 8 = 19000. Counting it at 0 would give 10000.
        QTest::newRow("no average: the latest cost") << "4" << "0" << "18000" << 4.0 << 20000.0 << "19000.00" << "20000" << "8.000";
        // (2 × 10000 + 10001) / 3 = 10000.333…, rounded to 10000.33.
        QTest::newRow("two decimals") << "2" << "10000" << "0" << 1.0 << 10001.0 << "10000.33" << "10001" << "3.000";
        // There is no old stock to average with, so neither 5000 nor 6000 has a say and the cost
        // becomes 7000.
        QTest::newRow("stock 0: the unit cost") << "0" << "5000" << "6000" << 3.0 << 7000.0 << "7000.00" << "7000" << "3.000";
        // Averaging over −2 would give (−2 × 5000 + 3 × 7000) / 1 = 11000, more than either price.
        // The rule takes 7000, and the stock still adds up: −2 + 3 = 1.
        QTest::newRow("negative stock: the unit cost") << "-2" << "5000" << "0" << 3.0 << 7000.0 << "7000.00" << "7000" << "1.000";
        // A free receipt raises the stock to 7 without dragging the average down; counted in, it
        // would give 5 × 20000 / 7 = 14285.71.
        QTest::newRow("cost 0 leaves both prices") << "5" << "20000" << "21000" << 2.0 << 0.0 << "20000" << "21000" << "7.000";
        // (1 × 10000 + 0.5 × 13000) / 1.5 = 16500 / 1.5 = 11000.
        QTest::newRow("fractional quantity") << "1" << "10000" << "0" << 0.5 << 13000.0 << "11000.00" << "13000" << "1.500";
    }
    void costRule() {
        QFETCH(QString, stock);
        QFETCH(QString, cost);
        QFETCH(QString, latest);
        QFETCH(double, qty);
        QFETCH(double, unitCost);
        QFETCH(QString, newCost);
        QFETCH(QString, newLatest);
        QFETCH(QString, newStock);
        // The average depends on the stock before the voucher, so a product shared between rows
        // would carry one case's result into the next.
        const QString p = product(stock, cost, latest);
        const QJsonObject r = create(m_keeper, uuid(), {line(p, qty, unitCost)});
        QVERIFY2(r.value("success").toBool(), qPrintable(r.value("message").toString()));
        QCOMPARE(text("SELECT cost_price::text FROM products WHERE id = $1", {p}), newCost);
        QCOMPARE(text("SELECT cost_price_latest::text FROM products WHERE id = $1", {p}), newLatest);
        QCOMPARE(text("SELECT stock_qty::text FROM products WHERE id = $1", {p}), newStock);
    }

    // A backdated voucher of two lines: every row as the device reads it, one instant for all.
    void creationWritesEveryRow() {
        const QString a = product("0");
        const QString b = product("3");
        const QString supplier = text("INSERT INTO suppliers (store_id, name) VALUES ($1, 'Chợ Bình Điền') RETURNING id::text",
                                      {m_store.id});
        const QString po = uuid();
        // The total is 1.5 × 33333 + 2 × 0 = 49999.5. The second line costs nothing, so the checks
        // below also show that a free line gets its item and its movement.
        const QJsonObject r = create(m_keeper, po, {line(a, 1.5, 33333, "Thịt heo"), line(b, 2.0, 0, "Rau")}, "bank",
                                     supplier, "Chợ Bình Điền", "2026-12-01T17:00:00Z");
        QVERIFY2(r.value("success").toBool(), qPrintable(r.value("message").toString()));
        const QJsonObject data = r.value("data").toObject();
        QCOMPARE(data.value("po_id").toString(), po);
        QCOMPARE(data.value("total_amount").toDouble(), 49999.5);
        QCOMPARE(data.value("is_replay").toBool(), false);
        // The date is compared inside SQL and comes back as a boolean, which keeps the session's
        // time zone and timestamp format out of the test.
        const QJsonObject h = m_db->exec("SELECT po_number, supplier_id::text AS sid, supplier_name, status, total_cost::text AS tc, "
                                         "total_amount::text AS ta, note, invoice_image_url AS url, "
                                         "created_at = '2026-12-01T17:00:00Z' AS dated FROM purchase_orders WHERE id = $1",
                                         {po}).rows.first().toObject();
        QCOMPARE(h.value("po_number").toString(), "PO-261216-" + po.left(4).toUpper());
        QCOMPARE(h.value("sid").toString(), supplier);
        QCOMPARE(h.value("supplier_name").toString(), QString("Chợ Bình Điền"));
        QCOMPARE(h.value("status").toString(), QString("received"));
        QCOMPARE(h.value("tc").toString(), QString("49999.5"));
        QCOMPARE(h.value("ta").toString(), QString("49999.5"));
        QVERIFY(h.value("note").isNull() && h.value("url").isNull());
        QVERIFY(h.value("dated").toBool());
        // line_no gives back the order in which the lines were sent, so row 0 must be the pork and
        // row 1 the vegetables.
        const PgResult items = m_db->exec("SELECT product_id::text AS pid, product_name, quantity::text AS q, unit_cost::text AS c, "
                                          "subtotal::text AS s FROM purchase_items WHERE po_id = $1 ORDER BY line_no", {po});
        QCOMPARE(items.rows.size(), 2);
        QCOMPARE(items.rows.at(0).toObject().value("pid").toString(), a);
        QCOMPARE(items.rows.at(0).toObject().value("product_name").toString(), QString("Thịt heo"));
        QCOMPARE(items.rows.at(0).toObject().value("s").toString(), QString("49999.5"));
        QCOMPARE(items.rows.at(1).toObject().value("s").toString(), QString("0"));
        // Movements are found through the two products, which are new and so have no others.
        // Sorting by delta puts 1.500 before 2.000.
        const PgResult moves = m_db->exec("SELECT delta::text AS d, reason, note, created_at = '2026-12-01T17:00:00Z' AS dated "
                                          "FROM stock_movements WHERE product_id IN ($1, $2) ORDER BY delta", {a, b});
        QCOMPARE(moves.rows.size(), 2);
        QCOMPARE(moves.rows.at(0).toObject().value("d").toString(), QString("1.500"));
        for (const QJsonValue &m : moves.rows) {
            QCOMPARE(m.toObject().value("reason").toString(), QString("purchase"));
            QCOMPARE(m.toObject().value("note").toString(), "Phiếu PO-261216-" + po.left(4).toUpper());
            QVERIFY(m.toObject().value("dated").toBool());
        }
        const PgResult expense = m_db->exec("SELECT type, amount::text AS amount, description, is_auto, fund_type, category_id, "
                                            "recorded_at = '2026-12-01T17:00:00Z' AS dated FROM finance_records WHERE reference_id = $1",
                                            {po});
        // One expense covers the whole voucher, not one per line.
        QCOMPARE(expense.rows.size(), 1);
        const QJsonObject e = expense.rows.first().toObject();
        QCOMPARE(e.value("type").toString(), QString("expense"));
        QCOMPARE(e.value("amount").toString(), QString("49999.5"));
        QCOMPARE(e.value("description").toString(), "Nhập hàng PO-261216-" + po.left(4).toUpper() + " — Chợ Bình Điền");
        QVERIFY(e.value("is_auto").toBool());
        QCOMPARE(e.value("fund_type").toString(), QString("bank"));
        QVERIFY(e.value("category_id").isNull());
        QVERIFY(e.value("dated").toBool());
    }

    // Without a supplier the description ends after the number, with no dash and name. The voucher
    // is worth 0 and still gets its expense row.
    void noSupplierNamesTheNumberAlone() {
        const QString po = uuid();
        QVERIFY(create(m_keeper, po, {line(product("1"), 1, 0)}).value("success").toBool());
        QCOMPARE(text("SELECT description FROM finance_records WHERE reference_id = $1", {po}),
                 "Nhập hàng PO-261216-" + po.left(4).toUpper());
        QCOMPARE(text("SELECT amount::text FROM finance_records WHERE reference_id = $1", {po}), QString("0"));
        QCOMPARE(text("SELECT supplier_name FROM purchase_orders WHERE id = $1", {po}), QString(""));
    }

    // The voucher id is the idempotency key. Repeating it with the same content reports success
    // with is_replay and changes nothing: the stock goes from 10 to 12 once, with one movement and
    // one expense. The same id with quantity 3 is a conflict and also leaves 12.
    void replayAndConflict() {
        const QString p = product("10", "1000");
        const QString po = uuid();
        QVERIFY(create(m_keeper, po, {line(p, 2, 1000)}).value("success").toBool());
        const QJsonObject again = create(m_keeper, po, {line(p, 2, 1000)});
        QVERIFY(again.value("success").toBool());
        QCOMPARE(again.value("data").toObject().value("is_replay").toBool(), true);
        QCOMPARE(text("SELECT stock_qty::text FROM products WHERE id = $1", {p}), QString("12.000"));
        QCOMPARE(count("SELECT count(*) FROM stock_movements WHERE product_id = $1", {p}), 1);
        QCOMPARE(count("SELECT count(*) FROM finance_records WHERE reference_id = $1", {po}), 1);
        const QJsonObject other = create(m_keeper, po, {line(p, 3, 1000)});
        QCOMPARE(other.value("error_code").toString(), QString("IDEMPOTENCY_CONFLICT"));
        QCOMPARE(text("SELECT stock_qty::text FROM products WHERE id = $1", {p}), QString("12.000"));
    }

    // `kind` names the one thing that is spoiled. The waiter's request is good in itself, so its
    // refusal can come from the role alone.
    void refusalsWriteNothing_data() {
        QTest::addColumn<QString>("who");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("code");
        QTest::newRow("a waiter") << "waiter" << "ok" << "PERMISSION_DENIED";
        QTest::newRow("no lines") << "keeper" << "empty" << "INVALID_LINES";
        QTest::newRow("quantity 0") << "keeper" << "zero" << "INVALID_LINES";
        QTest::newRow("negative cost") << "keeper" << "negative" << "INVALID_LINES";
        QTest::newRow("one product on two lines") << "keeper" << "twice" << "INVALID_LINES";
        QTest::newRow("a product of another store") << "keeper" << "foreign" << "PRODUCT_NOT_FOUND";
        QTest::newRow("a deleted product") << "keeper" << "deleted" << "PRODUCT_NOT_FOUND";
        QTest::newRow("an unknown supplier") << "keeper" << "supplier" << "SUPPLIER_NOT_FOUND";
        QTest::newRow("an unknown fund") << "keeper" << "fund" << "INVALID_FUND";
        QTest::newRow("above the stock limit") << "keeper" << "limit" << "STOCK_LIMIT";
    }
    // The first line is always good, so a refusal of the second shows nothing half-written.
    void refusalsWriteNothing() {
        QFETCH(QString, who);
        QFETCH(QString, kind);
        QFETCH(QString, code);
        const QString good = product("1");
        // For "limit" the product starts at 9999998 and the line adds 2, so the refusal falls on a
        // resulting stock of 10000000; the quantity by itself is ordinary.
        QString second = product(kind == "limit" ? "9999998" : "1");
        if (kind == "foreign") second = product("1", "0", "0", m_storeB.id);
        if (kind == "deleted") m_db->exec("UPDATE products SET is_deleted = true WHERE id = $1", {second});
        // Some kinds replace the ordinary second line below. "supplier", "fund" and the waiter's
        // "ok" keep two good lines and are refused for something outside them.
        QJsonArray lines{line(good, 1, 1000)};
        if (kind == "zero") lines.append(line(second, 0, 1000));
        else if (kind == "negative") lines.append(line(second, 1, -1));
        else if (kind == "twice") lines.append(line(good, 1, 1000));
        else if (kind == "empty") lines = {};
        else lines.append(line(second, kind == "limit" ? 2 : 1, 1000));
        const QString po = uuid();
        const QJsonObject r = create(who == "waiter" ? m_waiter : m_keeper, po, lines, kind == "fund" ? "wallet" : "cash",
                                     kind == "supplier" ? QJsonValue(uuid()) : QJsonValue::Null);
        QCOMPARE(r.value("success").toBool(), false);
        QCOMPARE(r.value("error_code").toString(), code);
        QVERIFY(!r.value("message").toString().isEmpty());
        QCOMPARE(traces(po), 0);
        // traces() does not cover stock, so the good first line is checked here: it must have left
        // no movement, and its product still holds 1.000.
        QCOMPARE(count("SELECT count(*) FROM stock_movements WHERE product_id IN ($1, $2)", {good, second}), 0);
        QCOMPARE(text("SELECT stock_qty::text FROM products WHERE id = $1", {good}), QString("1.000"));
    }

    // QVariant lets a row have no reason at all: an invalid one is sent as JSON null, which is not
    // the same as an empty string.
    void cancellationReversesEverything_data() {
        QTest::addColumn<QString>("fund");
        QTest::addColumn<QVariant>("reason");
        QTest::newRow("bank, with a reason") << "bank" << QVariant("Giao nhầm hàng");
        QTest::newRow("cash, no reason") << "cash" << QVariant();
    }
    void cancellationReversesEverything() {
        QFETCH(QString, fund);
        QFETCH(QVariant, reason);
        const QString a = product("0");
        const QString b = product("1");
        const QString po = uuid();
        // Worth 5 × 2000 + 1.25 × 4000 = 15000. The income is expected as 15000.00 because numeric
        // multiplication keeps the two decimals of 1.25.
        QVERIFY(create(m_keeper, po, {line(a, 5, 2000, "Cà phê"), line(b, 1.25, 4000, "Sữa")}, fund).value("success").toBool());
        const QJsonObject r = cancel(m_keeper, po, reason.isValid() ? QJsonValue(reason.toString()) : QJsonValue::Null);
        QVERIFY2(r.value("success").toBool(), qPrintable(r.value("message").toString()));
        QCOMPARE(r.value("data").toObject().value("already_cancelled").toBool(), false);
        const QString number = "PO-261216-" + po.left(4).toUpper();
        // Empty when the row has no reason, and the expected texts below then drop that part. The
        // movement, the income and the notice each join the reason with different words.
        const QString why = reason.toString();
        QCOMPARE(text("SELECT stock_qty::text FROM products WHERE id = $1", {a}), QString("0.000"));
        QCOMPARE(text("SELECT stock_qty::text FROM products WHERE id = $1", {b}), QString("1.000"));
        const PgResult back = m_db->exec("SELECT delta::text AS d, note FROM stock_movements WHERE reason = 'cancel_purchase' "
                                         "AND product_id IN ($1, $2) ORDER BY delta", {a, b});
        QCOMPARE(back.rows.size(), 2);
        QCOMPARE(back.rows.at(0).toObject().value("d").toString(), QString("-5.000"));
        QCOMPARE(back.rows.at(1).toObject().value("d").toString(), QString("-1.250"));
        QCOMPARE(back.rows.at(0).toObject().value("note").toString(),
                 "Huỷ phiếu " + number + (why.isEmpty() ? QString() : " — Lý do: " + why));
        const QJsonObject h = m_db->exec("SELECT status, cancel_reason, cancelled_by, cancelled_at IS NOT NULL AS at "
                                         "FROM purchase_orders WHERE id = $1", {po}).rows.first().toObject();
        QCOMPARE(h.value("status").toString(), QString("cancelled"));
        if (why.isEmpty()) QVERIFY(h.value("cancel_reason").isNull());
        else QCOMPARE(h.value("cancel_reason").toString(), why);
        QCOMPARE(h.value("cancelled_by").toString(), QString("Thủ kho Bình"));
        QVERIFY(h.value("at").toBool());
        // The type filter tells the reversal from the expense that creation filed under the same
        // reference_id. The money has to return to the fund it was taken from.
        const QJsonObject income = m_db->exec("SELECT amount::text AS amount, description, is_auto, fund_type FROM finance_records "
                                              "WHERE reference_id = $1 AND type = 'income'", {po}).rows.first().toObject();
        QCOMPARE(income.value("amount").toString(), QString("15000.00"));
        QCOMPARE(income.value("description").toString(), "Huỷ nhập hàng " + number + (why.isEmpty() ? QString() : " — " + why));
        QCOMPARE(income.value("fund_type").toString(), fund);
        QVERIFY(income.value("is_auto").toBool());
        const QJsonObject note = m_db->exec("SELECT type, title, body, is_read FROM notifications WHERE reference_id = $1", {po})
                                     .rows.first().toObject();
        QCOMPARE(note.value("type").toString(), QString("po_cancelled"));
        QCOMPARE(note.value("title").toString(), QString("Phiếu nhập bị huỷ"));
        QCOMPARE(note.value("body").toString(),
                 "Nhân viên kho đã huỷ phiếu " + number + (why.isEmpty() ? QString() : ". Lý do: " + why));
        QCOMPARE(note.value("is_read").toBool(), false);

        // Again: nothing more is written.
        const qint64 before = traces(po);
        const QJsonObject again = cancel(m_owner, po);
        QVERIFY(again.value("success").toBool());
        QCOMPARE(again.value("data").toObject().value("already_cancelled").toBool(), true);
        QCOMPARE(traces(po), before);
        QCOMPARE(text("SELECT stock_qty::text FROM products WHERE id = $1", {b}), QString("1.000"));
        QCOMPARE(text("SELECT cancelled_by FROM purchase_orders WHERE id = $1", {po}), QString("Thủ kho Bình"));
    }

    void cancellationRefusals() {
        const QString p = product("0");
        const QString po = uuid();
        QVERIFY(create(m_keeper, po, {line(p, 5, 1000, "Bột mì")}).value("success").toBool());
        // The direct update brings the stock below the 5 to be returned without adding a movement.
        // The refusal rests on the exact 4.6 < 5; the message shows the remainder as a whole
        // number, hence 5 in both places.
        m_db->exec("UPDATE products SET stock_qty = 4.6 WHERE id = $1", {p});
        const QJsonObject refused = cancel(m_keeper, po);
        QCOMPARE(refused.value("success").toBool(), false);
        QCOMPARE(refused.value("message").toString(), QString("\"Bột mì\" chỉ còn 5 — không đủ để hoàn kho 5"));
        QCOMPARE(text("SELECT status FROM purchase_orders WHERE id = $1", {po}), QString("received"));
        // The single movement and the single finance record are those of creation, so the refused
        // cancellation left the voucher ready for another attempt.
        QCOMPARE(count("SELECT count(*) FROM stock_movements WHERE product_id = $1", {p}), 1);
        QCOMPARE(count("SELECT count(*) FROM finance_records WHERE reference_id = $1", {po}), 1);
        QCOMPARE(text("SELECT stock_qty::text FROM products WHERE id = $1", {p}), QString("4.600"));
        // Exactly the quantity is enough.
        m_db->exec("UPDATE products SET stock_qty = 5 WHERE id = $1", {p});
        QVERIFY(cancel(m_keeper, po).value("success").toBool());
        QCOMPARE(text("SELECT stock_qty::text FROM products WHERE id = $1", {p}), QString("0.000"));

        QCOMPARE(cancel(m_keeper, uuid()).value("message").toString(), QString("Phiếu nhập không tồn tại"));
        // This voucher serves the three refusals that follow and has to stay received through
        // them. Deleting its items comes last because it leaves nothing to return.
        const QString other = uuid();
        QVERIFY(create(m_keeper, other, {line(product("0"), 1, 1)}).value("success").toBool());
        QCOMPARE(cancel(m_waiter, other).value("error_code").toString(), QString("PERMISSION_DENIED"));
        QCOMPARE(text("SELECT status FROM purchase_orders WHERE id = $1", {other}), QString("received"));
        // Another store's owner does not find it.
        const PgResult foreign = m_db->rpcAs("authenticated", PgClaims::store(m_ownerB.id, m_storeB.id), "cancel_purchase_order_v1",
                                             {{"p_store_id", m_storeB.id}, {"p_po_id", other}});
        QCOMPARE(foreign.object().value("message").toString(), QString("Phiếu nhập không tồn tại"));
        m_db->exec("DELETE FROM purchase_items WHERE po_id = $1", {other});
        QCOMPARE(cancel(m_keeper, other).value("message").toString(), QString("Không tìm thấy sản phẩm trong phiếu"));
    }

    // A line whose product row is gone has nothing to give back; the rest is cancelled.
    void aVanishedProductIsSkipped() {
        const QString kept = product("0");
        const QString gone = product("0");
        const QString po = uuid();
        QVERIFY(create(m_keeper, po, {line(kept, 2, 10), line(gone, 3, 10)}).value("success").toBool());
        // Movements go first, so that none of them still refers to the product when its row is
        // deleted.
        m_db->exec("DELETE FROM stock_movements WHERE product_id = $1", {gone});
        m_db->exec("DELETE FROM products WHERE id = $1", {gone});
        QVERIFY(cancel(m_keeper, po).value("success").toBool());
        QCOMPARE(text("SELECT stock_qty::text FROM products WHERE id = $1", {kept}), QString("0.000"));
        QCOMPARE(text("SELECT status FROM purchase_orders WHERE id = $1", {po}), QString("cancelled"));
    }

    void directWrites_data() {
        QTest::addColumn<QString>("who");
        QTest::addColumn<QString>("set");
        QTest::addColumn<bool>("allowed");
        // The four columns go through in one statement, so the row passes when the role may write
        // every one of them.
        QTest::newRow("keeper edits the four columns") << "keeper"
            << "note = 'x', supplier_id = NULL, supplier_name = 'NCC', invoice_image_url = NULL" << true;
        QTest::newRow("keeper changes the total") << "keeper" << "total_amount = 2" << false;
        QTest::newRow("keeper cancels by hand") << "keeper" << "status = 'cancelled'" << false;
        QTest::newRow("keeper renumbers") << "keeper" << "po_number = 'PO-1'" << false;
        QTest::newRow("waiter edits the note") << "waiter" << "note = 'x'" << false;
    }
    void directWrites() {
        QFETCH(QString, who);
        QFETCH(QString, set);
        QFETCH(bool, allowed);
        const QString po = uuid();
        QVERIFY(create(m_keeper, po, {line(product("0"), 1, 1)}).value("success").toBool());
        // `set` is joined into the statement because column names cannot be bound as parameters;
        // its text comes from the rows above.
        const PgResult r = m_db->execAs("authenticated", PgClaims::store((who == "waiter" ? m_waiter : m_keeper).id, m_store.id),
                                        "UPDATE purchase_orders SET " + set + " WHERE id = $1", {po});
        // Success needs one changed row as well as no error: when a row-level policy hides a row,
        // PostgreSQL reports an update of 0 rows, not a failure.
        QCOMPARE(r.ok && r.affected == 1, allowed);
        // Total and status must be those of creation, 1 × 1 and received, whether the update was
        // allowed or not.
        QCOMPARE(text("SELECT total_amount::text FROM purchase_orders WHERE id = $1", {po}), QString("1"));
        QCOMPARE(text("SELECT status FROM purchase_orders WHERE id = $1", {po}), QString("received"));
    }

    void noDirectInsertsAndNoWayBack() {
        // The owner is the caller here, so the refusal concerns the direct insert and not a low
        // rank in the store.
        const PgResult insert = m_db->execAs("authenticated", PgClaims::store(m_owner.id, m_store.id),
                                             "INSERT INTO purchase_orders (store_id, po_number) VALUES ($1, 'PO-X')", {m_store.id});
        QVERIFY(!insert.ok);
        const QString po = uuid();
        QVERIFY(create(m_keeper, po, {line(product("0"), 1, 1)}).value("success").toBool());
        QVERIFY(cancel(m_owner, po).value("success").toBool());
        // Sent through exec() and not as a member, so this refusal does not hang on the device's
        // column rights: a cancelled voucher keeps its status here too.
        const PgResult back = m_db->exec("UPDATE purchase_orders SET status = 'received' WHERE id = $1", {po});
        QVERIFY(!back.ok);
        QCOMPARE(text("SELECT status FROM purchase_orders WHERE id = $1", {po}), QString("cancelled"));
    }

    void otherStoresSeeNothing() {
        const QString po = uuid();
        QVERIFY(create(m_keeper, po, {line(product("0"), 1, 1)}).value("success").toBool());
        // The voucher has one order row and one item, so either of them becoming visible to the
        // other store would raise the sum above 0.
        const PgResult seen = m_db->execAs("authenticated", PgClaims::store(m_ownerB.id, m_storeB.id),
                                           "SELECT (SELECT count(*) FROM purchase_orders WHERE id = $1::uuid) "
                                           "+ (SELECT count(*) FROM purchase_items WHERE po_id = $1::uuid)", {po});
        QCOMPARE(seen.scalar().toInteger(), 0);
    }
};

// Gives the tests a QCoreApplication without a GUI. The .moc include after it is needed because a
// class with Q_OBJECT is defined in this .cpp.
QTEST_GUILESS_MAIN(TestSqlPurchaseVouchers)
#include "test_sql_purchase_vouchers.moc"
