// A store role of the owner's own: the owner makes "Tiếp tân" in the role manager of "Nhân viên"
// with the selling and kitchen modules and gives it to Vy through her staff card; Vy, signing in
// on the same PC, is shown those modules and no others, clocks in through the gate, finds every
// home tile she is shown leading to a screen she can use, sells at the counter, reads the kitchen
// board and clocks out. Every step checks what the person reads and leaves its picture in
// build/screens.
#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTabBar>
#include <QtTest>

#include "screens/kitchen_screen/kitchen_screen.h"
#include "screens/nhan_vien_screen/nhan_vien_screen.h"
#include "screens/nhan_vien_screen/role_edit_sheet.h"
#include "screens/nhan_vien_screen/role_manager_screen.h"
#include "tests/e2e/e2e_role_day.h"
#include "tests/e2e/e2e_shop.h"
#include "tests/support/steps/step_chain.h"

using namespace e2e;

namespace {

// Milliseconds. The waiting macros go on as soon as their condition holds, so the length is spent
// in full only when a step is about to fail.
constexpr int kWait = 20000;
// The same name stands as plain text in the SQL that reads store_roles back, so the two have to
// change together.
const QString kRole = QStringLiteral("Tiếp tân");

}  // namespace

// Qt Test runs the private slots in the order they are declared, and here that order is the story:
// each step starts from the signed-in person, the open screen and the database rows the step
// before it left. A new step belongs at its place in the sequence and names its predecessor in
// STEP_AFTER.
class TestE2eCustomRoleDay : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void theOwnerMakesTheRole();
    void theOwnerGivesItToVy();
    void vyIsShownHerRolesModules();
    void everyHomeTileLeadsSomewhere();
    void vySellsAndReadsTheKitchen();
    void vyClocksOut();

private:
    // Binds the store's id as the one parameter, so the query has to use $1 and put other values
    // in its own text. The answer comes back as a string, which is why the queries cast arrays and
    // counts to text before they are compared.
    QString dbText(const QString &sql) const { return m_shop.db->exec(sql, {m_store.id}).scalar().toString(); }

    Shop m_shop;
    RoleDay m_day;
    // Filled in by m_shop.start() through the pointers handed to it, so ids and sign-in data can
    // be read only after initTestCase.
    PgFixture::Account m_owner, m_vy;
    PgFixture::Store m_store;
    StepChain m_steps{this};
};

void TestE2eCustomRoleDay::initTestCase() {
    loadTestFonts();
    // The parts refer to each other by name: the store names its owner, the membership names the
    // store and the person. She starts as "Nhân viên", so finding the new role on her membership
    // later proves a real change. An empty answer means success.
    const QString failed = m_shop.start({.people = {{QStringLiteral("Chủ Nga"), &m_owner}, {QStringLiteral("Vy"), &m_vy}},
                                         .stores = {{QStringLiteral("Chủ Nga"), QStringLiteral("Quán Nga"), &m_store}},
                                         .members = {{QStringLiteral("Quán Nga"), QStringLiteral("Vy"), QStringLiteral("Nhân viên")}}});
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    PgSession &db = *m_shop.db;
    // The store switches on more modules than the role will get, "kho" and "finance" among them,
    // so a tab missing for her is missing because of the role. Asking for one affected row matters
    // because an UPDATE that matches nothing also succeeds.
    QVERIFY(db.exec(QStringLiteral("UPDATE app_settings SET value = '[\"pos\",\"kho\",\"finance\",\"table\",\"ban\",\"kitchen\",\"staff\","
                                   "\"chamcong\",\"velt_ops\"]' WHERE store_id = $1 AND key = 'module_config_v2'"),
                    {m_store.id})
                .affected == 1);
    // The price comes back twice in the sale: as "25.000" in what the counter shows and as 25000
    // in the stored order.
    QVERIFY(db.exec(QStringLiteral("INSERT INTO products (store_id, name, sell_price, cost_price, category) VALUES "
                                   "($1, 'Nước cam', 25000, 8000, 'Đồ uống')"),
                    {m_store.id})
                .ok);
    m_day.useStoredCamera(*m_shop.device);
    m_day.open(*m_shop.device);
}

