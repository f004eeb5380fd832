// The ingredient list, the stock count and the waste page used as a stock keeper uses them,
// against the local back end: what each shows, what each books, and a press again after a lost
// answer booking once.
#include <QComboBox>
#include <QPushButton>
#include <QtTest>

#include "core/utils/quantity_formatter.h"
#include "modules/kho_chuyen_nghiep/screens/ingredient_list_screen.h"
#include "modules/kho_chuyen_nghiep/screens/stock_count_screen.h"
#include "modules/kho_chuyen_nghiep/screens/stock_waste_screen.h"
#include "modules/kho_chuyen_nghiep/screens/recipe_form_screen.h"
#include "shared/widgets/choice_chip.h"
#include "shared/widgets/entry_motion.h"
#include "shared/widgets/primary_button.h"
#include "tests/modules/kho_chuyen_nghiep/kho_pro_screen_world.h"

using namespace khoprotest;

namespace {

// Common start of the paths handed to lose(), which picks the one call whose answer goes missing.
const QString kRpc = QStringLiteral("/supabase/rest/v1/rpc/");

// The parsed value is dereferenced without a check, so pass only text that is a valid number.
Decimal dec(const char *text) { return *Decimal::parse(QString::fromUtf8(text)); }

// Gives null both when no open sheet carries the name and when the content is not a T, so callers
// can poll it while a sheet is on its way.
template <typename T = QWidget>
T *sheetContent(QWidget *window, const QString &name) {
    for (BottomSheetHost *h : BottomSheetHost::openHosts(window))
        if (h->content()->objectName() == name) return qobject_cast<T *>(h->content());
    return nullptr;
}

// Null as long as the confirmation is not open, which lets pressConfirm() use it as its waiting
// condition.
QPushButton *dialogButton(QWidget *window, const QString &name) {
    QWidget *dialog = sheetContent(window, QStringLiteral("countConfirm"));
    return dialog ? dialog->findChild<QPushButton *>(name) : nullptr;
}

}  // namespace

// Runs three stock pages and the recipe editor against one shared World, which is started and
// filled with products once. Stock booked by one case stays for those after it, so each group of
// products serves its own cases, and totals are compared with a figure taken beforehand. A case
// opens its page, waits for a sign that the data has arrived, acts through the widgets, then
// checks both the page and the database. The lost-answer cases let the server do its work, drop
// the reply and press again, expecting a single booking.
class TestKhoProStockPages : public QObject {
    Q_OBJECT

    World m_world;
    // Ingredient list.
    QString m_flour, m_sauce, m_eggs, m_beef, m_cola, m_oldOnion, m_toppingCheese;
    // Count.
    QString m_tomato, m_onion, m_fishSauce, m_beer, m_sugar;
    // Waste.
    QString m_meat, m_cans, m_rice;

    // Fills in just the units and the rate, which is what the expected texts need. They are made
    // with the item's own formatQty(), so the cases check which quantity is shown, not how a
    // number is written.
    StockItem itemOf(const QString &unit, const QString &rate = "0", const QString &sub = "") {
        StockItem s;
        s.unit = unit;
        s.conversionRate = *Decimal::parse(rate);
        s.conversionUnit = sub;
        return s;
    }

    // Counts the store's stock counts whatever their status, so it is useful as a difference from
    // before to after, not as a fixed number.
    int counts() const { return m_world.scalarInt("SELECT count(*) FROM stock_counts WHERE store_id = $1", {m_world.store.id}); }

    template <typename T>
    bool waitClosed(const QPointer<T> &page) {
        // Pending deletions are delivered on each try, since a page closed with deleteLater()
        // would otherwise linger. A page that is merely hidden counts as closed too.
        return eventually([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return page.isNull() || !page->isVisible();
        });
    }

