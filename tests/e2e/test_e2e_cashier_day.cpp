// A cashier's day at the counter PC: signed in as "Thu ngân" through the sign-in screen with no
// shift open, the cashier meets the clock-in gate on the till, clocks in through it, sells a
// coffee at the counter, takes a table's payment, renames themself in "Cài đặt" and clocks out
// through "Chấm công" in the sidebar; the owner, signing in after them on the same PC, finds the
// new name in the staff list and on the shift. Every step checks what the person reads and leaves
// its picture in build/screens.
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include "tests/e2e/e2e_role_day.h"
#include "core/services/realtime_channel.h"
#include "core/services/store_role_service.h"
#include "tests/e2e/e2e_shop.h"
#include "tests/e2e/e2e_token_clients.h"
#include "tests/support/steps/step_chain.h"

using namespace e2e;

namespace {

// Upper limit in milliseconds for the QTRY waits below. Each wait ends as soon as its condition
// holds, so a passing run does not spend the whole time.
constexpr int kWait = 20000;

}  // namespace

// Qt Test runs the private slots in the order they are declared, and this order is the story: each
// step works on the session, shift and orders left by the one before it, which it names in
// STEP_AFTER. A new or moved step therefore needs both its place in this list and its STEP_AFTER
// adjusted.
class TestE2eCashierDay : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void theCashierSignsInAndMeetsTheGate();
    void aCounterSale();
    void aTablePays();
    void theCashierRenamesThemself();
    void theOwnerOpensTheStockToCashiers();
    void theCashierClocksOutThroughChamCong();
    void theOwnerReadsTheNewName();

private:
    // Binds the id of the test's store as $1, so a query passed here has to use $1 and cannot take
    // further bound values. The first value of the result comes back as text, which is why the
    // counts are cast to text in the SQL.
    QString dbText(const QString &sql) const { return m_shop.db->exec(sql, {m_store.id}).scalar().toString(); }

    Shop m_shop;
    RoleDay m_day;
    PgFixture::Account m_owner, m_cashier;
    PgFixture::Store m_store;
    StepChain m_steps{this};
};

void TestE2eCashierDay::initTestCase() {
    loadTestFonts();
    // The addresses passed here are how the members get their ids and accounts, so nothing may
    // read them before this call. The result is an error text, and empty means success.
    const QString failed = m_shop.start({.people = {{QStringLiteral("Chủ Sen"), &m_owner}, {QStringLiteral("Mai"), &m_cashier}},
                                         .stores = {{QStringLiteral("Chủ Sen"), QStringLiteral("Quán Sen"), &m_store}},
                                         .members = {{QStringLiteral("Quán Sen"), QStringLiteral("Mai"), QStringLiteral("Thu ngân")}}});
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    PgSession &db = *m_shop.db;
    // The update has to hit exactly one existing row. Without this check a missing setting would
    // show up only later, as tabs that fail to appear.
    QVERIFY(db.exec(QStringLiteral("UPDATE app_settings SET value = '[\"pos\",\"table\",\"ban\",\"chamcong\",\"staff\",\"kho\"]' "
                                   "WHERE store_id = $1 AND key = 'module_config_v2'"),
                    {m_store.id})
                .affected == 1);
    // The table row below needs the zone's generated id, so the zone is inserted first and its id
    // returned.
    const QString zone =
        db.exec(QStringLiteral("INSERT INTO ban_zones (store_id, name) VALUES ($1, 'Sân vườn') RETURNING id"), {m_store.id}).scalar().toString();
    QVERIFY(db.exec(QStringLiteral("INSERT INTO ban_dining_tables (store_id, zone_id, name, capacity) VALUES ($1, $2, 'Bàn 3', 4)"),
                    {m_store.id, zone})
                .ok);
    // Later totals come from these prices: two coffees make 2 × 35000 = 70000 at the counter, and
    // one bread with one coffee makes 20000 + 35000 = 55000 at the table.
    QVERIFY(db.exec(QStringLiteral("INSERT INTO products (store_id, name, sell_price, cost_price, category) VALUES "
                                   "($1, 'Cà phê sữa đá', 35000, 12000, 'Đồ uống'), ($1, 'Bánh mì', 20000, 8000, 'Đồ ăn')"),
                    {m_store.id})
                .ok);
    m_day.useStoredCamera(*m_shop.device);
    m_day.open(*m_shop.device);
}

