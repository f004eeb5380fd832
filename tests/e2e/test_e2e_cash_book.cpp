// The cash book's repository against the local back end with members' real tokens: totals that
// agree with what the server's sale, settlement, stock receipt and voucher functions book, paging,
// wallet rows left out, one store never touching another's book, and a manual entry and a
// deletion whose answers are lost, sent again without booking or auditing twice.
#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>
#include <QtTest>

#include "core/models/fund_ledger_csv.h"
#include "core/repositories/finance_repository.h"
#include "tests/e2e/e2e_lost_answers.h"
#include "tests/e2e/e2e_shop.h"
#include "tests/e2e/e2e_support.h"
#include "tests/e2e/e2e_token_clients.h"
#include "tests/support/pg/pg_claims.h"
#include "tests/support/pg/pg_fixture.h"
#include "tests/support/pg/pg_session.h"
#include "core/services/realtime_channel.h"
#include "core/services/realtime_client.h"

using namespace e2e;

namespace {

// Without braces the text has the same form PostgreSQL prints for a uuid, so an id made here can
// be compared directly in conditions such as `id::text = $1`.
QString newId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }
QString json(const QJsonArray &a) { return QString::fromUtf8(QJsonDocument(a).toJson(QJsonDocument::Compact)); }

// Only five values vary between sales: store, idempotency key, lines, payment method and customer.
// Discount and loyalty points are fixed at zero and the optional arguments at NULL, so a sale's
// total is simply the sum of its lines.
const char *kSaleSql =
    "SELECT public.complete_pos_sale_v1(p_store_id => $1::uuid, p_idempotency_key => $2, p_lines => $3::jsonb, "
    "p_payment_method => $4, p_customer_id => $5::uuid, p_discount => 0, p_loyalty_pts_used => 0, p_note => NULL, "
    "p_coupon_code => NULL, p_source_type => 'pos', p_source_id => NULL, p_expected_total => NULL, "
    "p_kitchen_session_ids => '[]'::jsonb)";

}  // namespace

// All tests share one shop and one main store, and Qt Test runs the slots in the order they are
// declared. The first test checks exact figures for today, so it must stay ahead of the tests that
// add entries dated today. Later tests keep apart by using fixed past dates or by looking up their
// own record ids.
class TestE2eCashBook : public QObject {
    Q_OBJECT

    Shop m_shop;
    // Filled in by `m_shop.start()` through the pointers handed to it, so the ids in the accounts
    // and stores can be used only after `initTestCase`.
    PgFixture::Account m_ownerAccount, m_cashierAccount, m_ownerBAccount;
    PgFixture::Store m_store, m_storeB;
    // `m_viaProxy` belongs to the same owner account and store as `m_owner`. It differs in its
    // transport, which goes through the proxy so that a test can have a reply dropped.
    std::shared_ptr<SupabaseClient> m_owner, m_cashier, m_ownerB, m_viaProxy;