    void pressConfirm(const QString &button) {
        // Waits for the sheet, then looks the button up again for the press, so no pointer is kept
        // across the event processing in between.
        QVERIFY(eventually([&] { return dialogButton(&m_world.window, button) != nullptr; }));
        PRESS(dialogButton(&m_world.window, button));
    }

private slots:
    void initTestCase() {
        const QString error = m_world.start();
        // A failure here makes Qt Test skip the cases, so none of them runs against a back end
        // that did not start.
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // Stock and the last argument are both 5 here, while the eggs below have 5.01 against 5.
        // One is expected as running low and the other as in stock, so the pair fixes the limit as
        // "at or below".
        m_flour = m_world.product("Bột mì", "kg", "5", "ingredient", "1000", "g", "5");
        // Negative stock and no limit given: the card is expected to say that it is not tracked
        // instead of showing -2.
        m_sauce = m_world.product("Sốt nền", "lít", "-2", "semi_finished");
        m_eggs = m_world.product("Trứng gà", "quả", "5.01", "ingredient", "0", "", "5");
        m_beef = m_world.product("Bò phi lê", "kg", "0", "ingredient", "0", "", "2");
        m_cola = m_world.product("Coca lon", "lon", "30", "retail");
        m_oldOnion = m_world.product("Hành cũ", "kg", "1");
        // Switched off directly in the database after being created, so the lists meet an inactive
        // product that still has stock.
        m_world.db->exec("UPDATE products SET is_active = false WHERE id = $1", {m_oldOnion});
        m_toppingCheese = m_world.product("Phô mai phủ", "g", "200");
        m_world.db->exec("UPDATE products SET is_topping = true WHERE id = $1", {m_toppingCheese});

        m_tomato = m_world.product("KK Cà chua", "kg", "10");
        m_onion = m_world.product("KK Hành tây", "kg", "4");
        m_fishSauce = m_world.product("KK Nước mắm", "lít", "2");
        m_beer = m_world.product("KK Bia", "thùng", "5", "retail", "24", "lon");
        // Named "KL", unlike the four above, so the search for "kk" leaves it out. The cases that
        // count sugar rely on its 7 kg being untouched by the others.
        m_sugar = m_world.product("KL Đường", "kg", "7");

        // Each waste case books on its own product, so the stock left afterwards can be stated
        // exactly: the meat and the cans by sub-unit, the rice in the lost-answer case.
        m_meat = m_world.product("HH Thịt bò", "kg", "3", "ingredient", "1000", "g");
        m_cans = m_world.product("HH Bia lon", "thùng", "2", "retail", "24", "lon");
        m_rice = m_world.product("HH Gạo", "kg", "10");
    }
    void cleanupTestCase() { m_world.stop(); }
    // Runs after each case and each data row, also after a failed one. Without it an open sheet or
    // an old message could be taken for the next case's own.
    void cleanup() {
        for (BottomSheetHost *h : BottomSheetHost::openHosts(&m_world.window)) h->dismiss();
        waitOutSnack(&m_world.window);
    }

    // Ingredient list --------------------------------------------------------------------------

    void ingredientCardsShowKindAndState() {
        // A guarded pointer, because the page is a widget that may be deleted on closing; it then
        // reads as null instead of dangling.
        QPointer<IngredientListScreen> list = m_world.open<IngredientListScreen>();
        QVERIFY(eventually([&] { return !list->cards().isEmpty(); }));
        QHash<QString, IngredientCard *> byName;
        for (IngredientCard *c : list->cards()) byName.insert(c->findChild<QLabel *>("cardName")->text(), c);
        struct Expect {
            QString name, pill, kind, stock;
            bool warns;
        };
        // The limit decides the pill before the stock does: items created without one read as not
        // tracked even with 1 kg or 200 g in hand. Beef at 0 against a limit of 2 must read as out
        // of stock, not merely low.
        const QList<Expect> expected{
            {"Bột mì", "Sắp hết", "Nguyên liệu", "Tồn: " + itemOf("kg", "1000", "g").formatQty(5), true},
            {"Sốt nền", "Không theo dõi", "Bán thành phẩm", "Tồn: Không theo dõi", false},
            {"Trứng gà", "Còn", "Nguyên liệu", "Tồn: " + itemOf("quả").formatQty(dec("5.01")), false},
            {"Bò phi lê", "Hết", "Nguyên liệu", "Tồn: " + itemOf("kg").formatQty(0), true},
            // Inactive and topping ingredients are listed too.
            {"Hành cũ", "Không theo dõi", "Nguyên liệu", "Tồn: " + itemOf("kg").formatQty(1), false},
            {"Phô mai phủ", "Không theo dõi", "Nguyên liệu", "Tồn: " + itemOf("g").formatQty(200), false},
        };
        for (const Expect &e : expected) {
            IngredientCard *card = byName.value(e.name);
            QVERIFY2(card, qPrintable(e.name));
            QCOMPARE(card->pillText(), e.pill);
            QCOMPARE(card->findChild<QLabel *>("cardKind")->text(), e.kind);
            QCOMPARE(card->findChild<QLabel *>("cardStock")->text(), e.stock);
            // The colour compared with is the ordinary border, so `warns` holds for any other
            // colour; the two lines after the loop then pin which colour belongs to low and which
            // to empty.
            QCOMPARE(card->borderColor() != QColor(0xE5, 0xE0, 0xF5), e.warns);
        }
        QCOMPARE(byName.value("Bột mì")->borderColor().rgb(), QColor(0xF5, 0x9E, 0x0B).rgb());
        QCOMPARE(byName.value("Bò phi lê")->borderColor().rgb(), QColor(0xDC, 0x26, 0x26).rgb());
        // Goods for resale stay out of this list, with or without a sub-unit.
        QVERIFY(!byName.contains("Coca lon"));
        QVERIFY(!byName.contains("KK Bia"));
        // Each card comes in over 200 ms rising from 4 %, 40 ms after the one above, the ninth on together.
        const QList<IngredientCard *> shown = list->cards();
        // The delay grows by 40 ms a card and stops at the ninth: card 0 waits 0 ms, card 1 waits
        // 40, card 8 waits 320, and card 9 waits 320 as well.
        for (int i = 0; i < shown.size(); ++i) {
            const std::optional<EntryMotion> entry = lastEntry(shown.at(i));
            QVERIFY2(entry, qPrintable(QString::number(i)));
            QCOMPARE(entry->duration, std::chrono::milliseconds(200));
            QCOMPARE(entry->delay, std::chrono::milliseconds(40 * std::min(i, 8)));
            QCOMPARE(entry->rise, 0.04);
        }
        saveScreen(&m_world.window, "kho_pro_ingredients");

        // Typed without accents and in lower case, yet it must find "Bột mì", and nothing else.
        typeInto(list->searchField(), "bot mi");
        QCOMPARE(list->cards().size(), 1);
        // Listed again by the search, a card already shown never comes in again from the start.
        const std::optional<EntryMotion> again = lastEntry(list->cards().first());
        // Either no entry is recorded for the card, or the one it has is already part way; an
        // elapsed time of zero would mean a fresh start.
        QVERIFY(!again || again->elapsed > std::chrono::milliseconds(0));
        QCOMPARE(list->cards().first()->findChild<QLabel *>("cardName")->text(), QString("Bột mì"));
        // Spaces only: every ingredient again.
        typeInto(list->searchField(), "   ");
        QCOMPARE(list->cards().size(), byName.size());
        typeInto(list->searchField(), "không có món này");
        QVERIFY(list->cards().isEmpty());
        delete list;
    }

