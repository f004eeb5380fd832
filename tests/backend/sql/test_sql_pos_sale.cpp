/*
 * Runs the server's counter-sale SQL functions against a sandbox PostgreSQL database and checks
 * their answers together with the rows they leave behind. A test fills a SaleCall, whose params()
 * feed kSaleSql, and sends it under the claims of one account in one store; the JSON answer is
 * then compared with the tables, often through row counts taken before and after. Store A, its
 * accounts and its products are created once in initTestCase and shared by the later tests, so
 * stock runs down from test to test and order matters where exact stock is checked. Tests that
 * race calls open one connection per thread.
 */
#include <QtTest>

#include <QJsonDocument>
#include <QUuid>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "tests/support/pg/pg_claims.h"
#include "tests/support/pg/pg_sandbox.h"

namespace {

// MELVORA_SOURCE_DIR wins when it is set. Otherwise the root is found from this source's own path,
// three directories up from tests/backend/sql, so moving the file to another depth breaks the
// fallback.
QString sourceRoot() {
    const QString root = qEnvironmentVariable("MELVORA_SOURCE_DIR");
    return root.isEmpty() ? QFileInfo(QStringLiteral(__FILE__)).absoluteDir().filePath("../../..") : root;
}

// A case file that cannot be opened ends the whole run through qFatal: without its table the
// calling test would have nothing to compare.
QJsonDocument caseFile(const QString &name) {
    QFile file(sourceRoot() + "/tests/support/pg/" + name);
    if (!file.open(QIODevice::ReadOnly)) qFatal("missing %s", qPrintable(file.fileName()));
    return QJsonDocument::fromJson(file.readAll());
}

// Serves as a fresh idempotency key and also wherever a test needs an id that matches no row, such
// as an unknown product or session.
QString newKey() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

// The placeholders $1 to $11 are filled by position from SaleCall::params(), so an argument added
// or moved here has to move there too. The source type and source id are fixed, since these tests
// sell from the counter alone.
const char *kSaleSql =
    "SELECT public.complete_pos_sale_v1(p_store_id => $1::uuid, p_idempotency_key => $2, p_lines => $3::jsonb, "
    "p_payment_method => $4, p_customer_id => $5::uuid, p_discount => $6::numeric, "
    "p_loyalty_pts_used => $7::numeric, p_note => $8, p_coupon_code => $9, p_source_type => 'pos', "
    "p_source_id => NULL, p_expected_total => $10::numeric, p_kitchen_session_ids => $11::jsonb)";

// One cart as the till would send it, with defaults for a plain cash sale. A test sets just the
// fields it is about; the QVariant fields stay invalid until then, meaning no customer, note,
// voucher or expected total was given.
struct SaleCall {
    // Drawn when the object is made, so a new SaleCall is a new sale, while a copy keeps the key
    // and acts as a retry of the same sale.
    QString key = newKey();
    QJsonArray lines;
    QString method = "cash";
    QVariant customer;
    double discount = 0;
    double points = 0;
    QVariant note;
    QVariant coupon;
    QVariant expectedTotal;
    QJsonArray sessions;

    // The order follows $1 to $11 in kSaleSql. Lines and sessions travel as compact JSON text that
    // the statement casts to jsonb. The store is an argument rather than a field so that a test
    // can name a store other than the one in the caller's claims.
    QVariantList params(const QString &store) const {
        return {store, key, QString::fromUtf8(QJsonDocument(lines).toJson(QJsonDocument::Compact)), method,
                customer, discount, points, note, coupon, expectedTotal,
                QString::fromUtf8(QJsonDocument(sessions).toJson(QJsonDocument::Compact))};
    }
};

// The price is what the till believes the product costs, not what will be charged: the server
// compares it with the stored price and answers FINANCIAL_QUOTE_CHANGED when they differ.
QJsonObject line(const QString &product, double qty, double price) {
    return {{"product_id", product}, {"quantity", qty}, {"expected_unit_price", price}};
}

}  // namespace

// The counter sale on the server: booked once per key, every refusal writing nothing, the
// money rules shared with the device, stock through recipes, sessions closed by their sale, and
// one store never selling or reading for another.
class TestSqlPosSale : public QObject {
    Q_OBJECT

    PgSandbox m_pg;
    // These pointers reach into m_pg, which therefore has to stay declared above them: members are
    // initialised in declaration order.
    PgSession *const m_db = &m_pg.db;
    PgFixture *const m_fx = &m_pg.fx;
    // The owner and the cashier belong to store A, the other owner to store B. initTestCase fills
    // them in.
    PgFixture::Account m_owner, m_cashier, m_otherOwner;
    PgFixture::Store m_store, m_other;
    // Ids of store A's shared products. Later tests keep selling them, so a test that checks an
    // exact stock figure either runs before those sales or makes a product of its own.
    QString m_coffee, m_cake, m_milk, m_beans, m_water;

