// The owner's day in their café, on the counter PC: signed in as the owner through the sign-in
// screen, the owner gives the milk tea a priced size in "Kho" through the options editor, takes in
// a sack of coffee beans there, sells at the counter, serves a table the tea in its new size, reads
// the cash book (a stock receipt, a wallet top-up and a purchase voucher each say where they came
// from; the sale opens its order) and opens this month's payroll period. Every step checks what
// the owner reads and leaves its picture in build/screens.
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QUuid>
#include <QtTest>

#include "modules/finance/screens/finance_screen.h"
#include "modules/pos/screens/order_detail_dialog.h"
#include "modules/tinhluong/screens/tinhluong_screen.h"
#include "tests/e2e/e2e_role_day.h"
#include "tests/e2e/e2e_shop.h"
#include "tests/support/pg/pg_claims.h"
#include "tests/support/steps/step_chain.h"

using namespace e2e;

namespace {

// Milliseconds, as the upper limit for a single wait. The QTRY macros go on as soon as their
// condition holds, so a high value costs time only when something fails.
constexpr int kWait = 20000;

}  // namespace

// One story in nine pictures and more, told in declaration order, which is the order Qt Test runs
// the slots in. Later steps rely on what earlier ones left: the table step needs the size added in
// the stock screen, and the cash book looks for the stock receipt and for the 45.000 sale. A new
// step that sells or receives something therefore changes the counts and sums checked after it.
class TestE2eOwnerDay : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void theOwnerSeesEveryTab();
    void theTeaGetsAPricedSizeFromTheStockScreen();
    void coffeeBeansComeIn();
    void aCounterSale();
    void aTableTakesTheTeaInItsNewSize();
    void theCashBookSaysWhereEachRecordCameFrom();
    void thisMonthsPayrollPeriod();

private:
    // The query must use $1 for the store, the one parameter passed. Numbers need a ::text cast,
    // because toString on a JSON number gives an empty string.
    QString dbText(const QString &sql) const { return m_shop.db->exec(sql, {m_store.id}).scalar().toString(); }
    // Calls a database function with the owner's own claims and rights, not as a superuser, so the
    // function's permission checks are part of the test. The store id is added here and replaces
    // any that the caller passed.
    QJsonObject asOwner(const QString &fn, QJsonObject args) const {
        args.insert(QStringLiteral("p_store_id"), m_store.id);
        return m_shop.db->rpcAs(QStringLiteral("authenticated"), PgClaims::store(m_owner.id, m_store.id), fn, args).object();
    }
    // Finds the first visible card whose record fits, or nullptr while the finance screen is not
    // the open one. It looks afresh each time, so it can sit inside a QTRY wait, and the pointer
    // should be used at once and not kept while the list may be rebuilt.
    TransactionCard *record(const std::function<bool(const FinanceRecordModel &)> &which) const {
        auto *book = m_day.body<FinanceScreen>();
        if (!book) return nullptr;
        for (TransactionCard *c : book->cards())
            if (which(c->record()) && c->isVisible()) return c;
        return nullptr;
    }
    // A tap on the card's text, as a finger lands on it.
    static void tapCard(TransactionCard *c) { QTest::mouseClick(c, Qt::LeftButton, Qt::NoModifier, QPoint(24, c->height() / 2)); }

    Shop m_shop;
    RoleDay m_day;
    PgFixture::Account m_owner;
    PgFixture::Store m_store;
    StepChain m_steps{this};
};