    // Stock count ------------------------------------------------------------------------------

    // The centred spinner of the loading stock stands in for the body; once the stock is there
    // the body shows and the spinner is gone.
    void countShowsItsBodyOnceTheStockIsThere() {
        QPointer<StockCountScreen> page = m_world.open<StockCountScreen>();
        // Looked for straight after opening, before any waiting, because the spinner is there just
        // until the stock arrives.
        QVERIFY(page->findChild<QWidget *>("countSpinner"));
        // row() gives null until the product is listed, which makes it the sign in these cases
        // that the stock has loaded.
        QVERIFY(eventually([&] { return page->row(m_tomato) != nullptr; }));
        QVERIFY(!page->findChild<QWidget *>("countSpinner")->isVisible());
        QVERIFY(page->findChild<QWidget *>("countBody")->isVisible());
        QVERIFY(page->searchField()->isVisible());
        QVERIFY(page->submitButton()->isVisible());
        QVERIFY(page->statusText().isEmpty());
        delete page;
    }

    void countWithNothingEnteredWritesNothing() {
        QPointer<StockCountScreen> page = m_world.open<StockCountScreen>();
        QVERIFY(eventually([&] { return page->row(m_tomato) != nullptr; }));
        // Taken before the press, so the check at the end covers a count written by mistake,
        // whatever earlier cases have left.
        const int before = counts();
        QCOMPARE(page->submitButton()->text(), QString("Hoàn tất kiểm kê (0 đã đếm)"));
        PRESS(page->submitButton());
        QCOMPARE(snackText(page), QString("Chưa nhập số lượng thực tế cho mặt hàng nào"));
        // The refusal comes before the confirmation: with nothing counted the sheet must not open
        // at all.
        QVERIFY(!sheetContent(&m_world.window, "countConfirm"));
        QCOMPARE(counts(), before);
        delete page;
    }

