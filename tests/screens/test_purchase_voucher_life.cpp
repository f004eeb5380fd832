// A purchase voucher's whole life as a stock keeper lives it against the local back end: the
// five-tab inventory, "Tạo phiếu", a supplier, two products from the picker with their
// quantities and costs, "Nhập 2 sản phẩm", the card in the history, the detail, an edited note,
// and "Huỷ phiếu nhập" with a reason until the voucher shows "Đã huỷ".
#include <QComboBox>
#include <QJsonArray>
#include <QUuid>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabBar>
#include <QToolButton>
#include <QtTest>

#include "shared/widgets/material_icon_view.h"
#include "core/services/postgrest_query.h"
#include "core/providers/session_provider.h"
#include "modules/kho/screens/purchase_order_detail_screen.h"
#include "modules/kho/screens/phieu_nhap_hang_screen.h"
#include "modules/kho/screens/purchase_order_list_tab.h"
#include "screens/inventory_screen.h"
#include "shared/widgets/look_fade.h"
#include "shared/widgets/primary_button.h"
#include "shared/widgets/snack_bar.h"
#include "tests/modules/catalog_test_support.h"

using namespace catalogtest;

// One long slot carries the same voucher through its stages, so each step rests on what the step
// before left in the database and on screen, and a failed check in the slot ends the story there.
// Results are read from the widgets and also straight from the tables through db(). A tap returns
// before the back end has answered, so the slot polls with eventually() for what a request brings.
class TestPurchaseVoucherLife : public CatalogTestCase {
    Q_OBJECT

    Person m_keeper;
    QString m_beef, m_milk;

