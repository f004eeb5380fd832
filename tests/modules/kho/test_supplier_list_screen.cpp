// The supplier directory as a stock keeper uses it against the local back end: the empty
// state, the first supplier through the form, its card, an edit, a delete refused with "Huỷ"
// and by a tap outside, then done with "Xoá" (the row is hidden, its vouchers keep the name),
// another store's supplier and a member without the stock module refused.
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QtTest>

#include "core/providers/app_providers.h"
#include "modules/kho/repository/kho_repository.h"
#include "core/providers/session_provider.h"
#include "modules/kho/providers/kho_providers.h"
#include "modules/kho/screens/purchase_order_list_tab.h"
#include "modules/kho/screens/supplier_form_screen.h"
#include "modules/kho/screens/supplier_list_screen.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/choice_chip.h"
#include "shared/widgets/primary_button.h"
#include "shared/widgets/snack_bar.h"
#include "tests/modules/catalog_test_support.h"
#include "tests/support/steps/step_chain.h"

using namespace catalogtest;

// Walks one store's directory through a chain of dependent steps: each test gets a new screen,
// while the database rows left by one step are the starting point of the next. Actions go through
// the screen, its card menus, the form and the delete dialog; results are read both from the
// widgets and by SQL. Loading and saving are asynchronous, so the tests poll until the widgets
// have changed before they compare. Rows written directly by SQL need the supplier provider
// invalidated before the screen can show them. The order of the slots matters, because Qt Test
// runs them as declared.
class TestSupplierListScreen : public CatalogTestCase {
    Q_OBJECT

    std::unique_ptr<SupplierListScreen> m_screen;

    // Gives the page of this type now shown in the window, or null. The tests poll it both ways:
    // for a form to appear and for it to be gone.
    template <typename T>
    T *page() {
        return shownPage<T>(&m_world.window);
    }
    // The store's id is the sole parameter, so the SQL must use it as $1 and take no others. The
    // result is the first value as text, which is why counts and booleans are cast with ::text in
    // the queries.
    QString db(const QString &sql) { return m_world.db->exec(sql, {m_world.store.id}).scalar().toString(); }
    // Without a bar the text is empty, so a check that no error is shown also holds when nothing
    // was announced.
    QString snackText() {
        SnackBar *bar = SnackBar::current(&m_world.window);
        return bar ? bar->text() : QString();
    }
    // Looks through the cards the screen holds at this moment and gives the first with that name,
    // or null. The tests call it again after each refresh and do not keep the pointer, as a reload
    // may replace the cards.
    SupplierCard *card(const QString &name) {
        for (SupplierCard *c : m_screen->cards())
            if (c->supplier().name == name) return c;
        return nullptr;
    }
    // Triggers the menu's action by its object name without opening the menu. A failed QVERIFY
    // leaves just this helper: the failure is recorded, but the calling test carries on.
    void choose(SupplierCard *c, const char *action) {
        QVERIFY(c);
        c->menu()->findChild<QAction *>(action)->trigger();
    }
    // Null while no such dialog is open, so one helper serves to wait for its opening and for its
    // closing.
    QWidget *deleteDialog() { return openSheet<QWidget>(&m_world.window, "deleteSupplierDialog"); }
private slots:
    // Runs before each test, so scroll position and loaded cards do not carry over from the
    // previous step.
    void init() {
        m_world.window.resize(480, 900);
        m_screen = std::make_unique<SupplierListScreen>(m_world.device->container(), &m_world.window);
        m_screen->resize(480, 900);
        m_screen->show();
    }
    // Runs after a failed test too. Open sheets are dismissed while the screen still exists, then
    // the screen goes. Forms are children of the window, not of the screen, so they outlive it and
    // are deleted separately; one left behind could be taken by page() for the next test's form.
    void cleanup() {
        for (BottomSheetHost *h : BottomSheetHost::openHosts(&m_world.window)) h->dismiss();
        m_screen.reset();
        for (SupplierFormScreen *f : m_world.window.findChildren<SupplierFormScreen *>()) delete f;
        settle();
    }