    void countListsByFilterAndReadsEntries() {
        QPointer<StockCountScreen> page = m_world.open<StockCountScreen>();
        QVERIFY(eventually([&] { return page->row(m_tomato) != nullptr; }));
        // Toppings and inactive products are never listed.
        QVERIFY(!page->row(m_toppingCheese));
        QVERIFY(!page->row(m_oldOnion));
        PRESS(page->filterChip("ingredient"));
        QVERIFY(page->row(m_sauce)->isVisible());  // semi-finished counts as an ingredient
        // A filtered-out row still exists and is just hidden, unlike the topping and the inactive
        // product, for which row() gives null. That is how an entry can outlive a change of
        // filter.
        QVERIFY(!page->row(m_beer)->isVisible());
        PRESS(page->filterChip("retail"));
        QVERIFY(page->row(m_beer)->isVisible());
        QVERIFY(!page->row(m_tomato)->isVisible());
        PRESS(page->filterChip("all"));
        // Names in lower-case order.
        QStringList names;
        for (StockCountRow *r : page->visibleRows()) names << r->item().name.toLower();
        QStringList sorted = names;
        // QString's plain comparison goes by character code, not by Vietnamese alphabet rules, so
        // the page must sort the lower-cased names the same way.
        std::sort(sorted.begin(), sorted.end());
        QCOMPARE(names, sorted);

        // `counted` tells whether the text is read as a number; an empty `difference` means that
        // the label must be hidden.
        struct Case {
            QString typed;
            bool counted;
            QString difference;
        };
        // Stock of "KK Cà chua" is 10 kg.
        const QList<Case> cases{{"2,5", true, "-" + itemOf("kg").formatQty(dec("7.5"))},
                                {"1.000", true, "-" + itemOf("kg").formatQty(9)},
                                {"0", true, "-" + itemOf("kg").formatQty(10)},
                                {"-1", true, "-" + itemOf("kg").formatQty(11)},
                                {"10.0004", true, ""},
                                {"12", true, "+" + itemOf("kg").formatQty(2)},
                                {"x", false, ""},
                                {"", false, ""}};
        StockCountRow *row = page->row(m_tomato);
        // Each text replaces the one before in the same row. "2,5" reads as 2.5, giving -7.5
        // against 10, and "1.000" reads as one, not a thousand, giving -9. "-1" is accepted and
        // gives -11. "10.0004" counts as entered but shows no difference, while "x" and the empty
        // text take the row out of the count again.
        for (const Case &c : cases) {
            typeInto(row->field(), c.typed);
            QCOMPARE(page->countedCount(), c.counted ? 1 : 0);
            QCOMPARE(row->differenceLabel()->isVisible(), !c.difference.isEmpty());
            if (!c.difference.isEmpty()) QCOMPARE(row->differenceLabel()->text(), c.difference);
        }
        delete page;
    }

    // Three ingredients counted (one unchanged), entries hidden by the filter still sent.
    void countConfirmsHiddenEntries() {
        const int before = counts();
        QPointer<StockCountScreen> page = m_world.open<StockCountScreen>();
        QVERIFY(eventually([&] { return page->row(m_tomato) != nullptr; }));
        // The search and the filter chips work together: from here on a row has to match both to
        // be visible.
        typeInto(page->searchField(), "kk");
        PRESS(page->filterChip("ingredient"));
        typeInto(page->row(m_tomato)->field(), "12,5");
        typeInto(page->row(m_onion)->field(), "3");
        // Equal to the stock on the books, so this one is counted without being a deviation; the
        // sheet and the movements must treat it that way.
        typeInto(page->row(m_fishSauce)->field(), "2");
        PRESS(page->filterChip("retail"));
        QVERIFY(!page->row(m_tomato)->isVisible());
        // The beer is the one resale product with "KK" in its name, so the three rows filled in
        // above are now out of sight.
        QCOMPARE(page->visibleRows().size(), 1);
        // The button counts what was entered, not what is visible: three, though none of those
        // rows is on show.
        QCOMPARE(page->submitButton()->text(), QString("Hoàn tất kiểm kê (3 đã đếm)"));
        saveScreen(&m_world.window, "kho_pro_count_hidden_entries");

        PRESS(page->submitButton());
        QVERIFY(eventually([&] { return sheetContent(&m_world.window, "countConfirm") != nullptr; }));
        QWidget *dialog = sheetContent(&m_world.window, "countConfirm");
        QStringList paragraphs;
        for (QLabel *l : dialog->findChildren<QLabel *>()) paragraphs << l->text();
        // Three counted but two differing, as the fish sauce matches its 2 on the books.
        QVERIFY2(paragraphs.contains("Đã đếm 3 mặt hàng, 2 mặt hàng lệch:"), qPrintable(paragraphs.join(" | ")));
        const StockItem kg = itemOf("kg");
        // Lists just the products that differ: 10 to 12.5 is +2.5 and 4 to 3 is -1. The fish sauce
        // must not appear, and the order follows the names.
        QCOMPARE(dialog->findChild<QLabel *>("countConfirmText")->text(),
                 QString("KK Cà chua: sổ %1 → đếm %2 (+%3)\nKK Hành tây: sổ %4 → đếm %5 (-%6)")
                     .arg(kg.formatQty(10), kg.formatQty(dec("12.5")), kg.formatQty(dec("2.5")),
                          kg.formatQty(4), kg.formatQty(3), kg.formatQty(1)));
        saveScreen(&m_world.window, "kho_pro_count_confirm");
        pressConfirm("countConfirmOk");
        QVERIFY(waitClosed(page));
        // Read from the window, because the page that made the count has closed by now.
        QCOMPARE(snackText(&m_world.window), QString("Đã kiểm kê xong — điều chỉnh 2 mặt hàng"));
        QCOMPARE(m_world.stockOf(m_tomato), QString("12.500"));
        QCOMPARE(m_world.stockOf(m_onion), QString("3.000"));
        QCOMPARE(m_world.stockOf(m_fishSauce), QString("2.000"));
        QCOMPARE(m_world.movements(m_tomato, "stock_count"), 1);
        QCOMPARE(m_world.movements(m_onion, "stock_count"), 1);
        // An unchanged product gets no stock movement, although the query below shows that it is
        // kept as a line of the count.
        QCOMPARE(m_world.movements(m_fishSauce, "stock_count"), 0);
        QCOMPARE(counts(), before + 1);
        // Restricted to confirmed counts and to these three products, so counts made by other
        // cases cannot add to the 3.
        QCOMPARE(m_world.scalarInt("SELECT count(*) FROM stock_count_items i JOIN stock_counts c ON c.id = i.count_id "
                                   "WHERE c.store_id = $1 AND c.status = 'confirmed' AND i.product_id = ANY(ARRAY[$2, $3, $4]::uuid[])",
                                   {m_world.store.id, m_tomato, m_onion, m_fishSauce}),
                 3);
    }

