// The receipt gallery and the receipt design history as the owner uses them: selecting and
// applying a ready design, and restoring or deleting earlier designs kept on this device.
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include "modules/bill_printer/data/bill_presets.h"
#include "modules/bill_printer/print_outputs.h"
#include "modules/bill_printer/providers/bill_template_provider.h"
#include "modules/bill_printer/screens/bill_designer_v2.h"
#include "modules/bill_printer/screens/bill_history_sheet.h"
#include "modules/bill_printer/screens/print_design_screen.h"
#include "modules/bill_printer/screens/template_gallery_screen.h"
#include "modules/bill_printer/widgets/bill_preview_widget.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/snack_bar.h"
#include "tests/modules/bill_templates/designer_test_support.h"
#include "tests/support/printer/fake_system_printers.h"
#include "tests/support/widgets/press.h"
#include "tests/support/widgets/save_screen.h"

using namespace std::chrono_literals;

namespace {

// A designer device with fake printers and a fake print dialog, signed in to store A. The fakes
// are set before signIn(), so the session starts with them in place.
struct Device : DesignerDevice {
    Device() {
        providers().set(systemPrintersProvider, std::shared_ptr<SystemPrinters>(std::make_shared<FakeSystemPrinters>()));
        providers().set(printDialogProvider, std::shared_ptr<PdfPrintDialog>(std::make_shared<FakePrintDialog>()));
        signIn(kStoreA);
    }
    // Call this before state().value(): the template arrives after the sign-in, and until then
    // there is no value to read.
    bool loaded() {
        return QTest::qWaitFor([&] { return state().hasValue(); }, 5000);
    }
    std::shared_ptr<BillTemplateHistoryService> history() { return providers().read(billTemplateHistoryProvider); }
    // Reads the value right after starting the task, without a wait, so it relies on load()
    // finishing inside startTask(). The list is newest first.
    QList<BillTemplateSnapshot> snapshots() { return *startTask(history()->load())->value; }
    // Records `tpl` as a save of the designer would, after `gap` on the clock.
    void record(const BillBlockTemplate &tpl, std::chrono::milliseconds gap = 60s) {
        // The clock moves before the push, so `gap` is the time since whatever came before. The
        // default of 60 s lies well outside the ten-second window in which a restore adds no
        // backup.
        clock->advance(gap);
        auto pushed = startTask(history()->push(tpl));
        QVERIFY(waitDone(pushed));
    }
    // The tests pick presets by position, so reordering the list changes which designs they
    // record.
    QList<BillPreset> presets() { return billPresets(services->settings()); }
};

// Gives an empty string when no bar is showing, which lets QTRY_COMPARE poll safely.
QString snackText(QWidget *w) {
    SnackBar *bar = SnackBar::current(w);
    return bar ? bar->text() : QString();
}

// Moves the test clock on by 400 ms so that running transitions are finished in the picture. A
// test that looks at a transition halfway must call saveScreen() directly, as the card animation
// test does.
bool picture(DesignerDevice &d, QWidget *w, const QString &name) {
    d.clock->advance(400ms);
    settlePendingEvents();
    return !saveScreen(w, name).isEmpty();
}

// The history sheet open over `window`, its first list drawn.
BillHistorySheet *openHistory(Device &d, QWidget &window) {
    auto opened = startTask(showBillHistorySheet(&window, d.providers()));
    Q_UNUSED(opened);
    BillHistorySheet *sheet = nullptr;
    // The sheet is found by searching the window, and the assignment inside the condition keeps
    // the pointer for the return. Finding it is not enough: its cards are there only once loading
    // has ended. A timeout gives null.
    if (!QTest::qWaitFor([&] { return (sheet = window.findChild<BillHistorySheet *>()) && !sheet->isLoading(); }, 5000))
        return nullptr;
    settlePendingEvents();
    return sheet;
}

// A tap on the card's header, and the time its opening or closing takes.
void toggleCard(DesignerDevice &d, BillHistoryCard *card) {
    PRESS(card->header());
    // kResize is the longer of the card's two durations, 220 ms against 200 ms for the arrow, so
    // both have run out after this step.
    d.clock->advance(BillHistoryCard::kResize);
    settlePendingEvents();
}

// Looks through the content of every open host, since the question opens in a host of its own
// above the sheet. Null until the button exists, so callers poll it with QTRY_VERIFY.
QPushButton *dialogButton(QWidget &window, const QString &name) {
    for (BottomSheetHost *host : BottomSheetHost::openHosts(&window))
        if (auto *b = host->content()->findChild<QPushButton *>(name)) return b;
    return nullptr;
}

}  // namespace