    // Builds a repository that acts with the client's token on whichever store is named; an empty
    // `storeId` means the main store. The two are independent on purpose: store B's client can be
    // paired with store A's id to test the server's isolation. The closure holds the shared
    // pointer and hands out the raw one, so the client lives as long as the closure does.
    FinanceRepository repo(const std::shared_ptr<SupabaseClient> &client, const QString &storeId = {}) const {
        const QString store = storeId.isEmpty() ? m_store.id : storeId;
        return FinanceRepository([client] { return client.get(); },
                                 [store]() -> QCoro::Task<StoreInfo> {
                                     StoreInfo info;
                                     info.storeId = store;
                                     co_return info;
                                 },
                                 newId);
    }
    // Callers cast ids and amounts to `::text` in their SQL, so the value arrives as a string and
    // an amount keeps its exact digits for `Decimal::parse`.
    QString text(const QString &sql, const QVariantList &params = {}) const { return m_shop.db->exec(sql, params).scalar().toString(); }
    qint64 count(const QString &sql, const QVariantList &params = {}) const { return m_shop.db->exec(sql, params).scalar().toInteger(); }
    // Adds the product to the main store and returns its id. The price given here has to match the
    // `expected_unit_price` sent with the sale, which is why the test repeats the same number in
    // both places.
    QString product(const QString &name, int price) const {
        return text("INSERT INTO products (store_id, name, sell_price, cost_price, unit) VALUES ($1, $2, $3, 0, 'ly') RETURNING id::text",
                    {m_store.id, name, price});
    }
    // A day far from the others, so its figures are only what a test books.
    DateRange day(int y, int m, int d) const { return DateRange::custom(QDate(y, m, d), QDate(y, m, d)); }
    // Runs `getStats` to its end. `QVERIFY` cannot be used here because it leaves the function
    // with a bare `return`, so a timeout or an error is logged and gives default statistics, which
    // the caller then compares with its expected figures. A `fund` of nullopt asks for all funds
    // together.
    FinanceStats stats(const FinanceRepository &r, const DateRange &range, const std::optional<QString> &fund) {
        auto out = startTask(r.getStats(range, fund));
        if (!waitDone(out, kTaskTimeoutMs) || out->error) {
            qWarning() << "stats failed";
            return {};
        }
        // Dereferenced only after the check above, which has already returned for a task that did
        // not finish or that ended with an error.
        return *out->value;
    }

private slots:
    // People, stores, memberships and clients are tied together by their display names, so a name
    // changed in one list must be changed in the others. `start` returns an empty string on
    // success and otherwise the reason. If this slot fails, Qt Test runs none of the test
    // functions.
    void initTestCase() {
        const QString failed =
            m_shop.start({.people = {{"Chủ Hoa", &m_ownerAccount}, {"Thu ngân Lan", &m_cashierAccount}, {"Chủ B", &m_ownerBAccount}},
                          .stores = {{"Chủ Hoa", "Quán A", &m_store}, {"Chủ B", "Quán B", &m_storeB}},
                          .members = {{"Quán A", "Thu ngân Lan", "Thu ngân"}},
                          .proxy = true,
                          .clients = {{"Chủ Hoa", "Quán A", &m_owner}, {"Thu ngân Lan", "Quán A", &m_cashier}, {"Chủ B", "Quán B", &m_ownerB}},
                          .realtimeClients = true});
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        // Must follow `start`, because the transport is built from the shop's proxy, which is
        // requested by `.proxy = true`.
        m_viaProxy = m_shop.realtimeClientFor(m_ownerAccount, m_store.id, std::make_shared<ViaProxy>(*m_shop.proxy));
        QVERIFY(m_viaProxy);
    }
    // The clients are released before the shop stops, since one of them has a transport built on
    // the shop's proxy.
    void cleanupTestCase() {
        m_owner.reset();
        m_cashier.reset();
        m_ownerB.reset();
        m_viaProxy.reset();
        m_shop.stop();
    }

