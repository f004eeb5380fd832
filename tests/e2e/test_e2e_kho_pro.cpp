// Stock changes of the professional inventory end to end, with answers lost on the way: an
// adjustment, a waste record, a stock count (lost at its items, lost at its confirmation), a
// recipe's creation and a production order's completion each change stock and ledger once.
#include <QJsonArray>
#include <QtTest>

#include "core/repositories/core_product_repository.h"
#include "modules/kho_chuyen_nghiep/repository/kho_chuyen_nghiep_repository.h"
#include "modules/kho/repository/kho_repository.h"
#include "core/services/store_auth_service.h"
#include "tests/e2e/e2e_lost_answers.h"
#include "tests/e2e/e2e_shop.h"
#include "tests/e2e/e2e_support.h"
#include "tests/e2e/e2e_token_clients.h"
#include "tests/support/pg/pg_fixture.h"
#include "tests/support/pg/pg_session.h"
#include "tests/support/proxy/reply_dropping_proxy.h"

using namespace e2e;

namespace {

// Makes a different id on each call, so a test that wants to send the same request twice keeps the
// id in a variable. It also serves the repositories below as their source of ids.
QString newId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

// Path prefix of the server functions. A test appends the function's name and hands the result to
// lost(), which tells the proxy whose answer to drop.
const QString kRpc = QStringLiteral("/supabase/rest/v1/rpc/");

}  // namespace

// The tests share one store and one client behind the proxy, but each creates its own products and
// checks them by id. The orders of the two production tests lie on different days, because those
// tests expect exactly one order on their day.
class TestE2eKhoPro : public QObject {
    Q_OBJECT

    Shop m_shop;
    // Filled in by Shop::start through the pointer passed in initTestCase; its id is what
    // product() writes into new rows.
    PgFixture::Store m_store;
    // The stock keeper's client, whose requests go through the proxy. The tests' repositories are
    // built on it, whereas the checks read the database directly.
    std::shared_ptr<SupabaseClient> m_viaProxy;

    // The lambdas hold the client and the preferences by shared pointer, so both outlive this call
    // for as long as the repository keeps its functions. The store is looked up when the
    // repository asks, not fixed here.
    std::shared_ptr<CoreProductRepository> productsOf(const std::shared_ptr<SupabaseClient> &client) const {
        std::shared_ptr<const Preferences> prefs = m_shop.device->prefs;
        return std::make_shared<CoreProductRepository>([client] { return client.get(); },
                                                       [prefs] { return StoreAuthService::getStoreInfo(prefs); });
    }
    // Built like productsOf(), with a products repository on the same client, so that part of a
    // call passes through the proxy too.
    KhoProRepository proOf(const std::shared_ptr<SupabaseClient> &client) const {
        std::shared_ptr<const Preferences> prefs = m_shop.device->prefs;
        return KhoProRepository([client] { return client.get(); }, [prefs] { return StoreAuthService::getStoreInfo(prefs); },
                                productsOf(client), [] { return newId(); });
    }
    // Inserts straight into the database, so the opening stock comes neither through the
    // repositories nor with a ledger row: an untouched product still counts 0 movements.
    // Quantities travel as text and are cast to numeric, which keeps them exact.
    QString product(const QString &name, const QString &unit, const QString &stock, const QString &type = "ingredient",
                    const QString &cost = "0") const {
        return m_shop.db
            ->exec("INSERT INTO products (store_id, name, unit, stock_qty, product_type, cost_price) "
                   "VALUES ($1, $2, $3, $4::numeric, $5, $6::numeric) RETURNING id",
                   {m_store.id, name, unit, stock, type, cost})
            .scalar()
            .toString();
    }
    // Read as text so that comparisons are exact and include the column's scale: a stock of 8
    // reads "8.000".
    QString stock(const QString &id) const {
        return m_shop.db->exec("SELECT stock_qty::text FROM products WHERE id = $1", {id}).scalar().toString();
    }
    // The statement must return a single number and take one parameter, $1.
    int count(const QString &sql, const QString &param) const { return m_shop.db->exec(sql, {param}).scalar().toInt(); }
    // Number of ledger rows of a product. A change booked twice would give 2 here.
    int movements(const QString &productId) const {
        return count("SELECT count(*) FROM stock_movements WHERE product_id = $1", productId);
    }
    // Runs `task` with its answer lost; true when the call failed (the caller resends) rather
    // than the transport having sent it again by itself.
    template <typename T>
    bool lost(const QString &path, QCoro::Task<T> task) {
        // The proxy's list of dropped answers grows over the whole run, so what counts is the
        // difference from this size.
        const int before = int(m_shop.proxy->dropped().size());
        // A QCoro task starts running as soon as it is called, so the request may already be under
        // way. The drop has to be armed before the wait below lets its answer in.
        m_shop.proxy->dropNextReply(path, 1);
        auto outcome = startTask(std::move(task));
        // QVERIFY returns without a value and cannot be used in a function returning bool, so a
        // broken precondition ends the run here.
        if (!waitDone(outcome, kTaskTimeoutMs)) qFatal("the lost call did not end");
        // Proves that an answer on this path really was lost. With a wrong path the call would
        // simply succeed and the test would pass without having tried anything.
        if (m_shop.proxy->dropped().size() != before + 1) qFatal("no answer was dropped for %s", qPrintable(path));
        return bool(outcome->error);
    }

private slots:
    // Starts a shop with an owner and a stock keeper who is a member of the store, plus the proxy.
    // start() answers with an error text, empty when it worked, and fills in `keeper` for the
    // client made from it.
    void initTestCase() {
        PgFixture::Account keeper;
        const QString failed = m_shop.start({.people = {{"Chủ quán"}, {"Thủ kho", &keeper}},
                                             .stores = {{"Chủ quán", "Quán Kho CN", &m_store}},
                                             .members = {{"Quán Kho CN", "Thủ kho", "Thủ kho"}},
                                             .chosenStore = "Quán Kho CN",
                                             .proxy = true});
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        // Signed in as the stock keeper rather than the owner, so the changes are made with a
        // staff member's rights.
        m_viaProxy = m_shop.clientFor(keeper, m_store.id, std::make_shared<ViaProxy>(*m_shop.proxy));
        QVERIFY(m_viaProxy);
    }
    void cleanupTestCase() {
        // Released before the shop stops, because its transport was built on the shop's proxy.
        m_viaProxy.reset();
        m_shop.stop();
    }

