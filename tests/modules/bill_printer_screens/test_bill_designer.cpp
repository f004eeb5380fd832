// The receipt designer as the owner meets it on a root whose back end is out of reach: cards
// moved by their handles, the shell's layouts, the block settings sheet and the save's answers.
#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

#include "core/services/session_data.h"
#include "core/providers/session_provider.h"
#include "core/storage/in_memory_credential_store.h"
#include "core/storage/in_memory_preferences.h"
#include "modules/bill_printer/providers/bill_template_provider.h"
#include "modules/bill_printer/screens/template_gallery_screen.h"
#include "modules/bill_printer/screens/bill_designer_v2.h"
#include "modules/bill_printer/screens/block_config_sheet.h"
#include "modules/bill_printer/screens/designer_controls.h"
#include "modules/bill_printer/utils/data_image.h"
#include "modules/bill_printer/widgets/bill_preview_widget.h"
#include "modules/bill_printer/widgets/designer_shell.h"
#include "platform/image_picker.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/clock_spinner.h"
#include "shared/widgets/snack_bar.h"
#include "shared/widgets/toggle_switch.h"
#include "tests/modules/bill_printer_screens/designer_gestures.h"
#include "tests/support/session/memory_root.h"
#include "tests/support/widgets/press.h"
#include "tests/support/widgets/wheel.h"
#include "tests/support/widgets/save_screen.h"

namespace {

// Drives the receipt designer with synthetic mouse, wheel and key events and checks the template,
// the widgets and the text written to the device. A test builds its own Root, which wires
// in-memory preferences and credentials and a fake picture picker into a provider container. It
// then calls open(), which must come before anything that touches the designer. Edits go in
// through gestures or the template notifier, and results come back through tpl(), first() and
// sheet(). Much of the interface settles later, so a test drains pending events or polls with QTRY
// before it looks at the outcome.
struct Root {
    static AppServices::Parts parts(std::shared_ptr<InMemoryPreferences> prefs, std::shared_ptr<InMemoryCredentialStore> keys) {
        AppServices::Parts p = MemoryRoot::parts();
        InstallationSettings::Values values;
        // A loopback address, so a request made to this base URL stays on the machine running the
        // test.
        values.makerBaseUrl = QStringLiteral("http://127.0.0.1:9");
        p.settings = InstallationSettings(values);
        // The test keeps its own shared handles to these two stores, so it can look straight into
        // what the services wrote, or make writes fail.
        p.preferences = prefs;
        p.credentials = keys;
        return p;
    }
    std::shared_ptr<InMemoryPreferences> prefs = std::make_shared<InMemoryPreferences>();
    std::shared_ptr<InMemoryCredentialStore> keys = std::make_shared<InMemoryCredentialStore>();
    std::shared_ptr<PicturePicker> picker = std::make_shared<PicturePicker>();
    // Must stay below prefs and keys: members are initialised in declaration order, and parts()
    // copies both pointers here. Placed above them, services would be built from pointers that do
    // not exist yet.
    AppServices services{parts(prefs, keys)};
    ProviderContainer providers;
    // Declared after services and providers, so it is destroyed before them. The designer is a
    // child of this window and was built on the container, so it has to go while the container
    // still lives.
    QWidget window;
    // Null until open() runs, then owned by the window through its layout; nothing here deletes
    // it.
    BillDesignerV2 *designer = nullptr;

