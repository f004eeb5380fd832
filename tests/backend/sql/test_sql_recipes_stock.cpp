/*
 * Exercises the recipe, production and stock functions of the database over a PostgreSQL sandbox,
 * checking both the JSON answers and the rows left behind. Most fixtures are inserted through
 * m_db->exec, while the calls under test run as the role "authenticated" with the claims of one
 * account in one store. initTestCase has to succeed first, because it fills the accounts and the
 * two stores that the slots share. The slots make their own products, so stock and movement counts
 * taken per product do not mix between tests. Database functions that must agree with the device
 * are compared with the C++ ones from recipe_units.h, and races are played out with one session
 * per thread.
 */
#include <QtTest>

#include <QJsonDocument>
#include <QRandomGenerator>
#include <QUuid>
#include <thread>
#include <vector>

#include "core/utils/recipe_units.h"
#include "core/utils/decimal_ratio.h"
#include "tests/support/pg/pg_claims.h"
#include "tests/support/pg/pg_sandbox.h"

namespace {

// The form without braces is also how PostgreSQL prints a uuid, so an id made here can be compared
// as text with one read back.
QString newId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }
// A value that is neither array nor object prints as {}, because toObject() yields an empty object
// for it.
QString json(const QJsonValue &v) {
    return QString::fromUtf8(v.isArray() ? QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact)
                                         : QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
}
// The needed quantity is divided by the yield factor, so the default of 1 adds nothing, while 400
// g at 0.8 takes 500 g from stock.
QJsonObject ingredientLine(const QString &ingredient, double qty, const QString &unit, double yield = 1) {
    return {{"ingredient_id", ingredient}, {"quantity", qty}, {"unit", unit}, {"yield_factor", yield}};
}

}  // namespace

// Recipes saved whole, production completed once, and the hand-made stock changes (adjustment,
// waste, count) each moving stock and ledger together once, in the caller's store only.
class TestSqlRecipesStock : public QObject {
    Q_OBJECT

    PgSandbox m_pg;
    // Both pointers lead into m_pg, which is declared above them so that it is built before its
    // parts are addressed. Only the pointers are const, not what they point to, which lets const
    // helpers such as stock() run queries.
    PgSession *const m_db = &m_pg.db;
    PgFixture *const m_fx = &m_pg.fx;
    // Filled in initTestCase. The keeper and the cashier are members of m_store with different
    // roles; m_otherOwner owns m_other and serves as the outsider in the refusal tests.
    PgFixture::Account m_owner, m_keeper, m_cashier, m_otherOwner;
    PgFixture::Store m_store, m_other;

    // Inserts a product and returns its id as text; without a store it lands in m_store. An empty
    // unit is saved as NULL. The opening stock is written straight into stock_qty and leaves no
    // ledger row, which the tests expecting zero movements depend on.
    QString product(const QString &name, const QString &unit, double stock, const QString &type = "ingredient",
                    double cost = 0, double rate = 0, const QString &conversionUnit = "",
                    const PgFixture::Store *store = nullptr) {
        return m_db
            ->exec("INSERT INTO products (store_id, name, unit, stock_qty, product_type, cost_price, conversion_rate, "
                   "conversion_unit) VALUES ($1, $2, nullif($3, ''), $4, $5, $6, $7, $8) RETURNING id::text",
                   {(store ? *store : m_store).id, name, unit, stock, type, cost, rate, conversionUnit})
            .scalar()
            .toString();
    }
    // The numeric is cast to float8 to arrive as a double. QCOMPARE allows doubles a tiny relative
    // difference, so results such as -2.123 can be compared directly.
    double stock(const QString &product) const {
        return m_db->exec("SELECT stock_qty::float8 FROM products WHERE id = $1", {product}).scalar().toDouble();
    }
    // Leaving the reason out counts movements of whatever reason, which is how a test shows that
    // nothing at all was written for a product.
    qint64 movements(const QString &product, const QString &reason = QString()) const {
        return m_db
            ->exec("SELECT count(*) FROM stock_movements WHERE product_id = $1 AND ($2 = '' OR reason = $2)",
                   {product, reason})
            .scalar()
            .toInteger();
    }
    // The ledger of a product adds up to its stock (every product starts from its opening stock).
    double ledgerSum(const QString &product) const {
        // Adds up movements only and gives 0 when there are none. The opening quantity has no row:
        // cream that opens at 0.2 and loses 0.5 twice sums to -1.0 here.
        return m_db->exec("SELECT coalesce(sum(delta), 0)::float8 FROM stock_movements WHERE product_id = $1", {product})
            .scalar()
            .toDouble();
    }
    // The store argument decides only the claims, not the function's arguments. A test can
    // therefore claim one store and name another in p_store_id, which is how the cross-store
    // refusals are provoked.
    QJsonObject rpc(const PgFixture::Account &who, const QString &function, const QJsonObject &args,
                    const PgFixture::Store *store = nullptr) const {
        const PgResult r = m_db->rpcAs("authenticated", PgClaims::store(who.id, (store ? *store : m_store).id),
                                       function, args);
        // QVERIFY returns without a value, so it cannot be used in a helper that returns an
        // object. An SQL error is logged here and left to the caller's check of the answer.
        if (!r.ok) qWarning() << function << r.error;
        return r.object();
    }
    // Puts the same store into the claims and into p_store_id, and fixes the serving at 1 "phần".
    // Tests that need the two stores to differ, or another serving size, call rpc() themselves.
    QJsonObject saveRecipe(const PgFixture::Account &who, const QString &id, const QString &name, const QJsonArray &lines,
                           const QJsonValue &posProduct = QJsonValue::Null, const PgFixture::Store *store = nullptr) {
        return rpc(who, "save_recipe_v1",
                   {{"p_store_id", (store ? *store : m_store).id}, {"p_recipe_id", id}, {"p_name", name},
                    {"p_description", QJsonValue::Null}, {"p_category", QJsonValue::Null}, {"p_serving_size", 1},
                    {"p_serving_unit", "phần"}, {"p_pos_product_id", posProduct}, {"p_lines", lines}},
                   store);
    }
    QJsonArray storedLines(const QString &recipe) const {
        // Sorted by sort_order, so the array index is the line's position. The coalesce turns a
        // recipe without lines into an empty array instead of null.
        return m_db
            ->exec("SELECT coalesce(jsonb_agg(jsonb_build_object('ingredient_id', ingredient_id, 'quantity', quantity, "
                   "'unit', unit, 'sort_order', sort_order) ORDER BY sort_order), '[]') FROM recipe_ingredients "
                   "WHERE recipe_id = $1",
                   {recipe})
            .scalar()
            .toArray();
    }
    // The quantity is the number of batches: an order for 2 doubles each line of the recipe. The
    // row is inserted without any account's claims and belongs to m_store, and the status may be
    // set freely, so a test can start from a cancelled order.
    QString order(const QString &recipe, double qty, const QString &status = "pending") {
        return m_db
            ->exec("INSERT INTO production_orders (store_id, recipe_id, recipe_name, quantity, status) "
                   "VALUES ($1, $2, 'Lệnh', $3, $4) RETURNING id::text",
                   {m_store.id, recipe, qty, status})
            .scalar()
            .toString();
    }

private Q_SLOTS:
    // QtTest runs this before the other slots and skips them if it fails, so they can use the
    // accounts and stores without checking them again.
    void initTestCase() {
        QVERIFY2(m_pg.isReady(), qPrintable(m_pg.error()));
        m_owner = m_fx->account("Chủ");
        m_keeper = m_fx->account("Thủ kho Bình");
        m_cashier = m_fx->account("Thu ngân An");
        m_otherOwner = m_fx->account("Chủ B");
        m_store = m_fx->store(m_owner, "Quán A");
        m_other = m_fx->store(m_otherOwner, "Quán B");
        QVERIFY(m_store.ok() && m_other.ok());
        // The role name matters beyond this line: theQuantityRightDecidesTheAdjustment writes
        // permission settings for the role "Thủ kho" and expects them to apply to this member.
        QVERIFY(m_fx->addMember(m_store, m_keeper, "Thủ kho"));
        QVERIFY(m_fx->addMember(m_store, m_cashier, "Thu ngân"));
    }