    void emptyThenTheFirstSupplier() {
        FIRST_STEP(m_steps);
        // The empty state appears once the first load has answered, not when the screen is shown.
        QVERIFY(eventually([&] { return m_screen->emptyState() != nullptr; }));
        QCOMPARE(m_screen->subtitle()->text(), QString("0 nhà cung cấp đang hoạt động"));
        QStringList texts;
        for (QLabel *l : m_screen->emptyState()->findChildren<QLabel *>()) texts << l->text();
        QVERIFY(texts.contains("Chưa có nhà cung cấp"));
        QVERIFY(texts.contains("Thêm nhà cung cấp để theo dõi\nlịch sử nhập hàng chính xác hơn"));
        QCOMPARE(m_screen->addButton()->text(), QString("+  Thêm NCC"));
        // Every character of the label has a glyph in the fonts the application has (fallbacks
        // included): one without draws as an empty box.
        for (const uint c : m_screen->addButton()->text().toUcs4())
            QVERIFY2(QFontMetrics(m_screen->addButton()->font()).inFontUcs4(c), qPrintable(QString::number(c, 16)));
        saveScreen(&m_world.window, "supplier_list_empty_480");

        tap(m_screen->emptyAddButton());
        SupplierFormScreen *form = nullptr;
        // The lambda stores the page as it polls, so the pointer is ready as soon as the wait
        // succeeds. The same pattern fetches the dialogs below.
        QVERIFY(eventually([&] { return (form = page<SupplierFormScreen>()); }));
        typeText(form->field("name"), "Chợ Bình Điền");
        typeText(form->field("phone"), "0901234567");
        typeText(form->field("contact"), "Chị Hoa");
        tapChild<ChoiceChip>(form, "tag_Rau củ quả");
        tapChild<ChoiceChip>(form, "tag_Hải sản tươi");
        tap(form->saveButton());
        QVERIFY(eventually([&] { return !page<SupplierFormScreen>(); }));
        // A second wait after the form has gone: the list is read again, so the new card may
        // arrive later than the closing.
        QVERIFY(eventually([&] { return m_screen->cards().size() == 1; }));
        QCOMPARE(m_screen->subtitle()->text(), QString("1 nhà cung cấp đang hoạt động"));
        SupplierCard *c = m_screen->cards().first();
        QStringList tags;
        for (QLabel *l : c->findChildren<QLabel *>("supplierTag")) tags << l->text();
        QCOMPARE(tags, QStringList({"Rau củ quả", "Hải sản tươi"}));
        QStringList details;
        for (QLabel *l : c->findChildren<QLabel *>("supplierDetail")) details << l->text();
        // Two lines, as just the phone and the contact were typed. The next step relies on this
        // number.
        QCOMPARE(details, QStringList({"0901234567", "Liên hệ: Chị Hoa"}));
        saveScreen(&m_world.window, "supplier_list_one_card_480");
    }

    void editThroughTheMenu() {
        STEP_AFTER(m_steps, emptyThenTheFirstSupplier);
        QVERIFY(eventually([&] { return card("Chợ Bình Điền"); }));
        choose(card("Chợ Bình Điền"), "supplierEdit");
        SupplierFormScreen *form = nullptr;
        QVERIFY(eventually([&] { return (form = page<SupplierFormScreen>()); }));
        QCOMPARE(form->field("name")->text(), QString("Chợ Bình Điền"));
        typeText(form->field("bankAccount"), "VCB 0123456789");
        tap(form->saveButton());
        QVERIFY(eventually([&] { return !page<SupplierFormScreen>(); }));
        // The bank account adds a third line to the phone and the contact. Waiting for three
        // lines, not just for the card, makes sure the refreshed card is meant and not the one
        // from before the edit.
        QVERIFY(eventually([&] { return card("Chợ Bình Điền") && card("Chợ Bình Điền")->findChildren<QLabel *>("supplierDetail").size() == 3; }));
        // No filter on the name: at this step the store has a single supplier.
        QCOMPARE(db("SELECT bank_account FROM suppliers WHERE store_id = $1"), QString("VCB 0123456789"));
        // Left with its back arrow: the list is read again and nothing changes.
        choose(card("Chợ Bình Điền"), "supplierEdit");
        QVERIFY(eventually([&] { return (form = page<SupplierFormScreen>()); }));
        tapChild(form, "closeButton");
        QVERIFY(eventually([&] { return !page<SupplierFormScreen>() && m_screen->cards().size() == 1; }));
    }

