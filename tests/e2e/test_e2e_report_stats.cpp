// The sales statistics against the local back end: each statistics function's answer equals
// what the device computes from the raw rows once the functions are gone, on one seeded store
// (every method, settlements with and without a voucher, a noted order, rows just outside the
// day, another store's rows, an order of 1,500 lines, a day past a thousand orders whose income
// names orders of the day before). Only members get figures.
#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>
#include <QtTest>

#include "core/repositories/dashboard_repository.h"
#include "tests/e2e/e2e_shop.h"
#include "tests/e2e/e2e_support.h"
#include "tests/e2e/e2e_token_clients.h"
#include "tests/support/pg/pg_claims.h"
#include "tests/support/pg/pg_fixture.h"
#include "tests/support/pg/pg_session.h"

using namespace e2e;

namespace {

QString newId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

// Midnight in the machine's own time zone. The seed is written in UTC for a zone at UTC+7, where 4
// March begins at 17:00Z on 3 March, so the figures hold only when the test runs in that zone.
qint64 localMs(int y, int m, int d) { return QDateTime(QDate(y, m, d), QTime(0, 0)).toMSecsSinceEpoch(); }

// Two sets of figures are compared as text, so a failure shows all of them at once. A JSON object
// keeps its keys sorted, so the order of the labels does not count here; theDayAddsUp() checks
// that separately.
QString describe(const DashboardStats &s) {
    QJsonObject o{{"revenue", s.revenue}, {"orders", s.orders}, {"customers", s.customers}, {"avg", s.avgOrderValue.toString()},
                  {"cash", s.cashRevenue}, {"transfer", s.transferRevenue}, {"card", s.cardRevenue}};
    QJsonObject cashiers, details, waiters;
    for (auto it = s.cashierRevenue.begin(); it != s.cashierRevenue.end(); ++it) cashiers.insert(it.key(), it.value());
    for (auto it = s.cashierDetails.begin(); it != s.cashierDetails.end(); ++it)
        details.insert(it.key(), QJsonArray{it->cash, it->transfer, it->card, it->total});
    for (auto it = s.waiterOrders.begin(); it != s.waiterOrders.end(); ++it) waiters.insert(it.key(), it.value());
    o.insert("cashiers", cashiers);
    o.insert("details", details);
    o.insert("waiters", waiters);
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// One line per day, in the order given, so a day missing or out of place shows as a difference.
QString describe(const QList<DailyRevenue> &days) {
    QStringList out;
    for (const DailyRevenue &d : days)
        out << QStringLiteral("%1 %2/%3/%4/%5/%6").arg(d.date.toString(Qt::ISODate)).arg(d.revenue).arg(d.orders).arg(d.cashRevenue)
                   .arg(d.transferRevenue).arg(d.discount);
    return out.join(u'\n');
}

// The ranking is kept as it is, so the server and the device must also break ties the same way to
// compare equal.
QString describe(const QList<TopProduct> &top) {
    QStringList out;
    for (const TopProduct &p : top)
        out << QStringLiteral("%1 %2 %3 %4").arg(p.productId, p.productName, p.totalQty.toString()).arg(p.totalRevenue);
    return out.join(u'\n');
}

// Everything one parity pass asks.
struct Figures {
    // Each span puts a different source to the test: payments with table bills, a whole week, a
    // day past a thousand orders, settlements without payments, orders alone, and a day with
    // nothing.
    DashboardStats day, week, busyDay, settledDay, ordersOnlyDay, emptyDay;
    QList<DailyRevenue> daily, month;
    QList<TopProduct> top, topCoffee, topBlank;
    QStringList categories;
};

}  // namespace

// The server's figures are taken once in initTestCase() and kept in m_server for all slots.
// theDeviceAgreesWithTheServer() drops the functions for good, so it has to stay the last slot:
// the ones before it call them directly and expect their refusal.
class TestE2eReportStats : public QObject {
    Q_OBJECT

    Shop m_shop;
    PgFixture::Account m_ownerAccount, m_cashierAccount, m_ownerBAccount, m_cookAccount;
    PgFixture::Store m_store, m_storeB;
    std::shared_ptr<SupabaseClient> m_owner, m_cashier, m_ownerB, m_cook;
    // Three ids for three cases of a missing name: m_waiter gets a staff row as Minh, m_nameless a
    // row whose name is null, and m_stranger no row at all.
    QString m_waiter = newId(), m_nameless = newId(), m_stranger = newId();
    QStringList m_products;
    Figures m_server;

