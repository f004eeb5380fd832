// A manager's day, on the counter PC: signed in as "Quản lý" through the sign-in screen, the
// manager opens "In Hoá Đơn" from its home tile (the stations and the print rules, not the
// owner's template designer nor its reset), "QR Gọi Món" (the channel switch, and "Chỉ Chủ quán
// …" where the owner alone may save), the "Vận Hành" tile and its way back, and the role editor
// of "Nhân viên", where a new role is made. Every step checks what the manager reads and leaves
// its picture in build/screens.
#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>
#include <QTabBar>
#include <QtTest>

#include "modules/bill_printer/screens/bill_printer_hub.h"
#include "modules/bill_printer/screens/printer_settings_screen.h"
#include "modules/qr_order/screens/tabs/qr_channel_card.h"
#include "modules/qr_order/screens/qr_order_screen.h"
#include "modules/ops/screens/ops_screen.h"
#include "screens/nhan_vien_screen/nhan_vien_screen.h"
#include "tests/e2e/e2e_role_day.h"
#include "tests/e2e/e2e_shop.h"
#include "tests/support/steps/step_chain.h"

using namespace e2e;

namespace {

constexpr int kWait = 20000;

}  // namespace

class TestE2eManagerDay : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void theManagerSignsIn();
    void printingOffersWhatTheManagerMaySave();
    void qrOrderingOffersTheChannelsAndNamesTheOwnersPart();
    void operationsFromItsTileAndBack();
    void theRoleEditorIsTheOwners();

private:
    QString dbText(const QString &sql) const { return m_shop.db->exec(sql, {m_store.id}).scalar().toString(); }

    Shop m_shop;
    RoleDay m_day;
    PgFixture::Account m_owner, m_manager;
    PgFixture::Store m_store;
    StepChain m_steps{this};
};

void TestE2eManagerDay::initTestCase() {
    loadTestFonts();
    const QString failed = m_shop.start({.people = {{QStringLiteral("Chủ Bình"), &m_owner}, {QStringLiteral("Quân"), &m_manager}},
                                         .stores = {{QStringLiteral("Chủ Bình"), QStringLiteral("Quán Bình"), &m_store}},
                                         .members = {{QStringLiteral("Quán Bình"), QStringLiteral("Quân"), QStringLiteral("Quản lý")}}});
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    QVERIFY(m_shop.db
                ->exec(QStringLiteral("UPDATE app_settings SET value = '[\"pos\",\"table\",\"ban\",\"staff\",\"velt_ops\",\"bill_printer\","
                                      "\"qr_order\"]' WHERE store_id = $1 AND key = 'module_config_v2'"),
                       {m_store.id})
                .affected == 1);
    m_day.open(*m_shop.device);
}

void TestE2eManagerDay::cleanupTestCase() {
    m_day.close();
    m_shop.stop();
}

void TestE2eManagerDay::theManagerSignsIn() {
    FIRST_STEP(m_steps);
    QVERIFY(m_day.signIn(m_manager));
    const QList<int> tabs = m_day.shownTabs();
    for (int shown : {1, 7, 9, ShellTabs::kOps}) QVERIFY2(tabs.contains(shown), qPrintable(ShellTabs::label(shown)));
    const QStringList tiles = m_day.homeTiles();
    for (const QString &tile : {QStringLiteral("bill_printer"), QStringLiteral("qr_order"), QStringLiteral("velt_ops")})
        QVERIFY2(tiles.contains(tile), qPrintable(tiles.join(QLatin1Char(','))));
    QVERIFY(m_day.keep(QStringLiteral("e2e_manager_day_1_home")));
}

void TestE2eManagerDay::printingOffersWhatTheManagerMaySave() {
    STEP_AFTER(m_steps, theManagerSignsIn);
    BillPrinterHub *hub = m_day.openHomeTile<BillPrinterHub>(QStringLiteral("bill_printer"));
    QVERIFY(hub);
    QWidget *page = m_day.nav()->currentPage();
    QTRY_VERIFY_WITH_TIMEOUT(page->findChild<QWidget *>(QStringLiteral("hubCardStations")) &&
                                 page->findChild<QWidget *>(QStringLiteral("hubCardStations"))->isVisible(),
                             kWait);
    QVERIFY(RoleDay::labelTexts(page).contains(QStringLiteral("In Hoá Đơn")));
    QVERIFY(page->findChild<QWidget *>(QStringLiteral("hubCardRules"))->isVisible());
    // The templates are the owner's: neither the designer nor the reset is offered.
    QVERIFY(!page->findChild<QWidget *>(QStringLiteral("hubCardDesign")));
    for (QPushButton *b : page->findChildren<QPushButton *>()) QVERIFY2(!b->isVisible() || !b->text().contains(QStringLiteral("Đặt lại")), qPrintable(b->text()));
    QVERIFY(m_day.keep(QStringLiteral("e2e_manager_day_2_print_hub")));
    // The stations open and go back to the hub.
    QVERIFY(RoleDay::pressWhenShown([page]() -> QWidget * { return page->findChild<QWidget *>(QStringLiteral("hubCardStations")); }));
    QTRY_VERIFY_WITH_TIMEOUT(m_day.nav()->currentPage() != page &&
                                 (qobject_cast<PrinterSettingsScreen *>(m_day.nav()->currentPage()) ||
                                  m_day.nav()->currentPage()->findChild<PrinterSettingsScreen *>()),
                             kWait);
    QVERIFY(m_day.keep(QStringLiteral("e2e_manager_day_3_print_stations")));
    QVERIFY(m_day.goBack(QStringLiteral("printPageBack"), [&] { return m_day.nav()->currentPage() == page; }));
    QVERIFY(m_day.goBack(QStringLiteral("printPageBack"), [&] { return m_day.backAtTheShell(); }));
}

