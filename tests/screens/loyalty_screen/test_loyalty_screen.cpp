// The loyalty screen as a manager uses it against the local back end: the default packages of a
// first opening, a customer added (a blank name refused), a wallet topped up by transfer with the
// server's figures, the history, edit and hiding of a customer, a reward from a template, the
// summary panel's width rule and the voucher tab.
#include <QComboBox>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QtTest>

#include "core/clock/clock.h"
#include "core/utils/stagger.h"
#include "screens/loyalty_screen/loyalty_providers.h"
#include "screens/loyalty_screen/loyalty_screen.h"
#include "screens/loyalty_screen/loyalty_sheets.h"
#include "modules/pos/screens/discount_management_screen.h"
#include "shared/widgets/button_spinner.h"
#include "shared/widgets/choice_chip.h"
#include "shared/widgets/dialog_panel.h"
#include "shared/widgets/entry_motion.h"
#include "shared/widgets/material_icon_view.h"
#include "shared/widgets/snack_bar.h"
#include "tests/modules/catalog_test_support.h"
#include "tests/support/widgets/press.h"
#include "tests/support/steps/step_chain.h"

using namespace catalogtest;

// Presses through the loyalty screen and checks every result twice where it matters: in the
// widgets, polled with eventually() because replies arrive later, and in the database rows of the
// store. openScreen() builds a fresh screen for a test and cleanup() takes it down again, while
// the rows written stay behind for later steps. Four tests form a chain that must run in order:
// packages are seeded, a customer is added, her wallet is topped up, then her history is read and
// she is deleted. The other tests name no earlier step and set up what they need themselves.
class TestLoyaltyScreen : public CatalogTestCase {
    Q_OBJECT

    std::unique_ptr<LoyaltyScreen> m_screen;

    // Signs in as the store's owner. An empty string from actAs() means success, so a failure
    // shows up here and not later as a screen without data.
    void prepare() override {
        QVERIFY(m_world.actAs(m_world.owner.account, QStringLiteral("Chủ quán"), QStringLiteral("owner")).isEmpty());
    }
    // Gives an empty string when no snack bar is up, so callers can poll it inside eventually()
    // without a null check.
    QString snackText() {
        SnackBar *bar = SnackBar::current(&m_world.window);
        return bar ? bar->text() : QString();
    }
    // Runs a query with the store's id as $1 and gives its single value as a string. Callers cast
    // or join numbers and booleans to text in the SQL, so a check compares one exact string such
    // as "12.5/1".
    QString db(const QString &sql) { return m_world.db->exec(sql, {m_world.store.id}).scalar().toString(); }
    // Window and screen get the same width, because the summary panel depends on it; the default
    // of 1000 is wide enough to show it. The returned pointer is only borrowed: m_screen owns the
    // screen, and the next openScreen() or cleanup() destroys it.
    LoyaltyScreen *openScreen(int width = 1000) {
        // The old screen goes first. make_unique runs before the assignment, so without this line
        // two screens would be children of the window for a moment.
        m_screen.reset();
        m_world.window.resize(width, 900);
        m_screen = std::make_unique<LoyaltyScreen>(m_world.device->container(), &m_world.window);
        m_screen->resize(width, 900);
        m_screen->show();
        settle();
        return m_screen.get();
    }
    // Finds a card by its exact name, or gives null while it is not there. Tests poll it both
    // ways: for a customer to appear after a save and to vanish after a delete.
    LoyaltyCustomerCard *cardOf(const QString &name) {
        for (LoyaltyCustomerCard *c : m_screen->shownCustomerCards())
            if (c->customer().name == name) return c;
        return nullptr;
    }
    // Lists fade their entries in: a picture waits until every entry is drawn whole.
    void shoot(const QString &name) {
        // A remaining opacity effect is taken as a fade still running. QVERIFY returns from this
        // helper only, so on a timeout the picture is not saved but the calling test goes on to
        // its next line.
        QVERIFY(eventually([&] { return m_world.window.findChildren<QGraphicsOpacityEffect *>().isEmpty(); }));
        saveScreen(&m_world.window, name);
    }
    // Matches the exact text and skips hidden buttons. The parent narrows the search, which
    // matters where a dialog and the sheet beneath it both have an "Xoá" button.
    QPushButton *buttonIn(QWidget *parent, const QString &text) {
        for (QPushButton *b : parent->findChildren<QPushButton *>())
            if (b->text() == text && b->isVisible()) return b;
        return nullptr;
    }

private slots:
    // Qt Test calls this after every test function, failed ones too. Sheets are looked up on the
    // window and not on the screen, so they are dismissed first and given time to close before the
    // screen is destroyed.
    void cleanup() {
        for (BottomSheetHost *h : BottomSheetHost::openHosts(&m_world.window)) h->dismiss();
        settle();
        m_screen.reset();
    }