    // A supplier named with markup is drawn as typed.
    void aNameIsShownAsTyped() {
        STEP_AFTER(m_steps, editThroughTheMenu);
        // Inserted by SQL so that the text reaches the list without passing through the form. The
        // category holds nothing but separators and must give no tags.
        QVERIFY(m_world.db->exec("INSERT INTO suppliers (store_id, name, category) VALUES ($1, '<b>A</b>', ' , ,')", {m_world.store.id}).ok);
        // Written behind the application's back: read the list again.
        m_world.device->container().invalidate(suppliersProvider);
        QVERIFY(eventually([&] { return card("<b>A</b>"); }));
        QLabel *name = card("<b>A</b>")->findChild<QLabel *>("supplierName");
        QCOMPARE(name->text(), QString("<b>A</b>"));
        QCOMPARE(name->textFormat(), Qt::PlainText);
        QVERIFY(card("<b>A</b>")->findChildren<QLabel *>("supplierTag").isEmpty());
        // The count in the subtitle follows the refreshed list: the first supplier and this one.
        QCOMPARE(m_screen->subtitle()->text(), QString("2 nhà cung cấp đang hoạt động"));
        saveScreen(&m_world.window, "supplier_list_two_cards_480");
    }

    // The header stays pinned over a long list: its subtitle band folds away as the list goes
    // down, title and back arrow kept, and opens again at the top.
    void headerFoldsAsTheListScrolls() {
        STEP_AFTER(m_steps, aNameIsShownAsTyped);
        // Eight more suppliers make ten with the two already there, enough to overflow a window
        // 900 high.
        for (int i = 1; i <= 8; ++i)
            QVERIFY(m_world.db->exec("INSERT INTO suppliers (store_id, name, phone, address) VALUES ($1, $2, '0900000000', 'Chợ Lớn')",
                                     {m_world.store.id, QStringLiteral("NCC cuộn %1").arg(i)}).ok);
        m_world.device->container().invalidate(suppliersProvider);
        QVERIFY(eventually([&] { return m_screen->cards().size() == 10; }));
        settle();
        auto *scroll = m_screen->findChild<QScrollArea *>("supplierListScroll");
        // The list must have room to scroll, or setValue() would be clamped and the header could
        // not be seen to fold.
        QVERIFY(scroll && scroll->verticalScrollBar()->maximum() > 100);
        QWidget *band = m_screen->findChild<QWidget *>("supplierListExpanded");
        // The height of the band when fully open: what the expanded header has beyond the toolbar
        // that stays. It is also the most the header can fold.
        const int open = SupplierListScreen::kExpandedHeight - SupplierListScreen::kToolbarHeight;
        QCOMPARE(band->height(), open);
        QVERIFY(m_screen->subtitle()->isVisible());
        // A partial scroll folds the band pixel for pixel: 20 down gives a collapse of 20 and a
        // band 20 lower, with the subtitle still visible.
        scroll->verticalScrollBar()->setValue(20);
        settle();
        QCOMPARE(m_screen->collapsed(), 20);
        QCOMPARE(band->height(), open - 20);
        QVERIFY(m_screen->subtitle()->isVisible());
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        settle();
        // Far past the band's height the collapse stops at that height; it does not keep following
        // the scroll value.
        QCOMPARE(m_screen->collapsed(), open);
        QCOMPARE(band->height(), 0);
        QVERIFY(!m_screen->subtitle()->isVisible());
        QWidget *bar = m_screen->findChild<QWidget *>("supplierListBar");
        // Measured relative to the screen, so it shows that the toolbar stays at the top edge and
        // has not moved with the list.
        QCOMPARE(bar->mapTo(m_screen.get(), QPoint(0, 0)).y(), 0);
        QCOMPARE(bar->height(), SupplierListScreen::kToolbarHeight);
        QVERIFY(m_screen->findChild<QToolButton *>("backButton")->isVisible());
        saveScreen(&m_world.window, "supplier_list_header_folded_480");
        scroll->verticalScrollBar()->setValue(0);
        settle();
        QCOMPARE(m_screen->collapsed(), 0);
        QVERIFY(m_screen->subtitle()->isVisible());
        // Puts the store back to its two suppliers, because the next step counts cards. The
        // pattern matches just the names made in the loop above.
        QVERIFY(m_world.db->exec("DELETE FROM suppliers WHERE store_id = $1 AND name LIKE 'NCC cuộn %'", {m_world.store.id}).ok);
        m_world.device->container().invalidate(suppliersProvider);
        QVERIFY(eventually([&] { return m_screen->cards().size() == 2; }));
    }

