// The inventory's data layer end to end: header figures over more rows than one page, the quick
// receipt's one transaction (its rows, replays after a lost answer, two devices at once, the
// refusals), suppliers and the bulk changes' rights, with real members' tokens.
#include <QJsonArray>
#include <QtTest>

#include "core/repositories/core_product_repository.h"
#include "modules/kho/repository/kho_repository.h"
#include "core/services/postgrest_query.h"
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

// Each call draws a new movement id, so two receipts of equal content are still two receipts
// unless a keeper gives them one key. The product name is fixed whatever the product id, and the
// expense's description is built from it.
StockReceipt receipt(const QString &productId, const QString &qty, const QString &cost, const QString &fund = "cash") {
    StockReceipt r;
    r.movementId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    r.fundType = fund;
    r.productId = productId;
    r.productName = QStringLiteral("Thịt bò");
    // The parsed values are dereferenced unchecked, so quantity and cost must be readable
    // decimals; zero and negative ones are allowed, as the refusals need them.
    r.quantity = *Decimal::parse(qty);
    r.unitCost = *Decimal::parse(cost);
    return r;
}

}  // namespace

// The tests set up and inspect rows through the direct database session and act through
// repositories that carry a member's token. The shop is shared by all of them and not emptied in
// between, so a test makes its own products and counts by their ids.
class TestE2eInventory : public QObject {
    Q_OBJECT

    Shop m_shop;
    // The bulk store is kept apart because its tests compare totals over a whole store, which
    // products made by the other tests would shift.
    PgFixture::Store m_store, m_storeB, m_bulkStore;
    // `m_viaProxy` is the keeper's account again, but its requests pass through the proxy that can
    // drop replies.
    std::shared_ptr<SupabaseClient> m_owner, m_keeper, m_waiter, m_ownerB, m_viaProxy, m_bulkOwner;
    // Nothing is ever written to these preferences, so a repository built on them has no chosen
    // store.
    std::shared_ptr<Preferences> m_noStorePrefs = std::make_shared<InMemoryPreferences>();

    // The stock repository of an installation whose chosen store is `prefs`' one, over `client`.
    KhoRepository khoOf(const std::shared_ptr<SupabaseClient> &client, std::shared_ptr<const Preferences> prefs = {}) const {
        // Without preferences of its own a repository takes the device's, where the chosen store
        // is Quán A. The client does not change that: the other owner's client then asks for Quán
        // A as well, which the cross-store tests rely on.
        if (!prefs) prefs = m_shop.device->prefs;
        // Both callbacks capture their shared pointer by value, so the client and the preferences
        // live as long as the repository that asks for them.
        auto products = std::make_shared<CoreProductRepository>([client] { return client.get(); },
                                                                [prefs] { return StoreAuthService::getStoreInfo(prefs); });
        return KhoRepository(products, {});
    }
    // Inserts past the API, so no member's rights are involved. The figures travel as text and are
    // cast to numeric in SQL, which avoids rounding through a double.
    QString product(const QString &storeId, const QString &name, const QString &stock = "0",
                    const QString &cost = "0", const QString &latest = "0") const {
        return m_shop.db->exec("INSERT INTO products (store_id, name, unit, stock_qty, cost_price, cost_price_latest) "
                          "VALUES ($1, $2, 'kg', $3::numeric, $4::numeric, $5::numeric) RETURNING id",
                          {storeId, name, stock, cost, latest}).scalar().toString();
    }
    // The figures are read as text to compare them exactly, and the text keeps the column's scale:
    // a stock of 5.5 comes back as "5.500", a cost of 30000 as "30000".
    QJsonObject productRow(const QString &id) const {
        return m_shop.db->exec("SELECT stock_qty::text AS stock, cost_price::text AS cost, cost_price_latest::text AS latest, "
                          "category, is_available FROM products WHERE id = $1", {id}).rows.first().toObject();
    }
    // The query must return a single number and take exactly one parameter, `$1`.
    int count(const QString &sql, const QString &param) const { return m_shop.db->exec(sql, {param}).scalar().toInt(); }

private slots:
    void initTestCase() {
        // The keeper's account is kept because a second client, the one through the proxy, has to
        // be made for it after the start.
        PgFixture::Account keeper;
        const QString failed = m_shop.start(
            {.people = {{"Chủ kho"}, {"Thủ kho", &keeper}, {"Phục vụ"}, {"Chủ B"}, {"Chủ nhiều hàng"}},
             .stores = {{"Chủ kho", "Quán A", &m_store}, {"Chủ B", "Quán B", &m_storeB}, {"Chủ nhiều hàng", "Quán nhiều hàng", &m_bulkStore}},
             .members = {{"Quán A", "Thủ kho", "Nhân viên kho"}, {"Quán A", "Phục vụ", "waiter"}},
             .chosenStore = "Quán A",
             .proxy = true,
             .clients = {{"Chủ kho", "Quán A", &m_owner},
                         {"Thủ kho", "Quán A", &m_keeper},
                         {"Phục vụ", "Quán A", &m_waiter},
                         {"Chủ B", "Quán B", &m_ownerB},
                         {"Chủ nhiều hàng", "Quán nhiều hàng", &m_bulkOwner}}});
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        // The proxy exists only once the shop has started with `.proxy = true`, so this client
        // cannot be listed among the others above.
        m_viaProxy = m_shop.clientFor(keeper, m_store.id, std::make_shared<ViaProxy>(*m_shop.proxy));
        QVERIFY(m_viaProxy);
    }
    void cleanupTestCase() {
        // The clients are let go before the back end and the proxy they use are stopped.
        m_owner.reset();
        m_keeper.reset();
        m_waiter.reset();
        m_ownerB.reset();
        m_viaProxy.reset();
        m_bulkOwner.reset();
        m_shop.stop();
    }