    // Sends the call with claims and store argument naming the same store. A refusal comes back as
    // an ordinary answer with success false and an error_code; a statement that fails in the
    // database is logged here, so the two can be told apart when a test fails.
    QJsonObject sale(const PgFixture::Account &who, const SaleCall &call, const PgFixture::Store *store = nullptr) {
        const PgFixture::Store &s = store ? *store : m_store;
        const PgResult r = m_db->execAs("authenticated", PgClaims::store(who.id, s.id), kSaleSql, call.params(s.id));
        if (!r.ok) qWarning() << "sale failed:" << r.error;
        return r.object();
    }
    // Inserts straight into the table, so an opening stock given here has no row in
    // stock_movements; the "never moved" case depends on that. The defaults describe a finished
    // drink sold by the cup, with no stock and no minimum. The id is returned as text, ready for a
    // JSON line.
    QString product(const QString &name, double price, double cost, const QString &unit = "ly",
                    double minStock = 0, const QString &type = "finished", double stock = 0,
                    double conversionRate = 0, const QString &conversionUnit = "") {
        return m_db->exec("INSERT INTO products (store_id, name, sell_price, cost_price, unit, min_stock, product_type, "
                          "stock_qty, conversion_rate, conversion_unit) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10) "
                          "RETURNING id::text",
                          {m_store.id, name, price, cost, unit, minStock, type, stock, conversionRate, conversionUnit})
            .scalar()
            .toString();
    }
    // A table name cannot be a bound parameter, so it is joined into the statement; callers pass
    // fixed names. The table must have a store_id column.
    qint64 count(const QString &table) const {
        return m_db->exec("SELECT count(*) FROM " + table + " WHERE store_id = $1", {m_store.id}).scalar().toInteger();
    }
    // A snapshot for comparing before and after a call. Tests index into it, with orders at 0 and
    // finance records at 2, so new tables belong at the end. The order counters and stored keys
    // are included because a refusal must not leave rows there either. These are row counts: a
    // changed value in an existing row, such as a stock quantity, does not show and has to be read
    // separately.
    QList<qint64> counts() const {
        return {count("orders"), count("order_items"), count("finance_records"), count("stock_movements"),
                count("loyalty_transactions"),
                m_db->exec("SELECT count(*) FROM app_private.order_counters WHERE store_id = $1", {m_store.id})
                    .scalar()
                    .toInteger(),
                m_db->exec("SELECT count(*) FROM app_private.idempotency WHERE store_id = $1", {m_store.id})
                    .scalar()
                    .toInteger()};
    }
    // Customers made here share one name and phone, so tests tell them apart by the returned id.
    // nullif turns an empty expiry into NULL before the cast, because an empty text is not a valid
    // timestamp.
    QString customer(double real, double bonus, double points = 0, const QString &expires = QString()) {
        return m_db
            ->exec("INSERT INTO customers (store_id, name, phone, real_balance, bonus_balance, loyalty_pts, bonus_expires_at) "
                   "VALUES ($1, 'Lan', '0901', $2, $3, $4, nullif($5, '')::timestamptz) RETURNING id::text",
                   {m_store.id, real, bonus, points, expires})
            .scalar()
            .toString();
    }

private Q_SLOTS:
    // Runs once before the tests. If a check fails here, QtTest skips the tests rather than
    // running them without their store.
    void initTestCase() {
        QVERIFY2(m_pg.isReady(), qPrintable(m_pg.error()));
        m_owner = m_fx->account("Chủ");
        m_cashier = m_fx->account("Thu ngân An");
        m_otherOwner = m_fx->account("Chủ B");
        m_store = m_fx->store(m_owner, "Quán A");
        m_other = m_fx->store(m_otherOwner, "Quán B");
        QVERIFY(m_store.ok() && m_other.ok());
        QVERIFY(m_fx->addMember(m_store, m_cashier, "Thu ngân"));
        // The coffee has no stock and no minimum of its own; selling it lowers the ingredients of
        // its recipe instead.
        m_coffee = product("Cà phê sữa", 35000, 12000);
        // The minimum stock of 5 is what makes this finished product tracked, so its own quantity
        // falls with each sale.
        m_cake = product("Bánh bông lan", 20000, 8000, "cái", 5, "finished", 30);
        // Stocked in boxes, with 380 g to a box, so a recipe written in grams can be turned into
        // boxes: 38 g is 0.1 box.
        m_milk = product("Sữa đặc", 0, 50000, "hộp", 0, "ingredient", 10, 380, "g");
        // Stocked in kg with no conversion rate, since grams to kg needs none.
        m_beans = product("Cà phê hạt", 0, 300000, "kg", 0, "ingredient", 5);
        m_water = product("Nước suối", 10000, 4000, "chai", 0, "purchased", 100);
        QVERIFY(!m_coffee.isEmpty() && !m_water.isEmpty());
        // A glass of coffee: 15 g of beans at a yield of 0.8, and 38 g of condensed milk.
        const QString recipe = m_db->exec("INSERT INTO recipes (store_id, name, pos_product_id) VALUES ($1, 'Cà phê sữa', $2) "
                                          "RETURNING id::text",
                                          {m_store.id, m_coffee})
                                   .scalar()
                                   .toString();
        // The yield divides the quantity: 15 g at 0.8 takes 18.75 g of beans from stock for one
        // glass, while the milk at a yield of 1 takes exactly its 38 g.
        QVERIFY(m_db->exec("INSERT INTO recipe_ingredients (recipe_id, ingredient_id, quantity, unit, yield_factor) "
                           "VALUES ($1, $2, 15, 'g', 0.8), ($1, $3, 38, 'g', 1)",
                           {recipe, m_beans, m_milk})
                    .ok);
    }

    // Each case in the JSON file is put to the SQL function it names. Quantities, percentages and
    // points are stored there as text and cast to numeric in the statement, so a decimal reaches
    // the server exactly and not as the nearest double. QCOMPARE leaves the test at the first case
    // that differs.
    void moneyRulesFollowTheSharedTable() {
        const QJsonObject cases = caseFile("pos_money_cases.json").object();
        for (const QJsonValue &c : cases["line_amount"].toArray())
            QCOMPARE(m_db->exec("SELECT app.pos_line_amount($1::numeric, $2::numeric)::bigint",
                                {c["quantity"].toString(), c["price"].toInteger()})
                         .scalar()
                         .toInteger(),
                     c["amount"].toInteger());
        for (const QJsonValue &c : cases["percent"].toArray())
            QCOMPARE(m_db->exec("SELECT app.pos_percent_of($1::numeric, $2::numeric)::bigint",
                                {c["amount"].toInteger(), c["percent"].toString()})
                         .scalar()
                         .toInteger(),
                     c["value"].toInteger());
        for (const QJsonValue &c : cases["points"].toArray())
            QCOMPARE(m_db->exec("SELECT app.pos_points_value($1::numeric, $2::numeric)::bigint",
                                {c["points"].toString(), c["rate"].toInteger()})
                         .scalar()
                         .toInteger(),
                     c["value"].toInteger());
        // The cap is the largest part of a total that the bonus balance may pay;
        // walletSplitAndPoints shows it at work in a sale.
        for (const QJsonValue &c : cases["bonus_cap"].toArray())
            QCOMPARE(m_db->exec("SELECT app.pos_bonus_cap($1::numeric, $2::numeric)::bigint",
                                {c["pct"].toInteger(), c["total"].toInteger()})
                         .scalar()
                         .toInteger(),
                     c["cap"].toInteger());
    }

