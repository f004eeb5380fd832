/*
 * Tests the quick notes of products, first the pure functions that read notes from rows and
 * recognise drinks, then the manager sheet on a real window and database. The sheet tests form a
 * chain in which seeding creates the notes that the steps after it rename, delete or fail to
 * change, so their order and names matter. Each action taps or calls the sheet, waits until it is
 * idle with the expected result, and then often counts the rows in the database as well. Product
 * ids kept from the preparation serve as the expected assignments.
 */
#include <QCheckBox>
#include <QLineEdit>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QtTest>

#include "core/providers/app_providers.h"
#include "modules/quick_notes/quick_note_manager_sheet.h"
#include "modules/quick_notes/quick_notes.h"
#include "shared/widgets/choice_chip.h"
#include "shared/widgets/clock_spinner.h"
#include "tests/modules/catalog_test_support.h"
#include "tests/support/steps/step_chain.h"

using namespace catalogtest;

// Needed for the ProductModel column of drinks_data; it must stand at global scope.
Q_DECLARE_METATYPE(ProductModel)

namespace {

// A product with only the fields the drink test is about. The default station is not a drink
// station, so name and category decide unless a row passes another one.
ProductModel product(const QString &name, const std::optional<QString> &category, const QString &station = "nong") {
    ProductModel p;
    p.id = name;
    p.name = name;
    p.category = category;
    p.stationCode = station;
    return p;
}

}  // namespace

// Quick notes: the chip texts of a product's rows, the drink test, and the manager against the
// local back end (seeding, adding, renaming, deselecting, deleting, and refused writes).
class TestQuickNotes : public CatalogTestCase {
    Q_OBJECT

    RecordingHaptics m_haptics;
    // Ids of the products that may carry notes, filled in prepare(). The other inserted products
    // get no member because they must not show up in the manager.
    QString m_coffee, m_rice, m_smoothie, m_rolls, m_buns;

    // The client decides whose rights apply: the owner may write, the waiter's writes are refused.
    // Returns null when the sheet is not found or does not finish loading in time.
    QuickNoteManagerSheet *openManager(SupabaseClient &client) {
        QuickNoteServices s;
        s.container = &m_world.device->container();
        s.client = &client;
        showQuickNoteManager(&m_world.window, s);
        settle();
        QuickNoteManagerSheet *sheet = openSheet<QuickNoteManagerSheet>(&m_world.window, "mvQuickNoteManager");
        // A sheet still loading fails the caller's check instead of being driven half-loaded.
        if (sheet && !QTest::qWaitFor([&] { return !sheet->isLoading(); }, e2e::kTaskTimeoutMs)) return nullptr;
        return sheet;
    }
    // Looked up anew on each call, because every edit opens its own editor and a pointer from an
    // earlier one is stale.
    NoteEditorSheet *editor() { return openSheet<NoteEditorSheet>(&m_world.window, "mvNoteEditor"); }
    // Counts in the database itself, past the sheet's own list. A note is stored as one row per
    // product, so the result is the number of products carrying it, and the name must match in
    // case too.
    int rowsOf(const QString &note) {
        return m_world.db->exec("SELECT count(*) FROM product_modifiers WHERE group_name = 'Ghi chú nhanh' AND name = $1",
                                {note}).scalar().toInt();
    }

protected:
    void prepare() override {
        m_coffee = m_world.insertProduct("Cà phê đen", "sell_price, category", "20000, 'Đồ uống'");
        m_rice = m_world.insertProduct("Cơm tấm", "sell_price, category", "45000, 'Đồ ăn'");
        // The smoothie has no category, and drinks() holds that its station alone makes no drink,
        // so only its name can mark it as one. The rolls below are the reverse: a food category,
        // but a drink by their station.
        m_smoothie = m_world.insertProduct("Sinh tố bơ", "sell_price, station_code", "35000, 'bep_bar'");
        m_rolls = m_world.insertProduct("Gỏi cuốn", "sell_price, station_code, category", "30000, 'bar', 'Đồ ăn'");
        // Not available at the moment, yet still eligible; the topping, the product priced 0 and
        // the inactive one below are not.
        m_buns = m_world.insertProduct("Bánh bao", "sell_price, is_available", "15000, false");
        m_world.insertProduct("Trân châu", "sell_price, is_topping", "5000, true");
        m_world.insertProduct("Nước lọc", "sell_price", "0");
        m_world.insertProduct("Bánh cũ", "sell_price, is_active", "10000, false");
    }

private slots:
    void notePresets() {
        const QJsonArray rows{QJsonObject{{"group_name", "Ghi chú nhanh"}, {"name", "  Ít đá "}},
                              QJsonObject{{"group_name", "Ghi chú nhanh"}, {"name", ""}},
                              QJsonObject{{"group_name", "Mức cay"}, {"name", "Cấp 2"}},
                              QJsonObject{{"group_name", "Ghi chú nhanh"}, {"name", QJsonValue()}},
                              QJsonObject{{"group_name", "ghi chú nhanh"}, {"name", "Khác nhóm"}},
                              QJsonObject{{"group_name", "Ghi chú nhanh"}, {"name", "Ít đá"}, {"is_active", false}}};
        // The result keeps the order of the rows and their duplicates. Names are trimmed, empty
        // and null ones dropped, and the group must match exactly, case included. The last row
        // counts although its is_active is false, hence the same text twice.
        QCOMPARE(quick_notes::notePresetsFor(rows), (QStringList{"Ít đá", "Ít đá"}));
        QCOMPARE(quick_notes::notePresetsFor(std::nullopt), QStringList());
    }

