// Two installations of one store racing on one table against the local back end. A test
// connection holds the contended row so both requests are in flight before either is served;
// each race runs a few rounds, and every round ends with one session, each dish once and at
// most one settlement, the losing device getting its refusal and none of its writes landing.
#include <QJsonArray>
#include <QUuid>
#include <QtTest>

#include "core/repositories/ban_repository.h"
#include "tests/e2e/e2e_shop.h"
#include "tests/e2e/e2e_support.h"
#include "tests/support/pg/pg_fixture.h"
#include "tests/support/pg/pg_session.h"

using namespace e2e;

namespace {

// Every race has the same shape: insert fresh rows by SQL, lock the contended one with hold(),
// start a request on each device, wait until both are blocked, then release() and check the
// outcome in the database. Which request wins is left open, so the settlement races branch on the
// result and check each outcome in full. Tables and sessions are new in each round, which keeps
// rounds and tests independent while they share the store, the devices and the connections.
// Skipping the wait for two blocked requests would let one finish before the other began, and
// nothing would be raced.
constexpr int kRounds = 3;

template <typename T>
bool finished(const std::shared_ptr<TaskOutcome<T>> &a, const std::shared_ptr<TaskOutcome<T>> &b) {
    return a->done && b->done;
}

}  // namespace

// Devices A and B are two cashiers of one store, and the stranger owns another. Setup and checks
// go through the shop's database connection, while the row locks sit on a separate one.
class TestE2eTablesTwoSessions : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void openOpenGivesOneSession();
    void addAddSumsTheQuantities();
    void transferTransferRefusesOne();
    void mergeSettleBillsOnceOrRefuses();
    void addSettleBillsOnlyWhatWasSeen();
    void anotherStoreChangesNothing();

private:
    QString table(const QString &name);
    QString session(const QString &tableId);
    // The races that settle pass "da_gui" instead of the default state.
    QString line(const QString &sessionId, double qty, const QString &state = QStringLiteral("chua_gui"));
    // Holds `sql`'s rows (FOR UPDATE) on the test connection until release().
    void hold(const QString &sql, const QString &id);
    void release();
    // Bounded: true once `n` requests wait on a lock.
    bool waitersReach(int n);
    qint64 scalar(const QString &sql, const QVariantList &params = {});

    Shop m_shop;
    std::unique_ptr<PgSession> m_holder;
    std::unique_ptr<AppDevice> m_a, m_b, m_stranger;
    std::shared_ptr<BanRepository> m_repoA, m_repoB, m_repoStranger;
    QString m_store, m_zone, m_product;
    // Counts the tables made in the whole run and is never reset, so that no two tables get the
    // same name.
    int m_tables = 0;
};

void TestE2eTablesTwoSessions::initTestCase() {
    PgFixture::Account a, b, other;
    PgFixture::Store store;
    // start() fills the accounts and the store through the pointers given here, so they can be
    // read only after it has returned. No device is requested, because the test builds its own
    // three below.
    const QString failed = m_shop.start({.people = {{QStringLiteral("Chủ Hạnh")},
                                                    {QStringLiteral("Thu ngân Lan"), &a},
                                                    {QStringLiteral("Thu ngân Minh"), &b},
                                                    {QStringLiteral("Chủ khác"), &other}},
                                         .stores = {{QStringLiteral("Chủ Hạnh"), QStringLiteral("Quán Hạnh"), &store},
                                                    {QStringLiteral("Chủ khác"), QStringLiteral("Quán khác")}},
                                         .members = {{QStringLiteral("Quán Hạnh"), QStringLiteral("Thu ngân Lan"), QStringLiteral("Thu ngân")},
                                                     {QStringLiteral("Quán Hạnh"), QStringLiteral("Thu ngân Minh"), QStringLiteral("Thu ngân")}},
                                         .device = false});
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    // Kept apart from the polling connection: inside the holder's open transaction,
    // pg_stat_activity would keep showing the snapshot of its first read and new waiters would not
    // appear.
    m_holder = std::make_unique<PgSession>(m_shop.backend->conninfo());
    m_store = store.id;
    m_zone = m_shop.db->exec(QStringLiteral("INSERT INTO ban_zones (store_id, name) VALUES ($1, 'Sân') RETURNING id::text"), {m_store})
                 .scalar()
                 .toString();
    m_product = m_shop.db->exec(QStringLiteral("INSERT INTO products (store_id, name, sell_price) VALUES ($1, 'Lẩu', 150000) "
                                          "RETURNING id::text"),
                           {m_store})
                    .scalar()
                    .toString();
    QVERIFY(!m_zone.isEmpty() && !m_product.isEmpty());
    // Each pair copies its account, which is filled by now, and points at the member that will own
    // the device. The devices sign in one after another, each with its own user.
    for (auto [device, who] : {std::pair{&m_a, a}, std::pair{&m_b, b}, std::pair{&m_stranger, other}}) {
        *device = std::make_unique<AppDevice>(*m_shop.backend);
        (*device)->start();
        E2E_AWAIT(signed_, (*device)->signIn(who.phone, who.password));
        QVERIFY2(!*signed_->value, qPrintable(signed_->value->value_or(QString())));
    }
    m_repoA = std::make_shared<BanRepository>(m_a->services());
    m_repoB = std::make_shared<BanRepository>(m_b->services());
    m_repoStranger = std::make_shared<BanRepository>(m_stranger->services());
}

