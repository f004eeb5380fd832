// The voucher history tab and the voucher form's lines as a stock keeper uses them against the
// local back end: each empty text, the period segments, "Đã huỷ" dimming the bar, one supplier
// chosen, the way to the supplier list, a card opening its detail, the cards' entry delays; then
// the form's picker, steppers, unit cost, a removed middle line and the supplier chips.
#include <QComboBox>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "core/theme/palette.h"
#include "core/clock/clock.h"
#include "core/providers/session_provider.h"
#include "modules/kho/screens/purchase_order_detail_screen.h"
#include "modules/kho/screens/phieu_nhap_hang_screen.h"
#include "modules/kho/screens/purchase_order_list_tab.h"
#include "modules/kho/screens/supplier_list_screen.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "tests/modules/catalog_test_support.h"

using namespace catalogtest;

// State is shared through CatalogTestCase's m_world: the database, the signed-in device and one
// window that the pages and sheets open in. Tests write rows straight into the tables, open a tab
// or form on that window, and read back what its widgets show. Loading is asynchronous, so results
// that come from the back end are awaited with eventually() before they are compared.
class TestPurchaseVoucherTab : public CatalogTestCase {
    Q_OBJECT

    Person m_keeper;
    // Product ids from prepare(). formLines() matches them against the productId property of the
    // picker's rows, so it need not search by displayed name.
    QString m_beef, m_milk, m_ice, m_pearl;

    // The membership goes in before actAs(), which signs the keeper in under the same name and
    // role. actAs() reports failure as a non-empty text, and QVERIFY2 prints that text.
    void prepare() override {
        m_keeper.account = m_world.fixture->account(QStringLiteral("Thủ kho Lan"));
        QVERIFY(m_world.fixture->addMember(m_world.store, m_keeper.account, QStringLiteral("Nhân viên kho")));
        const QString signedIn = m_world.actAs(m_keeper.account, QStringLiteral("Thủ kho Lan"), QStringLiteral("Nhân viên kho"));
        QVERIFY2(signedIn.isEmpty(), qPrintable(signedIn));
        m_beef = m_world.insertProduct("Thịt bò", "unit, product_type, stock_qty, cost_price", "'kg', 'ingredient', 10, 20000");
        // Both odd values are used later: a stock of -2.5 has to appear in the picker as -3, and a
        // cost of 0 has to leave the line's unit cost field blank.
        m_milk = m_world.insertProduct("Sữa tươi", "unit, product_type, stock_qty, cost_price", "'hộp', 'purchased', -2.5, 0");
        m_ice = m_world.insertProduct("Đá viên", "unit, product_type, stock_qty", "'bao', 'semi_finished', 4");
        // A finished product that is also a topping; formLines() expects the picker to offer it
        // alongside the other three.
        m_pearl = m_world.insertProduct("Trân châu", "unit, product_type, is_topping", "'kg', 'finished', true");
    }
    // Gives null until such a page is shown, so it can serve directly as the condition of
    // eventually().
    template <typename T>
    T *page() {
        return shownPage<T>(&m_world.window);
    }
    // deleteLater() keeps the pointers in the list valid during the loop; an immediate delete
    // could destroy a child that the loop has yet to visit. Sheets are not touched here, cleanup()
    // dismisses those itself.
    void closePages() {
        for (QWidget *p : m_world.window.findChildren<QWidget *>())
            if (qobject_cast<PoDetailScreen *>(p) || qobject_cast<SupplierListScreen *>(p) || qobject_cast<PhieuNhapHangScreen *>(p))
                p->deleteLater();
        settle();
    }
    // A voucher `ago` seconds old with `lines` lines, straight into the table.
    void voucher(const QString &supplier, qint64 ago, const QString &status = "received", int lines = 1) {
        // Parameters travel as text, hence the cast of the age to int. The age is subtracted from
        // the database's own now(), so it does not depend on the test machine's clock. The number
        // and the total are the same for every voucher; tests tell vouchers apart by supplier, age
        // and line count.
        const QString id = m_world.db->exec("INSERT INTO purchase_orders (store_id, po_number, supplier_name, status, total_amount, created_at) "
                                            "VALUES ($1, 'PO-T', $2, $3, 100000, now() - make_interval(secs => $4::int)) RETURNING id",
                                            {m_world.store.id, supplier, status, QString::number(ago)}).scalar().toString();
        for (int i = 0; i < lines; ++i)
            QVERIFY(m_world.db->exec("INSERT INTO purchase_items (po_id, product_name, quantity, unit_cost, subtotal, line_no) "
                                     "VALUES ($1, $2, 2, 50000, 100000, $3)", {id, "Hàng " + QString::number(i + 1), QString::number(i)}).ok);
    }
    // The tab has the window as parent but belongs to the returned pointer, so it goes away when
    // the test function ends. The flag behind `created` is written from the tab's callback and
    // must therefore outlive the tab.
    std::unique_ptr<PhieuNhapListTab> openTab(bool *created = nullptr) {
        m_world.window.resize(480, 960);
        auto tab = std::make_unique<PhieuNhapListTab>(m_world.device->container(), [created] { if (created) *created = true; }, &m_world.window);
        tab->resize(480, 960);
        tab->show();
        return tab;
    }
    // Names in card order; a voucher without a supplier gives an empty string, so positions still
    // match the cards.
    QStringList suppliersShown(PhieuNhapListTab &tab) {
        QStringList out;
        for (PoCard *c : tab.cards()) out << c->voucher().supplierName.value_or("");
        return out;
    }

private slots:
    // Qt Test runs this after each test function, including one that stopped at a failed check, so
    // a sheet or page left open does not reach the next function.
    void cleanup() {
        for (BottomSheetHost *h : BottomSheetHost::openHosts(&m_world.window)) h->dismiss();
        closePages();
    }

