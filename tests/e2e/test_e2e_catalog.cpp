// The product catalogue end to end: the repository and the picture service of the application
// against the local back end, with the tokens of real members of two stores.
#include <QBuffer>
#include <QImage>
#include <QtTest>

#include "core/repositories/core_product_repository.h"
#include "core/repositories/topping_links.h"
#include "core/services/postgrest_query.h"
#include "core/services/product_image_service.h"
#include "core/services/store_auth_service.h"
#include "tests/e2e/e2e_shop.h"
#include "tests/e2e/e2e_support.h"
#include "tests/e2e/e2e_token_clients.h"
#include "tests/support/backend/test_http_client.h"
#include "tests/support/pg/pg_fixture.h"
#include "tests/support/pg/pg_session.h"

using namespace e2e;
using namespace std::chrono_literals;

namespace {

// Makes a one-colour JPEG of 1600 × 1200 pixels. It is larger than the 1024 pixels a stored
// picture may have, so uploading it exercises the shrinking as well.
QByteArray photo() {
    QImage image(1600, 1200, QImage::Format_RGB32);
    image.fill(QColor(0x8B, 0x45, 0x13));
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 95);
    return out;
}

}  // namespace

// Each test adds the store A products it needs, and calls go through the client of the member
// whose rights are being tested. Outcomes are mostly read back by SQL on the shop's own database
// session, so they do not depend on the repository under test.
class TestE2eCatalog : public QObject {
    Q_OBJECT

    Shop m_shop;
    PgFixture::Store m_store, m_storeB;
    // One client per member, empty until initTestCase fills them. They are shared by the tests,
    // and repositories made from them keep them alive through the captured pointer.
    std::shared_ptr<SupabaseClient> m_owner, m_waiter, m_ownerB, m_stock;
    // A product of store B, used as the foreign target by several tests. They compare it with its
    // inserted name and untouched stock, so no test may change it.
    QString m_productB;

    // A member working on another installation: a client of its own with that member's token.
    // The repository of an installation whose chosen store is store A, over `client`.
    CoreProductRepository repositoryOf(const std::shared_ptr<SupabaseClient> &client) const {
        // Both lambdas capture shared pointers by value, so the repository can outlive this call.
        // The store is read from the device's preferences whichever member's client is passed, so
        // a repository made here works for store A.
        std::shared_ptr<const Preferences> prefs = m_shop.device->prefs;
        return CoreProductRepository([client] { return client.get(); },
                                     [prefs] { return StoreAuthService::getStoreInfo(prefs); });
    }
    // Reads the row by SQL, with no store filter, so it also sees store B's products. A missing
    // row gives an empty object, whose fields read as false, 0 or an empty string, so a check
    // against one of those values does not prove by itself that the row exists.
    QJsonObject row(const QString &id) const {
        const PgResult r = m_shop.db->exec("SELECT * FROM products WHERE id = $1", {id});
        return r.rows.isEmpty() ? QJsonObject() : r.rows.first().toObject();
    }
    // Only the path of the address is used, and it is requested from the local back end without a
    // member's token. The result is what a plain reader of the public address would get.
    int status(const QString &url) const {
        TestHttpClient http(m_shop.backend->baseUrl());
        return http.get(QUrl(url).path()).status;
    }

private slots:
    void initTestCase() {
        // The chosen store is what repositoryOf later finds in the preferences. The two extra
        // members of store A differ in role: the tests expect the waiter to be refused where the
        // owner or the stock keeper succeeds.
        const QString failed = m_shop.start({.people = {{"Chủ A"}, {"Phục vụ A"}, {"Chủ B"}, {"Kho A"}},
                                             .stores = {{"Chủ A", "Quán A", &m_store}, {"Chủ B", "Quán B", &m_storeB}},
                                             .members = {{"Quán A", "Phục vụ A", "waiter"}, {"Quán A", "Kho A", "Thủ kho"}},
                                             .chosenStore = "Quán A",
                                             .clients = {{"Chủ A", "Quán A", &m_owner},
                                                         {"Phục vụ A", "Quán A", &m_waiter},
                                                         {"Chủ B", "Quán B", &m_ownerB},
                                                         {"Kho A", "Quán A", &m_stock}}});
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        m_productB = m_shop.db->exec("INSERT INTO products (store_id, name, sell_price) VALUES ($1, 'Món B', 1) RETURNING id",
                                {m_storeB.id}).scalar().toString();
    }
    void cleanupTestCase() {
        // The clients talk to the back end, so they are released before it is stopped.
        m_owner.reset();
        m_waiter.reset();
        m_ownerB.reset();
        m_stock.reset();
        m_shop.stop();
    }

