// The voucher tab's loader against the local back end: which settlements and orders count as
// uses of which code, the labels of tables and bills, the names of the people on them (and that
// a person of another store stays unnamed), reads past the row cap and long id lists, and a
// failed read leaving the other source's uses. Rows are made as superuser, as the checkout and the
// table settlement leave them.
#include <QUuid>
#include <QtTest>

#include "core/repositories/voucher_report_repository.h"
#include "core/models/report_period.h"
#include "core/clock/clock.h"
#include "tests/support/backend/backend_fixture.h"
#include "tests/support/http/task_outcome.h"
#include "tests/support/pg/pg_fixture.h"
#include "tests/support/pg/pg_session.h"
#include "tests/support/session/app_device.h"

namespace {

// Upper limit in milliseconds for one awaited task; a slow back end fails the test by name instead
// of hanging it.
constexpr int kWaitMs = 30000;

// Declares the outcome in the calling scope, so the code after it can read var->value; that is why
// the statements are not wrapped in a block, and why it cannot be the body of an unbraced if. A
// failed check returns from the enclosing function, so it fits only functions returning void, and
// past it the task is known to have finished without an error.
#define AWAIT(var, task)                                                  \
    auto var = startTask(task);                                           \
    QVERIFY2(waitDone(var, kWaitMs), "the task did not finish: " #task); \
    QVERIFY2(!var->error, qPrintable(QStringLiteral(#task " failed: ") + var->errorText()))

// UTC with milliseconds: the timestamptz casts then do not depend on the database session's time
// zone, and the order placed one millisecond before midnight keeps its place.
QString iso(const QDateTime &t) { return t.toUTC().toString(Qt::ISODateWithMs); }

// From local midnight up to the next local midnight, the end itself being outside. The end comes
// from the calendar date, not from adding 24 hours, so a day on which the clocks change keeps its
// real length.
std::pair<qint64, qint64> dayRange(const QDate &day) {
    return {day.startOfDay().toMSecsSinceEpoch(), day.addDays(1).startOfDay().toMSecsSinceEpoch()};
}

// Keeps the report's own order, so comparing the list checks the sorting of the groups as well as
// their codes.
QStringList codesOf(const VoucherReport &r) {
    QStringList out;
    for (const VoucherGroup &g : r.groups) out << g.code;
    return out;
}

// The pointer leads into the report's own list, so the report must outlive it and stay unchanged;
// null when no group has the code.
const VoucherGroup *groupOf(const VoucherReport &r, const QString &code) {
    for (const VoucherGroup &g : r.groups)
        if (g.code == code) return &g;
    return nullptr;
}

}  // namespace

// Rows are written over m_db and read back through the repository of a signed-in owner. Accounts,
// stores and the device are made once and shared by the tests, while orders, settlements, sessions
// and tables are emptied before each one.
class TestVoucherReportBackend : public QObject {
    Q_OBJECT

    std::unique_ptr<BackendFixture> m_backend;
    std::unique_ptr<PgSession> m_db;
    std::unique_ptr<AppDevice> m_device;
    std::unique_ptr<VoucherReportRepository> m_repo;
    QString m_store, m_otherStore;
    // Owner, waiter and cashier of m_store, and last a cashier of m_otherStore only.
    PgFixture::Account m_owner, m_lan, m_phuong, m_khoa;
    QString m_minh;  // on the staff list only

    // First value of the result as text, mostly the id of the row just inserted. A failing
    // statement is only logged here and does not stop the test.
    QString scalar(const QString &sql, const QVariantList &params = {}) const {
        const PgResult r = m_db->exec(sql, params);
        if (!r.ok) qWarning() << sql << r.error;
        return r.scalar().toString();
    }
    // Total and status are fixed; what decides whether an order counts is its discount, its note,
    // its time and whether link() ties it to a table session.
    QString order(const QString &store, const QDateTime &at, int discount, const QString &note, const QVariant &staff,
                  const QVariant &number = {}) const {
        return scalar(QStringLiteral("INSERT INTO orders (store_id, status, total, total_amount, discount, note, staff_id, order_number, created_at) "
                                     "VALUES ($1, 'completed', 100000, 100000, $2, $3, $4::uuid, $5, $6::timestamptz) RETURNING id::text"),
                      {store, discount, note, staff, number, iso(at)});
    }
    QString table(const QString &name, const QVariant &label = {}) const {
        return scalar(QStringLiteral("INSERT INTO ban_dining_tables (store_id, name, label) VALUES ($1, $2, $3) RETURNING id::text"),
                      {m_store, name, label});
    }
    // The waiter given here is the name a use falls back on when the settlement's cashier cannot
    // be resolved.
    QString session(const QVariant &tableId, const QVariant &waiter) const {
        return scalar(QStringLiteral("INSERT INTO ban_sessions (store_id, table_id, waiter_id, status) VALUES ($1, $2::uuid, $3::uuid, 'cancelled') "
                                     "RETURNING id::text"),
                      {m_store, tableId, waiter});
    }
    // Coupon and discount go to separate columns, so a test can give them different values and see
    // that the report takes coupon_discount.
    QString settlement(const QDateTime &at, const QVariant &code, const QVariant &coupon, int discount, const QVariant &sessionId,
                       const QVariant &cashier) const {
        return scalar(QStringLiteral("INSERT INTO payment_settlements (store_id, session_id, coupon_code, coupon_discount, discount, "
                                     "cashier_staff_id, created_at) VALUES ($1, $2::uuid, $3, $4::numeric, $5, $6::uuid, $7::timestamptz) "
                                     "RETURNING id::text"),
                      {m_store, sessionId, code, coupon, discount, cashier, iso(at)});
    }
    // Marks an order as part of a table's bill; the settlement of that session already counts, so
    // the order must not count again.
    void link(const QString &sessionId, const QString &orderId) const {
        m_db->exec(QStringLiteral("INSERT INTO ban_session_orders (session_id, order_id, store_id) VALUES ($1, $2, $3)"),
                   {sessionId, orderId, m_store});
    }
    // Link rows go before the orders and sessions they name, and sessions before their tables. A
    // failed delete returns from this helper at once and marks the running test as failed.
    void clearRows() const {
        for (const char *sql : {"DELETE FROM ban_session_orders", "DELETE FROM payment_settlements", "DELETE FROM orders",
                                "DELETE FROM ban_sessions", "DELETE FROM ban_dining_tables"})
            QVERIFY(m_db->exec(QLatin1String(sql)).ok);
    }

private slots:
    void initTestCase() {
        m_backend = std::make_unique<BackendFixture>();
        QVERIFY2(m_backend->isReady(), qPrintable(m_backend->error()));
        m_db = std::make_unique<PgSession>(m_backend->conninfo());
        PgFixture fixture(*m_db);
        m_owner = fixture.account(QStringLiteral("Chủ Hoa"));
        m_lan = fixture.account(QStringLiteral("Lan"));
        m_phuong = fixture.account(QStringLiteral("Phương"));
        m_khoa = fixture.account(QStringLiteral("Khoa"));
        const PgFixture::Account otherOwner = fixture.account(QStringLiteral("Chủ Bình"));
        const PgFixture::Store store = fixture.store(m_owner, QStringLiteral("Quán Sen"));
        const PgFixture::Store other = fixture.store(otherOwner, QStringLiteral("Quán Khác"));
        QVERIFY(store.ok() && other.ok());
        m_store = store.id;
        m_otherStore = other.id;
        QVERIFY(fixture.addMember(store, m_lan, QStringLiteral("waiter")));
        QVERIFY(fixture.addMember(store, m_phuong, QStringLiteral("cashier")));
        QVERIFY(fixture.addMember(other, m_khoa, QStringLiteral("cashier")));
        // Phương has no name anywhere but her phone.
        QVERIFY(m_db->exec(QStringLiteral("UPDATE user_accounts SET display_name = '' WHERE id = $1"), {m_phuong.id}).ok);
        // Together with the blank account name, this covers both forms of a missing name, empty
        // text and NULL; either must be passed over for the phone number.
        QVERIFY(m_db->exec(QStringLiteral("UPDATE store_members SET display_name = NULL WHERE user_id = $1"), {m_phuong.id}).ok);
        // An id with no account or membership behind it, so only the staff list can name him. The
        // name is stored with spaces around it and expected back as "Minh".
        m_minh = QUuid::createUuid().toString(QUuid::WithoutBraces);
        QVERIFY(m_db->exec(QStringLiteral("INSERT INTO staff_members (id, store_id, name, role) VALUES ($1, $2, ' Minh ', 'cashier')"),
                           {m_minh, m_store}).ok);
        // The last argument, false, makes the setting last for the whole database session rather
        // than one transaction, so it still holds for the later inserts on m_db.
        QVERIFY(m_db->exec(QStringLiteral("SELECT set_config('app.server_write', 'on', false)")).ok);
        m_device = std::make_unique<AppDevice>(*m_backend);
        m_device->start();
        AWAIT(signedIn, m_device->signIn(m_owner.phone, m_owner.password));
        // A refused sign-in is not a task error: the task ends normally and its optional holds the
        // message, so an empty optional is the success.
        QVERIFY2(!*signedIn->value, qPrintable(signedIn->value->value_or(QString())));
        m_repo = std::make_unique<VoucherReportRepository>(m_device->services());
    }
    void init() { clearRows(); }
    void cleanupTestCase() {
        // Users go before what they use: the repository works on the device's services, and the
        // device and database session on the back end.
        m_repo.reset();
        m_device.reset();
        m_db.reset();
        m_backend.reset();
    }

    // One day of every kind of row, and rows just outside it and of another store.
    void theDaysUsesByCode() {
        const QDate today = Clock::nowLocal().date();
        // The rows below are at least a minute apart, so newest first has one possible order.
        const QDateTime morning = today.startOfDay().addSecs(8 * 3600);
        const QString ban5 = table(QStringLiteral(" Bàn 5 "));
        const QString ss1 = session(ban5, m_lan.id);
        // A cashier id that belongs to nobody, which forces the fallback to the table's waiter.
        const QString stranger = QUuid::createUuid().toString(QUuid::WithoutBraces);
        // A table's bill: its settlement counts, its order does not.
        const QString s1 = settlement(morning, QStringLiteral(" sale10 "), 20000, 99000, ss1, stranger);
        link(ss1, order(m_store, morning, 20000, QStringLiteral("[Voucher: SALE10]"), m_lan.id));
        const QString s2 = settlement(morning.addSecs(60), QStringLiteral("SALE10"), 5000, 0, QVariant(), m_owner.id);
        // Has a code but no coupon amount, so it is no use even with a general discount of 7000;
        // the next row has a discount but no code and is left out too.
        settlement(morning.addSecs(120), QStringLiteral("SALE10"), 0, 7000, QVariant(), m_owner.id);
        settlement(morning.addSecs(180), QVariant(), 0, 9000, QVariant(), m_owner.id);
        // The tag is found inside longer text, whatever its case and with a blank before the
        // bracket: this gives TET2025.
        const QString o2 = order(m_store, morning.addSecs(240), 15000, QStringLiteral("Khách quen [voucher: tet2025 ]"), m_phuong.id,
                                 QStringLiteral("MV-20250309-12"));
        // The other way a note carries a code: it ends at the first blank, so "vip-01 khách VIP"
        // gives VIP-01.
        const QString o3 = order(m_store, morning.addSecs(300), 50000, QStringLiteral("Mã giảm giá: vip-01 khách VIP"), m_minh);
        // A code with a zero discount is no use. The next order is the reverse: a discount and the
        // words "giảm giá", but no code.
        order(m_store, morning.addSecs(360), 0, QStringLiteral("[Voucher: SALE10]"), m_owner.id);
        order(m_store, morning.addSecs(420), 10000, QStringLiteral("giảm giá khách quen"), m_owner.id);
        const QString o6 = order(m_store, morning.addSecs(480), 10000, QStringLiteral("[Voucher: SALE10]"), m_khoa.id);
        // Outside the day, and another store's.
        order(m_store, today.startOfDay().addMSecs(-1), 10000, QStringLiteral("[Voucher: SALE10]"), m_owner.id);
        // Exactly at the end of the range, which must be left out.
        settlement(today.addDays(1).startOfDay(), QStringLiteral("SALE10"), 10000, 10000, QVariant(), m_owner.id);
        order(m_otherStore, morning, 10000, QStringLiteral("[Voucher: SALE10]"), m_khoa.id);

        const std::pair<qint64, qint64> r = dayRange(today);
        AWAIT(loaded, m_repo->load(r.first, r.second));
        QVERIFY(loaded->value->has_value());
        const VoucherReport report = **loaded->value;
        // Largest discount first: 50000, 35000, 15000. Sorting by number of uses would put SALE10
        // in front with its three.
        QCOMPARE(codesOf(report), (QStringList{"VIP-01", "SALE10", "TET2025"}));
        // The five are s1, s2, o2, o3 and o6: 20000 + 5000 + 15000 + 50000 + 10000 = 100000.
        QCOMPARE(report.totalOrders, 5);
        QCOMPARE(report.totalDiscount, 100000);

        const VoucherGroup *sale = groupOf(report, QStringLiteral("SALE10"));
        QVERIFY(sale);
        QCOMPARE(sale->useCount, 3);
        QCOMPARE(sale->discountTotal, 35000);
        // Newest first: o6 at 480 seconds past eight, s2 at 60, s1 at 0.
        QCOMPARE(sale->uses.at(0).id, o6);
        // Khoa serves in another store only: this store does not learn his name.
        QCOMPARE(sale->uses.at(0).staff, QStringLiteral("NV-") + m_khoa.id.right(4).toUpper());
        // An order without a number is labelled by the first eight characters of its id.
        QCOMPARE(sale->uses.at(0).label, o6.left(8));
        QCOMPARE(sale->uses.at(1).id, s2);
        // A settlement with no session has no table to name, so the label is the short id alone.
        QCOMPARE(sale->uses.at(1).label, QStringLiteral("QRT-") + s2.left(6).toUpper());
        QCOMPARE(sale->uses.at(1).staff, QStringLiteral("Chủ Hoa"));
        QCOMPARE(sale->uses.at(1).amount, 5000);
        QCOMPARE(sale->uses.at(2).id, s1);
        QCOMPARE(sale->uses.at(2).label, QStringLiteral("Bàn 5 (QRT-") + s1.left(6).toUpper() + QLatin1Char(')'));
        QCOMPARE(sale->uses.at(2).staff, QStringLiteral("Lan"));  // the cashier is unknown, the table's waiter is not
        QCOMPARE(sale->uses.at(2).amount, 20000);
        QCOMPARE(sale->uses.at(2).createdAt, morning);

        const VoucherGroup *vip = groupOf(report, QStringLiteral("VIP-01"));
        QCOMPARE(vip->uses.at(0).id, o3);
        QCOMPARE(vip->uses.at(0).staff, QStringLiteral("Minh"));
        const VoucherGroup *tet = groupOf(report, QStringLiteral("TET2025"));
        QCOMPARE(tet->uses.at(0).id, o2);
        QCOMPARE(tet->uses.at(0).label, QStringLiteral("MV-20250309-12"));
        QCOMPARE(tet->uses.at(0).staff, QStringLiteral("NV (") + m_phuong.phone + QLatin1Char(')'));

        // The day before holds the one order just before midnight.
        const std::pair<qint64, qint64> y = dayRange(today.addDays(-1));
        // This range ends on the same instant at which today's begins, so the order at
        // 23:59:59.999 falls in exactly one of the two.
        AWAIT(yesterday, m_repo->load(y.first, y.second));
        QCOMPARE((*yesterday->value)->totalOrders, 1);
    }

    // 1,100 counter uses in a day and 150 table settlements, each table's order linked: every page
    // and every slice of ids is read, and no table bill counts twice.
    void manyRowsAreAllRead() {
        const QDate day = Clock::nowLocal().date().addDays(-3);
        const QString start = iso(day.startOfDay());
        // One order a second, so the last lies 18 minutes 20 seconds after midnight, well inside
        // the day.
        QVERIFY(m_db->exec(QStringLiteral("INSERT INTO orders (store_id, status, total, total_amount, discount, note, created_at) "
                                          "SELECT $1, 'completed', 50000, 50000, 1000, '[Voucher: BULK]', $2::timestamptz + n * interval '1 second' "
                                          "FROM generate_series(1, 1100) n"),
                           {m_store, start}).ok);
        const QString tableId = table(QStringLiteral("Bàn 9"));
        // One statement makes 150 sessions, a settlement for each, and 150 orders. The orders have
        // no tie to a session yet, so both sets are numbered and joined on the number, giving each
        // session one order; which one does not matter, as they are alike. PostgreSQL runs the
        // settlement insert even though nothing reads from p.
        const PgResult seeded = m_db->exec(QStringLiteral(
            "WITH s AS (INSERT INTO ban_sessions (store_id, table_id, waiter_id, status) "
            "  SELECT $1, $3::uuid, $4::uuid, 'cancelled' FROM generate_series(1, 150) RETURNING id), "
            "p AS (INSERT INTO payment_settlements (store_id, session_id, coupon_code, coupon_discount, created_at) "
            "  SELECT $1, id, 'TABLE', 2000, $2::timestamptz + interval '1 hour' FROM s RETURNING session_id), "
            "o AS (INSERT INTO orders (store_id, status, total, total_amount, discount, note, created_at) "
            "  SELECT $1, 'completed', 50000, 50000, 2000, '[Voucher: TABLE]', $2::timestamptz + interval '1 hour' FROM s RETURNING id), "
            "so AS (SELECT id, row_number() OVER () AS k FROM s), oo AS (SELECT id, row_number() OVER () AS k FROM o) "
            "INSERT INTO ban_session_orders (session_id, order_id, store_id) SELECT so.id, oo.id, $1 FROM so JOIN oo USING (k)"),
            {m_store, start, tableId, m_lan.id});
        QVERIFY2(seeded.ok, qPrintable(seeded.error));
        const std::pair<qint64, qint64> r = dayRange(day);
        AWAIT(loaded, m_repo->load(r.first, r.second));
        const VoucherReport report = **loaded->value;
        QCOMPARE(codesOf(report), (QStringList{"BULK", "TABLE"}));
        QCOMPARE(report.groups.at(0).useCount, 1100);
        // 300 here would mean that the linked orders were counted beside their settlements.
        QCOMPARE(report.groups.at(1).useCount, 150);
        QCOMPARE(report.totalDiscount, 1100 * 1000 + 150 * 2000);
        // Only the fixed start of the label is compared, since the rest comes from a generated id.
        QCOMPARE(report.groups.at(1).uses.first().label.left(7), QStringLiteral("Bàn 9 ("));
        QCOMPARE(report.groups.at(1).uses.first().staff, QStringLiteral("Lan"));
    }

    // Without the right to read orders, the settlements still count; without a store, or once
    // the load is no longer wanted, nothing comes back.
    void aFailedReadLeavesTheOtherSource() {
        const QDate today = Clock::nowLocal().date();
        const QDateTime noon = today.startOfDay().addSecs(12 * 3600);
        settlement(noon, QStringLiteral("SALE10"), 20000, 0, QVariant(), m_owner.id);
        order(m_store, noon, 10000, QStringLiteral("[Voucher: SALE10]"), m_owner.id);
        const std::pair<qint64, qint64> r = dayRange(today);
        QVERIFY(m_db->exec(QStringLiteral("REVOKE SELECT ON public.orders FROM authenticated")).ok);
        auto failed = startTask(m_repo->load(r.first, r.second));
        // The result is kept and checked only after the GRANT: a failing check returns at once and
        // would leave the right revoked for what runs later.
        const bool done = waitDone(failed, kWaitMs);
        QVERIFY(m_db->exec(QStringLiteral("GRANT SELECT ON public.orders TO authenticated")).ok);
        QVERIFY(done && !failed->error);
        QCOMPARE((*failed->value)->totalOrders, 1);
        QCOMPARE((*failed->value)->groups.at(0).uses.at(0).label.left(4), QStringLiteral("QRT-"));
        // The same range now gives both uses, so it was the missing right, not the rows, that left
        // one out before.
        AWAIT(both, m_repo->load(r.first, r.second));
        QCOMPARE((*both->value)->totalOrders, 2);

        // A load that is no longer wanted yields an empty optional, not a report with no uses.
        AWAIT(dropped, m_repo->load(r.first, r.second, [] { return false; }));
        QVERIFY(!dropped->value->has_value());
        // Same client, but the store look-up answers with a default StoreInfo. The inner lambda
        // captures nothing, so its coroutine needs nothing from the closure, which is gone once
        // the call returns.
        VoucherReportRepository storeless(ClientSource([this] { return &m_device->client(); }),
                                          [] { return []() -> QCoro::Task<StoreInfo> { co_return StoreInfo{}; }(); });
        AWAIT(none, storeless.load(r.first, r.second));
        QVERIFY(!none->value->has_value());
    }

    // The name look-up alone: staff list, members, accounts; an id of another store's member and
    // one of nobody stay out of the map.
    void staffNamesOfThisStoreOnly() {
        const QString nobody = QUuid::createUuid().toString(QUuid::WithoutBraces);
        // The id of Lan's membership row, not of her account: rows may name a person by either,
        // and the map is keyed by whichever id was asked for.
        const QString lanMember = scalar(QStringLiteral("SELECT id::text FROM store_members WHERE user_id = $1"), {m_lan.id});
        AWAIT(names, m_repo->resolveStaffNames(m_store, {m_minh, lanMember, m_phuong.id, m_khoa.id, nobody}));
        const QHash<QString, QString> &n = *names->value;
        QCOMPARE(n.value(m_minh), QStringLiteral("Minh"));
        QCOMPARE(n.value(lanMember), QStringLiteral("Lan"));
        QCOMPARE(n.value(m_phuong.id), QStringLiteral("NV (") + m_phuong.phone + QLatin1Char(')'));
        // An unresolved id is absent, not mapped to a placeholder; the "NV-" label with the last
        // four characters appears only in the loaded report.
        QVERIFY(!n.contains(m_khoa.id));
        QVERIFY(!n.contains(nobody));
        QCOMPARE(n.size(), 3);
        AWAIT(empty, m_repo->resolveStaffNames(m_store, {}));
        QVERIFY(empty->value->isEmpty());
    }
};

QTEST_MAIN(TestVoucherReportBackend)
#include "test_voucher_report_backend.moc"