    // Needs a store without vouchers. The hint about creating one belongs to the plain empty list
    // and has to vanish for the cancelled list, where the text changes too.
    void emptyHistory() {
        bool created = false;
        auto tab = openTab(&created);
        // Waits for both conditions: a tab that is still loading has no cards either, and its
        // empty state would prove nothing.
        QVERIFY(eventually([&] { return !tab->isLoading() && tab->emptyText()->isVisible(); }));
        QCOMPARE(tab->emptyText()->text(), QString("Chưa có phiếu nhập nào"));
        QVERIFY(tab->emptyHint()->isVisible());
        QCOMPARE(tab->emptyHint()->text(), QString("Nhấn \"Tạo phiếu\" để bắt đầu"));
        QVERIFY(!tab->supplierDropdown()->isVisible());
        saveScreen(&m_world.window, "voucher_tab_empty_480");
        tap(tab->cancelledChip());
        QCOMPARE(tab->segment(), QString("cancelled"));
        QCOMPARE(tab->emptyText()->text(), QString("Chưa có phiếu nào bị huỷ"));
        QVERIFY(!tab->emptyHint()->isVisible());
        tap(tab->createButton());
        QVERIFY(created);
    }

    void segmentsSupplierAndCancelled() {
        // Eleven received today and lately, one 3 days old, one 40 days old, one cancelled.
        voucher("Chợ A", 60, "received", 5);
        // Odd i gives "Chợ A", even i no supplier, five of each, aged 180 to 720 seconds. With the
        // five-line voucher and the two old ones that makes 1 + 10 + 1 + 1 = 13 received.
        for (int i = 1; i <= 10; ++i) voucher(i % 2 ? "Chợ A" : "", 120 + i * 60);
        voucher("Chợ B", 3 * 86400);
        voucher("Chợ A", 40 * 86400);
        voucher("Chợ C", 90, "cancelled");
        auto tab = openTab();
        // Thirteen, not fourteen: the cancelled voucher stays out of the default list.
        QVERIFY(eventually([&] { return !tab->isLoading() && tab->cards().size() == 13; }));
        // The newest voucher comes first, the one aged 60 seconds with five lines. Three are named
        // and the other two are counted as "+2 thêm".
        QCOMPARE(tab->cards().first()->findChild<QLabel *>("poCardLines")->text(), QString("Hàng 1 ×2 · Hàng 2 ×2 · Hàng 3 ×2  +2 thêm"));
        // Entries start 50 ms apart, the ninth and later at 400 ms.
        QCOMPARE(tab->cards().at(0)->entryDelay(), std::optional(std::chrono::milliseconds(0)));
        // Index 3 gives 3 × 50 = 150 ms. Index 8 reaches 400 ms exactly, and index 12 would give
        // 600 ms without the cap.
        QCOMPARE(tab->cards().at(3)->entryDelay(), std::optional(std::chrono::milliseconds(150)));
        for (int i : {8, 9, 10, 12}) QCOMPARE(tab->cards().at(i)->entryDelay(), std::optional(std::chrono::milliseconds(400)));
        // One entry for no filter plus three names; the five vouchers with an empty supplier add
        // none.
        QCOMPARE(tab->supplierDropdown()->count(), 4);
        // By first appearance, newest first, the cancelled one's supplier included.
        QCOMPARE(tab->supplierDropdown()->itemText(1), QString("Chợ A"));
        // The cancelled voucher is 90 seconds old, between the first "Chợ A" at 60 and "Chợ B" at
        // three days, so its supplier comes second.
        QCOMPARE(tab->supplierDropdown()->itemText(2), QString("Chợ C"));
        QCOMPARE(tab->supplierDropdown()->itemText(3), QString("Chợ B"));
        // The first card must have lost its entry effect, or the saved picture could catch it half
        // faded in.
        QVERIFY(eventually([&] { return !tab->cards().first()->graphicsEffect(); }, 3000));
        saveScreen(&m_world.window, "voucher_tab_all_480");

        tap(tab->segmentButton("week"));
        // Only the 40-day voucher drops out. A fixed 12 holds on any weekday because the segment
        // has to reach back three days even on a Monday, which a calendar week would not.
        QCOMPARE(tab->cards().size(), 12);
        // Day and month follow the calendar in Vietnam's time zone, so the expected count depends
        // on when the test runs. Just after local midnight, at 00:05, a voucher aged 720 seconds
        // belongs to yesterday; on the 2nd, one aged three days belongs to last month. The
        // database therefore does the counting. The unit is joined into the SQL as text and comes
        // from the two literals below.
        auto localCount = [&](const QString &unit) {
            return m_world.db->exec("SELECT count(*) FROM purchase_orders WHERE store_id = $1 AND status = 'received' AND "
                                    "date_trunc('" + unit + "', created_at AT TIME ZONE 'Asia/Ho_Chi_Minh') = "
                                    "date_trunc('" + unit + "', now() AT TIME ZONE 'Asia/Ho_Chi_Minh')", {m_world.store.id}).scalar().toInt();
        };
        tap(tab->segmentButton("today"));
        QCOMPARE(tab->cards().size(), localCount("day"));
        QVERIFY(!suppliersShown(*tab).contains("Chợ B"));
        tap(tab->segmentButton("month"));
        QCOMPARE(tab->cards().size(), localCount("month"));
        // Holds on any date: no month is longer than 31 days, so the 40-day voucher is always
        // outside.
        QVERIFY(tab->cards().size() < 13);
        tap(tab->segmentButton("today"));

        // One supplier: only its exact name passes.
        emit tab->supplierDropdown()->activated(3);
        QCOMPARE(tab->supplierFilter(), std::optional<QString>("Chợ B"));
        // Period and supplier apply together: the one "Chợ B" voucher is three days old, so today
        // has nothing to show until the period is widened to "all".
        QVERIFY(tab->cards().isEmpty());
        QCOMPARE(tab->emptyText()->text(), QString("Không có phiếu trong kỳ này"));
        QVERIFY(!tab->emptyHint()->isVisible());
        tap(tab->segmentButton("all"));
        QCOMPARE(suppliersShown(*tab), QStringList({"Chợ B"}));
        QCOMPARE(tab->supplierDropdown()->currentText(), QString("Chợ B"));
        QVERIFY(tab->supplierDropdown()->styleSheet().contains(THEME_ALPHA(THEME_STOCK_ACCENT, 0.12)));
        saveScreen(&m_world.window, "voucher_tab_one_supplier_480");

        // "Đã huỷ": every cancelled voucher whatever the supplier; the bar dimmed and inert.
        tap(tab->cancelledChip());
        QCOMPARE(suppliersShown(*tab), QStringList({"Chợ C"}));
        QCOMPARE(tab->cards().first()->findChild<QLabel *>("poCardStatus")->text(), QString("Đã huỷ"));
        // The cast also gives null when there is no effect at all, so the next check covers both a
        // missing effect and one of another type.
        auto *dim = qobject_cast<QGraphicsOpacityEffect *>(tab->periodBar()->graphicsEffect());
        QVERIFY(dim);
        QCOMPARE(dim->opacity(), 0.4);
        QVERIFY(!tab->periodBar()->isEnabled());
        // Qt does not deliver mouse clicks to a disabled widget, so the segment must still be the
        // cancelled one afterwards.
        QTest::mouseClick(tab->segmentButton("week"), Qt::LeftButton);
        QCOMPARE(tab->segment(), QString("cancelled"));
        QVERIFY(eventually([&] { return !tab->cards().first()->graphicsEffect(); }, 3000));
        saveScreen(&m_world.window, "voucher_tab_cancelled_480");
        // Off again: back to "Tất cả", not to the segment before.
        tap(tab->segmentButton("all"));
        tap(tab->cancelledChip());
        QCOMPARE(tab->segment(), QString("all"));
        // Leaving the cancelled list removes the effect altogether; it is not kept at full
        // opacity.
        QVERIFY(!tab->periodBar()->graphicsEffect());

        // The supplier list and a card's detail.
        tapChild<QPushButton>(tab.get(), "manageSuppliersRow");
        QVERIFY(eventually([&] { return page<SupplierListScreen>(); }));
        // The supplier list is closed first so that it does not lie over the tab when the detail
        // opens.
        closePages();
        PoCard *card = tab->cards().first();
        QTest::mouseClick(card, Qt::LeftButton, Qt::NoModifier, card->rect().center());
        PoDetailScreen *detail = nullptr;
        QVERIFY(eventually([&] { return (detail = page<PoDetailScreen>()) && !detail->isLoading(); }));
        // One row shows that the "Chợ B" filter survived the visit to the cancelled list. Without
        // it the first card would be the newest voucher, which has five lines.
        QCOMPARE(detail->findChildren<QWidget *>("poItemRow").size(), 1);
        // Leaves the store without vouchers for the functions that run after this one.
        QVERIFY(m_world.db->exec("DELETE FROM purchase_orders WHERE store_id = $1", {m_world.store.id}).ok);
    }