    // Today's bookings through the server's own functions, then the book read by the owner.
    void theBookAgreesWithTheBookings() {
        // Claims for the owner in the main store. Passing them with the role `authenticated` makes
        // the server functions see a signed-in owner rather than the database's own administrator.
        const QJsonObject owner = PgClaims::store(m_ownerAccount.id, m_store.id);
        const QString coffee = product("Cà phê", 35000);
        const QString juice = product("Nước ép", 50000);
        const QString tea = product("Trà", 20000);
        // The balance of 100,000 covers the wallet sale of 20,000 below.
        const QString customer = text("INSERT INTO customers (store_id, name, phone, real_balance) VALUES ($1, 'Mai', '0902', 100000) "
                                      "RETURNING id::text", {m_store.id});
        // Sells one unit of one product. Each call makes a fresh idempotency key, so the three
        // sales are separate bookings and not repeats of one. `who` is a null QVariant for the
        // cash and transfer sales; the wallet sale names the customer whose balance pays.
        const auto sale = [&](const QString &productId, int price, const QString &method, const QVariant &who) {
            const QJsonArray lines{QJsonObject{{"product_id", productId}, {"quantity", 1}, {"expected_unit_price", price}}};
            return m_shop.db->execAs("authenticated", owner, kSaleSql, {m_store.id, newId(), json(lines), method, who}).object();
        };
        const QJsonObject cash = sale(coffee, 35000, "cash", QVariant());
        const QJsonObject transfer = sale(juice, 50000, "transfer", QVariant());
        const QJsonObject wallet = sale(tea, 20000, "wallet", customer);
        QVERIFY2(cash.value("success").toBool() && transfer.value("success").toBool() && wallet.value("success").toBool(),
                 qPrintable(QJsonDocument(wallet).toJson()));

        const QString zone = text("INSERT INTO ban_zones (store_id, name) VALUES ($1, 'Tầng 1') RETURNING id::text", {m_store.id});
        const QString table = text("INSERT INTO ban_dining_tables (store_id, zone_id, name, is_active) VALUES ($1, $2, 'Bàn 5', true) "
                                   "RETURNING id::text", {m_store.id, zone});
        const QString session = text("INSERT INTO ban_sessions (store_id, table_id, status) VALUES ($1, $2, 'open') RETURNING id::text",
                                     {m_store.id, table});
        // The subtotal is written by hand and has to agree with price times quantity: 35,000 × 2 =
        // 70,000. The settlement's row in the book is checked against that amount further down.
        QVERIFY(m_shop.db->exec("INSERT INTO ban_session_items (store_id, session_id, product_id, product_name, unit_price, quantity, "
                           "subtotal, kitchen_status) VALUES ($1, $2, $3, 'Cà phê', 35000, 2, 70000, 'da_gui')",
                           {m_store.id, session, coffee}).ok);
        const QJsonObject settled = m_shop.db->rpcAs("authenticated", owner, "settle_ban_session_v5",
                                                {{"p_session_id", session}, {"p_store_id", m_store.id}, {"p_payment_method", "card"},
                                                 {"p_idempotency_key", newId()}}).object();
        QVERIFY2(settled.value("success").toBool(), qPrintable(QJsonDocument(settled).toJson()));

        const QString rice = text("INSERT INTO products (store_id, name, unit, stock_qty) VALUES ($1, 'Gạo', 'kg', 0) RETURNING id::text",
                                  {m_store.id});
        // The movement id is chosen by the test and kept, because the book's row for this receipt
        // carries it as `reference_id`. The receipt costs 4 × 30,000 = 120,000 and is paid from
        // the bank fund.
        const QString movement = newId();
        const QJsonObject received = m_shop.db->rpcAs("authenticated", owner, "receive_stock_v1",
                                                 {{"p_store_id", m_store.id}, {"p_movement_id", movement}, {"p_product_id", rice},
                                                  {"p_quantity", 4}, {"p_unit_cost", 30000}, {"p_fund_type", "bank"}}).object();
        QVERIFY2(received.value("success").toBool(), qPrintable(QJsonDocument(received).toJson()));

        // The voucher's line is 1.5 × 33,333 = 49,999.5, so the totals only come out right if the
        // half đồng survives the server, the transfer and the client's sums.
        const QString po = newId();
        const QJsonObject voucher = m_shop.db->rpcAs("authenticated", owner, "create_purchase_order_v1",
                                                {{"p_store_id", m_store.id}, {"p_po_id", po}, {"p_po_number", "PO-1"},
                                                 {"p_created_at", QDateTime::currentDateTimeUtc().toString(Qt::ISODate)},
                                                 {"p_fund_type", "cash"}, {"p_supplier_id", QJsonValue::Null},
                                                 {"p_supplier_name", ""}, {"p_note", QJsonValue::Null},
                                                 {"p_invoice_image_url", QJsonValue::Null},
                                                 {"p_lines", QJsonArray{QJsonObject{{"product_id", rice}, {"product_name", "Gạo"},
                                                                                    {"quantity", 1.5}, {"unit_cost", 33333}}}}}).object();
        QVERIFY2(voucher.value("success").toBool(), qPrintable(QJsonDocument(voucher).toJson()));
        // Cancelling does not remove the voucher's expense. It adds an income of the same amount
        // under the same reference, so both totals rise by 49,999.5 while the profit stays as it
        // was.
        const QJsonObject cancelled = m_shop.db->rpcAs("authenticated", owner, "cancel_purchase_order_v1",
                                                  {{"p_store_id", m_store.id}, {"p_po_id", po}, {"p_reason", "giao nhầm"}}).object();
        QVERIFY2(cancelled.value("success").toBool(), qPrintable(QJsonDocument(cancelled).toJson()));

        const FinanceRepository book = repo(m_owner);
        // The one manual entry of the day, made through the repository under test; the other
        // bookings come from server functions.
        auto added = startTask(book.addRecord(std::nullopt, QStringLiteral("Mua đá"), "cash", "expense", Decimal(12000)));
        QVERIFY(waitDone(added, kTaskTimeoutMs) && !added->error);

        const DateRange today = DateRange::today();
        // Cash: 35,000 sale + 49,999.5 cancellation − 49,999.5 voucher − 12,000 entry.
        // Bank: 50,000 transfer + 70,000 card − 120,000 stock. The wallet sale nowhere.
        const FinanceStats all = stats(book, today, std::nullopt);
        // Parsed from text because the amount has a fraction: 35,000 + 50,000 + 70,000 + 49,999.5
        // = 204,999.5.
        QCOMPARE(all.totalIncome, *Decimal::parse(u"204999.5"));
        QCOMPARE(all.totalExpense, *Decimal::parse(u"181999.5"));
        QCOMPARE(all.profit, Decimal(23000));
        // Four incomes (cash sale, transfer sale, settlement, cancellation) and three expenses
        // (stock receipt, voucher, manual entry). An eighth row here would mean that the wallet
        // sale had been counted.
        QCOMPARE(all.recordCount, 7);
        // The two funds must add up to the figures for all funds: 84,999.5 + 120,000 = 204,999.5
        // of income and 61,999.5 + 120,000 = 181,999.5 of expense.
        const FinanceStats cashStats = stats(book, today, QString("cash"));
        QCOMPARE(cashStats.totalIncome, *Decimal::parse(u"84999.5"));
        QCOMPARE(cashStats.totalExpense, *Decimal::parse(u"61999.5"));
        const FinanceStats bankStats = stats(book, today, QString("bank"));
        QCOMPARE(bankStats.totalIncome, Decimal(120000));
        QCOMPARE(bankStats.totalExpense, Decimal(120000));
        // The day's expenses come from three different sources, yet the breakdown holds a single
        // pair, keyed by this name.
        QCOMPARE(all.expenseByCategory.size(), 1);
        QCOMPARE(all.expenseByCategory.first().first, QString("Khác"));

        // Each automatic row names what booked it, with the same amount.
        const QString orderOf = "SELECT total_amount::text FROM orders WHERE id::text = $1";
        // The type is part of the lookup because a cancelled voucher leaves two rows with the same
        // reference, one expense and one income.
        const auto amountBy = [&](const QString &ref, const QString &type) {
            return text("SELECT amount::text FROM finance_records WHERE store_id = $1 AND reference_id = $2 AND type = $3",
                        {m_store.id, ref, type});
        };
        // Both sides of this comparison are text printed by the database, so no conversion stands
        // between the order's total and the booked amount. The checks after it parse the text,
        // since their expected values are written here as numbers.
        const QString cashOrder = cash.value("data").toObject().value("order_id").toString();
        QCOMPARE(amountBy(cashOrder, "income"), text(orderOf, {cashOrder}));
        QCOMPARE(Decimal::parse(amountBy(settled.value("data").toObject().value("settlement_id").toString(), "income")),
                 std::optional<Decimal>(Decimal(70000)));
        QCOMPARE(Decimal::parse(amountBy(movement, "expense")), std::optional<Decimal>(Decimal(120000)));
        QCOMPARE(Decimal::parse(amountBy(po, "expense")), Decimal::parse(u"49999.5"));
        QCOMPARE(Decimal::parse(amountBy(po, "income")), Decimal::parse(u"49999.5"));

        // The ledger of the cash fund closes at opening + thu − chi.
        auto before = startTask(book.fetchAllRecords(today.from));
        // The upper bound comes first and the optional lower bound second. The read above
        // therefore takes everything before today and this one takes today, the two meeting at
        // `today.from`.
        auto during = startTask(book.fetchAllRecords(today.to, today.from));
        QVERIFY(waitDone(before, kTaskTimeoutMs) && !before->error);
        QVERIFY(waitDone(during, kTaskTimeoutMs) && !during->error);
        // On this store nothing was booked before today by this test, but the opening is computed
        // rather than assumed to be zero, so the closing line below holds whatever the earlier
        // rows are.
        const Decimal opening = ledgerBalance(*before->value, "cash");
        // The export's lean read of the opening balance agrees with the balance of the full rows, fund by fund.
        for (const char *choice : {"cash", "bank", "all"}) {
            auto lean = startTask(book.openingBalance(today.from, QString::fromLatin1(choice)));
            QVERIFY(waitDone(lean, kTaskTimeoutMs) && !lean->error);
            QCOMPARE(*lean->value, ledgerBalance(*before->value, QString::fromLatin1(choice)));
        }
        // The records passed in cover all funds, and the argument "cash" picks the ones that
        // count. The closing balance is the last piece but one of the split text, and the period's
        // totals stand just before it.
        const QStringList lines = buildFundLedgerCsv(QDateTime::currentDateTime(), "cash", today.label, *during->value, opening).split('\n');
        // The ledger shows whole đồng: 84,999.5 becomes 85000 and 61,999.5 becomes 62000. Bank
        // rows would have added 120,000 to each side.
        QCOMPARE(lines.value(lines.size() - 3), QString(",,,,Cộng phát sinh trong kỳ,85000,62000,"));
        // The cash movement is 84,999.5 − 61,999.5 = 23,000, taken from the exact amounts and not
        // from the rounded ones. It equals the profit over all funds because the bank fund's
        // income and expense cancel out.
        QCOMPARE(lines.value(lines.size() - 2), ",,,,Số tồn cuối kỳ,,," + ledgerMoney(opening + Decimal(23000)));
    }