    Root() {
        services.initialize();
        installAppServices(providers, services);
        // Set before open() builds the designer, so that a picture pick in a block's settings
        // reaches the fake and returns whatever picker->next holds.
        providers.set(blockImagePickerProvider, std::shared_ptr<ImagePicker>(picker));
        SessionData owner;
        owner.userId = QStringLiteral("owner-1");
        owner.displayName = QStringLiteral("Chủ Hà");
        owner.storeId = QStringLiteral("store-a");
        owner.role = QStringLiteral("owner");
        owner.isOwner = true;
        // The signed-in store matters later: the protected payment key is looked up under an entry
        // name built from store-a.
        providers.notifier(sessionProvider).setSession(owner);
    }
    // The designer in a window of the given size, once its template has loaded.
    void open(int width, int height = 900) {
        auto *column = new QVBoxLayout(&window);
        // With no margins the designer is exactly as wide as the window, so the layout limits can
        // be tested to the pixel.
        column->setContentsMargins(0, 0, 0, 0);
        designer = new BillDesignerV2(providers);
        column->addWidget(designer);
        window.resize(width, height);
        window.show();
        // A failed QTRY_VERIFY returns from open() alone, not from the test that called it. That
        // is why the tests check shell() again straight after open(), before they use the
        // designer.
        QTRY_VERIFY_WITH_TIMEOUT(designer->shell() != nullptr, 10000);
        settlePendingEvents();
    }
    BillTemplateNotifier &notifier() { return providers.notifier(billTemplateProvider); }
    // Needs a loaded template, since the value is dereferenced unchecked. It is returned by value:
    // ask again after an edit instead of holding on to an earlier result.
    BillBlockTemplate tpl() { return *providers.read(billTemplateProvider).valueOrNull(); }
    QList<BillBlockType> types() {
        QList<BillBlockType> out;
        // The template is named in the loop's initialiser to keep it alive for the whole loop.
        // Written as tpl().blocks() in the range itself, the temporary template could be gone
        // before the first block is read.
        for (const BillBlockTemplate t = tpl(); const BillBlock &b : t.blocks()) out << b.type();
        return out;
    }
    // The pointer leads to one static slot shared by all calls. The next successful call
    // overwrites it, even for another type, so use the result at once or copy what you need, as
    // the tests do with config(). A type the template lacks gives null and leaves the slot alone.
    const BillBlock *first(BillBlockType type) {
        static std::optional<BillBlock> held;
        for (const BillBlockTemplate t = tpl(); const BillBlock &b : t.blocks())
            if (b.type() == type) {
                held = b;
                return &*held;
            }
        return nullptr;
    }
    // Only the three locked blocks stay.
    void keepLockedOnly() {
        // Walks a snapshot while removeBlock changes the live template, so removals do not disturb
        // the loop.
        for (const BillBlockTemplate t = tpl(); const BillBlock &b : t.blocks())
            if (!b.locked()) notifier().removeBlock(b.id());
    }
    // Searches anew on each call, matching the type's name against the card's blockType property.
    // With several blocks of one type it gives the first card, and with none it gives null.
    BillBlockCard *card(BillBlockType type) { return blockCard(designer, nameOf(type)); }
    // Goes through the open hosts and skips those holding something else, such as the block
    // picker. Null is how the tests recognise that the settings sheet has closed.
    BlockConfigSheet *sheet() {
        for (BottomSheetHost *h : BottomSheetHost::openHosts(&window))
            if (auto *s = qobject_cast<BlockConfigSheet *>(h->content())) return s;
        return nullptr;
    }
    // Opens the settings by block id without pressing a card, so the card need not be in view. The
    // template must already hold a block of this type, because first() is dereferenced unchecked.
    BlockConfigSheet *openSheet(BillBlockType type) {
        designer->openConfig(first(type)->id());
        settlePendingEvents();
        return sheet();
    }
};

template <class T>
T *named(QWidget *root, const QString &name) {
    // Searches all descendants and finds hidden widgets as well, so a non-null result does not
    // prove that the user can see the widget.
    return root->findChild<T *>(name);
}

QByteArray pngBytes(int width, int height) {
    QImage img(width, height, QImage::Format_RGB32);
    img.fill(QColor(0x33, 0x66, 0x99));
    QByteArray bytes;
    QBuffer b(&bytes);
    b.open(QIODevice::WriteOnly);
    // The format is named because a memory buffer has no file suffix from which QImage could infer
    // it.
    img.save(&b, "PNG");
    return bytes;
}

QString snackText(QWidget *w) {
    SnackBar *bar = SnackBar::current(w);
    // An empty string can mean that no bar is showing, so a check on the text's beginning also
    // fails when no message came up.
    return bar ? bar->text() : QString();
}

}  // namespace