    // The store comes from the caller and not from the client's account. That lets
    // onlyMembersGetFigures() ask for one store with the owner of another. The lambda holds the
    // shared client, so it lives as long as the repository.
    DashboardRepository repo(const std::shared_ptr<SupabaseClient> &client, const QString &storeId) const {
        return DashboardRepository([client] { return client.get(); }, [storeId]() -> QCoro::Task<StoreInfo> {
            StoreInfo info;
            info.storeId = storeId;
            co_return info;
        });
    }
    // A failed statement is only logged, as these helpers cannot stop the test. When figures come
    // out wrong, look for "seed failed" in the output first.
    QString text(const QString &sql, const QVariantList &params = {}) const {
        const PgResult r = m_shop.db->exec(sql, params);
        if (!r.ok) qWarning().noquote() << "seed failed:" << r.error << sql;
        return r.scalar().toString();
    }
    void run(const QString &sql, const QVariantList &params = {}) const {
        const PgResult r = m_shop.db->exec(sql, params);
        if (!r.ok) qWarning().noquote() << "seed failed:" << r.error << sql;
    }

    // A completed (unless told) order with one line of the first product, and its income.
    QString order(const QString &storeId, const QString &at, int total, const QVariant &method, const QVariant &staff,
                  const QVariant &customer = {}, const QVariant &waiter = {}, const QString &status = QStringLiteral("completed"),
                  const QVariant &note = {}, int discount = 0, const QVariant &incomeFund = {}) {
        // The total fills subtotal, total and total_amount alike, and the discount is stored
        // beside them without being taken off. Empty variants are stored as nulls, which gives the
        // orders without cashier, customer, waiter or method.
        const QString id = text("INSERT INTO orders (store_id, status, subtotal, total, total_amount, discount, payment_method, staff_id, "
                                "customer_id, waiter_id, note, source_type, created_at) "
                                "VALUES ($1, $2, $3, $3, $3, $4, $5, $6::uuid, $7::uuid, $8::uuid, $9, 'pos', $10::timestamptz) RETURNING id::text",
                                {storeId, status, total, discount, method, staff, customer, waiter, note, at});
        // The line names a product of the main store, so an order of the other store gets none.
        if (storeId == m_store.id)
            run("INSERT INTO order_items (order_id, store_id, product_id, product_name, name, quantity, qty, unit_price, subtotal) "
                "VALUES ($1, $2, $3, 'Món 1', 'Món 1', 1, 1, $4, $4)",
                {id, storeId, m_products.at(0), total});
        // Booked only when a fund is given. The table bills leave it out because their money is
        // booked against the settlement instead.
        if (incomeFund.isValid()) income(storeId, id, total, incomeFund.toString(), at);
        return id;
    }
    // The reference is plain text: an order's id, a settlement's id, or a voucher number that
    // matches neither. Which of these it is decides whether the amount counts as a sale.
    void income(const QString &storeId, const QString &ref, int amount, const QString &fund, const QString &at) {
        run("INSERT INTO finance_records (store_id, type, amount, reference_id, is_auto, recorded_at, fund_type) "
            "VALUES ($1, 'income', $2, $3, true, $4::timestamptz, $5)",
            {storeId, amount, ref, at, fund});
    }
    QString settlement(const QString &at, int total, const QString &method, const QVariant &cashier, const QVariant &coupon) {
        return text("INSERT INTO payment_settlements (store_id, status, subtotal, total_amount, payment_method, cashier_staff_id, "
                    "coupon_code, created_at) VALUES ($1, 'completed', $2, $2, $3, $4::uuid, $5, $6::timestamptz) RETURNING id::text",
                    {m_store.id, total, method, cashier, coupon, at});
    }