void TestE2eCashierDay::cleanupTestCase() {
    // The day was opened on the shop's device, so it is closed before the shop that owns the
    // device stops.
    m_day.close();
    m_shop.stop();
}

void TestE2eCashierDay::theCashierSignsInAndMeetsTheGate() {
    FIRST_STEP(m_steps);
    QVERIFY(m_day.signIn(m_cashier));
    const QList<int> tabs = m_day.shownTabs();
    // Tab 2 is the stock and tab 9 the staff list. Both modules are switched on in the store's
    // settings above, so their absence here comes from the cashier's role. The tab's label is the
    // failure message, which tells which tab of the loop was wrong.
    for (int shown : {1, 7, ShellTabs::kAttendance}) QVERIFY2(tabs.contains(shown), qPrintable(ShellTabs::label(shown)));
    for (int hidden : {2, 3, 9}) QVERIFY2(!tabs.contains(hidden), qPrintable(ShellTabs::label(hidden)));
    QVERIFY(m_day.keep(QStringLiteral("e2e_cashier_day_1_signed_in")));
    QVERIFY(m_day.clockInThroughTheGate(1, QStringLiteral("e2e_cashier_day_2")));
    // Exactly one shift without a clock-out proves that passing the gate wrote a single open
    // shift. The clock-out step later looks for this shift as closed.
    QCOMPARE(dbText(QStringLiteral("SELECT count(*)::text FROM staff_shifts WHERE store_id = $1 AND clock_out IS NULL")), QStringLiteral("1"));
    QVERIFY(m_day.body<PosScreen>());
}

void TestE2eCashierDay::aCounterSale() {
    STEP_AFTER(m_steps, theCashierSignsInAndMeetsTheGate);
    // Naming the coffee twice sells two of it. The screen has to show the sum with a dot between
    // the thousands, while the database holds the plain number.
    const QString totals =
        m_day.sellAtTheCounter({QStringLiteral("Cà phê sữa đá"), QStringLiteral("Cà phê sữa đá")}, QStringLiteral("e2e_cashier_day_3"));
    QVERIFY2(totals.contains(QStringLiteral("70.000")), qPrintable(totals));
    // The totals of all the store's orders are joined with commas, so a second order would give
    // "70000,…" and fail. One comparison thus checks both the amount and that the sale was written
    // once.
    QCOMPARE(dbText(QStringLiteral("SELECT string_agg(total::int::text, ',') FROM orders WHERE store_id = $1")), QStringLiteral("70000"));
    QCOMPARE(dbText(QStringLiteral("SELECT string_agg(staff_id::text, ',') FROM orders WHERE store_id = $1")), m_cashier.id);
}

void TestE2eCashierDay::aTablePays() {
    STEP_AFTER(m_steps, aCounterSale);
    QVERIFY(m_day.openTab(7));
    // The table is opened with one dish and the second is added afterwards, so the payment covers
    // a bill built up in two steps.
    QVERIFY(m_day.openTableWith(QStringLiteral("Bàn 3"), QStringLiteral("Bánh mì")));
    QVERIFY(m_day.addToTable(QStringLiteral("Cà phê sữa đá")));
    QVERIFY(m_day.keep(QStringLiteral("e2e_cashier_day_5_table")));
    const QStringList paid = m_day.payTable(QStringLiteral("e2e_cashier_day_6"));
    // The list is searched for whole entries, so the success message and "55.000 đ" must each be a
    // text of their own and not part of a longer one.
    QVERIFY2(paid.contains(QStringLiteral("Thanh toán thành công!")), qPrintable(paid.join(QLatin1Char('|'))));
    QVERIFY2(paid.contains(QStringLiteral("55.000 đ")), qPrintable(paid.join(QLatin1Char('|'))));
    QCOMPARE(dbText(QStringLiteral("SELECT status FROM ban_sessions WHERE store_id = $1")), QStringLiteral("closed"));
    // Two orders are the counter sale of the previous step plus this table's payment, so this
    // count depends on that step having run.
    QCOMPARE(dbText(QStringLiteral("SELECT count(*)::text FROM orders WHERE store_id = $1")), QStringLiteral("2"));
}

