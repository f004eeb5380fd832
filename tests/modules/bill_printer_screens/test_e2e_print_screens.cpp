// The printing screens of several complete sessions of one store in one process, against the
// local back end: the print-server card across two devices, the print rules saved by the owner,
// a manager, a waiter and an owner whose gateway is down, a save held in the transport, and the
// hub's reset by someone who may not store the store's templates, and a paid table's bill on the
// LAN printer the owner set up there.
#include <QApplication>
#include <QAbstractButton>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>
#include <QtTest>

#include "core/repositories/ban_repository.h"
#include "core/repositories/shared_preferences_settlement_operation_storage.h"
#include "core/providers/user_action_perms_provider.h"
#include "core/utils/canonical_json.h"
#include "modules/bill_printer/print_outputs.h"
#include "modules/bill_printer/print_server/checkout_receipt.h"
#include "modules/bill_printer/providers/printer_settings_provider.h"
#include "modules/bill_printer/screens/bill_designer_v2.h"
#include "modules/bill_printer/screens/bill_printer_hub.h"
#include "modules/bill_printer/screens/block_config_sheet.h"
#include "modules/bill_printer/screens/designer_controls.h"
#include "modules/bill_printer/providers/bill_template_provider.h"
#include "modules/bill_printer/screens/print_rules_screen.h"
#include "modules/bill_printer/screens/printer_settings_screen.h"
#include "modules/bill_printer/table_kitchen_copy.h"
#include "modules/bill_printer/table_receipt.h"
#include "modules/qr_order/services/settlement_operation_manager.h"
#include "modules/qr_order/services/table_checkout.h"
#include "core/services/vietqr_service.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/button_spinner.h"
#include "shared/widgets/snack_bar.h"
#include "tests/e2e/e2e_shop.h"
#include "tests/e2e/e2e_support.h"
#include "tests/support/pg/pg_fixture.h"
#include "tests/support/pg/pg_session.h"
#include "tests/support/printer/fake_system_printers.h"
#include "tests/support/printer/printer_emulator.h"
#include "tests/support/printer/qr_reader.h"
#include "tests/support/proxy/reply_dropping_proxy.h"
#include "tests/support/widgets/press.h"
#include "tests/support/widgets/save_screen.h"
#include "tests/modules/bill_printer/receipt_with_qr.h"
#include "tests/modules/bill_printer_screens/designer_gestures.h"
#include "tests/modules/bill_printer_screens/print_screen_lookup.h"
#include "tests/modules/bill_templates/holding_settings.h"
#include "tests/support/decimal_text.h"

using namespace e2e;

namespace {

// Runs real screens of several signed-in devices against one store and checks each action in two
// places: what the screen shows and what the store's settings row holds. device() builds an
// installation with its own container; a test puts screens on that container, edits, presses save
// and waits for the snack bar or a state change. Changes made on one device reach another through
// the back end, so those checks wait with the realtime timeout. The store is shared by the tests,
// which run in the order they are declared, so a row written by one is still there for the next.
const QString kProfileKey = QStringLiteral("mv_printer_profile_v2");
// Holds the device that has the print-server role. Tests look for the start of a device id in its
// text, and read an empty text once the role is released.
const QString kOwnerKey = QStringLiteral("mv_print_server_owner_v1");

// A missing label and an empty one both give an empty string, so a check that the label exists has
// to compare with some text.
QString labelText(QWidget *root, const QString &name) {
    auto *l = root->findChild<QLabel *>(name);
    return l ? l->text() : QString();
}

// Builds a setup with one printer and one rule aimed at it. The ids come from the name, in lower
// case without spaces: "Bill quầy" gives "billquầy" and "r_billquầy". Equal names therefore give
// equal setups, so a test can compare a screen with a newly built one.
PrintSetup setupWith(const QString &printerName) {
    PrintSetup s;
    PrinterEntry p;
    p.id = printerName.toLower().remove(u' ');
    p.name = printerName;
    p.kind = PrinterKind::lan;
    // The address is this machine; the port comes from the lanPort given to device().
    p.address = QStringLiteral("127.0.0.1");
    s.printers.push_back(p);
    PrintRule r;
    r.id = QStringLiteral("r_") + p.id;
    r.name = QStringLiteral("Hóa đơn");
    r.targets.push_back(PrintTarget{p.id, 1, std::nullopt});
    s.rules.push_back(r);
    return s;
}


// The designer of `device` in a window, once its template has loaded.
std::unique_ptr<QWidget> designerWindow(AppDevice &device) {
    // Returns as soon as the window is shown, so callers wait for shell() before they touch the
    // designer. The layout makes the designer a child of the window, which deletes it. Callers
    // declare the window after its device, so it is destroyed while the container still exists.
    auto window = std::make_unique<QWidget>();
    auto *column = new QVBoxLayout(window.get());
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(new BillDesignerV2(device.container()));
    window->resize(800, 900);
    window->show();
    return window;
}

BillDesignerV2 *designerIn(QWidget *window) { return window->findChild<BillDesignerV2 *>(); }

// Reduces a template to its block types in order, so a test can compare positions without knowing
// block ids.
QList<BillBlockType> typesOf(const BillBlockTemplate &tpl) {
    QList<BillBlockType> out;
    for (const BillBlock &b : tpl.blocks()) out << b.type();
    return out;
}

}  // namespace

// Holds the one store and the three accounts its tests sign in with. QtTest runs the slots in
// declaration order and the database is not reset between them: a test that needs a certain row
// writes it over the old one, and the last test deletes the print-server and profile rows it used.
// Each device gets its own id, which keeps the tests' installations apart.
class TestE2ePrintScreens : public QObject {
    Q_OBJECT

    Shop m_shop;
    // Filled in by m_shop.start() through the pointers passed in initTestCase().
    PgFixture::Account m_owner, m_manager, m_waiter;
    QString m_store;

    // Reads the row straight from the database, past the devices' own copies, so it shows what the
    // store holds even where a screen keeps an unsaved or refused edit. The tests take an empty
    // result to mean that nothing is stored.
    QString settingOf(const QString &key) {
        return m_shop.db->exec(QStringLiteral("SELECT value FROM app_settings WHERE store_id = $1 AND key = $2"), {m_store, key})
            .scalar()
            .toString();
    }