    void seed() {
        // The last argument makes the setting last for the session and not just one transaction,
        // so it covers every statement below. It is cleared again at the end, before any figures
        // are asked for.
        run("SELECT set_config('app.server_write', 'on', false)");
        // Removes the rows the shop was started with, so the names in the figures come from the
        // next insert alone. The owner is left without a row and therefore counts as a hidden
        // member of staff.
        run("DELETE FROM staff_members WHERE store_id IN ($1, $2)", {m_store.id, m_storeB.id});
        // Lan has the same id in both stores under two names, so a name looked up without regard
        // to the store would show in the figures.
        run("INSERT INTO staff_members (id, store_id, name) VALUES ($1, $2, 'Lan'), ($3, $2, 'Minh'), ($4, $2, NULL), ($1, $5, 'Lan ở B')",
            {m_cashierAccount.id, m_store.id, m_waiter, m_nameless, m_storeB.id});
        // The category goes by number: product 5 is "Cà phê", 1 "Trà", 2 " Bánh" with a leading
        // space, 3 an empty text and 4 null, and so on in fives. The ids come back sorted by the
        // number in the name, so the first is "Món 1".
        const QJsonArray products = m_shop.db->exec(
            "WITH p AS (INSERT INTO products (store_id, name, sell_price, cost_price, unit, category) "
            "SELECT $1, 'Món ' || g, 1000 * g, 0, 'ly', (ARRAY['Cà phê', 'Trà', ' Bánh', '', NULL])[1 + g % 5] "
            "FROM generate_series(1, 30) g RETURNING id, name) "
            "SELECT jsonb_agg(id::text ORDER BY substr(name, 5)::int) FROM p", {m_store.id}).scalar().toArray();
        for (const QJsonValue &p : products) m_products << p.toString();

        const QString lan = m_cashierAccount.id;
        const QString owner = m_ownerAccount.id;
        // Three customers in all. c1 and c2 each buy more than once on 4 March, so the expected
        // three shows that people are counted and not orders.
        const QString c1 = newId(), c2 = newId(), c3 = newId();
        // Tuesday 4 March 2025, local time UTC+7: [03-03 17:00Z, 03-04 17:00Z).
        order(m_store.id, "2025-03-04T02:00:00Z", 35000, "cash", lan, c1, {}, "completed", {}, 0, "cash");
        order(m_store.id, "2025-03-04T03:00:00Z", 50000, "transfer", owner, c2, {}, "completed", {}, 0, "bank");
        order(m_store.id, "2025-03-04T04:00:00Z", 20000, "card", lan, c1, {}, "completed", {}, 0, "bank");
        order(m_store.id, "2025-03-04T05:00:00Z", 20000, "wallet", lan, c3, {}, "completed", {}, 0, "wallet");
        order(m_store.id, "2025-03-04T06:00:00Z", 15000, "cash", {}, {}, {}, "completed", "Ít đá, mang về", 0, "cash");
        // One minute before the day ends, and with a capital letter in the method. The statistics
        // for a range and the daily revenue treat this spelling differently, as their expected
        // cash shows.
        order(m_store.id, "2025-03-04T16:59:00Z", 5000, "Cash", lan, {}, {}, "completed", {}, 0, "cash");
        // Two table bills: with a voucher by Lan, without one by a cashier the staff list lacks.
        const QString s1 = settlement("2025-03-04T07:00:00Z", 108000, "transfer", lan, "SALE10");
        // No fund is passed: the money is booked in the next line against the settlement. Booking
        // it here as well would enter the 108,000 twice.
        order(m_store.id, "2025-03-04T07:00:00Z", 108000, "transfer", lan, {}, m_waiter, "completed", {}, 12000);
        income(m_store.id, s1, 108000, "bank", "2025-03-04T07:00:00Z");
        const QString s2 = settlement("2025-03-04T08:00:00Z", 80000, "cash", m_stranger, {});
        order(m_store.id, "2025-03-04T08:00:00Z", 80000, "cash", m_stranger, {}, m_nameless);
        income(m_store.id, s2, 80000, "cash", "2025-03-04T08:00:00Z");
        // Yesterday's order booked today, a voucher income that names no sale, a cancelled order.
        const QString late = order(m_store.id, "2025-03-03T08:00:00Z", 10000, "cash", lan);
        // The order belongs to 3 March and its money to 4 March. It therefore adds 10,000 to the
        // day's revenue without adding to its nine orders.
        income(m_store.id, late, 10000, "cash", "2025-03-04T01:00:00Z");
        // The reference is neither an order nor a settlement, so these 5,000 are missing from the
        // expected revenue although they are income of that day.
        income(m_store.id, "PN-0001", 5000, "cash", "2025-03-04T01:30:00Z");
        order(m_store.id, "2025-03-04T09:00:00Z", 99999, "cash", lan, {}, {}, "cancelled");
        // Just outside both bounds, and another store's day.
        order(m_store.id, "2025-03-03T16:59:59.999Z", 7000, "cash", lan, {}, {}, "completed", {}, 0, "cash");
        // Exactly the end of the day. The range takes its start and leaves out its end, so this
        // order belongs to 5 March, while the one a millisecond before the start belongs to 3
        // March.
        order(m_store.id, "2025-03-04T17:00:00Z", 9000, "card", lan, {}, {}, "completed", {}, 0, "bank");
        order(m_storeB.id, "2025-03-04T05:00:00Z", 77777, "cash", lan, {}, {}, "completed", {}, 0, "cash");
        // One order of 1,500 lines over all thirty products.
        const QString big = order(m_store.id, "2025-03-04T10:00:00Z", 0, "transfer", lan, c2);
        // order() has already added its single line; it is removed so that only the 1,500 lines
        // count.
        run("DELETE FROM order_items WHERE order_id = $1", {big});
        // 1,500 lines over 30 products are 50 lines each: 50 × 1.5 = 75 sold and 50 × 1,500 =
        // 75,000 taken per product. The second name and quantity columns are left null, so the
        // figures must come from product_name and quantity.
        run("INSERT INTO order_items (order_id, store_id, product_id, product_name, name, quantity, qty, unit_price, subtotal) "
            "SELECT $1, $2, (ARRAY(SELECT jsonb_array_elements_text($3::jsonb)))[1 + g % 30]::uuid, 'Món ' || (1 + g % 30), NULL, "
            "1.5, NULL, 1000, 1500 FROM generate_series(0, 1499) g",
            {big, m_store.id, QString::fromUtf8(QJsonDocument(products).toJson(QJsonDocument::Compact))});
        // The order was made with a total of 0 and gets the real one here: 1,500 lines × 1,500 =
        // 2,250,000. The income follows with the same amount.
        run("UPDATE orders SET total = 2250000, total_amount = 2250000, subtotal = 2250000 WHERE id = $1", {big});
        income(m_store.id, big, 2250000, "bank", "2025-03-04T10:00:00Z");

        // Wednesday 12 March: 1,050 orders, and income that names 120 orders of the day before.
        run("WITH o AS (INSERT INTO orders (store_id, status, total, total_amount, payment_method, staff_id, created_at) "
            "SELECT $1, 'completed', 1000, 1000, 'cash', $2::uuid, '2025-03-12T01:00:00Z'::timestamptz + g * interval '1 second' "
            "FROM generate_series(1, 1050) g RETURNING id, created_at) "
            "INSERT INTO finance_records (store_id, type, amount, reference_id, is_auto, recorded_at, fund_type) "
            "SELECT $1, 'income', 1000, id::text, true, created_at, 'cash' FROM o",
            {m_store.id, lan});
        // These 120 orders were made on 11 March but paid on the 12th. They bring 240,000 to the
        // busy day's revenue while its order count stays at 1,050, and since Minh is their cashier
        // they can be told apart from Lan's.
        run("WITH o AS (INSERT INTO orders (store_id, status, total, total_amount, payment_method, staff_id, created_at) "
            "SELECT $1, 'completed', 2000, 2000, 'card', $2::uuid, '2025-03-11T02:00:00Z'::timestamptz + g * interval '1 second' "
            "FROM generate_series(1, 120) g RETURNING id) "
            "INSERT INTO finance_records (store_id, type, amount, reference_id, is_auto, recorded_at, fund_type) "
            "SELECT $1, 'income', 2000, id::text, true, '2025-03-12T03:00:00Z', 'bank' FROM o",
            {m_store.id, m_waiter});
        // Thursday 20 March: settlements without any cash-book row; Tuesday 25 March: orders only.
        settlement("2025-03-20T03:00:00Z", 45000, "card", lan, {});
        // No cashier here, so the 55,000 must appear under the label for an unknown one.
        settlement("2025-03-20T04:00:00Z", 55000, "transfer", {}, {});
        // An order beside the settlements with the same 45,000 as the first. The day must still
        // come to 100,000; counting this order too would make it 145,000.
        order(m_store.id, "2025-03-20T03:00:00Z", 45000, "card", lan);
        // No method at all. The expected figures count these 30,000 as cash, while the wallet
        // order that follows adds to the revenue alone.
        order(m_store.id, "2025-03-25T03:00:00Z", 30000, {}, lan, c1);
        order(m_store.id, "2025-03-25T04:00:00Z", 12345, "wallet", {}, c1, m_waiter);
        run("SELECT set_config('app.server_write', '', false)");
    }

