// The printing screens as the owner meets them on a root without a back end: the hub and its
// cards, the design tabs, the print rules screen with its seed, dialog and save, and the station
// settings at both layouts.
#include <QApplication>
#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QBuffer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPdfDocument>
#include <QtTest>

#include "shared/widgets/look_fade.h"
#include "shared/widgets/toggle_switch.h"
#include "shared/widgets/button_spinner.h"
#include "core/services/session_data.h"
#include "core/providers/session_provider.h"
#include "modules/bill_printer/print_outputs.h"
#include "modules/bill_printer/providers/bill_template_provider.h"
#include "modules/bill_printer/providers/printer_settings_provider.h"
#include "shared/widgets/material_icon_view.h"
#include "core/theme/palette.h"
#include "modules/bill_printer/screens/bill_printer_hub.h"
#include "modules/bill_printer/screens/bill_printer_hub_page.h"
#include "modules/bill_printer/screens/print_design_screen.h"
#include "modules/bill_printer/screens/print_rules_screen.h"
#include "modules/bill_printer/screens/print_test_pages.h"
#include "modules/bill_printer/screens/printer_settings_screen.h"
#include "shared/widgets/app_navigator.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/snack_bar.h"
#include "core/storage/in_memory_preferences.h"
#include "core/utils/canonical_json.h"
#include "modules/bill_printer/widgets/bill_preview_widget.h"
#include "tests/support/http/scripted_http_client.h"
#include "tests/support/http/task_outcome.h"
#include "modules/bill_printer/screens/print_device_rules.h"
#include "platform/printing/cups_system_printers.h"
#include "tests/modules/bill_printer/rendered_pdf.h"
#include "tests/support/printer/cups_scheduler.h"
#include "tests/support/printer/fake_system_printers.h"
#include "tests/support/printer/printer_emulator.h"
#include "core/services/installation_settings.h"
#include "core/services/app_services.h"
#include "tests/support/session/memory_root.h"
#include "tests/support/widgets/press.h"
#include "tests/support/widgets/save_screen.h"
#include "tests/support/widgets/wheel.h"
#include "tests/modules/bill_printer_screens/print_screen_lookup.h"

namespace {

// The tab on show: each tab has its own banner, so a control is looked up in the one shown.
QWidget *shownTab(QWidget *screen) { return screen->findChild<QStackedWidget *>()->currentWidget(); }

// The first page's width in millimetres, 0 for bytes that are no PDF.
double pageWidthMm(QByteArray pdf) {
    // QBuffer reads in place from the array it points at, so the bytes are taken by value and the
    // buffer works on this function's own copy. The buffer is declared before the document, so the
    // document is destroyed first and does not outlive the device it loads from.
    QBuffer buffer(&pdf);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument document;
    document.load(&buffer);
    // Bytes that fail to load leave the document with no pages. Returning here keeps pagePointSize
    // from being asked for a page that is not there, and a caller that compares against a real
    // width then fails on 0.
    if (document.pageCount() < 1) return 0;
    // A PDF point is 1/72 inch and an inch is 25.4 mm, so an A4 page of about 595.3 points gives
    // 595.3 * 25.4 / 72 = 210 mm.
    return document.pagePointSize(0).width() * 25.4 / 72.0;
}

// The names of the fonts a PDF embeds, without their subset tags.
QSet<QString> embeddedFonts(const QByteArray &pdf) {
    // A set, because several font dictionaries in one PDF can carry the same base name. The size
    // then counts faces, which is what theStationTestPageIsInTheBaseFace compares.
    QSet<QString> names;
    // A subset tag is six capitals and a plus sign, matched but not captured: "/BaseFont
    // /ABCDEF+Sans-Bold" yields "Sans-Bold", and so does the same entry without the tag. The name
    // ends at white space or at the next PDF delimiter.
    static const QRegularExpression baseFont(QStringLiteral("/BaseFont\\s*/(?:[A-Z]{6}\\+)?([^\\s/\\]>]+)"));
    // Latin-1 turns each byte into exactly one character, so the binary streams between the
    // dictionaries cannot break the decoding. The search sees names that stand in the file as
    // plain text.
    auto it = baseFont.globalMatch(QString::fromLatin1(pdf));
    while (it.hasNext()) names.insert(it.next().captured(1));
    return names;
}

// Gives null when no combo box has that name. The tests call it again after each choice instead of
// keeping the pointer, because a changed setup may be drawn with new widgets.
QComboBox *comboIn(QWidget *root, const QString &name) { return root->findChild<QComboBox *>(name); }

// Picks the item as a finger on the open list would.
void pick(QComboBox *box, const QString &text) {
    // A text that is not in the list gives -1, and setCurrentIndex(-1) would quietly clear the
    // selection. The check reports the missing text and leaves this helper before that can happen.
    const int at = box->findText(text);
    QVERIFY2(at >= 0, qPrintable(text));
    box->setCurrentIndex(at);
    // QComboBox emits activated for a choice made by the user, not for setCurrentIndex, so a
    // handler connected to it would miss the change without this line. The index is set first, so
    // such a handler already finds the new item as the current one.
    emit box->activated(at);
}

// The tests that use this entry edit working copies and do not print to it, so nothing has to
// listen at the loopback address. The port is left at whatever the entry starts with.
PrinterEntry lanPrinter(const QString &id, const QString &name) {
    PrinterEntry p;
    p.id = id;
    p.name = name;
    p.kind = PrinterKind::lan;
    p.address = QStringLiteral("127.0.0.1");
    return p;
}

// A root over memory whose back end is a loopback port nothing listens on.
struct Root {
    // Static, so that a test can take the usual parts, swap one of them (backendHttp or
    // preferences) and build its Root from the result. It is also the constructor's default
    // argument, which covers the tests that need nothing special.
    static AppServices::Parts parts() {
        AppServices::Parts p = MemoryRoot::parts();
        InstallationSettings::Values values;
        values.makerBaseUrl = QStringLiteral("http://127.0.0.1:9");
        p.settings = InstallationSettings(values);
        return p;
    }
    // Members are destroyed in reverse order, so the providers go before the services they were
    // installed from. Swapping the two declarations would turn that round.
    AppServices services;
    ProviderContainer providers;
    std::shared_ptr<FakeSystemPrinters> printers = std::make_shared<FakeSystemPrinters>();
    // The fake printer list is set after installAppServices, so it is the value that stands, and
    // the screens do not depend on the queues of the machine running the tests.
    // testPrintsThroughPrivateCups sets the provider once more to reach a real scheduler.
    explicit Root(AppServices::Parts p = parts()) : services(std::move(p)) {
        installAppServices(providers, services);
        providers.set(systemPrintersProvider, std::shared_ptr<SystemPrinters>(printers));
    }
    ProviderContainer &c() { return providers; }
    // The owner of a store this root has no client for: saves stay on the device.
    void signInOwner() {
        // The role and the owner flag are separate fields of the session. A test that wants a
        // lesser user has to change both, as theSettingsFollowTheSessionAndOutliveTheStore does.
        SessionData owner;
        owner.userId = QStringLiteral("owner-1");
        owner.displayName = QStringLiteral("Chủ Hà");
        owner.storeId = QStringLiteral("store-a");
        owner.role = QStringLiteral("owner");
        owner.isOwner = true;
        c().notifier(sessionProvider).setSession(owner);
    }
    // The scan takes `addresses` for this machine's own and probes `port`.
    void scanFrom(QStringList addresses, quint16 port) {
        // The port is replaceable because the emulators listen on whatever port was free, while
        // the scan probes one port for the whole subnet.
        providers.set(lanPrinterPortProvider, port);
        QList<NetworkPrinterSearchService::Interface> interfaces;
        // An empty list gives no interface at all instead of one interface without addresses,
        // which is how scanWithoutAnAddressEndsAtOnce sets up a machine with no network.
        if (!addresses.isEmpty()) interfaces.append({QStringLiteral("eth0"), addresses});
        // The lister outlives this call, so it captures the list by value. A reference would
        // dangle as soon as scanFrom returns.
        providers.set(lanScanInterfacesProvider, NetworkPrinterSearchService::InterfaceLister([interfaces] { return interfaces; }));
    }
    // The stations as network printers, switched on, without an address yet.
    void networkStations(const QStringList &stations) {
        // The name is left unset on purpose. For a network station that field holds the address,
        // and several tests later compare it with an empty string to show that a station was not
        // touched.
        PrinterConfig network;
        network.type = QStringLiteral("network");
        network.enabled = true;
        for (const QString &station : stations) {
            // Each save is waited for before the next begins, so the second station is written on
            // top of a profile that already holds the first.
            auto saved = startTask(c().notifier(printerSettingsProvider).saveConfig(station, network));
            QVERIFY(waitDone(saved));
        }
    }
    // Signing in comes first because a save with nobody signed in is refused, as
    // aRefusedSaveKeepsTheCopy shows. With the back end out of reach the expected outcome is
    // deviceOnly, and checking it here stops a test from running on a setup that was not stored.
    void store(const PrintSetup &setup) {
        signInOwner();
        auto saved = startTask(c().notifier(printerSettingsProvider).savePrintSetup(setup));
        QVERIFY(waitDone(saved));
        QCOMPARE(int(*saved->value), int(PrintSaveOutcome::deviceOnly));
    }
};

// The back end as far as the receipt template: its read waits until the test answers it;
// everything else is unreachable.
class TemplateReadHeld : public HttpClient {
public:
    // Requests are told apart by the settings key in their query. Any other request fails at once,
    // so the rest of the root behaves as it does offline while the template's read stays open for
    // as long as the test likes.
    QCoro::Task<HttpResponse> send(HttpRequest request) override {
        if (!request.url.query().contains(BillBlockTemplate::kSettingsKey)) throw HttpClientException(QStringLiteral("unreachable"), request.url);
        // Counted before the wait, so a test can poll for 1 and know that the read is under way
        // and still unanswered. Counting after the wait would make the loading state impossible to
        // catch.
        ++asked;
        auto w = held.wait();
        co_await w;
        // The reply is looked at after the wait, so an event fired without one ends as the same
        // unreachable error that other requests get.
        if (!reply) throw HttpClientException(QStringLiteral("unreachable"), request.url);
        co_return *reply;
    }
    void answer(const BillBlockTemplate &tpl) {
        // The template travels as a string of JSON inside the "value" field, not as a nested
        // object. The reply is stored before the event fires, because the waiting send reads it as
        // soon as it resumes.
        reply = jsonResponse(200, QJsonObject{{QStringLiteral("value"), QString::fromUtf8(CanonicalJson::write(tpl.toJson()))}});
        held.fire();
    }
    int asked = 0;
    std::optional<HttpResponse> reply;
    OneShotEvent held;
};

// A device whose copy of the receipt template cannot be read.
class TemplateUnreadable : public InMemoryPreferences {
public:
    // One key fails and the others go to the in-memory store, so the root starts as usual and the
    // error is confined to the template. Its message is the text that
    // cashierPreviewSaysWhyTheTemplateFailed expects to find on the screen.
    std::optional<QString> getString(const QString &key) const override {
        if (key == BillBlockTemplate::kDeviceKey) throw AppException(QStringLiteral("ổ đĩa không đọc được"));
        return InMemoryPreferences::getString(key);
    }
};

}  // namespace