    // Quantities and costs --------------------------------------------------------------------

    void thousandRandomLinesCostAlikeOnBothSides() {
        // The list mixes weights, volumes, units such as "hộp", and spellings with capitals or
        // surrounding spaces. Both sides must therefore agree on how a unit is read, not only on
        // the arithmetic.
        static const QStringList units{"g", "kg", "ml", "lít", "hộp", "muỗng", "gói", "Gram", " KÝ "};
        // The fixed seed gives the same thousand lines on each run, so a mismatch can be
        // reproduced.
        QRandomGenerator random(31);
        // Draws a whole number from 1 to maxWhole × scale, the + 1 being there because the upper
        // bound of bounded() is exclusive, and divides it by scale. So decimal(1, 2) lies between
        // 0.01 and 1.00 and never gives zero. The multiplication is widened to 128 bits before the
        // division.
        auto decimal = [&](int maxWhole, int decimals) {
            qint64 scale = 1;
            for (int i = 0; i < decimals; ++i) scale *= 10;
            const qint64 raw = random.bounded(qint64(1), qint64(maxWhole) * scale + 1);
            return *decimalFromRatio(__int128(raw) * Decimal::kScale, scale);
        };
        QJsonArray lines;
        // These lists and the lines array grow in step, so index i means the same line in each of
        // them and later in the server's answer.
        QList<qint64> deviceCosts;
        QList<QString> deviceQtys;
        for (int i = 0; i < 1000; ++i) {
            const Decimal qty = decimal(2000, 3);
            // About a quarter of the lines carry a default-constructed yield instead of one from
            // 0.01 to 1, so that value must be treated alike on both sides too.
            const Decimal yield = random.bounded(4) == 0 ? Decimal() : decimal(1, 2);
            const Decimal batches = decimal(20, 2);
            const QString recipeUnit = units[random.bounded(units.size())];
            const QString stockUnit = units[random.bounded(units.size())];
            // Half of the lines get a conversion unit with a rate, the rest neither. As the units
            // are drawn independently, many lines pair units that do not match, and both sides
            // must then fall back in the same way.
            const bool converts = random.bounded(2) == 0;
            const QString conversionUnit = converts ? units[random.bounded(units.size())] : QString();
            const Decimal rate = converts ? decimal(1000, 2) : Decimal();
            const Decimal cost = decimal(500000, random.bounded(3));
            // The cost is that of the line in one batch; only the quantity below is multiplied by
            // the number of batches.
            deviceCosts << *recipeLineCost(qty, yield, recipeUnit, stockUnit, conversionUnit, rate, cost);
            deviceQtys << recipeLineStockQty(qty, yield, batches, recipeUnit, stockUnit, conversionUnit, rate)->toString();
            // The decimals travel as strings and are cast to numeric in the query. As JSON numbers
            // they would pass through a double and could lose digits before the comparison.
            lines.append(QJsonObject{{"qty", qty.toString()},       {"yield", yield.toString()},
                                     {"batches", batches.toString()}, {"recipe_unit", recipeUnit},
                                     {"stock_unit", stockUnit},    {"conversion_unit", conversionUnit},
                                     {"rate", rate.toString()},     {"cost", cost.toString()}});
        }
        // All lines go through one query. WITH ORDINALITY numbers the elements and ORDER BY n
        // keeps that order in the aggregate, without which server[i] need not belong to lines[i].
        // The quantity is returned as text for the same reason that it is sent as text.
        const PgResult r = m_db->exec(
            "SELECT jsonb_agg(jsonb_build_array("
            "app.recipe_line_cost((e->>'qty')::numeric, (e->>'yield')::numeric, e->>'recipe_unit', e->>'stock_unit', "
            "(e->>'rate')::numeric, e->>'conversion_unit', (e->>'cost')::numeric), "
            "app.recipe_line_qty((e->>'qty')::numeric, (e->>'yield')::numeric, (e->>'batches')::numeric, "
            "e->>'recipe_unit', e->>'stock_unit', (e->>'rate')::numeric, e->>'conversion_unit')::text) ORDER BY n) "
            "FROM jsonb_array_elements($1::jsonb) WITH ORDINALITY AS l (e, n)",
            {json(lines)});
        QVERIFY2(r.ok, qPrintable(r.error));
        const QJsonArray server = r.scalar().toArray();
        QCOMPARE(server.size(), 1000);
        for (int i = 0; i < 1000; ++i) {
            const QJsonArray pair = server[i].toArray();
            QVERIFY2(pair[0].toInteger() == deviceCosts[i],
                     qPrintable(json(lines[i]) + " server " + QString::number(pair[0].toInteger()) + " device " +
                                QString::number(deviceCosts[i])));
            // Quantities are compared as parsed decimals rather than as text, so a difference in
            // trailing zeros alone, such as 0.5 against 0.500, is no failure. Costs above are
            // whole numbers and must match exactly.
            QVERIFY2(Decimal::parse(pair[1].toString()) == Decimal::parse(deviceQtys[i]),
                     qPrintable(json(lines[i]) + " server " + pair[1].toString() + " device " + deviceQtys[i]));
        }
    }

    // Pins the server's arithmetic to worked numbers. The random comparison shows only that both
    // sides agree, and would also pass if they shared a mistake.
    void namedCostsOnTheServer() {
        // 40 g at a yield of 0.8 needs 50 g, which is 0.05 kg, and at 200,000 per kg costs 10,000.
        QCOMPARE(m_db->exec("SELECT app.recipe_line_cost(40, 0.8, 'g', 'kg', 0, '', 200000)").scalar().toInteger(), 10000);
        // A box holds 500 g, so 0.3 g is 0.0006 of a box; at 33,333 a box that is 19.9998, rounded
        // to 20.
        QCOMPARE(m_db->exec("SELECT app.recipe_line_cost(0.3, 1, 'g', 'hộp', 500, 'g', 33333)").scalar().toInteger(), 20);
        // The half case: -0.5 rounds away from zero to -1, not up to 0. The third argument is the
        // number of decimals, as the next check shows with six.
        QCOMPARE(m_db->exec("SELECT app.round_ratio(-1, 2, 0)::text").scalar().toString(), QString("-1"));
        QCOMPARE(m_db->exec("SELECT app.round_ratio(1, 3, 6)::text").scalar().toString(), QString("0.333333"));
    }