    // Called once with the functions in place and once without, so both sides get the very same
    // questions. A read that fails is logged and leaves empty figures, which then show up as a
    // difference.
    Figures ask(const DashboardRepository &r) {
        Figures f;
        const auto stats = [&](int y, int m, int d, int days) {
            // The end is found by adding calendar days to the local start, not by adding hours, so
            // it is a local midnight as well.
            auto t = startTask(r.getStatsForRange(localMs(y, m, d), QDateTime::fromMSecsSinceEpoch(localMs(y, m, d)).addDays(days).toMSecsSinceEpoch()));
            if (!waitDone(t, kTaskTimeoutMs) || t->error) qWarning() << "stats failed" << (t->error ? t->errorText() : QString());
            return t->value.value_or(DashboardStats{});
        };
        f.day = stats(2025, 3, 4, 1);
        f.week = stats(2025, 3, 3, 7);
        f.busyDay = stats(2025, 3, 12, 1);
        f.settledDay = stats(2025, 3, 20, 1);
        f.ordersOnlyDay = stats(2025, 3, 25, 1);
        f.emptyDay = stats(2025, 4, 1, 1);
        // The six reads below are all started before the first is waited for, so they may run at
        // the same time.
        auto daily = startTask(r.getDailyRevenue(localMs(2025, 3, 3), localMs(2025, 3, 10)));
        auto month = startTask(r.getDailyRevenue(localMs(2025, 3, 1), localMs(2025, 4, 1)));
        auto top = startTask(r.getTopProductsForRangeCompat(localMs(2025, 3, 4), localMs(2025, 3, 5)));
        // The spaces around the name are deliberate, as a category is to be found without them.
        // The blank one after it stands for no filter and must equal the plain ranking.
        auto coffee = startTask(r.getTopProductsForRangeCompat(localMs(2025, 3, 4), localMs(2025, 3, 5), QStringLiteral("  Cà phê ")));
        auto blank = startTask(r.getTopProductsForRangeCompat(localMs(2025, 3, 4), localMs(2025, 3, 5), QStringLiteral("   ")));
        auto categories = startTask(r.getProductCategoriesSold(localMs(2025, 3, 1), localMs(2025, 4, 1)));
        // Two loops and a single wait, because the tasks answer three different types and a list
        // in braces holds only one.
        for (auto *done : {&daily, &month}) waitDone(*done, kTaskTimeoutMs);
        for (auto *done : {&top, &coffee, &blank}) waitDone(*done, kTaskTimeoutMs);
        waitDone(categories, kTaskTimeoutMs);
        if (daily->error || month->error || top->error || coffee->error || blank->error || categories->error) qWarning() << "a read failed";
        f.daily = daily->value.value_or(QList<DailyRevenue>{});
        f.month = month->value.value_or(QList<DailyRevenue>{});
        f.top = top->value.value_or(QList<TopProduct>{});
        f.topCoffee = coffee->value.value_or(QList<TopProduct>{});
        f.topBlank = blank->value.value_or(QList<TopProduct>{});
        f.categories = categories->value.value_or(QStringList{});
        return f;
    }

private slots:
    void initTestCase() {
        // Signs in four clients: the owner and cashier of the first store, its cook, and the owner
        // of the second store, who is no member of the first.
        const QString failed =
            m_shop.start({.people = {{"Chủ Hoa", &m_ownerAccount}, {"Thu ngân Lan", &m_cashierAccount}, {"Chủ B", &m_ownerBAccount},
                                     {"Bếp Tư", &m_cookAccount}},
                          .stores = {{"Chủ Hoa", "Quán A", &m_store}, {"Chủ B", "Quán B", &m_storeB}},
                          .members = {{"Quán A", "Thu ngân Lan", "Thu ngân"}, {"Quán A", "Bếp Tư", "Bếp"}},
                          .clients = {{"Chủ Hoa", "Quán A", &m_owner}, {"Thu ngân Lan", "Quán A", &m_cashier}, {"Chủ B", "Quán B", &m_ownerB},
                                      {"Bếp Tư", "Quán A", &m_cook}}});
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        seed();
        QCOMPARE(m_products.size(), 30);
        // Asked as the cashier and while the functions still exist. The later slots compare
        // against this copy, so it has to be complete before any of them runs.
        m_server = ask(repo(m_cashier, m_store.id));
    }
    // The clients are released before the back end they talk to is stopped.
    void cleanupTestCase() {
        m_owner.reset();
        m_cashier.reset();
        m_ownerB.reset();
        m_cook.reset();
        m_shop.stop();
    }