// The day was opened on the shop's device, so it closes before the shop behind it stops.
void TestE2eCustomRoleDay::cleanupTestCase() {
    m_day.close();
    m_shop.stop();
}

void TestE2eCustomRoleDay::theOwnerMakesTheRole() {
    FIRST_STEP(m_steps);
    QVERIFY(m_day.signIn(m_owner));
    QVERIFY(m_day.openTab(9));
    NhanVienScreen *staff = m_day.body<NhanVienScreen>();
    QVERIFY(staff);
    // "Phân quyền", the owner's second tab, offers the role manager.
    auto *tabs = staff->findChild<QTabBar *>(QStringLiteral("nhanVienTabs"));
    // The bar is looked up once, so this waits for its tabs, not for the bar; testing the pointer
    // first makes a missing bar a failed check instead of a crash.
    QTRY_VERIFY_WITH_TIMEOUT(tabs && tabs->count() == 2, kWait);
    QCOMPARE(tabs->tabText(1), QStringLiteral("Phân quyền"));
    QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier, tabs->tabRect(1).center());
    QVERIFY(RoleDay::pressWhenShown([staff]() -> QWidget * { return staff->findChild<QPushButton *>(QStringLiteral("roleManagerFab")); }));
    QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<RoleManagerScreen *>(m_day.nav()->currentPage()), kWait);
    auto *roles = qobject_cast<RoleManagerScreen *>(m_day.nav()->currentPage());
    QTRY_VERIFY_WITH_TIMEOUT(!roles->roles().isEmpty(), kWait);
    QVERIFY(RoleDay::pressWhenShown([roles]() -> QWidget * { return roles->createButton(); }));
    QTRY_VERIFY_WITH_TIMEOUT(m_day.topSheet<RoleEditSheet>(), kWait);
    RoleEditSheet *edit = m_day.topSheet<RoleEditSheet>();
    RoleDay::typeInto(edit->nameField(), kRole);
    for (const QString &key : {QStringLiteral("pos"), QStringLiteral("kitchen")}) {
        // The editor draws its boxes again after each change: the one on screen now.
        const auto shownBox = [edit, key]() -> QAbstractButton * {
            for (QAbstractButton *b : edit->findChildren<QAbstractButton *>(QStringLiteral("moduleCheck")))
                if (b->property("moduleKey").toString() == key && b->isVisible()) return b;
            return nullptr;
        };
        QTRY_VERIFY2_WITH_TIMEOUT(shownBox(), qPrintable(key), kWait);
        QAbstractButton *box = shownBox();
        // A click toggles, so a box already ticked would lose its module here.
        QVERIFY(!box->isChecked());
        // On its box, where a tick lands.
        QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(10, box->height() / 2));
        // Asks the editor and not the box, because the box that was clicked may have been replaced
        // by a new drawing.
        QTRY_VERIFY_WITH_TIMEOUT(edit->modules().contains(key), kWait);
    }
    // The list is compared in order, which is the order of the clicks in the loop above.
    QCOMPARE(edit->modules(), (QStringList{QStringLiteral("pos"), QStringLiteral("kitchen")}));
    QVERIFY(m_day.keep(QStringLiteral("e2e_custom_role_day_1_role_edit")));
    QVERIFY(RoleDay::pressWhenShown([edit]() -> QWidget * { return edit->saveButton(); }));
    // Compared as text, so order and spacing count: there is no blank after the comma.
    QTRY_COMPARE_WITH_TIMEOUT(dbText(QStringLiteral("SELECT modules::text FROM store_roles WHERE store_id = $1 AND name = 'Tiếp tân'")),
                              QStringLiteral("[\"pos\",\"kitchen\"]"), kWait);
    // The row can be in the database before the screen has caught up, so the sheet's closing and
    // the new name in the list are waited for together.
    QTRY_VERIFY_WITH_TIMEOUT(!m_day.topSheet<RoleEditSheet>() && RoleDay::labelTexts(roles).contains(kRole), kWait);
    QVERIFY(m_day.keep(QStringLiteral("e2e_custom_role_day_2_roles")));
    // The next step looks for the staff screen as the body of the shell, so the role manager has
    // to be left first.
    QVERIFY(m_day.goBack(QStringLiteral("roleManagerBack"), [&] { return m_day.backAtTheShell(); }));
}