    void theFirstOpeningSeedsTheDefaultPackages() {
        FIRST_STEP(m_steps);
        LoyaltyScreen *screen = openScreen();
        PRESS(screen->tabBar());  // the bar is there to press
        // Tabs are chosen by index: 0 customers, 1 wallets, 2 rewards, 3 packages, 4 vouchers.
        screen->selectTab(3);
        QCOMPARE(screen->addButton()->objectName(), QStringLiteral("fab_pkg"));
        QVERIFY(eventually([&] { return screen->packageTexts().size() == 5; }));
        const QStringList texts = screen->packageTexts();
        // The bonus shown is the package's minimum times its rate: 100k at 5 % is 5k, and in the
        // next checks 1M gives 200k and 2M gives 600k. The colour is written with its alpha first,
        // hence the leading ff.
        QVERIFY(texts.first().startsWith(QStringLiteral("Gói Đồng | Nạp từ 100k → bonus 5k+ | #ffb87333")));
        QCOMPARE(texts.at(3), QStringLiteral("Gói Bạch Kim | Nạp từ 1M → bonus 200k+ | #ff4a148c"));
        QVERIFY(texts.last().startsWith(QStringLiteral("Gói Kim Cương | Nạp từ 2M → bonus 600k+ | #ff00bcd4")));
        QCOMPARE(db("SELECT count(*)::text FROM topup_packages WHERE store_id = $1"), QStringLiteral("5"));
        shoot(QStringLiteral("loyalty_1_packages"));

        // A second opening seeds nothing more; an edited package keeps its order and shows its rate.
        screen = openScreen();
        screen->selectTab(3);
        QVERIFY(eventually([&] { return screen->packageEditButtons().size() == 5; }));
        PRESS(screen->packageEditButtons().at(1));
        PackageEditSheet *sheet = nullptr;
        QVERIFY(eventually([&] { return (sheet = openSheet<PackageEditSheet>(&m_world.window, "packageEditSheet")); }));
        // The second package starts at 200000 with 10 %, a bonus of 20k. Raising the rate to 12.5
        // must turn the line into 25k, which also proves that a fractional rate is accepted.
        QCOMPARE(sheet->percentField()->text(), QStringLiteral("10"));
        QCOMPARE(sheet->amountField()->text(), QStringLiteral("200000"));
        replaceText(sheet->percentField(), QStringLiteral("12.5"));
        PRESS(sheet->saveButton());
        QVERIFY(eventually([&] { return !openSheet<PackageEditSheet>(&m_world.window, "packageEditSheet"); }));
        // value(1) gives an empty string when the list is short, so polling is harmless while the
        // packages are read again; at(1) would assert.
        QVERIFY(eventually([&] { return screen->packageTexts().value(1).startsWith(QStringLiteral("Gói Bạc | Nạp từ 200k → bonus 25k+")); }));
        // The position stays 1 after the edit, and the count below stays 5: the package was
        // updated in place, not added anew.
        QCOMPARE(db("SELECT bonus_pct::text || '/' || sort_order FROM topup_packages WHERE store_id = $1 AND name = 'Gói Bạc'"),
                 QStringLiteral("12.5/1"));
        QCOMPARE(db("SELECT count(*)::text FROM topup_packages WHERE store_id = $1"), QStringLiteral("5"));
    }

    void addCustomerRefusesABlankName() {
        STEP_AFTER(m_steps, theFirstOpeningSeedsTheDefaultPackages);
        LoyaltyScreen *screen = openScreen();
        QCOMPARE(screen->addButton()->objectName(), QStringLiteral("fab_cust"));
        // Both conditions are needed: having no cards alone would also be true while the customers
        // are still loading.
        QVERIFY(eventually([&] { return screen->customerCards().isEmpty() && screen->findChild<QWidget *>("emptyState"); }));
        PRESS(screen->addButton());
        CustomerFormSheet *sheet = nullptr;
        QVERIFY(eventually([&] { return (sheet = openSheet<CustomerFormSheet>(&m_world.window, "addCustomerSheet")); }));
        // Three spaces and not an empty field, so the check must look at the trimmed name.
        replaceText(sheet->nameField(), QStringLiteral("   "));
        PRESS(sheet->saveButton());
        QVERIFY(eventually([&] { return sheet->nameError()->isVisible(); }));
        QCOMPARE(sheet->nameError()->text(), QStringLiteral("Vui lòng nhập tên"));
        shoot(QStringLiteral("loyalty_2_blank_name"));
        // The refusal happens before anything is written: the sheet is still open and the table is
        // empty.
        QCOMPARE(db("SELECT count(*)::text FROM customers WHERE store_id = $1"), QStringLiteral("0"));

        // The same sheet is used again after the refusal. The spaces around the name must be gone
        // in the row, and the email left empty must be stored as NULL: coalesce turns that into
        // "-", while an empty string would leave nothing after the last slash.
        replaceText(sheet->nameField(), QStringLiteral("  Chị Hoa  "));
        replaceText(sheet->phoneField(), QStringLiteral("0912345678"));
        PRESS(sheet->saveButton());
        QVERIFY(eventually([&] { return !openSheet<CustomerFormSheet>(&m_world.window, "addCustomerSheet"); }));
        QCOMPARE(db("SELECT name || '/' || phone || '/' || coalesce(email, '-') FROM customers WHERE store_id = $1"),
                 QStringLiteral("Chị Hoa/0912345678/-"));
        QVERIFY(eventually([&] { return cardOf(QStringLiteral("Chị Hoa")) != nullptr; }));
        QCOMPARE(cardOf(QStringLiteral("Chị Hoa"))->tierChip()->text(), QStringLiteral("Đồng 🥉"));
        // It came in with a fade and a slide from 5 % of its width, first in the list so without delay.
        const std::optional<EntryMotion> entry = lastEntry(cardOf(QStringLiteral("Chị Hoa")));
        QVERIFY(entry);
        QCOMPARE(entry->duration, std::chrono::milliseconds(200));
        QCOMPARE(entry->fromLeft, 0.05);
        QCOMPARE(entry->delay, staggerDelay(0, 35));
        QVERIFY(eventually([&] { return screen->statValues().at(0)->text() == QStringLiteral("1"); }));
        // Read without a wait, so this relies on the panel being refreshed together with the
        // figure polled just above.
        QCOMPARE(screen->panelValues().at(0)->text(), QStringLiteral("1"));
        QCOMPARE(screen->panelValues().at(2)->text(), QStringLiteral("0.0"));
        shoot(QStringLiteral("loyalty_3_customer_added"));
    }