    // The day's figures, worked out by hand from the seed.
    void theDayAddsUp() {
        const DashboardStats &s = m_server.day;
        // Six counter orders, two table bills and the large one. The cancelled order is left out,
        // and so is the order of the day before, although its money counts.
        QCOMPARE(s.orders, 9);
        QCOMPARE(s.customers, 3);
        // The sum is 2,593,000: what was paid that day, with the late 10,000 in it and without the
        // voucher income or the cancelled order.
        QCOMPARE(s.revenue, 35000 + 50000 + 20000 + 20000 + 15000 + 5000 + 108000 + 80000 + 10000 + 2250000);
        // Methods compare as written: "Cash" is not cash.
        QCOMPARE(s.cashRevenue, 35000 + 15000 + 80000 + 10000);
        QCOMPARE(s.cardRevenue, 20000);
        // The last 5,000 are the order written "Cash", which stands under transfer in these
        // figures. The wallet order is in none of the three methods, so 140,000 + 20,000 +
        // 2,413,000 falls 20,000 short of the revenue.
        QCOMPARE(s.transferRevenue, 50000 + 108000 + 2250000 + 5000);
        QCOMPARE(s.cashierRevenue.value(QStringLiteral("Lan")), 35000 + 20000 + 20000 + 5000 + 108000 + 10000 + 2250000);
        QCOMPARE(s.cashierDetails.value(QStringLiteral("Lan")), (CashierDetail{35000 + 10000, 108000 + 2250000 + 5000, 20000,
                                                                              35000 + 20000 + 20000 + 5000 + 108000 + 10000 + 2250000}));
        // The owner's 50,000 and the stranger's 80,000 share one label, as neither has a staff
        // row. An order with no cashier at all goes under the next label instead.
        QCOMPARE(s.cashierRevenue.value(QStringLiteral("Nhân viên ẩn")), 50000 + 80000);
        QCOMPARE(s.cashierRevenue.value(QStringLiteral("Không rõ thu ngân")), 15000);
        // Listed as the server sends them: by takings, largest first; ties by name.
        const QStringList byTakings{QStringLiteral("Lan"), QStringLiteral("Nhân viên ẩn"), QStringLiteral("Không rõ thu ngân")};
        // Lan has 2,448,000, the hidden staff 130,000 and the unknown cashier 15,000, so this is
        // the order by takings. The keys are compared as a list because the maps keep the order in
        // which they were filled.
        QCOMPARE(s.cashierRevenue.keys(), byTakings);
        QCOMPARE(s.cashierDetails.keys(), byTakings);
        // Only the two table bills name a waiter. The one without a name is still counted, under a
        // label of its own; orders without a waiter are not listed.
        QCOMPARE(s.waiterOrders, (LabelMap<qint64>{{QStringLiteral("Chưa rõ"), 1}, {QStringLiteral("Minh"), 1}}));
        // Revenue over nine orders, rounded half up in whole numbers: doubling the amount and
        // adding 9 before dividing by 18 is the same as adding a half after dividing by 9.
        QCOMPARE(s.avgOrderValue, Decimal::fromUnits((2 * s.revenue * Decimal::kScale + 9) / 18));

        QCOMPARE(m_server.busyDay.orders, 1050);
        // 1,050,000 from the day's own orders and 240,000 from those of the day before, 1,290,000
        // together.
        QCOMPARE(m_server.busyDay.revenue, 1050 * 1000 + 120 * 2000);
        QCOMPARE(m_server.busyDay.cardRevenue, 120 * 2000);
        QCOMPARE(m_server.busyDay.cashierRevenue.value(QStringLiteral("Minh")), 120 * 2000);
        // Just the two settlements, 45,000 and 55,000. With no payments booked they are the
        // source, and the order beside them is not added.
        QCOMPARE(m_server.settledDay.revenue, 100000);
        QCOMPARE(m_server.settledDay.transferRevenue, 55000);
        QCOMPARE(m_server.settledDay.cashierRevenue.value(QStringLiteral("Không rõ thu ngân")), 55000);
        QCOMPARE(m_server.ordersOnlyDay.cashRevenue, 30000);
        QCOMPARE(m_server.ordersOnlyDay.revenue, 42345);
        // Both orders of that day are by the same customer.
        QCOMPARE(m_server.ordersOnlyDay.customers, 1);
        QCOMPARE(m_server.emptyDay, DashboardStats::zero());

        // The list has an entry for each day of the range, those without sales included: seven
        // here, and 31 for March below.
        QCOMPARE(m_server.daily.size(), 7);
        QCOMPARE(m_server.daily.at(1).revenue, m_server.day.revenue - 10000);  // the day's orders, not its payments
        QCOMPARE(m_server.daily.at(1).discount, 12000);
        // Here "Cash" does count as cash, unlike in the day's statistics, and the late payment is
        // missing because orders are counted: 140,000 - 10,000 + 5,000 = 135,000.
        QCOMPARE(m_server.daily.at(1).cashRevenue, 35000 + 15000 + 5000 + 80000);
        // 3 March has the late order by the day it was made and the one a millisecond before
        // midnight.
        QCOMPARE(m_server.daily.at(0).revenue, 10000 + 7000);
        QCOMPARE(m_server.month.size(), 31);
        // Thirty products were sold, and the ranking stops at twenty.
        QCOMPARE(m_server.top.size(), 20);
        QCOMPARE(m_server.top.at(1).totalQty, Decimal(75));
        QCOMPARE(m_server.top.at(1).totalRevenue, 75000);
        // Twenty-nine products tie at 75,000, as only "Món 1" also has the single lines of the
        // other orders. It leads, and the tie goes by name as text, where "Món 10" comes before
        // "Món 2".
        QCOMPARE(m_server.top.at(1).productName, QStringLiteral("Món 10"));
        // The leading space stays and sorts " Bánh" first. Products with an empty or null category
        // add nothing to the list.
        QCOMPARE(m_server.categories, (QStringList{QStringLiteral(" Bánh"), QStringLiteral("Cà phê"), QStringLiteral("Trà")}));
        QVERIFY(!m_server.topCoffee.isEmpty());
        QCOMPARE(m_server.topBlank, m_server.top);
    }