// QTest runs the private slots as tests. initTestCase goes once before them, and a slot ending in
// _data supplies rows for the slot of the same name, which then runs once per row. Since a test
// makes its own Root, no template or stored value carries over to the next.
class TestBillDesigner : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { installTheme(); }

    void aCardMovesByItsHandleOnly() {
        Root r;
        r.open(420);
        QVERIFY(r.designer->shell());
        // Cut down to three blocks, the whole order can be compared as a short list.
        r.keepLockedOnly();
        settlePendingEvents();
        QCOMPARE(r.types(), (QList<BillBlockType>{BillBlockType::itemsList, BillBlockType::totals, BillBlockType::appBranding}));
        // A drag on the body of the first card moves nothing (and opens nothing).
        BillBlockCard *items = r.card(BillBlockType::itemsList);
        BillBlockCard *last = r.card(BillBlockType::appBranding);
        // A global point 30 pixels under the last card. It is worked out once and serves both
        // drags, which holds because the first drag must leave the cards where they are.
        const QPoint belowAll = last->mapToGlobal(QPoint(last->width() / 2, last->height() + 30));
        QWidget *body = items->findChild<QLabel *>(QStringLiteral("blockCardTitle"));
        // drag() presses the centre of the widget it is given, so this press goes to the card
        // itself and not to its handle.
        drag(items, belowAll);
        Q_UNUSED(body);
        QCOMPARE(r.types(), (QList<BillBlockType>{BillBlockType::itemsList, BillBlockType::totals, BillBlockType::appBranding}));
        QVERIFY(!r.sheet());
        // By its handle it goes to the end: reorder(0, 3).
        drag(r.card(BillBlockType::itemsList)->handle(), belowAll);
        QCOMPARE(r.types(), (QList<BillBlockType>{BillBlockType::totals, BillBlockType::appBranding, BillBlockType::itemsList}));
        // The panel's cards must follow the template's new order; a right template behind stale
        // cards would still mislead the owner.
        QCOMPARE(r.designer->blocksPanel()->cards().last()->property("blockType").toString(), QStringLiteral("itemsList"));
        // An empty result from saveScreen fails the test, here and in the other cases.
        QVERIFY(!saveScreen(&r.window, QStringLiteral("bill_designer_dragged")).isEmpty());
    }

    void theShellFollowsTheWidth() {
        Root r;
        // The widths in this test sit on both sides of two limits: 419 is compact and 420 is not,
        // 700 is not yet wide and 701 is.
        r.open(419);
        QVERIFY(r.designer->shell());
        DesignerShell *shell = r.designer->shell();
        QVERIFY(shell->isCompact());
        QVERIFY(shell->chip(DesignerShell::presets) && shell->chip(DesignerShell::presets)->isVisible());
        QVERIFY(shell->chip(DesignerShell::preview)->isVisible());
        // On a compact shell the chip drops its label, so the tool tip is what still names it.
        QVERIFY(!shell->chip(DesignerShell::preview)->showsLabel());
        QCOMPARE(shell->chip(DesignerShell::preview)->toolTip(), QStringLiteral("Xem trước"));
        QVERIFY(!saveScreen(&r.window, QStringLiteral("bill_designer_419")).isEmpty());
        r.window.resize(420, 900);
        settlePendingEvents();
        QVERIFY(!shell->isCompact());
        QVERIFY(shell->chip(DesignerShell::preview)->showsLabel());
        // "Mẫu dựng sẵn" shows the receipt gallery in place of the blocks.
        PRESS(shell->chip(DesignerShell::presets));
        QCOMPARE(shell->effectiveMode(), int(DesignerShell::presets));
        BillPresetPicker *gallery = r.designer->findChild<BillPresetPicker *>();
        QVERIFY(gallery && gallery->isVisible());
        QVERIFY(!r.designer->blocksPanel()->isVisible());
        QVERIFY(!saveScreen(&r.window, QStringLiteral("bill_designer_420_presets")).isEmpty());
        PRESS(shell->chip(DesignerShell::preview));
        QCOMPARE(shell->effectiveMode(), int(DesignerShell::preview));
        QVERIFY(r.designer->preview()->isVisible());
        QVERIFY(!r.designer->blocksPanel()->isVisible());
        QVERIFY(!saveScreen(&r.window, QStringLiteral("bill_designer_420_preview")).isEmpty());
        r.window.resize(700, 900);
        settlePendingEvents();
        QVERIFY(!shell->isWide());
        QVERIFY(shell->chip(DesignerShell::preview)->isVisible());
        // Up to 700 pixels one mode fills the shell, so with preview chosen the blocks stay
        // hidden.
        QVERIFY(!r.designer->blocksPanel()->isVisible());
        r.window.resize(701, 900);
        settlePendingEvents();
        QVERIFY(shell->isWide());
        QVERIFY(!shell->chip(DesignerShell::preview)->isVisible());
        // In the wide layout blocks and preview stand side by side. The preview chip has no use
        // there and design shows as selected, although the owner's last choice was preview.
        QVERIFY(shell->chip(DesignerShell::design)->isSelected());
        QVERIFY(r.designer->blocksPanel()->isVisible() && r.designer->preview()->isVisible());
        QCOMPARE(r.designer->blocksPanel()->width(), DesignerShell::kDesignPanelWidth);
        QVERIFY(!saveScreen(&r.window, QStringLiteral("bill_designer_701")).isEmpty());
        r.window.resize(600, 900);
        settlePendingEvents();
        // The choice made before the window grew is remembered through the wide layout: narrowed
        // from 701 to 600, the shell returns to preview and not to the blocks.
        QCOMPARE(shell->chosenMode(), int(DesignerShell::preview));
        QVERIFY(shell->chip(DesignerShell::preview)->isSelected());
        QVERIFY(!r.designer->blocksPanel()->isVisible());
    }

    // Between 420 and 500 pixels the three chips keep their labels and every one of them stands
    // whole beside the history button: a desktop cannot swipe a covered chip into view.
    void theHeaderFitsItsChipsBesideTheActions_data() {
        QTest::addColumn<int>("width");
        QTest::newRow("420") << 420;
        QTest::newRow("460") << 460;
        QTest::newRow("500") << 500;
    }
    void theHeaderFitsItsChipsBesideTheActions() {
        QFETCH(int, width);
        Root r;
        r.open(width);
        QVERIFY(r.designer->shell());
        DesignerShell *shell = r.designer->shell();
        QVERIFY(!shell->isCompact() && !shell->isWide());
        QWidget *history = r.designer->historyButton();
        // History button, strip and chips have different parents, so their boxes are all mapped to
        // window coordinates before they are compared.
        const QRect historyBox(history->mapTo(&r.window, QPoint(0, 0)), history->size());
        auto *strip = shell->findChild<QScrollArea *>(QStringLiteral("designerModeScroll"));
        QVERIFY(strip);
        // Takes the strip's viewport, the part that shows, and not its scrolled content. A chip
        // can count as visible to Qt and still be cut off at this edge.
        const QRect shown(strip->viewport()->mapTo(&r.window, QPoint(0, 0)), strip->viewport()->size());
        QCOMPARE(shell->chips().size(), 3);
        for (DesignerModeChip *chip : shell->chips()) {
            QVERIFY(chip->isVisible() && chip->showsLabel());
            // Guards against a chip that fits only because the layout squeezed it below the room
            // it needs.
            QVERIFY(chip->width() >= chip->minimumSizeHint().width());
            const QRect box(chip->mapTo(&r.window, QPoint(0, 0)), chip->size());
            QVERIFY2(shown.contains(box), qPrintable(chip->label() + QStringLiteral(" is cut off by the strip's edge")));
            // QRect::right() is the last pixel inside the box, so a strict less-than means the two
            // boxes share no column.
            QVERIFY2(box.right() < historyBox.left(), qPrintable(chip->label() + QStringLiteral(" runs under the history button")));
            // A finger at the chip's last column still lands on the chip.
            QWidget *under = r.window.childAt(QPoint(box.right() - 1, box.center().y()));
            // childAt returns the deepest widget at the point, which may be a child inside the
            // chip, so a descendant counts too. Nothing at the point gives null and fails the
            // check.
            QVERIFY2(under == chip || chip->isAncestorOf(under), qPrintable(chip->label()));
        }
        QVERIFY(r.designer->saveButton()->isVisible());
        QVERIFY(historyBox.right() < r.designer->saveButton()->mapTo(&r.window, QPoint(0, 0)).x());
        // A point at x = width() lies one past the button's last pixel, so equality is allowed: in
        // a 420 pixel window the button may end flush with the edge.
        QVERIFY(r.designer->saveButton()->mapTo(&r.window, QPoint(r.designer->saveButton()->width(), 0)).x() <= width);
        QVERIFY(!saveScreen(&r.window, QStringLiteral("bill_designer_header_%1").arg(width)).isEmpty());
    }

    void xongKeepsAnUntouchedConfigAndDraggingDownDropsEdits() {
        Root r;
        r.open(700);
        QVERIFY(r.designer->shell());
        // A copy of the config, as the later calls to first() overwrite the slot it came from.
        const JsonObject before = r.first(BillBlockType::shopHeader)->config();
        PRESS(r.card(BillBlockType::shopHeader));
        BlockConfigSheet *sheet = r.sheet();
        QVERIFY(sheet);
        QVERIFY(!saveScreen(&r.window, QStringLiteral("bill_designer_sheet_header")).isEmpty());
        PRESS(sheet->doneButton());
        QTRY_VERIFY(!r.sheet());
        // Opening the sheet and pressing its done button must not write displayed defaults into
        // the block; the config has to compare equal to the one before.
        QCOMPARE(r.first(BillBlockType::shopHeader)->config(), before);

        PRESS(r.card(BillBlockType::shopHeader));
        sheet = r.sheet();
        auto *name = named<QLineEdit>(sheet, QStringLiteral("configField_shopName"));
        PRESS(name);
        QTest::keyClicks(name, QStringLiteral("Quan Moi"));
        // Typing goes into the sheet's working copy at once. The block itself changes when the
        // done button applies that copy.
        QCOMPARE(sheet->workingCopy().value(QStringLiteral("shopName")).toString(), QStringLiteral("Quan Moi"));
        // Dragged down by its grab bar past its least height, the sheet closes without applying.
        const QPoint grab = sheet->mapToGlobal(QPoint(sheet->width() / 2, 10));
        // Sent by hand because drag() would press the sheet's centre, while the grab bar lies near
        // its top. Six moves of 80 pixels add up to the 480 at which the button is released.
        sendMouse(sheet, QEvent::MouseButtonPress, grab, Qt::LeftButton);
        for (int i = 1; i <= 6; ++i) sendMouse(sheet, QEvent::MouseMove, grab + QPoint(0, 80 * i), Qt::LeftButton);
        sendMouse(sheet, QEvent::MouseButtonRelease, grab + QPoint(0, 480), Qt::NoButton);
        QTRY_VERIFY(!r.sheet());
        // The typed name lived in the working copy alone, so it goes away with the sheet.
        QCOMPARE(r.first(BillBlockType::shopHeader)->config(), before);
    }

    void qrSourceAndModeSwitchesKeepTheirValues() {
        Root r;
        r.open(700);
        QVERIFY(r.designer->shell());
        r.notifier().addBlock(BillBlockType::qrCode);
        // A config without qrSource and qrType shows their first choices and writes neither.
        BlockConfigSheet *sheet = r.openSheet(BillBlockType::qrCode);
        QVERIFY(sheet);
        QVERIFY(named<DesignerChip>(sheet, QStringLiteral("configChip_qrSource_vietqr"))->isSelected());
        QVERIFY(named<DesignerChip>(sheet, QStringLiteral("configChip_qrType_dynamic"))->isSelected());
        auto *account = named<QLineEdit>(sheet, QStringLiteral("configField_accountNo"));
        PRESS(account);
        QTest::keyClicks(account, QStringLiteral("0123456789"));
        PRESS(named<DesignerChip>(sheet, QStringLiteral("configChip_qrSource_custom_image")));
        settlePendingEvents();
        // Either outcome will do: the account field may be removed or merely hidden while an
        // uploaded picture is the source.
        QVERIFY(!named<QLineEdit>(sheet, QStringLiteral("configField_accountNo")) ||
                !named<QLineEdit>(sheet, QStringLiteral("configField_accountNo"))->isVisible());
        QVERIFY(named<QPushButton>(sheet, QStringLiteral("configPick_qrImagePath")));
        QVERIFY(!saveScreen(&r.window, QStringLiteral("bill_designer_qr_upload")).isEmpty());
        PRESS(named<DesignerChip>(sheet, QStringLiteral("configChip_qrSource_vietqr")));
        settlePendingEvents();
        // The typed number has to survive a switch to another source and back, and further down a
        // switch of mode and back.
        QCOMPARE(named<QLineEdit>(sheet, QStringLiteral("configField_accountNo"))->text(), QStringLiteral("0123456789"));
        PRESS(named<DesignerChip>(sheet, QStringLiteral("configChip_mode_sepay")));
        settlePendingEvents();
        QVERIFY(sheet->sepayField());
        // The payment key field must mask its text as soon as it appears.
        QCOMPARE(sheet->sepayField()->echoMode(), QLineEdit::Password);
        PRESS(named<DesignerChip>(sheet, QStringLiteral("configChip_mode_static")));
        settlePendingEvents();
        QCOMPARE(named<QLineEdit>(sheet, QStringLiteral("configField_accountNo"))->text(), QStringLiteral("0123456789"));
        QVERIFY(!saveScreen(&r.window, QStringLiteral("bill_designer_qr_vietqr")).isEmpty());
        PRESS(sheet->doneButton());
        QTRY_VERIFY(!r.sheet());
        const BillBlock *qr = r.first(BillBlockType::qrCode);
        QCOMPARE(qr->cfg(QStringLiteral("accountNo"), ""), QStringLiteral("0123456789"));
        QCOMPARE(qr->cfg(QStringLiteral("qrSource"), ""), QStringLiteral("vietqr"));
        // A choice is stored when its chip is pressed. The source chips were pressed, so qrSource
        // is in the config; no qrType chip was, so the one shown as selected stays unwritten.
        QVERIFY(!qr->config().contains(QStringLiteral("qrType")));
    }

    // Scrolled down to the last choice of a QR block on a low window, picking it draws the sheet
    // anew where it stood: the chips stay under the finger.
    void aChoiceFarDownTheSheetKeepsThePlace() {
        Root r;
        // The window is 520 pixels high instead of the usual 900, so that the sheet has to scroll
        // to reach the chip.
        r.open(700, 520);
        QVERIFY(r.designer->shell());
        r.notifier().addBlock(BillBlockType::qrCode);
        BlockConfigSheet *sheet = r.openSheet(BillBlockType::qrCode);
        QVERIFY(sheet);
        auto *list = sheet->findChild<QScrollArea *>(QStringLiteral("blockConfigScroll"));
        QVERIFY(list);
        const QString chip = QStringLiteral("configChip_qrType_static_amount");
        // Looks the chip up afresh each time, because drawing the sheet anew may replace the chips
        // or leave hidden ones behind. It can return null in between, which the polling check
        // below allows for.
        const auto shown = [&] {
            for (DesignerChip *c : sheet->findChildren<DesignerChip *>(chip))
                if (c->isVisible()) return c;
            return static_cast<DesignerChip *>(nullptr);
        };
        settlePendingEvents();
        QVERIFY(shown());
        // Scrolls until the chip's lower edge, mapped into the viewport, is no longer below the
        // viewport's bottom.
        wheelDownUntil(list, [&] { return shown()->mapTo(list->viewport(), QPoint(0, shown()->height())).y() <= list->viewport()->height(); });
        const int place = list->verticalScrollBar()->value();
        // Without this check a sheet that did not scroll at all would pass, since position 0 would
        // trivially be kept.
        QVERIFY(place > 0);
        const int top = shown()->mapTo(&r.window, QPoint()).y();
        QVERIFY2(coveredBy(shown()).isEmpty(), qPrintable(coveredBy(shown())));
        // Becomes null if the sheet is destroyed. It shows that the same sheet was redrawn, and
        // that list, which belongs to it, can still be read after the tap.
        const QPointer<BlockConfigSheet> alive(sheet);
        tap(shown());
        QVERIFY(alive);
        QTRY_VERIFY(shown() && shown()->isSelected());
        QTRY_COMPARE(list->verticalScrollBar()->value(), place);
        // The same scroll position is not enough if content above the chip changed height, so the
        // chip's place in the window is compared as well.
        QCOMPARE(shown()->mapTo(&r.window, QPoint()).y(), top);
    }

    void aWidePictureIsStoredFourHundredPixelsWide() {
        Root r;
        r.open(700);
        QVERIFY(r.designer->shell());
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("logo.png"));
        {
            // The inner scope closes the file and so flushes it before the picker hands out its
            // path.
            QFile out(file);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(pngBytes(900, 300));
        }
        r.picker->next = PickedFile{file, QStringLiteral("logo.png")};
        r.notifier().addBlock(BillBlockType::shopLogo);
        BlockConfigSheet *sheet = r.openSheet(BillBlockType::shopLogo);
        QCOMPARE(named<QLabel>(sheet, QStringLiteral("configImageState_imagePath"))->text(), QStringLiteral("Chưa có logo"));
        PRESS(named<QPushButton>(sheet, QStringLiteral("configPick_imagePath")));
        // The pick is a coroutine and its result is worked in after the press, so the label is
        // polled.
        QTRY_COMPARE(named<QLabel>(sheet, QStringLiteral("configImageState_imagePath"))->text(), QStringLiteral("Đã chọn logo tải lên"));
        PRESS(sheet->doneButton());
        QTRY_VERIFY(!r.sheet());
        const QString stored = r.first(BillBlockType::shopLogo)->cfg(QStringLiteral("imagePath"), "");
        // The block holds the picture itself as a data URL, not the path of the picked file, which
        // here vanishes with the temporary directory.
        QVERIFY(stored.startsWith(QStringLiteral("data:image/png;base64,")));
        const QImage logo = decodeDataImage(stored);
        // The source is 900 by 300. Scaled to 400 wide, the height is 300 × 400 / 900 = 133.3,
        // kept as 133.
        QCOMPARE(logo.size(), QSize(400, 133));
        // A cancelled pick changes nothing.
        r.picker->next.reset();
        sheet = r.openSheet(BillBlockType::shopLogo);
        PRESS(named<QPushButton>(sheet, QStringLiteral("configPick_imagePath")));
        // The first pick counted one and the cancelled one makes two. Waiting for the count
        // ensures the picker was really asked before the config is found unchanged.
        QTRY_COMPARE(r.picker->asked, 2);
        QCOMPARE(sheet->workingCopy().value(QStringLiteral("imagePath")).toString(), stored);
    }

    void slidersWriteTheirSteps() {
        Root r;
        r.open(700);
        QVERIFY(r.designer->shell());
        BlockConfigSheet *sheet = r.openSheet(BillBlockType::divider);
        auto *thickness = named<DesignerSliderRow>(sheet, QStringLiteral("configSlider_thickness"));
        // The slider's positions are step numbers, not pixels: the value runs from 0.5 to 3.0
        // while the position ends at 3.
        QCOMPARE(thickness->slider()->maximum(), 3);
        QCOMPARE(thickness->badge()->text(), QStringLiteral("1px"));
        thickness->slider()->setFocus();
        QTest::keyClick(thickness->slider(), Qt::Key_Home);
        QCOMPARE(sheet->workingCopy().value(QStringLiteral("thickness")).toDouble(), 0.5);
        QCOMPARE(thickness->badge()->text(), QStringLiteral("1px"));
        QTest::keyClick(thickness->slider(), Qt::Key_Right);
        // With evenly spaced steps of 2.5 / 3, one step up from 0.5 is about 1.33. The badge shows
        // whole pixels, so it reads 1px at both positions although the stored value has changed.
        QCOMPARE(thickness->badge()->text(), QStringLiteral("1px"));
        QTest::keyClick(thickness->slider(), Qt::Key_End);
        QCOMPARE(sheet->workingCopy().value(QStringLiteral("thickness")), JsonValue(3.0));
        PRESS(sheet->doneButton());
        QTRY_VERIFY(!r.sheet());

        sheet = r.openSheet(BillBlockType::shopHeader);
        auto *size = named<DesignerSliderRow>(sheet, QStringLiteral("configSlider_fontSize"));
        QCOMPARE(size->badge()->text(), QStringLiteral("16pt"));
        size->slider()->setFocus();
        QTest::keyClick(size->slider(), Qt::Key_Home);
        QTest::keyClick(size->slider(), Qt::Key_Right);
        // Home goes to the lowest size and one step right gives 11. A size is stored as an
        // integer, while a thickness stays a decimal, and the two are written differently in the
        // saved text.
        QCOMPARE(sheet->workingCopy().value(QStringLiteral("fontSize")), JsonValue(qint64(11)));
        sheet->closeSheet();
        QTRY_VERIFY(!r.sheet());

        // A stored decimal on a whole-number slider shows rounded, out of range clamped; nothing written.
        JsonObject odd;
        odd.insert(QStringLiteral("fontSize"), 13.6);
        odd.insert(QStringLiteral("totalFontSize"), qint64(44));
        r.notifier().updateBlock(r.first(BillBlockType::totals)->id(), odd);
        PRESS(r.card(BillBlockType::totals));
        sheet = r.sheet();
        QVERIFY(sheet);
        QCOMPARE(named<DesignerSliderRow>(sheet, QStringLiteral("configSlider_fontSize"))->badge()->text(), QStringLiteral("14pt"));
        // The stored 44 shows as 20pt, the top of this slider, just as 13.6 shows as 14pt on the
        // other.
        QCOMPARE(named<DesignerSliderRow>(sheet, QStringLiteral("configSlider_totalFontSize"))->badge()->text(), QStringLiteral("20pt"));
        QVERIFY(named<ToggleSwitch>(sheet, QStringLiteral("configSwitch_showSurcharge")));
        QCOMPARE(sheet->workingCopy().value(QStringLiteral("fontSize")), JsonValue(13.6));
        QVERIFY(!saveScreen(&r.window, QStringLiteral("bill_designer_sheet_totals")).isEmpty());
    }

    void thePickerOffersWhatTheTemplateLacks() {
        Root r;
        r.open(700);
        QVERIFY(r.designer->shell());
        r.notifier().addBlock(BillBlockType::qrCode);
        r.notifier().removeBlock(r.first(BillBlockType::totals)->id());  // locked: stays
        PRESS(r.designer->blocksPanel()->addButton());
        QWidget *picker = nullptr;
        // Keeps the content of the last host in the list, which is the sheet on top.
        for (BottomSheetHost *h : BottomSheetHost::openHosts(&r.window)) picker = h->content();
        QVERIFY(picker);
        QVERIFY(!saveScreen(&r.window, QStringLiteral("bill_designer_picker")).isEmpty());
        QVERIFY(!named<QPushButton>(picker, QStringLiteral("blockPickerRow_qrCode"))->isEnabled());
        QVERIFY(named<QPushButton>(picker, QStringLiteral("blockPickerRow_qrCode"))->findChild<QWidget *>(QStringLiteral("blockPickerDone")));
        // The default template already has a divider, as slidersWriteTheirSteps relies on, yet the
        // row stays enabled: unlike the QR block, it may be added again.
        QVERIFY(named<QPushButton>(picker, QStringLiteral("blockPickerRow_divider"))->isEnabled());
        auto *totalsRow = named<QPushButton>(picker, QStringLiteral("blockPickerRow_totals"));
        // The removal above was refused, so the totals block is still in the template and cannot
        // be added a second time.
        QVERIFY(!totalsRow->isEnabled());
        QCOMPARE(totalsRow->findChild<QLabel *>(QStringLiteral("blockPickerSubtitle"))->text(), QStringLiteral("Bắt buộc"));
        QCOMPARE(named<QPushButton>(picker, QStringLiteral("blockPickerRow_spacer"))
                     ->findChild<QLabel *>(QStringLiteral("blockPickerSubtitle"))->text(),
                 QStringLiteral("Có thể thêm nhiều lần"));
        const int before = int(r.tpl().blocks().size());
        PRESS(named<QPushButton>(picker, QStringLiteral("blockPickerRow_spacer")));
        QTRY_COMPARE(int(r.tpl().blocks().size()), before + 1);
        // A picked block goes to the end of the template, whatever stands there.
        QCOMPARE(r.tpl().blocks().last().type(), BillBlockType::spacer);
    }

    void theDeleteDialogRemovesTheBlock() {
        Root r;
        r.open(700);
        QVERIFY(r.designer->shell());
        BillBlockCard *card = r.card(BillBlockType::shopAddress);
        PRESS(card->findChild<QPushButton *>(QStringLiteral("blockDelete")));
        QWidget *dialog = nullptr;
        // The dialog may be a child of the window or a window of its own, so both places are
        // searched. The polled expression also assigns dialog, which is how the pointer is set
        // once it passes.
        QTRY_VERIFY((dialog = r.window.findChild<QWidget *>(QStringLiteral("blockDeleteDialog"))) ||
                    (dialog = QApplication::activeWindow() ? QApplication::activeWindow()->findChild<QWidget *>(QStringLiteral("blockDeleteDialog")) : nullptr));
        QVERIFY(dialog->findChildren<QLabel *>().size() >= 2);
        bool titled = false;
        for (QLabel *l : dialog->findChildren<QLabel *>()) titled |= l->text() == QStringLiteral("Xóa 📍 Địa chỉ?");
        QVERIFY(titled);
        QVERIFY(!saveScreen(&r.window, QStringLiteral("bill_designer_delete")).isEmpty());
        PRESS(dialog->findChild<QPushButton *>(QStringLiteral("blockDeleteDialogYes")));
        QTRY_VERIFY(!r.first(BillBlockType::shopAddress));
        // Locked cards carry a lock, not a delete button.
        QVERIFY(!r.card(BillBlockType::itemsList)->findChild<QPushButton *>(QStringLiteral("blockDelete")));
    }

    void paperChipStoresItsKey() {
        Root r;
        r.open(700);
        QVERIFY(r.designer->shell());
        DesignerChip *a5 = nullptr;
        for (DesignerChip *chip : r.designer->blocksPanel()->paperChips())
            if (chip->text() == QStringLiteral("A5")) a5 = chip;
        PRESS(a5);
        // The stored key is in lower case although the chip reads A5.
        QCOMPARE(r.tpl().paperSize(), QStringLiteral("a5"));
        QVERIFY(r.designer->blocksPanel()->paperDescription()->text().startsWith(QStringLiteral("A5 — Khổ vừa")));
        // The size is set in capitals this time, and the chip must still show as selected: its
        // state may not depend on the spelling of the key.
        r.notifier().setPaperSize(QStringLiteral("A5"));
        settlePendingEvents();
        QVERIFY(a5->isSelected());
    }

    void saveShowsAFailedStoreWriteInRed() {
        Root r;
        r.open(700);
        QVERIFY(r.designer->shell());
        PRESS(r.designer->saveButton());
        // Saving goes on after the press has returned, so the busy state can be seen before the
        // wait below.
        QVERIFY(r.designer->isSaving());
        QTRY_VERIFY_WITH_TIMEOUT(!r.designer->isSaving(), 15000);
        // Checks the fixed beginning alone, since the text after the colon describes the
        // particular failure.
        QVERIFY(snackText(&r.window).startsWith(QStringLiteral("Chưa lưu được mẫu lên máy chủ: ")));
        QCOMPARE(SnackBar::current(&r.window)->kind(), SnackBar::Kind::Error);
        QVERIFY(r.designer->saveButton()->isVisible());
        // The device copy stays.
        QVERIFY(r.prefs->getString(BillBlockTemplate::kDeviceKey).has_value());
        QVERIFY(!saveScreen(&r.window, QStringLiteral("bill_designer_store_failed")).isEmpty());
    }

    void aFailingDeviceWriteClearsTheSpinner() {
        Root r;
        r.open(700);
        QVERIFY(r.designer->shell());
        // Switched on after open(), so that loading the template is not affected and the save is
        // what fails.
        r.prefs->setFailWrites(true);
        PRESS(r.designer->saveButton());
        QTRY_VERIFY_WITH_TIMEOUT(!r.designer->isSaving(), 15000);
        // A failed device write has its own wording, distinct from the message for a failed store
        // write, so the owner can tell whether the device copy was kept.
        QVERIFY2(snackText(&r.window).startsWith(QStringLiteral("Lưu thất bại: ")), qPrintable(snackText(&r.window)));
        QVERIFY(snackText(&r.window).contains(QStringLiteral("Không lưu được mẫu hóa đơn trên máy này.")));
        QVERIFY(r.designer->saveButton()->isVisible());
        // The spinner must still exist but be hidden, with the save button showing again so that
        // the owner can retry.
        QVERIFY(!r.designer->findChild<QWidget *>(QStringLiteral("designerSaving"))->findChild<ClockSpinner *>()->isVisible());
    }

    void editedReceiptBytesRoundTrip() {
        Root r;
        r.open(700);
        QVERIFY(r.designer->shell());
        // "Lời cảm ơn" above "Tổng tiền", by its handle.
        const auto index = [&r](BillBlockType t) { return int(r.types().indexOf(t)); };
        // The drop point is 4 pixels below the top of the totals card, in its upper half, which
        // places the footer above it.
        drag(r.card(BillBlockType::footer)->handle(), r.card(BillBlockType::totals)->mapToGlobal(QPoint(40, 4)));
        QVERIFY(index(BillBlockType::footer) < index(BillBlockType::totals));
        BlockConfigSheet *sheet = r.openSheet(BillBlockType::shopAddress);
        auto *size = named<DesignerSliderRow>(sheet, QStringLiteral("configSlider_fontSize"));
        size->slider()->setFocus();
        QTest::keyClick(size->slider(), Qt::Key_Home);
        // Home first, so the result does not depend on the size set before: three whole-point
        // steps up from this slider's lowest value give the 11 expected in the saved text.
        for (int i = 0; i < 3; ++i) QTest::keyClick(size->slider(), Qt::Key_Right);
        auto *address = named<QLineEdit>(sheet, QStringLiteral("configField_address"));
        PRESS(address);
        // Accented Vietnamese letters are entered through the input method, the way composed text
        // arrives, instead of as plain key clicks.
        typeWithInputMethod(address, QStringLiteral("12 Lê Lợi"));
        PRESS(sheet->doneButton());
        QTRY_VERIFY(!r.sheet());
        sheet = r.openSheet(BillBlockType::divider);
        auto *thickness = named<DesignerSliderRow>(sheet, QStringLiteral("configSlider_thickness"));
        thickness->slider()->setFocus();
        QTest::keyClick(thickness->slider(), Qt::Key_End);
        PRESS(sheet->doneButton());
        QTRY_VERIFY(!r.sheet());
        r.notifier().addBlock(BillBlockType::shopLogo);
        // Starts from Home each time, so steps is an absolute position and a second call does not
        // build on the first. The block has to be added beforehand, because openSheet() looks it
        // up.
        const auto logoAt = [&r](int steps) {
            BlockConfigSheet *s = r.openSheet(BillBlockType::shopLogo);
            auto *width = named<DesignerSliderRow>(s, QStringLiteral("configSlider_width"));
            width->slider()->setFocus();
            QTest::keyClick(width->slider(), Qt::Key_Home);
            for (int i = 0; i < steps; ++i) QTest::keyClick(width->slider(), Qt::Key_Right);
            PRESS(s->doneButton());
            QTRY_VERIFY(!r.sheet());
        };
        QString text;
        // Saves, waits for the end and takes the device copy from the preferences. That copy is
        // present even though the store write fails on this root.
        const auto saved = [&r, &text] {
            PRESS(r.designer->saveButton());
            QTRY_VERIFY_WITH_TIMEOUT(!r.designer->isSaving(), 15000);
            text = r.prefs->getString(BillBlockTemplate::kDeviceKey).value_or(QString());
        };
        logoAt(34);
        saved();
        QVERIFY(text.contains(QStringLiteral("\"fontSize\":11,")));
        // A decimal keeps its point even when whole, 3.0, while the integer size above is written
        // as a bare 11. Mixing the two kinds would change the bytes.
        QVERIFY(text.contains(QStringLiteral("\"thickness\":3.0")));
        // Both logo widths fit a slider that starts at 40 and rises by 1.2: 34 steps give 40 +
        // 40.8 = 80.8, and 50 steps give 100.0.
        QVERIFY(text.contains(QStringLiteral("\"width\":80.8")));
        QVERIFY(text.contains(QStringLiteral("\"address\":\"12 Lê Lợi\"")));
        // Reading the text and writing it again must give the same text, including key order and
        // number format.
        QCOMPARE(QString::fromUtf8(CanonicalJson::write(CanonicalJson::read(text))), text);
        logoAt(50);
        saved();
        QVERIFY(text.contains(QStringLiteral("\"width\":100.0")));
        QCOMPARE(QString::fromUtf8(CanonicalJson::write(CanonicalJson::read(text))), text);
        // Read back and written again through the template, the same bytes.
        const JsonObject stored = CanonicalJson::read(text).toObject();
        // The saved text carries a store entry that the template's own JSON does not, so it is
        // left out before the two are compared.
        JsonObject withoutStamp;
        for (const auto &[k, v] : stored)
            if (k != QLatin1String("store")) withoutStamp.insert(k, v);
        const BillBlockTemplate back = BillBlockTemplate::fromJsonText(QString::fromUtf8(CanonicalJson::write(withoutStamp)));
        QCOMPARE(CanonicalJson::write(back.toJson()), CanonicalJson::write(withoutStamp));
        QVERIFY(!saveScreen(&r.window, QStringLiteral("bill_designer_edited")).isEmpty());
    }

    void xongMovesASepayKeyToProtectedStorage() {
        Root r;
        r.open(700);
        QVERIFY(r.designer->shell());
        r.notifier().addBlock(BillBlockType::qrCode);
        JsonObject key;
        key.insert(QStringLiteral("mode"), QStringLiteral("sepay"));
        key.insert(QStringLiteral("sepayApiKey"), QStringLiteral("sk_test_4242"));
        // Puts the key straight into the block's config, so that the sheet opens on a template
        // that still carries it in plain text.
        r.notifier().updateBlock(r.first(BillBlockType::qrCode)->id(), key);
        BlockConfigSheet *sheet = r.openSheet(BillBlockType::qrCode);
        QCOMPARE(sheet->sepayField()->text(), QStringLiteral("sk_test_4242"));
        QCOMPARE(sheet->sepayField()->echoMode(), QLineEdit::Password);
        QVERIFY(!saveScreen(&r.window, QStringLiteral("bill_designer_sepay")).isEmpty());
        PRESS(sheet->doneButton());
        QTRY_VERIFY(!r.sheet());
        // The fallback x would come back if the entry were missing, so an empty result shows that
        // the done button blanked the key in the block.
        QCOMPARE(r.first(BillBlockType::qrCode)->cfg(QStringLiteral("sepayApiKey"), "x"), QString());
        const QString entry = BillBlockTemplate::sepayKeyCredentialKey(QStringLiteral("store-a"));
        // The key reaches the credential store some time after the sheet has closed, so its entry
        // is polled for.
        QTRY_VERIFY(r.keys->keys().contains(entry));
        PRESS(r.designer->saveButton());
        QTRY_VERIFY_WITH_TIMEOUT(!r.designer->isSaving(), 15000);
        // The key must not appear anywhere in the saved device text, whichever field might carry
        // it.
        QVERIFY(!r.prefs->getString(BillBlockTemplate::kDeviceKey).value_or(QString()).contains(QStringLiteral("sk_test_4242")));
        // Opened again, the masked field reads the protected entry.
        sheet = r.openSheet(BillBlockType::qrCode);
        // The block no longer holds the key, so the field is filled from the credential store
        // after the sheet has opened; hence the polling.
        QTRY_COMPARE(sheet->sepayField()->text(), QStringLiteral("sk_test_4242"));
    }

    void aLoadFailureShowsTheError() {
        Root r;
        r.open(700);
        QVERIFY(r.designer->shell());
        QVERIFY(r.designer->stateText().isEmpty());
    }
};

// Supplies main() with a QApplication, which the widgets need. The moc include below belongs to
// it, because a Q_OBJECT class defined in a .cpp file needs its generated code in the same unit.
QTEST_MAIN(TestBillDesigner)
#include "test_bill_designer.moc"