void TestE2eCustomRoleDay::theOwnerGivesItToVy() {
    STEP_AFTER(m_steps, theOwnerMakesTheRole);
    NhanVienScreen *staff = m_day.body<NhanVienScreen>();
    QVERIFY(staff);
    auto *tabs = staff->findChild<QTabBar *>(QStringLiteral("nhanVienTabs"));
    // The step before left "Phân quyền" selected; the staff cards are looked for on the first tab.
    QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier, tabs->tabRect(0).center());
    const auto card = [staff, this]() -> QWidget * {
        for (QWidget *w : staff->findChildren<QWidget *>(QStringLiteral("staffCard")))
            if (w->property("memberId").toString() == m_vy.id) return w;
        return nullptr;
    };
    QVERIFY(RoleDay::pressWhenShown(card));
    QTRY_VERIFY_WITH_TIMEOUT(m_day.layer(QStringLiteral("staffDetailSheet")), kWait);
    QWidget *sheet = m_day.layer(QStringLiteral("staffDetailSheet"));
    QTRY_VERIFY_WITH_TIMEOUT(sheet->findChild<QComboBox *>(QStringLiteral("rolePicker")), kWait);
    QComboBox *picker = sheet->findChild<QComboBox *>(QStringLiteral("rolePicker"));
    picker->setFocus();
    // Walks down and then up, since the role may stand on either side of the current entry. With
    // four entries, the current one at index 2 and the role at 0, Down stops at 3 and three
    // presses of Up reach 0. If the role is not offered, both loops end and the comparison below
    // fails.
    for (int i = 0; i < picker->count() && picker->currentText() != kRole; ++i) QTest::keyClick(picker, Qt::Key_Down);
    for (int i = 0; i < picker->count() && picker->currentText() != kRole; ++i) QTest::keyClick(picker, Qt::Key_Up);
    QCOMPARE(picker->currentText(), kRole);
    QVERIFY(m_day.keep(QStringLiteral("e2e_custom_role_day_3_staff_card")));
    QVERIFY(RoleDay::pressWhenShown([sheet]() -> QWidget * { return RoleDay::buttonIn(sheet, QStringLiteral("saveRole")); }));
    QTRY_COMPARE_WITH_TIMEOUT(dbText(QStringLiteral("SELECT role FROM store_members WHERE store_id = $1 AND user_id = '%1'").arg(m_vy.id)), kRole,
                              kWait);
    QTRY_VERIFY_WITH_TIMEOUT(!m_day.layer(QStringLiteral("staffDetailSheet")), kWait);
    // The same device is used for the next sign-in, so the owner has to leave it.
    QVERIFY(m_day.signOut());
}