// Each private slot is one test, and the class has no data members, so nothing is carried from one
// to the next. A test that needs services builds its own Root, opens a screen over r.c(), finds
// controls by object name and presses them, then checks the provider or the screen. Results that
// arrive through the event loop are polled with the QTRY macros. A screen may replace its widgets
// when the state changes, so controls are mostly looked up again after a change.
class TestPrintScreens : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this once, before the first test. The screens are therefore built with the
    // theme already in place, which matters because later tests compare colours, positions and
    // widths.
    void initTestCase() { installTheme(); }

    // This device's record in its store is read again on any change of the session there (a
    // new role, say); leaving the store stops the print server but keeps what was read.
    void theSettingsFollowTheSessionAndOutliveTheStore() {
        Root r;
        r.services.initialize();
        r.signInOwner();
        // The device id arrives some time after the sign-in, and it is part of the key under which
        // the record is written below. Without the wait the record could be stored under an empty
        // id.
        QTRY_VERIFY(!r.c().read(printerSettingsProvider).currentDeviceId.isEmpty());
        const QString device = r.c().read(printerSettingsProvider).currentDeviceId;
        PrintDeviceState counter;
        counter.deviceName = QStringLiteral("Quầy A");
        // Written straight into the preferences, past the notifier, so the provider does not know
        // about it. The name can reach its state only by a fresh read, which is what the change of
        // role has to cause.
        r.services.preferences().setString(PrinterSettingsNotifier::deviceSettingsKey(QStringLiteral("store-a"), device),
                                           QString::fromUtf8(CanonicalJson::write(counter.toMap())));
        SessionData manager = *r.c().read(sessionProvider);
        manager.role = QStringLiteral("manager");
        manager.isOwner = false;
        r.c().notifier(sessionProvider).setSession(manager);
        QTRY_COMPARE(r.c().read(printerSettingsProvider).deviceState.deviceName, QStringLiteral("Quầy A"));
        r.c().notifier(sessionProvider).setSession(manager.withoutStore());
        // A fixed wait, because the expected result is that nothing changes: a polling check would
        // pass on its first look. The 200 ms give a mistaken reset time to show up before the name
        // and the id are compared.
        QTest::qWait(200);
        QCOMPARE(r.c().read(printerSettingsProvider).deviceState.deviceName, QStringLiteral("Quầy A"));
        QCOMPARE(r.c().read(printerSettingsProvider).currentDeviceId, device);
    }

    // Without a session a save names the store of the stored store info, which reads
    // "auth_store_id" before the older "store_id".
    void aSaveWithoutASessionNamesTheStoredStore() {
        Root r;
        // No session is set in this test, so the store's id can come only from what is stored on
        // the device.
        r.services.preferences().setString(QStringLiteral("auth_store_id"), QStringLiteral("store-b"));
        QTRY_VERIFY(!r.c().read(printerSettingsProvider).currentDeviceId.isEmpty());
        PrinterConfig network;
        network.type = QStringLiteral("network");
        network.enabled = true;
        auto saved = startTask(r.c().notifier(printerSettingsProvider).saveConfig(QStringLiteral("cashier"), network));
        QVERIFY(waitDone(saved));
        // The profile is parsed from the raw preference, not read through the provider, so the
        // check covers what was written to the device, including the store it was written for.
        const std::optional<QString> profile = r.services.preferences().getString(QStringLiteral("mv_printer_profile_v2"));
        QVERIFY(profile);
        QCOMPARE(QJsonDocument::fromJson(profile->toUtf8()).object().value(QStringLiteral("storeId")).toString(), QStringLiteral("store-b"));
    }

    // The limit between two and three columns lies between 700 and 701 px, and both sides are
    // checked with the same hub. On the way the test pins the icons and the status of a root with
    // the default profile: four stations and nothing blocked.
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
        auto *statusIcon = named<MaterialIconView>(hub, QStringLiteral("printModeIcon"));
        QCOMPARE(statusIcon->name(), QStringLiteral("info"));
        QCOMPARE(statusIcon->color(), Palette::ink);
        QCOMPARE(named<HubSquareCard>(hub, QStringLiteral("hubCardStations"))->iconName(), QStringLiteral("print"));
        QCOMPARE(named<HubSquareCard>(hub, QStringLiteral("hubCardRules"))->iconName(), QStringLiteral("route"));
        QCOMPARE(named<MaterialIconView>(hub, QStringLiteral("hubReceiptIcon"))->name(), QStringLiteral("receipt"));
        QCOMPARE(named<QPushButton>(hub, QStringLiteral("hubReset"))->property("iconName").toString(), QStringLiteral("refresh"));
        // The cards and the status show their symbols through icon views and icon properties. An
        // arrow character in a label would mean that a glyph had slipped back into the text, and
        // the message names the label concerned.
        for (const QLabel *l : hub->findChildren<QLabel *>()) QVERIFY2(!l->text().contains(u'⇄') && !l->text().contains(u'→'), qPrintable(l->text()));
        QCOMPARE(hub->gridColumns(), 2);
        QVERIFY(!saveScreen(hub, QStringLiteral("print_hub_700")).isEmpty());
        // One pixel more crosses the limit. The column count is read right after the resize,
        // without a turn of the event loop, so the hub has to have updated it by then.
        hub->resize(701, 1000);
        QCOMPARE(hub->gridColumns(), 3);
        QVERIFY(!saveScreen(hub, QStringLiteral("print_hub_701")).isEmpty());
    }

    // While the store's template is read the whole hub is a spinner; then the quick preview is
    // that template's receipt on its own, at most 440 px wide, with no station frame around it.
    void hubSpinsUntilTheTemplateComes() {
        auto http = std::make_shared<TemplateReadHeld>();
        AppServices::Parts parts = Root::parts();
        parts.backendHttp = http;
        Root r(parts);
        r.services.initialize();
        r.signInOwner();
        std::unique_ptr<QWidget> page(makeBillPrinterHubPage(r.c()));
        auto *hub = qobject_cast<BillPrinterHub *>(page.get());
        QVERIFY(hub);
        hub->resize(900, 1000);
        hub->show();
        // Waiting for the count makes sure that the template's read is open before the spinner is
        // checked. The client holds it, so the loading state cannot end while the picture is
        // taken.
        QTRY_COMPARE(http->asked, 1);
        QWidget *spinner = hub->findChild<QWidget *>(QStringLiteral("hubSpinner"));
        QVERIFY(spinner && spinner->isVisible());
        QVERIFY(!hub->findChild<QLabel *>(QStringLiteral("hubState"))->isVisible());
        QVERIFY(!saveScreen(hub, QStringLiteral("print_hub_loading")).isEmpty());
        // The paper size is the mark by which the test recognises this template: the receipt has
        // to report 58mm further down, which ties the preview to the answer from the store.
        http->answer(BillBlockTemplate::defaultTemplate().copyWith(std::nullopt, QStringLiteral("58mm")));
        auto *receipt = hub->findChild<BillPreviewWidget *>(QStringLiteral("hubReceiptPreview"));
        QVERIFY(receipt);
        QTRY_VERIFY(receipt->isVisible());
        QVERIFY(!spinner->isVisible());
        QCOMPARE(receipt->billTemplate().paperSize(), QStringLiteral("58mm"));
        QVERIFY(receipt->width() <= 440);
        // A preview wrapped in a station frame would add a widget of this name. Finding none shows
        // that the receipt stands on its own.
        QVERIFY(!hub->findChild<QWidget *>(QStringLiteral("stationPreview")));
        QVERIFY(!saveScreen(hub, QStringLiteral("print_hub_store_template")).isEmpty());
    }

    // A printer without rules: counted, red, and the stations card speaks of switches only.
    void hubShowsABlockedSetup() {
        // The hub is shown before the setup is stored, so the blocked status has to arrive as an
        // update to a hub already on screen and not merely be right when it is built.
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
        // The setup has one printer and an empty list of rules, hence the counts 1 and 0. With no
        // rule there is nothing to send a job to the printer, and the status turns to the error
        // icon and colour.
        QCOMPARE(hub.statusLines().first(), QStringLiteral("Đang in theo: Máy In & Luật In – 1 máy in, 0 luật"));
        auto *statusIcon = named<MaterialIconView>(&hub, QStringLiteral("printModeIcon"));
        QCOMPARE(statusIcon->name(), QStringLiteral("error"));
        QCOMPARE(statusIcon->color(), Palette::errorDark);
        auto *stations = named<HubSquareCard>(&hub, QStringLiteral("hubCardStations"));
        QCOMPARE(stations->subtitle(), QStringLiteral("Tự động in, mở két và máy chủ in"));
        QVERIFY(!saveScreen(&hub, QStringLiteral("print_hub_blocked")).isEmpty());
    }

    // The hub is kept as a pointer while other pages are pushed on top of it. Comparing
    // currentPage() with that pointer after going back shows that the same hub returns, not a
    // rebuilt one.
    void hubCardsOpenTheirScreens() {
        Root r;
        r.signInOwner();  // the designer is the owner's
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
        // The way back is taken through the navigator here, since the page's own back button was
        // already pressed on the rules screen.
        nav.pop();
        PRESS(named<QWidget>(hub, QStringLiteral("hubCardStations")));
        QTRY_VERIFY(qobject_cast<PrinterSettingsScreen *>(nav.currentPage()));
    }

    // The reset button must lead to a question before anything else happens. The test looks at the
    // dialog, answers no and waits for it to close.
    void hubResetAsksFirst() {
        Root r;
        r.signInOwner();  // the reset is the owner's
        BillPrinterHub hub(r.c());
        hub.resize(700, 1000);
        hub.show();
        QTRY_VERIFY(!hub.statusLines().isEmpty());
        PRESS(named<QPushButton>(&hub, QStringLiteral("hubReset")));
        QWidget *dialog = nullptr;
        // QTRY_VERIFY evaluates its expression again and again, so the assignment inside it leaves
        // the dialog in the variable once it has opened. The extra parentheses mark the assignment
        // as intended. The same idiom is used for the dialogs further down.
        QTRY_VERIFY((dialog = topDialog(&hub)));
        QCOMPARE(dialog->objectName(), QStringLiteral("hubResetDialog"));
        QVERIFY(!saveScreen(hub.window(), QStringLiteral("print_hub_reset_dialog")).isEmpty());
        PRESS(named<QPushButton>(dialog, QStringLiteral("hubResetDialogNo")));
        QTRY_VERIFY(!topDialog(&hub));
    }

    // The starting tab is clamped to the range of the tabs: 5 ends on 3, the last one, and -1 ends
    // on 0. The width decides how the tabs are laid out: at 599 px they keep their own size and
    // can be scrolled, and from 600 px they stretch over the bar.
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

    // Icons, not glyphs: the empty lists, the seed button, a printer card's kind, edit, delete
    // and test buttons, and the kind's icon turns grey with the printer switched off.
    void rulesScreenDrawsNamedIcons() {
        Root r;
        PrintRulesScreen screen(r.c());
        screen.resize(720, 900);
        screen.show();
        QCOMPARE(named<MaterialIconView>(shownTab(&screen), QStringLiteral("emptyHintIcon"))->name(), QStringLiteral("print_disabled"));
        auto *seed = named<QPushButton>(shownTab(&screen), QStringLiteral("rulesSeed"));
        QCOMPARE(seed->property("iconName").toString(), QStringLiteral("auto_fix_high"));
        QCOMPARE(seed->text(), QStringLiteral("Dựng từ cấu hình hiện tại"));
        // The click goes to the middle of the tab's rectangle, as a person would do it. The icon
        // is then looked up through shownTab again, because the banner and the empty hint of the
        // new tab are different widgets.
        QTest::mouseClick(screen.tabBar(), Qt::LeftButton, {}, screen.tabBar()->tabRect(1).center());
        QTRY_COMPARE(named<MaterialIconView>(shownTab(&screen), QStringLiteral("emptyHintIcon"))->name(), QStringLiteral("rule"));
        QTest::mouseClick(screen.tabBar(), Qt::LeftButton, {}, screen.tabBar()->tabRect(0).center());
        PRESS(named<QPushButton>(shownTab(&screen), QStringLiteral("rulesSeed")));
        // The seed turns the one station that is switched on into a printer, so exactly this card
        // can be expected to appear after the press.
        QWidget *card = nullptr;
        QTRY_VERIFY((card = named<QWidget>(shownTab(&screen), QStringLiteral("printerCard"))));
        auto *kind = named<MaterialIconView>(card, QStringLiteral("cardIcon"));
        QCOMPARE(kind->name(), QStringLiteral("print"));
        QCOMPARE(kind->color(), Palette::ink);
        QVERIFY(!named<QLabel>(card, QStringLiteral("cardTitle"))->text().contains(QStringLiteral("🖨")));
        QCOMPARE(named<QPushButton>(card, QStringLiteral("printerEdit"))->property("iconName").toString(), QStringLiteral("edit"));
        QVERIFY(named<QPushButton>(card, QStringLiteral("printerEdit"))->text().isEmpty());
        QCOMPARE(named<QPushButton>(card, QStringLiteral("printerDelete"))->property("iconName").toString(), QStringLiteral("delete"));
        QCOMPARE(named<QPushButton>(card, QStringLiteral("printerTest"))->property("iconName").toString(), QStringLiteral("print"));
        QCOMPARE(named<QPushButton>(card, QStringLiteral("printerTest"))->text(), QStringLiteral("In thử"));
        QVERIFY(!saveScreen(&screen, QStringLiteral("print_rules_printer_card")).isEmpty());
        auto *on = named<ToggleSwitch>(card, QStringLiteral("printerOn"));
        QTest::mouseClick(on, Qt::LeftButton, {}, on->rect().center());
        // The card is looked up anew inside the polling check. Switching a printer changes the
        // setup, and a pointer taken before the click might belong to a card that has been drawn
        // again.
        QTRY_COMPARE(named<MaterialIconView>(named<QWidget>(shownTab(&screen), QStringLiteral("printerCard")), QStringLiteral("cardIcon"))->color(),
                     Palette::ruleOffText);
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
        // The cashier station gives one printer and two rules, one for the receipt and one for the
        // provisional bill. seedQuestionBothWays spells out their ids.
        QCOMPARE(screen.tabBar()->tabText(0), QStringLiteral("Máy in (1)"));
        QCOMPARE(screen.tabBar()->tabText(1), QStringLiteral("Luật in (2)"));
        QVERIFY(named<QLabel>(shownTab(&screen), QStringLiteral("rulesDirty")));
        QVERIFY(named<QPushButton>(&screen, QStringLiteral("rulesSave"))->isVisible());
        // The banner's icon, text, button and unsaved mark wrap as one row: on a wide window the
        // button stands beside the text, on a narrow one it goes below it and the text wraps.
        {
            // Rectangles are translated into the screen's coordinates, because the widgets may
            // have different parents and their own positions could not be compared. A missing
            // widget gives a null rectangle, which the first check rules out for the icon.
            const auto at = [&](const char *name) {
                QWidget *w = named<QWidget>(shownTab(&screen), QLatin1String(name));
                return w ? QRect(w->mapTo(&screen, QPoint()), w->size()) : QRect();
            };
            screen.resize(1400, 900);
            // The new size reaches the wrapped row through posted layout events, so the positions
            // are measured after those have been handled.
            settlePendingEvents();
            QVERIFY(!at("rulesBannerIcon").isNull());
            // Two conditions make up "beside": the button starts to the right of the text, and it
            // also starts above the text's lower edge. The first alone would hold for a button
            // placed lower down on the right.
            QVERIFY(at("rulesReset").left() > at("rulesBannerText").right());
            QVERIFY(at("rulesReset").top() < at("rulesBannerText").bottom());
            QVERIFY(!saveScreen(&screen, QStringLiteral("print_rules_banner_1400")).isEmpty());
            screen.resize(420, 900);
            settlePendingEvents();
            QVERIFY(at("rulesReset").top() > at("rulesBannerText").bottom());
            // Going below is not enough at 420 px. The text must also have wrapped, otherwise its
            // right edge would stick out of the banner.
            QVERIFY(at("rulesBannerText").right() <= at("rulesBanner").right());
            QVERIFY(!saveScreen(&screen, QStringLiteral("print_rules_banner_420")).isEmpty());
            screen.resize(720, 900);
            settlePendingEvents();
        }
        // The provider still holds an empty setup although the screen shows one printer and two
        // rules, so other screens see nothing of the seed until it is saved.
        QVERIFY(r.c().read(printerSettingsProvider).printSetup.isEmpty());
        QVERIFY(!saveScreen(&screen, QStringLiteral("print_rules_720")).isEmpty());
        PRESS(named<QPushButton>(shownTab(&screen), QStringLiteral("rulesReset")));
        QCOMPARE(screen.tabBar()->tabText(0), QStringLiteral("Máy in (0)"));
        // Resetting is itself an edit: the list is back at the 0 printers it opened with, yet the
        // screen still counts as having unsaved changes.
        QVERIFY(screen.isDirty());
    }

    // Far down the list of rules, the owner looks at the printers, switches one off and comes
    // back: the rules, drawn anew while out of sight, stand where they were left.
    void theRulesKeepTheirPlaceAcrossAnEditOfThePrinters() {
        Root r;
        PrintRulesScreen screen(r.c());
        screen.resize(720, 700);
        screen.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        PrintSetup setup;
        for (const QString &id : {QStringLiteral("p1"), QStringLiteral("p2")}) {
            PrinterEntry p;
            p.id = id;
            p.name = QStringLiteral("Máy in ") + id;
            setup.printers.push_back(p);
        }
        // Twelve rules are meant to overflow a window 700 px high, so that the list has somewhere
        // to scroll to.
        for (int i = 1; i <= 12; ++i) {
            PrintRule rule;
            rule.id = QStringLiteral("r%1").arg(i);
            rule.name = QStringLiteral("Luật %1").arg(i);
            rule.priority = i;
            rule.targets.push_back(PrintTarget{QStringLiteral("p1"), 1, std::nullopt});
            setup.rules.push_back(rule);
        }
        // This is the screen's own update, which takes a setup as the new working copy. It is not
        // the argument-free repaint request of QWidget.
        screen.update(setup);
        settlePendingEvents();
        // A failed QCOMPARE in here returns from the lambda and not from the test. It still marks
        // the test as failed, with the tab that did not open.
        const auto openTab = [&](int index) {
            tapAt(&screen, screen.tabBar()->mapTo(&screen, screen.tabBar()->tabRect(index).center()));
            settlePendingEvents();
            QCOMPARE(screen.tabBar()->currentIndex(), index);
        };
        openTab(1);
        // The pointer to the scroll area is kept across the edit, so the test relies on the area
        // itself surviving while the cards inside it are drawn again.
        auto *rules = named<QScrollArea>(&screen, QStringLiteral("rulesTab"));
        wheelToTheEnd(rules);
        const int place = rules->verticalScrollBar()->value();
        // At 0 the final comparison would hold even if the position were lost, so the test insists
        // on having scrolled first.
        QVERIFY(place > 0);
        openTab(0);
        // The first switch belongs to p1, the first printer of the setup. The check on the working
        // copy proves that the edit took place, and with it the redraw that could have moved the
        // rules.
        PRESS(shownTab(&screen)->findChildren<ToggleSwitch *>(QStringLiteral("printerOn")).value(0));
        QVERIFY(!screen.workingSetup().printers.front().enabled);
        settlePendingEvents();
        openTab(1);
        QTRY_COMPARE(rules->verticalScrollBar()->value(), place);
    }

    // Follows a new network printer from an empty dialog to the working copy. The first attempt
    // lacks an address and must be turned down with the dialog still open; the second has an
    // address and an unreadable port, and goes through.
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
        // Chosen by the kind stored with the item and not by its text, so the wording of the list
        // can change freely. The port field is expected to be visible once the network kind is
        // chosen.
        kind->setCurrentIndex(kind->findData(int(PrinterKind::lan)));
        QVERIFY(named<QLineEdit>(dialog, QStringLiteral("printerPort"))->isVisible());
        PRESS(named<QPushButton>(dialog, QStringLiteral("printerDialogDone")));
        QCOMPARE(named<QLabel>(dialog, QStringLiteral("printerDialogError"))->text(),
                 QStringLiteral("Máy in mạng cần địa chỉ IP, ví dụ 192.168.1.242."));
        named<QLineEdit>(dialog, QStringLiteral("printerAddress"))->setText(QStringLiteral("127.0.0.1"));
        // A port that is not a number does not stop the dialog. It falls back to 9100, which the
        // working copy shows below.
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

    // The number of copies of a rule runs from 1 to 9, and the button that would leave the range
    // is disabled. The setup is given a printer first, so that the new rule has something to print
    // to.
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
        // The count starts at 1, where minus is disabled, so eight presses reach 1 + 8 = 9, where
        // plus is disabled.
        for (int i = 0; i < 8; ++i) PRESS(plus);
        QCOMPARE(named<QLabel>(dialog, QStringLiteral("ruleCopies"))->text(), QStringLiteral("9"));
        QVERIFY(!plus->isEnabled());
        QVERIFY(!saveScreen(screen.window(), QStringLiteral("print_rule_dialog")).isEmpty());
        PRESS(named<QPushButton>(dialog, QStringLiteral("ruleDialogDone")));
        QTRY_VERIFY(!topDialog(&screen));
        QCOMPARE(screen.workingSetup().rules.size(), size_t(1));
        // The test did not pick a printer in the dialog, yet the new rule has a target, and the
        // copies are stored on that target and not on the rule.
        QCOMPARE(screen.workingSetup().rules.front().targets.front().copies, 9);
        QCOMPARE(screen.tabBar()->tabText(1), QStringLiteral("Luật in (1)"));
    }

    // Nobody signed in may store a setup: the copy stays, with the refusal in red.
    void aRefusedSaveKeepsTheCopy() {
        Root r;
        PrintRulesScreen screen(r.c());
        screen.resize(720, 900);
        screen.show();
        // Seeding needs no right, since it changes only the screen's working copy. It is the save
        // that is refused.
        PRESS(named<QPushButton>(shownTab(&screen), QStringLiteral("rulesSeed")));
        PRESS(named<QPushButton>(&screen, QStringLiteral("rulesSave")));
        // Both conditions are polled together: not saving is also true before the save has begun,
        // so the snack bar has to be there as well to show that the attempt is over.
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
        // The copy is taken before the save, so the comparison with the provider below shows that
        // what the owner saw is what was stored, with nothing lost or added on the way.
        const PrintSetup seeded = screen.workingSetup();
        PRESS(named<QPushButton>(&screen, QStringLiteral("rulesSave")));
        QTRY_VERIFY(!screen.isDirty());
        QCOMPARE(snackText(&screen), QStringLiteral("Chỉ chủ quán lưu được thiết lập in cho cả quán. Thay đổi chỉ dùng tạm trên máy này."));
        QCOMPARE(r.c().read(printerSettingsProvider).printSetup, seeded);
        QVERIFY(named<QLabel>(shownTab(&screen), QStringLiteral("rulesBannerText"))->text().startsWith(QStringLiteral("Đang dùng luật in.")));
        QVERIFY(!saveScreen(&screen, QStringLiteral("print_rules_saved")).isEmpty());
    }

    // The cashier preview is the store's template as it is now: a spinner while it loads, the
    // store's own design once it has come, and each later edit at once.
    void cashierPreviewFollowsTheStoreTemplate() {
        auto http = std::make_shared<TemplateReadHeld>();
        AppServices::Parts parts = Root::parts();
        parts.backendHttp = http;
        Root r(parts);
        r.services.initialize();
        r.signInOwner();
        PrinterSettingsScreen screen(r.c());
        screen.resize(1100, 800);
        screen.show();
        QVERIFY(screen.isWideLayout());
        auto *preview = screen.findChild<ReceiptTemplatePreview *>();
        QVERIFY(preview);
        // The template's read is open and held by the client from here on, so the preview must
        // show its spinner however long the checks and the picture take.
        QTRY_COMPARE(http->asked, 1);
        QCOMPARE(preview->currentWidget(), preview->spinner());
        QVERIFY(preview->spinner()->isVisible());
        QVERIFY(!saveScreen(&screen, QStringLiteral("printer_settings_receipt_loading")).isEmpty());
        const BillBlockTemplate store = BillBlockTemplate::defaultTemplate().copyWith(std::nullopt, QStringLiteral("58mm"));
        http->answer(store);
        QTRY_COMPARE(preview->currentWidget(), preview->receipt());
        QCOMPARE(preview->receipt()->billTemplate().paperSize(), QStringLiteral("58mm"));
        // The edit goes through the template's notifier, not through the screen. The preview is
        // compared directly afterwards without polling, so it has to follow within the same call.
        r.c().notifier(billTemplateProvider).setPaperSize(QStringLiteral("80mm"));
        QCOMPARE(preview->receipt()->billTemplate().paperSize(), QStringLiteral("80mm"));
        QVERIFY(!saveScreen(&screen, QStringLiteral("printer_settings_receipt_store_template")).isEmpty());
    }

    // A template that cannot be read must leave a reason on the screen, neither an endless spinner
    // nor an empty receipt. The faulty preferences go into the parts before the Root is built, so
    // they are in use from the first read.
    void cashierPreviewSaysWhyTheTemplateFailed() {
        AppServices::Parts parts = Root::parts();
        parts.preferences = std::make_shared<TemplateUnreadable>();
        Root r(parts);
        PrinterSettingsScreen screen(r.c());
        screen.resize(1100, 800);
        screen.show();
        auto *preview = screen.findChild<ReceiptTemplatePreview *>();
        QVERIFY(preview);
        QTRY_VERIFY(r.c().read(billTemplateProvider).hasError());
        QCOMPARE(preview->currentWidget(), preview->failure());
        QCOMPARE(preview->failure()->text(), QStringLiteral("Lỗi tải mẫu: ") + r.c().read(billTemplateProvider).errorText());
        // The comparison above would also hold if the provider's error text were empty. This one
        // makes sure that the message thrown by the preferences comes through to the reader.
        QVERIFY(preview->failure()->text().contains(QStringLiteral("ổ đĩa không đọc được")));
        QVERIFY(!saveScreen(&screen, QStringLiteral("printer_settings_receipt_failed")).isEmpty());
    }

    // The limit between the narrow and the wide layout lies between 800 and 801 px. The test
    // passes it with one screen, so it also covers rebuilding the layout in place, and then
    // follows a change of station tab in the wide layout.
    void stationsLayoutByWidth() {
        Root r;
        PrinterSettingsScreen screen(r.c());
        screen.resize(800, 800);
        screen.show();
        QCOMPARE(screen.title(), QStringLiteral("Cấu Hình Máy In & Tem Dán Ly"));
        QVERIFY(!screen.isWideLayout());
        // Narrow: three switch rows with titles only, parted by two dividers.
        QWidget *switches = named<QWidget>(&screen, QStringLiteral("autoPrintCard"));
        QVERIFY(switches);
        QCOMPARE(switches->findChildren<QFrame *>(QStringLiteral("settingsDivider")).size(), 2);
        QCOMPARE(named<QLabel>(switches, QStringLiteral("autoCheckoutTitle"))->text(), QStringLiteral("Tự động in khi thanh toán (Khách)"));
        QVERIFY(!saveScreen(&screen, QStringLiteral("printer_settings_800")).isEmpty());
        // A switch is pressed as a person presses it, and the profile follows.
        auto *drawer = named<QAbstractButton>(&screen, QStringLiteral("autoDrawer"));
        QVERIFY(drawer && drawer->isCheckable());
        // The old value is read first and its opposite is expected, so the test does not depend on
        // how the profile starts.
        const bool wasOpen = r.c().read(printerSettingsProvider).autoOpenDrawer;
        PRESS(drawer);
        QTRY_COMPARE(r.c().read(printerSettingsProvider).autoOpenDrawer, !wasOpen);
        screen.resize(801, 800);
        QVERIFY(screen.isWideLayout());
        QWidget *column = named<QWidget>(&screen, QStringLiteral("stationColumn"));
        QVERIFY(column);
        // Wide: a divider between the four station cards and "Tuỳ Chọn Tự Động".
        QCOMPARE(column->findChildren<QFrame *>(QStringLiteral("settingsDivider")).size(), 1);
        // The column's single divider is thus not one inside this card. Where the narrow layout
        // has two between the switch rows, the wide one has none.
        QCOMPARE(named<QWidget>(column, QStringLiteral("autoPrintCard"))->findChildren<QFrame *>(QStringLiteral("settingsDivider")).size(), 0);
        QVERIFY(!saveScreen(&screen, QStringLiteral("printer_settings_801")).isEmpty());
        // The label station's mock: the brand in letters spaced by the font, under a light shadow.
        PRESS(named<QWidget>(&screen, QStringLiteral("stationTab_barLabel")));
        QTRY_VERIFY(named<QLabel>(&screen, QStringLiteral("stickerBrand")));
        auto *brand = named<QLabel>(&screen, QStringLiteral("stickerBrand"));
        QCOMPARE(brand->text(), QStringLiteral("MELVORA POS"));
        QVERIFY(brand->font().letterSpacing() > 0);
        QVERIFY(named<QWidget>(&screen, QStringLiteral("stickerMock"))->graphicsEffect());
        // The tab chosen and the one left ease into their new looks over 150 ms from the tap.
        const auto tab = [&](const char *key) { return named<QWidget>(&screen, QStringLiteral("stationTab_") + QLatin1String(key)); };
        // (The screen may be built again past those 150 ms, its tabs then standing in their looks:
        // the ease itself is pinned in test_look_fade.)
        QCOMPARE(PrinterSettingsScreen::kTabLookChange, std::chrono::milliseconds(150));
        // This tab was neither chosen nor left, so no fade may have been started on it.
        QVERIFY(!lastLookFade(tab("bepNong")));
        // The value is the share of the old look still showing, so 0.0 means that the ease has
        // ended. After that the chosen tab carries the 2 px border and the one left carries the 1
        // px border.
        QTRY_COMPARE(oldLookLeft(tab("barLabel")), 0.0);
        QTRY_VERIFY(tab("barLabel")->styleSheet().contains(QStringLiteral("border:2px")));
        QTRY_VERIFY(tab("cashier")->styleSheet().contains(QStringLiteral("border:1px")));
        QTRY_COMPARE(oldLookLeft(tab("barLabel")), 0.0);
        QVERIFY(!saveScreen(&screen, QStringLiteral("printer_settings_label_station")).isEmpty());
    }

    // A network station switched to system keeps its address, shown as a printer from the
    // store's profile that this machine does not list.
    void networkToSystemKeepsTheAddress() {
        Root r;
        // The configuration is taken from the profile and two fields are changed, so the save
        // leaves the station's other settings as they were.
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
        r.scanFrom({QStringLiteral("127.0.0.2")}, emulator.port());
        r.networkStations({QStringLiteral("cashier"), QStringLiteral("bepNong")});
        PrinterSettingsScreen screen(r.c());
        screen.resize(800, 1400);
        screen.show();
        // At 800 px the stations stand as boxes with headers, and both headers are pressed before
        // the buttons in the boxes are used.
        for (const QString station : {QStringLiteral("cashier"), QStringLiteral("bepNong")})
            PRESS(named<QWidget>(&screen, QStringLiteral("station_") + station)->findChild<QPushButton *>(QStringLiteral("stationHeader")));
        QWidget *kitchen = named<QWidget>(&screen, QStringLiteral("station_bepNong"));
        // "Quét" with a search icon; while the scan runs a small ring takes the icon's place and
        // the button cannot be pressed.
        const auto scanButton = [&screen] {
            // Looked up at each call, because starting and ending the scan may redraw the box and
            // replace the button.
            return named<QWidget>(&screen, QStringLiteral("station_bepNong"))->findChild<QPushButton *>(QStringLiteral("scanButton"));
        };
        const auto scanRing = [](QPushButton *button) { return ButtonSpinner::isBusy(button); };
        QCOMPARE(scanButton()->text(), QStringLiteral("Quét"));
        QVERIFY(!scanButton()->icon().isNull());
        QVERIFY(!scanRing(scanButton()));
        PRESS(kitchen->findChild<QPushButton *>(QStringLiteral("scanButton")));
        // Checked right after the press, with no turn of the event loop in between. The scan must
        // be marked as running by the time the press returns, and the disabled button keeps a
        // second one from being started.
        QVERIFY(screen.isScanning());
        QVERIFY(!scanButton()->isEnabled());
        QCOMPARE(scanButton()->text(), QStringLiteral("Quét"));
        QVERIFY(scanRing(scanButton()));
        QVERIFY(!saveScreen(&screen, QStringLiteral("printer_settings_scanning")).isEmpty());
        // The scan has a whole /24 to probe, up to 254 hosts, hence a limit well above the usual
        // few seconds.
        QTRY_VERIFY_WITH_TIMEOUT(!screen.isScanning(), 20000);
        QVERIFY(scanButton()->isEnabled());
        QVERIFY(!scanRing(scanButton()));
        QCOMPARE(screen.scanProgress(), 1.0);
        QCOMPARE(screen.discoveredAddresses(), QStringList{QStringLiteral("127.0.0.1")});
        QCOMPARE(snackText(&screen), QStringLiteral("✅ Đã quét xong mạng nội bộ. Tìm thấy 1 máy in."));
        for (const QString station : {QStringLiteral("cashier"), QStringLiteral("bepNong")})
            QCOMPARE(named<QWidget>(&screen, QStringLiteral("station_") + station)->findChildren<QPushButton *>(QStringLiteral("foundPrinter")).size(), 1);
        QVERIFY(!saveScreen(&screen, QStringLiteral("printer_settings_scan")).isEmpty());
        kitchen = named<QWidget>(&screen, QStringLiteral("station_bepNong"));
        PRESS(kitchen->findChild<QPushButton *>(QStringLiteral("foundPrinter")));
        QTRY_COMPARE(r.c().read(printerSettingsProvider).bepNong.name, QStringLiteral("127.0.0.1"));
        // Both boxes list the printer, but the chip saves to the station whose box it stands in.
        // The cashier's address must still be empty.
        QCOMPARE(r.c().read(printerSettingsProvider).cashier.name, QString());

        // The scan's own connections have to be over before the list is cleared. One that ended
        // later would be counted by waitForEnded and taken for the test ticket.
        QTRY_VERIFY(emulator.endedCount() == emulator.connections().size());
        emulator.clear();  // the scan's probe
        kitchen = named<QWidget>(&screen, QStringLiteral("station_bepNong"));
        PRESS(kitchen->findChild<QPushButton *>(QStringLiteral("testPrint")));
        QVERIFY(emulator.waitForEnded(1));
        const QStringList lines = emulator.document(0).textLines();
        // The ticket's plain text carries the station's name without its Vietnamese marks: "Bếp
        // nóng" arrives as "Bep nong".
        QVERIFY2(lines.contains(QStringLiteral("Tram: Bep nong")), qPrintable(lines.join(u'|')));
        QVERIFY(lines.contains(QStringLiteral("IP: 127.0.0.1")));
        QTRY_COMPARE(snackText(&screen), QStringLiteral("✅ Đã gửi lệnh in thử nghiệm."));

        // The argument replaces the station's name, which for a network station is its address.
        // The cashier needs one of its own now, because the drawer button acts on the station it
        // belongs to.
        PrinterConfig cashier = r.c().read(printerSettingsProvider).cashier.copyWith(QStringLiteral("127.0.0.1"));
        auto saved = startTask(r.c().notifier(printerSettingsProvider).saveConfig(QStringLiteral("cashier"), cashier));
        QVERIFY(waitDone(saved));
        QWidget *counter = named<QWidget>(&screen, QStringLiteral("station_cashier"));
        PRESS(counter->findChild<QPushButton *>(QStringLiteral("drawerTest")));
        // The emulator was not cleared after the ticket, so the ticket is document 0, the kick is
        // document 1 and the number to wait for is 2.
        QVERIFY(emulator.waitForEnded(2));
        // The kick pulses both drawer pins, 2 first and then 5, so a drawer wired to either one
        // opens.
        QCOMPARE(emulator.document(1).drawerPins(), (QList<int>{2, 5}));
        QTRY_COMPARE(snackText(&screen), QStringLiteral("Đã gửi lệnh mở két tiền."));
    }

    // A kick that cannot reach the printer opens the connection dialog with the socket's reason.
    void aFailedKickOpensTheDialog() {
        PrinterEmulator emulator;
        QVERIFY(emulator.start());
        emulator.setMode(PrinterEmulator::Mode::Refuse);
        Root r;
        // The station stores an address without a port, so the port to connect to is replaced for
        // the whole root. The connection then goes to the emulator, which refuses it.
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
        // Only the fixed beginning is compared: the rest is the reason given by the socket and can
        // differ from system to system.
        QVERIFY(named<QLabel>(dialog, QStringLiteral("printErrorText"))->text().startsWith(QStringLiteral("Không thể mở két: ")));
        QVERIFY(!saveScreen(screen.window(), QStringLiteral("printer_settings_kick_failed")).isEmpty());
        PRESS(named<QPushButton>(dialog, QStringLiteral("printErrorOk")));
        QTRY_VERIFY(!topDialog(&screen));
    }

    // A printer's slip is 70 mm wide on 80 mm paper and 48 mm on the narrower rolls; a station's
    // system test page is A4.
    void testPageWidths() {
        // The two narrower rolls share one width: 50 mm paper gets the same 48 mm slip as 58 mm
        // paper.
        const std::pair<PaperWidth, double> cases[] = {{PaperWidth::mm80, 70.0}, {PaperWidth::mm58, 48.0}, {PaperWidth::mm50, 48.0}};
        for (const auto &[paper, mm] : cases) {
            const auto slip = startTask(printerTestSlip(QStringLiteral("Bếp nóng"), paper));
            QVERIFY(waitDone(slip, 15000));
            // The error is checked before the value is used, since a task that failed has no value
            // to dereference.
            QVERIFY2(!slip->error, qPrintable(slip->errorText()));
            // Half a millimetre is allowed because a PDF stores its sizes in points, and
            // converting them back rarely gives the exact millimetre.
            QVERIFY(qAbs(pageWidthMm(*slip->value) - mm) < 0.5);
        }
        const auto page = startTask(stationTestPage(QStringLiteral("Thu ngân"), QStringLiteral("Kitchen")));
        QVERIFY(waitDone(page, 15000));
        QVERIFY2(!page->error, qPrintable(page->errorText()));
        QVERIFY(qAbs(pageWidthMm(*page->value) - 210.0) < 0.5);
    }

    // The station's test page is one text in the receipt font's base face: no line of it bold, while
    // the printer's slip heads its text in the bold face.
    void theStationTestPageIsInTheBaseFace() {
        const auto page = startTask(stationTestPage(QStringLiteral("Thu ngân"), QStringLiteral("Kitchen")));
        QVERIFY(waitDone(page, 15000));
        QVERIFY2(!page->error, qPrintable(page->errorText()));
        const auto slip = startTask(printerTestSlip(QStringLiteral("Bếp nóng"), PaperWidth::mm80));
        QVERIFY(waitDone(slip, 15000));
        QVERIFY2(!slip->error, qPrintable(slip->errorText()));
        const QSet<QString> pageFonts = embeddedFonts(*page->value);
        const QSet<QString> slipFonts = embeddedFonts(*slip->value);
        QCOMPARE(slipFonts.size(), 2);
        QCOMPARE(pageFonts.size(), 1);
        // The page's one face must also be one of the slip's two. A count of 1 alone would be met
        // by any unrelated font.
        QVERIFY(slipFonts.contains(*pageFonts.begin()));
    }

    // "Máy này in bill ra" writes this device's pair; the store's rules remove it again.
    void thisDeviceChoiceWritesThePair() {
        Root r;
        r.signInOwner();
        QTRY_VERIFY(!r.c().read(printerSettingsProvider).currentDeviceId.isEmpty());
        // The id is kept because the rules written for this device are named after its short form,
        // which is compared below.
        const QString device = r.c().read(printerSettingsProvider).currentDeviceId;
        PrintRulesScreen screen(r.c());
        screen.resize(720, 1400);
        screen.show();
        PrintSetup setup;
        setup.printers = {lanPrinter(QStringLiteral("p1"), QStringLiteral("Bill quầy")), lanPrinter(QStringLiteral("p2"), QStringLiteral("Bếp"))};
        screen.update(setup);
        QWidget *win = named<QWidget>(shownTab(&screen), QStringLiteral("quickOption_win"));
        // With two printers and no rules for this device, the option that follows the store's
        // rules is the one in use. The other two options are tied to other hardware: one is
        // disabled and the other says so in its description.
        QVERIFY(win->property("inUse").toBool());
        QVERIFY(named<QLabel>(win, QStringLiteral("quickTitle"))->text().endsWith(QStringLiteral("  ✓ đang dùng")));
        QVERIFY(!named<QWidget>(shownTab(&screen), QStringLiteral("quickOption_pos"))->isEnabled());
        QVERIFY(named<QLabel>(named<QWidget>(shownTab(&screen), QStringLiteral("quickOption_dual")), QStringLiteral("quickDesc"))
                    ->text()
                    .endsWith(QStringLiteral(" (chỉ có trên máy Sunmi/Android)")));
        QCOMPARE(comboIn(shownTab(&screen), QStringLiteral("deviceBillPrinter"))->currentText(), QStringLiteral("Theo luật chung của quán"));
        QVERIFY(!saveScreen(&screen, QStringLiteral("print_rules_this_device")).isEmpty());

        pick(comboIn(shownTab(&screen), QStringLiteral("deviceBillPrinter")), QStringLiteral("Bếp"));
        QTRY_COMPARE(screen.tabBar()->tabText(1), QStringLiteral("Luật in (2)"));
        const PrintSetup chosen = screen.workingSetup();
        // The ids are made from the short device id and the kind of bill, not from the printer. A
        // later choice on the same device can thus find its pair and replace it, which keeps the
        // number of rules at two.
        QCOMPARE(chosen.rules[0].id, QStringLiteral("device_bill_") + deviceShortId(device) + QStringLiteral("_receipt"));
        QCOMPARE(chosen.rules[1].id, QStringLiteral("device_bill_") + deviceShortId(device) + QStringLiteral("_provisional"));
        QCOMPARE(chosen.rules[0].targets.front().printerId, QStringLiteral("p2"));
        QCOMPARE(chosen.rules[0].name, QStringLiteral("Hóa đơn thanh toán – Windows POS"));
        QCOMPARE(comboIn(shownTab(&screen), QStringLiteral("deviceBillPrinter"))->currentText(), QStringLiteral("Bếp"));
        // Own rules: no option is marked on a desktop, and no amber note either.
        QVERIFY(!named<QWidget>(shownTab(&screen), QStringLiteral("quickOption_win"))->property("inUse").toBool());
        QVERIFY(!named<QLabel>(shownTab(&screen), QStringLiteral("quickOwnRules")));
        QVERIFY(!saveScreen(&screen, QStringLiteral("print_rules_this_device_chosen")).isEmpty());

        pick(comboIn(shownTab(&screen), QStringLiteral("deviceBillPrinter")), QStringLiteral("Không in bill từ máy này"));
        // Printing no bill is stored as the same two rules with no targets, not as the absence of
        // rules. Having none would mean following the store's rules, so the count stays at 2 here.
        QTRY_VERIFY(screen.workingSetup().rules.size() == 2 && screen.workingSetup().rules[0].targets.empty());
        PRESS(named<QWidget>(shownTab(&screen), QStringLiteral("quickOption_win")));
        // Going back to the store's way removes the pair altogether, and the setup holds no other
        // rules, hence 0.
        QTRY_COMPARE(screen.tabBar()->tabText(1), QStringLiteral("Luật in (0)"));
        QCOMPARE(snackText(&screen), QStringLiteral("Bill của máy này sẽ in ra máy in quầy (máy Windows). Bấm Lưu để áp dụng."));
        QCOMPARE(SnackBar::current(&screen)->duration(), std::chrono::milliseconds(4000));
    }

    // On an empty setup with legacy stations a choice first asks; "Hủy" changes nothing and
    // "Tiếp tục" seeds the copy and adds the pair.
    void seedQuestionBothWays() {
        Root r;
        r.signInOwner();
        QTRY_VERIFY(!r.c().read(printerSettingsProvider).currentDeviceId.isEmpty());
        PrintRulesScreen screen(r.c());
        screen.resize(720, 1400);
        screen.show();
        // The setup is empty while the cashier station is still switched on. Adding the pair alone
        // would make the setup count as in use without any rule taken over from the station, and
        // so the question comes first.
        pick(comboIn(shownTab(&screen), QStringLiteral("deviceBillPrinter")), QStringLiteral("Không in bill từ máy này"));
        QWidget *dialog = nullptr;
        QTRY_VERIFY((dialog = topDialog(&screen)));
        QCOMPARE(dialog->objectName(), QStringLiteral("seedQuestion"));
        QVERIFY(!saveScreen(screen.window(), QStringLiteral("print_rules_seed_question")).isEmpty());
        PRESS(named<QPushButton>(dialog, QStringLiteral("seedQuestionNo")));
        QTRY_VERIFY(!topDialog(&screen));
        // After a no the copy must be clean as well as empty. An empty but dirty copy would still
        // offer to save.
        QVERIFY(!screen.isDirty());
        QVERIFY(screen.workingSetup().isEmpty());

        pick(comboIn(shownTab(&screen), QStringLiteral("deviceBillPrinter")), QStringLiteral("Không in bill từ máy này"));
        QTRY_VERIFY((dialog = topDialog(&screen)));
        PRESS(named<QPushButton>(dialog, QStringLiteral("seedQuestionYes")));
        QTRY_VERIFY(screen.isDirty());
        const PrintSetup seeded = screen.workingSetup();
        QCOMPARE(seeded.printers.size(), size_t(1));
        QCOMPARE(seeded.printers.front().id, QStringLiteral("legacy_cashier"));
        QStringList ids;
        for (const PrintRule &rule : seeded.rules) ids << rule.id;
        const QString prefix = QStringLiteral("device_bill_") + deviceShortId(r.c().read(printerSettingsProvider).currentDeviceId);
        // The order matters as well: the seed's two rules come first and the device's pair is
        // appended, which makes the four that the tab shows.
        QCOMPARE(ids, (QStringList{"legacy_r_receipt", "legacy_r_prov", prefix + "_receipt", prefix + "_provisional"}));
        QCOMPARE(screen.tabBar()->tabText(1), QStringLiteral("Luật in (4)"));
    }

    // The cup-label choice replaces the seed's label rule with "label_general"; "Không in tem"
    // removes it; without printers the choice is closed.
    void labelSectionChoosesThePrinter() {
        Root r;
        PrintRulesScreen screen(r.c());
        screen.resize(720, 1400);
        screen.show();
        // With no printers in the setup there is nothing to choose from, so the list is disabled
        // and a note explains it. Both are checked before the setup with two printers is put in.
        QVERIFY(!comboIn(shownTab(&screen), QStringLiteral("labelPrinter"))->isEnabled());
        QVERIFY(named<QLabel>(shownTab(&screen), QStringLiteral("labelNoPrinter")));
        QCOMPARE(named<QLabel>(shownTab(&screen), QStringLiteral("labelSize"))->text(),
                 QStringLiteral("Mỗi ly in một tem riêng. Khổ tem hiện tại: 50×30mm (đổi ở Thiết Kế Mẫu In → Tem Dán Ly). Khi thêm "
                                "máy in tem, nhớ chọn đúng khổ giấy decal."));
        PrintSetup setup;
        setup.printers = {lanPrinter(QStringLiteral("tem"), QStringLiteral("Máy tem")), lanPrinter(QStringLiteral("bill"), QStringLiteral("Bill"))};
        PrintRule legacy;
        legacy.id = QStringLiteral("legacy_r_label");
        legacy.jobType = PrintJobType::label;
        // The seed's label rule points at "bill", and the list has to show that printer before
        // anything has been picked: the selection is read from the rules and not remembered
        // separately.
        legacy.targets.push_back(PrintTarget{QStringLiteral("bill"), 1, std::nullopt});
        setup.rules.push_back(legacy);
        screen.update(setup);
        QCOMPARE(comboIn(shownTab(&screen), QStringLiteral("labelPrinter"))->currentText(), QStringLiteral("Bill"));
        pick(comboIn(shownTab(&screen), QStringLiteral("labelPrinter")), QStringLiteral("Máy tem"));
        // Still one rule after the choice. The old one is replaced, since keeping both would print
        // each label twice, once on each printer.
        QTRY_COMPARE(screen.workingSetup().rules.size(), size_t(1));
        QCOMPARE(screen.workingSetup().rules.front().id, QStringLiteral("label_general"));
        QCOMPARE(screen.workingSetup().rules.front().targets.front().printerId, QStringLiteral("tem"));
        QCOMPARE(comboIn(shownTab(&screen), QStringLiteral("labelPrinter"))->currentText(), QStringLiteral("Máy tem"));
        QVERIFY(!saveScreen(&screen, QStringLiteral("print_rules_label")).isEmpty());
        pick(comboIn(shownTab(&screen), QStringLiteral("labelPrinter")), QStringLiteral("Không in tem"));
        QTRY_VERIFY(screen.workingSetup().rules.empty());
    }

    // The owner of a store with no server yet is offered the claim; nobody signed in has no right.
    void printServerCardByRight() {
        Root r;
        {
            // This screen lives in its own block, so it is gone before the owner signs in and the
            // second screen starts from the new session.
            PrinterSettingsScreen screen(r.c());
            screen.resize(800, 1200);
            screen.show();
            QVERIFY(named<QLabel>(&screen, QStringLiteral("serverNoRight")));
            QVERIFY(!named<QPushButton>(&screen, QStringLiteral("serverClaim")));
        }
        r.signInOwner();
        PrinterSettingsScreen screen(r.c());
        screen.resize(800, 1200);
        screen.show();
        QTRY_VERIFY(screen.canManagePrintServer());
        QTRY_VERIFY(named<QPushButton>(&screen, QStringLiteral("serverClaim")));
        QVERIFY(!named<QLabel>(&screen, QStringLiteral("serverNoRight")));
        // Routing through a print server has no meaning until one is claimed, so the switch is
        // there but cannot be used.
        QVERIFY(!named<QAbstractButton>(&screen, QStringLiteral("serverRouting"))->isEnabled());
        QCOMPARE(named<QLabel>(&screen, QStringLiteral("serverOwner"))->text(), QStringLiteral("Chưa có máy chủ in"));
        QCOMPARE(named<QLabel>(&screen, QStringLiteral("serverThisDevice"))->text(), QStringLiteral("Không phải máy chủ in"));
        QVERIFY(!saveScreen(&screen, QStringLiteral("printer_settings_server_card")).isEmpty());
        // The back end cannot be reached: the claim reports its failure.
        PRESS(named<QPushButton>(&screen, QStringLiteral("serverClaim")));
        // The claim has to fail at the back end before the message appears, which is why more time
        // is allowed than for the local checks above.
        QTRY_COMPARE_WITH_TIMEOUT(snackText(&screen), QStringLiteral("Không thể đăng ký. Đã có thiết bị khác làm máy chủ in."), 15000);
    }

    // Two emulators on 127.77.0.10 and .20 and one that never accepts on .30, all on the scan's
    // port: both found, listed in the order they answered in every network box.
    void scanOfALoopbackSubnet() {
        PrinterEmulator first, second, silent;
        // Port 0 lets the system choose a free port. The other two must then use the same number
        // on their own addresses, because the scan probes a single port across the subnet.
        QVERIFY(first.start(QStringLiteral("127.77.0.10"), 0));
        QVERIFY(second.start(QStringLiteral("127.77.0.20"), first.port()));
        QVERIFY(silent.start(QStringLiteral("127.77.0.30"), first.port()));
        // The silent one listens but never accepts, so it stands for a host that the scan must
        // give up on without listing it or hanging.
        silent.setMode(PrinterEmulator::Mode::NeverAccept);
        Root r;
        r.scanFrom({QStringLiteral("127.77.0.5")}, first.port());
        r.networkStations({QStringLiteral("cashier"), QStringLiteral("bepNong")});
        PrinterSettingsScreen screen(r.c());
        screen.resize(800, 1600);
        screen.show();
        for (const QString &station : {QStringLiteral("cashier"), QStringLiteral("bepNong")})
            PRESS(named<QWidget>(&screen, QStringLiteral("station_") + station)->findChild<QPushButton *>(QStringLiteral("stationHeader")));
        PRESS(named<QWidget>(&screen, QStringLiteral("station_cashier"))->findChild<QPushButton *>(QStringLiteral("scanButton")));
        QVERIFY(screen.isScanning());
        QTRY_VERIFY_WITH_TIMEOUT(!screen.isScanning(), 30000);
        QCOMPARE(screen.scanProgress(), 1.0);
        const QStringList found = screen.discoveredAddresses();
        // Compared as sets, because which of the two answers first depends on timing. The chips
        // below are compared as a list, since each box has to show them in the very order the
        // screen holds.
        QCOMPARE(QSet<QString>(found.begin(), found.end()), (QSet<QString>{QStringLiteral("127.77.0.10"), QStringLiteral("127.77.0.20")}));
        QCOMPARE(snackText(&screen), QStringLiteral("✅ Đã quét xong mạng nội bộ. Tìm thấy 2 máy in."));
        for (const QString &station : {QStringLiteral("cashier"), QStringLiteral("bepNong")}) {
            QStringList chips;
            for (QPushButton *chip : named<QWidget>(&screen, QStringLiteral("station_") + station)->findChildren<QPushButton *>(QStringLiteral("foundPrinter")))
                chips << chip->text();
            QCOMPARE(chips, found);
        }
        QVERIFY(!saveScreen(&screen, QStringLiteral("printer_settings_scan_subnet")).isEmpty());
        // The chip is picked by its text and not by its place, as the order can differ from run to
        // run. It is the one for .20, so a chip that saved some other address would be noticed.
        QPushButton *chip = nullptr;
        for (QPushButton *c : named<QWidget>(&screen, QStringLiteral("station_bepNong"))->findChildren<QPushButton *>(QStringLiteral("foundPrinter")))
            if (c->text() == QStringLiteral("127.77.0.20")) chip = c;
        PRESS(chip);
        QTRY_COMPARE(r.c().read(printerSettingsProvider).bepNong.name, QStringLiteral("127.77.0.20"));
        QCOMPARE(r.c().read(printerSettingsProvider).cashier.name, QString());
    }

    // Without an own address the scan ends at once, with no "nothing found" line.
    void scanWithoutAnAddressEndsAtOnce() {
        Root r;
        r.scanFrom({}, ThermalPrinterService::kDefaultPort);
        r.networkStations({QStringLiteral("cashier")});
        PrinterSettingsScreen screen(r.c());
        screen.resize(1000, 900);
        screen.show();
        PRESS(named<QPushButton>(&screen, QStringLiteral("scanButton")));
        QTRY_VERIFY(!screen.isScanning());
        // The progress stays at 0.0 and does not jump to 1.0 as after a finished scan, since no
        // address was probed.
        QCOMPARE(screen.scanProgress(), 0.0);
        QVERIFY(screen.discoveredAddresses().isEmpty());
        QVERIFY(!named<QLabel>(&screen, QStringLiteral("scanNone")));
    }

    // Through a private CUPS scheduler (one per process: the CUPS library keeps its first
    // server): the printers tab's slip on an "MV-" queue goes out as ESC/POS raster; a station's
    // system test page reaches the queue "Kitchen" as an A4 PDF with its four lines; a disabled
    // queue refuses the next one, which opens the connection dialog.
    void testPrintsThroughPrivateCups() {
        CupsScheduler cups;
        // An empty string means that the scheduler is running; otherwise it holds the reason. A
        // machine without CUPS thus skips the test instead of failing it.
        const QString why = cups.start();
        if (!why.isEmpty()) QSKIP(qPrintable(why));
        PrinterEmulator emulator;
        QVERIFY(emulator.start());
        // Both queues lead to the same emulator, and as raw queues they pass the data on
        // unfiltered. What the emulator receives is therefore what the application sent.
        QVERIFY(cups.addRawQueue(QStringLiteral("Kitchen"), CupsScheduler::emulatorUri(emulator.port())));
        QVERIFY(cups.addRawQueue(QStringLiteral("MV-Bill"), CupsScheduler::emulatorUri(emulator.port())));
        Root r;
        // Takes the place of the fake list that Root installs, and comes after the scheduler has
        // started, so the CUPS library's first contact is with the private server.
        r.c().set(systemPrintersProvider, std::shared_ptr<SystemPrinters>(std::make_shared<CupsSystemPrinters>()));
        {
            PrintRulesScreen rules(r.c());
            rules.resize(720, 1400);
            rules.show();
            PrintSetup setup;
            PrinterEntry queue;
            queue.id = QStringLiteral("mv");
            queue.name = QStringLiteral("Bill MV");
            queue.kind = PrinterKind::system;
            queue.address = QStringLiteral("MV-Bill");
            setup.printers.push_back(queue);
            rules.update(setup);
            PRESS(named<QPushButton>(shownTab(&rules), QStringLiteral("printerTest")));
            QTRY_COMPARE_WITH_TIMEOUT(snackText(&rules), QStringLiteral("Đã gửi phiếu in thử tới \"Bill MV\"."), 30000);
            QVERIFY2(emulator.waitForEnded(1, 30000), qPrintable(cups.errorLog().right(2000)));
            const EscPosDocument slip = EscPosDocument::decode(emulator.connections().first().bytes);
            // An "MV-" queue gets the slip as printer commands carrying an image, so a raster
            // command with a real width has to be among the decoded bytes.
            QVERIFY(!slip.ofKind(EscPosCommand::Kind::Raster).isEmpty());
            QVERIFY(slip.ofKind(EscPosCommand::Kind::Raster).first().widthBytes > 0);
            QVERIFY(!emulator.savePng(0, QStringLiteral("print_rules_mv_slip")).isEmpty());
            // Clears the slip away, so that waiting for one ended connection further down can be
            // satisfied only by the station's test page.
            emulator.clear();
        }
        PrinterConfig cashier = r.c().read(printerSettingsProvider).cashier;
        cashier.type = QStringLiteral("system");
        cashier.name = QStringLiteral("Kitchen");
        auto saved = startTask(r.c().notifier(printerSettingsProvider).saveConfig(QStringLiteral("cashier"), cashier));
        QVERIFY(waitDone(saved));
        PrinterSettingsScreen screen(r.c());
        screen.resize(1000, 900);
        screen.show();
        PRESS(named<QPushButton>(&screen, QStringLiteral("testPrint")));
        QTRY_COMPARE_WITH_TIMEOUT(snackText(&screen), QStringLiteral("✅ Đã gửi lệnh in thử nghiệm."), 30000);
        QVERIFY2(emulator.waitForEnded(1, 30000), qPrintable(cups.errorLog().right(2000)));
        const QByteArray pdf = emulator.connections().first().bytes;
        // The other path through the same scheduler: a queue without the prefix receives the PDF
        // itself, which is opened again here to check its size and text.
        QVERIFY(pdf.startsWith("%PDF"));
        const RenderedPdf page(pdf);
        QVERIFY(page.ok());
        QVERIFY(qAbs(page.pageSize().width() * 25.4 / 72.0 - 210.0) < 0.5);
        for (const QString &line : {QStringLiteral("Melvora POS"), QStringLiteral("IN THỬ MÁY IN HỆ THỐNG"), QStringLiteral("Trạm: Thu ngân"),
                                    QStringLiteral("Máy in: Kitchen")})
            QVERIFY2(page.text().contains(line), qPrintable(page.text()));

        // The same button is pressed on the same station, so the queue's state is the only thing
        // that differs from the print that has just succeeded.
        QVERIFY(cups.disable(QStringLiteral("Kitchen")));
        PRESS(named<QPushButton>(&screen, QStringLiteral("testPrint")));
        QWidget *dialog = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((dialog = topDialog(&screen)), 30000);
        QCOMPARE(dialog->objectName(), QStringLiteral("printErrorDialog"));
        QCOMPARE(named<QLabel>(dialog, QStringLiteral("printErrorText"))->text(),
                 QStringLiteral("Máy in không nhận lệnh. Kiểm tra đúng tên máy in và máy đang bật."));
        QVERIFY(!saveScreen(screen.window(), QStringLiteral("printer_settings_queue_refused")).isEmpty());
        PRESS(named<QPushButton>(dialog, QStringLiteral("printErrorOk")));
    }

    // Below 480 the card's controls move under its texts.
    void printerCardRowsByWidth() {
        Root r;
        PrintRulesScreen screen(r.c());
        PrintSetup setup;
        setup.printers = {lanPrinter(QStringLiteral("p1"), QStringLiteral("Bill quầy"))};
        screen.update(setup);
        screen.show();
        // The limit is checked from both sides with one screen: at 480 px the switch stands beside
        // the texts, at 479 px below them.
        for (const auto &[width, below] : {std::pair{480, false}, std::pair{479, true}}) {
            screen.resize(width, 1400);
            settlePendingEvents();
            QWidget *card = named<QWidget>(shownTab(&screen), QStringLiteral("printerCard"));
            QWidget *toggle = named<QWidget>(card, QStringLiteral("printerOn"));
            QVERIFY(qobject_cast<ToggleSwitch *>(toggle));
            QWidget *subtitle = named<QWidget>(card, QStringLiteral("cardSubtitle"));
            const int toggleTop = toggle->mapTo(card, QPoint(0, 0)).y();
            const int subtitleBottom = subtitle->mapTo(card, QPoint(0, subtitle->height())).y();
            // Both heights are measured from the top of the card. The switch counts as below when
            // its top is at or past the lower edge of the subtitle, and this must be true at 479
            // px and false at 480 px.
            QCOMPARE(toggleTop >= subtitleBottom, below);
            QVERIFY(!saveScreen(&screen, QStringLiteral("print_rules_card_%1").arg(width)).isEmpty());
        }
    }

    // The IP being typed stays while another station's change redraws the screen.
    void typingInAnIpFieldWhileTheProfileChanges() {
        Root r;
        r.networkStations({QStringLiteral("cashier")});
        PrinterSettingsScreen screen(r.c());
        screen.resize(1000, 900);
        screen.show();
        screen.activateWindow();
        // Keyboard focus is given only within the active window, so without this wait hasFocus()
        // could stay false through no fault of the screen.
        QVERIFY(QTest::qWaitForWindowActive(&screen));
        auto *field = named<QLineEdit>(&screen, QStringLiteral("ipField"));
        field->setFocus();
        QTRY_VERIFY(field->hasFocus());
        QTest::keyClicks(field, QStringLiteral("192.168.1."));
        PrinterConfig kitchen = r.c().read(printerSettingsProvider).bepNong;
        kitchen.enabled = true;
        // The change is to the kitchen and not to the cashier whose address is being typed, so
        // there is no reason for the redraw to touch that text.
        auto saved = startTask(r.c().notifier(printerSettingsProvider).saveConfig(QStringLiteral("bepNong"), kitchen));
        QVERIFY(waitDone(saved));
        settlePendingEvents();
        // Looked up again because the redraw may have put a new field in place of the old one.
        // Focus, text and cursor all have to be carried over for typing to go on.
        field = named<QLineEdit>(&screen, QStringLiteral("ipField"));
        QVERIFY(field->hasFocus());
        QCOMPARE(field->text(), QStringLiteral("192.168.1."));
        // "192.168.1." has 10 characters, so the cursor is still at the end, and the 7 typed next
        // completes the address instead of landing somewhere inside it.
        QCOMPARE(field->cursorPosition(), 10);
        QTest::keyClicks(field, QStringLiteral("7"));
        QCOMPARE(field->text(), QStringLiteral("192.168.1.7"));
        // Typing alone does not save: the profile still has no address for the cashier, so the
        // text above lives in the field only.
        QCOMPARE(r.c().read(printerSettingsProvider).cashier.name, QString());
        QVERIFY(!saveScreen(&screen, QStringLiteral("printer_settings_typing")).isEmpty());
    }

    // "Thiết kế tem" opens the print design screen on its cup-label tab.
    void labelDesignOpensTheLabelTab() {
        Root r;
        AppNavigator nav;
        nav.resize(720, 1400);
        nav.pushPage(new PrintRulesScreen(r.c()), QStringLiteral("/print_rules"));
        nav.show();
        PRESS(named<QPushButton>(shownTab(nav.currentPage()), QStringLiteral("labelDesign")));
        QTRY_VERIFY(qobject_cast<PrintDesignScreen *>(nav.currentPage()));
        // Tab 3 is the last tab of the design screen, the one that designTabsFitTheWidth reaches
        // when it asks for 5.
        QCOMPARE(qobject_cast<PrintDesignScreen *>(nav.currentPage())->currentTab(), 3);
    }

    // A network printer that refuses the connection: the test ticket opens the connection dialog.
    void aRefusedTestTicketOpensTheDialog() {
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
        PRESS(named<QPushButton>(&screen, QStringLiteral("testPrint")));
        QWidget *dialog = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((dialog = topDialog(&screen)), 10000);
        QCOMPARE(dialog->objectName(), QStringLiteral("printErrorDialog"));
        QVERIFY(!named<QLabel>(dialog, QStringLiteral("printErrorText"))->text().isEmpty());
        // The printer refused before anything was accepted, so the dialog comes from the failed
        // connection and not from a ticket sent halfway.
        QVERIFY(emulator.connections().isEmpty());
        PRESS(named<QPushButton>(dialog, QStringLiteral("printErrorOk")));
        QTRY_VERIFY(!topDialog(&screen));
    }

    // A rules setup leaves only the switches, at most 720 wide, under the amber banner.
    void rulesModeHidesTheStations() {
        Root r;
        PrintSetup setup;
        PrintRule rule;
        rule.id = QStringLiteral("r");
        // One rule without any printer is enough for the setup not to be empty, and that is what
        // moves the screen into its rules mode.
        setup.rules.push_back(rule);
        // Stored before the screen is built, so the title, the banner and the missing station
        // cards are those of the first drawing.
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

// Supplies main() with a QApplication, which the widgets need, and runs the private slots. The
// generated moc file is included below because the class with Q_OBJECT is defined in this source
// and not in a header.
QTEST_MAIN(TestPrintScreens)
#include "test_print_screens.moc"