    // More rows than one page of the table interface: every one is counted and valued.
    void statsCountEveryPage() {
        // Of the rows 1 to 1200, the 120 multiples of 10 have stock 0 and the other 1080 have 2.
        // Every fourth has a minimum of 3, the others 0, and the even ones have a latest cost of
        // 1500. Row 10 is thus at 0 without a minimum, row 20 at 0 with one.
        QVERIFY(m_shop.db->exec("INSERT INTO products (store_id, name, stock_qty, min_stock, cost_price, cost_price_latest) "
                           "SELECT $1, 'Hàng ' || g, CASE WHEN g % 10 = 0 THEN 0 ELSE 2 END, "
                           "CASE WHEN g % 4 = 0 THEN 3 ELSE 0 END, 1000, CASE WHEN g % 2 = 0 THEN 1500 ELSE 0 END "
                           "FROM generate_series(1, 1200) g", {m_bulkStore.id}).ok);
        // The bulk store is not the device's chosen one, so its repository needs preferences that
        // name it.
        auto prefs = std::make_shared<InMemoryPreferences>();
        prefs->setString("auth_store_id", m_bulkStore.id);
        KhoRepository kho = khoOf(m_bulkOwner, prefs);
        E2E_AWAIT(stats, kho.getStats({}));
        QCOMPARE(stats->value->totalProducts, 1200);
        QCOMPARE(stats->value->lowCount, 300);   // every fourth: minimum 3, stock 2 or 0
        // 120 rows are at 0, but only those with a minimum count as out: row 20 does, row 10 with
        // its minimum of 0 does not. 1200 / 20 = 60.
        QCOMPARE(stats->value->outCount, 60);    // multiples of 20
        // 1080 rows hold 2: the 480 even ones at the latest cost 1500, the 600 odd ones at the average.
        QCOMPARE(stats->value->stockValue, Decimal(480 * 2 * 1500 + 600 * 2 * 1000));
    }