    // The provisional number is made from the local date of the clock.
    void provisionalNumber() {
        // 17:30 UTC on 15 December is 00:30 on the 16th in Vietnam (UTC+7), so the number must
        // carry 261216. A date taken in UTC would give 261215.
        ScopedTestClock clock(QDateTime(QDate(2026, 12, 15), QTime(17, 30), Qt::UTC));
        PhieuNhapHangScreen form(m_world.device->container());
        QVERIFY2(QRegularExpression("^PO-261216-[0-9A-F]{4}$").match(form.provisionalNumber()).hasMatch(),
                 qPrintable(form.provisionalNumber()));
        QCOMPARE(form.date(), Clock::nowLocal());
        QVERIFY(form.lines().isEmpty());
        QVERIFY(!form.isSaving());
    }

    void formLines() {
        QVERIFY(m_world.db->exec("INSERT INTO suppliers (store_id, name) VALUES ($1, 'Chợ Bình Điền'), ($1, 'Vinamilk')", {m_world.store.id}).ok);
        m_world.window.resize(480, 960);
        auto *form = new PhieuNhapHangScreen(m_world.device->container(), &m_world.window);
        form->resize(480, 960);
        form->show();
        // The form fills in after it is shown, so both the chips and the add button are awaited
        // before either is used.
        QVERIFY(eventually([&] { return visibleChild<QPushButton>(form, "supplierChip_none") && !form->addButton()->isHidden(); }));
        QVERIFY(visibleChild<QPushButton>(form, "supplierChip_none")->property("selected").toBool());
        tapChild<QPushButton>(form, "supplierChip_Vinamilk");
        // Looks the label up afresh on each call and gives an empty string while none is visible,
        // so it can be polled.
        auto chosen = [&] {
            QLabel *l = visibleChild<QLabel>(form, "chosenSupplier");
            return l ? l->text() : QString();
        };
        QVERIFY(eventually([&] { return chosen() == "Vinamilk"; }));
        QVERIFY(visibleChild<QPushButton>(form, "supplierChip_Vinamilk")->property("selected").toBool());
        QVERIFY(!visibleChild<QPushButton>(form, "supplierChip_none")->property("selected").toBool());
        tapChild<QPushButton>(form, "supplierChip_none");
        QVERIFY(eventually([&] { return chosen() == "Nhà cung cấp (tuỳ chọn)"; }));

        // Adds one product through the picker. `offered` receives the names before the tap, while
        // the sheet is still open, and the last wait keeps the next call from finding this sheet
        // again.
        auto pick = [&](const QString &id, QStringList *offered = nullptr) {
            tap(form->addButton());
            ProductPickerSheet *picker = nullptr;
            QVERIFY(eventually([&] { return (picker = openSheet<ProductPickerSheet>(&m_world.window, "productPickerSheet")); }));
            settle();
            if (offered) *offered = picker->shownNames();
            QPushButton *row = nullptr;
            for (QPushButton *b : picker->findChildren<QPushButton *>("pickerRow"))
                if (b->property("productId").toString() == id) row = b;
            tap(row);
            QVERIFY(eventually([&] { return !openSheet<ProductPickerSheet>(&m_world.window, "productPickerSheet"); }));
        };
        QStringList offered;
        pick(m_beef, &offered);
        QCOMPARE(offered.size(), 4);  // the topping too
        QVERIFY(offered.contains("Trân châu"));
        pick(m_milk, &offered);
        // A product already on the form is no longer offered.
        QVERIFY(!offered.contains("Thịt bò"));
        pick(m_ice);
        settle();
        // Cards follow the order of picking: beef, milk, ice.
        QList<PoLineCard *> cards = form->lineCards();
        QCOMPARE(cards.size(), 3);
        QCOMPARE(cards.at(0)->unitCostField()->text(), QString("20,000"));
        QCOMPARE(cards.at(1)->unitCostField()->text(), QString());
        // Two steps lead to 3, so a new line starts at 1.
        tap(cards.at(0)->plusButton());
        tap(cards.at(0)->plusButton());
        QCOMPARE(cards.at(0)->quantityField()->text(), QString("3"));
        // One step down from 1.4 would leave 0.4, but the field has to show 0.
        replaceText(cards.at(1)->quantityField(), "1.4");
        tap(cards.at(1)->minusButton());
        QCOMPARE(cards.at(1)->quantityField()->text(), QString("0"));
        replaceText(cards.at(2)->quantityField(), "2.5");
        // Typing regroups the digits with commas, while amounts are shown with dots: 2.5 ×
        // 2,500,000 = 6.250.000 đ.
        replaceText(cards.at(2)->unitCostField(), "2500000");
        QCOMPARE(cards.at(2)->unitCostField()->text(), QString("2,500,000"));
        QVERIFY(cards.at(2)->band()->isVisible());
        QCOMPARE(cards.at(2)->subtotalText()->text(), QString("6.250.000 đ"));
        // The milk line has quantity 0 and no cost, so its band stays hidden.
        QVERIFY(!cards.at(1)->band()->isVisible());
        saveScreen(&m_world.window, "voucher_form_three_lines_480");

        // The middle line removed: the others keep what was typed; its product is offered again.
        tapChild(cards.at(1), "poLineRemove");
        QVERIFY(eventually([&] { return form->lineCards().size() == 2; }));
        // The list is fetched again because the old one still holds a pointer to the removed card.
        cards = form->lineCards();
        QCOMPARE(cards.at(0)->quantityField()->text(), QString("3"));
        QCOMPARE(cards.at(1)->quantityField()->text(), QString("2.5"));
        QCOMPARE(cards.at(1)->unitCostField()->text(), QString("2,500,000"));
        // 3 × 20,000 + 6,250,000 = 6,310,000; the removed line adds nothing.
        QCOMPARE(form->total(), Decimal(3 * 20000 + 6250000));
        tap(form->addButton());
        ProductPickerSheet *picker = nullptr;
        QVERIFY(eventually([&] { return (picker = openSheet<ProductPickerSheet>(&m_world.window, "productPickerSheet")); }));
        settle();
        QStringList left = picker->shownNames();
        // Sorted because the picker's order is not what is being checked, just which products are
        // left: beef and ice are still on the form.
        left.sort();
        QCOMPARE(left, QStringList({"Sữa tươi", "Trân châu"}));
        QStringList pills;
        for (QLabel *p : picker->findChildren<QLabel *>("pickerPill")) pills << p->text();
        // Stock is shown in whole units here, with -2.5 rounded away from zero.
        QVERIFY(pills.contains("Hàng mua sẵn  ·  Tồn: -3 hộp"));
        saveScreen(&m_world.window, "voucher_form_picker_480");
        for (BottomSheetHost *h : BottomSheetHost::openHosts(&m_world.window)) h->dismiss();
        settle();
        saveScreen(&m_world.window, "voucher_form_two_lines_480");
        // The window is the form's parent and would keep it alive. If a check above returns early,
        // closePages() deletes it from cleanup() instead.
        delete form;
    }
};

MELVORA_CATALOG_TEST_MAIN(TestPurchaseVoucherTab)
#include "test_purchase_voucher_tab.moc"
