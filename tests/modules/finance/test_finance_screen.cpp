// The cash book as the owner uses it against the local back end: an income typed on the entry
// sheet, the funds, the period sheet and a custom range, the type filter, a manual expense
// deleted by a swipe with a reason, the automatic note, the ledger export and the side panel;
// and a cashier without the cash-book right refused with the sheet's own text.
#include <QCalendarWidget>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

#include "core/clock/clock.h"
#include "core/providers/finance_providers.h"
#include "modules/finance/screens/add_transaction_sheet.h"
#include "modules/finance/screens/finance_screen.h"
#include "platform/file_share/file_share.h"
#include "shared/widgets/entry_motion.h"
#include "shared/widgets/press_shrink_button.h"
#include "shared/widgets/snack_bar.h"
#include "tests/modules/catalog_test_support.h"
#include "tests/support/widgets/hide_counter.h"
#include "tests/support/widgets/press.h"
#include "tests/support/steps/step_chain.h"

using namespace catalogtest;

// The tests run in the order they are declared, on one store, and build on each other's records:
// the income typed in the first is looked for in the export near the end. STEP_AFTER names the
// test that a step relies on, so moving or renaming one means changing the chain too.
class TestFinanceScreen : public CatalogTestCase {
    Q_OBJECT

    std::unique_ptr<FinanceScreen> m_screen;
    // The files the screen handed over for sharing, in order, as the recorder set in prepare()
    // received them.
    QList<SharedFile> m_shared;

    void prepare() override {
        FileShare::setRecorderForTests([this](QWidget *, const SharedFile &file) { m_shared << file; });
    }
    // Empty while no bar is shown, so a test can poll it until the wanted text turns up.
    QString snackText() {
        SnackBar *bar = SnackBar::current(&m_world.window);
        return bar ? bar->text() : QString();
    }
    // The store id is always bound to $1, so the SQL passed in has to use it. Only a single value
    // comes back, which is why the queries join several columns into one text.
    QString db(const QString &sql) { return m_world.db->exec(sql, {m_world.store.id}).scalar().toString(); }
    // Destroys the previous screen before building the next, so pointers taken from the old one
    // must not be used afterwards. The width matters: it decides whether the side panel is shown.
    FinanceScreen *openScreen(int width = 1000) {
        m_screen.reset();
        m_world.window.resize(width, 900);
        m_screen = std::make_unique<FinanceScreen>(m_world.device->container(), &m_world.window);
        m_screen->resize(width, 900);
        m_screen->show();
        settle();
        return m_screen.get();
    }
    // Looked up anew on each call, so the tests see that the sheet has closed when this turns into
    // nullptr.
    AddTransactionSheet *sheet() { return openSheet<AddTransactionSheet>(&m_world.window, "addTransactionSheet"); }
    // Searches only the cards the screen lists at the moment, so a record hidden by fund, filter
    // or period gives nullptr. The first match wins, which is why the tests give each record a
    // description of its own.
    TransactionCard *card(const QString &description) {
        for (TransactionCard *c : m_screen->cards())
            if (c->record().description == description) return c;
        return nullptr;
    }
    // Requesting a token is enough to make the application act as this person. The session is left
    // alone, unlike in actAs(), so the screen itself is not told of the change.
    void useToken(Person &p) {
        auto answer = startTask(m_world.device->jwt().requestPosJwt(p.account.phone, p.account.password, m_world.store.id));
        QVERIFY(QTest::qWaitFor([&] { return answer->done; }, e2e::kTaskTimeoutMs));
        QVERIFY(!answer->error && answer->value->value("success").toBool());
    }
    void swipeLeft(QWidget *w) {
        // The drag starts 20 px inside the right edge and goes 120 px to the left, so the card
        // must be wider than 140 px for it to end inside.
        const QPoint from(w->width() - 20, w->height() / 2);
        QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, from);
        // Built by hand so that it reports the left button as held while naming no button of its
        // own, as a move in the middle of a drag does.
        QMouseEvent move(QEvent::MouseMove, QPointF(from - QPoint(120, 0)), w->mapToGlobal(QPointF(from - QPoint(120, 0))),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w, &move);
        QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, from - QPoint(120, 0));
    }