    void countDialogDismissedWritesNothing() {
        const int before = counts();
        QPointer<StockCountScreen> page = m_world.open<StockCountScreen>();
        QVERIFY(eventually([&] { return page->row(m_sugar) != nullptr; }));
        // The same 7 as on the books: even a count without a deviation has to ask before it
        // writes.
        typeInto(page->row(m_sugar)->field(), "7");
        PRESS(page->submitButton());
        QVERIFY(eventually([&] { return sheetContent(&m_world.window, "countConfirm") != nullptr; }));
        QCOMPARE(sheetContent(&m_world.window, "countConfirm")->findChildren<QLabel *>().last()->text().isEmpty(), false);
        pressConfirm("countConfirmBack");
        settlePendingEvents();
        QCOMPARE(counts(), before);
        // Going back returns to the same page with the entry still in its field, so the keeper can
        // go on counting.
        QVERIFY(page && page->isVisible());
        QCOMPARE(page->row(m_sugar)->field()->text(), QString("7"));
        delete page;
    }

    // The confirmation's answer is lost: pressing again finishes the same count, booked once.
    void countResentAfterALostConfirmation() {
        const int before = counts();
        QPointer<StockCountScreen> page = m_world.open<StockCountScreen>();
        QVERIFY(eventually([&] { return page->row(m_sugar) != nullptr; }));
        typeInto(page->row(m_sugar)->field(), "9");
        // Set up just before the press, so the confirming call is the one that loses its answer;
        // the request itself still reaches the server.
        m_world.lost->lose(kRpc + "confirm_stock_count_v1");
        PRESS(page->submitButton());
        pressConfirm("countConfirmOk");
        QVERIFY(eventually([&] { return snackText(page).startsWith("Lỗi: "); }));
        m_world.lost->takeLeftoverCues();
        // The page must have left its submitting state before the second press, so that the press
        // starts a new attempt.
        QVERIFY(eventually([&] { return !page->isSubmitting(); }));
        // The page holds on to the id of the count it began. The final query looks for this id,
        // which ties the second press to the first count and not to a new one.
        const QString keptId = page->countId();
        QVERIFY(!keptId.isEmpty());
        QCOMPARE(m_world.stockOf(m_sugar), QString("9.000"));  // the lost call did its work

        // The error must be off the screen first, so that a message read later belongs to the
        // second press.
        waitOutSnack(page);
        PRESS(page->submitButton());
        pressConfirm("countConfirmOk");
        QVERIFY(waitClosed(page));
        // Still reports one adjusted product, although the stock was already at 9 when the second
        // press was made.
        QCOMPARE(snackText(&m_world.window), QString("Đã kiểm kê xong — điều chỉnh 1 mặt hàng"));
        QCOMPARE(counts(), before + 1);
        QCOMPARE(m_world.scalarInt("SELECT count(*) FROM stock_counts WHERE id = $1 AND status = 'confirmed'", {keptId}), 1);
        // One movement for two presses: the repeat was recognised and not booked again.
        QCOMPARE(m_world.movements(m_sugar, "stock_count"), 1);
        QCOMPARE(m_world.stockOf(m_sugar), QString("9.000"));
    }

    // Waste ------------------------------------------------------------------------------------