    // The header reads only the figure columns, several pages at once: its figures are those of
    // the whole catalogue read row by row, at a page's edge and just past it, with deleted rows,
    // fractions, negative stock and recipe-tracked products among them.
    void statsEqualTheCataloguesFigures() {
        // The rows already there are counted instead of assumed, so the fill below reaches 2000
        // whether or not the test before has run: after its 1200, another 800 are added.
        const int before = count("SELECT count(*) FROM products WHERE store_id = $1 AND NOT is_deleted", m_bulkStore.id);
        // At 2000 or more the series below would be empty and the totals expected later could not
        // hold.
        QVERIFY(before < 2000);
        // Stock runs from -3 to 9 plus up to 0.75 in steps of 0.125. Row 1 gets 1 - 3 + 0.125 =
        // -1.875 with no latest cost, row 3 gets 0.375 with a latest cost of 1750.25. Every fifth
        // row is inactive and still has to be counted, as the total of 2000 includes it.
        QVERIFY(m_shop.db->exec("INSERT INTO products (store_id, name, stock_qty, min_stock, cost_price, cost_price_latest, "
                           "is_active) SELECT $1, 'Loại ' || g, (g % 13 - 3) + (g % 7) * 0.125, g % 6, 900 + g % 11 * 0.5, "
                           "CASE WHEN g % 3 = 0 THEN 1750.25 ELSE 0 END, g % 5 <> 0 FROM generate_series(1, $2::int) g",
                           {m_bulkStore.id, 2000 - before}).ok);
        // Each deleted row would be worth 40 × 99000 = 3,960,000 and lies below its minimum of 50,
        // so a single one slipping in would change the total, the low count and the value.
        QVERIFY(m_shop.db->exec("INSERT INTO products (store_id, name, stock_qty, min_stock, cost_price, is_deleted) "
                           "SELECT $1, 'Đã xoá ' || g, 40, 50, 99000, true FROM generate_series(1, 7) g", {m_bulkStore.id}).ok);
        // The ids come back as one comma-separated text because only a single value is read; a
        // UUID holds no comma, so the split is exact.
        const QStringList tracked = m_shop.db->exec("SELECT string_agg(id::text, ',') FROM (SELECT id FROM products WHERE "
                                               "store_id = $1 AND stock_qty > 0 ORDER BY name LIMIT 25) t", {m_bulkStore.id})
                                        .scalar().toString().split(u',');
        const QSet<QString> recipes(tracked.begin(), tracked.end());
        auto prefs = std::make_shared<InMemoryPreferences>();
        prefs->setString("auth_store_id", m_bulkStore.id);
        KhoRepository kho = khoOf(m_bulkOwner, prefs);
        // The first pass reads exactly 2000 rows. The second adds one more, 3.5 at a latest cost
        // of 1200, worth 4200, and then reads both sides again, so a last page holding a single
        // row cannot be missed.
        for (const int total : {2000, 2001}) {
            if (total == 2001) QVERIFY(!product(m_bulkStore.id, "Hàng lẻ", "3.5", "1000", "1200").isEmpty());
            E2E_AWAIT(all, kho.products()->fetchStoreProducts(m_bulkStore.id));
            // Checks the reference itself first: the row by row reading must be complete before
            // figures computed from it can judge the others.
            QCOMPARE(all->value->size(), total);
            // The expected figures are computed in memory from the full rows with the same set of
            // recipe-tracked ids that `getStats` receives, so the two differ only in how the rows
            // were read.
            const KhoStats expected = KhoRepository::computeStats(*all->value, recipes);
            E2E_AWAIT(stats, kho.getStats(recipes));
            QCOMPARE(stats->value->totalProducts, total);
            QCOMPARE(stats->value->lowCount, expected.lowCount);
            QCOMPARE(stats->value->outCount, expected.outCount);
            QCOMPARE(stats->value->stockValue.toString(), expected.stockValue.toString());
            // Keeps the comparison meaningful: figures that were 0 on both sides would agree
            // without proving anything.
            QVERIFY(expected.lowCount > 0 && expected.outCount > 0 && expected.stockValue > 0);
        }
    }

    void statsWithoutAStoreReadNothing() {
        // The client is the owner's, who may read Quán A, so the empty figures come from the
        // missing store and not from missing rights.
        KhoRepository kho = khoOf(m_owner, m_noStorePrefs);
        E2E_AWAIT(stats, kho.getStats({}));
        QCOMPARE(*stats->value, kEmptyKhoStats);
        E2E_AWAIT(ids, kho.recipeProductIds());
        QVERIFY(ids->value->isEmpty());
    }

    void recipeTrackedProductsAreFound() {
        const QString dish = product(m_store.id, "Phở bò");
        const QString beef = product(m_store.id, "Bò tái");
        const QString lonely = product(m_store.id, "Món không nguyên liệu");
        const QString recipe = m_shop.db->exec("INSERT INTO recipes (store_id, name, pos_product_id) VALUES ($1, 'Phở', $2) RETURNING id",
                                          {m_store.id, dish}).scalar().toString();
        // A recipe without ingredients does not make its product tracked, so `lonely` must stay
        // out of the result.
        m_shop.db->exec("INSERT INTO recipes (store_id, name, pos_product_id) VALUES ($1, 'Trống', $2)", {m_store.id, lonely});
        QVERIFY(m_shop.db->exec("INSERT INTO recipe_ingredients (recipe_id, ingredient_id, quantity) VALUES ($1, $2, 0.2)",
                           {recipe, beef}).ok);
        KhoRepository kho = khoOf(m_keeper);
        E2E_AWAIT(ids, kho.recipeProductIds());
        // Only the dish is found: the beef is merely an ingredient, and being used in a recipe
        // does not make a product tracked.
        QCOMPARE(*ids->value, QSet<QString>{dish});
    }