    void anAdjustmentWithALostAnswerIsBookedOnce() {
        const QString water = product("Nước suối", "chai", "3", "purchased");
        KhoRepository kho(productsOf(m_viaProxy), [] { return newId(); });
        // Chosen once, before the first call: the resend carries the same movement id, and that id
        // is how one booking can be told from two.
        const QString movement = kho.newId();
        const Decimal delta = *Decimal::parse(u"-5");
        // Without an error the transport has already resent the request and there is nothing to
        // repeat. The checks after this block hold either way.
        if (lost(kRpc + "adjust_stock_v1", kho.adjustStock(water, "damaged", delta, movement))) {
            E2E_AWAIT(again, kho.adjustStock(water, "damaged", delta, movement));
            // 3 - 5 = -2, so stock may go below zero. A second booking would have answered -7.
            QCOMPARE(again->value->toString(), QString("-2"));
        }
        QCOMPARE(stock(water), QString("-2.000"));
        QCOMPARE(movements(water), 1);
        // The ledger row bears the id made by the caller, along with the reason and the signed
        // change.
        QCOMPARE(count("SELECT count(*) FROM stock_movements WHERE id = $1 AND reason = 'damaged' AND delta = -5", movement), 1);
    }

    // 500 g of an ingredient kept in kg.
    void wasteWithALostAnswerIsRecordedOnce() {
        const QString beef = product("Thịt bò", "kg", "2");
        KhoProRepository pro = proOf(m_viaProxy);
        const QString movement = pro.newId();
        // 500 g with 1000 g to the kg gives 0.5 kg, the unit the stock is kept in.
        const Decimal qty = *wasteQuantityInStockUnit("500", true, Decimal(1000), "g");
        if (lost(kRpc + "record_stock_waste_v1", pro.recordStockWaste(beef, qty, "expired", QString("hết hạn"), movement))) {
            E2E_AWAIT(again, pro.recordStockWaste(beef, qty, "expired", QString("hết hạn"), movement));
            // 2 - 0.5 = 1.5 kg; deducting again on the resend would have answered 1.
            QCOMPARE(again->value->toString(), QString("1.5"));
        }
        QCOMPARE(stock(beef), QString("1.500"));
        QCOMPARE(movements(beef), 1);
        // Read back through the repository, to show that the product and the accented note survive
        // the round trip and that this record comes first.
        E2E_AWAIT(recent, pro.fetchRecentWaste());
        QVERIFY(!recent->value->isEmpty());
        QCOMPARE(recent->value->first().value("product_id").toString(), beef);
        QCOMPARE(recent->value->first().value("note").toString(), QString("hết hạn"));
    }