    void theWalletIsToppedUpByTransfer() {
        STEP_AFTER(m_steps, addCustomerRefusesABlankName);
        LoyaltyScreen *screen = openScreen();
        PRESS(screen->tabBar());
        screen->selectTab(1);
        // The wallet tab shares the customers tab's add button, so the name does not change here.
        QCOMPARE(screen->addButton()->objectName(), QStringLiteral("fab_cust"));
        // Polled because the search row shrinks away over time and is hidden only at the end. The
        // field sits inside that row, so its parent is what gets hidden.
        QVERIFY(eventually([&] { return screen->searchField()->parentWidget()->isHidden(); }));
        // Either lookup proves that the customers have been loaded, which the picker opened below
        // needs in order to list anyone.
        QVERIFY(eventually([&] { return cardOf(QStringLiteral("Chị Hoa")) != nullptr || !screen->customerCards().isEmpty(); }));
        QVERIFY(eventually([&] { return screen->findChild<QLabel *>("emptyText") != nullptr; }));
        PRESS(screen->topUpButton());
        CustomerPickerSheet *picker = nullptr;
        QVERIFY(eventually([&] { return (picker = openSheet<CustomerPickerSheet>(&m_world.window, "customerPickerSheet")); }));
        ::typeText(picker->searchField(), QStringLiteral("+84 912"));
        QVERIFY(picker->listedNames().isEmpty());  // "84" and three digits stay as typed
        ::typeText(picker->searchField(), QStringLiteral(" 345 678"));
        // The second typing adds to the first, so the field now holds "+84 912 345 678". That
        // finds the stored 0912345678: the spaces do not count and the country code stands for the
        // leading 0.
        QCOMPARE(picker->listedNames(), QStringList{QStringLiteral("Chị Hoa")});
        PRESS(picker->rowOf(QStringLiteral("Chị Hoa")));
        TopUpSheet *sheet = nullptr;
        QVERIFY(eventually([&] { return (sheet = openSheet<TopUpSheet>(&m_world.window, "topUpSheet")); }));
        // With neither a package nor an amount chosen, the button says what is missing and cannot
        // be pressed.
        QCOMPARE(sheet->confirmButton()->text(), QStringLiteral("Chọn gói hoặc nhập số tiền"));
        QVERIFY(!sheet->confirmButton()->isEnabled());
        // "Gợi ý nhanh:" and one row of the packages, side by side however many there are.
        QVERIFY(sheet->packageChips().size() >= 2);
        auto *packageRow = sheet->findChild<QScrollArea *>(QStringLiteral("topUpPackageRow"));
        QVERIFY(packageRow);
        // The same y for every chip, all inside the scroll area's content, means the row scrolls
        // sideways and does not wrap. The check above for at least two chips gives the comparison
        // of first and last x a meaning.
        for (ChoiceChip *chip : sheet->packageChips()) {
            QVERIFY(packageRow->widget()->isAncestorOf(chip));
            QCOMPARE(chip->y(), sheet->packageChips().first()->y());
        }
        QVERIFY(sheet->packageChips().last()->x() > sheet->packageChips().first()->x());
        ::typeText(sheet->amountField(), QStringLiteral("1.000.000"));
        // The dots are thousands separators, so the amount is 1000000. That reaches the 1M package
        // with its 20 % but not the one starting at 2M, so the bonus is 200000.
        QCOMPARE(sheet->packageLine()->text(), QStringLiteral("Áp dụng: Gói Bạch Kim (+20% thưởng)"));
        QVERIFY(sheet->monthsBox()->isVisible());
        QCOMPARE(sheet->confirmButton()->text(), QStringLiteral("Xác nhận nạp 1M"));
        PRESS(sheet->fundChip(QStringLiteral("bank")));
        QCOMPARE(sheet->fund(), QStringLiteral("bank"));
        QVERIFY(sheet->fundChip(QStringLiteral("bank"))->isSelected());
        shoot(QStringLiteral("loyalty_4_top_up_sheet"));
        // Taken before confirming, because the sheet closes afterwards. It is compared below with
        // the key in the stored top-up and with that of the next sheet.
        const QString key = sheet->idempotencyKey();
        QVERIFY(key.startsWith(QStringLiteral("topup:")));
        PRESS(sheet->confirmButton());
        QVERIFY(eventually([&] { return !openSheet<TopUpSheet>(&m_world.window, "topUpSheet"); }));
        QVERIFY(eventually([&] { return snackText() == QStringLiteral("✅ Đã nạp 1M (+200k bonus) cho Chị Hoa"); }));
        // Paid money and bonus are kept as two balances: the 1000000 transferred and the 200000 on
        // top of it.
        QCOMPARE(db("SELECT real_balance::text || '/' || bonus_balance::text FROM customers WHERE store_id = $1"),
                 QStringLiteral("1000000/200000"));
        // The stored key is the very one the sheet held. The months were not touched in this test,
        // so 12 is what the sheet sends unless told otherwise.
        QCOMPARE(db("SELECT idempotency_key || '/' || fund_type || '/' || bonus_months FROM wallet_topups WHERE store_id = $1"),
                 key + QStringLiteral("/bank/12"));
        QVERIFY(eventually([&] { return screen->walletNames() == QStringList{QStringLiteral("Chị Hoa")}; }));
        // The label holds rich text. Searching with the tag brackets around the amount makes sure
        // it is the whole figure: "1M" alone would also be found in "11M".
        QVERIFY(screen->walletTotals()->text().contains(QStringLiteral(">1M<")));
        QVERIFY(screen->walletTotals()->text().contains(QStringLiteral(">200k<")));
        // The row's chips: an icon and the amount, the real money in green, the bonus in amber.
        QStringList chipTexts;
        for (QFrame *chip : screen->findChildren<QFrame *>(QStringLiteral("walletChip"))) {
            QVERIFY(chip->findChild<MaterialIconView *>(QStringLiteral("walletChipIcon")));
            chipTexts << chip->findChild<QLabel *>(QStringLiteral("walletChipText"))->text();
        }
        // One customer has a wallet, so there are exactly two chips, the real money before the
        // bonus.
        QCOMPARE(chipTexts, (QStringList{QStringLiteral("1M"), QStringLiteral("+200k")}));
        shoot(QStringLiteral("loyalty_5_wallets"));

        // The next top-up is a new sheet with a new key.
        PRESS(screen->walletRowButtons().first());
        QVERIFY(eventually([&] { return (sheet = openSheet<TopUpSheet>(&m_world.window, "topUpSheet")); }));
        QVERIFY(sheet->idempotencyKey() != key);
        ::typeText(sheet->amountField(), QStringLiteral("50000"));
        // 50000 lies below the smallest package, which starts at 100k. There is no bonus, so the
        // choice of how many months it lasts is hidden too.
        QCOMPARE(sheet->packageLine()->text(), QStringLiteral("Nạp từ 100k mới có bonus"));
        QVERIFY(!sheet->monthsBox()->isVisible());
    }