    // The comparison is made in SQL on numeric values, so there is no rounding through double and
    // 0.50 equals 0.5. A NULL result reads as false and fails too. The whole case is printed on
    // failure, since the boolean alone would not tell which one it was.
    void recipeUnitsFollowTheSharedTable() {
        for (const QJsonValue &c : caseFile("recipe_qty_cases.json").array()) {
            const PgResult r = m_db->exec(
                "SELECT app.convert_recipe_qty($1::numeric, $2, $3, $4::numeric, $5) = $6::numeric",
                {c["qty"].toString(), c["recipe_unit"].toString(), c["stock_unit"].toString(), c["rate"].toString(),
                 c["conversion_unit"].toString(), c["result"].toString()});
            QVERIFY2(r.ok && r.scalar().toBool(), qPrintable(QJsonDocument(c.toObject()).toJson(QJsonDocument::Compact)));
        }
    }

    // Follows one mixed cart through the order, its items, the finance record, stock and ledger,
    // then sends the key again and looks it up. The exact stock figures below hold because no
    // earlier test sells anything.
    void aSaleBooksEverythingOnceAndReplaysItsFirstAnswer() {
        SaleCall call;
        // 2 × 35000 + 2 × 20000 + 1 × 10000 = 120000. The three products cover the three ways
        // stock is handled: by recipe, as a tracked finished product, and as a bought one.
        call.lines = {line(m_coffee, 2, 35000), line(m_cake, 2, 20000), line(m_water, 1, 10000)};
        call.expectedTotal = 120000.0;
        call.note = "Ít đá";
        const QList<qint64> before = counts();
        const QJsonObject first = sale(m_cashier, call);
        QVERIFY2(first["success"].toBool(), qPrintable(QJsonDocument(first).toJson()));
        const QJsonObject data = first["data"].toObject();
        QCOMPARE(data["total_amount"].toDouble(), 120000.0);
        QCOMPARE(data["is_replay"].toBool(), false);
        QVERIFY(data["order_number"].toString().startsWith("MV-"));
        const QString order = data["order_id"].toString();

        const QJsonObject row = m_db->exec("SELECT to_jsonb(o) FROM orders o WHERE id = $1", {order}).object();
        QCOMPARE(row["total"].toDouble(), 120000.0);
        QCOMPARE(row["cashier_id"].toString(), m_cashier.id);
        // The order keeps the seller's account name, "Thu ngân An", not the membership role "Thu
        // ngân".
        QCOMPARE(row["staff_name"].toString(), QString("Thu ngân An"));
        QCOMPARE(row["payment_method"].toString(), QString("cash"));
        // The income row is found through the order id it refers to, and its description carries
        // the order number that the customer's receipt and the answer share.
        const QJsonObject income =
            m_db->exec("SELECT to_jsonb(f) FROM finance_records f WHERE reference_id = $1", {order}).object();
        QCOMPARE(income["amount"].toDouble(), 120000.0);
        QCOMPARE(income["checkout_reference_id"].toString(), order);
        QVERIFY(income["description"].toString().contains(data["order_number"].toString()));
        QCOMPARE(income["fund_type"].toString(), QString("cash"));
        // Costs are copied onto the items from each product's cost_price: 24000 + 16000 + 4000 =
        // 44000. The coffee counts at its own 12000, not at the price of its ingredients.
        QCOMPARE(m_db->exec("SELECT sum(cost_price * quantity) FROM order_items WHERE order_id = $1", {order})
                     .scalar()
                     .toDouble(),
                 2 * 12000 + 2 * 8000 + 4000);

        // Stock: the coffee through its recipe (30 g of beans ÷ 0.8 in kg; 76 g of milk in boxes
        // of 380 g), the tracked cake and the bought water by themselves.
        auto stock = [this](const QString &id) {
            return m_db->exec("SELECT stock_qty FROM products WHERE id = $1", {id}).scalar().toDouble();
        };
        // 5 − 0.0375 = 4.9625, which rounds to 4.963. Rounding the 0.0375 to 0.038 first would
        // give 4.962, so it is the remaining stock that is rounded, not the amount used.
        QCOMPARE(stock(m_beans), 4.963);  // 37.5 g, kept to three decimals of a kg
        // 76 g out of boxes of 380 g is 0.2 box.
        QCOMPARE(stock(m_milk), 10 - 0.2);
        QCOMPARE(stock(m_cake), 28.0);
        QCOMPARE(stock(m_water), 99.0);
        // Movements are matched by the order number in their note. Two come from the recipe's
        // ingredients and two from the cake and the water; the coffee gets no row of its own.
        // Sorting by reason keeps the joined text independent of insertion order.
        QCOMPARE(m_db->exec("SELECT string_agg(reason, ',' ORDER BY reason) FROM stock_movements WHERE note LIKE $1",
                            {"%" + data["order_number"].toString()})
                     .scalar()
                     .toString(),
                 QString("recipe_usage,recipe_usage,sale,sale"));

        // Taken after the sale, so any row written by the replay would show as a difference.
        const QList<qint64> after = counts();
        // The copy keeps the key, and the key alone decides the answer: the different cart with
        // its wrong price is neither checked nor booked.
        SaleCall replay = call;
        replay.lines = {line(m_water, 9, 1)};  // whatever the replay carries
        const QJsonObject again = sale(m_cashier, replay);
        QCOMPARE(again["data"].toObject()["order_id"].toString(), order);
        QCOMPARE(again["data"].toObject()["is_replay"].toBool(), true);
        QCOMPARE(counts(), after);
        // Two calls, one more order.
        QCOMPARE(after[0], before[0] + 1);

        // A till that never received its answer can ask for it by key. The lookup gives the same
        // order without the is_replay mark that a repeated sale carries.
        const PgResult reconciled = m_db->execAs("authenticated", PgClaims::store(m_cashier.id, m_store.id),
                                                 "SELECT public.reconcile_pos_sale_v1($1::uuid, $2)",
                                                 {m_store.id, call.key});
        QCOMPARE(reconciled.object()["data"].toObject()["order_id"].toString(), order);
        QVERIFY(!reconciled.object()["data"].toObject().contains("is_replay"));
        // A key that was never booked is answered with NOT_FOUND, which tells the till that no
        // sale exists under it.
        const PgResult unknown = m_db->execAs("authenticated", PgClaims::store(m_cashier.id, m_store.id),
                                              "SELECT public.reconcile_pos_sale_v1($1::uuid, $2)", {m_store.id, "nope"});
        QCOMPARE(unknown.object()["error_code"].toString(), QString("NOT_FOUND"));
    }