    void wasteValidation_data() {
        QTest::addColumn<bool>("pick");
        QTest::addColumn<QString>("typed");
        // The quantity here is valid, so the missing product alone must stop it; the rows below
        // pick a product and spoil the quantity instead.
        QTest::newRow("no product") << false << "2";
        QTest::newRow("empty") << true << "";
        QTest::newRow("zero") << true << "0";
        QTest::newRow("negative") << true << "-1";
        QTest::newRow("not a number") << true << "x";
    }
    void wasteValidation() {
        QFETCH(bool, pick);
        QFETCH(QString, typed);
        QPointer<StockWasteScreen> page = m_world.open<StockWasteScreen>();
        // The product field becomes enabled once there is something to pick from; the waste cases
        // use it as their sign to begin.
        QVERIFY(eventually([&] { return page->productField()->isEnabled(); }));
        const int before = m_world.scalarInt("SELECT count(*) FROM stock_movements WHERE store_id = $1", {m_world.store.id});
        if (pick) {
            PRESS(page->productField());
            auto *picker = sheetContent(&m_world.window, "wastePicker");
            QVERIFY(picker);
            typeInto(picker->findChild<QLineEdit *>("wastePickerSearch"), "HH Gạo");
            settlePendingEvents();
            QPushButton *row = nullptr;
            for (QPushButton *b : picker->findChildren<QPushButton *>("wastePickRow"))
                if (b->isVisible() && b->property("productId").toString() == m_rice) row = b;
            PRESS(row);
            QVERIFY(eventually([&] { return page->selected().has_value(); }));
        }
        typeInto(page->quantityField(), typed);
        PRESS(page->submitButton());
        // The same text for each kind of bad entry, whether the product or the number is at fault.
        QCOMPARE(snackText(page), QString("Chọn mặt hàng và nhập số lượng lớn hơn 0"));
        QCOMPARE(m_world.scalarInt("SELECT count(*) FROM stock_movements WHERE store_id = $1", {m_world.store.id}), before);
        delete page;
    }

