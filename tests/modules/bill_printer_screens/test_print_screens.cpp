// The printing screens as the owner meets them on a root without a back end: the hub and its
// cards, the design tabs, the print rules screen with its seed, dialog and save, and the station
// settings at both layouts.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QBuffer>
#include <QPdfDocument>
#include <QtTest>

#include "core/session/session_data.h"
#include "core/session/session_provider.h"
#include "modules/bill_printer/print_outputs.h"
#include "modules/bill_printer/providers/bill_template_provider.h"
#include "modules/bill_printer/providers/printer_settings_provider.h"
#include "modules/bill_printer/screens/bill_printer_hub.h"
#include "modules/bill_printer/screens/bill_printer_hub_page.h"
#include "modules/bill_printer/screens/print_design_screen.h"
#include "modules/bill_printer/screens/print_rules_screen.h"
#include "modules/bill_printer/screens/print_test_pages.h"
#include "modules/bill_printer/screens/printer_settings_screen.h"
#include "shared/widgets/app_navigator.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/snack_bar.h"
#include "tests/support/http/task_outcome.h"
#include "tests/support/printer/fake_system_printers.h"
#include "tests/support/printer/printer_emulator.h"
#include "core/services/installation_settings.h"
#include "core/session/app_services.h"
#include "tests/support/session/memory_root.h"
#include "tests/support/widgets/press.h"
#include "tests/support/widgets/save_screen.h"

namespace {

template <class W>
W *named(QWidget *root, const QString &name) {
    return root->findChild<W *>(name);
}

QWidget *topDialog(QWidget *anchor) {
    const QList<BottomSheetHost *> hosts = BottomSheetHost::openHosts(anchor);
    return hosts.isEmpty() ? nullptr : hosts.last()->content();
}

// The tab on show: each tab has its own banner, so a control is looked up in the one shown.
QWidget *shownTab(QWidget *screen) { return screen->findChild<QStackedWidget *>()->currentWidget(); }

// The first page's width in millimetres, 0 for bytes that are no PDF.
double pageWidthMm(QByteArray pdf) {
    QBuffer buffer(&pdf);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument document;
    document.load(&buffer);
    if (document.pageCount() < 1) return 0;
    return document.pagePointSize(0).width() * 25.4 / 72.0;
}

QString snackText(QWidget *anchor) {
    SnackBar *bar = SnackBar::current(anchor);
    return bar ? bar->text() : QString();
}

// A root over memory whose back end is a loopback port nothing listens on.
struct Root {
    static AppServices::Parts parts() {
        AppServices::Parts p = MemoryRoot::parts();
        InstallationSettings::Values values;
        values.makerBaseUrl = QStringLiteral("http://127.0.0.1:9");
        p.settings = InstallationSettings(values);
        return p;
    }
    AppServices services{parts()};
    ProviderContainer providers;
    std::shared_ptr<FakeSystemPrinters> printers = std::make_shared<FakeSystemPrinters>();
    Root() {
        installAppServices(providers, services);
        providers.set(systemPrintersProvider, std::shared_ptr<SystemPrinters>(printers));
    }
    ProviderContainer &c() { return providers; }
    // The owner of a store this root has no client for: saves stay on the device.
    void signInOwner() {
        SessionData owner;
        owner.userId = QStringLiteral("owner-1");
        owner.displayName = QStringLiteral("Chủ Hà");
        owner.storeId = QStringLiteral("store-a");
        owner.role = QStringLiteral("owner");
        owner.isOwner = true;
        c().notifier(sessionProvider).setSession(owner);
    }
    void store(const PrintSetup &setup) {
        signInOwner();
        auto saved = startTask(c().notifier(printerSettingsProvider).savePrintSetup(setup));
        QVERIFY(waitDone(saved));
        QCOMPARE(int(*saved->value), int(PrintSaveOutcome::deviceOnly));
    }
};

}  // namespace