    // Three ingredients counted, one unchanged; the answer of one step is lost and the whole
    // count is sent again with the same ids.
    void aCountWithALostAnswerAdjustsOnce_data() {
        // A submission writes the lines to a table and then confirms the count through a server
        // function. Losing the answer at either step leaves the server in a different state for
        // the resend to pick up.
        QTest::addColumn<QString>("path");
        QTest::newRow("lost at the items") << "/supabase/rest/v1/stock_count_items";
        QTest::newRow("lost at the confirmation") << QString(kRpc + "confirm_stock_count_v1");
    }
    void aCountWithALostAnswerAdjustsOnce() {
        QFETCH(QString, path);
        // Made anew for both data rows under the same names, so the checks below go by id and not
        // by name.
        const QString rice = product("Gạo", "kg", "10");
        const QString fish = product("Cá", "kg", "4");
        const QString onion = product("Hành", "kg", "2");
        KhoProRepository pro = proOf(m_viaProxy);
        const QString countId = pro.newId();
        // Holds a line id, the product, the quantity on the books and the quantity counted: rice
        // 10 to 8, fish 4 to 4.5 (typed with a decimal comma), onion 2 to 2. The line ids are
        // created here once, so both submissions carry the same ones.
        const QList<StockCountEntry> items{{pro.newId(), rice, Decimal(10), *stockCountEntered("8")},
                                           {pro.newId(), fish, Decimal(4), *stockCountEntered("4,5")},
                                           {pro.newId(), onion, Decimal(2), *stockCountEntered("2")}};
        lost(path, pro.submitStockCount(countId, items));
        // Sent again whether the first call failed or the transport already resent it: the
        // count is read back and answered from what the server kept.
        E2E_AWAIT(again, pro.submitStockCount(countId, items));
        // The answer is the number of products whose stock changed, rice and fish, not the three
        // lines counted.
        QCOMPARE(*again->value, 2);
        QCOMPARE(stock(rice), QString("8.000"));
        QCOMPARE(stock(fish), QString("4.500"));
        QCOMPARE(stock(onion), QString("2.000"));
        QCOMPARE(movements(rice), 1);
        QCOMPARE(movements(fish), 1);
        // A line whose count equals the books writes no ledger row.
        QCOMPARE(movements(onion), 0);
        QCOMPARE(count("SELECT count(*) FROM stock_counts WHERE id = $1 AND status = 'confirmed' AND changed = 2", countId), 1);
        // The unchanged line is kept with the count too, and the resend has not added a second
        // set.
        QCOMPARE(count("SELECT count(*) FROM stock_count_items WHERE count_id = $1", countId), 3);
    }

    void aRecipeCreatedWithALostAnswerStaysOne() {
        const QString tea = product("Trà", "kg", "1");
        const QString milk = product("Sữa", "lít", "1");
        KhoProRepository pro = proOf(m_viaProxy);
        const QString id = pro.newId();
        // 10 g of tea and 100 ml of milk to a cup, in smaller units than the kg and litre the
        // products are kept in.
        QList<RecipeIngredientModel> lines(2);
        lines[0].ingredientId = tea;
        lines[0].quantity = Decimal(10);
        lines[0].unit = "g";
        lines[1].ingredientId = milk;
        lines[1].quantity = Decimal(100);
        lines[1].unit = "ml";
        if (lost(kRpc + "save_recipe_v1",
                 pro.createRecipe(id, "Trà sữa", std::nullopt, std::nullopt, Decimal(1), "ly", std::nullopt, lines))) {
            E2E_AWAIT(again, pro.createRecipe(id, "Trà sữa", std::nullopt, std::nullopt, Decimal(1), "ly", std::nullopt, lines));
        }
        // Counted by name within the store rather than by id, so a copy saved under another id
        // would show as well.
        QCOMPARE(count("SELECT count(*) FROM recipes WHERE store_id = $1 AND name = 'Trà sữa'", m_store.id), 1);
        // Two lines, not four: sending the recipe again did not append its ingredients a second
        // time.
        QCOMPARE(count("SELECT count(*) FROM recipe_ingredients WHERE recipe_id = $1", id), 2);
        E2E_AWAIT(read, pro.fetchRecipeById(id));
        QVERIFY(read->value->has_value());
        QCOMPARE(read->value->value().ingredientLines.size(), 2);
        // The lines come back in the order they were given, with the ingredient's name, which the
        // caller never sent.
        QCOMPARE(read->value->value().ingredientLines[0].ingredientName.value_or(""), QString("Trà"));
    }