    // Asks app.sale_stock_deltas what selling two portions would take, without making a sale. Two
    // times 150 g of beef is 0.3 kg, returned as -0.3 in the product's own unit. The line of -1 kg
    // must give no row at all, since counting it would put 2 kg of herbs back into stock.
    void aNegativeLineTakesNothingInASale() {
        const QString dish = product("Phở", "tô", 0, "finished");
        const QString beef = product("Bò", "kg", 10);
        const QString herbs = product("Rau", "kg", 10);
        const QString recipe = m_db->exec("INSERT INTO recipes (store_id, name, pos_product_id) VALUES ($1, 'Phở', $2) "
                                          "RETURNING id::text",
                                          {m_store.id, dish})
                                   .scalar()
                                   .toString();
        // No yield factor is given, so the column default applies; the expected 0.3 kg holds only
        // if that default adds no loss.
        QVERIFY(m_db->exec("INSERT INTO recipe_ingredients (recipe_id, ingredient_id, quantity, unit) "
                           "VALUES ($1, $2, 150, 'g'), ($1, $3, -1, 'kg')",
                           {recipe, beef, herbs})
                    .ok);
        const QJsonArray deltas = m_db->exec("SELECT jsonb_agg(jsonb_build_array(product_id, delta)) "
                                             "FROM app.sale_stock_deltas($1, $2, 2)",
                                             {m_store.id, dish})
                                      .scalar()
                                      .toArray();
        QCOMPARE(deltas.size(), 1);
        QCOMPARE(deltas[0].toArray()[0].toString(), beef);
        QCOMPARE(deltas[0].toArray()[1].toDouble(), -0.3);
    }

    // Recipes ---------------------------------------------------------------------------------