    void drinks_data() {
        QTest::addColumn<ProductModel>("p");
        QTest::addColumn<bool>("drink");
        QTest::newRow("category Đồ uống") << product("Cam", QString("Đồ uống")) << true;
        // The station is enough by itself, even against a food category.
        QTest::newRow("station bar, any name") << product("Gỏi cuốn", QString("Đồ ăn"), "bar") << true;
        QTest::newRow("station bep_bar alone is not a drink") << product("Gỏi cuốn", QString("Đồ ăn"), "bep_bar") << false;
        // A match inside a longer word is enough, so a dessert counts as a drink by its name
        // alone.
        QTest::newRow("a word inside a longer one") << product("Tiramisu Albiano", std::nullopt) << true;
        // Letter case is ignored for the Vietnamese letters as well, not just for plain ASCII.
        QTest::newRow("upper case") << product("CÀ PHÊ ĐEN", std::nullopt) << true;
        QTest::newRow("food") << product("Cơm tấm", QString("Đồ ăn")) << false;
    }
    void drinks() {
        QFETCH(ProductModel, p);
        QFETCH(bool, drink);
        QCOMPARE(quick_notes::isDrinkProduct(p), drink);
    }

    void seedingGivesEachProductItsPresets() {
        FIRST_STEP(m_steps);
        QuickNoteManagerSheet *sheet = openManager(*m_world.owner.client);
        QVERIFY(sheet);
        QStringList eligible;
        for (const ProductModel &p : sheet->eligibleProducts()) eligible << p.name;
        QCOMPARE(eligible, (QStringList{"Bánh bao", "Cà phê đen", "Cơm tấm", "Gỏi cuốn", "Sinh tố bơ"}));
        QVERIFY(sheet->notes().isEmpty());
        QVERIFY(!saveScreen(&m_world.window, "quick_notes_empty").isEmpty());

        tap(sheet->seedButton());
        // Both conditions are needed: the list was empty before the tap, so an idle sheet alone
        // would not show that the seeded notes have arrived.
        QVERIFY(eventually([&] { return !sheet->isBusy() && !sheet->notes().isEmpty(); }));
        const auto notes = sheet->notes();
        QCOMPARE(notes.size(), 15);
        // These are the three drinks, each found by a different rule; the other two products get
        // the food notes, which makes the 3/5 and 2/5 of the card lines.
        QCOMPARE(notes.value("Ít đá"), (QSet<QString>{m_coffee, m_smoothie, m_rolls}));
        QCOMPARE(notes.value("Không hành"), (QSet<QString>{m_rice, m_buns}));
        QVERIFY(sheet->cardLines().contains("Gán cho 3/5 món"));
        QVERIFY(sheet->cardLines().contains("Gán cho 2/5 món"));
        const PgResult row = m_world.db->exec("SELECT store_id::text, price_adjust::int, is_active FROM product_modifiers "
                                              "WHERE name = 'Ít đá' AND product_id = $1", {m_coffee});
        QCOMPARE(row.rows.first().toObject().value("store_id").toString(), m_world.store.id);
        settle();
        QVERIFY(!saveScreen(&m_world.window, "quick_notes_seeded").isEmpty());

        // Seeding again finds no product without notes, so it only says so, and the three rows are
        // not doubled.
        tap(sheet->seedButton());
        settle();
        QCOMPARE(sheet->message(), QString("Món nào cũng đã có ghi chú"));
        QCOMPARE(rowsOf("Ít đá"), 3);
    }