    // The customers cannot be read: the wallet tab is the failure alone, without the totals or
    // "Nạp ví cho khách" (which would open an empty picker); once they can, both come back.
    void theWalletTabIsTheFailureAloneWhenCustomersCannotBeRead() {
        // Taking the read right from the database role makes the real query fail. Later tests read
        // the same table, so the right has to be given back before this one ends.
        QVERIFY(m_world.db->exec("REVOKE SELECT ON public.customers FROM authenticated").ok);
        // Drops any customers already held by the provider; otherwise the screen could show an
        // earlier result and never meet the refusal.
        m_world.device->container().invalidate(loyaltyAllCustomersProvider);
        LoyaltyScreen *screen = openScreen();
        screen->selectTab(1);
        QLabel *failure = nullptr;
        QVERIFY(eventually([&] {
            for (QLabel *l : screen->findChildren<QLabel *>())
                if (l->isVisible() && l->text().startsWith(QStringLiteral("Lỗi: "))) failure = l;
            return failure != nullptr;
        }));
        QVERIFY(!screen->walletTotals()->isVisible());
        QVERIFY(!screen->topUpButton()->isVisible());
        shoot(QStringLiteral("loyalty_wallets_failed"));
        QVERIFY(m_world.db->exec("GRANT SELECT ON public.customers TO authenticated").ok);
        // Invalidating again makes the open screen read once more, so the recovery is checked
        // without opening a new one.
        m_world.device->container().invalidate(loyaltyAllCustomersProvider);
        QVERIFY(eventually([&] { return screen->walletTotals()->isVisible() && screen->topUpButton()->isVisible(); }));
    }