void TestE2eTablesTwoSessions::cleanupTestCase() {
    // Repositories go before the devices whose services they use, and the back end stops after
    // every connection to it has been dropped.
    m_repoA.reset();
    m_repoB.reset();
    m_repoStranger.reset();
    m_a.reset();
    m_b.reset();
    m_stranger.reset();
    m_holder.reset();
    m_shop.stop();
}

// Inserts a table under the given prefix plus a running number: the first three calls of a full
// run make "Mở 1", "Mở 2" and "Mở 3", and the next test goes on with "Thêm 4".
QString TestE2eTablesTwoSessions::table(const QString &name) {
    return m_shop.db
        ->exec(QStringLiteral("INSERT INTO ban_dining_tables (store_id, zone_id, name) VALUES ($1, $2, $3) RETURNING id::text"),
               {m_store, m_zone, name + QString::number(++m_tables)})
        .scalar()
        .toString();
}

// Writes the session directly, without a device. The status is left to the column's default, which
// the later checks for 'open' rely on.
QString TestE2eTablesTwoSessions::session(const QString &tableId) {
    return m_shop.db->exec(QStringLiteral("INSERT INTO ban_sessions (store_id, table_id) VALUES ($1, $2) RETURNING id::text"),
                      {m_store, tableId})
        .scalar()
        .toString();
}

// Adds one line at the product's price of 150000 and works out the subtotal in SQL, so a quantity
// of 2 gives 300000. The casts make both uses of $4 the same numeric type.
QString TestE2eTablesTwoSessions::line(const QString &sessionId, double qty, const QString &state) {
    return m_shop.db
        ->exec(QStringLiteral("INSERT INTO ban_session_items (store_id, session_id, product_id, product_name, unit_price, "
                              "quantity, subtotal, kitchen_status) VALUES ($1, $2, $3, 'Lẩu', 150000, $4::numeric, "
                              "150000 * $4::numeric, $5) RETURNING id::text"),
               {m_store, sessionId, m_product, qty, state})
        .scalar()
        .toString();
}

void TestE2eTablesTwoSessions::hold(const QString &sql, const QString &id) {
    // Without an explicit transaction the lock would end with the SELECT. The statement passed in
    // takes one parameter, the id, and each hold() must be followed by release() before the next.
    QVERIFY(m_holder->exec(QStringLiteral("BEGIN")).ok);
    QVERIFY(m_holder->exec(sql, {id}).ok);
}

// Ending the transaction drops the row lock, and the blocked requests then go through one after
// the other.
void TestE2eTablesTwoSessions::release() { QVERIFY(m_holder->exec(QStringLiteral("COMMIT")).ok); }