    // 4 × 30000: the rows exactly as listed, the average cost left alone.
    void receiptWritesItsRowsInOneGo() {
        // Starts at 1.5 with an average cost of 28000 and no latest cost. The receipt of 4 × 30000
        // must give 1.5 + 4 = 5.5 in stock, an amount of 120000 and a latest cost of 30000.
        const QString beef = product(m_store.id, "Thịt bò", "1.5", "28000", "0");
        KhoRepository kho = khoOf(m_keeper);
        StockReceipt r = receipt(beef, "4", "30000", "bank");
        r.supplierName = QStringLiteral("Chợ Bến Thành");
        r.note = QStringLiteral("giao sáng");
        E2E_AWAIT(done, kho.receiveStock(r));
        QCOMPARE(done->value->newStock, *Decimal::parse(u"5.5"));
        QCOMPARE(done->value->amount, Decimal(120000));
        // The first use of a movement id is no replay; the flag is set only when the server has
        // already booked that id.
        QVERIFY(!done->value->isReplay);
        const QJsonObject p = productRow(beef);
        QCOMPARE(p.value("stock").toString(), QString("5.500"));
        QCOMPARE(p.value("latest").toString(), QString("30000"));
        QCOMPARE(p.value("cost").toString(), QString("28000"));
        const QJsonObject move = m_shop.db->exec("SELECT store_id, delta::text AS delta, reason, note FROM stock_movements WHERE id = $1",
                                            {r.movementId}).rows.first().toObject();
        QCOMPARE(move.value("store_id").toString(), m_store.id);
        QCOMPARE(move.value("delta").toString(), QString("4.000"));
        QCOMPARE(move.value("reason").toString(), QString("purchase"));
        QCOMPARE(move.value("note").toString(), QString("Chợ Bến Thành — giao sáng"));
        // The expense is found by the movement's id in `reference_id`, which is how the two rows
        // are tied together. `same_instant` compares their times inside the database: equal times
        // are what rows written in one transaction show, and two separate requests would differ.
        const PgResult expense = m_shop.db->exec("SELECT type, amount::text AS amount, description, is_auto, fund_type, category_id, "
                                            "recorded_at = (SELECT created_at FROM stock_movements WHERE id::text = $1) AS same_instant "
                                            "FROM finance_records WHERE reference_id = $1::text", {r.movementId});
        // Exactly one expense per receipt; a second row would book the purchase twice.
        QCOMPARE(expense.rows.size(), 1);
        const QJsonObject e = expense.rows.first().toObject();
        QCOMPARE(e.value("type").toString(), QString("expense"));
        QCOMPARE(e.value("amount").toString(), QString("120000"));
        QCOMPARE(e.value("description").toString(), QString("Nhập hàng: Thịt bò"));
        QCOMPARE(e.value("is_auto").toBool(), true);
        QCOMPARE(e.value("fund_type").toString(), QString("bank"));
        // The automatic expense is left without a category.
        QVERIFY(e.value("category_id").isNull());
        QCOMPARE(e.value("same_instant").toBool(), true);
    }

    void movementNote_data() {
        QTest::addColumn<QString>("supplier");
        QTest::addColumn<QString>("note");
        // An invalid QVariant stands for a null column, which an empty string could not express.
        QTest::addColumn<QVariant>("stored");
        QTest::newRow("both") << "NCC Rau" << "tươi" << QVariant("NCC Rau — tươi");
        QTest::newRow("supplier alone") << "NCC Rau" << "" << QVariant("NCC Rau");
        QTest::newRow("note alone") << "" << "tươi" << QVariant("tươi");
        QTest::newRow("neither") << "" << "" << QVariant();
    }
    // A cost of 0 books an expense of 0 and leaves the latest cost.
    void movementNote() {
        QFETCH(QString, supplier);
        QFETCH(QString, note);
        QFETCH(QVariant, stored);
        // The latest cost starts at 7000 so that a receipt at cost 0 would visibly overwrite it if
        // it were stored.
        const QString veg = product(m_store.id, "Rau muống", "0", "0", "7000");
        StockReceipt r = receipt(veg, "2.5", "0");
        // Empty texts are not assigned at all, so the receipt reaches the repository with the
        // field as a new receipt has it.
        if (!supplier.isEmpty()) r.supplierName = supplier;
        if (!note.isEmpty()) r.note = note;
        KhoRepository kho = khoOf(m_keeper);
        E2E_AWAIT(done, kho.receiveStock(r));
        const QJsonValue got = m_shop.db->exec("SELECT note FROM stock_movements WHERE id = $1", {r.movementId}).scalar();
        // With neither supplier nor note the column must be null, not an empty text or a lone
        // dash.
        if (stored.isValid()) QCOMPARE(got.toString(), stored.toString());
        else QVERIFY(got.isNull());
        QCOMPARE(productRow(veg).value("latest").toString(), QString("7000"));
        QCOMPARE(productRow(veg).value("stock").toString(), QString("2.500"));
        // 2.5 × 0 = 0. The comparison is made in SQL, so the scale in which the amount is stored
        // does not matter.
        QCOMPARE(m_shop.db->exec("SELECT amount = 0 FROM finance_records WHERE reference_id = $1", {r.movementId}).scalar().toBool(),
                 true);
    }