    void historyEditAndDelete() {
        STEP_AFTER(m_steps, theWalletIsToppedUpByTransfer);
        const QString id = db("SELECT id FROM customers WHERE store_id = $1 AND name = 'Chị Hoa'");
        QVERIFY(!id.isEmpty());
        // The rows go straight into the database, one earning points without a note and one
        // spending points with a note, to cover both forms of a history line.
        QVERIFY(m_world.db->exec("INSERT INTO loyalty_transactions (store_id, customer_id, pts_earned, pts_used, note, created_at) VALUES "
                                 "($1, $2, 12, 0, NULL, '2026-03-05T02:07:00Z'), ($1, $2, 0, 5, 'Đổi cà phê', '2026-03-06T10:30:00Z')",
                                 {m_world.store.id, id})
                    .ok);
        LoyaltyScreen *screen = openScreen();
        QVERIFY(eventually([&] { return cardOf(QStringLiteral("Chị Hoa")) != nullptr; }));
        PRESS(cardOf(QStringLiteral("Chị Hoa")));
        CustomerDetailSheet *detail = nullptr;
        QVERIFY(eventually([&] { return (detail = openSheet<CustomerDetailSheet>(&m_world.window, "customerDetailSheet")); }));
        QVERIFY(eventually([&] { return detail->historyRows().size() == 2; }));
        // The newest comes first, and times are shown seven hours ahead of UTC: 10:30 becomes
        // 17:30 and 02:07 becomes 09:07. A row without a note gets the text "Tích điểm".
        QCOMPARE(detail->historyRows().at(0), (QStringList{QStringLiteral("Đổi cà phê"), QStringLiteral("6/3 17:30"), QStringLiteral("-5 pt")}));
        QCOMPARE(detail->historyRows().at(1), (QStringList{QStringLiteral("Tích điểm"), QStringLiteral("5/3 09:07"), QStringLiteral("+12 pt")}));
        shoot(QStringLiteral("loyalty_6_history"));

        PRESS(detail->editButton());
        CustomerFormSheet *edit = nullptr;
        QVERIFY(eventually([&] { return (edit = openSheet<CustomerFormSheet>(&m_world.window, "editCustomerSheet")); }));
        QCOMPARE(edit->nameField()->text(), QStringLiteral("Chị Hoa"));
        QCOMPARE(edit->phoneField()->text(), QStringLiteral("0912345678"));
        // Filled in, each field still says what it holds, with its purple icon in front.
        for (const auto &[field, label] : {std::pair{edit->nameField(), QStringLiteral("Tên khách hàng *")},
                                           std::pair{edit->phoneField(), QStringLiteral("Số điện thoại")}}) {
            auto *tag = field->findChild<QLabel *>(QStringLiteral("fieldLabel"));
            QVERIFY(tag && tag->isVisible());
            QCOMPARE(tag->text(), label);
            // The icon is an action of the line edit, and the top text margin keeps the typed text
            // clear of the label above it.
            QVERIFY(!field->actions().isEmpty());
            QVERIFY(field->textMargins().top() > 0);
        }
        // The labels come in the order name, phone, email, so index 2 is the email. She was added
        // without one, which makes this the empty case.
        auto *emailTag = edit->findChildren<QLabel *>(QStringLiteral("fieldLabel")).at(2);
        QCOMPARE(emailTag->text(), QStringLiteral("Email"));
        QVERIFY(!emailTag->isVisible());  // empty: the hint says it
        shoot(QStringLiteral("loyalty_edit_customer_labels"));
        replaceText(edit->nameField(), QStringLiteral("Chị Hoa Lê"));
        replaceText(edit->emailField(), QStringLiteral("hoa@example.com"));
        // "Xoá" with a remove-person icon; "Lưu thay đổi" with a save icon, which gives way to a
        // small ring and "Đang lưu..." while it saves.
        QVERIFY(!edit->deleteButton()->icon().isNull());
        QCOMPARE(edit->saveButton()->text(), QStringLiteral("Lưu thay đổi"));
        QVERIFY(!edit->saveButton()->icon().isNull());
        PRESS(edit->saveButton());
        // Checked straight after the press without a wait, because the saving state ends as soon
        // as the reply is handled.
        QVERIFY(edit->isSaving());
        QCOMPARE(edit->saveButton()->text(), QStringLiteral("Đang lưu..."));
        QVERIFY(!edit->saveButton()->isEnabled());
        QVERIFY(ButtonSpinner::isBusy(edit->saveButton()));
        // saveScreen() is called directly: shoot() first waits for fades to end, and the save
        // could be over by then.
        saveScreen(&m_world.window, QStringLiteral("loyalty_3b_customer_saving"));
        QVERIFY(eventually([&] { return !openSheet<CustomerFormSheet>(&m_world.window, "editCustomerSheet"); }));
        QVERIFY(eventually([&] { return snackText() == QStringLiteral("✅ Đã cập nhật thông tin khách"); }));
        QCOMPARE(db("SELECT name || '/' || phone || '/' || email FROM customers WHERE store_id = $1"),
                 QStringLiteral("Chị Hoa Lê/0912345678/hoa@example.com"));
        QVERIFY(eventually([&] { return cardOf(QStringLiteral("Chị Hoa Lê")) != nullptr; }));

        // The detail sheet keeps what it was opened with; the delete goes through the edit sheet.
        QVERIFY(openSheet<CustomerDetailSheet>(&m_world.window, "customerDetailSheet"));
        PRESS(detail->editButton());
        QVERIFY(eventually([&] { return (edit = openSheet<CustomerFormSheet>(&m_world.window, "editCustomerSheet")); }));
        PRESS(edit->deleteButton());
        DialogPanel *dialog = nullptr;
        QVERIFY(eventually([&] { return (dialog = openSheet<DialogPanel>(&m_world.window, "deleteCustomerDialog")); }));
        shoot(QStringLiteral("loyalty_7_delete_customer"));
        // Searched within the dialog only, since the edit sheet behind it has a delete button with
        // the same text.
        PRESS(buttonIn(dialog, QStringLiteral("Xoá")));
        QVERIFY(eventually([&] { return !openSheet<CustomerFormSheet>(&m_world.window, "editCustomerSheet"); }));
        // Deleting only marks the row. The query needs no name because she is the store's one
        // customer at this point, and the two history rows must survive, as checked at the end.
        QVERIFY(eventually([&] { return db("SELECT is_deleted::text FROM customers WHERE store_id = $1") == QStringLiteral("true"); }));
        QVERIFY(openSheet<CustomerDetailSheet>(&m_world.window, "customerDetailSheet"));
        QVERIFY(eventually([&] { return cardOf(QStringLiteral("Chị Hoa Lê")) == nullptr; }));
        QCOMPARE(db("SELECT count(*)::text FROM loyalty_transactions WHERE store_id = $1"), QStringLiteral("2"));
    }