    // A finished product of no minimum stock is lowered by its sales once the shop moved its stock
    // (received on a voucher, adjusted), each sale with its ledger row; one never moved stays as is.
    void aProductWithStockMovementsIsLoweredByItsSales_data() {
        QTest::addColumn<QString>("movement");
        QTest::addColumn<double>("stockAfter");
        QTest::addColumn<QString>("ledger");
        // The ledger column lists reason and delta, oldest first. Both moved products end at 50 −
        // 2 − 3 = 45.
        QTest::newRow("received on a voucher") << "voucher" << 45.0 << "purchase 50,sale -2,sale -3";
        QTest::newRow("adjusted") << "adjustment" << 45.0 << "adjustment 50,sale -2,sale -3";
        // The stock of 50 is present but no movement accounts for it, so the sales leave it at 50
        // and write no ledger row.
        QTest::newRow("never moved") << "none" << 50.0 << "";
    }
    // The three products differ just in how their 50 pieces arrived; the same two sales are then
    // made of each.
    void aProductWithStockMovementsIsLoweredByItsSales() {
        QFETCH(QString, movement);
        QFETCH(double, stockAfter);
        QFETCH(QString, ledger);
        // With "none" the 50 pieces come from the insert itself, outside the ledger. The other two
        // start at 0 and receive their 50 through a server function, which writes the movement.
        const QString bread = product("Bánh mì " + movement, 15000, 9000, "ổ", 0, "finished", movement == "none" ? 50 : 0);
        const QJsonObject claims = PgClaims::store(m_owner.id, m_store.id);
        if (movement == "voucher") {
            const QString po = newKey();
            const QJsonObject received =
                m_db->rpcAs("authenticated", claims, "create_purchase_order_v1",
                            {{"p_store_id", m_store.id}, {"p_po_id", po}, {"p_po_number", "PO-261217-" + po.left(4)},
                             {"p_created_at", "2026-12-17T01:00:00Z"}, {"p_fund_type", "cash"},
                             {"p_supplier_id", QJsonValue::Null}, {"p_supplier_name", "Lò bánh"},
                             {"p_note", QJsonValue::Null}, {"p_invoice_image_url", QJsonValue::Null},
                             {"p_lines", QJsonArray{QJsonObject{{"product_id", bread}, {"product_name", "Bánh mì"},
                                                                {"quantity", 50}, {"unit_cost", 9000}}}}})
                    .object();
            QVERIFY2(received["success"].toBool(), qPrintable(QJsonDocument(received).toJson()));
        } else if (movement == "adjustment") {
            const QJsonObject adjusted = m_db->rpcAs("authenticated", claims, "adjust_stock_v1",
                                                     {{"p_store_id", m_store.id}, {"p_movement_id", newKey()},
                                                      {"p_product_id", bread}, {"p_delta", 50}, {"p_reason", "adjustment"}})
                                             .object();
            QVERIFY2(adjusted["success"].toBool(), qPrintable(QJsonDocument(adjusted).toJson()));
        }
        // Different quantities let the ledger show each sale separately. A new SaleCall per pass
        // means a new key, so the second is booked and not answered as a replay.
        for (const double qty : {2.0, 3.0}) {
            SaleCall call;
            call.lines = {line(bread, qty, 15000)};
            call.expectedTotal = qty * 15000;
            const QJsonObject sold = sale(m_cashier, call);
            QVERIFY2(sold["success"].toBool(), qPrintable(QJsonDocument(sold).toJson()));
        }
        QCOMPARE(m_db->exec("SELECT stock_qty FROM products WHERE id = $1", {bread}).scalar().toDouble(), stockAfter);
        // Ordered by time, with the larger delta first on a tie, so 50 comes before -2 and -2
        // before -3. The cast to float8 prints 50 without trailing decimals, and coalesce gives an
        // empty text when there are no rows.
        QCOMPARE(m_db->exec("SELECT coalesce(string_agg(reason || ' ' || delta::float8::text, ',' ORDER BY created_at, "
                            "delta DESC), '') FROM stock_movements WHERE product_id = $1",
                            {bread})
                     .scalar()
                     .toString(),
                 ledger);
    }

    // The setup word selects the one thing that is wrong with an otherwise valid cart, so the
    // expected code can be traced to that change.
    void refusalsWriteNothing_data() {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("code");
        QTest::newRow("empty cart") << "empty" << "EMPTY_CART";
        QTest::newRow("unknown method") << "method" << "INVALID_PAYMENT_METHOD";
        QTest::newRow("quantity with four decimals") << "qty" << "INVALID_QUANTITY";
        QTest::newRow("unknown product") << "product" << "PRODUCT_NOT_FOUND";
        QTest::newRow("price changed") << "price" << "FINANCIAL_QUOTE_CHANGED";
        QTest::newRow("total changed") << "total" << "FINANCIAL_QUOTE_CHANGED";
        QTest::newRow("voucher unknown") << "coupon-missing" << "COUPON_NOT_FOUND";
        QTest::newRow("voucher expired") << "coupon-expired" << "COUPON_EXPIRED";
        QTest::newRow("voucher minimum") << "coupon-min" << "COUPON_MIN_ORDER_NOT_MET";
        QTest::newRow("points without customer") << "points" << "CUSTOMER_REQUIRED";
        QTest::newRow("wallet short") << "wallet" << "INSUFFICIENT_WALLET";
        QTest::newRow("session not open") << "session" << "SESSION_NOT_OPEN";
        QTest::newRow("no right to sell") << "right" << "PERMISSION_DENIED";
    }
    void refusalsWriteNothing() {
        QFETCH(QString, setup);
        QFETCH(QString, code);
        // Runs again for every data row, and ON CONFLICT lets the later rows find the vouchers
        // already there. One expired a day ago; the other asks for an order of 1000000, far above
        // the 35000 cart.
        m_db->exec("INSERT INTO coupons (store_id, code, discount_type, value, end_date, min_order_amount) VALUES "
                   "($1, 'HETHAN', 'percent', 10, now() - interval '1 day', 0), "
                   "($1, 'TOITHIEU', 'fixed', 5000, NULL, 1000000) ON CONFLICT DO NOTHING",
                   {m_store.id});
        // The cart below would be booked as it stands: one coffee at its stored price with a
        // matching total.
        SaleCall call;
        call.lines = {line(m_coffee, 1, 35000)};
        call.expectedTotal = 35000.0;
        PgFixture::Account who = m_cashier;
        if (setup == "empty") call.lines = {};
        if (setup == "method") call.method = "bitcoin";
        if (setup == "qty") call.lines = {line(m_coffee, 1.0005, 35000)};
        if (setup == "product") call.lines = {line(newKey(), 1, 35000)};
        // The line price is checked against the stored 35000, separately from the cart total that
        // the next case changes.
        if (setup == "price") call.lines = {line(m_coffee, 1, 30000)};
        if (setup == "total") call.expectedTotal = 30000.0;
        if (setup == "coupon-missing") call.coupon = "KHONGCO";
        // Spaces and mixed case must still match HETHAN. Without that the answer would be
        // COUPON_NOT_FOUND instead of COUPON_EXPIRED. The lower-case code below relies on the same
        // matching.
        if (setup == "coupon-expired") call.coupon = " HetHan ";
        if (setup == "coupon-min") call.coupon = "toithieu";
        if (setup == "points") call.points = 5;
        // Real and bonus balance add up to 40000, more than the 35000 due, yet the sale is
        // refused. At the 15 % cap the bonus pays 5250 at most, which leaves 29750 for a real
        // balance of 10000.
        if (setup == "wallet") {
            call.method = "wallet";
            call.customer = customer(10000, 30000);
        }
        if (setup == "session") call.sessions = {newKey()};
        PgFixture::Account kitchen;
        // This account is a member of the store, so the refusal comes from the role "Kho" and not
        // from a missing membership.
        if (setup == "right") {
            kitchen = m_fx->account("Thủ kho");
            QVERIFY(m_fx->addMember(m_store, kitchen, "Kho"));
            who = kitchen;
        }
        // Counted after the setup, so that just what the sale itself writes can make a difference.
        const QList<qint64> before = counts();
        const QJsonObject answer = sale(who, call);
        QCOMPARE(answer["success"].toBool(), false);
        QCOMPARE(answer["error_code"].toString(), code);
        QVERIFY(!answer["message"].toString().isEmpty());
        QCOMPARE(counts(), before);
    }

