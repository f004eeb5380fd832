// The kitchen-ticket and cup-label designers as the owner uses them on a device whose back end is
// the fake settings table: what "Lưu" stores byte for byte, the previews, the header field, the
// kitchen gallery, the label's true size, and saves that fail or wait for the store's design.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRawFont>
#include <QSlider>
#include <QStackedWidget>
#include <QtTest>

#include "modules/bill_printer/print_outputs.h"
#include "modules/bill_printer/providers/bar_label_template_provider.h"
#include "modules/bill_printer/providers/kitchen_ticket_template_provider.h"
#include "modules/bill_printer/screens/designer_controls.h"
#include "modules/bill_printer/screens/kitchen_ticket_designer.h"
#include "modules/bill_printer/screens/label_designer.h"
#include "modules/bill_printer/screens/template_gallery_screen.h"
#include "modules/bill_printer/widgets/designer_shell.h"
#include "modules/bill_printer/widgets/kitchen_ticket_preview_widget.h"
#include "platform/app_fonts.h"
#include "shared/widgets/snack_bar.h"
#include "shared/widgets/toggle_switch.h"
#include "tests/modules/bill_templates/designer_test_support.h"
#include "tests/support/printer/fake_system_printers.h"
#include "tests/support/widgets/press.h"
#include "tests/support/widgets/save_screen.h"

using Store = DesignerDevice;

namespace {

// Keys of the settings rows that hold the templates. The table is asked by store and key, and the
// device's preferences use the same key. Each kitchen station has a row of its own, so a test can
// save one and show that the other is still missing.
const QString kBarKey = QStringLiteral("mv_kitchen_ticket_template_bepBar");
const QString kHotKey = QStringLiteral("mv_kitchen_ticket_template_bepNong");
const QString kLabelKey = QStringLiteral("mv_bar_label_template");

// A DesignerDevice whose system printers and print dialog are fakes. They are put in place in the
// constructor, so they are already there when a test hands the providers to a designer or gallery.
struct Device : DesignerDevice {
    Device() {
        providers().set(systemPrintersProvider, std::shared_ptr<SystemPrinters>(std::make_shared<FakeSystemPrinters>()));
        providers().set(printDialogProvider, std::shared_ptr<PdfPrintDialog>(std::make_shared<FakePrintDialog>()));
    }
};

// Gives an empty string while no snack bar is up, so the QTRY checks can poll it from the moment
// of the press until the message appears.
QString snackText(QWidget *w) {
    SnackBar *bar = SnackBar::current(w);
    return bar ? bar->text() : QString();
}

// Takes the screen over, gives it a size, shows it and lets pending events run before handing it
// back, so a test presses chips and rows that are already laid out. The caller owns the result.
template <class W>
std::unique_ptr<W> shown(std::unique_ptr<W> w, int width = 1000, int height = 900) {
    w->resize(width, height);
    w->show();
    settlePendingEvents();
    return w;
}

// A finger on the row's switch.
void flip(DesignerToggleRow *row) { PRESS(row->switchButton()); }

// The slider moved step by step with the arrow keys, as a keyboard user moves it.
void stepSlider(DesignerSliderRow *row, int steps) {
    // Key clicks go to the slider itself, so it takes the focus first as it would for a keyboard
    // user.
    row->slider()->setFocus();
    // The sign of steps picks the arrow and its size the number of presses: 2 is two presses to
    // the right, -3 three to the left. The tests count on one press changing the size by one.
    for (int i = 0; i < std::abs(steps); ++i) QTest::keyClick(row->slider(), steps > 0 ? Qt::Key_Right : Qt::Key_Left);
}

// The picture once the chips' and cards' eased looks have reached their end.
bool picture(DesignerDevice &d, QWidget *w, const QString &name) {
    // Time moves by the device's own clock rather than by waiting, and the events are settled
    // afterwards so the end state is painted before the picture is taken. The result is false when
    // saveScreen gives back an empty string.
    d.clock->advance(std::chrono::milliseconds(400));
    settlePendingEvents();
    return !saveScreen(w, name).isEmpty();
}

// The save button is looked up by its object name and must be visible. The tests call this after a
// save has succeeded or failed, to show that the button is there to press again. A missing button
// counts as not idle.
bool idle(QWidget *designer) {
    auto *button = designer->findChild<QPushButton *>(QStringLiteral("designerSave"));
    return button && button->isVisible();
}

}  // namespace