    void aRewardFromATemplate() {
        LoyaltyScreen *screen = openScreen();
        PRESS(screen->giftButton());
        AddRewardSheet *sheet = nullptr;
        QVERIFY(eventually([&] { return (sheet = openSheet<AddRewardSheet>(&m_world.window, "addRewardSheet")); }));
        QVERIFY(!sheet->previewChip()->isVisible());
        // "12,5" is not a whole number and is refused with the same message as zero. The name is
        // filled in so that the points are the only thing wrong.
        replaceText(sheet->pointsField(), QStringLiteral("12,5"));
        replaceText(sheet->nameField(), QStringLiteral("Thử"));
        PRESS(sheet->saveButton());
        QVERIFY(eventually([&] { return sheet->pointsError()->isVisible(); }));
        QCOMPARE(sheet->pointsError()->text(), QStringLiteral("Nhập điểm > 0"));
        // A template replaces both the name and the points typed before, so the refused sheet
        // becomes valid in one press.
        PRESS(sheet->templates().first());
        QCOMPARE(sheet->nameField()->text(), QStringLiteral("☕ Cà phê miễn phí"));
        QCOMPARE(sheet->pointsField()->text(), QStringLiteral("50"));
        QCOMPARE(sheet->previewChip()->text(), QStringLiteral("50 điểm"));
        QVERIFY(sheet->previewChip()->isVisible());
        shoot(QStringLiteral("loyalty_8_reward_sheet"));
        // "Mô tả (tuỳ chọn)" is two lines high; on a short window the fields scroll under the
        // purple header, which stays with its points chip.
        QCOMPARE(sheet->descriptionField()->placeholderText(), QStringLiteral("Mô tả (tuỳ chọn)"));
        // Measured in line spacings of the field's own font, so the check holds whatever font the
        // machine uses.
        QVERIFY(sheet->descriptionField()->height() >= 2 * QFontMetrics(sheet->descriptionField()->font()).lineSpacing());
        m_world.window.resize(1000, 460);
        m_screen->resize(1000, 460);
        settle();
        QWidget *header = sheet->findChild<QWidget *>(QStringLiteral("rewardSheetHeader"));
        QVERIFY(inView(sheet->descriptionField()));
        ::typeText(sheet->descriptionField(), QStringLiteral("Một ly nhỏ,\nuống tại quán"));
        QCOMPARE(sheet->descriptionField()->document()->blockCount(), 2);
        QVERIFY(inView(sheet->saveButton()));
        QVERIFY(shownWhole(sheet->saveButton()));
        // Checked while the save button at the other end is in view on the short window, so the
        // header must lie outside the part that scrolls.
        QVERIFY(shownWhole(header));
        QVERIFY(shownWhole(sheet->previewChip()));
        shoot(QStringLiteral("loyalty_8_reward_sheet_short"));
        PRESS(sheet->saveButton());
        QVERIFY(eventually([&] { return !openSheet<AddRewardSheet>(&m_world.window, "addRewardSheet"); }));
        QVERIFY(eventually([&] { return snackText() == QStringLiteral("✅ Đã thêm phần thưởng \"☕ Cà phê miễn phí\""); }));
        // The typed description is not kept (the reward has no place for it).
        QCOMPARE(db("SELECT name || '/' || pts_required::text || '/' || is_active::text || '/' || coalesce(discount_amount::text, '-')"
                    " || '/' || coalesce(description, '-') FROM loyalty_rewards WHERE store_id = $1"),
                 QStringLiteral("☕ Cà phê miễn phí/50/true/-/-"));
        m_world.window.resize(1000, 900);
        m_screen->resize(1000, 900);
        screen->selectTab(2);
        QCOMPARE(screen->addButton()->objectName(), QStringLiteral("fab_reward"));
        QVERIFY(eventually([&] { return screen->rewardTexts() == QStringList{QStringLiteral("☕ Cà phê miễn phí | ⭐ 50 điểm")}; }));
        // The reward's tile: a gift icon on a light purple gradient.
        auto *tile = screen->findChild<QLabel *>(QStringLiteral("rewardTile"));
        QVERIFY(tile);
        QCOMPARE(tile->size(), QSize(52, 52));
        QVERIFY(!tile->pixmap().isNull());
        QVERIFY(tile->text().isEmpty());
        QVERIFY(tile->styleSheet().contains(QStringLiteral("qlineargradient")));
        shoot(QStringLiteral("loyalty_9_rewards"));
    }