    // The counter sells a piece unit whole and only a weight or a volume in parts of it, as its
    // screens do; a refused line books nothing and names the product and its unit.
    void quantityFollowsTheProductsUnit_data() {
        // The booked column separates whole pieces from measured units. Zero and negative
        // quantities are refused for both kinds, and a measured unit goes down to three decimals.
        QTest::addColumn<QString>("unit");
        QTest::addColumn<double>("qty");
        QTest::addColumn<bool>("booked");
        QTest::newRow("a thousandth of a cup") << "ly" << 0.001 << false;
        QTest::newRow("a cup and a half") << "ly" << 1.5 << false;
        QTest::newRow("half a portion") << "phần" << 0.5 << false;
        // A product without a unit is treated as a piece, and the refusal then calls its unit
        // "phần".
        QTest::newRow("no unit is a portion") << "" << 2.5 << false;
        QTest::newRow("two pieces") << "cái" << 2.0 << true;
        QTest::newRow("no cups") << "ly" << 0.0 << false;
        QTest::newRow("minus a cup") << "ly" << -1.0 << false;
        QTest::newRow("weighed in kg") << "kg" << 0.375 << true;
        // The unit is recognised despite the spaces, capital and other spelling, and may be sold
        // in parts like kg.
        QTest::newRow("weighed, written otherwise") << " Ký " << 1.25 << true;
        QTest::newRow("grams") << "g" << 12.5 << true;
        QTest::newRow("half a litre") << "lít" << 0.5 << true;
        QTest::newRow("nothing weighed") << "kg" << 0.0 << false;
        QTest::newRow("past the gram") << "kg" << 0.0005 << false;
    }
    void quantityFollowsTheProductsUnit() {
        QFETCH(QString, unit);
        QFETCH(double, qty);
        QFETCH(bool, booked);
        // The unit and quantity make the name distinct for each row, so the message check below
        // can tell that the right product was named. With no minimum and no movements, stock plays
        // no part in the result.
        const QString item = product("Món " + unit + QString::number(qty), 40000, 10000, unit);
        SaleCall call;
        call.lines = {line(item, qty, 40000)};
        // Rounded to whole money as the server does: 0.375 kg at 40000 is 15000. Negative
        // quantities are held at 0, so the cart never expects a negative total.
        call.expectedTotal = std::max(0.0, std::round(qty * 40000));
        const QList<qint64> before = counts();
        const QJsonObject answer = sale(m_cashier, call);
        QVERIFY2(answer["success"].toBool() == booked, qPrintable(QJsonDocument(answer).toJson()));
        if (booked) {
            QCOMPARE(answer["data"].toObject()["total_amount"].toDouble(), std::round(qty * 40000));
            // The item must keep the quantity exactly as sold, not rounded to a whole piece.
            QCOMPARE(m_db->exec("SELECT quantity::float8 FROM order_items WHERE order_id = $1",
                                {answer["data"].toObject()["order_id"].toString()})
                         .scalar()
                         .toDouble(),
                     qty);
            return;
        }
        QCOMPARE(answer["error_code"].toString(), QString("INVALID_QUANTITY"));
        // The product and unit are looked for just when the quantity is positive and has no more
        // than three decimals, so that the unit is the sole reason for refusal, as with 1.5 cups.
        // Zero, negative amounts and 0.0005, which does not survive rounding to thousandths, are
        // held to the error code alone.
        if (qty > 0 && qty == std::round(qty * 1000) / 1000)
            QVERIFY2(answer["message"].toString().contains("Món " + unit + QString::number(qty)) &&
                         answer["message"].toString().contains(unit.trimmed().isEmpty() ? QString("phần") : unit.trimmed()),
                     qPrintable(answer["message"].toString()));
        QCOMPARE(counts(), before);
    }