    // Lays down the figures the later checks are worked out from: beef has 10 kg in stock at
    // 20000, milk has none and costs 0, and two suppliers give the edit sheet something to switch
    // between. The keeper joins the store before actAs() signs in with the same role text.
    void prepare() override {
        m_keeper.account = m_world.fixture->account(QStringLiteral("Thủ kho Lan"));
        QVERIFY(m_world.fixture->addMember(m_world.store, m_keeper.account, QStringLiteral("Nhân viên kho")));
        const QString signedIn = m_world.actAs(m_keeper.account, QStringLiteral("Thủ kho Lan"), QStringLiteral("Nhân viên kho"));
        // actAs() answers with a text that is empty on success, so a failed sign-in prints its own
        // reason here.
        QVERIFY2(signedIn.isEmpty(), qPrintable(signedIn));
        m_beef = m_world.insertProduct("Thịt bò", "unit, product_type, stock_qty, min_stock, cost_price",
                                       "'kg', 'ingredient', 10, 2, 20000");
        m_milk = m_world.insertProduct("Sữa tươi", "unit, product_type, stock_qty, cost_price", "'hộp', 'purchased', 0, 0");
        QVERIFY(m_world.db->exec("INSERT INTO suppliers (store_id, name) VALUES ($1, 'Chợ Bình Điền'), ($1, 'Vinamilk')",
                                 {m_world.store.id}).ok);
        m_world.device->prefs->setBool("phieu_nhap_enabled", true);
    }
    QString snackText() {
        SnackBar *bar = SnackBar::current(&m_world.window);
        return bar ? bar->text() : QString();
    }
    template <typename T>
    T *page() {
        return shownPage<T>(&m_world.window);
    }
    // Runs one statement with the store id bound as $1, so each statement passed here has to use
    // it, and gives back a single value as text. Numbers are cast with ::text in the SQL to keep
    // PostgreSQL's own decimals: 15 kg reads as 15.000.
    QString db(const QString &sql) { return m_world.db->exec(sql, {m_world.store.id}).scalar().toString(); }
    // Adds one product through the picker sheet; the voucher form must already be showing. A
    // QVERIFY that fails in here returns from pick() alone, and the calling slot runs on with the
    // failure recorded.
    void pick(const QString &productId) {
        PhieuNhapHangScreen *form = page<PhieuNhapHangScreen>();
        tap(form->addButton());
        ProductPickerSheet *picker = nullptr;
        QVERIFY(eventually([&] { return (picker = openSheet<ProductPickerSheet>(&m_world.window, "productPickerSheet")); }));
        settle();
        QPushButton *row = nullptr;
        for (QPushButton *b : picker->findChildren<QPushButton *>("pickerRow"))
            if (b->property("productId").toString() == productId) row = b;
        tap(row);
        // The sheet has to be gone before returning: another pick() straight after could otherwise
        // find this closing sheet by the same object name and tap a row in it.
        QVERIFY(eventually([&] { return !openSheet<ProductPickerSheet>(&m_world.window, "productPickerSheet"); }));
    }

private slots:
    void aVoucherFromEntryToCancellation() {
        m_world.window.resize(1100, 900);
        // The screen has both a Qt parent and a unique_ptr. That works because the unique_ptr goes
        // first, at the end of the slot, and a deleted QWidget takes itself off its parent's list
        // of children, so the window does not delete it again.
        auto screen = std::make_unique<InventoryScreen>(m_world.device->container(), &m_world.window);
        screen->resize(1100, 900);
        screen->show();
        // The tabs are awaited before the click because tabRect(4) is an empty rectangle while
        // there is no fifth tab, and the click would land elsewhere.
        QVERIFY(eventually([&] { return screen->tabBar()->count() == 5; }));
        QTest::mouseClick(screen->tabBar(), Qt::LeftButton, Qt::NoModifier, screen->tabBar()->tabRect(4).center());
        auto *tab = qobject_cast<PhieuNhapListTab *>(screen->voucherPage());
        QVERIFY(tab);
        QVERIFY(eventually([&] { return tab->isVisible() && !tab->isLoading(); }));
        QCOMPARE(tab->emptyText()->text(), QString("Chưa có phiếu nhập nào"));
        QVERIFY(!tab->supplierDropdown()->isVisible());
        saveScreen(&m_world.window, "voucher_life_1_empty_history");

        // The form: a supplier, two products, their quantities and costs.
        tap(tab->createButton());
        PhieuNhapHangScreen *form = nullptr;
        QVERIFY(eventually([&] { return (form = page<PhieuNhapHangScreen>()); }));
        QVERIFY(form->provisionalNumber().startsWith("PO-"));
        QVERIFY(eventually([&] { return form->supplierBlock()->isVisible() && !form->addButton()->isHidden(); }));
        tapChild<QPushButton>(form, "supplierChip_Chợ Bình Điền");
        QVERIFY(eventually([&] {
            QLabel *chosen = visibleChild<QLabel>(form, "chosenSupplier");
            return chosen && chosen->text() == "Chợ Bình Điền";
        }));
        pick(m_beef);
        pick(m_milk);
        settle();
        QList<PoLineCard *> cards = form->lineCards();
        // Stops the slot if a pick did not take, before at(0) and at(1) reach past the end of the
        // list. The cards are expected in the order of picking, beef first.
        QCOMPARE(cards.size(), 2);
        PoLineCard *beef = cards.at(0);
        PoLineCard *milk = cards.at(1);
        QCOMPARE(beef->unitCostField()->text(), QString("20,000"));
        replaceText(beef->quantityField(), "5");
        replaceText(beef->unitCostField(), "26000");
        QCOMPARE(beef->unitCostField()->text(), QString("26,000"));
        // Two up and one down ending at 2 means the card starts at quantity 1: 1 + 1 + 1 - 1 = 2.
        tap(milk->plusButton());
        tap(milk->plusButton());
        tap(milk->minusButton());
        QCOMPARE(milk->quantityField()->text(), QString("2"));
        replaceText(milk->unitCostField(), "15500");
        QCOMPARE(form->submitButton()->text(), QString("Nhập 2 sản phẩm"));
        // 130000 for the beef plus 31000 for the milk makes 161000, the figure that the expense
        // record and, after the cancellation, the income record have to carry.
        QCOMPARE(form->total(), Decimal(5 * 26000 + 2 * 15500));
        form->noteField()->setPlainText(QStringLiteral("Giao sáng"));
        saveScreen(&m_world.window, "voucher_life_2_form");
        tap(form->submitButton());
        QVERIFY(eventually([&] { return snackText() == "Nhập hàng thành công — 2 sản phẩm"; }));
        QVERIFY(eventually([&] { return !page<PhieuNhapHangScreen>(); }));
        QCOMPARE(db("SELECT count(*)::text FROM purchase_orders WHERE store_id = $1"), QString("1"));
        // Receiving goods adds to the stock and averages the cost by weight: (10 * 20000 + 5 *
        // 26000) / 15 = 330000 / 15 = 22000, on 15 kg.
        QCOMPARE(db("SELECT stock_qty::text || '/' || cost_price::text FROM products WHERE store_id = $1 AND name = 'Thịt bò'"),
                 QString("15.000/22000.00"));
        // The test picks no fund in the form, so 'cash' is what a voucher is booked to when the
        // keeper leaves that alone.
        QCOMPARE(db("SELECT amount::text || '/' || fund_type FROM finance_records WHERE store_id = $1 AND type = 'expense'"),
                 QString("161000/cash"));

        // The card in the history.
        QVERIFY(eventually([&] { return tab->cards().size() == 1; }));
        PoCard *card = tab->cards().first();
        QCOMPARE(card->voucher().supplierName, std::optional<QString>("Chợ Bình Điền"));
        QCOMPARE(card->findChild<QLabel *>("poCardStatus")->text(), QString("Đã nhập"));
        QCOMPARE(card->findChild<QLabel *>("poCardLines")->text(), QString("Thịt bò ×5 · Sữa tươi ×2"));
        QVERIFY(eventually([&] { return tab->supplierDropdown()->isVisible(); }));
        QTest::qWait(400);  // the card's entry
        saveScreen(&m_world.window, "voucher_life_3_history");

        // The detail, and an edited note.
        settle();
        QTest::mouseClick(card, Qt::LeftButton, Qt::NoModifier, card->rect().center());
        PoDetailScreen *detail = nullptr;
        // The page can be up before its data is. Waiting for isLoading() to end matters because
        // the next line uses the result of visibleChild() without a null check.
        QVERIFY(eventually([&] { return (detail = page<PoDetailScreen>()) && !detail->isLoading(); }));
        QCOMPARE(visibleChild<QLabel>(detail, "poStatusChip")->text(), QString("Đã nhập"));
        QCOMPARE(detail->findChildren<QWidget *>("poItemRow").size(), 2);
        // Icons, not glyphs, beside the supplier, the note, the lines' heading and on the cancel button.
        QCOMPARE(detail->findChild<MaterialIconView *>("infoIcon_Nhà cung cấp")->name(), QString("store"));
        QCOMPARE(detail->findChild<MaterialIconView *>("infoIcon_Ghi chú")->name(), QString("sticky_note_2"));
        QCOMPARE(detail->findChild<MaterialIconView *>("sectionIcon_Sản phẩm nhập")->name(), QString("inventory_2"));
        QCOMPARE(detail->cancelButton()->text(), QString("Huỷ phiếu nhập"));
        QCOMPARE(detail->cancelButton()->property("iconName").toString(), QString("cancel"));
        saveScreen(&m_world.window, "voucher_life_4_detail");
        tap(detail->editButton());
        PoEditSheet *sheet = nullptr;
        QVERIFY(eventually([&] { return (sheet = openSheet<PoEditSheet>(&m_world.window, "poEditSheet")); }));
        settle();
        QCOMPARE(sheet->noteField()->toPlainText(), QString("Giao sáng"));
        // A supplier chip tapped stays where it is and eases into its look, as the one it takes
        // over from eases out of it.
        const QPointer<QPushButton> market = sheet->findChild<QPushButton *>("editSupplier_Chợ Bình Điền");
        // A QPointer turns null when its button is deleted, so the later checks on market and
        // dairy prove that a tap restyles the same two buttons and does not rebuild them.
        const QPointer<QPushButton> dairy = sheet->findChild<QPushButton *>("editSupplier_Vinamilk");
        QVERIFY(market && dairy);
        QVERIFY(!lastLookFade(market) && !lastLookFade(dairy));
        tap(dairy);
        QCOMPARE(sheet->selectedSupplier(), QString("Vinamilk"));
        QVERIFY(eventually([&] { return dairy && lastLookFade(dairy) == PoEditSheet::kSupplierChipLookChange; }));
        QVERIFY(market);
        QCOMPARE(lastLookFade(market), std::optional(PoEditSheet::kSupplierChipLookChange));
        // Back to the first supplier, so that the save changes the note and leaves the supplier's
        // name as it was.
        tap(market);
        QCOMPARE(sheet->selectedSupplier(), QString("Chợ Bình Điền"));
        QVERIFY(eventually([&] { return market && dairy && oldLookLeft(market) == 0.0 && oldLookLeft(dairy) == 0.0; }));
        QVERIFY(market->styleSheet().contains("color: white"));
        QVERIFY(!dairy->styleSheet().contains("color: white"));
        sheet->noteField()->setPlainText(QStringLiteral("Giao sáng, thiếu 1 hộp"));
        saveScreen(&m_world.window, "voucher_life_5_edit_sheet");
        tapChild(sheet, "saveVoucherEdit");
        QVERIFY(eventually([&] { return snackText().startsWith("Đã cập nhật phiếu PO-"); }));
        QCOMPARE(db("SELECT note FROM purchase_orders WHERE store_id = $1"), QString("Giao sáng, thiếu 1 hộp"));
        // supplier_id is null after the edit although the suppliers table has a row with the
        // chosen name, so a query joining vouchers to suppliers by id would miss this one.
        QVERIFY(m_world.db->exec("SELECT supplier_id IS NULL FROM purchase_orders WHERE store_id = $1", {m_world.store.id}).scalar().toBool());
        QVERIFY(eventually([&] { return visibleChild<QLabel>(detail, "info_Ghi chú") &&
                                        visibleChild<QLabel>(detail, "info_Ghi chú")->text() == "Giao sáng, thiếu 1 hộp"; }));

        // Cancelled with a reason: stock and money come back, the history shows it as cancelled.
        tap(detail->cancelButton());
        QWidget *dialog = nullptr;
        QVERIFY(eventually([&] { return (dialog = openSheet<QWidget>(&m_world.window, "cancelVoucherDialog")); }));
        settle();
        replaceText(dialog->findChild<QLineEdit *>("cancelReasonField"), "Giao nhầm hàng");
        saveScreen(&m_world.window, "voucher_life_6_cancel_dialog");
        tapChild(dialog, "cancelDialogYes");
        QVERIFY(eventually([&] { return snackText() == "Đã huỷ phiếu và hoàn kho · Lý do: Giao nhầm hàng"; }));
        // The detail closes once the voucher is cancelled, so `detail` must not be used again
        // until a later poll gives it a new page.
        QVERIFY(eventually([&] { return !page<PoDetailScreen>(); }));
        QCOMPARE(db("SELECT status || '/' || cancel_reason FROM purchase_orders WHERE store_id = $1"), QString("cancelled/Giao nhầm hàng"));
        QCOMPARE(db("SELECT stock_qty::text FROM products WHERE store_id = $1 AND name = 'Thịt bò'"), QString("10.000"));
        QCOMPARE(db("SELECT amount::text FROM finance_records WHERE store_id = $1 AND type = 'income'"), QString("161000"));
        // Cancelled vouchers drop out of the view the tab starts in. The empty text differs from
        // the one at the beginning because the store now has a voucher, just none that this view
        // shows.
        QVERIFY(eventually([&] { return tab->cards().isEmpty() && tab->emptyText()->text() == "Không có phiếu trong kỳ này"; }));
        tap(tab->cancelledChip());
        QVERIFY(eventually([&] { return tab->cards().size() == 1; }));
        QCOMPARE(tab->cards().first()->findChild<QLabel *>("poCardStatus")->text(), QString("Đã huỷ"));
        QTest::qWait(400);
        saveScreen(&m_world.window, "voucher_life_7_cancelled");
        // Opened again, a cancelled voucher offers neither editing nor cancelling.
        settle();
        PoCard *cancelled = tab->cards().first();
        QTest::mouseClick(cancelled, Qt::LeftButton, Qt::NoModifier, cancelled->rect().center());
        QVERIFY(eventually([&] { return (detail = page<PoDetailScreen>()) && !detail->isLoading(); }));
        QCOMPARE(visibleChild<QLabel>(detail, "poStatusChip")->text(), QString("Đã huỷ"));
        // The two buttons are missing in different ways: the edit button exists but is not
        // visible, while cancelButton() returns null.
        QVERIFY(!detail->editButton()->isVisible());
        QVERIFY(!detail->cancelButton());
        saveScreen(&m_world.window, "voucher_life_8_cancelled_detail");
        tapChild(detail, "backButton");
        QVERIFY(eventually([&] { return !page<PoDetailScreen>(); }));

        // A voucher stored from another device reaches the open tab through realtime alone.
        tap(tab->cancelledChip());
        // A second tap on the chip lets go of the filter. The list must be empty at this point, so
        // that the one card awaited below can be put down to the new voucher.
        QVERIFY(eventually([&] { return tab->segment() == "all" && tab->cards().isEmpty(); }));
        const QString other = QUuid::createUuid().toString(QUuid::WithoutBraces);
        const QJsonArray lines{QJsonObject{{"product_id", m_milk}, {"product_name", "Sữa tươi"}, {"quantity", 6}, {"unit_cost", 15000}}};
        // The call goes out through the owner's client and not through the keeper's screens, so no
        // step on this device tells the tab to reload.
        PostgrestQuery call = m_world.owner.client->rpc(
            "create_purchase_order_v1",
            {{"p_store_id", m_world.store.id}, {"p_po_id", other}, {"p_po_number", "PO-261216-" + other.left(4).toUpper()},
             {"p_created_at", QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)}, {"p_fund_type", "bank"},
             {"p_supplier_name", "Vinamilk"}, {"p_lines", lines}});
        auto sent = startTask(call.execute());
        QVERIFY(eventually([&] { return sent->done; }));
        // The error is ruled out before sent->value is read. The reply has a success flag of its
        // own, so a call that came back can still have been refused.
        QVERIFY(!sent->error && sent->value->data.toObject().value("success").toBool());
        // Realtime gets its own time limit in place of the default of eventually(). The size is
        // tested first, so first() is not called on an empty list.
        QVERIFY(eventually([&] { return tab->cards().size() == 1 && tab->cards().first()->voucher().id == other; },
                           e2e::kRealtimeTimeoutMs));
        QCOMPARE(tab->cards().first()->findChild<QLabel *>("poCardSupplier")->text(), QString("Vinamilk"));
    }
};

MELVORA_CATALOG_TEST_MAIN(TestPurchaseVoucherLife)
#include "test_purchase_voucher_life.moc"
