// The stock keeper's day: signed in as "Kho" through the sign-in screen with no shift open, the
// keeper clocks in through the gate on "Kho", finds every home tile they are shown leading to a
// screen they can use, takes in milk, corrects its count, reads its history, gives the milk tea a
// priced option and a new price, and clocks out through "Chấm công". Every step checks what the
// keeper reads and leaves its picture in build/screens.
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include "modules/kho/screens/edit_product_sheet.h"
#include "modules/kho/screens/stock_movement_sheets.h"
#include "shared/widgets/product_form_field.h"
#include "tests/e2e/e2e_role_day.h"
#include "tests/e2e/e2e_shop.h"
#include "tests/support/steps/step_chain.h"

using namespace e2e;

namespace {

// The limit in milliseconds for each QTRY wait below. Those macros return as soon as their
// condition holds, so a generous limit costs time only when a step fails.
constexpr int kWait = 20000;

}  // namespace

// One working day told in five slots that share a shop, a store and a device. Qt Test runs slots
// in the order they are declared, and each slot after the first names the one it builds on with
// STEP_AFTER, so moving or renaming a slot means changing that link too. Data carries over between
// slots: milk goes from 5 to 7 to 6, and the tea's price from 30000 to 32000.
class TestE2eStockDay : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void theKeeperSignsInAndClocksIn();
    void everyHomeTileLeadsSomewhere();
    void milkComesInAndItsCountIsCorrected();
    void theTeaGetsAnOptionAndANewPrice();
    void theKeeperClocksOut();

private:
    // Binds the store id as $1, so the SQL passed in must use $1 for the store. The queries below
    // cast their result to text, which lets it be compared with a plain string.
    QString dbText(const QString &sql) const { return m_shop.db->exec(sql, {m_store.id}).scalar().toString(); }

    Shop m_shop;
    RoleDay m_day;
    // Filled in by m_shop.start through the pointers given to it in initTestCase, so neither the
    // accounts nor m_store.id can be used before that call has succeeded.
    PgFixture::Account m_owner, m_keeper;
    PgFixture::Store m_store;
    StepChain m_steps{this};
};

void TestE2eStockDay::initTestCase() {
    loadTestFonts();
    // People are tied to the store by display name: "Chủ Lộc" owns "Quán Lộc" and "Tâm" joins it
    // in the role "Kho", so a name changed in one list must change in the others. The call answers
    // with an error text, which is empty on success.
    const QString failed = m_shop.start({.people = {{QStringLiteral("Chủ Lộc"), &m_owner}, {QStringLiteral("Tâm"), &m_keeper}},
                                         .stores = {{QStringLiteral("Chủ Lộc"), QStringLiteral("Quán Lộc"), &m_store}},
                                         .members = {{QStringLiteral("Quán Lộc"), QStringLiteral("Tâm"), QStringLiteral("Kho")}}});
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    PgSession &db = *m_shop.db;
    // The row must already exist: an UPDATE that matches nothing is no SQL error, so the check is
    // on one affected row. The list includes pos and finance, so when the keeper later sees no
    // tile for them, a missing module is not the reason.
    QVERIFY(db.exec(QStringLiteral("UPDATE app_settings SET value = '[\"pos\",\"kho\",\"kho_pro\",\"finance\",\"chamcong\",\"velt_ops\"]' "
                                   "WHERE store_id = $1 AND key = 'module_config_v2'"),
                    {m_store.id})
                .affected == 1);
    QVERIFY(db.exec(QStringLiteral("INSERT INTO products (store_id, name, sell_price, cost_price, category) VALUES "
                                   "($1, 'Trà sữa', 30000, 9000, 'Đồ uống')"),
                    {m_store.id})
                .ok);
    // Five litres written straight into the table, with no stock movement behind them. The later
    // counts start from this 5, and the unit "l" comes back in the history row.
    QVERIFY(db.exec(QStringLiteral("INSERT INTO products (store_id, name, sell_price, cost_price, product_type, stock_qty, unit) VALUES "
                                   "($1, 'Sữa tươi', 0, 30000, 'purchased', 5, 'l')"),
                    {m_store.id})
                .ok);
    m_day.useStoredCamera(*m_shop.device);
    // Opened after the modules and products are in the database, so what the screens load from
    // here on includes them.
    m_day.open(*m_shop.device);
}