// Everything the day needs is in the database before the app opens at the end, so the screens find
// it on their first load.
void TestE2eOwnerDay::initTestCase() {
    loadTestFonts();
    const QString failed = m_shop.start({.people = {{QStringLiteral("Chủ Hạnh"), &m_owner}},
                                         .stores = {{QStringLiteral("Chủ Hạnh"), QStringLiteral("Quán Hạnh"), &m_store}}});
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    PgSession &db = *m_shop.db;
    // An UPDATE that matches no row still succeeds in SQL, so the check is on the number of rows:
    // the settings row must already exist for this store. The payroll step at the end depends on
    // "tinhluong" being in the list.
    QVERIFY(db.exec(QStringLiteral("UPDATE app_settings SET value = '[\"pos\",\"kho\",\"finance\",\"table\",\"ban\",\"tinhluong\",\"staff\","
                                   "\"chamcong\",\"loyalty\"]' WHERE store_id = $1 AND key = 'module_config_v2'"),
                    {m_store.id})
                .affected == 1);
    const QString zone =
        db.exec(QStringLiteral("INSERT INTO ban_zones (store_id, name) VALUES ($1, 'Tầng 1') RETURNING id"), {m_store.id}).scalar().toString();
    QVERIFY(db.exec(QStringLiteral("INSERT INTO ban_dining_tables (store_id, zone_id, name, capacity) VALUES ($1, $2, 'Bàn 2', 4)"),
                    {m_store.id, zone})
                .ok);
    // These prices carry the later sums: 30.000 + 15.000 is the counter sale, and 30.000 + 5.000
    // is the tea at the table.
    QVERIFY(db.exec(QStringLiteral("INSERT INTO products (store_id, name, sell_price, cost_price, category) VALUES "
                                   "($1, 'Trà sữa', 30000, 9000, 'Đồ uống'), ($1, 'Bánh flan', 15000, 5000, 'Tráng miệng')"),
                    {m_store.id})
                .ok);
    // The beans start with a stock of 1, so the later result of 3 can only come from adding the
    // delivery of 2, not from overwriting the stock with it.
    QVERIFY(db.exec(QStringLiteral("INSERT INTO products (store_id, name, sell_price, cost_price, product_type, stock_qty, unit) VALUES "
                                   "($1, 'Cà phê hạt', 0, 200000, 'purchased', 1, 'kg')"),
                    {m_store.id})
                .ok);
    m_day.open(*m_shop.device);
}

// The app is closed first, while the back end can still answer it.
void TestE2eOwnerDay::cleanupTestCase() {
    m_day.close();
    m_shop.stop();
}

void TestE2eOwnerDay::theOwnerSeesEveryTab() {
    FIRST_STEP(m_steps);
    QVERIFY(m_day.signIn(m_owner));
    const QList<int> tabs = m_day.shownTabs();
    // In this test 1 is the counter, 2 the stock, 3 the cash book and 7 the tables. A missing tab
    // is reported by its label.
    for (int shown : {1, 2, 3, 7, ShellTabs::kPayroll}) QVERIFY2(tabs.contains(shown), qPrintable(ShellTabs::label(shown)));
    // The owner works without the clock-in gate.
    QVERIFY(m_day.openTab(1));
    QCOMPARE(m_day.shell()->bodyKind(), MainShell::BodyKind::Screen);
    QVERIFY(m_day.keep(QStringLiteral("e2e_owner_day_1_signed_in")));
}

void TestE2eOwnerDay::theTeaGetsAPricedSizeFromTheStockScreen() {
    STEP_AFTER(m_steps, theOwnerSeesEveryTab);
    QVERIFY(m_day.openTab(2));
    // The dot in "5.000" groups thousands, so it means five thousand. The call gives back the
    // option groups as the owner reads them, and the query below checks that the stored number is
    // 5000 and not 5.
    QCOMPARE(m_day.addPricedOption(QStringLiteral("Trà sữa"), QStringLiteral("Size"), QStringLiteral("Size L"), QStringLiteral("5.000"),
                                   QStringLiteral("e2e_owner_day_2_option_added")),
             (QList<QPair<QString, QStringList>>{{QStringLiteral("Size"), {QStringLiteral("Size L  +5.000 đ")}}}));
    // All of the store's options are joined into one text, so a second one, saved by accident,
    // would fail the check too.
    QCOMPARE(dbText(QStringLiteral("SELECT string_agg(name || ':' || price_adjust::int, ',') FROM product_modifiers WHERE store_id = $1")),
             QStringLiteral("Size L:5000"));
}