    // While the notes load the manager shows a progress ring, not a text; it goes once they came.
    void theManagerSpinsWhileItLoads() {
        QuickNoteServices s;
        s.container = &m_world.device->container();
        s.client = m_world.owner.client.get();
        // Opened here without openManager, which waits until loading is over. Nothing may run the
        // event loop before the checks below, or the notes could arrive and the ring be gone.
        showQuickNoteManager(&m_world.window, s);
        auto *sheet = m_world.window.findChild<QuickNoteManagerSheet *>("mvQuickNoteManager");
        QVERIFY(sheet);
        QVERIFY(sheet->isLoading());
        auto *ring = sheet->findChild<ClockSpinner *>("mvQuickNoteSpinner");
        QVERIFY(ring);
        // Asks about visibility relative to the sheet, so the answer does not depend on the
        // window's own state.
        QVERIFY(ring->isVisibleTo(sheet));
        for (QLabel *label : sheet->findChildren<QLabel *>()) QVERIFY(!label->text().contains("Đang tải"));
        QVERIFY(!saveScreen(&m_world.window, "quick_notes_loading").isEmpty());
        QVERIFY(eventually([&] { return !sheet->isLoading(); }));
        QVERIFY(!ring->isVisibleTo(sheet));
    }

    void addingRenamingAndDeselecting() {
        STEP_AFTER(m_steps, seedingGivesEachProductItsPresets);
        QuickNoteManagerSheet *sheet = openManager(*m_world.owner.client);
        tap(sheet->addButton());
        settle();
        NoteEditorSheet *e = editor();
        QVERIFY(e);
        // Saving without a name and with a taken name must both leave the editor open, since the
        // same editor is used on afterwards.
        tap(e->saveButton());
        QCOMPARE(e->error(), QString("Nhập tên ghi chú"));
        typeText(e->nameField(), "Ít đá");
        tap(e->saveButton());
        QCOMPARE(e->error(), QString("Ghi chú này đã có"));
        replaceText(e->nameField(), "Mang về");
        // "Khác" stands for the products without a category, here the smoothie and the buns.
        QCOMPARE(e->categories(), (QStringList{"Tất cả", "Khác", "Đồ uống", "Đồ ăn"}));
        // The category chips stand in one horizontal row that scrolls sideways.
        auto *chipScroll = e->findChild<QScrollArea *>("mvNoteChipScroll");
        QVERIFY(chipScroll);
        for (const QString &c : e->categories()) {
            QVERIFY(chipScroll->widget()->isAncestorOf(e->categoryChip(c)));
            // Equal y for all chips proves that they do not wrap onto a second line.
            QCOMPARE(e->categoryChip(c)->y(), e->categoryChip("Tất cả")->y());
        }
        QVERIFY(e->categoryChip("Khác")->x() > e->categoryChip("Tất cả")->x());
        typeText(e->searchField(), "cơm");
        QCOMPARE(e->visibleIds(), QStringList{m_rice});
        tap(e->productBox(m_rice));
        // The search is emptied first so that only the category narrows the list. The rice stays
        // selected although it is no longer shown.
        replaceText(e->searchField(), "");
        tap(e->categoryChip("Đồ uống"));
        // Only the coffee has this category; the smoothie counts as a drink for seeding, but the
        // chips go by the stored category.
        QCOMPARE(e->visibleIds(), QStringList{m_coffee});
        QCOMPARE(e->selectButton()->text(), QString("Chọn cả danh sách này"));
        // Selects just the products now visible, and the button then offers the opposite. With the
        // rice chosen before, that makes 2.
        tap(e->selectButton());
        QCOMPARE(e->selectButton()->text(), QString("Bỏ chọn danh sách này"));
        QCOMPARE(e->countLine(), QString("Đã chọn 2 món"));
        settle();
        QVERIFY(!saveScreen(&m_world.window, "quick_notes_editor").isEmpty());
        tap(e->saveButton());
        QVERIFY(eventually([&] { return !sheet->isBusy() && sheet->notes().contains("Mang về"); }));
        QCOMPARE(sheet->notes().value("Mang về"), (QSet<QString>{m_rice, m_coffee}));
        QCOMPARE(m_haptics.kinds.last(), HapticFeedback::LightImpact);

        // Renamed, and one product taken off.
        QCoro::Task<> editing = sheet->edit(QString("Mang về"));
        settle();
        e = editor();
        QVERIFY(e);
        QCOMPARE(e->nameField()->text(), QString("Mang về"));
        replaceText(e->nameField(), "Mang đi");
        tap(e->productBox(m_coffee));
        tap(e->saveButton());
        QVERIFY(eventually([&] { return !sheet->isBusy() && sheet->notes().contains("Mang đi"); }));
        QVERIFY(!sheet->notes().contains("Mang về"));
        QCOMPARE(sheet->notes().value("Mang đi"), QSet<QString>{m_rice});
        // No row may be left under the old name; the single new row is the rice, as the coffee was
        // taken off in the same save.
        QCOMPARE(rowsOf("Mang về"), 0);
        QCOMPARE(rowsOf("Mang đi"), 1);

        // A name that differs only in case is another note.
        QCoro::Task<> adding = sheet->edit(std::nullopt);
        settle();
        typeText(editor()->nameField(), "ít đá");
        tap(editor()->productBox(m_buns));
        tap(editor()->saveButton());
        QVERIFY(eventually([&] { return !sheet->isBusy() && sheet->notes().contains("ít đá"); }));
        QVERIFY(sheet->notes().contains("Ít đá"));

        // Every product deselected: the note is gone.
        QCoro::Task<> clearing = sheet->edit(QString("Mang đi"));
        settle();
        // The rice was the note's last product. Notes exist only as rows of products, so with none
        // selected nothing remains.
        tap(editor()->productBox(m_rice));
        tap(editor()->saveButton());
        QVERIFY(eventually([&] { return !sheet->isBusy() && !sheet->notes().contains("Mang đi"); }));
        QCOMPARE(rowsOf("Mang đi"), 0);
    }

