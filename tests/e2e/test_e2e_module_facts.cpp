// The assistant's module readers on the local back end with the owner's token: the cash book
// without wallet rows, customers counted by the back end, shifts with staff names and the latest
// payroll periods, and coupon use from table settlements; another store's rows never count.
#include <QtTest>

#include "core/clock/clock.h"
#include "features/ai_assistant/services/tulix_module_data_service.h"
#include "tests/e2e/e2e_shop_rows.h"
#include "tests/e2e/e2e_shop.h"
#include "tests/e2e/e2e_support.h"
#include "tests/e2e/e2e_token_clients.h"
#include "tests/support/backend/test_http_client.h"
#include "tests/support/pg/pg_fixture.h"
#include "tests/support/pg/pg_session.h"

using namespace e2e;
using namespace Qt::StringLiterals;

// Checks the figures that the assistant's data service reads for one store against rows seeded in
// a real database. Setup starts the shop, which fills in the accounts and stores, then writes the
// same kinds of rows to two stores and opens a client as the first store's owner. The one test
// passes that client to the service, runs its reads as coroutine tasks and compares the JSON they
// return. The second store is never queried: its rows are there to push the totals up if a read
// forgets to filter by store.
class TestE2eModuleFacts : public QObject {
    Q_OBJECT
    Shop m_shop;
    PgFixture::Account m_owner, m_ownerB, m_cashier;
    PgFixture::Store m_store, m_storeB;
    std::shared_ptr<SupabaseClient> m_client;

    // Runs one read to its end and unwraps the result. It throws because QVERIFY expands to a bare
    // return, which a function with a return value can't use. The timeout and the error are both
    // checked before the value is dereferenced.
    JsonObject facts(QCoro::Task<JsonObject> task) {
        auto out = startTask(std::move(task));
        if (!waitDone(out, kTaskTimeoutMs)) throw std::runtime_error("no facts");
        if (out->error) throw std::runtime_error(out->errorText().toStdString());
        return *out->value;
    }
    // Turns nested JSON into text, so one comparison covers key names, array order and number
    // form: 2.0 and 2 would differ.
    static QString written(const JsonValue &v) { return QString::fromUtf8(CanonicalJson::write(v)); }

    // The module rows of one store and three orders: one with a discount and one cancelled.
    bool seed(const QString &store, const QString &user, const QString &other) {
        // One moment shared by the orders and the module rows, so they land in the same reporting
        // period.
        const QDateTime at = earlierToday();
        // An empty result from a sale counts as a failure and stops the sales after it.
        const bool orders = !sale(*m_shop.db, store, at, 90000, u"cash"_s, u"completed"_s, 10000).isEmpty() &&
                            !sale(*m_shop.db, store, at, 45000).isEmpty() &&
                            !sale(*m_shop.db, store, at, 700000, u"cash"_s, u"cancelled"_s, 50000).isEmpty();
        return seedModuleRows(*m_shop.db, store, user, other, at) && orders;
    }

private slots:
    void initTestCase() {
        const QString failed =
            m_shop.start({.people = {{u"Chủ Hoa"_s, &m_owner}, {u"Chủ B"_s, &m_ownerB}, {u"Thu ngân Lan"_s, &m_cashier}},
                          .stores = {{u"Chủ Hoa"_s, u"Quán Mây"_s, &m_store}, {u"Chủ B"_s, u"Quán B"_s, &m_storeB}},
                          .members = {{u"Quán Mây"_s, u"Thu ngân Lan"_s, u"Thu ngân"_s}},
                          .logger = false,
                          .device = false});
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        QVERIFY(seed(m_store.id, m_cashier.id, m_owner.id));
        QVERIFY(seed(m_storeB.id, m_ownerB.id, m_ownerB.id));
        // Made after the shop has started, since it needs the owner's account and the store id
        // filled in there.
        m_client = m_shop.clientFor(m_owner, m_store.id);
        QVERIFY(m_client);
    }

    void cleanupTestCase() {
        // The client is let go before the shop it came from is stopped.
        m_client.reset();
        m_shop.stop();
    }