// Looks at lock waits in the whole database and not at one row, so nothing else may be waiting
// while a race is set up. The holder does not count, since it owns its lock. The limit is 2000
// polls with 5 ms pauses, about ten seconds.
bool TestE2eTablesTwoSessions::waitersReach(int n) {
    for (int i = 0; i < 2000; ++i) {
        if (scalar(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() "
                                  "AND wait_event_type = 'Lock'")) >= n)
            return true;
        // The wait runs the event loop, which both devices need to send their requests.
        QTest::qWait(5);
    }
    return false;
}

// Reads the first value as an integer; sums are cast to bigint in the SQL so that they arrive as
// whole numbers.
qint64 TestE2eTablesTwoSessions::scalar(const QString &sql, const QVariantList &params) {
    return m_shop.db->exec(sql, params).scalar().toInteger();
}

void TestE2eTablesTwoSessions::openOpenGivesOneSession() {
    for (int round = 0; round < kRounds; ++round) {
        const QString t = table(QStringLiteral("Mở "));
        // Locking the table row stops both openings before either has created a session.
        hold(QStringLiteral("SELECT 1 FROM ban_dining_tables WHERE id = $1 FOR UPDATE"), t);
        auto first = startTask(m_repoA->openSession(t, 2));
        auto second = startTask(m_repoB->openSession(t, 5));
        QVERIFY(waitersReach(2));
        release();
        QVERIFY(waitDone(first, kTaskTimeoutMs) && waitDone(second, kTaskTimeoutMs));
        // Neither device may get an error: the one that comes second is given the session that the
        // first created, as the equal ids show.
        QVERIFY2(!first->error && !second->error, qPrintable(first->errorText() + second->errorText()));
        QCOMPARE(first->value->id, second->value->id);
        // A new table starts with no session, so a count of one means the second opening inserted
        // nothing.
        QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM ban_sessions WHERE table_id = $1"), {t}), 1);
        // Its waiter is the opener's staff row, keyed by the user id.
        QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM ban_sessions s JOIN staff_members m ON m.id = s.waiter_id "
                                       "AND m.store_id = s.store_id JOIN store_members sm ON sm.user_id = m.id "
                                       "AND sm.store_id = s.store_id WHERE s.table_id = $1"),
                        {t}),
                 1);
    }
}

void TestE2eTablesTwoSessions::addAddSumsTheQuantities() {
    for (int round = 0; round < kRounds; ++round) {
        const QString s = session(table(QStringLiteral("Thêm ")));
        // The line both devices will try to add to; it starts with a quantity of 1.
        line(s, 1);
        // A plain read is not stopped by this lock, so both devices can still see the line at 1
        // while their writes wait.
        hold(QStringLiteral("SELECT 1 FROM ban_sessions WHERE id = $1 FOR UPDATE"), s);
        const BanDraftLine dish{m_product, QStringLiteral("Lẩu"), Decimal(150000), Decimal(1), std::nullopt, std::nullopt};
        auto first = startTask(m_repoA->addSessionItems({dish}, s));
        auto second = startTask(m_repoB->addSessionItems({dish}, s));
        QVERIFY(waitersReach(2));
        release();
        QVERIFY(waitDone(first, kTaskTimeoutMs) && waitDone(second, kTaskTimeoutMs));
        QVERIFY2(!first->error && !second->error, qPrintable(first->errorText() + second->errorText()));
        // Both read the row at 1 and asked to merge there: one merged, the other got its own row.
        QCOMPARE(scalar(QStringLiteral("SELECT sum(quantity)::bigint FROM ban_session_items WHERE session_id = $1"), {s}), 3);
        // The two rows hold 2 and 1: the line that was merged into, and the one added beside it.
        QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM ban_session_items WHERE session_id = $1"), {s}), 2);
    }
}