    void createEditHide() {
        CoreProductRepository repo = repositoryOf(m_owner);
        ProductCreateOptions options;
        options.isTopping = false;
        // A unit is given although the product is not a topping, to show that it is left out of
        // what is sent.
        options.toppingUnit = "viên";
        E2E_AWAIT(created, repo.create("Cà phê muối", QString("Đồ uống"), "ly", *Decimal::parse(u"12500.5"), 9000, options));
        const QString id = *created->value;
        QJsonObject stored = row(id);
        // The price 12500.5 is stored as 12501, so a new product's selling price is rounded to a
        // whole number.
        QCOMPARE(stored.value("sell_price").toDouble(), 12501.0);
        QCOMPARE(stored.value("topping_unit").toString(), QString("phần"));  // not sent, the column's default
        // The test sets no station, so this value is filled in during creation.
        QCOMPARE(stored.value("station_code").toString(), QString("nong"));
        // The bound fits milliseconds since 1970. A time in seconds would be a thousand times
        // smaller and fail.
        QVERIFY(stored.value("updated_at").toDouble() > 1.7e12);

        // Unlike the price at creation, these fractions have to survive. They are compared as
        // decimals parsed from text, so 0.35 must come back as exactly 0.35 and not as a nearby
        // binary value.
        const QJsonObject changes{{"sell_price", 30000}, {"cost_price", 0.35}, {"min_stock", 1.125}};
        E2E_AWAIT(updated, repo.update(id, changes));
        E2E_AWAIT(read, repo.getById(id));
        QCOMPARE((*read->value)->sellPrice, Decimal(30000));
        QCOMPARE((*read->value)->costPrice, *Decimal::parse(u"0.35"));
        QCOMPARE((*read->value)->minStock, *Decimal::parse(u"1.125"));

        // Hiding keeps the row: getById still finds it, now marked deleted and no longer active. A
        // real deletion would leave the optional read below empty.
        E2E_AWAIT(hidden, repo.softDelete(id));
        E2E_AWAIT(again, repo.getById(id));
        QVERIFY((*again->value)->isDeleted);
        QVERIFY(!(*again->value)->isActive);
    }

    void batchHideRefusedOnBothPathsForAWaiter() {
        const QString a = m_shop.db->exec("INSERT INTO products (store_id, name) VALUES ($1, 'Bánh ít') RETURNING id", {m_store.id}).scalar().toString();
        const QString b = m_shop.db->exec("INSERT INTO products (store_id, name) VALUES ($1, 'Bánh bò') RETURNING id", {m_store.id}).scalar().toString();
        CoreProductRepository waiterRepo = repositoryOf(m_waiter);
        // The task is started and awaited by hand because failure is the expected result and its
        // error is examined afterwards.
        auto refused = startTask(waiterRepo.batchSoftDelete({a, b}));
        QVERIFY(waitDone(refused, kTaskTimeoutMs));
        QVERIFY(refused->error);
        QVERIFY2(refused->errorText().contains("kho.delete_item"), qPrintable(refused->errorText()));
        // Both rows are checked, since a batch that was refused halfway could have hidden the
        // first one.
        QCOMPARE(row(a).value("is_deleted").toBool(), false);
        QCOMPARE(row(b).value("is_deleted").toBool(), false);
        // The single call is tried on its own, so a permission check present only in the batch
        // path would not be enough.
        auto single = startTask(waiterRepo.softDelete(a));
        QVERIFY(waitDone(single, kTaskTimeoutMs));
        QVERIFY(single->error);
        QCOMPARE(row(a).value("is_deleted").toBool(), false);

        CoreProductRepository ownerRepo = repositoryOf(m_owner);
        // The same two products are hidden by the owner, which shows that the refusals came from
        // the waiter's rights and not from the rows.
        E2E_AWAIT(done, ownerRepo.batchSoftDelete({a, b}));
        QCOMPARE(row(a).value("is_deleted").toBool(), true);
        QCOMPARE(row(b).value("is_deleted").toBool(), true);
    }