    void deleteAsksFirst() {
        STEP_AFTER(m_steps, headerFoldsAsTheListScrolls);
        // A voucher of this supplier, to show that it keeps the name.
        const QString supplierId = db("SELECT id FROM suppliers WHERE store_id = $1 AND name = 'Chợ Bình Điền'");
        // The voucher carries its own copy of the supplier's name beside the id. That copy is what
        // must survive the deletion.
        QVERIFY(m_world.db->exec("INSERT INTO purchase_orders (store_id, po_number, supplier_id, supplier_name, total_amount) "
                                 "VALUES ($1, 'PO-1', $2, 'Chợ Bình Điền', 50000)", {m_world.store.id, supplierId}).ok);
        QVERIFY(eventually([&] { return card("Chợ Bình Điền"); }));
        choose(card("Chợ Bình Điền"), "supplierDelete");
        QWidget *dialog = nullptr;
        QVERIFY(eventually([&] { return (dialog = deleteDialog()); }));
        settle();
        QCOMPARE(dialog->findChild<QLabel *>("deleteSupplierText")->text(),
                 QString("Bạn sẽ xoá \"Chợ Bình Điền\".\nLịch sử phiếu nhập vẫn được giữ lại."));
        saveScreen(&m_world.window, "supplier_delete_dialog_480");
        // Each way of backing out is followed by a wait for the dialog to go, so the next
        // deleteDialog() cannot find the old one.
        tapChild(dialog, "cancelDeleteSupplier");
        QVERIFY(eventually([&] { return !deleteDialog(); }));
        // Dismissed from outside.
        choose(card("Chợ Bình Điền"), "supplierDelete");
        QVERIFY(eventually([&] { return deleteDialog(); }));
        for (BottomSheetHost *h : BottomSheetHost::openHosts(&m_world.window)) h->dismiss();
        QVERIFY(eventually([&] { return !deleteDialog(); }));
        settle();
        // Checked after both refusals together: neither has marked a row, and both cards are still
        // listed.
        QCOMPARE(db("SELECT count(*)::text FROM suppliers WHERE store_id = $1 AND is_deleted"), QString("0"));
        QCOMPARE(m_screen->cards().size(), 2);

        choose(card("Chợ Bình Điền"), "supplierDelete");
        QVERIFY(eventually([&] { return (dialog = deleteDialog()); }));
        tapChild(dialog, "confirmDeleteSupplier");
        // Waits for the card to go and for the other to remain, so a list that is empty for a
        // moment while reloading does not pass.
        QVERIFY(eventually([&] { return !card("Chợ Bình Điền") && m_screen->cards().size() == 1; }));
        QCOMPARE(m_screen->subtitle()->text(), QString("1 nhà cung cấp đang hoạt động"));
        // The row is still in the table with its flag set: deleting hides a supplier and does not
        // remove it.
        QCOMPARE(db("SELECT is_deleted::text FROM suppliers WHERE store_id = $1 AND name = 'Chợ Bình Điền'"), QString("true"));
        QVERIFY(!snackText().startsWith("Lỗi"));
        // The voucher still names it, in the history too.
        QCOMPARE(db("SELECT supplier_name FROM purchase_orders WHERE store_id = $1 AND po_number = 'PO-1'"), QString("Chợ Bình Điền"));
        // A separate tab created after the deletion, so it loads the voucher afresh. It lives on
        // the stack and is destroyed before its parent window, which Qt allows.
        PhieuNhapListTab tab(m_world.device->container(), {}, &m_world.window);
        tab.resize(480, 800);
        tab.show();
        // Loading must be over as well, so that the count is the final one.
        QVERIFY(eventually([&] { return !tab.isLoading() && tab.cards().size() == 1; }));
        QCOMPARE(tab.cards().first()->findChild<QLabel *>("poCardSupplier")->text(), QString("Chợ Bình Điền"));
        // Removes the voucher so that no purchase order stays behind for the tests that follow.
        QVERIFY(m_world.db->exec("DELETE FROM purchase_orders WHERE store_id = $1", {m_world.store.id}).ok);
    }