    void wasteBySubUnit_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("sent");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("note");
        // Typed in the sub-unit, booked in the stock unit: 500 / 1000 is 0.5 kg, leaving 3 - 0.5 =
        // 2.5. The row below works out as 6 / 24 = 0.25 of a case, leaving 2 - 0.25 = 1.75. The
        // blanks around the first note are there to be trimmed off.
        QTest::newRow("500 of 1000 g") << "HH Thịt bò" << "500" << "0.5" << "2.500" << "expired" << " Tủ hỏng ";
        QTest::newRow("6 of 24 cans") << "HH Bia lon" << "6" << "0.25" << "1.750" << "spill" << "";
    }
    void wasteBySubUnit() {
        QFETCH(QString, name);
        QFETCH(QString, typed);
        QFETCH(QString, sent);
        QFETCH(QString, after);
        QFETCH(QString, reason);
        QFETCH(QString, note);
        const QString id = name == "HH Thịt bò" ? m_meat : m_cans;
        QPointer<StockWasteScreen> page = m_world.open<StockWasteScreen>();
        // Waits for the recent records as well, so their first load is over before a new one is
        // added.
        QVERIFY(eventually([&] { return page->productField()->isEnabled() && page->recentLoaded(); }));
        QCOMPARE(page->productField()->text(), QString("Chọn nguyên liệu / hàng hóa..."));
        QVERIFY(page->productField()->findChild<QLabel *>("wasteProductArrow")->isVisible());  // the box's drop-down arrow
        QCOMPARE(page->submitButton()->materialIcon(), QString("delete_sweep"));  // "Ghi hao hụt" with its sweep-away icon
        saveScreen(&m_world.window, "kho_pro_waste_page");
        PRESS(page->productField());
        auto *picker = sheetContent(&m_world.window, "wastePicker");
        QVERIFY(picker);
        // Searched in lower case, so the picker has to ignore case to find the product.
        typeInto(picker->findChild<QLineEdit *>("wastePickerSearch"), name.toLower());
        QPushButton *row = nullptr;
        for (QPushButton *b : picker->findChildren<QPushButton *>("wastePickRow"))
            if (b->isVisible() && b->property("productId").toString() == id) row = b;
        QVERIFY(row);
        PRESS(row);
        QVERIFY(eventually([&] { return page->selected().has_value(); }));
        // Copied while the product is still selected: the page clears its choice after a
        // successful record, and the expected texts further down need the units and the rate.
        const StockItem item = *page->selected();
        QVERIFY(page->stockUnitButton()->isVisible());
        QCOMPARE(page->subUnitButton()->text(), item.conversionUnit);
        PRESS(page->subUnitButton());
        typeInto(page->quantityField(), typed);
        QCOMPARE(page->quantitySuffix()->text(), item.conversionUnit);
        // The line under the field turns the entry into the stock unit and states the rate: for
        // 500 g, half a kilogram followed by what one kilogram holds.
        QCOMPARE(page->conversionLine()->text(), QString("= %1 %2 (1 %2 = %3 %4)")
                                                      .arg(fmtQty(sent.toDouble()), item.unit,
                                                           fmtQty(item.conversionRate.toDouble()), item.conversionUnit));
        PRESS(page->reasonChip(reason));
        typeInto(page->noteField(), note);
        if (name == "HH Thịt bò") saveScreen(&m_world.window, "kho_pro_waste_sub_unit");
        PRESS(page->submitButton());
        const QString done = QString("Đã ghi hao hụt %1 — tồn còn %2")
                                 .arg(item.formatQty(*Decimal::parse(sent)), item.formatQty(*Decimal::parse(after)));
        QVERIFY2(eventually([&] { return snackText(page) == done; }), qPrintable(snackText(page)));
        QCOMPARE(m_world.stockOf(id), after);
        QCOMPARE(m_world.movements(id, reason), 1);
        // The movement is stored as a negative amount in the stock unit, so 500 g reads "-0.500".
        // No ordering is needed, as each data row books on a product with no other movement.
        QCOMPARE(m_world.db->exec("SELECT delta::numeric(14,3)::text FROM stock_movements WHERE product_id = $1", {id}).scalar().toString(),
                 "-" + QString::number(sent.toDouble(), 'f', 3));
        // Cleared for the next record; the reason stays.
        QCOMPARE(page->productField()->text(), QString("Chọn nguyên liệu / hàng hóa..."));
        QVERIFY(page->quantityField()->text().isEmpty());
        QVERIFY(page->noteField()->text().isEmpty());
        QCOMPARE(page->reason(), reason);
        // The list is loaded again after the record, so both conditions are polled; the newest
        // record is expected on top.
        QVERIFY(eventually([&] { return page->recentLoaded() && !page->recentRows().isEmpty(); }));
        const QStringList first = page->recentRows().first();
        QCOMPARE(first.at(0), name);
        // The note follows the reason after a bullet and loses its outer blanks; without a note
        // the reason stands alone.
        QCOMPARE(first.at(1), reasonLabel(reason) + (note.trimmed().isEmpty() ? QString() : " • " + note.trimmed()));
        QCOMPARE(first.at(2), fmtStockDelta(-sent.toDouble(), item.unit, item.conversionUnit, item.conversionRate.toDouble()));
        delete page;
    }

    // The record's answer is lost: pressing again with the same entry books it once.
    void wasteResentAfterALostAnswer() {
        QPointer<StockWasteScreen> page = m_world.open<StockWasteScreen>();
        QVERIFY(eventually([&] { return page->productField()->isEnabled(); }));
        PRESS(page->productField());
        auto *picker = sheetContent(&m_world.window, "wastePicker");
        QVERIFY(picker);
        QPushButton *row = nullptr;
        for (QPushButton *b : picker->findChildren<QPushButton *>("wastePickRow"))
            if (b->property("productId").toString() == m_rice) row = b;
        PRESS(row);
        QVERIFY(eventually([&] { return page->selected().has_value(); }));
        // The rice still has its full 10 kg, since the validation rows write nothing; taking off
        // 1.5 leaves the 8.5 checked below.
        typeInto(page->quantityField(), "1,5");
        m_world.lost->lose(kRpc + "record_stock_waste_v1");
        PRESS(page->submitButton());
        QVERIFY(eventually([&] { return snackText(page).startsWith("Lỗi: "); }));
        m_world.lost->takeLeftoverCues();
        // After an error the product and the quantity stay, unlike after a success. The second
        // press depends on this, as it must send the same entry.
        QVERIFY(page->selected().has_value());
        QCOMPARE(page->quantityField()->text(), QString("1,5"));
        QCOMPARE(m_world.stockOf(m_rice), QString("8.500"));
        waitOutSnack(page);
        PRESS(page->submitButton());
        QVERIFY(eventually([&] { return snackText(page).startsWith("Đã ghi hao hụt "); }));
        // Unchanged from the check before the second press: a second booking would have left 7.
        QCOMPARE(m_world.stockOf(m_rice), QString("8.500"));
        // No reason chip was pressed, so the movement is filed under the reason the page starts
        // with.
        QCOMPARE(m_world.movements(m_rice, "waste"), 1);
        delete page;
    }

    // The editor's save loses its answer: the page says so and keeps everything; pressing again
    // saves the same recipe, one with its line.
    void recipeSaveResentAfterALostAnswer() {
        auto *form = new RecipeFormScreen(m_world.device->container(), std::nullopt, &m_world.window);
        form->setGeometry(m_world.window.rect());
        form->show();
        bool closed = false;
        // The signal carries whether something was saved, so `closed` becomes true just for a
        // closing that follows a save, not for leaving the form.
        connect(form, &RecipeFormScreen::closed, this, [&](bool saved) { closed = saved; });
        // A new stock list builds the page's lists again: each button is found as it is pressed.
        const auto addButton = [&]() -> QPushButton * {
            for (QPushButton *b : form->findChildren<QPushButton *>("addLineButton"))
                if (b->isVisible()) return b;
            return nullptr;
        };
        QVERIFY(eventually([&] {
            settlePendingEvents();
            return addButton() != nullptr;
        }));
        typeInto(form->findChild<QLineEdit *>("recipeName"), "Cơm gạo lứt");
        // The typing may have let a new stock list in: the button then shows once its turn comes.
        QVERIFY(eventually([&] {
            settlePendingEvents();
            return addButton() != nullptr;
        }));
        PRESS(addButton());
        // A new stock list rebuilds the line cards (the line itself stays), so the card is found
        // afresh before each step.
        const auto visibleLine = [&]() -> IngLineCard * {
            // Lets a pending rebuild happen before the search, so the card returned is one that
            // has already been through it.
            settlePendingEvents();
            for (IngLineCard *c : form->findChildren<IngLineCard *>())
                if (c->isVisible()) return c;
            return nullptr;
        };
        QVERIFY(eventually([&] {
            IngLineCard *line = visibleLine();
            // The picker's entries begin with the product's name and may carry more after it,
            // hence the match on the start. Waiting for the entry also makes sure the stock list
            // has reached the card.
            return line && line->findChild<QComboBox *>("ingredientPicker")->findText("HH Gạo", Qt::MatchStartsWith) >= 0;
        }));
        // The card shown now; one being built again is shown once its turn comes.
        const auto lineNow = [&]() -> IngLineCard * {
            IngLineCard *line = nullptr;
            // The condition itself stores the card it finds, so the search is not repeated after
            // the wait; on a timeout the result is null and the caller's QVERIFY stops the case.
            return eventually([&] { return (line = visibleLine()) != nullptr; }) ? line : nullptr;
        };
        {
            IngLineCard *line = lineNow();
            QVERIFY(line);
            // Guarded, because setting the index can lead to the card being rebuilt and the picker
            // deleted with it; the check before the signal covers that.
            QPointer<QComboBox> picker = line->findChild<QComboBox *>("ingredientPicker");
            picker->setCurrentIndex(picker->findText("HH Gạo", Qt::MatchStartsWith));
            // QComboBox sends activated() for a choice made by the user, not for
            // setCurrentIndex(), so it is sent here by hand to act as a real pick.
            if (picker) emit picker->activated(picker->currentIndex());
        }
        {
            // Typed at once on the card found now: nothing runs in between to build it again.
            IngLineCard *line = lineNow();
            QVERIFY(line);
            QLineEdit *quantity = line->findChild<QLineEdit *>("lineQuantity");
            quantity->setFocus();
            // Selected first so that the typing replaces whatever the field already holds instead
            // of adding to it.
            quantity->selectAll();
            QTest::keyClicks(quantity, "200");
        }
        const QString named = "SELECT count(*) FROM recipes WHERE store_id = $1 AND name = 'Cơm gạo lứt' AND NOT is_deleted";
        m_world.lost->lose(kRpc + "save_recipe_v1");
        PRESS(form->findChild<QPushButton *>("saveRecipeButton"));
        QVERIFY(eventually([&] { return snackText(&m_world.window).startsWith("Lỗi: "); }));
        m_world.lost->takeLeftoverCues();
        // The lost answer must leave the form open; `closed` would be true had it taken the save
        // for a success.
        QVERIFY(!closed && form->isVisible());
        QCOMPARE(form->findChild<QLineEdit *>("recipeName")->text(), QString("Cơm gạo lứt"));
        // A new stock list rebuilds the line cards; the line itself stays as typed.
        QStringList quantities;
        settlePendingEvents();
        // Hidden cards are passed over, as ones being replaced may still be among the children.
        // Exactly one visible card with "200" must remain.
        for (IngLineCard *c : form->findChildren<IngLineCard *>())
            if (c->isVisible()) quantities << c->findChild<QLineEdit *>("lineQuantity")->text();
        QCOMPARE(quantities, QStringList{"200"});
        QCOMPARE(m_world.scalarInt(named, {m_world.store.id}), 1);  // the lost call did its work
        // The button is usable again once the failed attempt is over; pressing sooner would not
        // start a new save.
        QVERIFY(eventually([&] { return form->findChild<QPushButton *>("saveRecipeButton")->isEnabled(); }));
        saveScreen(&m_world.window, "kho_pro_recipe_save_answer_lost");
        waitOutSnack(&m_world.window);
        PRESS(form->findChild<QPushButton *>("saveRecipeButton"));
        QVERIFY(eventually([&] { return closed; }));
        // Still one recipe: the second press found the one stored by the first and did not add
        // another under the same name.
        QCOMPARE(m_world.scalarInt(named, {m_world.store.id}), 1);
        // Counts the ingredient lines as well, since a repeated save could keep a single recipe
        // and still store its line twice.
        QCOMPARE(m_world.scalarInt("SELECT count(*) FROM recipe_ingredients ri JOIN recipes r ON r.id = ri.recipe_id "
                                   "WHERE r.store_id = $1 AND r.name = 'Cơm gạo lứt'",
                                   {m_world.store.id}),
                 1);
        // Closed from inside its own save: it goes once that has unwound.
        form->deleteLater();
    }
};

MELVORA_BACKEND_WIDGET_TEST_MAIN(TestKhoProStockPages)
#include "test_kho_pro_stock_pages.moc"