void TestE2eOwnerDay::coffeeBeansComeIn() {
    STEP_AFTER(m_steps, theTeaGetsAPricedSizeFromTheStockScreen);
    // The total is worked out on screen: 2 at 180.000 each makes 360.000.
    QCOMPARE(m_day.receiveStock(QStringLiteral("Cà phê hạt"), QStringLiteral("2"), QStringLiteral("180.000"), QStringLiteral("e2e_owner_day_3_receive")),
             QStringLiteral("Tổng tiền: 360.000 đ"));
    // Polled, because the stock may be written a moment after the sheet has shown its total: 1 + 2
    // = 3.
    QTRY_COMPARE_WITH_TIMEOUT(dbText(QStringLiteral("SELECT stock_qty::int::text FROM products WHERE store_id = $1 AND name = 'Cà phê hạt'")),
                              QStringLiteral("3"), kWait);
}

void TestE2eOwnerDay::aCounterSale() {
    STEP_AFTER(m_steps, coffeeBeansComeIn);
    QVERIFY(m_day.openTab(1));
    // The tea goes without a size here, at its plain 30.000, so with the flan at 15.000 the total
    // is 45.000.
    const QString totals = m_day.sellAtTheCounter({QStringLiteral("Bánh flan"), QStringLiteral("Trà sữa")}, QStringLiteral("e2e_owner_day_4"));
    QVERIFY2(totals.contains(QStringLiteral("45.000")), qPrintable(totals));
    // The text holds every order of the store, so it also proves that exactly one was made. The
    // table step counts on from there.
    QCOMPARE(dbText(QStringLiteral("SELECT string_agg(total::int::text, ',') FROM orders WHERE store_id = $1")), QStringLiteral("45000"));
}

void TestE2eOwnerDay::aTableTakesTheTeaInItsNewSize() {
    STEP_AFTER(m_steps, aCounterSale);
    QVERIFY(m_day.openTab(7));
    BanScreen *floor = m_day.body<BanScreen>();
    QVERIFY(floor);
    QTRY_VERIFY_WITH_TIMEOUT(floor->card(QStringLiteral("Bàn 2")), kWait);
    // The press takes a function and not a widget, so the button is looked up at the time of the
    // press and may still be missing when the call starts.
    QVERIFY(RoleDay::pressWhenShown([floor]() -> QWidget * { return floor->card(QStringLiteral("Bàn 2")); }));
    QVERIFY(RoleDay::pressWhenShown([this]() -> QWidget * { return m_day.topSheet<OpenTableSheet>() ? m_day.topSheet<OpenTableSheet>()->openButton() : nullptr; }));
    QTRY_VERIFY_WITH_TIMEOUT(m_day.topSheet<AddItemsSheet>(), kWait);
    AddItemsSheet *add = m_day.topSheet<AddItemsSheet>();
    QVERIFY(RoleDay::pressWhenShown([add]() -> QWidget * { return add->productButton(QStringLiteral("Trà sữa")); }));
    // The options belong to a line in the draft, so the tea must be in it before its panel is
    // opened.
    QTRY_COMPARE_WITH_TIMEOUT(add->draft().size(), 1, kWait);
    QVERIFY(RoleDay::pressWhenShown([add]() -> QWidget * { return add->panelToggle(QStringLiteral("Trà sữa")); }));
    // Asked for anew at each use, as the panel is null until the toggle has opened it.
    const auto panel = [add] { return add->optionPanel(QStringLiteral("Trà sữa")); };
    QVERIFY(RoleDay::pressWhenShown([panel]() -> QWidget * { return panel() ? panel()->optionChip(QStringLiteral("Size L")) : nullptr; }));
    QCOMPARE(panel()->optionChip(QStringLiteral("Size L"))->text(), QStringLiteral("Size L +5.000 đ"));
    // 30.000 for the tea plus 5.000 for the size.
    QTRY_COMPARE_WITH_TIMEOUT(add->totalLabel()->text(), QStringLiteral("Tổng: 35.000 đ"), kWait);
    QVERIFY(m_day.keep(QStringLiteral("e2e_owner_day_5_table_option")));
    QVERIFY(RoleDay::pressWhenShown([add]() -> QWidget * { return add->confirmButton(); }));
    // Both halves matter: the sheet for adding is gone and the table's own sheet is on top. From
    // here on the pointer in add must not be used.
    QTRY_VERIFY_WITH_TIMEOUT(!m_day.topSheet<AddItemsSheet>() && m_day.topSheet<TableSessionSheet>(), kWait);
    QTRY_COMPARE_WITH_TIMEOUT(m_day.topSheet<TableSessionSheet>()->lineTexts(), QStringList{QStringLiteral("Trà sữa x1 = 35.000 đ")}, kWait);
    const QStringList paid = m_day.payTable(QStringLiteral("e2e_owner_day_6"));
    QVERIFY2(paid.contains(QStringLiteral("35.000 đ")), qPrintable(paid.join(QLatin1Char('|'))));
    // The counter sale and this table make two orders.
    QCOMPARE(dbText(QStringLiteral("SELECT count(*)::text FROM orders WHERE store_id = $1")), QStringLiteral("2"));
}