    // The answer is lost on the way back; the keeper resends the same content under its key.
    void aResendAfterALostAnswerReceivesOnce() {
        const QString rice = product(m_store.id, "Gạo", "10");
        KhoRepository kho = khoOf(m_viaProxy);
        // Counts how often the keeper draws a new key, so a reused key can be told from a fresh
        // one.
        int ids = 0;
        StockReceiptKeeper keeper([&ids] { ++ids; return QUuid::createUuid().toString(QUuid::WithoutBraces); });
        // `prepare` replaces the id that `receipt()` drew with the keeper's own, and returns that
        // same key for equal content until the receipt is booked.
        StockReceipt first = keeper.prepare(receipt(rice, "3", "20000"));
        // Drops one reply of this one call only: the request itself reaches the server, which
        // books the receipt, and the client never hears of it.
        m_shop.proxy->dropNextReply(QStringLiteral("/supabase/rest/v1/rpc/receive_stock_v1"), 1);
        auto lost = startTask(kho.receiveStock(first));
        QVERIFY(waitDone(lost, kTaskTimeoutMs));
        // Confirms that a reply was really lost; without that the rest would test an ordinary
        // receipt.
        QCOMPARE(m_shop.proxy->dropped().size(), 1);
        // The answer never arrived: either the call failed and the keeper resends under the same
        // key, or the transport sent it again by itself; both times the server answered a replay.
        bool replayed = false;
        if (lost->error) {
            StockReceipt again = keeper.prepare(receipt(rice, "3", "20000"));
            QCOMPARE(again.movementId, first.movementId);
            // The second `prepare` drew no new key. Had it done so, the server would have taken
            // the resend for another receipt and added the 3 again.
            QCOMPARE(ids, 1);
            E2E_AWAIT(resent, kho.receiveStock(again));
            replayed = resent->value->isReplay;
        } else {
            replayed = lost->value->isReplay;
        }
        QVERIFY(replayed);
        // Even after the server's answer the key stays, because `booked()` has not been called
        // yet.
        StockReceipt again = keeper.prepare(receipt(rice, "3", "20000"));
        QCOMPARE(again.movementId, first.movementId);
        QCOMPARE(count("SELECT count(*) FROM stock_movements WHERE product_id = $1", rice), 1);
        QCOMPARE(count("SELECT count(*) FROM finance_records WHERE reference_id = $1", first.movementId), 1);
        // 10 + 3 = 13; a resend booked twice would have given 16, with two movements and two
        // expenses.
        QCOMPARE(productRow(rice).value("stock").toString(), QString("13.000"));

        // The same key for other content is refused, nothing written.
        StockReceipt other = again;
        // Takes the used movement id with a quantity of 5 instead of 3. A replay answer here would
        // hide from the user that the 5 were never booked.
        other.quantity = 5;
        auto conflict = startTask(kho.receiveStock(other));
        QVERIFY(waitDone(conflict, kTaskTimeoutMs));
        QVERIFY(conflict->error);
        QVERIFY2(conflict->errorText().contains("Mã phiếu nhập đã dùng"), qPrintable(conflict->errorText()));
        QCOMPARE(productRow(rice).value("stock").toString(), QString("13.000"));
        // Changed content takes a new key.
        keeper.booked();
        // After `booked()` the same 3 × 20000 gets another id, so buying the same goods again
        // counts as a new receipt and not as a replay.
        QVERIFY(keeper.prepare(receipt(rice, "3", "20000")).movementId != first.movementId);
    }

    void twoDevicesAtOnceBothCount() {
        const QString milk = product(m_store.id, "Sữa", "1");
        KhoRepository a = khoOf(m_keeper);
        KhoRepository b = khoOf(m_owner);
        // Both calls are started before either is waited for, from two accounts with their own
        // clients, so they may overlap on the server.
        auto first = startTask(a.receiveStock(receipt(milk, "2", "10000")));
        auto second = startTask(b.receiveStock(receipt(milk, "3", "11000")));
        QVERIFY(waitDone(first, kTaskTimeoutMs) && waitDone(second, kTaskTimeoutMs));
        QVERIFY2(!first->error && !second->error, qPrintable(first->errorText() + second->errorText()));
        // 1 + 2 + 3 = 6. If both had computed from the stock of 1 and written the result back, one
        // would be lost and 3 or 4 would remain.
        QCOMPARE(productRow(milk).value("stock").toString(), QString("6.000"));
        QCOMPARE(count("SELECT count(*) FROM stock_movements WHERE product_id = $1", milk), 2);
    }