    // Two sessions: an entry on one reaches the other's list by one realtime change, and two
    // deletions of one entry at once leave one audit row, the later answering already deleted.
    void twoSessionsShareTheBook() {
        const FinanceRepository mine = repo(m_owner);
        // A second client for the same owner and store stands in for another device, with its own
        // session beside `m_owner`.
        const auto other = m_shop.realtimeClientFor(m_ownerAccount, m_store.id);
        QVERIFY(other);
        const FinanceRepository theirs = repo(other);
        const DateRange today = DateRange::today();
        // Optional, so that "no list delivered yet" can be told from an empty list. The callback
        // writes to it by reference, so it has to outlive the subscription.
        std::optional<QList<FinanceRecordModel>> shown;
        StreamSubscription sub = mine.watchRecords(today.from, std::nullopt, today.to).listen(
            [&](const QList<FinanceRecordModel> &l) { shown = l; });
        QVERIFY(QTest::qWaitFor([&] { return shown.has_value(); }, kTaskTimeoutMs));
        // Waits for a joined channel before anything is added. The first list can arrive before
        // the channel is ready, and an entry made in that gap might never be announced as a
        // change.
        QVERIFY(QTest::qWaitFor([&] {
            for (const RealtimeChannelPtr &c : m_owner->realtime().channels())
                if (c->state() == RealtimeChannel::State::Joined) return true;
            return false;
        }, kRealtimeTimeoutMs));
        auto added = startTask(theirs.addRecord(std::nullopt, QStringLiteral("Phiếu máy kia"), "cash", "income", Decimal(8000)));
        QVERIFY(waitDone(added, kTaskTimeoutMs) && !added->error);
        const QString id = *added->value;
        // The other session's entry is expected at the head of the list. The emptiness check comes
        // first because `first()` must not be called on an empty list.
        QVERIFY(QTest::qWaitFor([&] { return !shown->isEmpty() && shown->first().id == id; }, kRealtimeTimeoutMs));

        // Both deletions are started before either is waited for, so that they are under way
        // together.
        auto a = startTask(mine.deleteRecord(id, QStringLiteral("ghi trùng")));
        auto b = startTask(theirs.deleteRecord(id, QStringLiteral("ghi trùng")));
        QVERIFY(waitDone(a, kTaskTimeoutMs) && waitDone(b, kTaskTimeoutMs));
        QVERIFY(!a->error && !b->error);
        // The returned flag is true when the record was already deleted. A sum of 1 means that one
        // call did the deletion and the other found it done, in whichever order the server took
        // them.
        QCOMPARE(int(*a->value) + int(*b->value), 1);
        QCOMPARE(count("SELECT count(*) FROM app_private.finance_record_deletions WHERE record_id::text = $1", {id}), 1);
        QVERIFY(QTest::qWaitFor([&] {
            return std::none_of(shown->begin(), shown->end(), [&](const FinanceRecordModel &r) { return r.id == id; });
        }, kRealtimeTimeoutMs));
        // Ends the deliveries while `shown`, which the callback refers to, is still in scope.
        sub.cancel();
    }