    // Another store's owner gets an error from the functions, and the rows give him nothing.
    void onlyMembersGetFigures() {
        // The bounds are the same instants as local midnight on 4 and 5 March, written in UTC
        // because the function is called directly here.
        const QJsonObject params{{"p_store_id", m_store.id}, {"p_from", "2025-03-03T17:00:00.000Z"}, {"p_to", "2025-03-04T17:00:00.000Z"}};
        const PgResult refused = m_shop.db->rpcAs("authenticated", PgClaims::store(m_ownerBAccount.id, m_storeB.id),
                                             "get_daily_revenue_for_range_v1", params);
        QVERIFY(!refused.ok);
        // The standard PostgreSQL code for insufficient privilege, so the call was refused for
        // lack of rights and not for some other error.
        QCOMPARE(refused.sqlState, QStringLiteral("42501"));
        auto stats = startTask(repo(m_ownerB, m_store.id).getStatsForRange(localMs(2025, 3, 4), localMs(2025, 3, 5)));
        QVERIFY(waitDone(stats, kTaskTimeoutMs) && !stats->error);
        // The repository reports no error here, just zeros, so a stranger's figures look like
        // those of a day without sales.
        QCOMPARE(*stats->value, DashboardStats::zero());
        auto own = startTask(repo(m_ownerB, m_storeB.id).getStatsForRange(localMs(2025, 3, 4), localMs(2025, 3, 5)));
        QVERIFY(waitDone(own, kTaskTimeoutMs) && !own->error);
        // The same account does get the figures of its own store, so the zeros above come from the
        // rights and not from a client that cannot read. The cashier's name is the one from that
        // store's list.
        QCOMPARE(own->value->revenue, 77777);
        QCOMPARE(own->value->cashierRevenue.keys(), QStringList{QStringLiteral("Lan ở B")});
    }
    // The cook holds neither the report right nor the order history's: the functions refuse him
    // a past day, and the rows the device then reads itself hold none of it. Today is his too.
    void aCookGetsNoFiguresOfPastDays() {
        const QJsonObject params{{"p_store_id", m_store.id}, {"p_from", "2025-03-03T17:00:00.000Z"}, {"p_to", "2025-03-04T17:00:00.000Z"}};
        const PgResult refused = m_shop.db->rpcAs("authenticated", PgClaims::store(m_cookAccount.id, m_store.id),
                                                  "get_report_stats_for_range_v1", params);
        // The cook is a member of the store, so the refusal here is about his rights within it and
        // not about membership.
        QCOMPARE(refused.sqlState, QStringLiteral("42501"));
        const DashboardRepository cook = repo(m_cook, m_store.id);
        auto day = startTask(cook.getStatsForRange(localMs(2025, 3, 4), localMs(2025, 3, 5)));
        QVERIFY(waitDone(day, kTaskTimeoutMs) && !day->error);
        QCOMPARE(*day->value, DashboardStats::zero());
        auto daily = startTask(cook.getDailyRevenue(localMs(2025, 3, 3), localMs(2025, 3, 10)));
        QVERIFY(waitDone(daily, kTaskTimeoutMs) && !daily->error);
        // The list may still hold its days; what matters is that each one is without revenue and
        // orders.
        for (const DailyRevenue &d : *daily->value) QVERIFY2(d.revenue == 0 && d.orders == 0, qPrintable(describe(*daily->value)));
        auto top = startTask(cook.getTopProductsForRangeCompat(localMs(2025, 3, 4), localMs(2025, 3, 5), std::nullopt));
        QVERIFY(waitDone(top, kTaskTimeoutMs) && !top->error);
        QVERIFY(top->value->isEmpty());
        // The cashier, who holds both, still reads that day.
        auto cashier = startTask(repo(m_cashier, m_store.id).getStatsForRange(localMs(2025, 3, 4), localMs(2025, 3, 5)));
        QVERIFY(waitDone(cashier, kTaskTimeoutMs) && !cashier->error);
        // Shows that the day's rows are all still there and readable, so the cook's zeros are due
        // to who is asking.
        QCOMPARE(describe(*cashier->value), describe(m_server.day));
        // A sale of this hour is on the cook's home dashboard.
        order(m_store.id, QDateTime::currentDateTimeUtc().addSecs(-60).toString(Qt::ISODateWithMs), 41000, "cash", {});
        auto today = startTask(cook.getTodayStats());
        QVERIFY(waitDone(today, kTaskTimeoutMs) && !today->error);
        // At least and not exactly, so other sales of today would not break it. The order was
        // written moments ago, so it can only come from a fresh read.
        QVERIFY2(today->value->revenue >= 41000, qPrintable(describe(*today->value)));
    }