    // `stock` is the product's stock before the attempt, needed for the limit: 9999998 + 2 =
    // 10000000, one more than allowed. The other rows start at 0.
    void refusals_data() {
        QTest::addColumn<QString>("who");
        QTest::addColumn<QString>("qty");
        QTest::addColumn<QString>("cost");
        QTest::addColumn<QString>("fund");
        QTest::addColumn<QString>("stock");
        QTest::addColumn<QString>("message");
        QTest::newRow("waiter") << "waiter" << "1" << "1000" << "cash" << "0" << "Bạn không có quyền thực hiện thao tác này.";
        QTest::newRow("zero quantity") << "keeper" << "0" << "1000" << "cash" << "0" << "Số lượng không hợp lệ";
        QTest::newRow("negative quantity") << "keeper" << "-2" << "1000" << "cash" << "0" << "Số lượng không hợp lệ";
        QTest::newRow("negative cost") << "keeper" << "1" << "-1" << "cash" << "0" << "Đơn giá không hợp lệ";
        QTest::newRow("unknown fund") << "keeper" << "1" << "1000" << "wallet" << "0" << "Quỹ thanh toán không hợp lệ";
        QTest::newRow("past the limit") << "keeper" << "2" << "1000" << "cash" << "9999998" << "Tồn kho vượt quá 9.999.999";
        QTest::newRow("another store") << "ownerB" << "1" << "1000" << "cash" << "0" << "Bạn không có quyền thực hiện thao tác này.";
    }
    // Refused whole: no movement, no stock change, no expense.
    void refusals() {
        QFETCH(QString, who);
        QFETCH(QString, qty);
        QFETCH(QString, cost);
        QFETCH(QString, fund);
        QFETCH(QString, stock);
        QFETCH(QString, message);
        const QString p = product(m_store.id, "Hàng bị từ chối", stock);
        // A name other than "waiter" or "ownerB" means the keeper, who has the right to receive
        // stock, so his rows fail on their values alone.
        const auto client = who == "waiter" ? m_waiter : who == "ownerB" ? m_ownerB : m_keeper;
        KhoRepository kho = khoOf(client);
        auto refused = startTask(kho.receiveStock(receipt(p, qty, cost, fund)));
        QVERIFY(waitDone(refused, kTaskTimeoutMs));
        QVERIFY(refused->error);
        // The whole text is compared, as the user gets to read it: the reason itself behind the
        // prefix "Exception: ".
        QCOMPARE(refused->errorText(), QStringLiteral("Exception: ") + message);
        QCOMPARE(count("SELECT count(*) FROM stock_movements WHERE product_id = $1", p), 0);
        QCOMPARE(count("SELECT count(*) FROM finance_records WHERE description = 'Nhập hàng: Thịt bò' AND amount < 0 OR "
                       "reference_id IN (SELECT id::text FROM stock_movements WHERE product_id = $1)", p), 0);
        // The starting stocks are whole numbers, so the column's text is the number followed by
        // ".000", such as "9999998.000".
        QCOMPARE(productRow(p).value("stock").toString(), QString::number(stock.toInt()) + ".000");
    }

    void receiptWithoutAStoreWritesNothing() {
        KhoRepository kho = khoOf(m_keeper, m_noStorePrefs);
        // The product id belongs to no row, and still the answer is about the store: the missing
        // store is what gets reported.
        auto refused = startTask(kho.receiveStock(receipt(QUuid::createUuid().toString(QUuid::WithoutBraces), "1", "1")));
        QVERIFY(waitDone(refused, kTaskTimeoutMs));
        QCOMPARE(refused->errorText(), QString("Exception: Chưa chọn quán"));
    }

    // Emptied fields are stored as null; the list is read Z to A.
    void suppliersAddEditAndList() {
        KhoRepository kho = khoOf(m_keeper);
        SupplierFields fields;
        fields.name = QStringLiteral("An Phát");
        fields.phone = QStringLiteral("0901 234 567");
        // The tags are joined with ", " into the one text column, including "Nấm rừng", and are
        // stored in the order given.
        fields.category = joinSupplierTags({"Rau củ quả", "Đồ khô & Gia vị", "Nấm rừng"});
        E2E_AWAIT(added, kho.addSupplier(fields));
        SupplierFields other;
        other.name = QStringLiteral("Bình Minh");
        E2E_AWAIT(second, kho.addSupplier(other));
        QJsonObject row = m_shop.db->exec("SELECT * FROM suppliers WHERE id = $1", {*added->value}).rows.first().toObject();
        QCOMPARE(row.value("store_id").toString(), m_store.id);
        QCOMPARE(row.value("category").toString(), QString("Rau củ quả, Đồ khô & Gia vị, Nấm rừng"));
        QCOMPARE(row.value("is_deleted").toBool(), false);
        // The email was never set and is stored as null, not as an empty text.
        QVERIFY(row.value("email").isNull());

        // Unset fields must be sent as null in the update. If they were left out of it, the old
        // phone and category would survive the user's emptying them.
        fields.phone.reset();
        fields.category.reset();
        E2E_AWAIT(updated, kho.updateSupplier(*added->value, fields));
        row = m_shop.db->exec("SELECT * FROM suppliers WHERE id = $1", {*added->value}).rows.first().toObject();
        QVERIFY(row.value("phone").isNull());
        QVERIFY(row.value("category").isNull());
        QCOMPARE(row.value("name").toString(), QString("An Phát"));

        E2E_AWAIT(list, kho.fetchSuppliers());
        QStringList names;
        for (const SupplierModel &s : *list->value) names << s.name;
        // The list is compared whole, so no test that runs earlier may add a supplier to Quán A.
        QCOMPARE(names, QStringList({"Bình Minh", "An Phát"}));
    }