// A test that needs a device builds its own, so stored rows, preferences and edits do not carry
// over from one test to the next. Chips, toggles, sliders and cards are reached by their position,
// so changing their order in a panel or gallery means changing the indices here as well.
class TestTicketDesigners : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this once before the other slots, so the theme is in place before the first
    // widget is built.
    void initTestCase() { installTheme(); }

    // Edited with the controls and saved: the store's row and the device copy, keys in order.
    void kitchenValuesAreStoredInKeyOrderWithWholeSizes() {
        Device d;
        d.signIn(Store::kStoreA);
        auto designer = shown(std::make_unique<KitchenTicketDesigner>(d.providers(), QStringLiteral("bepBar")));
        KitchenConfigPanel *panel = designer->configPanel();
        PRESS(panel->paperChips()[1]);  // 58mm
        QCOMPARE(panel->paperInfo()->text(), QStringLiteral("58mm — Khổ nhỏ | Máy in cầm tay, bill nhỏ gọn. Phù hợp quán take-away hoặc khu vực bếp."));
        // Toggle 1 ends up as "orderNo":false and toggle 6 as "waiter":false in the stored text;
        // the other switches are left on.
        flip(panel->toggles()[1]);  // "Số thứ tự đơn"
        flip(panel->toggles()[6]);  // "Tên nhân viên order"
        stepSlider(panel->sliders()[2], 2);    // "Tên món" 14 → 16
        stepSlider(panel->sliders()[3], -3);   // quantity 22 → 19
        // With the old header selected, the typed text replaces it. Without this the new words
        // would be added to "PHIẾU NƯỚC".
        panel->headerField()->selectAll();
        typeWithInputMethod(panel->headerField(), QStringLiteral("QUẦY NƯỚC"));
        // The badge has to show the new size at once, before anything is saved.
        QCOMPARE(panel->sliders()[2]->badge()->text(), QStringLiteral("16px"));
        QVERIFY(picture(d, designer.get(), QStringLiteral("kitchen_designer_bar_edited")));
        QVERIFY(!d.table->hasRow(Store::kStoreA, kBarKey));  // nothing stored before "Lưu"

        PRESS(designer->saveButton());
        // The message is polled because the save may finish in a later turn of the event loop. The
        // rows are read only after it has appeared.
        QTRY_COMPARE(snackText(designer.get()), QStringLiteral("✅ Đã lưu thiết kế phiếu bếp"));
        QVERIFY(idle(designer.get()));
        // Compared as text, so key order and number format count as well as the values. Slider 2
        // gives "ifont":16 and slider 3 gives "qfont":19, while "hfont":18 and "tfont":16 are the
        // sizes nobody moved. Sizes must be written whole, as 16 and not 16.0.
        const QString expected = QStringLiteral(
            "{\"paper\":\"58mm\",\"header\":\"QUẦY NƯỚC\",\"orderNo\":false,\"datetime\":true,\"table\":true,\"note\":true,"
            "\"divider\":true,\"hfont\":18,\"tfont\":16,\"ifont\":16,\"qfont\":19,\"bold\":true,\"waiter\":false}");
        QCOMPARE(*d.table->row(Store::kStoreA, kBarKey), expected);
        QString device = *d.prefs->getString(kBarKey);
        // The device copy is the same object with the store's id added as its last key. chopped(1)
        // takes off the closing brace, so the copy must begin with everything up to "waiter":false
        // and, by the next check, end with the store key and the brace.
        QVERIFY2(device.startsWith(expected.chopped(1)), qPrintable(device));
        QVERIFY(device.endsWith(QStringLiteral(",\"store\":\"") + Store::kStoreA + QStringLiteral("\"}")));
        // The hot kitchen is another station: untouched.
        QVERIFY(!d.table->hasRow(Store::kStoreA, kHotKey));
        // The row alone would not show a change held only in memory, so the hot kitchen's provider
        // is compared with its defaults too.
        QCOMPARE(d.providers().read(kitchenTicketTemplateBepNongProvider), KitchenTicketTemplate::stationDefaults(QStringLiteral("bepNong")));
    }

    // The label's counterpart of the kitchen test, again compared as exact text. It moves the
    // first and third sliders and leaves the second alone, so a size stored under the wrong key
    // would show.
    void labelValuesAreStoredInKeyOrderWithWholeSizes() {
        Device d;
        d.signIn(Store::kStoreA);
        auto designer = shown(std::make_unique<LabelDesigner>(d.providers()));
        LabelConfigPanel *panel = designer->configPanel();
        PRESS(panel->sizeChips()[0]);  // 40 × 30
        flip(panel->toggles()[2]);     // "Thứ tự ly (1/2)"
        stepSlider(panel->sliders()[0], 3);   // name 10 → 13
        stepSlider(panel->sliders()[2], -1);  // note 7 → 6
        PRESS(designer->saveButton());
        QTRY_COMPARE(snackText(designer.get()), QStringLiteral("✅ Đã lưu thiết kế tem dán ly"));
        // Toggle 2 is stored as "qtyIdx":false. Name size 10 plus three steps gives "nfont":13,
        // note size 7 minus one step gives "cfont":6, and the untouched "ifont" stays 8.
        QCOMPARE(*d.table->row(Store::kStoreA, kLabelKey),
                 QStringLiteral("{\"size\":\"40x30\",\"orderNo\":true,\"table\":true,\"qtyIdx\":false,\"note\":true,\"time\":true,"
                                "\"divider\":true,\"bold\":true,\"nfont\":13,\"ifont\":8,\"cfont\":6}"));
    }

    // The expected boxes use 5 pixels for each millimetre: 50×30 mm gives 250×150 and 60×40 mm
    // gives 300×200. A chip of -1 means no chip is pressed, so that row checks the size a new
    // designer starts with.
    void theLabelBoxIsTrueToSize_data() {
        QTest::addColumn<int>("chip");
        QTest::addColumn<QSize>("box");
        QTest::addColumn<QString>("caption");
        QTest::newRow("default 50x30") << -1 << QSize(250, 150) << QStringLiteral("Xem trước tem 50×30mm (đúng tỉ lệ)");
        QTest::newRow("60x40") << 2 << QSize(300, 200) << QStringLiteral("Xem trước tem 60×40mm (đúng tỉ lệ)");
        QTest::newRow("40x30") << 0 << QSize(200, 150) << QStringLiteral("Xem trước tem 40×30mm (đúng tỉ lệ)");
    }
    // Qt Test runs this once for each row of the data function above, and each run has its own
    // device and designer.
    void theLabelBoxIsTrueToSize() {
        QFETCH(int, chip);
        QFETCH(QSize, box);
        QFETCH(QString, caption);
        Device d;
        d.signIn(Store::kStoreA);
        auto designer = shown(std::make_unique<LabelDesigner>(d.providers()));
        if (chip >= 0) PRESS(designer->configPanel()->sizeChips()[chip]);
        QCOMPARE(designer->preview()->boxSize(), box);
        QCOMPARE(designer->preview()->caption(), caption);
        // The sample texts and their order must be the same at every size tried; only the box and
        // the caption change.
        QCOMPARE(designer->preview()->texts(),
                 QStringList({QStringLiteral("#MV-018 - Bàn 5"), QStringLiteral("1/2"), QStringLiteral("Trà sữa trân châu đường đen"),
                              QStringLiteral("Ít đường, 50% đá"), QStringLiteral("13:45")}));
        // The row's name becomes part of the picture's name, with spaces turned into underscores:
        // "default 50x30" gives label_designer_default_50x30. Each row therefore saves a picture
        // of its own.
        QVERIFY(picture(d, designer.get(), QStringLiteral("label_designer_") + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'_')));
    }

    // The note is set in Roboto's own italic face, which the application brings along, not in
    // the regular face slanted where the machine has no Roboto Italic.
    void theLabelNoteIsInRobotoItalic() {
        QString italicFile;
        for (const QString &file : AppFonts::fontFiles()) {
            const QRawFont face(file, 12);
            // Style and weight are both checked, because a family may bring italics in several
            // weights and a bold italic would be the wrong file to compare with.
            if (face.familyName() == QStringLiteral("Roboto") && face.style() == QFont::StyleItalic && face.weight() == QFont::Normal)
                italicFile = file;
        }
        // Stops here with a clear message. Going on would build a font from an empty path and make
        // the table comparison below meaningless.
        QVERIFY2(!italicFile.isEmpty(), "the application's fonts hold no Roboto Italic");
        Device d;
        d.signIn(Store::kStoreA);
        auto designer = shown(std::make_unique<LabelDesigner>(d.providers()));
        const QFont note = designer->preview()->fontOf(QStringLiteral("Ít đường, 50% đá"));
        // This shows only that italics are asked for. Which face is really drawn is settled by the
        // raw font below.
        QVERIFY(note.italic());
        const QRawFont drawn = QRawFont::fromFont(note);
        QCOMPARE(drawn.familyName(), QStringLiteral("Roboto"));
        // The head table belongs to the font file and holds values such as its checksum adjustment
        // and glyph bounds. A regular face slanted by the font engine would still carry the
        // regular file's table, so equal bytes show that the italic file itself is in use.
        QCOMPARE(drawn.fontTable("head"), QRawFont(italicFile, 12).fontTable("head"));
        // The name beside it stays upright.
        QCOMPARE(QRawFont::fromFont(designer->preview()->fontOf(QStringLiteral("Trà sữa trân châu đường đen"))).style(), QFont::StyleNormal);
        QVERIFY(picture(d, designer.get(), QStringLiteral("label_designer_italic_note")));
    }

    // The switches go off one after another on the same designer, so each check builds on the one
    // before. With everything on, the line starts as "#MV-018 - Bàn 5" followed by "1/2". A part
    // that is switched off must drop out of the list of texts instead of leaving an empty entry.
    void theLabelInfoLineFollowsItsSwitches() {
        Device d;
        d.signIn(Store::kStoreA);
        auto designer = shown(std::make_unique<LabelDesigner>(d.providers()));
        LabelConfigPanel *panel = designer->configPanel();
        flip(panel->toggles()[0]);  // no order number: the table alone, without the joiner
        QCOMPARE(designer->preview()->texts().first(), QStringLiteral("Bàn 5"));
        flip(panel->toggles()[1]);  // neither: only the cup index
        QCOMPARE(designer->preview()->texts().first(), QStringLiteral("1/2"));
        flip(panel->toggles()[2]);  // nothing: the name is the first line
        QCOMPARE(designer->preview()->texts().first(), QStringLiteral("Trà sữa trân châu đường đen"));
    }

    void theHeaderFieldNeverLeavesTheHeaderEmpty() {
        Device d;
        d.signIn(Store::kStoreA);
        auto designer = shown(std::make_unique<KitchenTicketDesigner>(d.providers(), QStringLiteral("bepBar")));
        QLineEdit *field = designer->configPanel()->headerField();
        QCOMPARE(field->text(), QStringLiteral("PHIẾU NƯỚC"));
        field->setFocus();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        // The fallback is the general kitchen header, even on the bar station, whose own default
        // is "PHIẾU NƯỚC". Clearing the field is therefore not the same as resetting the header.
        QCOMPARE(d.providers().read(kitchenTicketTemplateBepBarProvider).headerText, QStringLiteral("PHIẾU BẾP"));
        QCOMPARE(field->text(), QString());  // the field keeps what was typed
        QTest::keyClick(field, Qt::Key_Space);
        // A single space counts as a header and is kept as typed; only a really empty field brings
        // in the fallback.
        QCOMPARE(d.providers().read(kitchenTicketTemplateBepBarProvider).headerText, QStringLiteral(" "));
    }

    void bothKitchenPreviewsWithEverySwitchOff() {
        Device d;
        d.signIn(Store::kStoreA);
        auto designer = shown(std::make_unique<KitchenTicketDesigner>(d.providers(), QStringLiteral("bepNong")));
        // Flipping turns a row off only because the hot kitchen's defaults have each of them on.
        // The check on the template below would fail if a default were changed to off.
        for (DesignerToggleRow *row : designer->configPanel()->toggles()) flip(row);
        const KitchenTicketTemplate tpl = d.providers().read(kitchenTicketTemplateBepNongProvider);
        QVERIFY(!tpl.showTableName && !tpl.showOrderNumber && !tpl.showDateTime && !tpl.showNote && !tpl.showDivider &&
                !tpl.boldItemName && !tpl.showWaiterName);
        const QStringList names{QStringLiteral("Phở Bò Đặc Biệt"), QStringLiteral("Cơm Gà Xối Mỡ"), QStringLiteral("Bánh Mì Thịt")};
        KitchenTicketCard *card = designer->preview()->card();
        // With the switches off, the designer's card still shows the header and, for each dish,
        // the quantity before the name. The station preview further down puts the name first and
        // writes the quantity as "x2".
        QCOMPARE(card->texts(), QStringList({QStringLiteral("PHIẾU BẾP"), QStringLiteral("2"), names[0], QStringLiteral("1"), names[1],
                                             QStringLiteral("3"), names[2]}));
        int tearSegments = 0;
        for (const TicketMark &m : card->marks()) {
            // With bold switched off the dish names must drop to medium weight. Only marks whose
            // text is one of the three names are checked, so the header and the quantities may
            // have weights of their own.
            if (m.kind == TicketMark::Kind::text && names.contains(m.text)) QCOMPARE(m.font.weight(), QFont::Medium);
            // The tear line is drawn as separate short rules one pixel high. Counting the rules of
            // that height finds its dashes, and they must still be there although the divider is
            // switched off.
            if (m.kind == TicketMark::Kind::rule && m.box.height() == 1) ++tearSegments;
        }
        QCOMPARE(tearSegments, 15);
        QVERIFY(picture(d, designer.get(), QStringLiteral("kitchen_designer_all_off")));

        // The printer settings' station preview of the same template: names, quantities, footer.
        KitchenTicketPreviewWidget station(tpl);
        station.resize(360, 520);
        station.show();
        settlePendingEvents();
        QCOMPARE(station.card()->texts(), QStringList({QStringLiteral("PHIẾU BẾP"), names[0], QStringLiteral("x2"), names[1],
                                                       QStringLiteral("x1"), names[2], QStringLiteral("x3"), QStringLiteral("Melvora POS")}));
        QVERIFY(picture(d, &station, QStringLiteral("kitchen_station_preview_all_off")));
        // The staff line is the station preview's alone.
        KitchenTicketTemplate waiter = tpl;
        waiter.showWaiterName = true;
        // The same template, with the staff line on, goes to both previews, so the difference in
        // their texts comes from the previews and not from the settings.
        station.setTemplate(waiter);
        QVERIFY(station.card()->texts().contains(QStringLiteral("NV gọi món: Minh Anh")));
        designer->preview()->setTemplate(waiter);
        QVERIFY(!designer->preview()->card()->texts().join(u'|').contains(QStringLiteral("NV gọi món")));
    }

    // The printer settings' station preview shows the designer's edits before any save.
    void theStationPreviewFollowsUnsavedEdits() {
        Device d;
        d.signIn(Store::kStoreA);
        // Built before the designer and never shown. Its texts must still follow an edit made
        // later, which reaches it through the providers the two have in common.
        std::unique_ptr<KitchenTicketPreviewWidget> station(makeStationKitchenPreview(d.providers(), QStringLiteral("bepBar")));
        QCOMPARE(station->card()->texts().first(), QStringLiteral("PHIẾU NƯỚC"));
        auto designer = shown(std::make_unique<KitchenTicketDesigner>(d.providers(), QStringLiteral("bepBar")));
        QLineEdit *field = designer->configPanel()->headerField();
        field->setFocus();
        field->selectAll();
        typeWithInputMethod(field, QStringLiteral("BAR SÂN VƯỜN"));
        QCOMPARE(station->card()->texts().first(), QStringLiteral("BAR SÂN VƯỜN"));
        // The preview has changed while the store still has no row, so the edit did not travel by
        // way of a save.
        QVERIFY(!d.table->hasRow(Store::kStoreA, kBarKey));
    }

    void theSampleNotesAndPaperWidths() {
        // Both kinds of note get the arrow. An added topping also loses its "Thêm món:" label and
        // keeps the plus sign, while an ordinary note keeps its wording.
        QCOMPARE(kitchenSampleNoteLine(QStringLiteral("+ Thêm món: Trân châu")), QStringLiteral("↳ + Trân châu"));
        QCOMPARE(kitchenSampleNoteLine(QStringLiteral("Ghi chú: Không rau mùi")), QStringLiteral("↳ Ghi chú: Không rau mùi"));
        // The share of the full width that the sample ticket takes for each paper. The last entry
        // is a size the code does not know, and it must come out like 80mm, at 0.88.
        const QList<QPair<QString, double>> widths{{QStringLiteral("50mm"), 0.64}, {QStringLiteral("58mm"), 0.7},
                                                   {QStringLiteral("80mm"), 0.88}, {QStringLiteral("a5"), 0.9},
                                                   {QStringLiteral("a4"), 1.0},    {QStringLiteral("lạ"), 0.88}};
        for (const auto &[paper, fraction] : widths) {
            KitchenTicketTemplate tpl;
            tpl.paperSize = paper;
            QCOMPARE(kitchenSampleWidthFraction(tpl, KitchenSampleStyle::designer), fraction);
        }
        Device d;
        d.signIn(Store::kStoreA);
        KitchenTicketTemplate a5;
        a5.paperSize = QStringLiteral("a5");
        // The designer has no chip for A5, so the size is put straight into the provider, before
        // the designer is built, as if it had come from a stored template.
        d.providers().notifier(kitchenTicketTemplateBepNongProvider).update(a5);
        auto designer = shown(std::make_unique<KitchenTicketDesigner>(d.providers(), QStringLiteral("bepNong")));
        // No chip may look chosen for a size it does not stand for; the info line below still has
        // to describe the paper in use.
        for (DesignerChip *chip : designer->configPanel()->paperChips()) QVERIFY(!chip->isSelected());
        QCOMPARE(designer->configPanel()->paperInfo()->text(),
                 QStringLiteral("A5 — Khổ vừa | Máy in văn phòng, hóa đơn/phiếu giao hàng cỡ nửa tờ A4."));
    }

    // A preset replaces the header, and the field follows it: the next keystroke extends the
    // preset's header, not the one typed before.
    void theHeaderFieldFollowsAPreset() {
        Device d;
        d.signIn(Store::kStoreA);
        auto designer = shown(std::make_unique<KitchenTicketDesigner>(d.providers(), QStringLiteral("bepNong")));
        QLineEdit *field = designer->configPanel()->headerField();
        field->setFocus();
        field->selectAll();
        typeWithInputMethod(field, QStringLiteral("CŨ"));
        PRESS(designer->shell()->chip(DesignerShell::presets));
        auto *picker = designer->findChild<KitchenPresetPicker *>();
        // The picker is found as a child of the designer, and its cards are pressed only once the
        // shell has really brought it to the front.
        QTRY_VERIFY(picker->isVisible());
        PRESS(picker->cards()[4]);  // "Bếp Nóng"
        PRESS(picker->applyButton());
        QTRY_COMPARE(snackText(designer.get()), QStringLiteral("✅ Đã áp dụng mẫu \"Bếp Nóng\" cho Bếp Nóng"));
        // Applying a preset leads back to the design page, where the field must already hold the
        // preset's header.
        QCOMPARE(designer->shell()->chosenMode(), int(DesignerShell::design));
        QCOMPARE(field->text(), QStringLiteral("BẾP NÓNG"));
        field->setFocus();
        field->end(false);
        // One more character shows that field and template agree. The cursor is at the end, so
        // "BẾP NÓNG" becomes "BẾP NÓNG!"; a field still holding the earlier text would give "CŨ!".
        QTest::keyClicks(field, QStringLiteral("!"));
        QCOMPARE(d.providers().read(kitchenTicketTemplateBepNongProvider).headerText, QStringLiteral("BẾP NÓNG!"));
        // The reset is followed too.
        PRESS(designer->configPanel()->resetButton());
        QTRY_COMPARE(field->text(), QStringLiteral("PHIẾU BẾP"));
        // The reset stores as well, without a press on the save button: the row must equal the
        // station's defaults written in the same canonical form.
        QCOMPARE(*d.table->row(Store::kStoreA, kHotKey),
                 QString::fromUtf8(CanonicalJson::write(KitchenTicketTemplate::stationDefaults(QStringLiteral("bepNong")).toMap())));
    }

    // Tapping cards only previews; "Dùng mẫu này" on the bar tab stores the bar's template alone.
    void theKitchenGalleryChangesOnlyItsStation() {
        Device d;
        d.signIn(Store::kStoreA);
        KitchenPresetPicker picker(d.providers(), QStringLiteral("bepBar"), {});
        picker.resize(1000, 900);
        picker.show();
        settlePendingEvents();
        // A new picker starts on the first preset, whatever the station: here the bar opens on the
        // standard kitchen ticket.
        QCOMPARE(picker.selectedId(), QStringLiteral("standard_kitchen"));
        QCOMPARE(picker.findChild<QLabel *>(QStringLiteral("galleryCount"))->text(), QStringLiteral("6 mẫu phiếu bếp có sẵn"));
        // The number of columns follows the width: four at 1000 pixels here, two at 600 at the end
        // of the test.
        QCOMPARE(picker.findChild<PresetGrid *>()->columns(), 4);
        PRESS(picker.cards()[2]);
        QCOMPARE(picker.selectedId(), QStringLiteral("compact_kitchen_58"));
        QCOMPARE(picker.cards()[2]->paperBadge(), QStringLiteral("58MM"));
        QCOMPARE(picker.cards()[2]->hint(), QStringLiteral("Máy in cầm tay, nhỏ gọn"));
        PRESS(picker.cards()[3]);
        QCOMPARE(picker.selectedId(), QStringLiteral("bar_counter"));
        QCOMPARE(picker.previewCard()->ticketTemplate().headerText, QStringLiteral("BAR NƯỚC"));
        // The choice is single: taking the fourth card must release the third, which was tapped
        // just before.
        QVERIFY(picker.cards()[3]->isSelected() && !picker.cards()[2]->isSelected());
        // Nothing applied by a tap.
        QCOMPARE(d.providers().read(kitchenTicketTemplateBepBarProvider), KitchenTicketTemplate::stationDefaults(QStringLiteral("bepBar")));
        QVERIFY(picture(d, &picker, QStringLiteral("kitchen_gallery_bar_counter")));

        PRESS(picker.applyButton());
        QTRY_COMPARE(snackText(&picker), QStringLiteral("✅ Đã áp dụng mẫu \"Bar Nước\" cho Bếp Bar (Nước)"));
        // Cards and kitchenPresets() are in the same order, so card 3 and preset 3 are the same
        // design. The provider and the store's row must both hold it unchanged.
        QCOMPARE(d.providers().read(kitchenTicketTemplateBepBarProvider), kitchenPresets()[3].tpl);
        QCOMPARE(*d.table->row(Store::kStoreA, kBarKey), QString::fromUtf8(CanonicalJson::write(kitchenPresets()[3].tpl.toMap())));
        QVERIFY(!d.table->hasRow(Store::kStoreA, kHotKey));
        QCOMPARE(d.providers().read(kitchenTicketTemplateBepNongProvider), KitchenTicketTemplate::stationDefaults(QStringLiteral("bepNong")));
        // The same preset again is stored again.
        const int writes = d.table->writes;
        PRESS(picker.applyButton());
        QTRY_COMPARE(d.table->writes, writes + 1);

        picker.resize(600, 900);
        settlePendingEvents();
        QCOMPARE(picker.findChild<PresetGrid *>()->columns(), 2);
        QVERIFY(picture(d, &picker, QStringLiteral("kitchen_gallery_600")));
    }

    // The rows mix upper and lower case, as in "58MM" and "A5", since the hint must not depend on
    // it. An unknown size such as "letter" gets the 80mm hint.
    void paperHints_data() {
        QTest::addColumn<QString>("paper");
        QTest::addColumn<QString>("hint");
        QTest::newRow("50mm") << "50mm" << QStringLiteral("Máy POS cầm tay, giấy rất nhỏ");
        QTest::newRow("58MM") << "58MM" << QStringLiteral("Máy in cầm tay, nhỏ gọn");
        QTest::newRow("80mm") << "80mm" << QStringLiteral("Máy in quầy, phổ biến nhất");
        QTest::newRow("A5") << "A5" << QStringLiteral("Máy in văn phòng, khổ vừa");
        QTest::newRow("a4") << "a4" << QStringLiteral("Máy in văn phòng, khổ lớn");
        QTest::newRow("other") << "letter" << QStringLiteral("Máy in quầy, phổ biến nhất");
    }
    void paperHints() {
        QFETCH(QString, paper);
        QFETCH(QString, hint);
        QCOMPARE(galleryPaperHint(paper), hint);
    }

    // The store's copy cannot be written: red, in place of the success; "Lưu" again stores it.
    void aFailedStoreWriteIsRedAndSaveRetries() {
        Device d;
        d.signIn(Store::kStoreA);
        auto designer = shown(std::make_unique<LabelDesigner>(d.providers()));
        PRESS(designer->configPanel()->sizeChips()[2]);
        // The table goes offline only after the design has been changed, so the failure falls on
        // the save and not on loading the screen.
        d.table->offline = true;
        PRESS(designer->saveButton());
        // Only the beginning is compared, because the reason for the failure follows it.
        QTRY_VERIFY(snackText(designer.get()).startsWith(QStringLiteral("Chưa lưu được mẫu lên máy chủ: ")));
        QCOMPARE(SnackBar::current(designer.get())->kind(), SnackBar::Kind::Error);
        QVERIFY(idle(designer.get()));
        QVERIFY(d.prefs->getString(kLabelKey)->contains(QStringLiteral("\"size\":\"60x40\"")));  // the device copy stays
        QVERIFY(!d.table->hasRow(Store::kStoreA, kLabelKey));
        d.table->offline = false;
        PRESS(designer->saveButton());
        QTRY_COMPARE(snackText(designer.get()), QStringLiteral("✅ Đã lưu thiết kế tem dán ly"));
        // The second press must store the same edit. The size is not chosen again in between, so
        // it has to have outlived the failed attempt.
        QVERIFY(d.table->row(Store::kStoreA, kLabelKey)->contains(QStringLiteral("\"size\":\"60x40\"")));
    }

    // The device copy cannot be written: red "Lưu thất bại", and the spinner goes.
    void aFailedDeviceWriteClearsTheSpinner() {
        Device d;
        d.signIn(Store::kStoreA);
        auto designer = shown(std::make_unique<KitchenTicketDesigner>(d.providers(), QStringLiteral("bepNong")));
        // Writes start to fail only once the designer is up, so the save is the step that meets
        // the failure.
        d.prefs->setFailWrites(true);
        PRESS(designer->saveButton());
        QTRY_VERIFY(snackText(designer.get()).startsWith(QStringLiteral("Lưu thất bại: ")));
        QVERIFY(!designer->isSaving());
        QVERIFY(idle(designer.get()));
        // A save that cannot write the device copy must not reach the store either, so the store
        // does not end up with a design that the device reported as failed.
        QVERIFY(!d.table->hasRow(Store::kStoreA, kHotKey));
        QVERIFY(picture(d, designer.get(), QStringLiteral("kitchen_designer_device_write_failed")));
    }

    // "Lưu" before the store's design has arrived waits for it and stores it unchanged.
    void savingDuringTheFirstLoadKeepsTheStoredDesign() {
        Device d;
        KitchenTicketTemplate stored = KitchenTicketTemplate::stationDefaults(QStringLiteral("bepBar"));
        stored.headerText = QStringLiteral("BAR TẦNG 2");
        // Differs from the bar's default quantity size of 22. If the defaults were saved in place
        // of the stored design, both this size and the header would be lost.
        stored.qtyFontSize = 28;
        const QString row = QString::fromUtf8(CanonicalJson::write(stored.toMap()));
        d.table->put(Store::kStoreA, kBarKey, row);
        // Reads have to be held before signing in, since the sign-in and the designer may start
        // the load. Held later, the design could already have arrived.
        d.transport->holdReads = true;
        d.signIn(Store::kStoreA);
        auto designer = shown(std::make_unique<KitchenTicketDesigner>(d.providers(), QStringLiteral("bepBar")));
        // Waits until a read is really being held. Without this the press below might come before
        // the load had begun, and the test would not cover saving in the middle of it.
        QTRY_VERIFY(d.transport->held() > 0);
        // Until the store answers, the designer shows the station's defaults, and these are what a
        // hasty save would write over the stored design.
        QCOMPARE(designer->configPanel()->headerField()->text(), QStringLiteral("PHIẾU NƯỚC"));
        PRESS(designer->saveButton());
        QVERIFY(designer->isSaving());
        // A few turns of the event loop give a write that does not wait the chance to show itself
        // before the count is checked.
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
        QCOMPARE(d.table->writes, 0);
        d.transport->release();
        QTRY_COMPARE(snackText(designer.get()), QStringLiteral("✅ Đã lưu thiết kế phiếu bếp"));
        // The save goes through after the read is released, and the row must be byte for byte what
        // it was, with the 28 and the header still in it.
        QCOMPARE(*d.table->row(Store::kStoreA, kBarKey), row);
        // The field took the arrived header.
        QCOMPARE(designer->configPanel()->headerField()->text(), QStringLiteral("BAR TẦNG 2"));
    }
};

// Supplies main() with the application object that widgets need. The .moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestTicketDesigners)
#include "test_ticket_designers.moc"