    // A signed-in installation whose device id and name are known, its print state loaded and
    // its permissions known; its LAN printers on `lanPort` when given.
    std::unique_ptr<AppDevice> device(const PgFixture::Account &who, const QString &deviceId, const QString &deviceName,
                                      HttpClientPtr transport = {}, QString baseUrl = {}, quint16 lanPort = 0,
                                      std::function<QDateTime()> deviceClock = {}) {
        // With a base URL the device talks to that address, such as a proxy in front of the
        // gateway, but still with the back end's own key.
        auto d = baseUrl.isEmpty() ? std::make_unique<AppDevice>(*m_shop.backend)
                                   : std::make_unique<AppDevice>(baseUrl, m_shop.backend->anonKey());
        // The id and the device's print state are written before start() and the sign-in, so the
        // printer settings find them when they load. The wait for currentDeviceId below confirms
        // that this id was taken up.
        d->prefs->setString(QStringLiteral("device_id"), deviceId);
        PrintDeviceState state;
        state.deviceName = deviceName;
        d->prefs->setString(PrinterSettingsNotifier::deviceSettingsKey(m_store, deviceId),
                            QString::fromUtf8(CanonicalJson::write(state.toMap())));
        d->start(std::move(transport));
        // These overrides go in before the sign-in and before printerSettingsProvider is first
        // read here, so nothing is built on the default port or clock.
        if (lanPort) d->container().set(lanPrinterPortProvider, lanPort);
        if (deviceClock) d->container().set(printServerDeviceClockProvider, std::move(deviceClock));
        // Fake system printers keep the result independent of the printers installed on the
        // machine that runs the test.
        d->container().set(systemPrintersProvider, std::shared_ptr<SystemPrinters>(std::make_shared<FakeSystemPrinters>()));
        auto in = startTask(d->signIn(who.phone, who.password));
        // Two things are asked of the finished sign-in: it must have produced a value, and that
        // value must itself be empty. A returned content counts as a failure. Failures give
        // nullptr because QVERIFY cannot be used in a function that returns a value; the callers
        // verify the pointer.
        if (!waitDone(in, kTaskTimeoutMs) || !in->value || *in->value) return nullptr;
        ProviderContainer &c = d->container();
        // Signing in does not mean the settings have arrived. Without this wait and the next, a
        // screen could be built before the device knows its id or the user's rights.
        if (!QTest::qWaitFor([&] { return c.read(printerSettingsProvider).currentDeviceId == deviceId; }, kTaskTimeoutMs)) return nullptr;
        if (!QTest::qWaitFor([&] { return c.read(userActionPermsProvider).hasValue(); }, kTaskTimeoutMs)) return nullptr;
        return d;
    }

private Q_SLOTS:
    void initTestCase() {
        installTheme();
        installPrinterSessionHooks();
        const QString store = QStringLiteral("Quán Hà");
        // People, stores and members are tied together by their names, so the texts must match
        // exactly between the lists. start() returns an error text, empty on success; when this
        // check fails, QtTest skips the test functions.
        const QString failed = m_shop.start({.people = {{QStringLiteral("Chủ Hà"), &m_owner},
                                                        {QStringLiteral("Quản lý Minh"), &m_manager},
                                                        {QStringLiteral("Phục vụ Lan"), &m_waiter}},
                                             .stores = {{QStringLiteral("Chủ Hà"), store}},
                                             .members = {{store, QStringLiteral("Quản lý Minh"), QStringLiteral("Quản lý")},
                                                         {store, QStringLiteral("Phục vụ Lan"), QStringLiteral("waiter")}},
                                             .logger = false,
                                             .device = false});
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        // The store's id exists only after start() has succeeded, and each settings query and
        // device depends on it.
        m_store = m_shop.store(store).id;
    }
    void cleanupTestCase() {
        m_shop.stop();
    }