    void aCompletionWithALostAnswerDeductsOnce() {
        const QString flour = product("Bột mì", "kg", "10", "ingredient", "20000");
        const QString dough = product("Bột bánh", "kg", "0", "semi_finished");
        KhoProRepository pro = proOf(m_viaProxy);
        const QString recipeId = pro.newId();
        QList<RecipeIngredientModel> lines(1);
        lines[0].ingredientId = flour;
        lines[0].quantity = Decimal(400);
        lines[0].unit = "g";
        // With a yield of 0.8 more flour is taken than the recipe states: 400 g / 0.8 = 500 g for
        // one batch.
        lines[0].yieldFactor = *Decimal::parse(u"0.8");
        // One batch makes 500 g, and `dough` is the product that receives it, kept in kg.
        E2E_AWAIT(created, pro.createRecipe(recipeId, "Bột bánh", std::nullopt, std::nullopt, Decimal(500), "g", dough, lines));
        E2E_AWAIT(orderId, pro.createProductionOrder(pro.newId(), recipeId, "Bột bánh", Decimal(2), QDate(2026, 12, 16), std::nullopt));
        E2E_AWAIT(orders, pro.fetchProductionOrders(QDate(2026, 12, 16)));
        QCOMPARE(orders->value->size(), 1);
        // Copied while the order is still open; the later completions work from this state and not
        // from a fresh read.
        const ProductionOrderModel order = orders->value->first();
        QCOMPARE(order.id, *orderId->value);
        E2E_AWAIT(recipe, pro.fetchRecipeById(recipeId));
        // Stays empty when the transport resent the call by itself, since lost() passes no answer
        // on.
        std::optional<QString> message;
        // The outer optional is the call's result and the inner one says whether the recipe was
        // found, hence two dereferences.
        if (lost(kRpc + "complete_production_order_v1", pro.completeProductionOrder(order, **recipe->value))) {
            E2E_AWAIT(again, pro.completeProductionOrder(order, **recipe->value));
            message = *again->value;
        }
        QVERIFY(!message.has_value());  // the resend found it done
        // Two batches at 500 g take 1 kg of flour: 10 - 1 = 9. A second deduction would leave 8.
        QCOMPARE(stock(flour), QString("9.000"));
        // Two batches of 500 g bring in 1 kg of dough.
        QCOMPARE(stock(dough), QString("1.000"));
        QCOMPARE(movements(flour), 1);
        QCOMPARE(movements(dough), 1);
        QCOMPARE(count("SELECT count(*) FROM production_logs WHERE production_order_id = $1", order.id), 1);
        // A fresh order's answer names what went into stock.
        E2E_AWAIT(second, pro.createProductionOrder(pro.newId(), recipeId, "Bột bánh", Decimal(1), QDate(2026, 12, 16), QString("ca sáng")));
        // Reuses the first order's recipe and day; the id and the quantity are replaced, so this
        // completion is a new one to the server.
        ProductionOrderModel next = order;
        next.id = *second->value;
        next.quantity = Decimal(1);
        E2E_AWAIT(done, pro.completeProductionOrder(next, **recipe->value));
        // One batch of 500 g, told in the dough's stock unit: 0.5 kg.
        QCOMPARE(done->value->value_or(""), QString("Đã nhập 0.5 kg Bột bánh vào kho"));
    }

    // A second press after a lost answer sends the same id: still one pending order.
    void anOrderCreatedWithALostAnswerStaysOne() {
        const QString rice = product("Gạo nếp", "kg", "5");
        KhoProRepository pro = proOf(m_viaProxy);
        const QString recipeId = pro.newId();
        QList<RecipeIngredientModel> lines(1);
        lines[0].ingredientId = rice;
        lines[0].quantity = Decimal(200);
        lines[0].unit = "g";
        E2E_AWAIT(created, pro.createRecipe(recipeId, "Xôi", std::nullopt, std::nullopt, Decimal(1), "phần", std::nullopt, lines));
        // Made before the first press and used for both, as the order screen would have to do for
        // a second press to mean the same order.
        const QString orderId = pro.newId();
        const QDate day(2026, 12, 17);
        // Orders are written to their table directly, not through a server function, so the path
        // lacks the rpc prefix.
        lost("/supabase/rest/v1/production_orders",
             pro.createProductionOrder(orderId, recipeId, "Xôi", Decimal(3), day, QString("ca chiều")));
        // Pressed again whether the first call failed or the transport already resent it.
        E2E_AWAIT(again, pro.createProductionOrder(orderId, recipeId, "Xôi", Decimal(3), day, QString("ca chiều")));
        QCOMPARE(*again->value, orderId);
        // Counted by recipe, so a second order under a different id would be found too.
        QCOMPARE(count("SELECT count(*) FROM production_orders WHERE recipe_id = $1", recipeId), 1);
        QCOMPARE(count("SELECT count(*) FROM production_orders WHERE id = $1 AND status = 'pending' AND quantity = 3", orderId), 1);
        E2E_AWAIT(orders, pro.fetchProductionOrders(day));
        QCOMPARE(orders->value->size(), 1);
        QCOMPARE(orders->value->first().id, orderId);
    }
};

QTEST_GUILESS_MAIN(TestE2eKhoPro)
#include "test_e2e_kho_pro.moc"