void TestE2eTablesTwoSessions::transferTransferRefusesOne() {
    for (int round = 0; round < kRounds; ++round) {
        // Both sessions sit on tables of their own, and the target is empty, so either move would
        // succeed alone.
        const QString s1 = session(table(QStringLiteral("Chuyển "))), s2 = session(table(QStringLiteral("Chuyển ")));
        const QString target = table(QStringLiteral("Đích "));
        hold(QStringLiteral("SELECT 1 FROM ban_dining_tables WHERE id = $1 FOR UPDATE"), target);
        auto first = startTask(m_repoA->transferSession(s1, target));
        auto second = startTask(m_repoB->transferSession(s2, target));
        QVERIFY(waitersReach(2));
        release();
        QVERIFY(waitDone(first, kTaskTimeoutMs) && waitDone(second, kTaskTimeoutMs));
        // The errors are counted as 0 or 1 each, so the sum is 1 when exactly one move was
        // refused, whichever device it was.
        QCOMPARE(int(bool(first->error)) + int(bool(second->error)), 1);
        QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM ban_sessions WHERE table_id = $1 AND status = 'open'"), {target}), 1);
        // The refused session must stay open as well; losing the race may not close it.
        QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM ban_sessions WHERE id IN ($1, $2) AND status = 'open'"), {s1, s2}), 2);
    }
    // A settled session is not moved.
    const QString settled = session(table(QStringLiteral("Xong ")));
    // Marked as settled by hand with a random settlement id; no payment row is needed for the
    // refusal.
    m_shop.db->exec(QStringLiteral("UPDATE ban_sessions SET status = 'closed', settlement_id = gen_random_uuid() WHERE id = $1"),
               {settled});
    // The destination is a new, empty table, so an occupied target cannot be the cause of the
    // error.
    auto moved = startTask(m_repoA->transferSession(settled, table(QStringLiteral("Trống "))));
    QVERIFY(waitDone(moved, kTaskTimeoutMs));
    QVERIFY(moved->error);
}

void TestE2eTablesTwoSessions::mergeSettleBillsOnceOrRefuses() {
    for (int round = 0; round < kRounds; ++round) {
        const QString sourceTable = table(QStringLiteral("Gộp ")), targetTable = table(QStringLiteral("Gộp "));
        const QString source = session(sourceTable), target = session(targetTable);
        line(source, 1, QStringLiteral("da_gui"));
        line(target, 2, QStringLiteral("da_gui"));
        // Both requests need the target session's row, so this one lock holds back the merge and
        // the settlement together.
        hold(QStringLiteral("SELECT 1 FROM ban_sessions WHERE id = $1 FOR UPDATE"), target);
        auto merge = startTask(m_repoA->mergeSession(source, target, targetTable));
        // The cashier saw the target's own two portions.
        auto settle = startTask(m_repoB->settleBanSession(m_store, target, QStringLiteral("cash"),
                                                          QUuid::createUuid().toString(QUuid::WithoutBraces), std::nullopt,
                                                          0, 0, 0, std::nullopt, Decimal(300000), Decimal(2)));
        QVERIFY(waitersReach(2));
        release();
        QVERIFY(waitDone(merge, kTaskTimeoutMs) && waitDone(settle, kTaskTimeoutMs));
        // A refused settlement comes back as an object with an error code, while a refused merge
        // is an error on the task, so the two are read differently.
        const bool settled = settle->value->value(QStringLiteral("success")).toBool();
        const qint64 settlements =
            scalar(QStringLiteral("SELECT count(*) FROM payment_settlements WHERE session_id IN ($1, $2)"), {source, target});
        if (settled) {
            // Billed the two portions it saw; the merge found the target closed and left the source as it was.
            QCOMPARE(settlements, 1);
            QVERIFY(merge->error);
            QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM ban_session_items WHERE session_id = $1"), {source}), 1);
            QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM ban_sessions WHERE id = $1 AND status = 'open'"), {source}), 1);
        } else {
            // The lines moved first: the cashier's figures no longer hold and nothing is billed.
            QCOMPARE(settle->value->value(QStringLiteral("error_code")).toString(), QString("SESSION_ITEMS_CHANGED"));
            QCOMPARE(settlements, 0);
            QVERIFY2(!merge->error, qPrintable(merge->errorText()));
            // The target's two portions and the source's one, all moved across.
            QCOMPARE(scalar(QStringLiteral("SELECT sum(quantity)::bigint FROM ban_session_items WHERE session_id = $1"), {target}),
                     3);
        }
        // Never stranded: no line sits in a session closed without a settlement.
        QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM ban_session_items i JOIN ban_sessions s ON s.id = i.session_id "
                                       "WHERE s.id IN ($1, $2) AND s.status <> 'open' AND s.settlement_id IS NULL"),
                        {source, target}),
                 0);
    }
}