    // A claims; B sees A and takes over after its question; A's card turns to B; B releases.
    void printServerCardAcrossTwoDevices() {
        // The ids differ in their first characters, so the owner row can be checked for "aaaa1111"
        // or "bbbb2222" without parsing it.
        auto a = device(m_owner, QStringLiteral("aaaa1111-0000-4000-8000-00000000000a"), QStringLiteral("Quầy A"));
        auto b = device(m_owner, QStringLiteral("bbbb2222-0000-4000-8000-00000000000b"), QStringLiteral("Quầy B"));
        QVERIFY(a && b);
        // Each screen reads its own device's container, so B has to learn of A's claim through the
        // back end. Being declared after the devices, the screens are destroyed before the
        // containers they use.
        PrinterSettingsScreen sa(a->container()), sb(b->container());
        for (PrinterSettingsScreen *s : {&sa, &sb}) {
            s->resize(800, 1200);
            s->show();
        }
        QTRY_VERIFY(sa.canManagePrintServer() && sb.canManagePrintServer());
        QCOMPARE(labelText(&sa, QStringLiteral("serverOwner")), QStringLiteral("Chưa có máy chủ in"));
        // Routing needs a device that prints for the others, so the switch stays disabled while
        // nobody holds the role; it is checked again after the claim.
        QVERIFY(!named<QAbstractButton>(&sa, QStringLiteral("serverRouting"))->isEnabled());
        QVERIFY(!saveScreen(&sa, QStringLiteral("print_server_card_none")).isEmpty());

        // The claim is followed through three places: the snack bar for the reply, the card's own
        // line, and the stored owner row.
        PRESS(named<QPushButton>(&sa, QStringLiteral("serverClaim")));
        QTRY_COMPARE_WITH_TIMEOUT(snackText(&sa), QStringLiteral("Đã thiết lập thiết bị này làm Máy chủ in!"), kTaskTimeoutMs);
        QTRY_COMPARE(labelText(&sa, QStringLiteral("serverThisDevice")), QStringLiteral("LÀ MÁY CHỦ IN"));
        QVERIFY(named<QPushButton>(&sa, QStringLiteral("serverRelease")));
        QVERIFY(named<QAbstractButton>(&sa, QStringLiteral("serverRouting"))->isEnabled());
        QVERIFY(settingOf(kOwnerKey).contains(QStringLiteral("aaaa1111")));
        QVERIFY(!saveScreen(&sa, QStringLiteral("print_server_card_owner")).isEmpty());

        // The line joins the device name given to device() with the platform in brackets. B did
        // nothing itself, hence the realtime timeout.
        QTRY_COMPARE_WITH_TIMEOUT(labelText(&sb, QStringLiteral("serverOwner")), QStringLiteral("Quầy A (WINDOWS)"), kRealtimeTimeoutMs);
        QCOMPARE(labelText(&sb, QStringLiteral("serverThisDevice")), QStringLiteral("Không phải máy chủ in"));
        QVERIFY(!saveScreen(&sb, QStringLiteral("print_server_card_other")).isEmpty());
        // "Hủy" asks nothing of the back end.
        const QString beforeCancel = settingOf(kOwnerKey);
        PRESS(named<QPushButton>(&sb, QStringLiteral("serverTakeOver")));
        QWidget *dialog = nullptr;
        // The dialog is polled for, because it need not be open yet when the press returns.
        QTRY_VERIFY((dialog = topDialog(&sb)));
        QCOMPARE(dialog->objectName(), QStringLiteral("serverTakeOverDialog"));
        bool asked = false;
        // The question is looked for among the dialog's labels by its full text, which names the
        // present owner first and the new one second.
        for (QLabel *l : dialog->findChildren<QLabel *>())
            asked = asked || l->text() == QStringLiteral("Bạn có chắc chắn muốn chuyển vai trò Máy chủ In từ \"Quầy A\" sang \"Quầy B\" không?");
        QVERIFY(asked);
        QVERIFY(!saveScreen(sb.window(), QStringLiteral("print_server_takeover_dialog")).isEmpty());
        PRESS(named<QPushButton>(dialog, QStringLiteral("serverTakeOverDialogNo")));
        QTRY_VERIFY(!topDialog(&sb));
        // Gives work queued by the button a chance to run before the row is compared; a comparison
        // right after the press could pass too early.
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
        QCOMPARE(settingOf(kOwnerKey), beforeCancel);
        QCOMPARE(labelText(&sb, QStringLiteral("serverThisDevice")), QStringLiteral("Không phải máy chủ in"));

        // The same question again, this time answered with yes. The dialog pointer is fetched anew
        // because the first dialog has closed.
        PRESS(named<QPushButton>(&sb, QStringLiteral("serverTakeOver")));
        QTRY_VERIFY((dialog = topDialog(&sb)));
        PRESS(named<QPushButton>(dialog, QStringLiteral("serverTakeOverDialogYes")));
        QTRY_COMPARE_WITH_TIMEOUT(snackText(&sb), QStringLiteral("Đã chuyển thành công Máy chủ in sang thiết bị này!"), kTaskTimeoutMs);
        QTRY_COMPARE(labelText(&sb, QStringLiteral("serverThisDevice")), QStringLiteral("LÀ MÁY CHỦ IN"));
        QVERIFY(settingOf(kOwnerKey).contains(QStringLiteral("bbbb2222")));
        // A lost the role without doing anything: its card has to follow the delivered row, and
        // its button must now offer to take the role back.
        QTRY_COMPARE_WITH_TIMEOUT(labelText(&sa, QStringLiteral("serverOwner")), QStringLiteral("Quầy B (WINDOWS)"), kRealtimeTimeoutMs);
        QTRY_COMPARE(labelText(&sa, QStringLiteral("serverThisDevice")), QStringLiteral("Không phải máy chủ in"));
        QVERIFY(named<QPushButton>(&sa, QStringLiteral("serverTakeOver")));

        PRESS(named<QPushButton>(&sb, QStringLiteral("serverRelease")));
        QTRY_COMPARE_WITH_TIMEOUT(snackText(&sb), QStringLiteral("Đã dừng vai trò Máy chủ in của thiết bị này."), kTaskTimeoutMs);
        QTRY_COMPARE(labelText(&sb, QStringLiteral("serverOwner")), QStringLiteral("Chưa có máy chủ in"));
        QVERIFY(named<QPushButton>(&sb, QStringLiteral("serverClaim")));
        // Releasing leaves no owner text in the store, and that is what returns both cards to
        // their first state.
        QVERIFY(settingOf(kOwnerKey).isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(labelText(&sa, QStringLiteral("serverOwner")), QStringLiteral("Chưa có máy chủ in"), kRealtimeTimeoutMs);
    }

    // A waiter without the right sees both lines, a disabled switch and the red note only.
    void printServerCardWithoutTheRight() {
        auto w = device(m_waiter, QStringLiteral("cccc3333-0000-4000-8000-00000000000c"), QStringLiteral("Máy phục vụ"));
        QVERIFY(w);
        PrinterSettingsScreen s(w->container());
        s.resize(800, 1200);
        s.show();
        // No waiting is needed here: device() returned after the permissions were known, so a
        // false is the real answer and not one still loading.
        QVERIFY(!s.canManagePrintServer());
        QCOMPARE(labelText(&s, QStringLiteral("serverNoRight")),
                 QStringLiteral("Bạn không có quyền quản lý máy chủ in (printer.manage_server)."));
        QVERIFY(!named<QAbstractButton>(&s, QStringLiteral("serverRouting"))->isEnabled());
        // The three action buttons must not exist at all, while the routing switch is present but
        // disabled.
        for (const QString &button : {QStringLiteral("serverClaim"), QStringLiteral("serverRelease"), QStringLiteral("serverTakeOver")})
            QVERIFY(!named<QPushButton>(&s, button));
        // Asks just that the line is filled, so the check holds whoever has the role at this
        // point.
        QVERIFY(!labelText(&s, QStringLiteral("serverOwner")).isEmpty());
        QVERIFY(!saveScreen(&s, QStringLiteral("print_server_card_no_right")).isEmpty());
    }

    // The owner's save reaches the other device's clean rules screen; a manager's stays on the
    // device until the next delivery; a waiter's is refused and kept.
    void rulesSavedBySeveralSessions() {
        // Four devices are open at once, so each save can be judged both on the device that made
        // it and on those that merely receive it.
        auto owner = device(m_owner, QStringLiteral("dddd4444-0000-4000-8000-00000000000d"), QStringLiteral("Quầy chủ"));
        auto other = device(m_owner, QStringLiteral("eeee5555-0000-4000-8000-00000000000e"), QStringLiteral("Quầy hai"));
        auto manager = device(m_manager, QStringLiteral("ffff6666-0000-4000-8000-00000000000f"), QStringLiteral("Máy quản lý"));
        auto waiter = device(m_waiter, QStringLiteral("abab7777-0000-4000-8000-0000000000ab"), QStringLiteral("Máy phục vụ"));
        QVERIFY(owner && other && manager && waiter);
        PrintRulesScreen ro(owner->container()), rother(other->container()), rm(manager->container()), rw(waiter->container());
        for (PrintRulesScreen *s : {&ro, &rother, &rm, &rw}) {
            s->resize(720, 900);
            s->show();
        }
        const PrintSetup stored = setupWith(QStringLiteral("Bill quầy"));
        // update() changes the working copy and marks it unsaved; nothing reaches the store before
        // the button is pressed.
        ro.update(stored);
        // "Lưu" with a save icon; while it saves a 16 px ring stands in the icon's place and the
        // button is disabled.
        auto *save = named<QPushButton>(&ro, QStringLiteral("rulesSave"));
        QCOMPARE(save->text(), QStringLiteral("Lưu"));
        QVERIFY(!save->icon().isNull());
        QVERIFY(!ButtonSpinner::isBusy(save));
        PRESS(save);
        // The busy look has to be read here, before the wait for isDirty() below, because it is
        // gone once the save ends.
        QVERIFY(ro.isSaving());
        QVERIFY(!save->isEnabled());
        QCOMPARE(save->text(), QStringLiteral("Lưu"));
        QVERIFY(ButtonSpinner::isBusy(save));
        QCOMPARE(save->findChild<ButtonSpinner *>()->size(), QSize(16, 16));
        QVERIFY(!saveScreen(&ro, QStringLiteral("print_rules_saving")).isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(!ro.isDirty(), kTaskTimeoutMs);
        QVERIFY(!ButtonSpinner::isBusy(save));
        QCOMPARE(snackText(&ro), QStringLiteral("Đã lưu thiết lập in"));
        QVERIFY(settingOf(kProfileKey).contains(QStringLiteral("Bill quầy")));
        // This screen has no edits of its own, so it takes the delivered setup at once. The (1)
        // counts the single printer made by setupWith().
        QTRY_COMPARE_WITH_TIMEOUT(rother.tabBar()->tabText(0), QStringLiteral("Máy in (1)"), kRealtimeTimeoutMs);
        QCOMPARE(rother.workingSetup(), stored);
        QVERIFY(!rother.isDirty());
        // Both devices' hubs tell how the store prints now.
        for (AppDevice *d : {owner.get(), other.get()}) {
            // Each hub lives for one round of the loop and reads its own device's container, so
            // the second round proves that the delivery reached the other device too.
            BillPrinterHub hub(d->container());
            hub.resize(700, 1000);
            hub.show();
            QTRY_VERIFY(!hub.statusLines().isEmpty());
            QCOMPARE(hub.statusLines().first(), QStringLiteral("Đang in theo: Máy In & Luật In – 1 máy in, 1 luật"));
        }
        QVERIFY(!saveScreen(&rother, QStringLiteral("print_rules_live")).isEmpty());

        // The manager's device must hold the owner's setup before it is edited. Otherwise a late
        // delivery could replace the edit and the checks below would fail for the wrong reason.
        QTRY_COMPARE_WITH_TIMEOUT(manager->container().read(printerSettingsProvider).printSetup, stored, kRealtimeTimeoutMs);
        // The row as the owner left it. It is compared again after the manager's save and after
        // the waiter's, neither of which may change it.
        const QString storeRow = settingOf(kProfileKey);
        rm.update(setupWith(QStringLiteral("Máy quản lý")));
        PRESS(named<QPushButton>(&rm, QStringLiteral("rulesSave")));
        // The manager's save clears the unsaved mark although the store refuses it: the setup is
        // in use on this device, and the warning says that it is temporary.
        QTRY_VERIFY_WITH_TIMEOUT(!rm.isDirty(), kTaskTimeoutMs);
        QCOMPARE(snackText(&rm), QStringLiteral("Chỉ chủ quán lưu được thiết lập in cho cả quán. Thay đổi chỉ dùng tạm trên máy này."));
        QCOMPARE(settingOf(kProfileKey), storeRow);
        QCOMPARE(rm.workingSetup(), setupWith(QStringLiteral("Máy quản lý")));
        // The next delivery of the store's rows brings the store's setup back.
        QVERIFY(m_shop.db->exec(QStringLiteral("INSERT INTO app_settings (store_id, key, value) VALUES ($1, 'mv_touch', '1')"), {m_store}).ok);
        QTRY_COMPARE_WITH_TIMEOUT(manager->container().read(printerSettingsProvider).printSetup, stored, kRealtimeTimeoutMs);
        // The screen had nothing unsaved after its save, so it follows the delivery and drops the
        // manager's setup.
        QCOMPARE(rm.workingSetup(), stored);

        const PrintSetup refused = setupWith(QStringLiteral("Máy phục vụ"));
        rw.update(refused);
        PRESS(named<QPushButton>(&rw, QStringLiteral("rulesSave")));
        // A refused save leaves the screen dirty, so waiting for isDirty() to clear would time
        // out. The end is recognised by the saving flag and the snack bar together.
        QTRY_VERIFY_WITH_TIMEOUT(!rw.isSaving() && SnackBar::current(&rw), kTaskTimeoutMs);
        QCOMPARE(snackText(&rw), QStringLiteral("Bạn không có quyền lưu thiết lập in."));
        QCOMPARE(SnackBar::current(&rw)->kind(), SnackBar::Kind::Error);
        QVERIFY(rw.isDirty());
        // The refused setup stays on screen for the waiter, while the store's row is still the
        // owner's.
        QCOMPARE(rw.workingSetup(), refused);
        QCOMPARE(settingOf(kProfileKey), storeRow);
    }

    // An edit made while the save waits in the transport is not lost when the save ends.
    void anEditDuringAHeldSaveStaysDirty() {
        // The gate wraps a real HTTP client and holds nothing yet, so the sign-in and the loading
        // inside device() go through as usual.
        auto gate = std::make_shared<HoldingSettings>(std::make_shared<QtHttpClient>());
        auto owner = device(m_owner, QStringLiteral("acac8888-0000-4000-8000-0000000000ac"), QStringLiteral("Quầy chủ"), gate);
        QVERIFY(owner);
        PrintRulesScreen screen(owner->container());
        screen.resize(720, 900);
        screen.show();
        screen.update(setupWith(QStringLiteral("Lần một")));
        // Switched on just before the press, so the write that gets held is the save itself.
        gate->holdWrites = true;
        PRESS(named<QPushButton>(&screen, QStringLiteral("rulesSave")));
        // One held write means the save has left the screen but has not reached the store. That is
        // the moment at which the next edit has to be made.
        QTRY_COMPARE_WITH_TIMEOUT(gate->held(), 1, kTaskTimeoutMs);
        QVERIFY(screen.isSaving());
        const PrintSetup later = setupWith(QStringLiteral("Lần hai"));
        screen.update(later);
        gate->release();
        QTRY_VERIFY_WITH_TIMEOUT(!screen.isSaving(), kTaskTimeoutMs);
        // The finished save covered "Lần một" while the screen now holds "Lần hai". Clearing the
        // mark here would make the second setup look stored when the database has the first.
        QVERIFY(screen.isDirty());
        QCOMPARE(screen.workingSetup(), later);
        QVERIFY(settingOf(kProfileKey).contains(QStringLiteral("Lần một")));
        QVERIFY(!saveScreen(&screen, QStringLiteral("print_rules_edit_during_save")).isEmpty());
    }

    // The store's templates are the owner's to save: a manager's hub offers neither the designer
    // nor the reset, while the stations and the print rules (the print server's controls) stay.
    void aManagersHubOffersNoTemplateSave() {
        auto manager = device(m_manager, QStringLiteral("adad9999-0000-4000-8000-0000000000ad"), QStringLiteral("Máy quản lý"));
        QVERIFY(manager);
        BillPrinterHub hub(manager->container());
        hub.resize(700, 1000);
        hub.show();
        // The status lines are filled once the settings have been read, so the cards are judged
        // after that.
        QTRY_VERIFY_WITH_TIMEOUT(!hub.statusLines().isEmpty(), kTaskTimeoutMs);
        // The two are withheld differently: the design card is not created at all, while the reset
        // button exists and is hidden.
        QVERIFY(!hub.findChild<QWidget *>(QStringLiteral("hubCardDesign")));
        QVERIFY(!named<QPushButton>(&hub, QStringLiteral("hubReset"))->isVisible());
        QVERIFY(named<QWidget>(&hub, QStringLiteral("hubCardStations"))->isVisible());
        QVERIFY(named<QWidget>(&hub, QStringLiteral("hubCardRules"))->isVisible());
        QVERIFY(!saveScreen(&hub, QStringLiteral("print_hub_manager")).isEmpty());
    }

    // The owner adds the LAN printer and the receipt rule and saves; a table paid on this device
    // comes out on that printer, its transfer code holding the bill's number and total.
    void aPaidBillPrintsOnTheSavedLanPrinter() {
        PrinterEmulator printer;
        // The emulator has to listen before the device is built, because its port is handed to
        // device() below.
        QVERIFY(printer.start());
        // The receipt template and the shop name are in the store before the device starts, so it
        // loads both. The upsert replaces a row that already exists under the same key.
        for (const auto &[key, value] : {std::pair{BillBlockTemplate::kSettingsKey, receiptWithQr()},
                                         std::pair{QStringLiteral("shop_name"), QStringLiteral("Cơm Quán Hà")}})
            QVERIFY(m_shop.db->exec(QStringLiteral("INSERT INTO app_settings (store_id, key, value) VALUES ($1, $2, $3) "
                                              "ON CONFLICT (store_id, key) DO UPDATE SET value = EXCLUDED.value"),
                               {m_store, key, value})
                        .ok);
        auto owner = device(m_owner, QStringLiteral("afaf1212-0000-4000-8000-0000000000af"), QStringLiteral("Quầy thu ngân"), {}, {},
                            printer.port());
        QVERIFY(owner);
        ProviderContainer &c = owner->container();
        PrintRulesScreen rules(c);
        rules.resize(720, 900);
        rules.show();
        const PrintSetup setup = setupWith(QStringLiteral("Máy in quầy"));
        rules.update(setup);
        PRESS(named<QPushButton>(&rules, QStringLiteral("rulesSave")));
        QTRY_VERIFY_WITH_TIMEOUT(!rules.isDirty(), kTaskTimeoutMs);
        QCOMPARE(snackText(&rules), QStringLiteral("Đã lưu thiết lập in"));
        // The checkout below reads its printers from this provider, so the saved setup must have
        // arrived there first.
        QTRY_COMPARE_WITH_TIMEOUT(c.read(printerSettingsProvider).printSetup, setup, kRealtimeTimeoutMs);

        // An open table with one sent dish.
        const QString zone = m_shop.db->exec(QStringLiteral("INSERT INTO ban_zones (store_id, name) VALUES ($1, 'Sân') RETURNING id::text"), {m_store})
                                 .scalar()
                                 .toString();
        const QString product = m_shop.db->exec(QStringLiteral("INSERT INTO products (store_id, name, sell_price) VALUES ($1, 'Cơm gà', 65000) "
                                                          "RETURNING id::text"),
                                           {m_store})
                                    .scalar()
                                    .toString();
        const QString table = m_shop.db->exec(QStringLiteral("INSERT INTO ban_dining_tables (store_id, zone_id, name) VALUES ($1, $2, 'Bàn 7') "
                                                        "RETURNING id::text"),
                                         {m_store, zone})
                                  .scalar()
                                  .toString();
        const QString session = m_shop.db->exec(QStringLiteral("INSERT INTO ban_sessions (store_id, table_id) VALUES ($1, $2) RETURNING id::text"),
                                           {m_store, table})
                                    .scalar()
                                    .toString();
        // Two portions at 65000 make a subtotal of 130000. The checkout amount, the settlement's
        // total and the amount in the printed code have to agree with it.
        QVERIFY(m_shop.db->exec(QStringLiteral("INSERT INTO ban_session_items (store_id, session_id, product_id, product_name, unit_price, "
                                          "quantity, subtotal, kitchen_status) VALUES ($1, $2, $3, 'Cơm gà', 65000, 2, 130000, 'da_gui')"),
                           {m_store, session, product})
                    .ok);

        // The checkout's own objects settle it; the receipt goes as the checkout flow sends it.
        auto repo = std::make_shared<BanRepository>(owner->services());
        // The lines are read back through the repository, so the checkout and the receipt work on
        // the same models and not on values typed in here.
        auto read = startTask(repo->_querySessionItems(session));
        QVERIFY(waitDone(read, kTaskTimeoutMs) && !read->error && read->value);
        const QList<BanSessionItemModel> lines = *read->value;
        QCOMPARE(lines.size(), 1);
        auto storage = std::make_shared<SharedPreferencesSettlementOperationStorage>(owner->services().preferencesPtr());
        // The lambda keeps a plain pointer to the device's services. It stays valid because the
        // owner device is declared first and outlives the checkout.
        AppServices *root = &owner->services();
        TableCheckout checkout(repo, std::make_shared<SettlementOperationManager>(storage),
                               [root] { return StoreAuthService::getStoreInfo(root->preferencesPtr()); });
        // A copy of the state at this moment: the receipt is started from it, whatever the
        // provider receives afterwards.
        const StationPrintersState printState = c.read(printerSettingsProvider);
        CheckoutIntent cash;
        cash.amountBeforeSurcharge = 130000;
        auto paid = startTask(checkout.checkout(session, QStringLiteral("Bàn 7"), cash, lines));
        // The task must first have produced an outcome, and the outcome must then say Settled; if
        // it does not, the checkout's own error text is printed.
        QVERIFY(waitDone(paid, kTaskTimeoutMs) && paid->value);
        QVERIFY2(paid->value->status == CheckoutOutcome::Status::Settled, qPrintable(paid->value->error));
        // The name passed in must not end up on this bill: the store has its own shop_name, and
        // the payload is checked for that further down.
        auto shop = startTask(readShopIdentity(&c, QStringLiteral("MELVORA POS")));
        QVERIFY(waitDone(shop, kTaskTimeoutMs) && shop->value);
        TableReceiptInput input;
        input.storeId = m_store;
        input.tableName = QStringLiteral("Bàn 7");
        input.sessionId = session;
        input.lines = lines;
        // The bill number and the total come from the settlement's details, which is how the
        // printed code can name this very payment.
        input.settlement = paid->value->details;
        input.paymentMethod = cash.paymentMethod;
        input.shopName = shop->value->name;
        const bool ownerActive = c.notifier(printerSettingsProvider).hasLivePrintServerOwner();
        const std::shared_ptr<TableReceipt> receipt = TableReceipt::start(printState, ownerActive, input, TableReceipt::devicePrinters(&c));
        // start() can return nothing, so the pointer is checked before its watchdog is used.
        QVERIFY(receipt);
        QTRY_COMPARE_WITH_TIMEOUT(receipt->watchdog().status(), BillPrintStatus::printed, kTaskTimeoutMs);

        // What reached the printer: one raster receipt, cut once, whose code names this bill.
        QTRY_VERIFY_WITH_TIMEOUT(printer.endedCount() == printer.connections().size() && printer.endedCount() >= 1, kTaskTimeoutMs);
        // A connection that carried no raster image is not a receipt and is left out of the count.
        // Exactly one may remain, or the customer would get the bill twice.
        QList<int> receipts;
        for (int i = 0; i < printer.connections().size(); ++i)
            if (!printer.document(i).ofKind(EscPosCommand::Kind::Raster).isEmpty()) receipts << i;
        QCOMPARE(receipts.size(), 1);
        QCOMPARE(printer.document(receipts.first()).cutCount(), 1);
        const QString png = printer.savePng(receipts.first(), QStringLiteral("print_rules_paid_bill_paper"));
        QVERIFY(!png.isEmpty());
        const QString number = paid->value->details.receiptLabel();
        QVERIFY(!number.isEmpty());
        QCOMPARE(paid->value->details.total, Decimal(130000));
        // The codes are read from the image of the printed paper, so the raster itself is tested
        // and not just the data behind it. Comparing whole lists also rules out a second code.
        QCOMPARE(readQrCodes(QImage(png)), QStringList{VietQrService::generateUrl(QStringLiteral("NGUYEN VAN A"), QStringLiteral("0123456789"),
                                                                                  number, 130000, QStringLiteral("970436"))});
        // The payload is the bill as data, which shows the shop name, the dish and the total
        // independently of how they were drawn.
        const BillData &bill = receipt->payload();
        QCOMPARE(bill.shopName, QStringLiteral("Cơm Quán Hà"));
        QCOMPARE(bill.items.size(), 1);
        QCOMPARE(bill.items.first().name, QStringLiteral("Cơm gà"));
        QCOMPARE(bill.total, dong(130000));

        // "IN LẠI BILL" prints this bill again on this device, although the settlement's receipt
        // has already been printed once.
        const int before = printer.connections().size();
        auto reprint = startTask(receipt->reprintBill());
        QVERIFY(waitDone(reprint, kTaskTimeoutMs) && !reprint->error);
        QCOMPARE(receipt->watchdog().status(), BillPrintStatus::printed);
        // Asking for more connections than before matters here: the earlier ones have already
        // ended, so the first condition alone would hold before the reprint arrives.
        QTRY_VERIFY_WITH_TIMEOUT(printer.endedCount() == printer.connections().size() && printer.connections().size() > before,
                                 kTaskTimeoutMs);
        QList<int> reprinted;
        for (int i = before; i < printer.connections().size(); ++i)
            if (!printer.document(i).ofKind(EscPosCommand::Kind::Raster).isEmpty()) reprinted << i;
        QCOMPARE(reprinted.size(), 1);
        // The reprint must carry the same code as the first paper. A new number or amount would
        // ask the customer for a different payment.
        QCOMPARE(readQrCodes(QImage(printer.savePng(reprinted.first(), QStringLiteral("print_rules_reprinted_bill_paper")))),
                 readQrCodes(QImage(png)));
    }

    // With the gateway stopped the owner keeps the copy; "Lưu" after the restart stores it.
    void anOwnerOfflineKeepsTheCopy() {
        // The gateway listens elsewhere after its restart: the device reaches it through a proxy.
        ReplyDroppingProxy proxy(m_shop.backend->port());
        // The device keeps the base URL it was built with, so the proxy's address must stay the
        // same while the port behind it changes.
        QVERIFY(proxy.start());
        auto owner = device(m_owner, QStringLiteral("aeae0000-0000-4000-8000-0000000000ae"), QStringLiteral("Quầy chủ"), {},
                            proxy.baseUrl());
        QVERIFY(owner);
        PrintRulesScreen screen(owner->container());
        screen.resize(720, 900);
        screen.show();
        const PrintSetup offline = setupWith(QStringLiteral("Máy lúc mất mạng"));
        screen.update(offline);
        // Stopped after the sign-in and the loading, so the save is the step that meets the dead
        // gateway.
        m_shop.backend->stop();
        PRESS(named<QPushButton>(&screen, QStringLiteral("rulesSave")));
        // The failed save leaves the setup unsaved, so its end is seen by the saving flag and the
        // snack bar and not by isDirty().
        QTRY_VERIFY_WITH_TIMEOUT(!screen.isSaving() && SnackBar::current(&screen), kTaskTimeoutMs);
        QCOMPARE(snackText(&screen), QStringLiteral("Chưa lưu được lên máy chủ: thiết lập chỉ có trên máy này. Bấm Lưu để thử lại."));
        QCOMPARE(SnackBar::current(&screen)->kind(), SnackBar::Kind::Error);
        QVERIFY(screen.isDirty());
        QCOMPARE(screen.workingSetup(), offline);
        QVERIFY(!saveScreen(&screen, QStringLiteral("print_rules_offline")).isEmpty());
        QVERIFY(m_shop.backend->restart());
        // Must follow restart(), which decides the new port, and come before the second press;
        // until then the proxy would still send requests to the old port.
        proxy.setUpstreamPort(m_shop.backend->port());
        // Pressed without a new edit: the kept working copy is what gets stored.
        PRESS(named<QPushButton>(&screen, QStringLiteral("rulesSave")));
        QTRY_VERIFY_WITH_TIMEOUT(!screen.isDirty(), kTaskTimeoutMs);
        QCOMPARE(snackText(&screen), QStringLiteral("Đã lưu thiết lập in"));
        QVERIFY(settingOf(kProfileKey).contains(QStringLiteral("Máy lúc mất mạng")));
    }

    // The owner drags "Lời cảm ơn" above "Tổng tiền", thickens a divider and saves: the store's row
    // holds that order, and its bytes come back the same through the canonical writer.
    void theOwnersReceiptDesignIsStoredForTheStore() {
        auto owner = device(m_owner, QStringLiteral("baba0000-0000-4000-8000-0000000000b1"), QStringLiteral("Quầy chủ"));
        QVERIFY(owner);
        auto window = designerWindow(*owner);
        BillDesignerV2 *designer = designerIn(window.get());
        // shell() gives nothing until the template has loaded, and there are no blocks to drag
        // before that.
        QTRY_VERIFY_WITH_TIMEOUT(designer->shell(), kTaskTimeoutMs);
        ProviderContainer &c = owner->container();
        dragAbove(designer, QStringLiteral("footer"), QStringLiteral("totals"));
        // The order is first checked in the provider's template, before the save, so a failed drag
        // is not mistaken for a failed save.
        const QList<BillBlockType> order = typesOf(*c.read(billTemplateProvider).valueOrNull());
        QVERIFY(order.indexOf(BillBlockType::footer) < order.indexOf(BillBlockType::totals));
        for (const BillBlock &b : c.read(billTemplateProvider).valueOrNull()->blocks())
            if (b.type() == BillBlockType::divider) {
                designer->openConfig(b.id());
                break;
            }
        settlePendingEvents();
        BlockConfigSheet *sheet = nullptr;
        // More than one sheet may be open in the window, so the wanted one is picked by the type
        // of its content.
        for (BottomSheetHost *h : BottomSheetHost::openHosts(window.get()))
            if (auto *s = qobject_cast<BlockConfigSheet *>(h->content())) sheet = s;
        QVERIFY(sheet);
        auto *thickness = sheet->findChild<DesignerSliderRow *>(QStringLiteral("configSlider_thickness"));
        thickness->slider()->setFocus();
        // End sends the handle to the slider's last step, the top of the thickness range, which
        // the saved row shows as 3.0.
        QTest::keyClick(thickness->slider(), Qt::Key_End);
        PRESS(sheet->doneButton());
        // The sheet has to be closed before the designer's own save button is pressed; the press
        // on the sheet's button does not store the template.
        QTRY_VERIFY(sheet->isClosed());
        PRESS(designer->saveButton());
        QTRY_COMPARE_WITH_TIMEOUT(snackText(window.get()), QStringLiteral("✅ Đã lưu thiết kế hoá đơn"), kTaskTimeoutMs);
        QVERIFY(!designer->isSaving());
        const QString row = settingOf(BillBlockTemplate::kSettingsKey);
        // The decimal is part of the expected text: a row holding 3 and not 3.0 would fail here.
        QVERIFY(row.contains(QStringLiteral("\"thickness\":3.0")));
        QVERIFY(row.indexOf(QStringLiteral("\"footer\"")) < row.indexOf(QStringLiteral("\"totals\"")));
        // Parsing the row and writing it again must give the same bytes. If it did not, loading
        // and saving an unchanged template would alter the store's row.
        QCOMPARE(QString::fromUtf8(CanonicalJson::write(BillBlockTemplate::fromJsonText(row).toJson())), row);
        QVERIFY(!saveScreen(window.get(), QStringLiteral("bill_designer_saved_for_store")).isEmpty());
    }

    // A manager's "Lưu" is refused by the store: said in red, the device copy kept.
    void aManagersReceiptSaveIsRefusedInRed() {
        auto manager = device(m_manager, QStringLiteral("bcbc0000-0000-4000-8000-0000000000b2"), QStringLiteral("Máy quản lý"));
        QVERIFY(manager);
        auto window = designerWindow(*manager);
        BillDesignerV2 *designer = designerIn(window.get());
        QTRY_VERIFY_WITH_TIMEOUT(designer->shell(), kTaskTimeoutMs);
        // The size is set on the provider, without the designer's controls. "58mm" then serves as
        // a marker to look for in the device's copy and in the store's row.
        manager->container().notifier(billTemplateProvider).setPaperSize(QStringLiteral("58mm"));
        PRESS(designer->saveButton());
        QTRY_COMPARE_WITH_TIMEOUT(snackText(window.get()), QStringLiteral("Chưa lưu được mẫu lên máy chủ: chỉ chủ quán lưu được mẫu in."),
                                  kTaskTimeoutMs);
        QCOMPARE(SnackBar::current(window.get())->kind(), SnackBar::Kind::Error);
        QVERIFY(!designer->isSaving());
        // The refusal concerns the store alone: the change is found in the device's preferences,
        // while the store's row must not contain it.
        QVERIFY(manager->prefs->getString(BillBlockTemplate::kDeviceKey).value_or(QString()).contains(QStringLiteral("\"58mm\"")));
        QVERIFY(!settingOf(BillBlockTemplate::kSettingsKey).contains(QStringLiteral("\"58mm\"")));
    }

    // With the gateway stopped "Lưu" says the store's copy failed; after the restart it stores it.
    void anOfflineReceiptSaveIsRetriedByLuu() {
        ReplyDroppingProxy proxy(m_shop.backend->port());
        QVERIFY(proxy.start());
        // As in the offline rules test, the device is given the proxy's address, which survives
        // the gateway's change of port.
        auto owner = device(m_owner, QStringLiteral("bdbd0000-0000-4000-8000-0000000000b3"), QStringLiteral("Quầy chủ"), {},
                            proxy.baseUrl());
        QVERIFY(owner);
        auto window = designerWindow(*owner);
        BillDesignerV2 *designer = designerIn(window.get());
        QTRY_VERIFY_WITH_TIMEOUT(designer->shell(), kTaskTimeoutMs);
        // The size is changed while the gateway still runs and the gateway is stopped after it, so
        // the save is what fails.
        owner->container().notifier(billTemplateProvider).setPaperSize(QStringLiteral("a5"));
        m_shop.backend->stop();
        PRESS(designer->saveButton());
        QTRY_VERIFY_WITH_TIMEOUT(!designer->isSaving() && SnackBar::current(window.get()), kTaskTimeoutMs);
        // Just the opening of the message is compared, because the reason after the colon depends
        // on how the connection failed.
        QVERIFY2(snackText(window.get()).startsWith(QStringLiteral("Chưa lưu được mẫu lên máy chủ: ")), qPrintable(snackText(window.get())));
        QVERIFY(m_shop.backend->restart());
        proxy.setUpstreamPort(m_shop.backend->port());
        // The same template is sent again without a new change, so the stored "a5" proves that the
        // failed save lost nothing.
        PRESS(designer->saveButton());
        QTRY_COMPARE_WITH_TIMEOUT(snackText(window.get()), QStringLiteral("✅ Đã lưu thiết kế hoá đơn"), kTaskTimeoutMs);
        QVERIFY(settingOf(BillBlockTemplate::kSettingsKey).contains(QStringLiteral("\"paper\":\"a5\"")));
    }
    // A standby print server whose clock runs 40 s fast: the owner's heartbeat of 20 s ago looks
    // a minute old on that clock, yet the device judges it on the back end's clock and leaves
    // the receipts and kitchen copies to the owner.
    void aStandbyWithAFastClockLeavesPrintingToTheOwner() {
        // Central routing is switched on in the stored profile before either device starts,
        // because it decides whether a designated device takes the role while loading.
        StationPrintersState routed;
        routed.centralPrintRoutingEnabled = true;
        QVERIFY(m_shop.db->exec(QStringLiteral("INSERT INTO app_settings (store_id, key, value) VALUES ($1, $2, $3) "
                                               "ON CONFLICT (store_id, key) DO UPDATE SET value = EXCLUDED.value"),
                                {m_store, kProfileKey, profileJson(routed, m_store)}).ok);
        auto a = device(m_owner, QStringLiteral("acac0000-0000-4000-8000-0000000000a6"), QStringLiteral("Quầy chính"));
        QVERIFY(a);
        // The first designated device of a routed store takes the role as it loads.
        QTRY_VERIFY_WITH_TIMEOUT(a->container().read(printerSettingsProvider).isCurrentDeviceOwner(), kTaskTimeoutMs);
        QVERIFY(settingOf(kOwnerKey).contains(QStringLiteral("acac0000")));
        a.reset();  // closed right after a heartbeat: its row stays as it was
        // In this mode PostgreSQL does not fire ordinary triggers for the session, so the
        // back-dated row is stored just as the update writes it. The setting belongs to the
        // connection and is put back right after.
        QVERIFY(m_shop.db->exec(QStringLiteral("SET session_replication_role = replica")).ok);
        // Exchanges the JSON text of last_seen_at inside the row and leaves the rest as it was.
        // to_json adds the quotes that the replaced text also had.
        QVERIFY(m_shop.db->exec(QStringLiteral("UPDATE app_settings SET value = replace(value, (value::json -> 'last_seen_at')::text, "
                                               "to_json(app.utc_iso(now() - interval '20 seconds'))::text) "
                                               "WHERE store_id = $1 AND key = $2"), {m_store, kOwnerKey}).ok);
        QVERIFY(m_shop.db->exec(QStringLiteral("SET session_replication_role = DEFAULT")).ok);

        // With the heartbeat 20 s old and this clock 40 s ahead, the owner appears 60 s silent to
        // this device.
        const auto fast = [] { return Clock::now().addSecs(40); };
        auto b = device(m_owner, QStringLiteral("bcbc0000-0000-4000-8000-0000000000b6"), QStringLiteral("Quầy phụ"), {}, {}, 0, fast);
        QVERIFY(b);
        ProviderContainer &c = b->container();
        // Until the owner row has been read, the device cannot tell a missing owner from a live
        // one, so the state is copied after this.
        QTRY_VERIFY_WITH_TIMEOUT(c.read(printerSettingsProvider).ownerState.has_value(), kTaskTimeoutMs);
        const StationPrintersState state = c.read(printerSettingsProvider);
        // The device is entitled to print for the store and still does not own the role. Both must
        // hold, or the refusal to print below would prove nothing about the clock.
        QVERIFY(state.isDesignatedPrintServerDevice());
        QVERIFY(!state.isCurrentDeviceOwner());
        QCOMPARE(state.ownerState->deviceId, QStringLiteral("acac0000-0000-4000-8000-0000000000a6"));
        // On the device's own clock the owner would be gone.
        QVERIFY(!hasActivePrintServerOwner(state.ownerState, PrintServerClock(fast)));
        // Asks the same question as the check above, but through the notifier, which allows for
        // the back end's time: there the heartbeat is about 20 s old and the owner counts as live.
        const bool live = c.notifier(printerSettingsProvider).hasLivePrintServerOwner();
        QVERIFY(live);
        // With a live owner the answer must be no; printing here as well would give the customer a
        // second receipt.
        QVERIFY(!shouldAutoPrintReceiptLocally(state.isDesignatedPrintServerDevice(), state.centralPrintRoutingEnabled,
                                               state.deviceHasBillRule(), live));
        // The owner row was left as it was: the standby did not take the role.
        QVERIFY(settingOf(kOwnerKey).contains(QStringLiteral("acac0000")));
        // The device is closed before the rows go, so it cannot answer the owner's disappearance
        // by claiming the role and writing the row again.
        b.reset();
        m_shop.db->exec(QStringLiteral("DELETE FROM app_settings WHERE store_id = $1 AND key IN ($2, $3)"), {m_store, kOwnerKey, kProfileKey});
    }
};

MELVORA_BACKEND_WIDGET_TEST_MAIN(TestE2ePrintScreens)
#include "test_e2e_print_screens.moc"