    // Makes the write of the idempotency key fail, by which time the order, its items and the
    // stock changes should have been made, and checks that the database rolled all of it back with
    // the statement.
    void aFailureAtTheLastWriteLeavesNothing() {
        QVERIFY(m_db->exec("CREATE FUNCTION public.test_fail_last_write() RETURNS trigger LANGUAGE plpgsql AS "
                           "$$ BEGIN RAISE EXCEPTION 'injected'; END $$").ok);
        // The insert of the key is where the failure is injected, so the trigger stands in the way
        // of every sale until it is dropped.
        QVERIFY(m_db->exec("CREATE TRIGGER test_fail_last_write BEFORE INSERT ON app_private.idempotency "
                           "FOR EACH ROW EXECUTE FUNCTION public.test_fail_last_write()").ok);
        SaleCall call;
        call.lines = {line(m_coffee, 1, 35000), line(m_cake, 1, 20000)};
        call.expectedTotal = 55000.0;
        const QList<qint64> before = counts();
        // Read separately because counts() sees rows and not quantities: a stock change left
        // behind would otherwise go unnoticed.
        const double beans = m_db->exec("SELECT stock_qty FROM products WHERE id = $1", {m_beans}).scalar().toDouble();
        // Called directly and not through sale(), which returns just the answer; here the database
        // error itself is needed to prove that the injected failure was the one that struck.
        const PgResult r = m_db->execAs("authenticated", PgClaims::store(m_cashier.id, m_store.id), kSaleSql,
                                        call.params(m_store.id));
        QVERIFY(!r.ok);
        QVERIFY(r.error.contains("injected"));
        // Has to go before the next sale, since storing any key fails while the trigger is in
        // place.
        m_db->exec("DROP TRIGGER test_fail_last_write ON app_private.idempotency");
        QCOMPARE(counts(), before);
        QCOMPARE(m_db->exec("SELECT stock_qty FROM products WHERE id = $1", {m_beans}).scalar().toDouble(), beans);
        // The same key then books normally.
        QVERIFY(sale(m_cashier, call)["success"].toBool());
    }

    // Twenty connections send the same key at once. One of them books the sale, and the others
    // must come back with that order's id instead of an error or a second order.
    void parallelCallsOfOneKeyBookOneOrder() {
        SaleCall call;
        call.lines = {line(m_water, 1, 10000)};
        call.expectedTotal = 10000.0;
        const QByteArray conninfo = m_pg.database.conninfo();
        const QList<qint64> before = counts();
        std::vector<std::thread> threads;
        // Sized before the threads start and not resized while they run, so each thread writes to
        // its own slot without a lock.
        std::vector<QString> orders(20);
        for (int i = 0; i < 20; ++i)
            threads.emplace_back([&, i] {
                // Each thread has its own connection; sharing one would put the calls in a queue
                // and there would be no race. The shared SaleCall is only read.
                PgSession db(conninfo);
                orders[i] = db.execAs("authenticated", PgClaims::store(m_cashier.id, m_store.id), kSaleSql,
                                      call.params(m_store.id))
                                .object()["data"]
                                .toObject()["order_id"]
                                .toString();
            });
        // The slots may be read once every thread has finished, which is why the checks wait until
        // after the joins.
        for (auto &t : threads) t.join();
        for (const QString &o : orders) QCOMPARE(o, orders[0]);
        // Twenty failed calls would also give twenty equal, empty ids; this check rules that out.
        QVERIFY(!orders[0].isEmpty());
        QCOMPARE(count("orders"), before[0] + 1);
        // The income must be booked once as well, or the money would be counted twice for one
        // order.
        QCOMPARE(count("finance_records"), before[2] + 1);
    }

    // The opposite of the test before it: each thread makes its own SaleCall and so its own key,
    // giving twenty separate sales that compete for the store's order counter.
    void parallelSalesGetDistinctNumbers() {
        const QByteArray conninfo = m_pg.database.conninfo();
        std::vector<std::thread> threads;
        std::vector<QString> numbers(20);
        for (int i = 0; i < 20; ++i)
            threads.emplace_back([&, i] {
                PgSession db(conninfo);
                SaleCall call;
                call.lines = {line(m_water, 1, 10000)};
                numbers[i] = db.execAs("authenticated", PgClaims::store(m_cashier.id, m_store.id), kSaleSql,
                                       call.params(m_store.id))
                                 .object()["data"]
                                 .toObject()["order_number"]
                                 .toString();
            });
        for (auto &t : threads) t.join();
        QSet<QString> distinct(numbers.begin(), numbers.end());
        QCOMPARE(distinct.size(), 20);
        // Needed beside the size check: nineteen numbers and one empty text from a failed call
        // would also make twenty distinct values.
        QVERIFY(!distinct.contains(QString()));
    }

    // The wallet holds 60000 and each till asks for 40000, so either sale fits alone but not both.
    // If the balance were checked without holding the customer's row, both could pass and leave
    // −20000.
    void twoTillsNeverOverdrawOneWallet() {
        const QString lan = customer(60000, 0);
        const QByteArray conninfo = m_pg.database.conninfo();
        std::vector<std::thread> threads;
        std::vector<QString> outcomes(2);
        for (int i = 0; i < 2; ++i)
            threads.emplace_back([&, i] {
                PgSession db(conninfo);
                SaleCall call;
                call.method = "wallet";
                call.customer = lan;
                call.lines = {line(m_cake, 2, 20000)};
                const QJsonObject a = db.execAs("authenticated", PgClaims::store(m_cashier.id, m_store.id), kSaleSql,
                                                call.params(m_store.id))
                                          .object();
                // A refusal is recorded by its code, so a till that fails for another reason does
                // not count as a short wallet.
                outcomes[i] = a["success"].toBool() ? "ok" : a["error_code"].toString();
            });
        for (auto &t : threads) t.join();
        // Either till may win, so the outcomes are sorted before comparing; the capital letters
        // sort before "ok".
        QStringList sorted{outcomes[0], outcomes[1]};
        sorted.sort();
        QCOMPARE(sorted, QStringList({"INSUFFICIENT_WALLET", "ok"}));
        // 60000 − 40000: one sale was taken, and the refused one took nothing.
        QCOMPARE(m_db->exec("SELECT real_balance FROM customers WHERE id = $1", {lan}).scalar().toDouble(), 20000.0);
    }