    void supplierWritesStayInTheirStore() {
        const QString theirs = m_shop.db->exec("INSERT INTO suppliers (store_id, name) VALUES ($1, 'Của quán B') RETURNING id",
                                          {m_storeB.id}).scalar().toString();
        KhoRepository kho = khoOf(m_keeper);
        SupplierFields fields;
        fields.name = QStringLiteral("Đổi tên");
        // The keeper names a row of the other store by its id. What counts is the stored name read
        // back below, not the answer to the call.
        E2E_AWAIT(updated, kho.updateSupplier(theirs, fields));
        QCOMPARE(m_shop.db->exec("SELECT name FROM suppliers WHERE id = $1", {theirs}).scalar().toString(), QString("Của quán B"));
        // A waiter neither adds nor lists another store's rows.
        KhoRepository waiter = khoOf(m_waiter);
        auto refused = startTask(waiter.addSupplier(fields));
        QVERIFY(waitDone(refused, kTaskTimeoutMs));
        QVERIFY(refused->error);
        // This is the keeper again, who was able to add suppliers above, so the refusal comes from
        // the missing store alone.
        KhoRepository noStore = khoOf(m_keeper, m_noStorePrefs);
        auto noStoreAdd = startTask(noStore.addSupplier(fields));
        QVERIFY(waitDone(noStoreAdd, kTaskTimeoutMs));
        QCOMPARE(noStoreAdd->errorText(), QString("Exception: Chưa chọn quán"));
    }

    // A member without the stock module or the edit rights is refused by the back end even
    // when the client does not ask; a member with the delete permission alone may change them.
    // An adjustment books its ledger row with the stock in one transaction, below 0 too; one
    // that would pass the limit is refused whole; a change without a reason (a sale's own path)
    // books none.
    void adjustmentBooksItsMovement() {
        // The stock starts one below the limit of 9999999 and moves through the test: -2.5 gives
        // 9999995.5, +10 is refused, +3.5 gives exactly 9999999, -1 gives 9999998. Each step
        // depends on the ones before it, so their order matters.
        const QString p = product(m_store.id, "Bột mì", "9999998");
        KhoRepository kho = khoOf(m_keeper);
        auto adjusted = startTask(kho.adjustStock(p, "waste", *Decimal::parse(u"-2.5"), kho.newId()));
        QVERIFY(waitDone(adjusted, kTaskTimeoutMs));
        QVERIFY2(!adjusted->error, qPrintable(adjusted->errorText()));
        QCOMPARE(adjusted->value->toString(), QString("9999995.5"));
        // The amount is compared as a number, so -2.5 matches whatever scale is stored, and an
        // adjustment without a note leaves null.
        QCOMPARE(count("SELECT count(*) FROM stock_movements WHERE product_id = $1 AND reason = 'waste' AND delta = -2.5 "
                       "AND note IS NULL", p), 1);
        // 9999995.5 + 10 = 10000005.5 would pass the limit. The stock read afterwards shows that
        // nothing was added, not even the part that would still fit.
        auto past = startTask(kho.adjustStock(p, "adjustment", *Decimal::parse(u"10"), kho.newId()));
        QVERIFY(waitDone(past, kTaskTimeoutMs));
        QCOMPARE(past->errorText(), QString("Exception: Tồn kho vượt quá 9.999.999"));
        QCOMPARE(productRow(p).value("stock").toString(), QString("9999995.500"));
        // Lands exactly on 9999999, which is accepted: the limit itself is still a valid stock.
        auto added = startTask(kho.adjustStock(p, "transfer", *Decimal::parse(u"3.5"), kho.newId()));
        QVERIFY(waitDone(added, kTaskTimeoutMs));
        QVERIFY(!added->error);
        QCOMPARE(count("SELECT count(*) FROM stock_movements WHERE product_id = $1 AND delta = 3.5 AND reason = 'transfer'", p), 1);
        auto plain = startTask(kho.products()->updateStockQty(p, *Decimal::parse(u"-1")));
        QVERIFY(waitDone(plain, kTaskTimeoutMs));
        QVERIFY(!plain->error);
        // Still the two rows of the waste and the transfer: the refused adjustment and the plain
        // change have left none.
        QCOMPARE(count("SELECT count(*) FROM stock_movements WHERE product_id = $1", p), 2);
        // The history reads them back newest first.
        auto history = startTask(kho.fetchProductMovements(p));
        QVERIFY(waitDone(history, kTaskTimeoutMs));
        QVERIFY(!history->error);
        QCOMPARE(history->value->size(), 2);
        // The transfer was booked after the waste, so it comes first.
        QCOMPARE(history->value->at(0).delta.toString(), QString("3.5"));
        QCOMPARE(history->value->at(1).reason, QString("waste"));
        QVERIFY(history->value->at(0).createdAt.has_value());
        // The store holds at least the two movements above, so a single row shows that the
        // requested number is respected.
        auto recent = startTask(kho.fetchRecentMovements(1));
        QVERIFY(waitDone(recent, kTaskTimeoutMs));
        QCOMPARE(recent->value->size(), 1);
        // An unknown reason is refused with its text.
        auto badReason = startTask(kho.adjustStock(p, "sale", Decimal(1), kho.newId()));
        QVERIFY(waitDone(badReason, kTaskTimeoutMs));
        QCOMPARE(badReason->errorText(), QString("Exception: Lý do không hợp lệ"));
        // Another store's owner, sending this store's id, changes nothing here.
        auto foreign = startTask(khoOf(m_ownerB).adjustStock(p, "adjustment", Decimal(1), kho.newId()));
        QVERIFY(waitDone(foreign, kTaskTimeoutMs));
        QVERIFY(foreign->error);
        QCOMPARE(productRow(p).value("stock").toString(), QString("9999998.000"));
    }