    // Two devices add stock at the same moment: every change counts.
    void concurrentStockChangesAddUp() {
        const QString id = m_shop.db->exec("INSERT INTO products (store_id, name, stock_qty) VALUES ($1, 'Sữa tươi', 10) RETURNING id",
                                      {m_store.id}).scalar().toString();
        CoreProductRepository first = repositoryOf(m_owner);
        CoreProductRepository second = repositoryOf(m_stock);
        QList<std::shared_ptr<TaskOutcome<std::monostate>>> running;
        // All 40 changes are started before any is awaited, so they overlap. From 10, the sum is
        // 10 + 20 × 1 + 20 × 0.5 = 40. Reading the stock and writing back a new total would lose
        // some changes and end lower.
        for (int i = 0; i < 20; ++i) {
            running << startTask(first.updateStockQty(id, 1));
            running << startTask(second.updateStockQty(id, *Decimal::parse(u"0.5")));
        }
        // All tasks are awaited before any error is looked at, so none is still changing the stock
        // when it is compared.
        QVERIFY(QTest::qWaitFor([&] { return std::all_of(running.begin(), running.end(), [](auto &t) { return t->done; }); },
                                kTaskTimeoutMs));
        for (auto &t : running) QVERIFY2(!t->error, qPrintable(t->errorText()));
        QCOMPARE(row(id).value("stock_qty").toDouble(), 40.0);
        // Another store's product changes nothing and reports nothing.
        E2E_AWAIT(foreign, first.updateStockQty(m_productB, 5));
        // The product was inserted without a stock, so 0 means the 5 was not added.
        QCOMPARE(row(m_productB).value("stock_qty").toDouble(), 0.0);
        // A waiter's token holds no right to the stock.
        auto refused = startTask(repositoryOf(m_waiter).updateStockQty(id, 100));
        QVERIFY(waitDone(refused, kTaskTimeoutMs));
        QCOMPARE(refused->errorText(), QString("Exception: Bạn không có quyền sửa tồn kho."));
        // Had the refused change been applied, the stock would read 140.
        QCOMPARE(row(id).value("stock_qty").toDouble(), 40.0);
    }

    void anotherStoresProductOptionAndLinkAreRefused() {
        CoreProductRepository repo = repositoryOf(m_owner);
        // The update ends without an error although it matches nothing, so a caller cannot tell
        // from success that a row was changed. The name is therefore read back by SQL.
        E2E_AWAIT(changed, repo.update(m_productB, QJsonObject{{"sell_price", 1}, {"name", "Đổi"}}));
        QCOMPARE(row(m_productB).value("name").toString(), QString("Món B"));
        E2E_AWAIT(found, repo.getById(m_productB));
        // Looking up a foreign product gives an empty optional and not an error.
        QCOMPARE(*found->value, std::optional<ProductModel>());

        // The option names the owner's own store but a product of store B. A check of store_id
        // alone would accept it, so the product's store has to be compared too.
        const QJsonObject option{{"product_id", m_productB}, {"store_id", m_store.id}, {"name", "Ít đá"}};
        // The query is sent directly, without the repository, so the refusal has to come from the
        // back end.
        PostgrestQuery insert = m_owner->from("product_modifiers");
        insert.insert(option);
        auto refusedOption = startTask(insert.execute());
        QVERIFY(waitDone(refusedOption, kTaskTimeoutMs));
        QVERIFY(refusedOption->failedWith<PostgrestException>());

        // This topping belongs to store A, so in each link below exactly one end is foreign. Both
        // directions are tried, because checking only the first or only the second argument would
        // let one of them through.
        const QString own = m_shop.db->exec("INSERT INTO products (store_id, name, is_topping) VALUES ($1, 'Kem', true) RETURNING id",
                                       {m_store.id}).scalar().toString();
        const ToppingLinks links(*m_owner);
        auto refusedLink = startTask(links.link(m_productB, own));
        QVERIFY(waitDone(refusedLink, kTaskTimeoutMs));
        QVERIFY(refusedLink->failedWith<PostgrestException>());
        auto refusedTopping = startTask(links.link(own, m_productB));
        QVERIFY(waitDone(refusedTopping, kTaskTimeoutMs));
        QVERIFY(refusedTopping->failedWith<PostgrestException>());
        // The count covers the whole table, not just these products, so it relies on no other test
        // here leaving a topping link behind.
        QCOMPARE(m_shop.db->exec("SELECT count(*) FROM product_topping_links").scalar().toInt(), 0);
    }