    // Two sales by one customer, first from the wallet and then in cash with points, check how the
    // bonus is shared out and how points are spent and earned.
    void walletSplitAndPoints() {
        const QString lan = customer(50000, 30000, 40);
        SaleCall wallet;
        wallet.method = "wallet";
        wallet.customer = lan;
        wallet.lines = {line(m_cake, 2, 20000)};
        const QJsonObject paid = sale(m_cashier, wallet)["data"].toObject();
        QCOMPARE(paid["wallet_bonus_used"].toDouble(), 6000.0);  // 15 % of 40000
        // The real balance pays what the capped bonus leaves: 40000 − 6000 = 34000.
        QCOMPARE(paid["wallet_real_used"].toDouble(), 34000.0);
        QCOMPARE(paid["loyalty_pts_earned"].toDouble(), 0.0);  // no points on the wallet
        SaleCall points;
        points.customer = lan;
        // Ten points take 10000 off the 35000 coffee, so a point is worth 1000 here and 25000
        // remains to be paid.
        points.points = 10;
        points.lines = {line(m_coffee, 1, 35000)};
        points.expectedTotal = 25000.0;
        const QJsonObject earned = sale(m_cashier, points)["data"].toObject();
        QVERIFY2(!earned.isEmpty(), "points sale refused");
        QCOMPARE(earned["total_amount"].toDouble(), 25000.0);
        // 25000 / 10000 is 2.5, and just the whole points count. They are earned on what was paid
        // after the discount, not on the 35000.
        QCOMPARE(earned["loyalty_pts_earned"].toDouble(), 2.0);  // 25000 / 10000
        // 40 held − 10 spent + 2 earned = 32; the wallet sale added none.
        QCOMPARE(m_db->exec("SELECT loyalty_pts FROM customers WHERE id = $1", {lan}).scalar().toDouble(), 32.0);
    }

    // Each row names one thing that changes between the sale and its retry and that would refuse a
    // new sale.
    void replayMeetsNoLaterRefusal_data() {
        QTest::addColumn<QString>("change");
        QTest::newRow("price changed") << "price";
        QTest::newRow("voucher expired") << "voucher";
        QTest::newRow("right removed") << "right";
    }
    void replayMeetsNoLaterRefusal() {
        QFETCH(QString, change);
        // A code per row, so that expiring the voucher in one row leaves the others as they were.
        const QString code = "REPLAY" + change.toUpper();
        m_db->exec("INSERT INTO coupons (store_id, code, discount_type, value) VALUES ($1, $2, 'fixed', 1000)",
                   {m_store.id, code});
        // A seller and a product of this row's own: the role and the price are changed below, and
        // the shared cashier and products are still needed by later tests.
        const PgFixture::Account seller = m_fx->account("Thu ngân " + change);
        QVERIFY(m_fx->addMember(m_store, seller, "Thu ngân"));
        const QString item = product("Trà " + change, 15000, 5000);
        SaleCall call;
        call.lines = {line(item, 1, 15000)};
        call.coupon = code;
        // The voucher's fixed 1000 is also sent as the discount, and 15000 − 1000 gives the
        // expected 14000.
        call.discount = 1000;
        call.expectedTotal = 14000.0;
        const QJsonObject first = sale(seller, call);
        QVERIFY2(first["success"].toBool(), qPrintable(QJsonDocument(first).toJson()));
        if (change == "price") m_db->exec("UPDATE products SET sell_price = 18000 WHERE id = $1", {item});
        if (change == "voucher")
            m_db->exec("UPDATE coupons SET end_date = now() - interval '1 hour' WHERE code = $1", {code});
        // "Kho" is the role that refusalsWriteNothing shows cannot sell.
        if (change == "right")
            m_db->exec("UPDATE store_members SET role = 'Kho' WHERE store_id = $1 AND user_id = $2", {m_store.id, seller.id});
        // The same key has to be looked up before prices, vouchers and rights are checked.
        // Otherwise a till repeating a sale already booked would be told that it failed, and the
        // customer might be charged again.
        const QJsonObject again = sale(seller, call);
        QCOMPARE(again["success"].toBool(), true);
        QCOMPARE(again["data"].toObject()["order_id"], first["data"].toObject()["order_id"]);
        QCOMPARE(again["data"].toObject()["is_replay"].toBool(), true);
    }

    // A cart that closes a session must hold what the kitchen was sent, but may hold more. A
    // missing sent line is refused; an extra line is sold along with the rest.
    void aSessionWithAnUnsentLinePasses() {
        const QString table = m_db->exec("INSERT INTO ban_dining_tables (store_id, name) VALUES ($1, 'Mang đi') "
                                         "RETURNING id::text", {m_store.id}).scalar().toString();
        const QString session = m_db->exec("INSERT INTO ban_sessions (store_id, table_id) VALUES ($1, $2) RETURNING id::text",
                                           {m_store.id, table}).scalar().toString();
        // The coffee is marked 'da_gui' and must appear in the cart. The cake is marked 'huy' and
        // is not asked for: the accepted cart below leaves it out.
        QVERIFY(m_db->exec("INSERT INTO ban_session_items (store_id, session_id, product_id, product_name, unit_price, "
                           "quantity, kitchen_status) VALUES ($1, $2, $3, 'Cà phê', 35000, 1, 'da_gui'), "
                           "($1, $2, $4, 'Bánh', 20000, 1, 'huy')",
                           {m_store.id, session, m_coffee, m_cake}).ok);
        SaleCall changed;
        changed.sessions = {session};
        changed.lines = {line(m_water, 1, 10000)};  // the sent coffee is missing
        QCOMPARE(sale(m_cashier, changed)["error_code"].toString(), QString("SESSION_CART_CHANGED"));
        // A new key for the corrected cart. That it succeeds also shows that the refusal above
        // left the session open.
        SaleCall call;
        call.sessions = {session};
        call.lines = {line(m_coffee, 1, 35000), line(m_water, 2, 10000)};  // plus a line never sent
        const QJsonObject paid = sale(m_cashier, call);
        QVERIFY2(paid["success"].toBool(), qPrintable(QJsonDocument(paid).toJson()));
        QCOMPARE(m_db->exec("SELECT status FROM ban_sessions WHERE id = $1", {session}).scalar().toString(), QString("closed"));
        // The session is tied to the order that paid for it.
        QCOMPARE(m_db->exec("SELECT order_id::text FROM ban_session_orders WHERE session_id = $1", {session}).scalar().toString(),
                 paid["data"].toObject()["order_id"].toString());
        // Replayed after its own sale closed the session.
        QCOMPARE(sale(m_cashier, call)["data"].toObject()["is_replay"].toBool(), true);
    }