    void adjustmentWithoutAStoreWritesNothing() {
        KhoRepository kho = khoOf(m_keeper, m_noStorePrefs);
        const QString p = product(m_store.id, "Muối");
        // The keeper has the right and the product exists, so only the missing store can refuse
        // this.
        auto refused = startTask(kho.adjustStock(p, "adjustment", Decimal(1), QUuid::createUuid().toString(QUuid::WithoutBraces)));
        QVERIFY(waitDone(refused, kTaskTimeoutMs));
        QVERIFY(refused->error);
        QCOMPARE(refused->errorText(), QString("Exception: Chưa chọn quán"));
        QCOMPARE(count("SELECT count(*) FROM stock_movements WHERE product_id = $1", p), 0);
        // Reading without a store gives an empty list and no error, unlike writing, which is
        // refused.
        auto none = startTask(kho.fetchRecentMovements(10));
        QVERIFY(waitDone(none, kTaskTimeoutMs));
        QVERIFY(!none->error && none->value->isEmpty());
    }

    void bulkChangesNeedTheRights() {
        const QString p = product(m_store.id, "Bánh mì");
        // The client and the id are taken by value so that they live in the coroutine's frame
        // while it waits; references could outlive the caller's objects. The query is sent
        // directly, without a repository that might check the rights first.
        auto write = [](std::shared_ptr<SupabaseClient> client, QString id) -> QCoro::Task<> {
            PostgrestQuery q = client->from("products");
            q.update(QJsonObject{{"category", "Đồ ăn"}, {"is_available", false}}).eq("id", id);
            co_await q.execute();
        };
        auto refused = startTask(write(m_waiter, p));
        QVERIFY(waitDone(refused, kTaskTimeoutMs));
        QVERIFY(refused->error);
        QVERIFY(productRow(p).value("category").isNull());
        // Gives the waiter role of this store the delete permission and nothing else; the same
        // write by the same client must now pass.
        QVERIFY(m_shop.db->exec("INSERT INTO app_settings (store_id, key, value) VALUES ($1, 'action_perms_waiter', "
                           "'[\"kho.delete_item\"]')", {m_store.id}).ok);
        auto allowed = startTask(write(m_waiter, p));
        QVERIFY(waitDone(allowed, kTaskTimeoutMs));
        // The outcome is kept and the setting removed before anything is checked. A failing
        // QVERIFY returns from the function at once and would leave the waiter with the permission
        // for the tests that follow.
        const bool permitted = !allowed->error;
        m_shop.db->exec("DELETE FROM app_settings WHERE store_id = $1 AND key = 'action_perms_waiter'", {m_store.id});
        QVERIFY2(permitted, qPrintable(allowed->errorText()));
        // Read back from the table, because an update that matched no row could also end without
        // an error.
        QCOMPARE(productRow(p).value("category").toString(), QString("Đồ ăn"));
        QCOMPARE(productRow(p).value("is_available").toBool(), false);
    }
};

QTEST_GUILESS_MAIN(TestE2eInventory)
#include "test_e2e_inventory.moc"