    void pictureUploadAndRemovalByItsStoreOnly() {
        ProductImageService images(*m_owner, nullptr);
        E2E_AWAIT(uploaded, images.uploadBytes(photo()));
        const QString url = *uploaded->value;
        // The address has to start with the device's configured back end and the public path of
        // the picture bucket, since it is later stored with the product and opened by other
        // devices.
        QVERIFY2(url.startsWith(m_shop.device->services().settings().backendBaseUrl() + "/storage/v1/object/public/product-images/"),
                 qPrintable(url));
        QVERIFY(url.endsWith(".jpg"));  // shrunk to 1024 pixels, so stored as JPEG
        QCOMPARE(status(url), 200);
        TestHttpClient http(m_shop.backend->baseUrl());
        const QImage stored = QImage::fromData(http.get(QUrl(url).path()).body);
        // The longer side is brought down to 1024 and the proportions are kept: 1200 × 1024 / 1600
        // = 768.
        QCOMPARE(stored.size(), QSize(1024, 768));

        ProductImageService other(*m_ownerB, nullptr);
        E2E_AWAIT(foreignRemoval, other.deleteByUrl(url));
        // The other store's removal reports no error, so only fetching the picture again shows
        // that it is still there.
        QCOMPARE(status(url), 200);
        ProductImageService waiter(*m_waiter, nullptr);
        auto refusedUpload = startTask(waiter.uploadBytes(photo()));
        QVERIFY(waitDone(refusedUpload, kTaskTimeoutMs));
        QVERIFY(refusedUpload->error);
        // The picture answered 200 until this call, so the 404 afterwards is the result of its own
        // store's removal.
        E2E_AWAIT(removal, images.deleteByUrl(url));
        QCOMPARE(status(url), 404);
    }

    // A product added on one device, picture included, shows on another at its next refresh.
    void aProductAddedOnOneDeviceReachesAnother() {
        // The periodic refresh follows this clock, so the test moves time forward itself instead
        // of waiting for it.
        ScopedTestClock clock(QDateTime::currentDateTimeUtc());
        CoreProductRepository deviceOne = repositoryOf(m_owner);
        CoreProductRepository deviceTwo = repositoryOf(m_waiter);
        // Empty means no list has arrived yet, which differs from having received a list without
        // products.
        std::optional<QList<ProductModel>> shown;
        int lists = 0;
        // The listener writes to local variables by reference, so the subscription is cancelled
        // before the test ends.
        StreamSubscription sub = deviceTwo.watchAll().listen([&](const QList<ProductModel> &l) {
            shown = l;
            ++lists;
        });
        QVERIFY(QTest::qWaitFor([&] { return shown.has_value(); }, kTaskTimeoutMs));
        // The first list is counted before the product exists, so a higher count later means a new
        // delivery.
        const int before = lists;

        ProductImageService images(*m_owner, nullptr);
        // The picture is uploaded first because its address becomes part of the new product.
        E2E_AWAIT(uploaded, images.uploadBytes(photo()));
        ProductCreateOptions options;
        options.imageUrl = *uploaded->value;
        E2E_AWAIT(created, deviceOne.create("Bánh mì chảo", QString("Đồ ăn"), "phần", 45000, 20000, options));
        // The refresh is due at 15 seconds. After 14, the short real wait lets pending events run,
        // so a list sent too early would be counted and fail the comparison. One more second then
        // triggers it.
        clock->advance(14s);
        QTest::qWait(200);
        QCOMPARE(lists, before);
        clock->advance(1s);
        // The clock only starts the refresh; the answer from the back end takes real time and is
        // awaited here.
        QVERIFY(QTest::qWaitFor([&] { return lists > before; }, kTaskTimeoutMs));
        // The listener has replaced the list by now, so this searches the refreshed one, received
        // with the waiter's token.
        const auto found = std::find_if(shown->begin(), shown->end(), [&](const ProductModel &p) { return p.id == *created->value; });
        QVERIFY(found != shown->end());
        QCOMPARE(found->imageUrl, std::optional<QString>(*uploaded->value));
        QCOMPARE(status(*found->imageUrl), 200);
        sub.cancel();
    }
};

MELVORA_BACKEND_TEST_MAIN(TestE2eCatalog)
#include "test_e2e_catalog.moc"