    // The counter refuses to take a paused or sold-out product into the cart; a sale sent
    // without the screen is refused the same way, with the screen's words, and books nothing.
    void pausedOrSoldOutProductIsNotSold_data() {
        // Stock counts just when the minimum is above 0, so an untracked product at zero is still
        // sold. An empty message marks the rows that must be booked.
        QTest::addColumn<bool>("available");
        QTest::addColumn<double>("stock");
        QTest::addColumn<double>("minStock");
        QTest::addColumn<QString>("message");
        QTest::newRow("paused") << false << 10.0 << 0.0 << "Chè đậu đang tạm ngưng bán";
        // When both reasons apply, the pause is the one reported.
        QTest::newRow("paused and sold out") << false << 0.0 << 2.0 << "Chè đậu đang tạm ngưng bán";
        QTest::newRow("sold out") << true << 0.0 << 2.0 << "Chè đậu đã hết hàng";
        QTest::newRow("below nothing") << true << -1.0 << 2.0 << "Chè đậu đã hết hàng";
        QTest::newRow("untracked at nothing") << true << 0.0 << 0.0 << "";
        QTest::newRow("tracked with stock left") << true << 1.0 << 2.0 << "";
    }
    void pausedOrSoldOutProductIsNotSold() {
        QFETCH(bool, available);
        QFETCH(double, stock);
        QFETCH(double, minStock);
        QFETCH(QString, message);
        const QString dessert = product("Chè đậu", 15000, 5000, "ly", minStock, "purchased", stock);
        QVERIFY(m_db->exec("UPDATE products SET is_available = $2 WHERE id = $1", {dessert, available}).ok);
        SaleCall call;
        // The water comes first and is in order, so a refusal at the second line has to leave
        // nothing of the first behind.
        call.lines = {line(m_water, 1, 10000), line(dessert, 1, 15000)};
        call.expectedTotal = 25000.0;
        const QList<qint64> before = counts();
        const QJsonObject answer = sale(m_cashier, call);
        if (message.isEmpty()) {
            QVERIFY2(answer["success"].toBool(), qPrintable(QJsonDocument(answer).toJson()));
            return;
        }
        QCOMPARE(answer["success"].toBool(), false);
        QCOMPARE(answer["error_code"].toString(), QString("PRODUCT_NOT_AVAILABLE"));
        QCOMPARE(answer["message"].toString(), message);
        QCOMPARE(counts(), before);
        // The owner is held to the same menu.
        SaleCall owner = call;
        // The copy still carries the cashier's key; a new one makes this a sale of its own and not
        // a retry.
        owner.key = newKey();
        QCOMPARE(sale(m_owner, owner)["error_code"].toString(), QString("PRODUCT_NOT_AVAILABLE"));
    }

    // What the kitchen already has of a cart's session was taken while it was on sale; a pause
    // or the last portion sold elsewhere since does not leave it unpayable.
    void aSentLineIsPaidAfterItsProductIsPaused() {
        // Tracked through its minimum of 2, with one portion left, so setting the stock to 0 below
        // makes it sold out and not merely untracked.
        const QString dessert = product("Chè bưởi", 15000, 5000, "ly", 2, "purchased", 1);
        const QString table = m_db->exec("INSERT INTO ban_dining_tables (store_id, name) VALUES ($1, 'Mang đi 2') "
                                         "RETURNING id::text", {m_store.id}).scalar().toString();
        const QString session = m_db->exec("INSERT INTO ban_sessions (store_id, table_id) VALUES ($1, $2) RETURNING id::text",
                                           {m_store.id, table}).scalar().toString();
        QVERIFY(m_db->exec("INSERT INTO ban_session_items (store_id, session_id, product_id, product_name, unit_price, "
                           "quantity, kitchen_status) VALUES ($1, $2, $3, 'Chè bưởi', 15000, 1, 'da_gui')",
                           {m_store.id, session, dessert}).ok);
        // Paused and sold out together, after the kitchen's line was recorded, so both reasons for
        // refusal apply at once.
        QVERIFY(m_db->exec("UPDATE products SET is_available = false, stock_qty = 0 WHERE id = $1", {dessert}).ok);
        // The same cart without the session is refused, which shows that the sent line is what
        // lets the next call through.
        SaleCall unsent;
        unsent.lines = {line(dessert, 1, 15000)};
        QCOMPARE(sale(m_cashier, unsent)["error_code"].toString(), QString("PRODUCT_NOT_AVAILABLE"));
        SaleCall call;
        call.sessions = {session};
        call.lines = {line(dessert, 1, 15000)};
        const QJsonObject paid = sale(m_cashier, call);
        QVERIFY2(paid["success"].toBool(), qPrintable(QJsonDocument(paid).toJson()));
    }

    // Checks the border between stores in three ways: selling under another store's name, reading
    // its orders and items directly, and selling a product that belongs elsewhere.
    void anotherStoreNeitherSellsNorReads() {
        SaleCall call;
        call.lines = {line(m_water, 1, 10000)};
        // B's owner with a token of B, naming A's store.
        const PgResult r = m_db->execAs("authenticated", PgClaims::store(m_otherOwner.id, m_other.id), kSaleSql,
                                        call.params(m_store.id));
        QCOMPARE(r.object()["error_code"].toString(), QString("PERMISSION_DENIED"));
        // Earlier tests booked orders in store A, so a count of 0 means that the rows are hidden
        // from this account, not that there are none. A plain SELECT is used because the tables
        // have to hold this border without help from the sale function.
        const PgResult reads = m_db->execAs("authenticated", PgClaims::store(m_otherOwner.id, m_other.id),
                                            "SELECT count(*) FROM orders WHERE store_id = $1", {m_store.id});
        QCOMPARE(reads.scalar().toInteger(), qint64(0));
        const PgResult items = m_db->execAs("authenticated", PgClaims::store(m_otherOwner.id, m_other.id),
                                            "SELECT count(*) FROM order_items WHERE store_id = $1", {m_store.id});
        QCOMPARE(items.scalar().toInteger(), qint64(0));
        // B's own product sold in A's store is not found there.
        const QString bProduct = m_db->exec("INSERT INTO products (store_id, name, sell_price) VALUES ($1, 'B', 1000) "
                                            "RETURNING id::text", {m_other.id}).scalar().toString();
        // The cashier may sell in store A and the price is right, so the product's store is the
        // one thing left to refuse.
        SaleCall foreign;
        foreign.lines = {line(bProduct, 1, 1000)};
        QCOMPARE(sale(m_cashier, foreign)["error_code"].toString(), QString("PRODUCT_NOT_FOUND"));
    }
};

QTEST_GUILESS_MAIN(TestSqlPosSale)
#include "test_sql_pos_sale.moc"