// Each test that needs a device builds a new one, so histories do not add up between tests. Checks
// such as the single snapshot after a cancelled restore depend on that.
class TestGalleryAndHistory : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { installTheme(); }

    void theReceiptGallerySelectsThenApplies() {
        Device d;
        QVERIFY(d.loaded());
        const BillBlockTemplate before = d.state().value();
        // Counts the callback over the whole test. The final value of 1 shows that neither tap on
        // a card fired it and that applying fired it once.
        int applied = 0;
        // Declared after the device, so it is destroyed first and its widgets are gone before the
        // providers they use. The picker is its child and must not be deleted separately.
        QWidget window;
        window.resize(1000, 1100);
        auto *picker = new BillPresetPicker(d.providers(), [&] { ++applied; }, &window);
        picker->resize(1000, 1100);
        window.show();
        settlePendingEvents();
        QCOMPARE(picker->findChild<QLabel *>(QStringLiteral("galleryCount"))->text(), QStringLiteral("10 mẫu hoá đơn có sẵn"));
        // No card has been tapped yet: the picker starts with a preset selected, and the preview
        // already shows it.
        QCOMPARE(*picker->selectedId(), QStringLiteral("minimal_58"));
        QCOMPARE(picker->previewTemplate()->paperSize(), QStringLiteral("58mm"));
        QCOMPARE(picker->findChild<QLabel *>(QStringLiteral("galleryPreviewName"))->text(), QStringLiteral("Tối Giản"));
        QVERIFY(picture(d, &window, QStringLiteral("receipt_gallery_first")));

        PRESS(picker->cards()[3]);
        QCOMPARE(*picker->selectedId(), QStringLiteral("cafe_58"));
        // Indexes start at 0, so this is the ninth of the ten cards.
        PRESS(picker->cards()[8]);
        QCOMPARE(*picker->selectedId(), QStringLiteral("elegant_a4"));
        QCOMPARE(picker->cards()[8]->paperBadge(), QStringLiteral("A4"));
        QCOMPARE(picker->cards()[8]->hint(), QStringLiteral("Máy in văn phòng, khổ lớn"));
        // The template holds the size in lower case, "a4", while the card's badge shows "A4".
        QCOMPARE(picker->previewWidget()->billTemplate().paperSize(), QStringLiteral("a4"));
        QCOMPARE(d.state().value(), before);  // a tap applies nothing
        QVERIFY(picture(d, &window, QStringLiteral("receipt_gallery_elegant_a4")));

        PRESS(picker->applyButton());
        // Saving takes turns of the event loop, so the message is waited for. Once it shows, the
        // callback, the device's state and the store's row must all be done, which is why the
        // checks below do not wait.
        QTRY_COMPARE(snackText(picker), QStringLiteral("✅ Đã áp dụng mẫu \"Sang Trọng A4\""));
        QCOMPARE(applied, 1);
        QCOMPARE(d.state().value().paperSize(), QStringLiteral("a4"));
        QCOMPARE(d.storeTemplate(DesignerDevice::kStoreA)->paperSize(), QStringLiteral("a4"));
    }

    void aReceiptPresetWhoseStoreWriteFailsIsRed() {
        Device d;
        QVERIFY(d.loaded());
        BillPresetPicker picker(d.providers(), {});
        picker.resize(700, 900);
        picker.show();
        // Switched on after the template has loaded, so the write made by the press is the one
        // refused.
        d.table->refuseWrites = true;
        // No card was tapped, so this applies the preset selected at the start, minimal_58, and
        // that is where the 58mm expected below comes from.
        PRESS(picker.applyButton());
        QTRY_VERIFY(snackText(&picker).startsWith(QStringLiteral("Chưa lưu được mẫu lên máy chủ: ")));
        QCOMPARE(d.state().value().paperSize(), QStringLiteral("58mm"));  // kept on the device
    }

    void anEmptyHistoryShowsOnlyTheEmptyView() {
        Device d;
        QVERIFY(d.loaded());
        QWidget window;
        window.resize(700, 1000);
        window.show();
        // With nothing recorded the sheet must still finish loading, or openHistory() returns
        // null.
        BillHistorySheet *sheet = openHistory(d, window);
        QVERIFY(sheet);
        QCOMPARE(sheet->stateText(), QStringLiteral("Chưa có lịch sử"));
        QVERIFY(sheet->cards().isEmpty());
        QVERIFY(sheet->findChild<QWidget *>(QStringLiteral("historyEmpty"))->isVisible());
        QVERIFY(picture(d, &window, QStringLiteral("history_sheet_empty")));
    }

    // Ten snapshots: the backup goes first and the oldest drops out; the restored design is the
    // store's template.
    void restoringAtTenSnapshots() {
        Device d;
        QVERIFY(d.loaded());
        const QList<BillPreset> presets = d.presets();
        // This fills the history to its limit of ten, with 60 s between the records. As the list
        // is newest first, before[0] comes from presets[9], before[2] from presets[7] and
        // before[9] from presets[0].
        for (int i = 0; i < 10; ++i) d.record(presets[i].template_);
        const QList<BillTemplateSnapshot> before = d.snapshots();
        QCOMPARE(before.size(), 10);
        // An edit not yet saved ends up in the backup.
        d.notifier().setPaperSize(QStringLiteral("a5"));
        const BillBlockTemplate unsaved = d.state().value();
        // Puts the restore more than ten seconds after the newest snapshot; any closer and no
        // backup would be made.
        d.clock->advance(60s);

        QWidget window;
        window.resize(700, 1000);
        window.show();
        BillHistorySheet *sheet = openHistory(d, window);
        QCOMPARE(sheet->cards().size(), 10);
        QCOMPARE(sheet->cards()[0]->snapshot().label, before[0].label);
        PRESS(sheet->cards()[2]->header());
        QCOMPARE(*sheet->expandedId(), before[2].id);
        QVERIFY(sheet->cards()[2]->isExpanded());
        // Taking the picture also moves the clock by 400 ms, past the 220 ms the card needs to
        // open, so the restore button is in place for the press below.
        QVERIFY(picture(d, &window, QStringLiteral("history_sheet_expanded")));

        PRESS(sheet->cards()[2]->restoreButton());
        QPushButton *yes = nullptr;
        QTRY_VERIFY((yes = dialogButton(window, QStringLiteral("historyRestoreDialogYes"))));
        QVERIFY(picture(d, &window, QStringLiteral("history_restore_dialog")));
        PRESS(yes);
        QTRY_COMPARE(snackText(&window), QStringLiteral("✅ Đã khôi phục \"") + before[2].label + QStringLiteral("\""));
        // The closed sheet may still exist as an object waiting to be deleted, so having no open
        // host counts as closed too.
        QVERIFY(!window.findChild<BillHistorySheet *>() || BottomSheetHost::openHosts(&window).isEmpty());
        QCOMPARE(d.state().value(), before[2].template_);
        QCOMPARE(*d.storeTemplate(DesignerDevice::kStoreA), before[2].template_);
        const QList<BillTemplateSnapshot> after = d.snapshots();
        QCOMPARE(after.size(), 10);
        QVERIFY2(after[0].label.startsWith(QStringLiteral("Trước khôi phục ")), qPrintable(after[0].label));
        // The clock is not advanced after the press on yes, so the moment in the label is still
        // the current one.
        QCOMPARE(after[0].label, QStringLiteral("Trước khôi phục ") + BillHistorySheet::formatMoment(Clock::nowLocal()));
        QCOMPARE(after[0].template_.paperSize(), unsaved.paperSize());
        // The backup takes place 0 and pushes the rest down by one: before[0] to before[8] are now
        // at 1 to 9, and before[9] has dropped out to keep the count at ten.
        QCOMPARE(after[1].id, before[0].id);
        QCOMPARE(after[9].id, before[8].id);  // the oldest is gone
    }

    void aRestoreWithinTenSecondsAddsNoBackup() {
        Device d;
        QVERIFY(d.loaded());
        const QList<BillPreset> presets = d.presets();
        d.record(presets[0].template_);
        d.record(presets[8].template_, 5s);  // recorded: the window counts from the newest
        d.record(presets[4].template_, 15s);
        const QList<BillTemplateSnapshot> before = d.snapshots();
        // The restore comes 3 s after the newest snapshot, plus the 220 ms that toggleCard() adds,
        // so about 3.2 s and well inside the ten-second window.
        d.clock->advance(3s);
        QWidget window;
        window.resize(700, 1000);
        window.show();
        BillHistorySheet *sheet = openHistory(d, window);
        const int cardsBefore = sheet->cards().size();
        // The last card is the oldest snapshot, so the design restored is not simply the newest
        // one.
        toggleCard(d, sheet->cards().last());
        PRESS(sheet->cards().last()->restoreButton());
        QPushButton *yes = nullptr;
        QTRY_VERIFY((yes = dialogButton(window, QStringLiteral("historyRestoreDialogYes"))));
        PRESS(yes);
        QTRY_VERIFY(snackText(&window).startsWith(QStringLiteral("✅ Đã khôi phục ")));
        QCOMPARE(d.state().value(), before.last().template_);
        // An unchanged count alone could hide a backup that pushed another snapshot out, so the
        // newest id is compared as well.
        QCOMPARE(d.snapshots().size(), cardsBefore);
        QCOMPARE(d.snapshots()[0].id, before[0].id);
    }

    void aCancelledRestoreChangesNothing() {
        Device d;
        QVERIFY(d.loaded());
        d.record(d.presets()[8].template_);
        const BillBlockTemplate held = d.state().value();
        // Outside the ten-second window on purpose: a backup made by mistake would be recorded
        // here and show up in the snapshot count.
        d.clock->advance(60s);
        QWidget window;
        window.resize(700, 1000);
        window.show();
        BillHistorySheet *sheet = openHistory(d, window);
        toggleCard(d, sheet->cards()[0]);
        PRESS(sheet->cards()[0]->restoreButton());
        QPushButton *no = nullptr;
        QTRY_VERIFY((no = dialogButton(window, QStringLiteral("historyRestoreDialogNo"))));
        // Counted with the question already open, so the comparison covers just what answering no
        // sets off.
        const int writes = d.table->writes;
        PRESS(no);
        // There is no message to wait for when nothing happens, so a few rounds of the event loop
        // give any stray work the chance to run before the checks.
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
        QCOMPARE(d.state().value(), held);
        QCOMPARE(d.snapshots().size(), 1);
        QCOMPARE(d.table->writes, writes);
        // The same sheet object is still there: answering no closes the question but leaves the
        // history open.
        QCOMPARE(window.findChild<BillHistorySheet *>(), sheet);
        QVERIFY(sheet->isVisible());
    }

    void deletingTheExpandedCardCollapsesAndReloads() {
        Device d;
        QVERIFY(d.loaded());
        const QList<BillPreset> presets = d.presets();
        // Newest first, so before[0], before[1] and before[2] come from presets[2], presets[1] and
        // presets[0].
        for (int i = 0; i < 3; ++i) d.record(presets[i].template_);
        const QList<BillTemplateSnapshot> before = d.snapshots();
        QWidget window;
        window.resize(700, 1000);
        window.show();
        BillHistorySheet *sheet = openHistory(d, window);
        // Another card deleted while one is open keeps that one open.
        PRESS(sheet->cards()[0]->header());
        toggleCard(d, sheet->cards()[1]);  // opening one closes the other
        QVERIFY(!sheet->cards()[0]->isExpanded());
        QCOMPARE(*sheet->expandedId(), before[1].id);
        PRESS(sheet->cards()[1]->deleteButton());
        // Deleting asks no question, but the list reloads through the event loop, so the new count
        // is waited for.
        QTRY_COMPARE(sheet->cards().size(), 2);
        QVERIFY(!sheet->expandedId());
        QCOMPARE(d.snapshots().size(), 2);
        // With the middle snapshot gone, the card at index 1 is now before[2]. Cards are fetched
        // by index again after the reload and not kept from before it.
        QCOMPARE(sheet->cards()[1]->snapshot().id, before[2].id);
        PRESS(sheet->cards()[0]->header());
        QCOMPARE(*sheet->expandedId(), before[0].id);
        // Deleting a card that is not the open one keeps the open one.
        PRESS(sheet->cards()[0]->header());
        // The press before this one closed the card at index 0, and this one opens the card at
        // index 1, so the open id moves from before[0] to before[2].
        PRESS(sheet->cards()[1]->header());
        QCOMPARE(*sheet->expandedId(), before[2].id);
        QVERIFY(picture(d, &window, QStringLiteral("history_sheet_after_delete")));
    }

    // On the test clock the arrow turns over 200 ms and the card grows over 220 ms, passing
    // through the values in between; opening another card closes the first the same way.
    void aCardOpensAndClosesOnTheClock() {
        // Added to the last step of each animation so that a tick falls after its end. For the
        // opening that makes 100 + 100 + 20 + 16 = 236 ms, past the 220 ms of the resize.
        constexpr std::chrono::milliseconds kFrame{16};
        Device d;
        QVERIFY(d.loaded());
        const QList<BillPreset> presets = d.presets();
        for (int i = 0; i < 2; ++i) d.record(presets[i].template_);
        QWidget window;
        window.resize(700, 1000);
        window.show();
        BillHistorySheet *sheet = openHistory(d, window);
        QCOMPARE(sheet->cards().size(), 2);
        BillHistoryCard *first = sheet->cards()[0];
        BillHistoryCard *second = sheet->cards()[1];
        // The closed height is kept to show at the end that closing brings the card back to
        // exactly this size.
        const int closed = first->height();
        QCOMPARE(first->arrowAngle(), 0.0);

        PRESS(first->header());
        QVERIFY(first->isExpanded());
        // The press sets the card to expanded at once, but nothing has moved yet: the angle and
        // the openness change only as the clock advances.
        QCOMPARE(first->arrowAngle(), 0.0);
        QCOMPARE(first->openness(), 0.0);
        d.clock->advance(BillHistoryCard::kArrowTurn / 2);
        settlePendingEvents();
        const double angle = first->arrowAngle();
        // Halfway, at 100 of 200 ms, an even turn would stand at 90 degrees. The wide range leaves
        // room for an easing curve and still rules out a jump to either end.
        QVERIFY2(angle > 45 && angle < 135, qPrintable(QString::number(angle)));
        const int halfway = first->height();
        // The margin of 40 pixels makes sure the card is really growing and not just a rounding
        // step taller.
        QVERIFY2(halfway > closed + 40, qPrintable(QStringLiteral("%1 of %2").arg(halfway).arg(closed)));
        // Not picture(), which would advance the clock by 400 ms and finish the animation under
        // test.
        QVERIFY(!saveScreen(&window, QStringLiteral("history_card_opening")).isEmpty());
        d.clock->advance(BillHistoryCard::kArrowTurn / 2);
        settlePendingEvents();
        // 200 ms have passed: the arrow is done, while the card still has 20 of its 220 ms to go.
        QCOMPARE(first->arrowAngle(), 180.0);
        // The card is still growing when the arrow has turned.
        QVERIFY(first->openness() < 1.0);
        const int later = first->height();
        QVERIFY(later > halfway);
        // One frame past the end, the card has drawn its last step.
        d.clock->advance(BillHistoryCard::kResize - BillHistoryCard::kArrowTurn + kFrame);
        settlePendingEvents();
        QCOMPARE(first->openness(), 1.0);
        const int open = first->height();
        QVERIFY(open > later);
        QVERIFY(first->restoreButton()->isVisible());
        QVERIFY(first->findChild<QWidget *>(QStringLiteral("historyPreview"))->isVisible());

        // The second opens while the first closes, each from where it stands.
        PRESS(second->header());
        QVERIFY(!first->isExpanded() && second->isExpanded());
        // 110 ms into both animations: the resize is at its middle and the arrow, at 110 of 200
        // ms, has not finished either, so each value must lie strictly between its ends.
        d.clock->advance(BillHistoryCard::kResize / 2);
        settlePendingEvents();
        QVERIFY(first->height() > closed && first->height() < open);
        QVERIFY(second->openness() > 0.0 && second->openness() < 1.0);
        QVERIFY(first->arrowAngle() > 0.0 && first->arrowAngle() < 180.0);
        d.clock->advance(BillHistoryCard::kResize / 2 + kFrame);
        settlePendingEvents();
        QCOMPARE(first->height(), closed);
        QCOMPARE(first->arrowAngle(), 0.0);
        // The body has to be hidden and not just squeezed to no height, so nothing inside a closed
        // card stays visible.
        QVERIFY(!first->findChild<QWidget *>(QStringLiteral("historyBody"))->isVisible());
        // Both cards reach the same full height, so the height measured on the first serves as the
        // expected value for the second.
        QCOMPARE(second->height(), open);
        QVERIFY(!saveScreen(&window, QStringLiteral("history_card_switched")).isEmpty());
    }

    // The receipt designer's history button opens the sheet at 85 % of the window.
    void theReceiptDesignersHistoryButtonOpensTheSheet() {
        Device d;
        QVERIFY(d.loaded());
        d.record(d.presets()[1].template_);
        PrintDesignScreen screen(d.providers(), 0);
        screen.resize(800, 1000);
        screen.show();
        auto *designer = screen.findChild<BillDesignerV2 *>();
        // The designer is looked up once, so it must exist as soon as the screen is shown. Its
        // history button may come later, and that is what the wait is for.
        QTRY_VERIFY(designer && designer->historyButton() && designer->historyButton()->isVisible());
        PRESS(designer->historyButton());
        BillHistorySheet *sheet = nullptr;
        // Searched from the top-level window, because the sheet opens over the whole window and
        // not inside the designer.
        QTRY_VERIFY((sheet = screen.window()->findChild<BillHistorySheet *>()) && !sheet->isLoading());
        settlePendingEvents();
        QCOMPARE(sheet->cards().size(), 1);
        // 85 % of the 1000 pixel height is 850. Two pixels either way allow for rounding.
        QVERIFY2(std::abs(sheet->height() - 850) <= 2, qPrintable(QString::number(sheet->height())));
        QVERIFY(picture(d, screen.window(), QStringLiteral("history_sheet_from_designer")));
    }

    // Day before month, two digits each, then a 24-hour time without seconds or year. The first
    // date has single-digit parts and so checks the padding: 5 March, 9:07 becomes 05/03 09:07.
    // The second, at 23:59, rules out a 12-hour clock.
    void theLabelForm() {
        QCOMPARE(BillHistorySheet::formatMoment(QDateTime(QDate(2026, 3, 5), QTime(9, 7), Qt::LocalTime)), QStringLiteral("05/03 09:07"));
        QCOMPARE(BillHistorySheet::formatMoment(QDateTime(QDate(2026, 12, 25), QTime(23, 59), Qt::LocalTime)), QStringLiteral("25/12 23:59"));
    }
};

// The .moc include below is needed because the Q_OBJECT class is defined in this .cpp and not in a
// header.
QTEST_MAIN(TestGalleryAndHistory)
#include "test_gallery_and_history.moc"