    void pagesAndWalletRows() {
        const DateRange range = day(2025, 6, 10);
        // A thousand rows are exactly one page, the edge where a reader might stop too early or
        // stumble over an empty second page.
        QVERIFY(m_shop.db->exec("INSERT INTO finance_records (store_id, type, amount, fund_type, recorded_at) "
                           "SELECT $1, 'income', 1000, 'cash', '2025-06-10T03:00:00Z'::timestamptz + g * interval '1 second' "
                           "FROM generate_series(1, 1000) g", {m_store.id}).ok);
        // Wallet rows on the same day. Had the statistics counted them, the figures below would be
        // 1,030 rows and 1,150,000 instead of 1,000 rows and 1,000,000.
        QVERIFY(m_shop.db->exec("INSERT INTO finance_records (store_id, type, amount, fund_type, recorded_at) "
                           "SELECT $1, 'income', 5000, 'wallet', '2025-06-10T04:00:00Z' FROM generate_series(1, 30)",
                           {m_store.id}).ok);
        const FinanceRepository book = repo(m_owner);
        FinanceStats s = stats(book, range, std::nullopt);
        QCOMPARE(s.recordCount, 1000);
        QCOMPARE(s.totalIncome, Decimal(1000000));
        // One more row, with no fund, pushes the count to 1,001 and so makes a second page
        // necessary.
        QVERIFY(m_shop.db->exec("INSERT INTO finance_records (store_id, type, amount, recorded_at) VALUES "
                           "($1, 'income', 7, '2025-06-10T05:00:00Z')", {m_store.id}).ok);
        s = stats(book, range, std::nullopt);
        QCOMPARE(s.recordCount, 1001);
        // A row without a fund counts under all funds only.
        QCOMPARE(stats(book, range, QString("cash")).recordCount, 1000);
        auto all = startTask(book.fetchAllRecords(range.to, range.from));
        QVERIFY(waitDone(all, kTaskTimeoutMs) && !all->error);
        // The full read keeps what the statistics leave out: 1,000 cash rows + 30 wallet rows + 1
        // without a fund = 1,031.
        QCOMPARE(all->value->size(), 1031);
    }