class TestPrintScreens : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { installTheme(); }

    void hubColumnsFollowTheWidth() {
        Root r;
        std::unique_ptr<QWidget> page(makeBillPrinterHubPage(r.c()));
        auto *hub = qobject_cast<BillPrinterHub *>(page.get());
        QVERIFY(hub);
        hub->resize(700, 1000);
        hub->show();
        QTRY_VERIFY(!hub->statusLines().isEmpty());
        QCOMPARE(hub->statusLines(), QStringList{QStringLiteral("Đang in theo: 4 trạm (Cấu Hình Trạm In)")});
        QVERIFY(!hub->statusBlocked());
        QCOMPARE(hub->gridColumns(), 2);
        QVERIFY(!saveScreen(hub, QStringLiteral("print_hub_700")).isEmpty());
        hub->resize(701, 1000);
        QCOMPARE(hub->gridColumns(), 3);
        QVERIFY(!saveScreen(hub, QStringLiteral("print_hub_701")).isEmpty());
    }

    // A printer without rules: counted, red, and the stations card speaks of switches only.
    void hubShowsABlockedSetup() {
        Root r;
        PrintSetup setup;
        PrinterEntry p;
        p.id = QStringLiteral("p1");
        p.name = QStringLiteral("Bill quầy");
        setup.printers.push_back(p);
        BillPrinterHub hub(r.c());
        hub.resize(800, 1000);
        hub.show();
        QTRY_VERIFY(!hub.statusLines().isEmpty());
        r.store(setup);
        QTRY_VERIFY(hub.statusBlocked());
        QCOMPARE(hub.statusLines().first(), QStringLiteral("Đang in theo: Máy In & Luật In – 1 máy in, 0 luật"));
        auto *stations = named<HubSquareCard>(&hub, QStringLiteral("hubCardStations"));
        QCOMPARE(stations->subtitle(), QStringLiteral("Tự động in, mở két và máy chủ in"));
        QVERIFY(!saveScreen(&hub, QStringLiteral("print_hub_blocked")).isEmpty());
    }

    void hubCardsOpenTheirScreens() {
        Root r;
        AppNavigator nav;
        nav.resize(900, 900);
        nav.pushPage(new BillPrinterHub(r.c()), QStringLiteral("/bill_printer"));
        nav.show();
        auto *hub = qobject_cast<BillPrinterHub *>(nav.currentPage());
        QTRY_VERIFY(!hub->statusLines().isEmpty());
        PRESS(named<QWidget>(hub, QStringLiteral("hubCardRules")));
        QTRY_VERIFY(qobject_cast<PrintRulesScreen *>(nav.currentPage()));
        PRESS(named<QPushButton>(nav.currentPage(), QStringLiteral("printPageBack")));
        QTRY_COMPARE(nav.currentPage(), static_cast<QWidget *>(hub));
        PRESS(named<QWidget>(hub, QStringLiteral("hubCardDesign")));
        QTRY_VERIFY(qobject_cast<PrintDesignScreen *>(nav.currentPage()));
        QCOMPARE(qobject_cast<PrintDesignScreen *>(nav.currentPage())->currentTab(), 0);
        nav.pop();
        PRESS(named<QWidget>(hub, QStringLiteral("hubCardStations")));
        QTRY_VERIFY(qobject_cast<PrinterSettingsScreen *>(nav.currentPage()));
    }

    void hubResetAsksFirst() {
        Root r;
        BillPrinterHub hub(r.c());
        hub.resize(700, 1000);
        hub.show();
        QTRY_VERIFY(!hub.statusLines().isEmpty());
        PRESS(named<QPushButton>(&hub, QStringLiteral("hubReset")));
        QWidget *dialog = nullptr;
        QTRY_VERIFY((dialog = topDialog(&hub)));
        QCOMPARE(dialog->objectName(), QStringLiteral("hubResetDialog"));
        QVERIFY(!saveScreen(hub.window(), QStringLiteral("print_hub_reset_dialog")).isEmpty());
        PRESS(named<QPushButton>(dialog, QStringLiteral("hubResetDialogNo")));
        QTRY_VERIFY(!topDialog(&hub));
    }

    void designTabsFitTheWidth() {
        Root r;
        PrintDesignScreen narrow(r.c(), 5);
        narrow.resize(599, 700);
        narrow.show();
        QCOMPARE(narrow.currentTab(), 3);
        QVERIFY(!narrow.tabBar()->expanding());
        QVERIFY(narrow.tabBar()->usesScrollButtons());
        QVERIFY(!saveScreen(&narrow, QStringLiteral("print_design_599")).isEmpty());
        PrintDesignScreen wide(r.c(), -1);
        wide.resize(600, 700);
        wide.show();
        QCOMPARE(wide.currentTab(), 0);
        QVERIFY(wide.tabBar()->expanding());
        QVERIFY(!saveScreen(&wide, QStringLiteral("print_design_600")).isEmpty());
    }

    // The default profile's cashier station is on: the banner offers to build from it, and the
    // seed is only a working copy.
    void rulesSeedFromTheStations() {
        Root r;
        PrintRulesScreen screen(r.c());
        screen.resize(720, 900);
        screen.show();
        QCOMPARE(screen.tabBar()->tabText(0), QStringLiteral("Máy in (0)"));
        QVERIFY(named<QLabel>(shownTab(&screen), QStringLiteral("rulesBannerText"))->text().startsWith(QStringLiteral("Chưa dùng thiết lập mới")));
        QVERIFY(!named<QPushButton>(&screen, QStringLiteral("rulesSave"))->isVisible());
        QVERIFY(!saveScreen(&screen, QStringLiteral("print_rules_legacy_720")).isEmpty());
        PRESS(named<QPushButton>(shownTab(&screen), QStringLiteral("rulesSeed")));
        QVERIFY(screen.isDirty());
        QCOMPARE(screen.tabBar()->tabText(0), QStringLiteral("Máy in (1)"));
        QCOMPARE(screen.tabBar()->tabText(1), QStringLiteral("Luật in (2)"));
        QVERIFY(named<QLabel>(shownTab(&screen), QStringLiteral("rulesDirty")));
        QVERIFY(named<QPushButton>(&screen, QStringLiteral("rulesSave"))->isVisible());
        QVERIFY(r.c().read(printerSettingsProvider).printSetup.isEmpty());
        QVERIFY(!saveScreen(&screen, QStringLiteral("print_rules_720")).isEmpty());
        PRESS(named<QPushButton>(shownTab(&screen), QStringLiteral("rulesReset")));
        QCOMPARE(screen.tabBar()->tabText(0), QStringLiteral("Máy in (0)"));
        QVERIFY(screen.isDirty());
    }

    void printerDialogAddsALanPrinter() {
        Root r;
        PrintRulesScreen screen(r.c());
        screen.resize(720, 900);
        screen.show();
        PRESS(named<QPushButton>(&screen, QStringLiteral("addPrinter")));
        QWidget *dialog = nullptr;
        QTRY_VERIFY((dialog = topDialog(&screen)));
        QCOMPARE(dialog->objectName(), QStringLiteral("printerDialog"));
        named<QLineEdit>(dialog, QStringLiteral("printerName"))->setText(QStringLiteral("Bếp nóng"));
        auto *kind = named<QComboBox>(dialog, QStringLiteral("printerKind"));
        kind->setCurrentIndex(kind->findData(int(PrinterKind::lan)));
        QVERIFY(named<QLineEdit>(dialog, QStringLiteral("printerPort"))->isVisible());
        PRESS(named<QPushButton>(dialog, QStringLiteral("printerDialogDone")));
        QCOMPARE(named<QLabel>(dialog, QStringLiteral("printerDialogError"))->text(),
                 QStringLiteral("Máy in mạng cần địa chỉ IP, ví dụ 192.168.1.242."));
        named<QLineEdit>(dialog, QStringLiteral("printerAddress"))->setText(QStringLiteral("127.0.0.1"));
        named<QLineEdit>(dialog, QStringLiteral("printerPort"))->setText(QStringLiteral("abc"));
        QVERIFY(!saveScreen(screen.window(), QStringLiteral("print_printer_dialog")).isEmpty());
        PRESS(named<QPushButton>(dialog, QStringLiteral("printerDialogDone")));
        QTRY_VERIFY(!topDialog(&screen));
        const PrintSetup working = screen.workingSetup();
        QCOMPARE(working.printers.size(), size_t(1));
        QCOMPARE(working.printers.front().kind, PrinterKind::lan);
        QCOMPARE(working.printers.front().port, 9100);
        QCOMPARE(screen.tabBar()->tabText(0), QStringLiteral("Máy in (1)"));
    }

    void ruleDialogCopiesStopAtTheEnds() {
        Root r;
        PrintRulesScreen screen(r.c());
        screen.resize(720, 900);
        screen.show();
        PrintSetup setup;
        PrinterEntry p;
        p.id = QStringLiteral("p1");
        p.name = QStringLiteral("Bill quầy");
        setup.printers.push_back(p);
        screen.update(setup);
        screen.tabBar()->setCurrentIndex(1);
        PRESS(named<QPushButton>(&screen, QStringLiteral("addRule")));
        QWidget *dialog = nullptr;
        QTRY_VERIFY((dialog = topDialog(&screen)));
        auto *minus = named<QPushButton>(dialog, QStringLiteral("ruleCopiesMinus"));
        auto *plus = named<QPushButton>(dialog, QStringLiteral("ruleCopiesPlus"));
        QVERIFY(!minus->isEnabled());
        for (int i = 0; i < 8; ++i) PRESS(plus);
        QCOMPARE(named<QLabel>(dialog, QStringLiteral("ruleCopies"))->text(), QStringLiteral("9"));
        QVERIFY(!plus->isEnabled());
        QVERIFY(!saveScreen(screen.window(), QStringLiteral("print_rule_dialog")).isEmpty());
        PRESS(named<QPushButton>(dialog, QStringLiteral("ruleDialogDone")));
        QTRY_VERIFY(!topDialog(&screen));
        QCOMPARE(screen.workingSetup().rules.size(), size_t(1));
        QCOMPARE(screen.workingSetup().rules.front().targets.front().copies, 9);
        QCOMPARE(screen.tabBar()->tabText(1), QStringLiteral("Luật in (1)"));
    }

    // Nobody signed in may store a setup: the copy stays, with the refusal in red.
    void aRefusedSaveKeepsTheCopy() {
        Root r;
        PrintRulesScreen screen(r.c());
        screen.resize(720, 900);
        screen.show();
        PRESS(named<QPushButton>(shownTab(&screen), QStringLiteral("rulesSeed")));
        PRESS(named<QPushButton>(&screen, QStringLiteral("rulesSave")));
        QTRY_VERIFY(!screen.isSaving() && SnackBar::current(&screen));
        QCOMPARE(snackText(&screen), QStringLiteral("Bạn không có quyền lưu thiết lập in."));
        QCOMPARE(SnackBar::current(&screen)->kind(), SnackBar::Kind::Error);
        QVERIFY(screen.isDirty());
        QVERIFY(!screen.isSaving());
        QVERIFY(r.c().read(printerSettingsProvider).printSetup.isEmpty());
    }

    // Without the store's copy the owner's save stays on this device: said so, and clean.
    void anOwnersDeviceOnlySaveIsClean() {
        Root r;
        r.signInOwner();
        PrintRulesScreen screen(r.c());
        screen.resize(720, 900);
        screen.show();
        PRESS(named<QPushButton>(shownTab(&screen), QStringLiteral("rulesSeed")));
        const PrintSetup seeded = screen.workingSetup();
        PRESS(named<QPushButton>(&screen, QStringLiteral("rulesSave")));
        QTRY_VERIFY(!screen.isDirty());
        QCOMPARE(snackText(&screen), QStringLiteral("Chỉ chủ quán lưu được thiết lập in cho cả quán. Thay đổi chỉ dùng tạm trên máy này."));
        QCOMPARE(r.c().read(printerSettingsProvider).printSetup, seeded);
        QVERIFY(named<QLabel>(shownTab(&screen), QStringLiteral("rulesBannerText"))->text().startsWith(QStringLiteral("Đang dùng luật in.")));
        QVERIFY(!saveScreen(&screen, QStringLiteral("print_rules_saved")).isEmpty());
    }

    void stationsLayoutByWidth() {
        Root r;
        PrinterSettingsScreen screen(r.c());
        screen.resize(800, 800);
        screen.show();
        QCOMPARE(screen.title(), QStringLiteral("Cấu Hình Máy In & Tem Dán Ly"));
        QVERIFY(!screen.isWideLayout());
        QVERIFY(!saveScreen(&screen, QStringLiteral("printer_settings_800")).isEmpty());
        screen.resize(801, 800);
        QVERIFY(screen.isWideLayout());
        QVERIFY(named<QWidget>(&screen, QStringLiteral("stationColumn")));
        QVERIFY(!saveScreen(&screen, QStringLiteral("printer_settings_801")).isEmpty());
    }

    // A network station switched to system keeps its address, shown as a printer from the
    // store's profile that this machine does not list.
    void networkToSystemKeepsTheAddress() {
        Root r;
        PrinterConfig cashier = r.c().read(printerSettingsProvider).cashier;
        cashier.type = QStringLiteral("network");
        cashier.name = QStringLiteral("10.0.0.5");
        auto saved = startTask(r.c().notifier(printerSettingsProvider).saveConfig(QStringLiteral("cashier"), cashier));
        QVERIFY(waitDone(saved));
        PrinterSettingsScreen screen(r.c());
        screen.resize(1000, 800);
        screen.show();
        QCOMPARE(named<QLineEdit>(&screen, QStringLiteral("ipField"))->text(), QStringLiteral("10.0.0.5"));
        PRESS(named<QPushButton>(&screen, QStringLiteral("chipSystem")));
        QTRY_COMPARE(r.c().read(printerSettingsProvider).cashier.type, QStringLiteral("system"));
        QCOMPARE(r.c().read(printerSettingsProvider).cashier.name, QStringLiteral("10.0.0.5"));
        QComboBox *picker = nullptr;
        QTRY_VERIFY((picker = named<QComboBox>(&screen, QStringLiteral("systemPrinter"))));
        QCOMPARE(picker->currentText(), QStringLiteral("10.0.0.5 (Đồng bộ đám mây)"));
        QVERIFY(!saveScreen(&screen, QStringLiteral("printer_settings_cloud_name")).isEmpty());
    }

    // The scan from the hot kitchen's box finds the emulator on the loopback /24, every network
    // box lists it, and the chip tapped in the kitchen's box saves it there; the test ticket and
    // the drawer kick reach it.
    void scanTestPrintAndDrawerOverLoopback() {
        PrinterEmulator emulator;
        QVERIFY(emulator.start());
        Root r;
        r.c().set(lanPrinterPortProvider, emulator.port());
        r.c().set(lanScanInterfacesProvider, NetworkPrinterSearchService::InterfaceLister(
                                                 [] { return QList<NetworkPrinterSearchService::Interface>{{"eth0", {"127.0.0.2"}}}; }));
        PrinterConfig network;
        network.type = QStringLiteral("network");
        network.enabled = true;
        for (const QString station : {QStringLiteral("cashier"), QStringLiteral("bepNong")}) {
            auto saved = startTask(r.c().notifier(printerSettingsProvider).saveConfig(station, network));
            QVERIFY(waitDone(saved));
        }
        PrinterSettingsScreen screen(r.c());
        screen.resize(800, 1400);
        screen.show();
        for (const QString station : {QStringLiteral("cashier"), QStringLiteral("bepNong")})
            PRESS(named<QWidget>(&screen, QStringLiteral("station_") + station)->findChild<QPushButton *>(QStringLiteral("stationHeader")));
        QWidget *kitchen = named<QWidget>(&screen, QStringLiteral("station_bepNong"));
        PRESS(kitchen->findChild<QPushButton *>(QStringLiteral("scanButton")));
        QVERIFY(screen.isScanning());
        QTRY_VERIFY_WITH_TIMEOUT(!screen.isScanning(), 20000);
        QCOMPARE(screen.scanProgress(), 1.0);
        QCOMPARE(screen.discoveredAddresses(), QStringList{QStringLiteral("127.0.0.1")});
        QCOMPARE(snackText(&screen), QStringLiteral("✅ Đã quét xong mạng nội bộ. Tìm thấy 1 máy in."));
        for (const QString station : {QStringLiteral("cashier"), QStringLiteral("bepNong")})
            QCOMPARE(named<QWidget>(&screen, QStringLiteral("station_") + station)->findChildren<QPushButton *>(QStringLiteral("foundPrinter")).size(), 1);
        QVERIFY(!saveScreen(&screen, QStringLiteral("printer_settings_scan")).isEmpty());
        kitchen = named<QWidget>(&screen, QStringLiteral("station_bepNong"));
        PRESS(kitchen->findChild<QPushButton *>(QStringLiteral("foundPrinter")));
        QTRY_COMPARE(r.c().read(printerSettingsProvider).bepNong.name, QStringLiteral("127.0.0.1"));
        QCOMPARE(r.c().read(printerSettingsProvider).cashier.name, QString());

        QTRY_VERIFY(emulator.endedCount() == emulator.connections().size());
        emulator.clear();  // the scan's probe
        kitchen = named<QWidget>(&screen, QStringLiteral("station_bepNong"));
        PRESS(kitchen->findChild<QPushButton *>(QStringLiteral("testPrint")));
        QVERIFY(emulator.waitForEnded(1));
        const QStringList lines = emulator.document(0).textLines();
        QVERIFY2(lines.contains(QStringLiteral("Tram: Bep nong")), qPrintable(lines.join(u'|')));
        QVERIFY(lines.contains(QStringLiteral("IP: 127.0.0.1")));
        QTRY_COMPARE(snackText(&screen), QStringLiteral("✅ Đã gửi lệnh in thử nghiệm."));

        PrinterConfig cashier = r.c().read(printerSettingsProvider).cashier.copyWith(QStringLiteral("127.0.0.1"));
        auto saved = startTask(r.c().notifier(printerSettingsProvider).saveConfig(QStringLiteral("cashier"), cashier));
        QVERIFY(waitDone(saved));
        QWidget *counter = named<QWidget>(&screen, QStringLiteral("station_cashier"));
        PRESS(counter->findChild<QPushButton *>(QStringLiteral("drawerTest")));
        QVERIFY(emulator.waitForEnded(2));
        QCOMPARE(emulator.document(1).drawerPins(), (QList<int>{2, 5}));
        QTRY_COMPARE(snackText(&screen), QStringLiteral("Đã gửi lệnh mở két tiền."));
    }

    // A kick that cannot reach the printer opens the connection dialog with the socket's reason.
    void aFailedKickOpensTheDialog() {
        PrinterEmulator emulator;
        QVERIFY(emulator.start());
        emulator.setMode(PrinterEmulator::Mode::Refuse);
        Root r;
        r.c().set(lanPrinterPortProvider, emulator.port());
        PrinterConfig cashier = r.c().read(printerSettingsProvider).cashier;
        cashier.type = QStringLiteral("network");
        cashier.name = QStringLiteral("127.0.0.1");
        auto saved = startTask(r.c().notifier(printerSettingsProvider).saveConfig(QStringLiteral("cashier"), cashier));
        QVERIFY(waitDone(saved));
        PrinterSettingsScreen screen(r.c());
        screen.resize(1000, 900);
        screen.show();
        PRESS(named<QPushButton>(&screen, QStringLiteral("drawerTest")));
        QWidget *dialog = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((dialog = topDialog(&screen)), 10000);
        QCOMPARE(dialog->objectName(), QStringLiteral("printErrorDialog"));
        QVERIFY(named<QLabel>(dialog, QStringLiteral("printErrorText"))->text().startsWith(QStringLiteral("Không thể mở két: ")));
        QVERIFY(!saveScreen(screen.window(), QStringLiteral("printer_settings_kick_failed")).isEmpty());
        PRESS(named<QPushButton>(dialog, QStringLiteral("printErrorOk")));
        QTRY_VERIFY(!topDialog(&screen));
    }

    // A printer's slip is 70 mm wide on 80 mm paper and 48 mm on the narrower rolls; a station's
    // system test page is A4.
    void testPageWidths() {
        const std::pair<PaperWidth, double> cases[] = {{PaperWidth::mm80, 70.0}, {PaperWidth::mm58, 48.0}, {PaperWidth::mm50, 48.0}};
        for (const auto &[paper, mm] : cases) {
            const auto slip = startTask(printerTestSlip(QStringLiteral("Bếp nóng"), paper));
            QVERIFY(waitDone(slip, 15000));
            QVERIFY2(!slip->error, qPrintable(slip->errorText()));
            QVERIFY(qAbs(pageWidthMm(*slip->value) - mm) < 0.5);
        }
        const auto page = startTask(stationTestPage(QStringLiteral("Thu ngân"), QStringLiteral("Kitchen")));
        QVERIFY(waitDone(page, 15000));
        QVERIFY2(!page->error, qPrintable(page->errorText()));
        QVERIFY(qAbs(pageWidthMm(*page->value) - 210.0) < 0.5);
    }

    // A rules setup leaves only the switches, at most 720 wide, under the amber banner.
    void rulesModeHidesTheStations() {
        Root r;
        PrintSetup setup;
        PrintRule rule;
        rule.id = QStringLiteral("r");
        setup.rules.push_back(rule);
        r.store(setup);
        PrinterSettingsScreen screen(r.c());
        screen.resize(1100, 800);
        screen.show();
        QCOMPARE(screen.title(), QStringLiteral("Tự Động In & Máy Chủ In"));
        QVERIFY(named<QLabel>(&screen, QStringLiteral("rulesModeBanner"))->isVisible());
        QVERIFY(!named<QWidget>(&screen, QStringLiteral("station_cashier")));
        QVERIFY(named<QWidget>(&screen, QStringLiteral("narrowContent"))->width() <= 720);
        QVERIFY(!saveScreen(&screen, QStringLiteral("printer_settings_rules_mode")).isEmpty());
    }
};

QTEST_MAIN(TestPrintScreens)
#include "test_print_screens.moc"