    void aSaveKeepsTheLineOrderAndAResentCreateStaysOne() {
        // Stocked by the box but used by the gram: one "hộp" converts to 380 g.
        const QString a = product("Sữa", "hộp", 5, "ingredient", 0, 380, "g");
        const QString b = product("Đường", "kg", 5);
        const QString c = product("Trà", "kg", 5);
        const QString id = newId();
        // The order c, a, b differs from the order in which the products were created, so a save
        // that fell back to creation order would be noticed.
        const QJsonArray lines{ingredientLine(c, 10, "g"), ingredientLine(a, 30, "g"), ingredientLine(b, 0.02, "kg", 0.8)};
        // The second pass resends the same id and lines, as a device does when it missed the first
        // answer. It must succeed with the same recipe_id and leave one recipe with three lines,
        // not six.
        for (int i = 0; i < 2; ++i) {
            const QJsonObject saved = saveRecipe(m_keeper, id, "Trà sữa", lines);
            QVERIFY2(saved["success"].toBool(), qPrintable(json(saved)));
            QCOMPARE(saved["data"].toObject()["recipe_id"].toString(), id);
        }
        QCOMPARE(m_db->exec("SELECT count(*) FROM recipes WHERE id = $1", {id}).scalar().toInteger(), 1);
        const QJsonArray stored = storedLines(id);
        QCOMPARE(stored.size(), 3);
        const QStringList expected{c, a, b};
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(stored[i].toObject()["ingredient_id"].toString(), expected[i]);
            QCOMPARE(stored[i].toObject()["sort_order"].toInt(), i);
        }
        // Positions start at 0, so sort_order 2 is the third line, the only one with a yield other
        // than 1. Read as text, it must come back exactly as 0.8.
        QCOMPARE(m_db->exec("SELECT yield_factor::text FROM recipe_ingredients WHERE recipe_id = $1 AND sort_order = 2",
                            {id})
                     .scalar()
                     .toString(),
                 QString("0.8"));
    }

    // A save is all or nothing: the new name, the removal of the old lines and the new lines take
    // effect together or not at all.
    void aFailingLastLineKeepsTheOldLines() {
        const QString a = product("Bột", "kg", 5);
        const QString id = newId();
        QVERIFY(saveRecipe(m_owner, id, "Bánh", {ingredientLine(a, 100, "g")})["success"].toBool());
        // The last line names an id that is no uuid: the insert fails after the delete.
        QJsonObject broken = ingredientLine(a, 5, "g");
        broken["ingredient_id"] = "khong-phai-uuid";
        // Two valid lines with other quantities stand before the broken one, so a save that kept
        // what it had written up to the error would show as extra lines or as a quantity other
        // than 100.
        const QJsonArray lines{ingredientLine(a, 200, "g"), ingredientLine(a, 300, "g"), broken};
        // Called through rpcAs rather than saveRecipe because the check below needs to see whether
        // the SQL itself failed.
        const PgResult r = m_db->rpcAs("authenticated", PgClaims::store(m_owner.id, m_store.id), "save_recipe_v1",
                                       {{"p_store_id", m_store.id}, {"p_recipe_id", id}, {"p_name", "Bánh mới"},
                                        {"p_description", QJsonValue::Null}, {"p_category", QJsonValue::Null},
                                        {"p_serving_size", 1}, {"p_serving_unit", "phần"},
                                        {"p_pos_product_id", QJsonValue::Null}, {"p_lines", lines}});
        // Either form of failure will do, a raised error or an answer without success; what counts
        // is the state checked next.
        QVERIFY(!r.ok || !r.object()["success"].toBool());
        const QJsonArray stored = storedLines(id);
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored[0].toObject()["quantity"].toDouble(), 100.0);
        QCOMPARE(m_db->exec("SELECT name FROM recipes WHERE id = $1", {id}).scalar().toString(), QString("Bánh"));
    }

    // The name is stored exactly as sent, with spaces neither trimmed nor refused. A refused save
    // must then leave both that name and the single old line as they were.
    void aBlankNameIsSavedAndBadLinesAreRefused() {
        const QString a = product("Muối", "kg", 5);
        const QString id = newId();
        QVERIFY(saveRecipe(m_owner, id, "   ", {ingredientLine(a, 1, "muỗng")})["success"].toBool());
        QCOMPARE(m_db->exec("SELECT name FROM recipes WHERE id = $1", {id}).scalar().toString(), QString("   "));
        // The call sends no flags, so a new recipe must come out active and not deleted by itself.
        QCOMPARE(m_db->exec("SELECT is_active AND NOT is_deleted FROM recipes WHERE id = $1", {id}).scalar().toBool(), true);

        // The three shapes that are refused: a quantity sent as a string, a line without a unit,
        // and an element that is not an object.
        const QList<QJsonArray> bad{
            {QJsonObject{{"ingredient_id", a}, {"quantity", "1"}, {"unit", "g"}}},
            {QJsonObject{{"ingredient_id", a}, {"quantity", 1}}},
            {QJsonValue("dòng")},
        };
        for (const QJsonArray &lines : bad) {
            // Uses the id of the saved recipe with a new name, so a refusal that came after the
            // update would be caught by the checks behind the loop.
            const QJsonObject refused = saveRecipe(m_owner, id, "Muối tiêu", lines);
            QCOMPARE(refused["error_code"].toString(), QString("INVALID_LINES"));
            QCOMPARE(refused["message"].toString(), QString("Dòng nguyên liệu không hợp lệ"));
        }
        QCOMPARE(storedLines(id).size(), 1);
        QCOMPARE(m_db->exec("SELECT name FROM recipes WHERE id = $1", {id}).scalar().toString(), QString("   "));
    }

    void recipesStayInTheirStore() {
        const QString mine = product("Cam", "kg", 5);
        const QString theirs = product("Chanh", "kg", 5, "ingredient", 0, 0, "", &m_other);
        const QString id = newId();
        // Another store's product is reported as not found, both as an ingredient here and as the
        // linked sale product below. Neither refusal uses up the id, which is saved successfully
        // further down.
        QCOMPARE(saveRecipe(m_owner, id, "Nước cam", {ingredientLine(theirs, 1, "kg")})["error_code"].toString(),
                 QString("PRODUCT_NOT_FOUND"));
        QCOMPARE(saveRecipe(m_owner, id, "Nước cam", {ingredientLine(mine, 1, "kg")}, theirs)["error_code"].toString(),
                 QString("PRODUCT_NOT_FOUND"));
        // A deleted product of the store may still be linked.
        m_db->exec("UPDATE products SET is_deleted = true WHERE id = $1", {mine});
        QVERIFY(saveRecipe(m_owner, id, "Nước cam", {ingredientLine(mine, 1, "kg")})["success"].toBool());
        // Store B's owner can neither write into A nor take A's recipe id over.
        QCOMPARE(saveRecipe(m_otherOwner, id, "Cướp", {}, QJsonValue::Null, &m_other)["error_code"].toString(),
                 QString("PERMISSION_DENIED"));
        // Goes through rpc() because the claims are for store B while p_store_id names store A;
        // saveRecipe would put the same store in both.
        QCOMPARE(rpc(m_otherOwner, "save_recipe_v1",
                     {{"p_store_id", m_store.id}, {"p_recipe_id", newId()}, {"p_name", "x"},
                      {"p_description", QJsonValue::Null}, {"p_category", QJsonValue::Null}, {"p_serving_size", 1},
                      {"p_serving_unit", "phần"}, {"p_pos_product_id", QJsonValue::Null}, {"p_lines", QJsonArray{}}},
                     &m_other)["error_code"]
                     .toString(),
                 QString("PERMISSION_DENIED"));
        // A cashier has no recipe rights.
        QCOMPARE(saveRecipe(m_cashier, newId(), "Thu ngân", {})["error_code"].toString(), QString("PERMISSION_DENIED"));
        // Nor can a line be pointed at another store's product directly.
        const PgResult direct = m_db->execAs("authenticated", PgClaims::store(m_owner.id, m_store.id),
                                             "UPDATE recipe_ingredients SET ingredient_id = $2 WHERE recipe_id = $1",
                                             {id, theirs});
        // The statement itself has to fail. An update that ran but matched no rows would still be
        // ok and would not satisfy this check.
        QVERIFY(!direct.ok);
    }

    // Production ------------------------------------------------------------------------------

    void aCompletionTakesEachLineOnceAndBooksTheOutput() {
        // The numbers are chosen to be traced by hand: each batch takes 400 g of flour at a yield
        // of 0.8 and 2 eggs, and makes 500 g of dough that is stocked in kg. Two batches are
        // ordered.
        const QString flour = product("Bột mì", "kg", 10, "ingredient", 20000);
        const QString eggs = product("Trứng", "quả", 30, "ingredient", 3000);
        const QString sugar = product("Đường", "kg", 10, "ingredient", 25000);
        const QString dough = product("Bột bánh", "kg", 1, "semi_finished", 30000);
        const QString recipe = newId();
        // Built by hand because the serving size, its unit and the linked product say what one
        // batch produces: 500 g, booked into the dough product.
        QJsonObject recipeArgs{{"p_store_id", m_store.id}, {"p_recipe_id", recipe}, {"p_name", "Bột bánh"},
                               {"p_description", QJsonValue::Null}, {"p_category", QJsonValue::Null},
                               {"p_serving_size", 500}, {"p_serving_unit", "g"}, {"p_pos_product_id", dough},
                               {"p_lines", QJsonArray{ingredientLine(flour, 400, "g", 0.8), ingredientLine(eggs, 2, "quả"),
                                                      ingredientLine(sugar, -1, "kg")}}};
        QVERIFY(rpc(m_keeper, "save_recipe_v1", recipeArgs)["success"].toBool());
        const QString id = order(recipe, 2);
        // Only the order id is passed; the product, amounts and costs are worked out by the
        // database from the order and its recipe.
        const QJsonObject done = rpc(m_keeper, "complete_production_order_v1", {{"p_order_id", id}});
        QVERIFY2(done["success"].toBool(), qPrintable(json(done)));
        QCOMPARE(done["already_completed"].toBool(), false);
        // Two batches of 500 g are 1,000 g, reported as 1 in the output product's own unit, kg.
        QCOMPARE(done["output_qty"].toDouble(), 1.0);
        QCOMPARE(done["output_unit"].toString(), QString("kg"));
        QCOMPARE(done["output_name"].toString(), QString("Bột bánh"));
        QCOMPARE(stock(flour), 9.0);  // 400 g ÷ 0.8 × 2
        // 30 eggs less 2 for each of 2 batches.
        QCOMPARE(stock(eggs), 26.0);
        QCOMPARE(stock(sugar), 10.0);  // the −1 line takes nothing
        QCOMPARE(movements(sugar), 0);
        QCOMPARE(movements(flour, "production"), 1);
        QCOMPARE(movements(eggs, "production"), 1);
        QCOMPARE(stock(dough), 2.0);
        // The output is booked under its own reason, so what production consumed and what it made
        // can be told apart in the ledger.
        QCOMPARE(movements(dough, "production_output"), 1);
        // 1 kg of flour at 20,000 and 4 eggs at 3,000: 32,000 for 1 kg of dough; the average moves
        // from 1 kg at 30,000 to 2 kg at 31,000.
        const QJsonObject costs = m_db->exec("SELECT jsonb_build_object('latest', cost_price_latest, 'avg', cost_price) "
                                             "FROM products WHERE id = $1",
                                             {dough})
                                      .object();
        QCOMPARE(costs["latest"].toDouble(), 32000.0);
        QCOMPARE(costs["avg"].toDouble(), 31000.0);
        const QJsonArray logs = m_db->exec("SELECT jsonb_agg(jsonb_build_array(ingredient_name, qty_used, unit, total_cost) "
                                           "ORDER BY ingredient_name) FROM production_logs WHERE production_order_id = $1",
                                           {id})
                                    .scalar()
                                    .toArray();
        // One log row for each ingredient really used; the sugar line with -1 leaves none. Sorting
        // by name puts flour first and eggs second.
        QCOMPARE(logs.size(), 2);
        QCOMPARE(logs[0].toArray()[0].toString(), QString("Bột mì"));
        // The log keeps the quantity in the recipe's unit, after the yield: 400 ÷ 0.8 × 2 = 1,000
        // g, although the stock moved by 1 kg.
        QCOMPARE(logs[0].toArray()[1].toDouble(), 1000.0);
        QCOMPARE(logs[0].toArray()[3].toDouble(), 20000.0);
        QCOMPARE(logs[1].toArray()[3].toDouble(), 12000.0);
        QCOMPARE(m_db->exec("SELECT status FROM production_orders WHERE id = $1", {id}).scalar().toString(), QString("done"));
        // Again: nothing more is written.
        const QJsonObject again = rpc(m_keeper, "complete_production_order_v1", {{"p_order_id", id}});
        // Repeating the call is answered with a flag, not an error, so a device that lost the
        // first answer can simply ask again.
        QCOMPARE(again["already_completed"].toBool(), true);
        QCOMPARE(stock(flour), 9.0);
        QCOMPARE(movements(flour), 1);
    }

    // An output kept in ml keeps its unit cost to 0.01 đ, so what is made from it costs what
    // went into it: 20,000 đ for 1,500 ml is 13.33 đ/ml, and 30 ml of it cost 400 đ (a whole
    // đồng per ml would give 13 and 390).
    void aProductionOutputKeepsItsUnitCostToTheCent() {
        const QString sugar = product("Đường cát", "kg", 5, "ingredient", 20000);
        // Opens with no stock, so there is no earlier cost to average with, and the latest and the
        // average cost must come out the same.
        const QString syrup = product("Siro đường", "ml", 0, "semi_finished");
        const QString drink = product("Trà chanh pha sẵn", "ly", 0, "semi_finished");
        const QString syrupRecipe = newId();
        // Not const, because the same arguments are reused for the drink's recipe, with only the
        // differing fields overwritten.
        QJsonObject args{{"p_store_id", m_store.id}, {"p_recipe_id", syrupRecipe}, {"p_name", "Siro đường"},
                         {"p_description", QJsonValue::Null}, {"p_category", QJsonValue::Null},
                         {"p_serving_size", 1500}, {"p_serving_unit", "ml"}, {"p_pos_product_id", syrup},
                         {"p_lines", QJsonArray{ingredientLine(sugar, 1, "kg")}}};
        QVERIFY(rpc(m_keeper, "save_recipe_v1", args)["success"].toBool());
        const QJsonObject made = rpc(m_keeper, "complete_production_order_v1", {{"p_order_id", order(syrupRecipe, 1)}});
        QVERIFY2(made["success"].toBool(), qPrintable(json(made)));
        QCOMPARE(stock(syrup), 1500.0);
        // The costs are read as text so that both decimals are checked exactly as stored.
        const QJsonObject costs = m_db->exec("SELECT jsonb_build_object('latest', cost_price_latest::text, "
                                             "'avg', cost_price::text) FROM products WHERE id = $1",
                                             {syrup})
                                      .object();
        QCOMPARE(costs["latest"].toString(), QString("13.33"));
        QCOMPARE(costs["avg"].toString(), QString("13.33"));

        const QString drinkRecipe = newId();
        args["p_recipe_id"] = drinkRecipe;
        args["p_name"] = "Trà chanh";
        args["p_serving_size"] = 1;
        args["p_serving_unit"] = "ly";
        args["p_pos_product_id"] = drink;
        // Feeds the output of the first production into the second, which is where a unit cost
        // rounded too early would show up.
        args["p_lines"] = QJsonArray{ingredientLine(syrup, 30, "ml")};
        QVERIFY(rpc(m_keeper, "save_recipe_v1", args)["success"].toBool());
        const QString id = order(drinkRecipe, 1);
        QVERIFY(rpc(m_keeper, "complete_production_order_v1", {{"p_order_id", id}})["success"].toBool());
        // 30 ml at 13.33 is 399.9, and the log must hold it as 400.
        QCOMPARE(m_db->exec("SELECT total_cost::float8 FROM production_logs WHERE production_order_id = $1", {id})
                     .scalar()
                     .toDouble(),
                 400.0);
        // The order makes a single glass, so the whole 400 becomes its unit cost.
        QCOMPARE(m_db->exec("SELECT cost_price_latest::text FROM products WHERE id = $1", {drink}).scalar().toString(),
                 QString("400.00"));
    }

    void twentyParallelCompletionsWriteOneSet() {
        // Four batches of 250 ml are one litre, so a single completion takes the stock from 50 to
        // 49, and each extra one would take another litre.
        const QString milk = product("Sữa tươi", "lít", 50);
        const QString recipe = newId();
        QVERIFY(saveRecipe(m_keeper, recipe, "Sữa chua", {ingredientLine(milk, 250, "ml")})["success"].toBool());
        const QString id = order(recipe, 4);
        const QByteArray conninfo = m_pg.database.conninfo();
        std::vector<std::thread> threads;
        // One slot per thread, sized before the threads start, so each writes only its own element
        // and no lock is needed. 1 means this call completed the order, 0 that it was already
        // completed, and -1 that the call failed.
        std::vector<int> fresh(20, -1);
        for (int i = 0; i < 20; ++i)
            threads.emplace_back([&, i] {
                // Each thread opens its own session, so the calls are separate connections that
                // can really overlap in the database. Sharing m_db would put them all on one
                // connection.
                PgSession db(conninfo);
                const QJsonObject a = db.rpcAs("authenticated", PgClaims::store(m_keeper.id, m_store.id),
                                               "complete_production_order_v1", {{"p_order_id", id}})
                                          .object();
                fresh[i] = a["success"].toBool() ? (a["already_completed"].toBool() ? 0 : 1) : -1;
            });
        // The joins come before the checks because a failing QCOMPARE returns at once, and
        // destroying a thread that is still joinable ends the process.
        for (auto &t : threads) t.join();
        // Exactly one call did the work and 19 found it done. Together that makes 20, so none
        // failed either.
        QCOMPARE(std::count(fresh.begin(), fresh.end(), 1), 1);
        QCOMPARE(std::count(fresh.begin(), fresh.end(), 0), 19);
        QCOMPARE(stock(milk), 49.0);
        QCOMPARE(movements(milk), 1);
        QCOMPARE(m_db->exec("SELECT count(*) FROM production_logs WHERE production_order_id = $1", {id}).scalar().toInteger(),
                 1);
    }

    void cancelledOrForeignOrdersAndClientDoneAreRefused() {
        const QString salt = product("Muối hạt", "kg", 5);
        const QString recipe = newId();
        QVERIFY(saveRecipe(m_keeper, recipe, "Muối", {ingredientLine(salt, 100, "g")})["success"].toBool());
        const QString cancelled = order(recipe, 1, "cancelled");
        const QJsonObject refused = rpc(m_keeper, "complete_production_order_v1", {{"p_order_id", cancelled}});
        QCOMPARE(refused["success"].toBool(), false);
        // The refusal must have no message key at all, which contains() tells apart from an empty
        // message.
        QVERIFY(!refused.contains("message"));
        QCOMPARE(stock(salt), 5.0);
        // Store B cannot complete A's order.
        const QString pending = order(recipe, 1);
        // The claims are the outsider's own valid ones for store B, so what is refused is the
        // reach into another store's order. The stock check after it shows that nothing was
        // consumed.
        const QJsonObject foreign = rpc(m_otherOwner, "complete_production_order_v1", {{"p_order_id", pending}}, &m_other);
        QCOMPARE(foreign["success"].toBool(), false);
        QVERIFY(!foreign.contains("message"));
        QCOMPARE(stock(salt), 5.0);
        // A device setting "done" itself, or reopening a cancelled order, is refused.
        const PgResult done = m_db->execAs("authenticated", PgClaims::store(m_owner.id, m_store.id),
                                           "UPDATE production_orders SET status = 'done' WHERE id = $1", {pending});
        QVERIFY(!done.ok);
        // 42501 is PostgreSQL's code for insufficient privilege, so the update must be refused as
        // a matter of rights and not for some other error.
        QCOMPARE(done.sqlState, QString("42501"));
        const PgResult reopen = m_db->execAs("authenticated", PgClaims::store(m_owner.id, m_store.id),
                                             "UPDATE production_orders SET status = 'pending' WHERE id = $1", {cancelled});
        QVERIFY(!reopen.ok);
        // The same rule for inserts: an order cannot be born as done, which would skip the
        // completion and its stock movements.
        const PgResult inserted = m_db->execAs("authenticated", PgClaims::store(m_owner.id, m_store.id),
                                               "INSERT INTO production_orders (store_id, recipe_name, quantity, status) "
                                               "VALUES ($1, 'x', 1, 'done')",
                                               {m_store.id});
        QVERIFY(!inserted.ok);
        // Leaves the status to its default, unlike the insert above, so this one is about the
        // quantity of zero.
        const PgResult zero = m_db->execAs("authenticated", PgClaims::store(m_owner.id, m_store.id),
                                           "INSERT INTO production_orders (store_id, recipe_name, quantity) "
                                           "VALUES ($1, 'x', 0)",
                                           {m_store.id});
        QVERIFY(!zero.ok);
        const PgResult moved = m_db->execAs("authenticated", PgClaims::store(m_owner.id, m_store.id),
                                            "UPDATE production_orders SET status = 'in_progress' WHERE id = $1", {pending});
        // The counterpart to the refusals: a device may still move a pending order on to
        // in_progress. The affected count is checked as well, because an update that matched no
        // visible row would also report ok.
        QVERIFY2(moved.ok && moved.affected == 1, qPrintable(moved.error));
    }

    // Adjustment ------------------------------------------------------------------------------

    void anAdjustmentPastTheStockGoesBelowZeroOnceAndReplays() {
        // The delta is rounded to three decimals before use, so -5.12345 becomes -5.123, and 3 -
        // 5.123 gives -2.123. Going below zero is allowed.
        const QString water = product("Nước", "chai", 3, "purchased");
        const QString movement = newId();
        const QJsonObject args{{"p_store_id", m_store.id}, {"p_movement_id", movement}, {"p_product_id", water},
                               {"p_delta", -5.12345}, {"p_reason", "damaged"}};
        const QJsonObject first = rpc(m_keeper, "adjust_stock_v1", args);
        QVERIFY2(first["success"].toBool(), qPrintable(json(first)));
        QCOMPARE(first["data"].toObject()["new_stock"].toDouble(), -2.123);
        QCOMPARE(first["data"].toObject()["is_replay"].toBool(), false);
        // The same movement id with the same arguments is a replay: it is flagged, returns the
        // same stock and writes no second movement.
        const QJsonObject again = rpc(m_keeper, "adjust_stock_v1", args);
        QCOMPARE(again["data"].toObject()["is_replay"].toBool(), true);
        QCOMPARE(again["data"].toObject()["new_stock"].toDouble(), -2.123);
        QCOMPARE(stock(water), -2.123);
        QCOMPARE(movements(water, "damaged"), 1);
        // The ledger row carries the id chosen by the caller and the rounded delta, so it matches
        // the change in stock.
        QCOMPARE(m_db->exec("SELECT delta::float8 FROM stock_movements WHERE id = $1", {movement}).scalar().toDouble(),
                 -5.123);
        QJsonObject other = args;
        // The same id with another delta is a different request, so it must be refused as a
        // conflict instead of being answered as a replay.
        other["p_delta"] = 1;
        QCOMPARE(rpc(m_keeper, "adjust_stock_v1", other)["error_code"].toString(), QString("IDEMPOTENCY_CONFLICT"));
    }

    // The owner unticks "Sửa số lượng tồn" for the keeper's role: the keeper's adjustment is refused
    // and changes nothing; ticked again, it goes through.
    void theQuantityRightDecidesTheAdjustment() {
        const QString salt = product("Muối", "kg", 3, "purchased");
        // Replaces the permission settings of the "Thủ kho" role with one allowed and one denied
        // list, writing each under every key that app.role_setting_keys returns for the role.
        const auto rights = [&](const QString &allowed, const QString &denied) {
            // The pattern covers the deny keys too, since their prefix begins with the allow
            // prefix.
            m_db->exec("DELETE FROM app_settings WHERE store_id = $1 AND key LIKE 'action_perms_%'", {m_store.id});
            for (const auto &[prefix, list] : {std::pair{QStringLiteral("action_perms_"), allowed},
                                              std::pair{QStringLiteral("action_perms_deny_"), denied}})
                QVERIFY(m_db->exec("INSERT INTO app_settings (store_id, key, value) "
                                   "SELECT $1, $3 || k, $2::jsonb FROM unnest(app.role_setting_keys('Thủ kho', '{}')) k",
                                   {m_store.id, list, prefix}).ok);
        };
        // Takes a new movement id on each call, so the second attempt is a request of its own and
        // not a repeat of the refused one.
        const auto adjust = [&] {
            return rpc(m_keeper, "adjust_stock_v1", {{"p_store_id", m_store.id}, {"p_movement_id", newId()},
                                                     {"p_product_id", salt}, {"p_delta", -1}, {"p_reason", "adjustment"}});
        };
        // The allowed list is not empty but lacks the quantity right, and the denied list names
        // it. The later call turns both around.
        rights(QStringLiteral("[\"report.view\"]"), QStringLiteral("[\"kho.edit_quantity\"]"));
        const QJsonObject refused = adjust();
        QCOMPARE(refused["error_code"].toString(), QString("PERMISSION_DENIED"));
        QCOMPARE(refused["message"].toString(), QString("Bạn không có quyền sửa tồn kho."));
        QCOMPARE(stock(salt), 3.0);
        QCOMPARE(movements(salt), 0);
        rights(QStringLiteral("[\"kho.edit_quantity\"]"), QStringLiteral("[]"));
        const QJsonObject done = adjust();
        QVERIFY2(done["success"].toBool(), qPrintable(json(done)));
        QCOMPARE(stock(salt), 2.0);
        // The store is shared, so settings left behind would change what the keeper may do in the
        // slots that follow.
        m_db->exec("DELETE FROM app_settings WHERE store_id = $1 AND key LIKE 'action_perms_%'", {m_store.id});
    }

    // Each row names one argument, the bad value to put in it, and the code and message expected
    // back.
    void adjustmentRefusalsWriteNothing_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        // 0.0004 is not zero as sent but becomes zero when rounded to three decimals, and an
        // adjustment of nothing is refused.
        QTest::newRow("zero") << "p_delta" << QJsonValue(0.0004) << "INVALID_QUANTITY" << "Số lượng không hợp lệ";
        QTest::newRow("reason") << "p_reason" << QJsonValue("sale") << "INVALID_REASON" << "Lý do không hợp lệ";
        // The product holds 4, so adding 10,000,000 would pass the upper limit of 9,999,999.
        QTest::newRow("limit") << "p_delta" << QJsonValue(10000000) << "STOCK_LIMIT" << "Tồn kho vượt quá 9.999.999";
        QTest::newRow("product") << "p_product_id" << QJsonValue(newId()) << "PRODUCT_NOT_FOUND"
                                 << "Không tìm thấy sản phẩm";
    }
    void adjustmentRefusalsWriteNothing() {
        QFETCH(QString, field);
        QFETCH(QJsonValue, value);
        QFETCH(QString, code);
        QFETCH(QString, message);
        const QString tea = product("Trà túi", "hộp", 4, "purchased");
        // A valid request apart from the one field replaced below, so the expected code can be
        // traced to that field. The movement id is new for each row, which keeps the rows from
        // being taken for replays.
        QJsonObject args{{"p_store_id", m_store.id}, {"p_movement_id", newId()}, {"p_product_id", tea},
                         {"p_delta", 1}, {"p_reason", "adjustment"}};
        args[field] = value;
        const QJsonObject refused = rpc(m_owner, "adjust_stock_v1", args);
        QCOMPARE(refused["error_code"].toString(), code);
        QCOMPARE(refused["message"].toString(), message);
        QCOMPARE(stock(tea), 4.0);
        QCOMPARE(movements(tea), 0);
    }

    // Waste -----------------------------------------------------------------------------------

    void wastePastTheStockGoesBelowZeroOnceAndReplays() {
        const QString cream = product("Kem", "kg", 0.2);
        const QString movement = newId();
        // Waste is given as a positive quantity that is taken off, so 0.2 - 0.5 leaves -0.3. No
        // store is passed, unlike for an adjustment.
        const QJsonObject args{{"p_product_id", cream}, {"p_qty", 0.5}, {"p_reason", "expired"},
                               {"p_note", "  hết hạn  "}, {"p_movement_id", movement}};
        const QJsonObject first = rpc(m_keeper, "record_stock_waste_v1", args);
        QVERIFY2(first["success"].toBool(), qPrintable(json(first)));
        // The new stock stands at the top level of this answer, whereas adjust_stock_v1 puts it
        // under "data".
        QCOMPARE(first["new_stock"].toDouble(), -0.3);
        QCOMPARE(rpc(m_keeper, "record_stock_waste_v1", args)["is_replay"].toBool(), true);
        QCOMPARE(stock(cream), -0.3);
        QCOMPARE(movements(cream, "expired"), 1);
        // The note was sent with spaces around it and must be stored without them.
        QCOMPARE(m_db->exec("SELECT note FROM stock_movements WHERE id = $1", {movement}).scalar().toString(),
                 QString("hết hạn"));
        // Without an id (an older device) each call records.
        QJsonObject legacy = args;
        legacy.remove("p_movement_id");
        QVERIFY(rpc(m_keeper, "record_stock_waste_v1", legacy)["success"].toBool());
        QCOMPARE(movements(cream, "expired"), 2);
        // The first call and the one without an id took 0.5 each; the replay between them added
        // nothing, or the sum would be -1.5.
        QCOMPARE(ledgerSum(cream), -1.0);
    }

    void wasteRefusals_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QString>("code");
        QTest::newRow("zero") << "p_qty" << QJsonValue(0) << "INVALID_QUANTITY";
        QTest::newRow("negative") << "p_qty" << QJsonValue(-1) << "INVALID_QUANTITY";
        // Too many decimals are refused here and not rounded, unlike in an adjustment, where
        // -5.12345 is accepted and becomes -5.123.
        QTest::newRow("five decimals") << "p_qty" << QJsonValue(0.12345) << "INVALID_QUANTITY";
        // "adjustment" is a valid reason for adjust_stock_v1 but not for waste, so each function
        // has its own list of reasons.
        QTest::newRow("reason") << "p_reason" << QJsonValue("adjustment") << "INVALID_REASON";
        QTest::newRow("product") << "p_product_id" << QJsonValue(newId()) << "PRODUCT_NOT_FOUND";
    }
    void wasteRefusals() {
        QFETCH(QString, field);
        QFETCH(QJsonValue, value);
        QFETCH(QString, code);
        const QString oil = product("Dầu", "lít", 2);
        // Valid as it stands apart from the field overwritten next. It has no movement id, which
        // the function accepts.
        QJsonObject args{{"p_product_id", oil}, {"p_qty", 1}, {"p_reason", "spill"}, {"p_note", QJsonValue::Null}};
        args[field] = value;
        QCOMPARE(rpc(m_keeper, "record_stock_waste_v1", args)["error_code"].toString(), code);
        QCOMPARE(stock(oil), 2.0);
        QCOMPARE(movements(oil), 0);
    }

    // Three refusals on one product: the cashier lacks the right; store B's owner gets "not found"
    // for waste, which names no store; and the adjustment, which does name store A, is refused for
    // lack of permission.
    void wasteNeedsTheRightAndTheStore() {
        const QString oil = product("Dầu ăn", "lít", 2);
        const QJsonObject args{{"p_product_id", oil}, {"p_qty", 1}, {"p_reason", "loss"}, {"p_note", QJsonValue::Null}};
        QCOMPARE(rpc(m_cashier, "record_stock_waste_v1", args)["error_code"].toString(), QString("PERMISSION_DENIED"));
        QCOMPARE(rpc(m_otherOwner, "record_stock_waste_v1", args, &m_other)["error_code"].toString(),
                 QString("PRODUCT_NOT_FOUND"));
        QCOMPARE(rpc(m_otherOwner, "adjust_stock_v1",
                     {{"p_store_id", m_store.id}, {"p_movement_id", newId()}, {"p_product_id", oil}, {"p_delta", 1},
                      {"p_reason", "adjustment"}},
                     &m_other)["error_code"]
                     .toString(),
                 QString("PERMISSION_DENIED"));
        QCOMPARE(stock(oil), 2.0);
        QCOMPARE(movements(oil), 0);
    }

    // Stock counts ----------------------------------------------------------------------------

    void twoDevicesConfirmOneCountOnceAndASaleMeanwhileIsNotAddedBack() {
        // Rice is counted below its snapshot, fish above it and onions equal to it, so a decrease,
        // an increase and no change are covered by one count.
        const QString rice = product("Gạo", "kg", 10);
        const QString fish = product("Cá", "kg", 4);
        const QString same = product("Hành", "kg", 2);
        const QString count = newId();
        const QJsonObject claims = PgClaims::store(m_keeper.id, m_store.id);
        // The device sends a status, a counter and a result of its own choosing. The checks after
        // it show that the database replaces them with a draft, the calling account and no result.
        QVERIFY(m_db->execAs("authenticated", claims,
                             "INSERT INTO stock_counts (id, store_id, status, note, counted_by, changed) "
                             "VALUES ($1, $2, 'confirmed', 'Kiểm kê trên app', NULL, 99)",
                             {count, m_store.id})
                    .ok);
        const QJsonObject row = m_db->exec("SELECT to_jsonb(c) FROM stock_counts c WHERE id = $1", {count}).object();
        QCOMPARE(row["status"].toString(), QString("draft"));
        QCOMPARE(row["counted_by"].toString(), m_keeper.id);
        QVERIFY(row["changed"].isNull());
        // system_qty is the stock seen when counting and actual_qty is what was found: 10 and 8
        // for rice, 4 and 4.5 for fish, 2 and 2 for onions.
        QVERIFY(m_db->execAs("authenticated", claims,
                             "INSERT INTO stock_count_items (id, count_id, store_id, product_id, system_qty, actual_qty) "
                             "VALUES (gen_random_uuid(), $1, $2, $3, 10, 8), (gen_random_uuid(), $1, $2, $4, 4, 4.5), "
                             "(gen_random_uuid(), $1, $2, $5, 2, 2)",
                             {count, m_store.id, rice, fish, same})
                    .ok);
        // A sale of 1 kg of rice between the snapshot and the confirmation.
        m_db->exec("UPDATE products SET stock_qty = 9 WHERE id = $1", {rice});
        const QByteArray conninfo = m_pg.database.conninfo();
        std::vector<std::thread> threads;
        // Sized before the threads start, so each one writes only its own element.
        std::vector<QJsonObject> answers(2);
        for (int i = 0; i < 2; ++i)
            threads.emplace_back([&, i] {
                PgSession db(conninfo);
                // Two different accounts with claims for the same store confirm at once, the
                // keeper in one thread and the owner in the other.
                answers[i] = db.rpcAs("authenticated", i == 0 ? claims : PgClaims::store(m_owner.id, m_store.id),
                                      "confirm_stock_count_v1", {{"p_count_id", count}})
                                 .object();
            });
        for (auto &t : threads) t.join();
        for (const QJsonObject &a : answers) {
            QVERIFY2(a["success"].toBool(), qPrintable(json(a)));
            // Rice and fish differ and onions do not, so the result is 2. The device that comes
            // second gets the same number, not 0.
            QCOMPARE(a["changed"].toInt(), 2);
        }
        // Which thread wins is open, so the test asks only that exactly one of them was told the
        // count was already confirmed.
        QCOMPARE(int(answers[0]["already_confirmed"].toBool()) + int(answers[1]["already_confirmed"].toBool()), 1);
        // Confirming sets the stock to the counted 8. Applying the counted difference of -2 to the
        // current 9 would give 7 and take the sold kilogram off twice.
        QCOMPARE(stock(rice), 8.0);
        QCOMPARE(stock(fish), 4.5);
        QCOMPARE(stock(same), 2.0);
        QCOMPARE(movements(rice, "stock_count"), 1);
        // The movement is measured from the stock at confirmation, 9 to 8, so it is -1 and not -2.
        // The simulated sale only updated the product, which leaves this as the single row for
        // rice.
        QCOMPARE(m_db->exec("SELECT delta::float8 FROM stock_movements WHERE product_id = $1", {rice}).scalar().toDouble(),
                 -1.0);
        // A product counted at exactly its stock gets no movement, not one of zero.
        QCOMPARE(movements(same), 0);
        // Confirmed: its items and its state stay.
        QVERIFY(!m_db->execAs("authenticated", claims, "UPDATE stock_count_items SET actual_qty = 1 WHERE count_id = $1",
                              {count})
                     .ok);
        QVERIFY(!m_db->execAs("authenticated", claims,
                              "INSERT INTO stock_count_items (count_id, store_id, product_id, actual_qty) "
                              "VALUES ($1, $2, $3, 1)",
                              {count, m_store.id, same})
                     .ok);
        // A confirmation long after the first still reports the 2 changes made then.
        QCOMPARE(rpc(m_keeper, "confirm_stock_count_v1", {{"p_count_id", count}})["changed"].toInt(), 2);
    }

    void countsStayInTheirStore() {
        // Belongs to store B, so adding it to a count of store A must fail even though the keeper
        // may write to that count.
        const QString theirs = product("Bún", "kg", 3, "ingredient", 0, 0, "", &m_other);
        const QString count = newId();
        const QJsonObject claims = PgClaims::store(m_keeper.id, m_store.id);
        QVERIFY(m_db->execAs("authenticated", claims, "INSERT INTO stock_counts (id, store_id) VALUES ($1, $2)",
                             {count, m_store.id})
                    .ok);
        QVERIFY(!m_db->execAs("authenticated", claims,
                              "INSERT INTO stock_count_items (count_id, store_id, product_id, actual_qty) "
                              "VALUES ($1, $2, $3, 0)",
                              {count, m_store.id, theirs})
                     .ok);
        // The same insert that the keeper could make above is refused for the cashier, so it is
        // the role that decides.
        QVERIFY(!m_db->execAs("authenticated", PgClaims::store(m_cashier.id, m_store.id),
                              "INSERT INTO stock_counts (id, store_id) VALUES ($1, $2)", {newId(), m_store.id})
                     .ok);
        const QJsonObject foreign = rpc(m_otherOwner, "confirm_stock_count_v1", {{"p_count_id", count}}, &m_other);
        QCOMPARE(foreign["success"].toBool(), false);
        QVERIFY(!foreign.contains("message"));
        // The refused confirmation must leave the count open, so that its own store can still
        // confirm it.
        QCOMPARE(m_db->exec("SELECT status FROM stock_counts WHERE id = $1", {count}).scalar().toString(), QString("draft"));
        QCOMPARE(stock(theirs), 3.0);
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The include below is required
// because the Q_OBJECT class is defined in this .cpp and its generated code has to be compiled
// with it.
QTEST_GUILESS_MAIN(TestSqlRecipesStock)
#include "test_sql_recipes_stock.moc"