    // Another store's supplier is out of reach of this store's token.
    void anotherStoresSupplierIsRefused() {
        // Uses an account and a store of its own and no rows of the other steps, so it needs no
        // place in the chain.
        const PgFixture::Account other = m_world.fixture->account(QStringLiteral("Chủ quán khác"));
        const PgFixture::Store elsewhere = m_world.fixture->store(other, QStringLiteral("Quán Khác"));
        QVERIFY(elsewhere.ok());
        const QString id = m_world.db->exec("INSERT INTO suppliers (store_id, name) VALUES ($1, 'NCC quán khác') RETURNING id",
                                            {elsewhere.id}).scalar().toString();
        std::shared_ptr<KhoRepository> repo = m_world.device->container().read(khoRepositoryProvider);
        // The repository is called directly with the foreign id, so the refusal comes from below
        // the screen. The returned state is polled until the task has ended, with an error or
        // without.
        auto done = startTask(repo->deleteSupplier(id));
        QVERIFY(eventually([&] { return done->done; }));
        QVERIFY(done->error);
        QCOMPARE(errorText(done->error, ErrorForm::Message), QString("Không xoá được nhà cung cấp"));
        // Selected by id alone, as the row belongs to the other store; db() would bind this
        // store's id instead.
        QCOMPARE(m_world.db->exec("SELECT is_deleted::text FROM suppliers WHERE id = $1", {id}).scalar().toString(), QString("false"));
    }

    // A waiter (no stock module) sees why the card stays.
    void aMemberWithoutTheStockModuleIsToldWhy() {
        // After the deletion the supplier named with markup is the one card left, and it is used
        // here.
        STEP_AFTER(m_steps, deleteAsksFirst);
        // actAs() gives an empty text when the switch worked, so a failure would show its message
        // in the comparison.
        QCOMPARE(m_world.actAs(m_world.waiter.account, QStringLiteral("Phục vụ"), QStringLiteral("waiter")), QString());
        QVERIFY(eventually([&] { return card("<b>A</b>"); }));
        choose(card("<b>A</b>"), "supplierDelete");
        QWidget *dialog = nullptr;
        QVERIFY(eventually([&] { return (dialog = deleteDialog()); }));
        tapChild(dialog, "confirmDeleteSupplier");
        // The bar's text is the message given to another store's supplier above, with the error
        // prefix in front.
        QVERIFY(eventually([&] { return snackText() == "Lỗi: Không xoá được nhà cung cấp"; }));
        QCOMPARE(SnackBar::current(&m_world.window)->kind(), SnackBar::Kind::Error);
        // Both sides are checked: the row is unmarked in the database, and the card has not been
        // taken off the list.
        QCOMPARE(db("SELECT is_deleted::text FROM suppliers WHERE store_id = $1 AND name = '<b>A</b>'"), QString("false"));
        QVERIFY(card("<b>A</b>"));
        saveScreen(&m_world.window, "supplier_delete_refused_480");
        // The device is shared by the tests, so the owner is signed in again before this one ends.
        QCOMPARE(m_world.actAs(m_world.owner.account, QStringLiteral("Chủ quán"), QStringLiteral("owner")), QString());
    }
private:
    // Qt Test calls all slots on one object, so this chain lasts from the first step to the last.
    StepChain m_steps{this};
};

MELVORA_CATALOG_TEST_MAIN(TestSupplierListScreen)
#include "test_supplier_list_screen.moc"