void TestE2eCashierDay::theCashierRenamesThemself() {
    STEP_AFTER(m_steps, aTablePays);
    QVERIFY(m_day.openTab(ShellTabs::kSettings));
    SettingsScreen *settings = m_day.body<SettingsScreen>();
    QVERIFY(settings);
    // The tile is passed as a function instead of a pointer, so the lookup is left to the helper.
    QVERIFY(RoleDay::pressWhenShown([settings]() -> QWidget * { return settings->displayNameTile(); }));
    // The dialog's pointer is used right after it is fetched, so the wait for the dialog has to
    // come first.
    QTRY_VERIFY_WITH_TIMEOUT(m_day.layer(QStringLiteral("mvDisplayNameDialog")), kWait);
    QWidget *dialog = m_day.layer(QStringLiteral("mvDisplayNameDialog"));
    RoleDay::typeInto(dialog->findChild<QLineEdit *>(QStringLiteral("mvDisplayNameEdit")), QStringLiteral("Mai Thu Ngân"));
    QVERIFY(m_day.keep(QStringLiteral("e2e_cashier_day_7_rename")));
    QVERIFY(RoleDay::pressWhenShown([dialog]() -> QWidget * { return RoleDay::buttonIn(dialog, QStringLiteral("mvDisplayNameSave")); }));
    // The database is read once, without a wait, so the message and the new label are awaited
    // before it.
    QTRY_COMPARE_WITH_TIMEOUT(m_day.snackText(), QStringLiteral("Đã đổi tên hiển thị"), kWait);
    QTRY_VERIFY_WITH_TIMEOUT(RoleDay::labelTexts(settings).contains(QStringLiteral("Mai Thu Ngân")), kWait);
    // dbText binds only the store, so the cashier's id is put into the text through %1. The $1 is
    // not touched by arg().
    QCOMPARE(dbText(QStringLiteral("SELECT name FROM staff_members WHERE store_id = $1 AND id = '%1'").arg(m_cashier.id)),
             QStringLiteral("Mai Thu Ngân"));
    QVERIFY(m_day.keep(QStringLiteral("e2e_cashier_day_8_renamed")));
}