    void readsTheStoresModules() {
        // The service gets a raw pointer; m_client keeps ownership and must outlive it.
        const TulixModuleDataService data(m_client.get());
        const TulixPeriodRange month = tulixPeriodRange(TulixPeriod::thisMonth, Clock::nowLocal());

        const JsonObject finance = facts(data.finance(m_store.id, month));
        QCOMPARE(finance.value(u"income"_s), JsonValue(100000.0));  // the wallet row is not the cash book's
        // The two expense names below add up to this: 2.0 + 1.01 = 3.01.
        QCOMPARE(finance.value(u"expense"_s), JsonValue(3.01));
        QCOMPARE(finance.value(u"count"_s), JsonValue(3));
        QCOMPARE(written(finance.value(u"top_expense"_s)),
                 uR"([{"name":"Khác","amount":2.0,"prev":0.0},{"name":"Điện","amount":1.01,"prev":0.0}])"_s);
        QCOMPARE(finance.value(u"expense_bank"_s), JsonValue(1.01));

        const JsonObject khach = facts(data.khach(m_store.id, month));
        // The whole object is compared, so an extra or renamed field fails too. Only the period
        // label depends on the day of the run.
        QCOMPARE(written(khach),
                 u"{\"period\":\"%1\",\"total\":2,\"new\":2,\"returning\":1,\"with_points\":1,\"wallet_customers\":2,"
                 "\"wallet_real\":50000.01,\"wallet_bonus\":5000.0,\"top\":[{\"name\":\"Chị Hoa\",\"spent\":300000.0,"
                 "\"visits\":3},{\"name\":\"Khách\",\"spent\":90000.0,\"visits\":1}]}"_s.arg(month.label));

        // No user id asks for the whole store; the call below passes the cashier's id and gets
        // that person's own figures, without payroll.
        const JsonObject all = facts(data.nhanSu(m_store.id, month, std::nullopt));
        QCOMPARE(all.value(u"staff_count"_s), JsonValue(2));
        QCOMPARE(all.value(u"total_hours"_s), JsonValue(1.5));
        QCOMPARE(all.value(u"open_now"_s), JsonValue(1));
        QCOMPARE(written(all.value(u"staff"_s).toArray()[0]), uR"({"name":"Lan","shifts":1,"hours":1.5})"_s);
        const JsonObject own = facts(data.nhanSu(m_store.id, month, m_cashier.id));
        QCOMPARE(own.value(u"self"_s), JsonValue(true));
        QCOMPARE(own.value(u"shifts"_s), JsonValue(1));
        QVERIFY(!own.contains(u"payroll"_s));
        // The two latest periods, latest first.
        QCOMPARE(written(all.value(u"payroll"_s)),
                 uR"([{"name":"Tháng 11","status":"approved","total":12500000.5,"from":"2026-11-01","to":"2026-11-30"},)"
                 uR"({"name":"Tháng 10","status":"paid","total":9000000.0,"from":"2026-10-01","to":"2026-10-31"}])"_s);

        const JsonObject promo = facts(data.khuyenMai(m_store.id, month));
        // The 15000 differs from the 10000 given to the completed order, so coupon use isn't read
        // from the order discounts.
        QCOMPARE(written(promo.value(u"used"_s)), uR"([{"code":"KM10","times":2,"discount":15000.0}])"_s);
        QCOMPARE(promo.value(u"active_count"_s), JsonValue(1));
        // Three orders were seeded, and the cancelled one is left out.
        QCOMPARE(promo.value(u"orders"_s), JsonValue(2));
        QCOMPARE(promo.value(u"orders_with_discount"_s), JsonValue(1));
        // 90000 + 45000 = 135000. Counting the cancelled 700000 would give 835000, and adding the
        // other store's orders 270000.
        QCOMPARE(promo.value(u"revenue"_s), JsonValue(135000.0));
    }
};

QTEST_MAIN(TestE2eModuleFacts)
#include "test_e2e_module_facts.moc"