void TestE2eCustomRoleDay::vyIsShownHerRolesModules() {
    STEP_AFTER(m_steps, theOwnerGivesItToVy);
    QVERIFY(m_day.signIn(m_vy));
    // Sorted so that only the set of tabs counts, not the order they are drawn in.
    const auto sortedTabs = [this] {
        QList<int> tabs = m_day.shownTabs();
        std::sort(tabs.begin(), tabs.end());
        return tabs;
    };
    // Her role's selling and kitchen, with home, settings, attendance and operations, once the
    // store's roles are read.
    QTRY_COMPARE_WITH_TIMEOUT(sortedTabs(), (QList<int>{0, 1, 6, ShellTabs::kKitchen, ShellTabs::kAttendance, ShellTabs::kOps}), kWait);
    QVERIFY(m_day.keep(QStringLiteral("e2e_custom_role_day_4_signed_in")));
    QVERIFY(m_day.clockInThroughTheGate(1, QStringLiteral("e2e_custom_role_day_5")));
}

void TestE2eCustomRoleDay::everyHomeTileLeadsSomewhere() {
    STEP_AFTER(m_steps, vyIsShownHerRolesModules);
    // The home screen reads her role's modules on its own; until that answer comes it shows the
    // modules of the built-in role her role's name falls under.
    QStringList tiles;
    // The comma expression reads the tiles anew at each try and leaves the last reading in the
    // variable for the checks below. An empty list would also end this wait, which is why "pos"
    // and "kitchen" are then asked for by name.
    QTRY_VERIFY_WITH_TIMEOUT((tiles = m_day.homeTiles(), !tiles.contains(QStringLiteral("kho"))), kWait);
    QVERIFY2(tiles.contains(QStringLiteral("pos")) && tiles.contains(QStringLiteral("kitchen")), qPrintable(tiles.join(QLatin1Char(','))));
    QVERIFY2(!tiles.contains(QStringLiteral("kho")) && !tiles.contains(QStringLiteral("finance")), qPrintable(tiles.join(QLatin1Char(','))));
    QVERIFY(m_day.keep(QStringLiteral("e2e_custom_role_day_6_home")));
    const QStringList nowhere = m_day.tilesThatLeadNowhere(QStringLiteral("e2e_custom_role_day_7_tile"));
    QVERIFY2(nowhere.isEmpty(), qPrintable(nowhere.join(QLatin1Char('|'))));
}

void TestE2eCustomRoleDay::vySellsAndReadsTheKitchen() {
    STEP_AFTER(m_steps, everyHomeTileLeadsSomewhere);
    QVERIFY(m_day.openTab(1));
    const QString totals = m_day.sellAtTheCounter({QStringLiteral("Nước cam")}, QStringLiteral("e2e_custom_role_day_8"));
    QVERIFY2(totals.contains(QStringLiteral("25.000")), qPrintable(totals));
    // Joins the totals of the store's orders, so one comparison checks amount and number: a second
    // sale of the same drink would read "25000,25000".
    QCOMPARE(dbText(QStringLiteral("SELECT string_agg(total::int::text, ',') FROM orders WHERE store_id = $1")), QStringLiteral("25000"));
    QVERIFY(m_day.openTab(ShellTabs::kKitchen));
    KitchenScreen *board = m_day.body<KitchenScreen>();
    QVERIFY(board);
    QTRY_VERIFY_WITH_TIMEOUT(!board->findChild<QWidget *>(QStringLiteral("kitchenLoading"))->isVisible(), kWait);
    QVERIFY(m_day.keep(QStringLiteral("e2e_custom_role_day_9_kitchen")));
}

void TestE2eCustomRoleDay::vyClocksOut() {
    STEP_AFTER(m_steps, vySellsAndReadsTheKitchen);
    QVERIFY(m_day.clockOut(QStringLiteral("e2e_custom_role_day_10_clocked_out")));
    // Counts closed shifts of the whole store; she is the one person who clocks in during this
    // day, so exactly one is expected.
    QCOMPARE(dbText(QStringLiteral("SELECT count(*)::text FROM staff_shifts WHERE store_id = $1 AND clock_out IS NOT NULL")), QStringLiteral("1"));
}

MELVORA_BACKEND_WIDGET_TEST_MAIN(TestE2eCustomRoleDay)
#include "test_e2e_custom_role_day.moc"