void TestE2eManagerDay::qrOrderingOffersTheChannelsAndNamesTheOwnersPart() {
    STEP_AFTER(m_steps, printingOffersWhatTheManagerMaySave);
    QrOrderScreen *qr = m_day.openHomeTile<QrOrderScreen>(QStringLiteral("qr_order"));
    QVERIFY(qr);
    QTRY_VERIFY_WITH_TIMEOUT(qr->ownerOnlyNote() && qr->ownerOnlyNote()->isVisible(), kWait);
    QCOMPARE(qr->ownerOnlyNote()->text(), QStringLiteral("Chỉ Chủ quán mới đổi được tài khoản chuyển khoản và tên miền gọi món."));
    QVERIFY(!qr->transferSection());
    QVERIFY(!qr->advancedSection());
    QVERIFY(m_day.keep(QStringLiteral("e2e_manager_day_4_qr")));
    // The table channel's switch is the manager's to turn on.
    const auto tableSwitch = [qr]() -> QWidget * {
        QrChannelCard *card = qr->card(QStringLiteral("TABLE_SHARED"));
        return card ? card->findChild<QAbstractButton *>(QStringLiteral("channelSwitch")) : nullptr;
    };
    QVERIFY(RoleDay::pressWhenShown(tableSwitch));
    QTRY_VERIFY_WITH_TIMEOUT(qr->channel(QStringLiteral("TABLE_SHARED")) && !qr->isBusy(QStringLiteral("TABLE_SHARED")), kWait);
    QCOMPARE(dbText(QStringLiteral("SELECT is_active::text FROM qr_channels WHERE store_id = $1 AND type = 'TABLE_SHARED'")), QStringLiteral("true"));
    QVERIFY(m_day.keep(QStringLiteral("e2e_manager_day_5_qr_channel_on")));
    QVERIFY(m_day.goBack(QStringLiteral("appBarBack"), [&] { return m_day.backAtTheShell(); }));
}

void TestE2eManagerDay::operationsFromItsTileAndBack() {
    STEP_AFTER(m_steps, qrOrderingOffersTheChannelsAndNamesTheOwnersPart);
    OpsScreen *ops = m_day.openHomeTile<OpsScreen>(QStringLiteral("velt_ops"));
    QVERIFY(ops);
    QTRY_VERIFY_WITH_TIMEOUT(ops->backButton()->isVisible(), kWait);
    QVERIFY(RoleDay::labelTexts(ops).contains(QStringLiteral("Vận Hành")));
    QVERIFY(m_day.keep(QStringLiteral("e2e_manager_day_6_ops")));
    QVERIFY(m_day.goBack(QStringLiteral("appBarBack"), [&] { return m_day.backAtTheShell(); }));
    QVERIFY(m_day.keep(QStringLiteral("e2e_manager_day_7_back_home")));
    // As the shell's own tab, the page has nowhere to go back to.
    QVERIFY(m_day.openTab(ShellTabs::kOps));
    QVERIFY(m_day.body<OpsScreen>());
    QVERIFY(!m_day.body<OpsScreen>()->backButton()->isVisible());
}

void TestE2eManagerDay::theRoleEditorIsTheOwners() {
    STEP_AFTER(m_steps, operationsFromItsTileAndBack);
    QVERIFY(m_day.openTab(9));
    NhanVienScreen *staff = m_day.body<NhanVienScreen>();
    QVERIFY(staff);
    QTRY_VERIFY_WITH_TIMEOUT(RoleDay::labelTexts(staff).join(QLatin1Char('|')).contains(QStringLiteral("Quân")), kWait);
    // The staff list, without "Phân quyền" and its role manager: the roles are the owner's.
    QCOMPARE(staff->tabCount(), 1);
    auto *tabs = staff->findChild<QTabBar *>(QStringLiteral("nhanVienTabs"));
    QVERIFY(tabs);
    QCOMPARE(tabs->tabText(0), QStringLiteral("Nhân viên"));
    QVERIFY(!staff->roleManagerButtonShown());
    QVERIFY(m_day.keep(QStringLiteral("e2e_manager_day_8_staff")));
}

MELVORA_BACKEND_WIDGET_TEST_MAIN(TestE2eManagerDay)
#include "test_e2e_manager_day.moc"