void TestE2eStockDay::cleanupTestCase() {
    // The day runs on the shop's device, so it closes before the shop stops.
    m_day.close();
    m_shop.stop();
}

void TestE2eStockDay::theKeeperSignsInAndClocksIn() {
    FIRST_STEP(m_steps);
    QVERIFY(m_day.signIn(m_keeper));
    const QList<int> tabs = m_day.shownTabs();
    // Tab 2 is the stock tab, where the InventoryScreen is expected below. A failed check prints
    // the tab's label instead of a bare number.
    for (int shown : {2, ShellTabs::kAttendance, ShellTabs::kOps}) QVERIFY2(tabs.contains(shown), qPrintable(ShellTabs::label(shown)));
    // No sale without the payment right, no cash book, no staff.
    for (int hidden : {1, 3, 9}) QVERIFY2(!tabs.contains(hidden), qPrintable(ShellTabs::label(hidden)));
    QVERIFY(m_day.keep(QStringLiteral("e2e_stock_day_1_signed_in")));
    // With no shift open, the stock tab is reached through the clock-in gate. The next check then
    // proves that the stock screen itself has taken the gate's place.
    QVERIFY(m_day.clockInThroughTheGate(2, QStringLiteral("e2e_stock_day_2")));
    QVERIFY(m_day.body<InventoryScreen>());
}

void TestE2eStockDay::everyHomeTileLeadsSomewhere() {
    STEP_AFTER(m_steps, theKeeperSignsInAndClocksIn);
    const QStringList tiles = m_day.homeTiles();
    QVERIFY2(tiles.contains(QStringLiteral("kho")), qPrintable(tiles.join(QLatin1Char(','))));
    QVERIFY2(!tiles.contains(QStringLiteral("pos")) && !tiles.contains(QStringLiteral("finance")), qPrintable(tiles.join(QLatin1Char(','))));
    QVERIFY(m_day.keep(QStringLiteral("e2e_stock_day_3_home")));
    // The answer names the tiles that failed, so an empty list is the pass and a failure prints
    // the names.
    const QStringList nowhere = m_day.tilesThatLeadNowhere(QStringLiteral("e2e_stock_day_4_tile"));
    QVERIFY2(nowhere.isEmpty(), qPrintable(nowhere.join(QLatin1Char('|'))));
}

void TestE2eStockDay::milkComesInAndItsCountIsCorrected() {
    STEP_AFTER(m_steps, everyHomeTileLeadsSomewhere);
    QVERIFY(m_day.openTab(2));
    // The total the sheet shows for 2 litres at 30.000 each, the dot grouping thousands: 2 x 30000
    // = 60000, written "60.000 đ".
    QCOMPARE(m_day.receiveStock(QStringLiteral("Sữa tươi"), QStringLiteral("2"), QStringLiteral("30.000"), QStringLiteral("e2e_stock_day_5_receive")),
             QStringLiteral("Tổng tiền: 60.000 đ"));
    // Polled, because the stored count may change a moment after the sheet is done: 5 + 2 = 7. The
    // ::int cast gives "7" whatever decimals the column keeps.
    QTRY_COMPARE_WITH_TIMEOUT(dbText(QStringLiteral("SELECT stock_qty::int::text FROM products WHERE store_id = $1 AND name = 'Sữa tươi'")),
                              QStringLiteral("7"), kWait);
    // "Điều chỉnh tồn kho" is offered to the keeper, and goes through.
    QVERIFY(m_day.chooseFromStockMenu(QStringLiteral("Sữa tươi"), QStringLiteral("adjust")));
    QTRY_VERIFY_WITH_TIMEOUT(m_day.topSheet<AdjustDialog>(), kWait);
    AdjustDialog *adjust = m_day.topSheet<AdjustDialog>();
    // The typed quantity carries no sign; the sheet's direction decides it. It must open on
    // decreasing for the 1 typed next to mean 7 - 1 = 6.
    QVERIFY(adjust->decreasing());
    RoleDay::typeInto(adjust->quantityField(), QStringLiteral("1"));
    QVERIFY(m_day.keep(QStringLiteral("e2e_stock_day_6_adjust")));
    QVERIFY(RoleDay::pressWhenShown([adjust]() -> QWidget * { return adjust->saveButton(); }));
    QTRY_VERIFY_WITH_TIMEOUT(!m_day.topSheet<AdjustDialog>(), kWait);
    QTRY_COMPARE_WITH_TIMEOUT(dbText(QStringLiteral("SELECT stock_qty::int::text FROM products WHERE store_id = $1 AND name = 'Sữa tươi'")),
                              QStringLiteral("6"), kWait);
    QVERIFY(m_day.chooseFromStockMenu(QStringLiteral("Sữa tươi"), QStringLiteral("history")));
    // Waits for the loaded state as well as the sheet, since rowTexts read too early could miss
    // rows. The sheet is looked up again on each try, and the pointer is taken once the wait is
    // over.
    QTRY_VERIFY_WITH_TIMEOUT(m_day.topSheet<HistorySheet>() && m_day.topSheet<HistorySheet>()->isLoaded(), kWait);
    HistorySheet *history = m_day.topSheet<HistorySheet>();
    const QStringList rows = history->rowTexts();
    // Two rows, the newest first: the correction, then the receipt. The seeded 5 litres add none.
    // Only the start of the row is compared, which leaves its remaining text free.
    QVERIFY2(rows.size() == 2 && rows.first().startsWith(QStringLiteral("-1 l | Xuất kho | ")), qPrintable(rows.join(QLatin1Char('\n'))));
    QVERIFY(m_day.keep(QStringLiteral("e2e_stock_day_7_history")));
    QVERIFY(RoleDay::pressWhenShown([history]() -> QWidget * { return history->closeButton(); }));
    QTRY_VERIFY_WITH_TIMEOUT(!m_day.topSheet<HistorySheet>(), kWait);
}