    // Stepped on the test clock: the search row shrinks away over 200 ms when the customers tab
    // is left and grows back on it; the add buttons of two tabs cross-fade over 250 ms.
    void theSearchRowAndTheAddButtonMove() {
        LoyaltyScreen *screen = openScreen();
        settle();
        QWidget *box = screen->searchBox();
        // The row's resting height, against which the halfway states and the final return are
        // measured.
        const int full = box->height();
        QVERIFY(full > 20);
        QPushButton *customers = screen->addButton();
        // A widget without an opacity effect is drawn whole, so it counts as 1.0.
        const auto opacity = [](QWidget *w) {
            const auto *fade = qobject_cast<QGraphicsOpacityEffect *>(w->graphicsEffect());
            return fade ? fade->opacity() : 1.0;
        };
        {
            // The test clock lives only inside these braces, so the settle() after them runs on
            // the normal clock again.
            ScopedTestClock clock(QDateTime::currentDateTimeUtc());
            // Advances in slices of at most 10 ms and handles events after each one, so that an
            // animation gets its frames in between instead of one jump to the end. step(110) makes
            // eleven slices.
            const auto step = [&](int ms) {
                for (int left = ms; left > 0; left -= 10) {
                    clock->advance(std::chrono::milliseconds(std::min(left, 10)));
                    QCoreApplication::processEvents();
                }
            };
            screen->selectTab(2);
            QPushButton *rewards = screen->addButton();
            QCOMPARE(rewards->objectName(), QStringLiteral("fab_reward"));
            step(100);
            QVERIFY2(box->maximumHeight() > 0 && box->maximumHeight() < full, qPrintable(QString::number(box->maximumHeight())));
            QVERIFY(customers->isVisible() && rewards->isVisible());
            // 100 of 250 ms is 40 % of the fade, so about 0.6 is left of the old button and 0.4 of
            // the new one is there. The bands allow 0.15 either way, while the sum must stay 1.
            QVERIFY(opacity(customers) > 0.45 && opacity(customers) < 0.75);
            QVERIFY(opacity(rewards) > 0.25 && opacity(rewards) < 0.55);
            QCOMPARE(opacity(customers) + opacity(rewards), 1.0);
            saveScreen(&m_world.window, QStringLiteral("loyalty_13_tab_change_midway"));  // midway: the fades show
            // 210 ms in total: the row's 200 ms are over, but the 250 ms fade still runs, so the
            // screen must still report that it is animating. The next step brings it to 260 ms,
            // past both.
            step(110);
            QVERIFY(box->isHidden());
            QVERIFY(screen->isAnimating());
            step(50);
            QVERIFY(!screen->isAnimating());
            QVERIFY(customers->isHidden());
            QCOMPARE(opacity(rewards), 1.0);

            screen->selectTab(0);
            step(100);
            QVERIFY(box->isVisible() && box->maximumHeight() > 0 && box->maximumHeight() < full);
            step(160);
            QVERIFY(!screen->isAnimating());
            QVERIFY(rewards->isHidden());
            QCOMPARE(opacity(customers), 1.0);
        }
        settle();
        // Back at its full height, so no height limit from the animation is left on the row.
        QCOMPARE(box->height(), full);
    }

    void thePanelShowsFromSevenHundredAndOnePixels() {
        LoyaltyScreen *screen = openScreen(700);
        QVERIFY(screen->rightPanel()->isHidden());
        shoot(QStringLiteral("loyalty_10_width_700"));
        // openScreen() destroys the screen of the first half, so the pointer has to be taken
        // again. 700 and 701 are the two sides of the limit.
        screen = openScreen(701);
        QVERIFY(screen->rightPanel()->isVisible());
        QCOMPARE(screen->rightPanel()->width(), LoyaltyScreen::kPanelWidth);
        shoot(QStringLiteral("loyalty_11_width_701"));
    }