// The owner, on their own installation, adds the stock to the cashiers' role while the cashier's
// home is open: the "Kho hàng" tile appears, and its tap opens the stock, not the home again.
void TestE2eCashierDay::theOwnerOpensTheStockToCashiers() {
    STEP_AFTER(m_steps, theCashierRenamesThemself);
    // Tile and tab must both be missing beforehand, or the checks after the role edit would pass
    // without the edit having done anything.
    QVERIFY(!m_day.homeTiles().contains(QStringLiteral("kho")));
    QVERIFY(!m_day.shownTabs().contains(2));
    // The home screen hears the store's role edits once its channel has joined.
    const QString channel = QStringLiteral("dashboard_roles_") + m_store.id;
    QTRY_VERIFY_WITH_TIMEOUT(std::any_of(m_shop.device->client().realtime().channels().begin(),
                                         m_shop.device->client().realtime().channels().end(),
                                         [&](const RealtimeChannelPtr &c) {
                                             return c->name() == channel && c->state() == RealtimeChannel::State::Joined;
                                         }),
                             kWait);
    E2E_AWAIT(owner, signInElsewhere(m_shop.backend.get(), m_owner, m_store.id));
    // Kept for the rest of the step, because the role service below works on the client it hands
    // out.
    const std::shared_ptr<TokenClient> ownerClient = *owner->value;
    const QString roleId = dbText(QStringLiteral("SELECT id::text FROM store_roles WHERE store_id = $1 AND name = 'Thu ngân'"));
    QVERIFY(!roleId.isEmpty());
    const StoreRoleService ownerRoles(ownerClient->get());
    // "kho" is the entry that the tile and tab checks below depend on.
    E2E_AWAIT(edited, ownerRoles.updateRole({QStringLiteral("pos"), QStringLiteral("ban"), QStringLiteral("report"), QStringLiteral("kho")},
                                            roleId));
    QStringList tiles;
    // The comma expression reads the tiles again at each try and stores them, so a timeout reports
    // the list as it was last seen.
    QTRY_VERIFY2_WITH_TIMEOUT((tiles = m_day.homeTiles(), tiles.contains(QStringLiteral("kho"))), qPrintable(tiles.join(QLatin1Char(','))), kWait);
    QVERIFY(m_day.keep(QStringLiteral("e2e_cashier_day_8a_home_with_stock")));
    const QStringList nowhere = m_day.tilesThatLeadNowhere(QStringLiteral("e2e_cashier_day_8b_tile"));
    QVERIFY2(nowhere.isEmpty(), qPrintable(nowhere.join(QLatin1Char('|'))));
    // Tab 2 was missing at the start of this step and is now shown, although the cashier has not
    // signed in again.
    QVERIFY(m_day.shownTabs().contains(2));
}

void TestE2eCashierDay::theCashierClocksOutThroughChamCong() {
    STEP_AFTER(m_steps, theOwnerOpensTheStockToCashiers);
    QVERIFY(m_day.clockOut(QStringLiteral("e2e_cashier_day_9_clocked_out")));
    // Counterpart of the count taken after the gate: the one shift opened there now has its
    // clock-out.
    QCOMPARE(dbText(QStringLiteral("SELECT count(*)::text FROM staff_shifts WHERE store_id = $1 AND clock_out IS NOT NULL")), QStringLiteral("1"));
    QVERIFY(m_day.keep(QStringLiteral("e2e_cashier_day_10_after")));
}

void TestE2eCashierDay::theOwnerReadsTheNewName() {
    STEP_AFTER(m_steps, theCashierClocksOutThroughChamCong);
    // Both people use the same device, so the cashier's session ends before the owner signs in.
    QVERIFY(m_day.signOut());
    QVERIFY(m_day.signIn(m_owner));
    QVERIFY(m_day.openTab(9));
    // The texts are joined before the search, so the name is also found inside a longer label,
    // unlike the exact match used in the settings.
    QTRY_VERIFY2_WITH_TIMEOUT(RoleDay::labelTexts(m_day.body<QWidget>()).join(QLatin1Char('|')).contains(QStringLiteral("Mai Thu Ngân")),
                              qPrintable(RoleDay::labelTexts(m_day.body<QWidget>()).join(QLatin1Char('|'))), kWait);
    QVERIFY(m_day.keep(QStringLiteral("e2e_cashier_day_11_staff_list")));
    QVERIFY(m_day.openTab(ShellTabs::kAttendance));
    // The cashier clocked in as "Mai" and changed the name during the shift, so this checks that a
    // shift begun earlier shows the new name too.
    QTRY_VERIFY2_WITH_TIMEOUT(RoleDay::labelTexts(m_day.attendance()).join(QLatin1Char('|')).contains(QStringLiteral("Mai Thu Ngân")),
                              qPrintable(RoleDay::labelTexts(m_day.attendance()).join(QLatin1Char('|'))), kWait);
    QVERIFY(m_day.keep(QStringLiteral("e2e_cashier_day_12_attendance")));
}

MELVORA_BACKEND_WIDGET_TEST_MAIN(TestE2eCashierDay)
#include "test_e2e_cashier_day.moc"