void TestE2eOwnerDay::theCashBookSaysWhereEachRecordCameFrom() {
    STEP_AFTER(m_steps, aTableTakesTheTeaInItsNewSize);
    // A guest's wallet is topped up and a supplier's delivery is booked, each by its own function.
    const QString guest = m_shop.db
                              ->exec(QStringLiteral("INSERT INTO customers (store_id, name, phone) VALUES ($1, 'Chị Hoa', '0901112223') "
                                                    "RETURNING id"),
                                     {m_store.id})
                              .scalar()
                              .toString();
    // A new key marks this as a top-up of its own; the function takes the key so that a repeated
    // call can be told from a second payment.
    const QJsonObject topUp = asOwner(QStringLiteral("topup_customer_wallet_v1"),
                                      {{"p_customer_id", guest}, {"p_amount", 200000}, {"p_fund_type", "cash"},
                                       {"p_idempotency_key", QUuid::createUuid().toString(QUuid::WithoutBraces)}});
    // A refusal can come back as a normal answer with success set to false, so the flag is checked
    // and the whole answer is printed if it fails.
    QVERIFY2(topUp.value("success").toBool(), qPrintable(QJsonDocument(topUp).toJson()));
    const QString beans = dbText(QStringLiteral("SELECT id FROM products WHERE store_id = $1 AND name = 'Cà phê hạt'"));
    const QJsonObject voucher = asOwner(
        QStringLiteral("create_purchase_order_v1"),
        {{"p_po_id", QUuid::createUuid().toString(QUuid::WithoutBraces)}, {"p_po_number", "PN-0001"},
         {"p_created_at", QDateTime::currentDateTimeUtc().toString(Qt::ISODate)}, {"p_fund_type", "cash"},
         {"p_supplier_name", "Đại lý Minh"},
         {"p_lines", QJsonArray{QJsonObject{{"product_id", beans}, {"product_name", "Cà phê hạt"}, {"quantity", 1}, {"unit_cost", 150000}}}}});
    QVERIFY2(voucher.value("success").toBool(), qPrintable(QJsonDocument(voucher).toJson()));

    QVERIFY(m_day.openTab(3));
    QVERIFY(m_day.body<FinanceScreen>());
    // The first comes from the delivery taken in through the stock screen earlier, the other two
    // from the calls just above. The texts are matched in full, as they are also part of the note
    // shown on a tap.
    const QList<QString> automatic{QStringLiteral("Nhập hàng: Cà phê hạt"), QStringLiteral("Nạp ví: Chị Hoa"),
                                   QStringLiteral("Nhập hàng PN-0001 — Đại lý Minh")};
    for (const QString &description : automatic) {
        QTRY_VERIFY2_WITH_TIMEOUT(record([&](const FinanceRecordModel &r) { return r.description.value_or(QString()) == description; }), qPrintable(description),
                                  kWait);
        tapCard(record([&](const FinanceRecordModel &r) { return r.description.value_or(QString()) == description; }));
        // The expected note contains the description of this very card, so a note still showing
        // from the card before cannot satisfy the wait.
        QTRY_COMPARE_WITH_TIMEOUT(m_day.snackText(), QStringLiteral("ⓘ Tự động từ: ") + description + QStringLiteral(". Không thể xóa thủ công."),
                                  kWait);
        // These records belong to no order, so the tap must explain itself and open nothing.
        QVERIFY(!m_day.layer(QStringLiteral("OrderDetailDialog")));
    }
    QVERIFY(m_day.keep(QStringLiteral("e2e_owner_day_7_cash_book_note")));
    // The counter sale's record opens its order.
    const auto sale = [](const FinanceRecordModel &r) { return r.saleReferenceId.has_value() && r.amount.roundToWhole() == 45000; };
    // The table's payment is a sale as well, which is why the amount is part of the search: 45.000
    // is the counter, 35.000 the table.
    QTRY_VERIFY_WITH_TIMEOUT(record(sale), kWait);
    tapCard(record(sale));
    QTRY_VERIFY_WITH_TIMEOUT(m_day.topSheet<OrderDetailDialog>(), kWait);
    OrderDetailDialog *order = m_day.topSheet<OrderDetailDialog>();
    // The dialog can be open before its lines have loaded, so the first product is waited for;
    // once it is there, the second is checked without waiting.
    QTRY_VERIFY2_WITH_TIMEOUT(order->lineTexts().join(QLatin1Char('|')).contains(QStringLiteral("Bánh flan")),
                              qPrintable(order->lineTexts().join(QLatin1Char('|'))), kWait);
    QVERIFY(order->lineTexts().join(QLatin1Char('|')).contains(QStringLiteral("Trà sữa")));
    QVERIFY(m_day.keep(QStringLiteral("e2e_owner_day_8_cash_book_sale")));
    QVERIFY(RoleDay::pressWhenShown([order]() -> QWidget * { return order->closeButton(); }));
    QTRY_VERIFY_WITH_TIMEOUT(!m_day.topSheet<OrderDetailDialog>(), kWait);
}