private slots:
    // Takes the place of the frame's cleanup(): open sheets are closed first, while the screen
    // still exists, then the screen goes as well, so each test opens its own.
    void cleanup() {
        for (BottomSheetHost *h : BottomSheetHost::openHosts(&m_world.window)) h->dismiss();
        settle();
        m_screen.reset();
    }

    void ownerTypesAnIncome() {
        FIRST_STEP(m_steps);
        FinanceScreen *screen = openScreen();
        // This text comes once the first load has answered with no records; the checks on spinner
        // and figures below rely on that.
        QVERIFY(eventually([&] { return screen->listMessage()->text().contains("Chưa có giao dịch nào"); }));
        QVERIFY(eventually([&] { return screen->addIncomeButton()->isVisible(); }));
        // The entry buttons shrink while held.
        QVERIFY(qobject_cast<PressShrinkButton *>(screen->addIncomeButton()));
        QVERIFY(qobject_cast<PressShrinkButton *>(screen->addExpenseButton()));
        QVERIFY(!screen->listSpinner()->isVisible());
        // The fund tabs and type chips are drawn in their own looks from the start.
        QVERIFY(screen->fundTab("all")->styleSheet().contains("background: #1e1c5e"));
        QVERIFY(screen->fundTab("cash")->styleSheet().contains("background: #ffffff"));
        QVERIFY(screen->filterChip("income")->styleSheet().contains("background: #f6f2ec"));
        QCOMPARE(screen->profitLabel()->text(), QString("+0 đ"));
        QCOMPARE(screen->marginLabel()->text(), QString("Biên lợi nhuận: 0,0%"));
        QVERIFY(!screen->growthBadge()->isVisible());
        QCOMPARE(screen->periodBar()->text(), "Đang xem: Hôm nay (" + Clock::nowLocal().toString("dd/MM/yyyy") + ")");
        saveScreen(&m_world.window, "finance_1_empty_day");

        // Sales are left out by name too, even when the row has lost its system flag.
        QCOMPARE(db("UPDATE finance_categories SET is_system = false WHERE store_id = $1 AND type = 'income' "
                    "AND name = 'Doanh thu bán hàng' RETURNING name"),
                 QString("Doanh thu bán hàng"));
        PRESS(screen->addIncomeButton());
        AddTransactionSheet *s = nullptr;
        // The lambda waits and assigns at once: `s` is set by the poll that finds the sheet. The
        // same form is used for the other sheets below.
        QVERIFY(eventually([&] { return (s = sheet()); }));
        QCOMPARE(s->saveButton()->text(), QString("Ghi thu"));
        QVERIFY(!s->saveButton()->isEnabled());
        QCOMPARE(s->fund(), QString("cash"));
        s->amountField()->setFocus();
        // The text is regrouped after each key: the fourth digit turns 123 into 1,234. The caret
        // has to end up behind the last digit each time, or the next digit would land inside the
        // number.
        const QStringList shown{"1", "12", "123", "1,234", "12,345"};
        for (int i = 0; i < 5; ++i) {
            QTest::keyClick(s->amountField(), char('1' + i));
            QCOMPARE(s->amountField()->text(), shown.at(i));
            QCOMPARE(s->amountField()->cursorPosition(), shown.at(i).size());
        }
        // A letter is dropped and leaves the amount as it was.
        QTest::keyClick(s->amountField(), 'x');
        QCOMPARE(s->amountField()->text(), QString("12,345"));
        // Income chips leave out the system category of sales.
        QVERIFY(eventually([&] { return !s->categoryChips().isEmpty(); }));
        QStringList names;
        for (QPushButton *chip : s->categoryChips()) names << chip->text();
        // The whole list is compared, so a sales chip that slipped in would fail here even if it
        // came last.
        QCOMPARE(names, QStringList{"Thu khác"});
        PRESS(s->categoryChips().first());
        QVERIFY(s->categoryId().has_value());
        s->noteField()->setFocus();
        ::typeText(s->noteField(), "Khách trả nợ");
        // The field groups with commas while the labels use dots, so 12,345 in the field reads
        // 12.345 đ on the button.
        QCOMPARE(s->saveButton()->text(), QString("Ghi thu • 12.345 đ"));
        saveScreen(&m_world.window, "finance_2_income_sheet");
        PRESS(s->saveButton());
        QVERIFY(eventually([&] { return !sheet(); }));
        // The store has no other record yet, so the one row found is this entry. The amount must
        // arrive without separators, and false in the last place marks it as entered by hand.
        QCOMPARE(db("SELECT amount::text || '/' || fund_type || '/' || description || '/' || is_auto::text FROM finance_records "
                    "WHERE store_id = $1"),
                 QString("12345/cash/Khách trả nợ/false"));
        QCOMPARE(db("SELECT c.name FROM finance_records r JOIN finance_categories c ON c.id = r.category_id WHERE r.store_id = $1"),
                 QString("Thu khác"));
        QVERIFY(eventually([&] { return card("Khách trả nợ") != nullptr; }));
        TransactionCard *c = card("Khách trả nợ");
        QCOMPARE(c->amountLabel()->text(), QString("+12.345 đ"));
        // The new row comes in under its day's header: 25 ms after it, over 200 ms, rising from 4 %.
        QVERIFY(lastEntry(c));
        QCOMPARE(lastEntry(c)->delay, std::chrono::milliseconds(25));
        QCOMPARE(lastEntry(c)->duration, std::chrono::milliseconds(200));
        QCOMPARE(lastEntry(c)->rise, 0.04);
        QVERIFY(c->subtitleLabel()->text().endsWith("  •  Hôm nay"));
        // The total is polled on its own, since the figures may arrive later than the card.
        QVERIFY(eventually([&] { return screen->incomeTotal()->text() == "12.345 đ"; }));
        QCOMPARE(screen->dayHeaders().value(0)->text(), QString("Hôm nay"));
        saveScreen(&m_world.window, "finance_3_new_card");
    }

    void fundsFilterAndPeriods() {
        STEP_AFTER(m_steps, ownerTypesAnIncome);
        // Written straight into the table, past the screen: one expense in the bank fund and one
        // income in a fund the list leaves out.
        QVERIFY(m_world.db->exec("INSERT INTO finance_records (store_id, type, amount, description, fund_type, created_by) VALUES "
                                 "($1, 'expense', 40000, 'Tiền điện', 'bank', $2), "
                                 "($1, 'income', 99000, 'Bán bằng ví', 'wallet', $2)",
                                 {m_world.store.id, m_world.owner.account.id}).ok);
        FinanceScreen *screen = openScreen();
        QVERIFY(eventually([&] { return card("Tiền điện") != nullptr; }));
        // Both records went in with one statement, so once the bank expense is listed, the absence
        // of the wallet one means it was left out and not that it is late.
        QVERIFY(!card("Bán bằng ví"));
        // Switching the fund reloads the figures; the last ones and the buttons under them stay
        // where they are meanwhile, or a tap meant for "Ghi chi" lands on the fund tabs that move up.
        QVERIFY(eventually([&] { return screen->addExpenseButton()->isVisible(); }));
        // Starts counting before the tap, so that even a hide too short for the polling below to
        // notice is counted.
        HideCounter figuresHidden(screen->addExpenseButton()->parentWidget());
        PRESS(screen->fundTab("bank"));
        // The picked tab fills with the primary colour and the one left turns white, each over 150 ms.
        QVERIFY(eventually([&] {
            return screen->fundTab("bank")->styleSheet().contains("background: #1e1c5e") &&
                   screen->fundTab("all")->styleSheet().contains("background: #ffffff");
        }));
        // Of the records so far only the electricity expense is in the bank fund; the income typed
        // earlier is cash. Hence a single card, 40.000 đ of expense and no income.
        QVERIFY(eventually([&] { return screen->cards().size() == 1 && card("Tiền điện"); }));
        QVERIFY(eventually([&] { return screen->expenseTotal()->text() == "40.000 đ" && screen->incomeTotal()->text() == "0 đ"; }));
        QCOMPARE(m_world.device->container().read(selectedFundProvider), QString("bank"));
        QCOMPARE(figuresHidden.count, 0);
        saveScreen(&m_world.window, "finance_4_bank_tab");
        // A sheet opened under the bank fund starts on it.
        PRESS(screen->addExpenseButton());
        AddTransactionSheet *s = nullptr;
        QVERIFY(eventually([&] { return (s = sheet()); }));
        QCOMPARE(s->fund(), QString("bank"));
        s->closeSheet();
        settle();
        // Back to all funds, because the bank fund has no income and the check of the income total
        // further down needs some.
        PRESS(screen->fundTab("all"));

        PRESS(screen->filterChip("expense"));
        QVERIFY(eventually([&] {
            return screen->filterChip("expense")->styleSheet().contains("background: #c62828") &&
                   screen->filterChip("all")->styleSheet().contains("background: #f6f2ec");
        }));
        // all_of is true for an empty list, so the list must also hold at least one card, or a
        // moment without rows during a reload would pass.
        QVERIFY(eventually([&] {
            const QList<TransactionCard *> cards = screen->cards();
            return !cards.isEmpty() && std::all_of(cards.begin(), cards.end(), [](TransactionCard *c) { return c->record().isExpense(); });
        }));
        // The figures ignore the type filter.
        QVERIFY(eventually([&] { return screen->incomeTotal()->text() != "0 đ"; }));
        saveScreen(&m_world.window, "finance_5_expense_filter");
        PRESS(screen->filterChip("all"));

        PRESS(screen->periodButton());
        SheetPanel *periods = nullptr;
        QVERIFY(eventually([&] { return (periods = openSheet<SheetPanel>(&m_world.window, "periodSheet")); }));
        // The sheet marks the period in force through the "selected" property; the screen started
        // on today.
        QVERIFY(periods->findChild<QPushButton *>("period_today")->property("selected").toBool());
        PRESS(periods->findChild<QPushButton *>("period_week"));
        QVERIFY(eventually([&] { return m_world.device->container().read(periodProvider).label == "Tuần này"; }));
        PRESS(screen->periodButton());
        // The first sheet closed when a period was picked, so the pointer has to be fetched again
        // from the newly opened one.
        QVERIFY(eventually([&] { return (periods = openSheet<SheetPanel>(&m_world.window, "periodSheet")); }));
        QVERIFY(periods->findChild<QPushButton *>("period_week")->property("selected").toBool());
        saveScreen(&m_world.window, "finance_6_period_sheet");
        PRESS(periods->findChild<QPushButton *>("period_custom"));
        QWidget *picker = nullptr;
        QVERIFY(eventually([&] { return (picker = openSheet<QWidget>(&m_world.window, "financeRangePicker")); }));
        auto *start = picker->findChild<QCalendarWidget *>("rangeStart");
        auto *end = picker->findChild<QCalendarWidget *>("rangeEnd");
        const QDate today = Clock::nowLocal().date();
        QCOMPARE(start->maximumDate(), today.addDays(1));
        QCOMPARE(start->minimumDate(), QDate(2020, 1, 1));
        // Turned into local time before the date is taken: midnight on a Monday at UTC+7 is still
        // Sunday 17:00 in UTC, which would give the wrong day.
        QCOMPARE(start->selectedDate(), DateRange::thisWeek().from.toLocalTime().date());
        QVERIFY(end->selectedDate() <= today.addDays(1));
        saveScreen(&m_world.window, "finance_7_custom_range");
        // Yesterday and today both lie within the limits checked above, whatever day the test runs
        // on.
        start->setSelectedDate(today.addDays(-1));
        end->setSelectedDate(today);
        PRESS(picker->findChild<QPushButton *>("rangeOk"));
        // A custom range is labelled by its two days: on 5 March it reads "04/03 - 05/03".
        QVERIFY(eventually([&] {
            return m_world.device->container().read(periodProvider).label ==
                   today.addDays(-1).toString("dd/MM") + " - " + today.toString("dd/MM");
        }));
    }

    void swipeDeletesWithAReason() {
        STEP_AFTER(m_steps, fundsFilterAndPeriods);
        // Entered as a manual expense of today by the owner, the kind of record a swipe may
        // delete.
        QVERIFY(m_world.db->exec("INSERT INTO finance_records (store_id, type, amount, description, fund_type, created_by) VALUES "
                                 "($1, 'expense', 15000, 'Mua đá', 'cash', $2)",
                                 {m_world.store.id, m_world.owner.account.id}).ok);
        FinanceScreen *screen = openScreen();
        QVERIFY(eventually([&] { return card("Mua đá") != nullptr; }));
        // The swipe by itself deletes nothing; it opens the dialog that asks for the reason.
        swipeLeft(card("Mua đá"));
        QWidget *dialog = nullptr;
        QVERIFY(eventually([&] { return (dialog = openSheet<QWidget>(&m_world.window, "financeDeleteDialog")); }));
        auto *reason = dialog->findChild<QLineEdit *>("deleteReason");
        ::typeText(reason, " ab ");
        // The reason " ab " has four characters but only two without the spaces around it, so it
        // falls short of the three required.
        PRESS(dialog->findChild<QPushButton *>("deleteConfirm"));
        QVERIFY(eventually([&] { return snackText() == "Nhập lý do xoá (ít nhất 3 ký tự)"; }));
        // The dialog must stay open after the refusal with its text kept, because the next key
        // carries on the same reason.
        QVERIFY(openSheet<QWidget>(&m_world.window, "financeDeleteDialog"));
        saveScreen(&m_world.window, "finance_8_delete_two_characters");
        ::typeText(reason, "c");
        // The added letter makes the reason "ab c" once the outer spaces are gone: four
        // characters, the inner space included, which is enough.
        PRESS(dialog->findChild<QPushButton *>("deleteConfirm"));
        QVERIFY(eventually([&] { return snackText() == "Đã xoá giao dịch"; }));
        QVERIFY(eventually([&] { return card("Mua đá") == nullptr; }));
        // The deletion log must hold the reason without its outer spaces and the account that
        // deleted the record.
        QCOMPARE(db("SELECT reason || '/' || deleted_by::text FROM app_private.finance_record_deletions WHERE store_id = $1"),
                 "ab c/" + m_world.owner.account.id);
    }

    void automaticNoteAndNoSwipe() {
        STEP_AFTER(m_steps, swipeDeletesWithAReason);
        // The half tells cutting off and rounding apart: the card shows 49.999, while the export
        // checked in exportAndSidePanel() writes 50000 for the same record.
        QVERIFY(m_world.db->exec("INSERT INTO finance_records (store_id, type, amount, description, is_auto, fund_type) VALUES "
                                 "($1, 'expense', 49999.5, 'Nhập hàng PO-1', true, 'cash')", {m_world.store.id}).ok);
        FinanceScreen *screen = openScreen();
        QVERIFY(eventually([&] { return card("Nhập hàng PO-1") != nullptr; }));
        settle();
        TransactionCard *c = card("Nhập hàng PO-1");
        QVERIFY(c->autoTag() && c->autoTag()->isVisible());
        QCOMPARE(c->amountLabel()->text(), QString("-49.999 đ"));
        // The same gesture that opened the dialog for a manual expense must do nothing on an
        // automatic one.
        swipeLeft(c);
        settle();
        QVERIFY(!openSheet<QWidget>(&m_world.window, "financeDeleteDialog"));
        // The tag's position is given in its parent's coordinates, so it is mapped into the
        // card's, and the click is sent to the card at that point.
        QTest::mouseClick(c, Qt::LeftButton, Qt::NoModifier, c->mapFrom(c->autoTag()->parentWidget(), c->autoTag()->geometry().center()));
        QVERIFY(eventually([&] { return snackText() == "ⓘ Tự động từ: Nhập hàng PO-1. Không thể xóa thủ công."; }));
        saveScreen(&m_world.window, "finance_9_auto_note");
    }

    // A stock receipt's, a top-up's or a voucher's record refers to no order: a tap on the card
    // says where it came from, and no order lookup answers "Không tìm thấy đơn hàng".
    void automaticRecordsOfOtherFlowsShowTheirNote_data() {
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("type");
        QTest::newRow("stock receipt") << "Nhập hàng: Cà phê hạt" << "expense";
        QTest::newRow("top-up") << "Nạp ví: Chị Hoa" << "income";
        QTest::newRow("purchase voucher") << "Nhập hàng PN-0007 — Đại lý Minh" << "expense";
    }
    // Stands outside the chain of steps: it brings its own record for each data row and removes it
    // at the end.
    void automaticRecordsOfOtherFlowsShowTheirNote() {
        QFETCH(QString, description);
        QFETCH(QString, type);
        // The reference is a fresh random id, so it is filled in but matches no order.
        QVERIFY(m_world.db->exec("INSERT INTO finance_records (store_id, type, amount, description, reference_id, is_auto, fund_type) "
                                 "VALUES ($1, $2, 120000, $3, gen_random_uuid()::text, true, 'cash')",
                                 {m_world.store.id, type, description}).ok);
        openScreen();
        QVERIFY(eventually([&] { return card(description) != nullptr; }));
        settle();
        TransactionCard *c = card(description);
        // Both have to hold: the reference is kept when the record is read, yet it does not count
        // as one to a sale.
        QVERIFY(c->record().referenceId);
        QVERIFY(!c->record().saleReferenceId);
        // Near the left edge at half height, so here the tap goes to the card at large and is not
        // aimed at the tag.
        QTest::mouseClick(c, Qt::LeftButton, Qt::NoModifier, QPoint(24, c->height() / 2));
        QVERIFY(eventually([&] { return snackText() == "ⓘ Tự động từ: " + description + ". Không thể xóa thủ công."; }));
        settle();
        // Checked after pending events have run, so that a sheet opened by the tap would already
        // be there.
        QVERIFY(BottomSheetHost::openHosts(&m_world.window).isEmpty());
        // The data tag becomes part of the picture's name, with spaces replaced: "stock receipt"
        // is saved as finance_auto_note_stock_receipt.
        saveScreen(&m_world.window, "finance_auto_note_" + QString(QTest::currentDataTag()).replace(' ', '_'));
        // Removed again because the next data rows and the export read the same store.
        m_world.db->exec("DELETE FROM finance_records WHERE store_id = $1 AND description = $2", {m_world.store.id, description});
    }

    void exportAndSidePanel() {
        STEP_AFTER(m_steps, automaticNoteAndNoSwipe);
        // Emptied so that a size of one below means this export and no earlier one.
        m_shared.clear();
        FinanceScreen *screen = openScreen(700);
        QVERIFY(eventually([&] { return !screen->cards().isEmpty(); }));
        QVERIFY(!screen->sidePanel()->isVisible());
        // The fund is picked before the export, since the file follows it: its title, its name and
        // its rows are those of the cash fund.
        PRESS(screen->fundTab("cash"));
        PRESS(screen->exportButton());
        QVERIFY(eventually([&] { return m_shared.size() == 1; }));
        const SharedFile file = m_shared.first();
        QCOMPARE(file.mimeType, QString("text/csv"));
        QCOMPARE(file.text, QString("Sổ chi tiết quỹ TIỀN MẶT"));
        QVERIFY(file.fileName.startsWith("So_Chi_Tiet_Quy_cash_" + Clock::nowLocal().toString("yyyyMMdd")));
        // The file starts with the UTF-8 byte order mark, by which spreadsheet programs can
        // recognise the encoding of the Vietnamese text; title and period follow on lines of their
        // own.
        QVERIFY(file.bytes.startsWith("\xEF\xBB\xBF" "SỔ CHI TIẾT QUỸ TIỀN MẶT\nKỳ báo cáo: Hôm nay\n"));
        // Lines end in a bare line feed throughout.
        QVERIFY(!file.bytes.contains('\r'));
        // The income typed earlier, cash, then the automatic expense in full.
        QVERIFY(file.bytes.contains(",Khách trả nợ,12345,0,"));
        // Each row gives the income amount before the expense amount: 12345,0 for the typed income
        // and 0,50000 for this expense.
        QVERIFY(file.bytes.contains(",Nhập hàng PO-1,0,50000,"));
        QVERIFY(eventually([&] { return !screen->isExporting(); }));
        saveScreen(&m_world.window, "finance_10_narrow_700");
        PRESS(screen->fundTab("all"));

        // One pixel wider than before, which is where the side panel appears. This destroys the
        // 700 px screen, so `screen` is no longer valid and the checks go through m_screen.
        openScreen(701);
        QVERIFY(m_screen->sidePanel()->isVisible());
        // The panel is there at once, but its figures are waited for.
        QVERIFY(eventually([&] { return m_screen->sidePanel()->findChild<QLabel *>("sideStat_Thu") != nullptr; }));
        saveScreen(&m_world.window, "finance_11_side_panel_701");
    }

    void cashierWithoutTheRightIsRefused() {
        // Only the token becomes the waiter's. The screen goes on offering the entry buttons, so
        // the refusal is met when the entry is saved.
        useToken(m_world.waiter);
        FinanceScreen *screen = openScreen();
        QVERIFY(eventually([&] { return screen->addExpenseButton()->isVisible(); }));
        PRESS(screen->addExpenseButton());
        AddTransactionSheet *s = nullptr;
        QVERIFY(eventually([&] { return (s = sheet()); }));
        s->amountField()->setFocus();
        ::typeText(s->amountField(), "5000");
        // Counted before the save, so the comparison below shows that the refused entry left no
        // record, however many the earlier tests made.
        const QString before = db("SELECT count(*)::text FROM finance_records WHERE store_id = $1");
        PRESS(s->saveButton());
        QVERIFY(eventually([&] {
            return snackText() == "Bạn không có quyền Thu Chi nên không ghi được phiếu thu/chi. Nhờ Chủ quán hoặc Quản lý.";
        }));
        // The sheet stays open with the amount still in it, so what was typed is not lost through
        // the refusal.
        QVERIFY(sheet());
        QCOMPARE(s->amountField()->text(), QString("5,000"));
        QCOMPARE(db("SELECT count(*)::text FROM finance_records WHERE store_id = $1"), before);
        saveScreen(&m_world.window, "finance_12_cashier_refused");
        // Hands the application back to the owner, so that a test added after this one does not
        // run with the waiter's token.
        useToken(m_world.owner);
    }
private:
    // One chain for the whole class, shared by the test functions that depend on each other.
    StepChain m_steps{this};
};

MELVORA_CATALOG_TEST_MAIN(TestFinanceScreen)
#include "test_finance_screen.moc"