    void deletingAsksFirst() {
        STEP_AFTER(m_steps, addingRenamingAndDeselecting);
        QuickNoteManagerSheet *sheet = openManager(*m_world.owner.client);
        QCoro::Task<> deleting = sheet->deleteNote("Ít cay");
        settle();
        BottomSheetHost *dialog = nullptr;
        // The confirmation is found by the object name of its content, as several sheets can be
        // open on the window at once.
        for (BottomSheetHost *h : BottomSheetHost::openHosts(&m_world.window))
            if (h->content()->objectName() == "mvQuickNoteDeleteDialog") dialog = h;
        QVERIFY(dialog);
        QVERIFY(!saveScreen(&m_world.window, "quick_notes_delete").isEmpty());
        // The button is found by its visible text, so changing that text leaves the dialog
        // unanswered and the wait below fails.
        for (auto *b : dialog->content()->findChildren<QPushButton *>())
            if (b->text() == "Xóa") tap(b);
        QVERIFY(eventually([&] { return !sheet->isBusy() && !sheet->notes().contains("Ít cay"); }));
        QCOMPARE(rowsOf("Ít cay"), 0);
    }

    void refusedWritesShowTheirMessage() {
        STEP_AFTER(m_steps, deletingAsksFirst);
        // The waiter can read the notes, and the failure must come from the write, not from an
        // empty list.
        QuickNoteManagerSheet *sheet = openManager(*m_world.waiter.client);
        QVERIFY(sheet->notes().contains("Ít đá"));
        QCoro::Task<> deleting = sheet->deleteNote("Ít đá");
        settle();
        for (BottomSheetHost *h : BottomSheetHost::openHosts(&m_world.window))
            if (h->content()->objectName() == "mvQuickNoteDeleteDialog")
                for (auto *b : h->content()->findChildren<QPushButton *>())
                    if (b->text() == "Xóa") tap(b);
        QVERIFY(eventually([&] { return !sheet->isBusy() && !sheet->message().isEmpty(); }));
        QVERIFY2(sheet->message().startsWith("Xóa thất bại: "), qPrintable(sheet->message()));
        QVERIFY(sheet->notes().contains("Ít đá"));
        // The three rows from seeding are all still there, so the refused deletion took none of
        // them.
        QCOMPARE(rowsOf("Ít đá"), 3);
        settle();
        QVERIFY(!saveScreen(&m_world.window, "quick_notes_refused").isEmpty());

        const NoteEditResult result{"Ít ngọt", {m_coffee}};
        // Hands the result straight to the saving step without opening an editor; nullopt means a
        // new note and not a renamed one.
        QCoro::Task<> saving = sheet->saveNote(std::nullopt, result);
        // Waits for this prefix and not just for some message, since the text of the refused
        // deletion may still be showing.
        QVERIFY(eventually([&] { return !sheet->isBusy() && sheet->message().startsWith("Lưu thất bại: "); }));
        QVERIFY(!sheet->notes().contains("Ít ngọt"));
    }
private:
    // Links the steps named in FIRST_STEP and STEP_AFTER. A new step has to name the one whose
    // notes it relies on.
    StepChain m_steps{this};
};

MELVORA_CATALOG_TEST_MAIN(TestQuickNotes)
#include "test_quick_notes.moc"