void TestE2eOwnerDay::thisMonthsPayrollPeriod() {
    STEP_AFTER(m_steps, theCashBookSaysWhereEachRecordCameFrom);
    QVERIFY(m_day.openTab(ShellTabs::kPayroll));
    // Searched again on each call and null until the tab has built its screen, so the waits below
    // test for null first.
    const auto payroll = [this] { return m_day.shell()->bodyContent()->findChild<TinhLuongScreen *>(); };
    QTRY_VERIFY_WITH_TIMEOUT(payroll() && !payroll()->actionButtons().isEmpty(), kWait);
    QVERIFY(RoleDay::pressWhenShown([payroll]() -> QWidget * { return payroll()->actionButtons().first(); }));
    QTRY_VERIFY_WITH_TIMEOUT(m_day.topSheet<CreatePeriodSheet>(), kWait);
    CreatePeriodSheet *create = m_day.topSheet<CreatePeriodSheet>();
    const QDate today = QDate::currentDate();
    // The month has no leading zero: June 2025 reads "Tháng 6/2025".
    const QString month = QStringLiteral("Tháng %1/%2").arg(today.month()).arg(today.year());
    // The name is already filled in when the sheet opens; the test types nothing and creates the
    // period with it.
    QCOMPARE(create->nameField()->text(), month);
    QVERIFY(m_day.keep(QStringLiteral("e2e_owner_day_9_payroll_create")));
    QVERIFY(RoleDay::pressWhenShown([create]() -> QWidget * { return create->createButton(); }));
    QTRY_VERIFY_WITH_TIMEOUT(!m_day.topSheet<CreatePeriodSheet>(), kWait);
    QTRY_COMPARE_WITH_TIMEOUT(payroll()->periodList()->cards().size(), 1, kWait);
    // The month must be the full text of one of the card's labels, not just a part of one.
    QTRY_VERIFY2_WITH_TIMEOUT(RoleDay::labelTexts(payroll()->periodList()->cards().first()).contains(month),
                              qPrintable(RoleDay::labelTexts(payroll()->periodList()->cards().first()).join(QLatin1Char('|'))), kWait);
    QCOMPARE(dbText(QStringLiteral("SELECT name FROM payroll_periods WHERE store_id = $1")), month);
    QVERIFY(m_day.keep(QStringLiteral("e2e_owner_day_10_payroll")));
}

MELVORA_BACKEND_WIDGET_TEST_MAIN(TestE2eOwnerDay)
#include "test_e2e_owner_day.moc"