    // With the functions gone the device reads the rows itself and gets the very same figures.
    void theDeviceAgreesWithTheServer() {
        // Each function is dropped by its full parameter list, as PostgreSQL tells functions of
        // one name apart by their types. If a signature changes, this list has to change too, or
        // the drop fails.
        for (const char *drop : {"DROP FUNCTION public.get_report_stats_for_range_v1(uuid, timestamptz, timestamptz)",
                                 "DROP FUNCTION public.get_daily_revenue_for_range_v1(uuid, timestamptz, timestamptz, text)",
                                 "DROP FUNCTION public.get_top_products_for_range_v1(uuid, timestamptz, timestamptz, text, int)",
                                 "DROP FUNCTION public.get_sold_categories_for_range_v1(uuid, timestamptz, timestamptz)"})
            QVERIFY(m_shop.db->exec(drop).ok);
        // The same cashier and store as in initTestCase(), so the only difference is where the
        // sums are made.
        const Figures device = ask(repo(m_cashier, m_store.id));
        QCOMPARE(describe(device.day), describe(m_server.day));
        QCOMPARE(describe(device.week), describe(m_server.week));
        QCOMPARE(describe(device.busyDay), describe(m_server.busyDay));
        QCOMPARE(describe(device.settledDay), describe(m_server.settledDay));
        QCOMPARE(describe(device.ordersOnlyDay), describe(m_server.ordersOnlyDay));
        QCOMPARE(device.emptyDay, DashboardStats::zero());
        QCOMPARE(describe(device.daily), describe(m_server.daily));
        QCOMPARE(describe(device.month), describe(m_server.month));
        QCOMPARE(describe(device.top), describe(m_server.top));
        QCOMPARE(describe(device.topCoffee), describe(m_server.topCoffee));
        QCOMPARE(describe(device.topBlank), describe(m_server.topBlank));
        QCOMPARE(device.categories, m_server.categories);
        // Proof that the device really did the work: the log must hold the fallback message.
        // Without it the equal figures could have come from the server both times.
        QVERIFY(m_shop.logger->everything().contains(
            QStringLiteral("[DashboardRepository] get_report_stats_for_range_v1 rpc error, falling back: ")));
    }

};

// No window is involved, so the test runs on a plain core application.
QTEST_GUILESS_MAIN(TestE2eReportStats)
#include "test_e2e_report_stats.moc"