    // Reads of several pages, the later ones asked for together: every row counted once, the
    // totals to the last đồng, the day before read the same way.
    void statisticsOverSeveralPages_data() {
        // `date` is a day of July 2025. The days are two apart because each case also fills the
        // day before: 10 and 11, 12 and 13, 14 and 15. Closer days would mix the rows of one case
        // with those of another.
        QTest::addColumn<int>("date");
        QTest::addColumn<int>("rows");
        QTest::newRow("two whole pages") << 11 << 2000;
        QTest::newRow("two pages and one") << 13 << 2001;
        QTest::newRow("four and a half pages") << 15 << 4500;
    }
    void statisticsOverSeveralPages() {
        QFETCH(int, date);
        QFETCH(int, rows);
        const QString at = QStringLiteral("2025-07-%1T02:00:00Z").arg(date);
        const QString before = QStringLiteral("2025-07-%1T02:00:00Z").arg(date - 1);
        // Every fifth row is an expense, and the amounts cycle through 1000.01, 1001.01 and
        // 1002.01, so a row lost, doubled or rounded shows in the totals. Rows lie one second
        // apart; even 4,501 of them span only about 75 minutes, well inside the day.
        const QString seed = QStringLiteral("INSERT INTO finance_records (store_id, type, amount, fund_type, recorded_at) "
                                            "SELECT $1, CASE WHEN g % 5 = 0 THEN 'expense' ELSE 'income' END, 1000.01 + g % 3, "
                                            "'cash', $2::timestamptz + g * interval '1 second' FROM generate_series(1, $3::int) g");
        QVERIFY(m_shop.db->exec(seed, {m_store.id, at, rows}).ok);
        // The day before gets one row more, so the two days never have the same count and reading
        // the wrong one is noticed.
        QVERIFY(m_shop.db->exec(seed, {m_store.id, before, rows + 1}).ok);
        // The expected totals are summed by the database in exact numerics, independently of the
        // repository's paging. The window is 24 hours from the seed's start. Rows begin one second
        // after that start, so the window of the day before ends ahead of the tested day's first
        // row. `value_or` covers a sum over no rows, which is NULL.
        const auto sumOf = [&](const QString &from, const QString &type) {
            return Decimal::parse(m_shop.db->exec("SELECT sum(amount)::text FROM finance_records WHERE store_id = $1 AND type = $2 "
                                                  "AND recorded_at >= $3::timestamptz AND recorded_at < $3::timestamptz + interval '1 day'",
                                                  {m_store.id, type, from})
                                      .scalar()
                                      .toString())
                .value_or(Decimal());
        };
        const FinanceStats s = stats(repo(m_owner), day(2025, 7, date), std::nullopt);
        QCOMPARE(s.recordCount, rows);
        QCOMPARE(s.totalIncome, sumOf(at, "income"));
        QCOMPARE(s.totalExpense, sumOf(at, "expense"));
        QCOMPARE(s.previousIncome, sumOf(before, "income"));
        auto all = startTask(repo(m_owner).fetchAllRecords(day(2025, 7, date).to, day(2025, 7, date).from));
        QVERIFY(waitDone(all, kTaskTimeoutMs) && !all->error);
        QCOMPARE(all->value->size(), rows);
        // A row read twice and another skipped would leave the size right, so the distinct ids are
        // counted as well.
        QSet<QString> ids;
        for (const FinanceRecordModel &r : *all->value) ids.insert(r.id);
        QCOMPARE(ids.size(), rows);
    }