void TestE2eStockDay::theTeaGetsAnOptionAndANewPrice() {
    STEP_AFTER(m_steps, milkComesInAndItsCountIsCorrected);
    QCOMPARE(m_day.addPricedOption(QStringLiteral("Trà sữa"), QStringLiteral("Đường"), QStringLiteral("Ít đường"), QStringLiteral("0"),
                                   QStringLiteral("e2e_stock_day_8_option")),
             (QList<QPair<QString, QStringList>>{{QStringLiteral("Đường"), {QStringLiteral("Ít đường")}}}));
    // Read once without polling, so it relies on addPricedOption returning after the option has
    // been stored.
    QCOMPARE(dbText(QStringLiteral("SELECT count(*)::text FROM product_modifiers WHERE store_id = $1 AND name = 'Ít đường'")), QStringLiteral("1"));
    QVERIFY(m_day.chooseFromStockMenu(QStringLiteral("Trà sữa"), QStringLiteral("edit")));
    QTRY_VERIFY_WITH_TIMEOUT(m_day.topSheet<EditProductSheet>(), kWait);
    EditProductSheet *edit = m_day.topSheet<EditProductSheet>();
    // The field belongs to a product priced 30000, so typeInto has to replace the old text; if it
    // added to it, the stored price would not be 32000.
    RoleDay::typeInto(edit->priceField()->lineEdit(), QStringLiteral("32000"));
    QVERIFY(m_day.keep(QStringLiteral("e2e_stock_day_9_edit")));
    QVERIFY(RoleDay::pressWhenShown([edit]() -> QWidget * { return edit->saveButton(); }));
    QTRY_COMPARE_WITH_TIMEOUT(dbText(QStringLiteral("SELECT sell_price::int::text FROM products WHERE store_id = $1 AND name = 'Trà sữa'")),
                              QStringLiteral("32000"), kWait);
    // Waits for the sheet to go, so that the last picture shows the screen beneath it.
    QTRY_VERIFY_WITH_TIMEOUT(!m_day.topSheet<EditProductSheet>(), kWait);
    QVERIFY(m_day.keep(QStringLiteral("e2e_stock_day_10_edited")));
}

void TestE2eStockDay::theKeeperClocksOut() {
    STEP_AFTER(m_steps, theTeaGetsAnOptionAndANewPrice);
    QVERIFY(m_day.clockOut(QStringLiteral("e2e_stock_day_11_clocked_out")));
    // Exactly one closed shift: the one opened at the gate in the first slot. An open shift has a
    // null clock_out and is not counted.
    QCOMPARE(dbText(QStringLiteral("SELECT count(*)::text FROM staff_shifts WHERE store_id = $1 AND clock_out IS NOT NULL")), QStringLiteral("1"));
}

MELVORA_BACKEND_WIDGET_TEST_MAIN(TestE2eStockDay)
#include "test_e2e_stock_day.moc"