    void theVoucherTabHostsTheVoucherScreen() {
        LoyaltyScreen *screen = openScreen();
        screen->selectTab(4);
        settle();
        // This tab has no add button of its own, so addButton() gives null here and must not be
        // used without a check.
        QVERIFY(screen->addButton() == nullptr);
        QVERIFY(screen->voucherScreen()->isVisible());
        // Polled, because the voucher screen learns only after opening whether the signed-in user
        // may use it; the owner may.
        QVERIFY(eventually([&] { return screen->voucherScreen()->isAllowed(); }));
        QVERIFY(eventually([&] { return screen->searchField()->parentWidget()->isHidden(); }));
        shoot(QStringLiteral("loyalty_12_vouchers"));
        // The search text stays while hidden.
        screen->selectTab(0);
        ::typeText(screen->searchField(), QStringLiteral("zzz"));
        screen->selectTab(2);
        screen->selectTab(0);
        QCOMPARE(screen->searchField()->text(), QStringLiteral("zzz"));
    }

    // A long list builds the cards of its first matches only and more as it is scrolled to its
    // end; a search builds those of its own matches, placed from 1.
    void aLongListBuildsItsCardsAsItIsScrolled() {
        // Spending falls by one per customer, from 999999 for "Khách 01" to 999955 for "Khách 45",
        // which fixes the order of the list. The two-digit numbers matter for the search below.
        QVERIFY(m_world.db->exec("INSERT INTO customers (store_id, name, total_spent) SELECT $1, 'Khách ' || lpad(i::text, 2, '0'),"
                                 " 1000000 - i FROM generate_series(1, 45) i", {m_world.store.id}).ok);
        LoyaltyScreen *screen = openScreen();
        const int n = LoyaltyScreen::kCardsAtOnce;
        QVERIFY(eventually([&] { return screen->customerCards().size() >= n; }));
        const qsizetype all = m_world.db->exec("SELECT count(*) FROM customers WHERE store_id = $1 AND NOT coalesce(is_deleted, false)",
                                               {m_world.store.id}).scalar().toInteger();
        // Guarantees that the loop below runs at least twice, so loading more is tested beyond the
        // first extra batch.
        QVERIFY(all > 2 * n);
        QCOMPARE(screen->customerCards().size(), n);
        auto *list = qobject_cast<QScrollArea *>(screen->page(0));
        QVERIFY(list);
        // The bound lets the last, partly filled batch be counted. With n = 20 and all = 45, built
        // takes 40 and 60, the expected sizes are 40 and 45, and 80 ends the loop because it
        // exceeds 64.
        for (int built = 2 * n; built <= all + n - 1; built += n) {
            // The new cards must be laid out first: until then the scroll bar's maximum still
            // belongs to the shorter list and would not reach the end.
            settle();
            list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
            const qsizetype expected = std::min<qsizetype>(built, all);
            QVERIFY(eventually([&] { return screen->customerCards().size() == expected; }));
            settle();
        }
        QCOMPARE(screen->customerCards().last()->customer().name, QStringLiteral("Khách 45"));
        shoot(QStringLiteral("loyalty_14_long_list_scrolled"));

        ::typeText(screen->searchField(), QStringLiteral("khách 4"));
        // The search ignores case and matches "khách 4" as a run of characters, so it finds 40 to
        // 45 but not "Khách 04", whose zero comes in between. The cards are read without a wait,
        // so the filter must apply at once.
        QStringList names;
        for (LoyaltyCustomerCard *c : screen->customerCards()) names << c->customer().name;
        QCOMPARE(names.join(u','), QStringLiteral("Khách 40,Khách 41,Khách 42,Khách 43,Khách 44,Khách 45"));
        // The badges count the matches: the first one is first.
        QCOMPARE(screen->customerCards().first()->badge()->text(), QStringLiteral("1"));
        QVERIFY(!screen->customerCards().first()->badge()->isHidden());
        QCOMPARE(screen->customerCards().at(2)->badge()->text(), QStringLiteral("3"));
        // Badges go to the first three cards only. "Khách 40" carries 1 as the first match,
        // whatever its place in the whole list.
        QVERIFY(screen->customerCards().at(3)->badge()->isHidden());
        replaceText(screen->searchField(), QString());
        // Clearing the search starts over with the first batch, although the whole list had been
        // built before.
        QCOMPARE(screen->customerCards().size(), n);
        // Each underscore stands for one character, so only names with exactly two after "Khách "
        // go, which covers 01 to 45 and leaves the other customers alone.
        m_world.db->exec("DELETE FROM customers WHERE store_id = $1 AND name LIKE 'Khách __'", {m_world.store.id});
    }
private:
    // Shared by the chained tests. Qt Test runs all test functions on one object, so what one step
    // records here is still there when the next one asks.
    StepChain m_steps{this};
};

// The class with Q_OBJECT is defined in this .cpp, so its moc output has to be included after it;
// without that its meta-object would be missing at link time.
MELVORA_CATALOG_TEST_MAIN(TestLoyaltyScreen)
#include "test_loyalty_screen.moc"