    void anotherStoreSeesAndChangesNothing() {
        const FinanceRepository own = repo(m_owner);
        auto added = startTask(own.addRecord(std::nullopt, QStringLiteral("Tiền điện"), "bank", "expense", Decimal(300000)));
        QVERIFY(waitDone(added, kTaskTimeoutMs) && !added->error);
        const QString id = *added->value;
        // Store B's owner naming store A: reads nothing, adds nothing, deletes nothing.
        const FinanceRepository intruder = repo(m_ownerB, m_store.id);
        // The bound lies a day ahead so that the entry just made falls inside the range. The read
        // succeeds with an empty list, whereas the write and the deletion below fail with an
        // error.
        auto read = startTask(intruder.fetchAllRecords(QDateTime::currentDateTimeUtc().addDays(1)));
        QVERIFY(waitDone(read, kTaskTimeoutMs) && !read->error);
        QVERIFY(read->value->isEmpty());
        auto add = startTask(intruder.addRecord(std::nullopt, QStringLiteral("x"), "cash", "expense", Decimal(1)));
        QVERIFY(waitDone(add, kTaskTimeoutMs));
        QVERIFY(add->error);
        // Counted directly in the database, as an error at the client alone does not prove that
        // nothing was stored. The description 'x' marks the attempted entry.
        QCOMPARE(count("SELECT count(*) FROM finance_records WHERE store_id = $1 AND description = 'x'", {m_store.id}), 0);
        auto del = startTask(intruder.deleteRecord(id, QStringLiteral("không phải của tôi")));
        QVERIFY(waitDone(del, kTaskTimeoutMs));
        QVERIFY(del->error);
        QCOMPARE(count("SELECT count(*) FROM finance_records WHERE id::text = $1", {id}), 1);
    }

    // The cashier is a genuine member of the store with a valid token, so the refusal concerns the
    // role and not membership. The server's code has to reach the caller in the error's text.
    void aCashierIsRefusedWithTheCode() {
        auto added = startTask(repo(m_cashier).addRecord(std::nullopt, std::nullopt, "cash", "income", Decimal(5000)));
        QVERIFY(waitDone(added, kTaskTimeoutMs));
        QVERIFY(added->error);
        QVERIFY(errorText(added->error).contains("FINANCE_MANUAL_DENIED"));
    }

    void lostEntryAnswerBooksOnce() {
        const FinanceRepository book = repo(m_viaProxy);
        // The id is made before the first attempt and passed with both, since it is what lets the
        // second be recognised as the same entry.
        const QString id = newId();
        // Has to be set before the call it concerns; it drops one reply on the path used for
        // inserting records.
        m_shop.proxy->dropNextReply("/supabase/rest/v1/finance_records", 1);
        auto first = startTask(book.addRecord(std::nullopt, QStringLiteral("  Tiền nước  "), "cash", "expense", Decimal(25000), id));
        QVERIFY(waitDone(first, kTaskTimeoutMs));
        // An absolute count, which holds because no earlier test drops a reply. A test with drops
        // placed ahead of this one would break it.
        QCOMPARE(m_shop.proxy->dropped().size(), 1);
        // The answer never arrived: the call failed, or the transport sent it again by itself;
        // either way the sheet's second press sends the same id.
        auto again = startTask(book.addRecord(std::nullopt, QStringLiteral("  Tiền nước  "), "cash", "expense", Decimal(25000), id));
        QVERIFY(waitDone(again, kTaskTimeoutMs) && !again->error);
        // The repeat is answered as a success with the same id, not as a duplicate-key error.
        QCOMPARE(*again->value, id);
        QCOMPARE(count("SELECT count(*) FROM finance_records WHERE id::text = $1", {id}), 1);
        // The note as typed.
        QCOMPARE(text("SELECT description FROM finance_records WHERE id::text = $1", {id}), QString("  Tiền nước  "));
    }