void TestE2eTablesTwoSessions::addSettleBillsOnlyWhatWasSeen() {
    for (int round = 0; round < kRounds; ++round) {
        const QString s = session(table(QStringLiteral("Tính ")));
        // One portion is on the table when the cashier looks at it, which gives the 150000 and the
        // quantity of 1 sent below.
        line(s, 1, QStringLiteral("da_gui"));
        hold(QStringLiteral("SELECT 1 FROM ban_sessions WHERE id = $1 FOR UPDATE"), s);
        const BanDraftLine dish{m_product, QStringLiteral("Lẩu"), Decimal(150000), Decimal(1), std::nullopt, std::nullopt};
        auto add = startTask(m_repoA->addSessionItems({dish}, s));
        auto settle = startTask(m_repoB->settleBanSession(m_store, s, QStringLiteral("cash"),
                                                          QUuid::createUuid().toString(QUuid::WithoutBraces), std::nullopt,
                                                          0, 0, 0, std::nullopt, Decimal(150000), Decimal(1)));
        QVERIFY(waitersReach(2));
        release();
        QVERIFY(waitDone(add, kTaskTimeoutMs) && waitDone(settle, kTaskTimeoutMs));
        // Either order is allowed, but the bill must match the figures sent: a dish may be refused
        // or the settlement may be refused, and never is an unseen dish billed.
        if (settle->value->value(QStringLiteral("success")).toBool()) {
            QVERIFY(add->error);  // the table was settled first: the dish is refused
            QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM ban_session_items WHERE session_id = $1"), {s}), 1);
            // One portion at 150000; had the new dish slipped in, the total would be 300000.
            QCOMPARE(scalar(QStringLiteral("SELECT total_amount::bigint FROM payment_settlements WHERE session_id = $1"), {s}),
                     150000);
        } else {
            QCOMPARE(settle->value->value(QStringLiteral("error_code")).toString(), QString("SESSION_ITEMS_CHANGED"));
            QVERIFY2(!add->error, qPrintable(add->errorText()));
            QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM payment_settlements WHERE session_id = $1"), {s}), 0);
            // The new portion has a row of its own and was not merged into the "da_gui" line.
            QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM ban_session_items WHERE session_id = $1"), {s}), 2);
        }
    }
}

void TestE2eTablesTwoSessions::anotherStoreChangesNothing() {
    // The spare table is free and belongs to the same store as the session, so a refused move is
    // not due to an occupied table.
    const QString t = table(QStringLiteral("Riêng ")), spare = table(QStringLiteral("Riêng "));
    const QString s = session(t);
    const QString l = line(s, 1);
    // Its own store has no dine-in rows of store A, even asked by id.
    E2E_AWAIT(tables, m_repoStranger->getAllTables());
    QVERIFY(tables->value->isEmpty());
    E2E_AWAIT(items, m_repoStranger->_querySessionItems(s));
    QVERIFY(items->value->isEmpty());
    auto moved = startTask(m_repoStranger->transferSession(s, spare));
    QVERIFY(waitDone(moved, kTaskTimeoutMs));
    QVERIFY(moved->error);
    // No refusal is checked for the removal itself; the count of one at the end shows that the
    // line survived it.
    E2E_AWAIT(removed, m_repoStranger->removeSessionItem(l));
    auto added = startTask(m_repoStranger->addSessionItems(
        {BanDraftLine{m_product, QStringLiteral("Lẩu"), Decimal(1), Decimal(1), std::nullopt, std::nullopt}}, s));
    QVERIFY(waitDone(added, kTaskTimeoutMs));
    QVERIFY(added->error);
    // One line still there means that the removal and the addition both had no effect.
    QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM ban_session_items WHERE session_id = $1"), {s}), 1);
    // The session must still be on its first table, so the attempted move left no trace.
    QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM ban_sessions WHERE id = $1 AND table_id = $2"), {s, t}), 1);
}

MELVORA_BACKEND_TEST_MAIN(TestE2eTablesTwoSessions)
#include "test_e2e_tables_two_sessions.moc"