    void lostDeletionAnswerIsAuditedOnce() {
        const FinanceRepository book = repo(m_viaProxy);
        auto added = startTask(book.addRecord(std::nullopt, QStringLiteral("Nhầm"), "cash", "expense", Decimal(9000)));
        QVERIFY(waitDone(added, kTaskTimeoutMs) && !added->error);
        const QString id = *added->value;
        m_shop.proxy->dropNextReply("/supabase/rest/v1/rpc/delete_manual_finance_record_v1", 1);
        // The proxy's list of dropped replies keeps growing across tests, so this one compares
        // with the count taken before its own call.
        const int droppedBefore = int(m_shop.proxy->dropped().size());
        auto first = startTask(book.deleteRecord(id, QStringLiteral(" nhập nhầm ")));
        QVERIFY(waitDone(first, kTaskTimeoutMs));
        QCOMPARE(int(m_shop.proxy->dropped().size()), droppedBefore + 1);
        // Either outcome is accepted, because it depends on whether the transport resends by
        // itself. What must hold in both cases is checked after this block.
        if (first->error) {
            // Not translated: the dialog says the outcome is uncertain.
            bool translated = false;
            try {
                std::rethrow_exception(first->error);
            } catch (const FinanceDeleteException &) {
                translated = true;
            } catch (...) {
            }
            QVERIFY2(!translated, "a lost answer is not a refusal of the function");
        } else {
            // The transport's own resend reached the function once more.
            QCOMPARE(*first->value, true);
        }
        // The record is gone although its answer was lost, so the next deletion can only find it
        // already deleted.
        QCOMPARE(count("SELECT count(*) FROM finance_records WHERE id::text = $1", {id}), 0);
        auto again = startTask(book.deleteRecord(id, QStringLiteral("nhập nhầm")));
        QVERIFY(waitDone(again, kTaskTimeoutMs) && !again->error);
        QCOMPARE(*again->value, true);
        QCOMPARE(count("SELECT count(*) FROM app_private.finance_record_deletions WHERE record_id::text = $1", {id}), 1);
        // The reason was typed with spaces around it and is kept without them, unlike an entry's
        // note. The row stems from the first call, since the record no longer existed when the
        // second was made.
        QCOMPARE(text("SELECT reason FROM app_private.finance_record_deletions WHERE record_id::text = $1", {id}), QString("nhập nhầm"));
    }

    // `as` names the one thing that is wrong in each case: who asks, the reason's length, or the
    // id. The rest of the request stays valid, so the code can be traced to that single cause.
    void refusalsOfTheDeletion_data() {
        QTest::addColumn<QString>("as");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        QTest::newRow("cashier") << "cashier" << "PERMISSION_DENIED" << "Chỉ Chủ quán hoặc Quản lý được xoá giao dịch.";
        QTest::newRow("short reason") << "short" << "INVALID_REASON" << "Lý do xoá cần từ 3 đến 300 ký tự.";
        QTest::newRow("unknown") << "unknown" << "NOT_FOUND" << "Không tìm thấy giao dịch.";
    }
    void refusalsOfTheDeletion() {
        QFETCH(QString, as);
        QFETCH(QString, code);
        QFETCH(QString, message);
        auto added = startTask(repo(m_owner).addRecord(std::nullopt, QStringLiteral("Giữ"), "cash", "expense", Decimal(1000)));
        QVERIFY(waitDone(added, kTaskTimeoutMs) && !added->error);
        // Every case adds a real record, but "unknown" asks for a fresh id that was never stored.
        const QString id = as == "unknown" ? newId() : *added->value;
        // "ab" has two characters, one below the minimum of three. The short and unknown cases are
        // sent by the owner, so the role cannot be the reason for their refusal.
        auto del = startTask(repo(as == "cashier" ? m_cashier : m_owner).deleteRecord(id, as == "short" ? "ab" : "nhập nhầm"));
        QVERIFY(waitDone(del, kTaskTimeoutMs));
        QVERIFY(del->error);
        try {
            std::rethrow_exception(del->error);
        } catch (const FinanceDeleteException &e) {
            // Checks both the server's code, which the program can act on, and the sentence shown
            // to the user, so a change to either has to be made here too.
            QCOMPARE(e.code(), code);
            QCOMPARE(e.message(), message);
        } catch (...) {
            QFAIL("not a refusal of the function");
        }
    }
};

// Runs without a GUI but still with an application object, whose event loop the network, the
// coroutines and the timed waits rely on.
QTEST_GUILESS_MAIN(TestE2eCashBook)
#include "test_e2e_cash_book.moc"
