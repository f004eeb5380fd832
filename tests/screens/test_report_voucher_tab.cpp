// The report screen's voucher and bills tabs against the local back end, as the owner presses
// them: the day's codes with their uses, a use opening its order, empty and failed periods, a
// period change keeping the last totals until the new ones arrive; the bills tab's own pills,
// day steps and pull to refresh.
#include <QCalendarWidget>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QtTest>

#include "core/clock/clock.h"
#include "core/providers/container/provider_scope.h"
#include "core/storage/in_memory_credential_store.h"
#include "core/storage/in_memory_preferences.h"
#include "modules/pos/screens/order_detail_dialog.h"
#include "screens/bill_lookup_section.h"
#include "screens/report_screen.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/choice_chip.h"
#include "shared/widgets/elided_label.h"
#include "shared/widgets/pull_to_refresh.h"
#include "shared/widgets/snack_bar.h"
#include "tests/screens/backend_screen_test.h"
#include "tests/support/http/task_outcome.h"
#include "tests/support/pg/pg_fixture.h"
#include "tests/support/widgets/press.h"
#include "tests/support/widgets/save_screen.h"
#include "tests/support/widgets/swipe.h"

namespace {
// Milliseconds, used as the upper limit of each wait on the back end. A wait ends as soon as its
// condition holds, so a passing run does not spend this time.
constexpr int kWait = 20000;
// Long enough not to fit its chip once the screen is 420 wide. Its one use takes off just 1000,
// which also puts it last in the order by total.
const QString kLongCode = QStringLiteral("KHUYENMAITHANGMUOIHAICHOKHACHHANGTHANTHIET2025");
}  // namespace

// One back end and one seeded store serve the whole run, while every test gets a new ReportScreen
// from init(). The tests therefore share the rows of initTestCase() and count on them: seven
// orders, 216000 of discount, four codes. A test that adds an order has to take it away again, as
// aUseOpensItsOrder() does, or the totals of the tests after it no longer hold.
class TestReportVoucherTab : public BackendScreenTest {
    Q_OBJECT

    PgFixture::Store m_store;
    // Signs in for the device and is also the staff member on each order, so this account's name
    // is the last text of a use.
    PgFixture::Account m_owner;
    QString m_saleOrder;  // the newest SALE10 use
    // Owned here and replaced per test, so no period or open card passes from one test to the
    // next.
    std::unique_ptr<ReportScreen> m_screen;

    // Runs a statement and gives its single value as text, such as the id from a RETURNING clause.
    // A failure is only logged, with the SQL and the error, because a helper with a return value
    // cannot use QVERIFY.
    QString text(const QString &sql, const QVariantList &params = {}) const {
        const PgResult r = m_db->exec(sql, params);
        if (!r.ok) qWarning() << sql << r.error;
        return r.scalar().toString();
    }
    // Counts seconds from the start of the local day: todayAt(0, 30) adds 1800 and gives 00:30.
    // The clock is the application's own, so the orders fall on the day the tabs call today.
    QDateTime todayAt(int hour, int minute) const { return Clock::nowLocal().date().startOfDay().addSecs(hour * 3600 + minute * 60); }
    // Writes a completed cash order with its single item and its cash book entry, and returns the
    // order's id. The subtotal is fixed at 200000, so a discount of 20000 leaves a total of
    // 180000. The voucher code exists only inside the note; no column holds it. The time is given
    // as local and stored as UTC.
    QString order(const QString &note, int discount, const QDateTime &at, const QString &number) const {
        const QString id = text("INSERT INTO orders (store_id, status, subtotal, discount, total, total_amount, payment_method, note, "
                                "staff_id, order_number, created_at) VALUES ($1, 'completed', 200000, $2::numeric, 200000 - $2::numeric, 200000 - $2::numeric, 'cash', $3, "
                                "$4::uuid, $5, $6::timestamptz) RETURNING id::text",
                                {m_store.id, discount, note, m_owner.id, number, at.toUTC().toString(Qt::ISODateWithMs)});
        // The item carries the amount before the discount, equal to the order's subtotal.
        m_db->exec("INSERT INTO order_items (order_id, store_id, product_name, quantity, subtotal) VALUES ($1, $2, 'Cà phê sữa', 1, 200000)",
                   {id, m_store.id});
        // Booked in the cash book as the checkout does; the bills tab lists these.
        m_db->exec("INSERT INTO finance_records (store_id, type, amount, reference_id, is_auto, recorded_at, fund_type) "
                   "VALUES ($1, 'income', 200000 - $2::numeric, $3, true, $4::timestamptz, 'cash')",
                   {m_store.id, discount, id, at.toUTC().toString(Qt::ISODateWithMs)});
        // The cash book entry points to this same id through reference_id, so a test that removes
        // the order can find both rows with it.
        return id;
    }
    // Goes to the tab by its position and gives null if another kind of tab stands there. It does
    // not wait for the load, so a test can still look at the loading state before it calls
    // settled().
    VoucherTab *openVoucherTab() {
        m_screen->tabs()->setCurrentIndex(6);
        return qobject_cast<VoucherTab *>(m_screen->tab(6));
    }
    // Runs the event loop until the load is over, and is true at once for a tab that is not
    // loading. It is useful after a press only because the tabs start loading within the press
    // itself.
    bool settled(ReportTabBase *tab) const { return QTest::qWaitFor([tab] { return !tab->isLoading(); }, kWait); }
    // A missing label gives an empty text, so the comparison in the test fails with a message
    // instead of crashing on a null pointer.
    QString shown(QWidget *in, const QString &name) const {
        const QLabel *l = in->findChild<QLabel *>(name);
        return l ? l->text() : QString();
    }
    // Finds the date picker among the open sheets by its object name, null when none is open.
    // Callers ask again each time instead of keeping the pointer, since the same call also tells
    // them that the picker has closed.
    QWidget *openPicker() const {
        settlePendingEvents();
        for (BottomSheetHost *host : BottomSheetHost::openHosts(m_screen.get()))
            if (host->content()->objectName() == QLatin1String("datePicker")) return host->content();
        return nullptr;
    }
    // Looks the button up by its visible text, so the label passed in must match the Vietnamese
    // caption exactly. Null when the picker is closed or has no such visible button.
    QPushButton *pickerButton(const QString &label) const {
        if (QWidget *picker = openPicker())
            for (QPushButton *b : picker->findChildren<QPushButton *>())
                if (b->text() == label && b->isVisible()) return b;
        return nullptr;
    }
    // The comparison is exact, so a group is found by the spelling the tab gives it: SALE10 also
    // holds the use written as sale10. Look the card up again after a reload, as the list may have
    // been rebuilt.
    VoucherGroupCard *card(VoucherTab *tab, const QString &code) const {
        for (VoucherGroupCard *c : tab->groupCards())
            if (c->group().code == code) return c;
        return nullptr;
    }

private slots:
    void initTestCase() {
        QVERIFY2(startBackend(), qPrintable(m_failure));
        PgFixture fixture(*m_db);
        m_owner = fixture.account(QStringLiteral("Chủ Hoa"));
        m_store = fixture.store(m_owner, QStringLiteral("Quán Sen"));
        QVERIFY(m_store.ok());
        const QString day = Clock::nowLocal().date().toString(QStringLiteral("yyyyMMdd"));
        // The last argument false makes the setting last for the session, not for one transaction,
        // so it covers all the separate inserts below. That is also why it has to be cleared by
        // hand after them.
        m_db->exec("SELECT set_config('app.server_write', 'on', false)");
        // SALE10 three times (one written in small letters), BIG twice, FIFTY once, a long code.
        order(QStringLiteral("[Voucher: SALE10]"), 20000, todayAt(0, 10), QStringLiteral("MV-%1-1").arg(day));
        order(QStringLiteral("[voucher: sale10]"), 15000, todayAt(0, 20), QStringLiteral("MV-%1-2").arg(day));
        // The code stands after other words in this note and still has to be found. At 00:30 it is
        // the latest SALE10 use, hence the first link of that group; its id is kept to check which
        // order opens.
        m_saleOrder = order(QStringLiteral("Khách quen [Voucher: SALE10]"), 10000, todayAt(0, 30), QStringLiteral("MV-%1-3").arg(day));
        order(QStringLiteral("[Voucher: BIG]"), 60000, todayAt(0, 40), QStringLiteral("MV-%1-4").arg(day));
        // Another way to write a code: no brackets, a Vietnamese label, small letters and a word
        // after it. It must join the BIG group, making 60000 + 60000 = 120000.
        order(QStringLiteral("Mã giảm giá: big thêm"), 60000, todayAt(0, 50), QStringLiteral("MV-%1-5").arg(day));
        order(QStringLiteral("Coupon: FIFTY"), 50000, todayAt(0, 55), QStringLiteral("MV-%1-6").arg(day));
        order(QStringLiteral("[Voucher: ") + kLongCode + QLatin1Char(']'), 1000, todayAt(0, 56), QStringLiteral("MV-%1-7").arg(day));
        m_db->exec("SELECT set_config('app.server_write', '', false)");
        // Chooses the store for the device before any screen is built on its container.
        m_device->prefs->setString(QStringLiteral("auth_store_id"), m_store.id);
        auto token = startTask(m_device->jwt().requestPosJwt(m_owner.phone, m_owner.password, m_store.id));
        // A failed check leaves the function here, so the next line reads the value only of a task
        // that ended without an error.
        QVERIFY(waitDone(token, kWait) && !token->error);
        QVERIFY(token->value->value(QStringLiteral("success")).toBool());
    }
    // The screen goes before the back end that it talks to. After cleanup() the pointer is already
    // null and the reset does nothing.
    void cleanupTestCase() {
        m_screen.reset();
        stopBackend();
    }
    // Qt Test calls this before each test function and each data row. The provider scope is
    // attached before the screen is shown, and a test starts only once the window is exposed,
    // since the presses need visible widgets.
    void init() {
        m_screen = std::make_unique<ReportScreen>(m_device->container());
        ProviderScope::attach(m_screen.get(), m_device->container());
        m_screen->resize(1000, 800);
        m_screen->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_screen.get()));
    }
    void cleanup() { m_screen.reset(); }

    // On first opening: today, the next arrow off, zero cards over the progress ring; then the
    // day's codes by total, a code in two spellings as one group.
    void theDaysCodesByTotal() {
        VoucherTab *tab = openVoucherTab();
        QVERIFY(tab);
        QVERIFY(static_cast<ChoiceChip *>(tab->periodBar()->pill(ReportPeriod::today))->isSelected());
        QCOMPARE(tab->periodBar()->labelButton()->text(), QStringLiteral("Hôm nay"));
        QVERIFY(!tab->periodBar()->nextButton()->isEnabled());
        // Must be checked before anything waits: once settled() runs the event loop, the answer
        // can arrive and the zero cards are gone.
        QVERIFY(tab->isLoading());
        QCOMPARE(shown(tab, QStringLiteral("voucherOrders")), QStringLiteral("0 đơn"));
        QCOMPARE(shown(tab, QStringLiteral("voucherDiscount")), QStringLiteral("0 đ"));
        QVERIFY(tab->findChild<QWidget *>(QStringLiteral("voucherLoading")));
        QVERIFY(!saveScreen(m_screen.get(), QStringLiteral("report_voucher_loading")).isEmpty());

        QVERIFY(settled(tab));
        QVERIFY2(!tab->error(), qPrintable(tab->error().value_or(QString())));
        QCOMPARE(tab->totalOrders(), 7);
        // 45000 for SALE10, 120000 for BIG, 50000 for FIFTY and 1000 for the long code.
        QCOMPARE(tab->totalDiscount(), 216000);
        QCOMPARE(shown(tab, QStringLiteral("voucherOrders")), QStringLiteral("7 đơn"));
        QCOMPARE(shown(tab, QStringLiteral("voucherDiscount")), QStringLiteral("216.000 đ"));
        QStringList codes;
        for (VoucherGroupCard *c : tab->groupCards()) codes << c->group().code;
        // Largest discount first, not most uses: SALE10 has three uses but its 45000 comes after
        // the 50000 of a single FIFTY.
        QCOMPARE(codes, (QStringList{"BIG", "FIFTY", "SALE10", kLongCode}));
        VoucherGroupCard *sale = card(tab, QStringLiteral("SALE10"));
        QVERIFY(sale);
        QCOMPARE(shown(sale, QStringLiteral("voucherUses")), QStringLiteral("3 lượt dùng"));
        QCOMPARE(shown(sale, QStringLiteral("voucherTotal")), QStringLiteral("45.000 đ"));
        QCOMPARE(shown(card(tab, QStringLiteral("BIG")), QStringLiteral("voucherTotal")), QStringLiteral("120.000 đ"));
        QVERIFY(!sale->isOpen());
        QVERIFY(!saveScreen(m_screen.get(), QStringLiteral("report_voucher_day")).isEmpty());
        // A code that fits its chip stays whole.
        QCOMPARE(sale->findChild<ElidedLabel *>(QStringLiteral("voucherCode"))->text(), QStringLiteral("SALE10"));
    }

    // A group opens on a tap of its header, the newest use first, each with its own discount;
    // another tap closes it, the other cards untouched.
    void aGroupOpensItsUses() {
        VoucherTab *tab = openVoucherTab();
        QVERIFY(settled(tab));
        VoucherGroupCard *sale = card(tab, QStringLiteral("SALE10"));
        QVERIFY(sale);
        PRESS(inView(sale->header()));
        QVERIFY(sale->isOpen());
        QVERIFY(!card(tab, QStringLiteral("BIG"))->isOpen());
        QCOMPARE(sale->useLinks().size(), 3);
        const QString day = Clock::nowLocal().date().toString(QStringLiteral("yyyyMMdd"));
        const QString dm = Clock::nowLocal().date().toString(QStringLiteral("dd/MM"));
        // Number, time, discount and staff name, in this order. Index 0 is the order of 00:30; the
        // next two are those of 00:20 and 00:10, with 15.000 đ and 20.000 đ.
        QCOMPARE(sale->useTexts(0), (QStringList{QStringLiteral("MV-%1-3").arg(day), dm + " 00:30", "10.000 đ", "Chủ Hoa"}));
        QCOMPARE(sale->useTexts(1).at(2), QStringLiteral("15.000 đ"));
        QCOMPARE(sale->useTexts(2).at(2), QStringLiteral("20.000 đ"));
        QVERIFY(!saveScreen(m_screen.get(), QStringLiteral("report_voucher_open")).isEmpty());
        PRESS(inView(sale->header()));
        QVERIFY(!sale->isOpen());

        // A long code gives way in its chip; the total beside it stays whole.
        m_screen->resize(420, 800);
        // The new width has to reach the layout before the chip and the total are measured.
        settlePendingEvents();
        VoucherGroupCard *longCard = card(tab, kLongCode);
        QVERIFY(longCard);
        inView(longCard);
        auto *chip = longCard->findChild<ElidedLabel *>(QStringLiteral("voucherCode"));
        QVERIFY(chip->text().endsWith(QStringLiteral("…")));
        // The shortened text is for display only; the whole code can still be read from the label.
        QCOMPARE(chip->fullText(), kLongCode);
        QLabel *total = longCard->findChild<QLabel *>(QStringLiteral("voucherTotal"));
        QCOMPARE(total->text(), QStringLiteral("1.000 đ"));
        QVERIFY(total->geometry().right() <= longCard->header()->width());
        // A QLabel cuts off text that is too wide without changing text(), so the check above
        // would pass for a clipped amount. Comparing the drawn width with the label's width shows
        // that it really fits.
        QVERIFY(total->fontMetrics().horizontalAdvance(total->text()) <= total->width());
        QVERIFY(!saveScreen(m_screen.get(), QStringLiteral("report_voucher_long_code")).isEmpty());
    }

    // A use's label opens its order; once the order is gone, the red snack bar instead.
    void aUseOpensItsOrder() {
        VoucherTab *tab = openVoucherTab();
        QVERIFY(settled(tab));
        VoucherGroupCard *sale = card(tab, QStringLiteral("SALE10"));
        QVERIFY(sale);
        PRESS(inView(sale->header()));
        PRESS(inView(sale->useLinks().first()));
        OrderDetailDialog *dialog = nullptr;
        // The dialog arrives some time after the press, so the open sheets are searched until one
        // holds it. The assignment inside the condition is intended: it keeps the dialog for the
        // checks below.
        QVERIFY(QTest::qWaitFor([&] {
            for (BottomSheetHost *h : BottomSheetHost::openHosts(m_screen.get()))
                if ((dialog = qobject_cast<OrderDetailDialog *>(h->content()))) return true;
            return false;
        }, kWait));
        QCOMPARE(dialog->record().order.value(QStringLiteral("id")).toString(), m_saleOrder);
        QVERIFY(!saveScreen(m_screen.get(), QStringLiteral("report_voucher_order_dialog")).isEmpty());
        PRESS(dialog->closeButton());
        // The first sheet must be gone before the second half, which ends by checking that no
        // sheet is open.
        QTRY_VERIFY_WITH_TIMEOUT(BottomSheetHost::openHosts(m_screen.get()).isEmpty(), kWait);

        // The list still holds the order deleted meanwhile.
        const QString day = Clock::nowLocal().date().toString(QStringLiteral("yyyyMMdd"));
        const QString gone = order(QStringLiteral("[Voucher: GONE]"), 5000, todayAt(1, 0), QStringLiteral("MV-%1-99").arg(day));
        // On this tab a press on the pill already selected loads again, unlike on the bills tab.
        // The new order gets its card this way.
        PRESS(tab->periodBar()->pill(ReportPeriod::today));
        QVERIFY(settled(tab));
        // Both rows are removed behind the tab's back, so its card now leads to nothing. This also
        // brings the store back to the seven orders that later tests count.
        m_db->exec("DELETE FROM finance_records WHERE reference_id = $1", {gone});
        m_db->exec("DELETE FROM orders WHERE id = $1", {gone});
        VoucherGroupCard *goneCard = card(tab, QStringLiteral("GONE"));
        QVERIFY(goneCard);
        PRESS(inView(goneCard->header()));
        PRESS(inView(goneCard->useLinks().first()));
        // There may be no snack bar yet while this is polled, so null is read as an empty text.
        // The message names the order by its number, not its id.
        QTRY_COMPARE_WITH_TIMEOUT(SnackBar::current(m_screen.get()) ? SnackBar::current(m_screen.get())->text() : QString(),
                                  QStringLiteral("Không tìm thấy đơn hàng \"MV-%1-99\"").arg(day), kWait);
        QVERIFY(BottomSheetHost::openHosts(m_screen.get()).isEmpty());
    }

    // A day without uses is empty; while the next period loads the cards keep the last totals;
    // the week and the month hold today's uses.
    void stepsThroughADayAWeekAndAMonth() {
        VoucherTab *tab = openVoucherTab();
        QVERIFY(settled(tab));
        PRESS(tab->periodBar()->previousButton());
        // Checked straight after the press, while the answer is still on its way: the label may
        // already name the new day, but the totals are still those of today.
        QVERIFY(tab->isLoading());
        QCOMPARE(shown(tab, QStringLiteral("voucherOrders")), QStringLiteral("7 đơn"));
        QCOMPARE(shown(tab, QStringLiteral("voucherDiscount")), QStringLiteral("216.000 đ"));
        QVERIFY(!saveScreen(m_screen.get(), QStringLiteral("report_voucher_reloading")).isEmpty());
        QVERIFY(settled(tab));
        QCOMPARE(tab->periodBar()->labelButton()->text(), QStringLiteral("Hôm qua"));
        QCOMPARE(shown(tab, QStringLiteral("voucherOrders")), QStringLiteral("0 đơn"));
        QCOMPARE(shown(tab, QStringLiteral("voucherDiscount")), QStringLiteral("0 đ"));
        // The empty text belongs to a finished load without uses; the failed load further down
        // must not show it.
        QCOMPARE(shown(tab, QStringLiteral("voucherEmpty")), QStringLiteral("Không có dữ liệu sử dụng voucher trong kỳ."));
        QVERIFY(tab->groupCards().isEmpty());
        QVERIFY(!saveScreen(m_screen.get(), QStringLiteral("report_voucher_empty_day")).isEmpty());

        PRESS(tab->periodBar()->pill(ReportPeriod::week));
        QVERIFY(settled(tab));
        QCOMPARE(tab->totalOrders(), 7);
        QVERIFY(tab->periodBar()->labelButton()->text().startsWith(QStringLiteral("Tuần ")));
        QVERIFY(!saveScreen(m_screen.get(), QStringLiteral("report_voucher_week")).isEmpty());
        PRESS(tab->periodBar()->previousButton());
        QVERIFY(settled(tab));
        // All seeded orders are from today, so any earlier week or month has to come out as zero.
        QCOMPARE(tab->totalOrders(), 0);

        PRESS(tab->periodBar()->pill(ReportPeriod::month));
        QVERIFY(settled(tab));
        QCOMPARE(tab->totalOrders(), 7);
        QVERIFY(!saveScreen(m_screen.get(), QStringLiteral("report_voucher_month")).isEmpty());
        PRESS(tab->periodBar()->previousButton());
        QVERIFY(settled(tab));
        QCOMPARE(tab->totalOrders(), 0);
    }

    // Back and forward before the first answer: only the last selection's figures are stored.
    void twoSelectionsInARowStoreTheSecond() {
        VoucherTab *tab = openVoucherTab();
        PRESS(tab->periodBar()->previousButton());
        PRESS(tab->periodBar()->nextButton());
        // One load for opening the tab, one for the step back, one for the step forward. No wait
        // stands between them, so answers to the first two may come in late and must not replace
        // the third.
        QCOMPARE(tab->generation(), 3);
        QVERIFY(settled(tab));
        QCOMPARE(tab->periodBar()->labelButton()->text(), QStringLiteral("Hôm nay"));
        QCOMPARE(tab->totalOrders(), 7);
        QCOMPARE(tab->groupCards().size(), 4);
    }

    // A root whose back end is not reachable: the load fails as a whole, the red text below the
    // cards.
    void aFailedLoadShowsItsError() {
        InstallationSettings::Values values;
        values.makerBaseUrl = QStringLiteral("http://127.0.0.1:9");
        values.anonKey = QStringLiteral("anon");
        AppServices::Parts parts;
        parts.settings = InstallationSettings(values);
        auto prefs = std::make_shared<InMemoryPreferences>();
        // The store is chosen as on the normal device, so what this root lacks is the back end and
        // not the store.
        prefs->setString(QStringLiteral("auth_store_id"), m_store.id);
        parts.preferences = prefs;
        parts.credentials = std::make_shared<InMemoryCredentialStore>();
        AppServices offline(std::move(parts));
        // The declaration order matters: locals are destroyed in reverse, so the tab goes first,
        // then the container it was built on, then the services installed in that container.
        ProviderContainer container;
        installAppServices(container, offline);
        VoucherTab tab(container);
        tab.resize(700, 500);
        tab.show();
        QVERIFY(settled(&tab));
        // The error is optional, so this check has to come before the next line reads its value.
        QVERIFY(tab.error());
        QCOMPARE(*tab.error(), QStringLiteral("Bad state: Chưa kết nối máy chủ"));
        QCOMPARE(shown(&tab, QStringLiteral("voucherError")), QStringLiteral("Lỗi: Bad state: Chưa kết nối máy chủ"));
        QCOMPARE(shown(&tab, QStringLiteral("voucherOrders")), QStringLiteral("0 đơn"));
        // A failed load must not look like a period without uses.
        QVERIFY(!tab.findChild<QWidget *>(QStringLiteral("voucherEmpty")));
        QVERIFY(!saveScreen(&tab, QStringLiteral("report_voucher_failed")).isEmpty());
    }

    // A unit is a millionth of a đồng: 2500'500'000 is 2500.5. The halves are chosen to tell
    // rounding rules apart: 2500.5 must give 2.501, where rounding to even would give 2.500, and
    // -2500.5 must give -2.501, so a half goes away from zero. 950.499999 stays just under the
    // half and gives 950.
    void theMoneyForm_data() {
        QTest::addColumn<qint64>("units");
        QTest::addColumn<QString>("shown");
        QTest::newRow("zero") << 0LL << "0 đ";
        QTest::newRow("999") << 999'000'000LL << "999 đ";
        QTest::newRow("1000") << 1000'000'000LL << "1.000 đ";
        QTest::newRow("half up") << 2500'500'000LL << "2.501 đ";
        QTest::newRow("millions") << 2345678'000'000LL << "2.345.678 đ";
        QTest::newRow("millions and a half") << 2345678'500'000LL << "2.345.679 đ";
        QTest::newRow("below a half") << 950'499'999LL << "950 đ";
        QTest::newRow("negative half") << -2500'500'000LL << "-2.501 đ";
    }
    // The fetched text named shown hides the helper of the same name inside this function.
    void theMoneyForm() {
        QFETCH(qint64, units);
        QFETCH(QString, shown);
        QCOMPARE(VoucherTab::fmtVnd(Decimal::fromUnits(units)), shown);
    }

    // The bills tab: its own pills (the selected one does nothing), the day bar for a day only,
    // the current week and month, and a pull that reloads the same range at once.
    void theBillsTabChoosesItsRange() {
        m_screen->tabs()->setCurrentIndex(7);
        EinvoiceReportTab *bills = m_screen->billsTab();
        QVERIFY(bills);
        const QDate today = Clock::nowLocal().date();
        QCOMPARE(bills->period(), EinvoiceReportTab::Period::today);
        QVERIFY(bills->pill(EinvoiceReportTab::Period::today)->property("selected").toBool());
        QVERIFY(bills->dayBar()->isVisible());
        QCOMPARE(bills->dayBar()->labelButton()->text(), QStringLiteral("Hôm nay"));
        QVERIFY(!bills->dayBar()->nextButton()->isEnabled());
        // From the start of today to the start of tomorrow, in milliseconds. Both ends come from
        // calendar days instead of adding 24 hours, so the expected range also holds on a day when
        // the clocks change.
        QCOMPARE(bills->range(), std::make_pair(today.startOfDay().toMSecsSinceEpoch(), today.addDays(1).startOfDay().toMSecsSinceEpoch()));
        QTRY_VERIFY_WITH_TIMEOUT(!bills->section()->isLoading(), kWait);
        // One bill per cash book entry that order() wrote.
        QCOMPARE(bills->section()->findChild<QLabel *>(QStringLiteral("mvBillLookupCount"))->text(), QStringLiteral("7 bill"));
        QVERIFY(!saveScreen(m_screen.get(), QStringLiteral("report_bills_today")).isEmpty());

        // The pill already selected reloads nothing.
        PRESS(bills->pill(EinvoiceReportTab::Period::today));
        // Checked without waiting, since a reload would show as loading straight after the press.
        QVERIFY(!bills->section()->isLoading());

        PRESS(bills->dayBar()->previousButton());
        QCOMPARE(bills->range().first, today.addDays(-1).startOfDay().toMSecsSinceEpoch());
        QCOMPARE(bills->range().second, today.startOfDay().toMSecsSinceEpoch());
        QCOMPARE(bills->dayBar()->labelButton()->text(), QStringLiteral("Hôm qua"));
        QVERIFY(bills->dayBar()->nextButton()->isEnabled());
        QVERIFY(bills->section()->isLoading());
        QTRY_VERIFY_WITH_TIMEOUT(!bills->section()->isLoading(), kWait);
        QCOMPARE(bills->section()->findChild<QLabel *>(QStringLiteral("mvBillLookupCount"))->text(), QStringLiteral("0 bill"));
        QVERIFY(!saveScreen(m_screen.get(), QStringLiteral("report_bills_yesterday")).isEmpty());

        PRESS(bills->pill(EinvoiceReportTab::Period::week));
        QVERIFY(!bills->dayBar()->isVisible());
        // Qt numbers Monday 1 to Sunday 7. On a Wednesday 1 - 3 goes back two days, on a Sunday 1
        // - 7 goes back six, and on a Monday the day stays.
        const QDate monday = today.addDays(1 - today.dayOfWeek());
        // The whole week up to the next Monday, even when today is in the middle of it.
        QCOMPARE(bills->range(), std::make_pair(monday.startOfDay().toMSecsSinceEpoch(), monday.addDays(7).startOfDay().toMSecsSinceEpoch()));
        QVERIFY(bills->pill(EinvoiceReportTab::Period::week)->property("selected").toBool());
        QVERIFY(!bills->pill(EinvoiceReportTab::Period::today)->property("selected").toBool());
        QTRY_VERIFY_WITH_TIMEOUT(!bills->section()->isLoading(), kWait);
        QVERIFY(!saveScreen(m_screen.get(), QStringLiteral("report_bills_week")).isEmpty());

        PRESS(bills->pill(EinvoiceReportTab::Period::month));
        const QDate first(today.year(), today.month(), 1);
        // addMonths carries over the year, so December ends on 1 January.
        QCOMPARE(bills->range(), std::make_pair(first.startOfDay().toMSecsSinceEpoch(), first.addMonths(1).startOfDay().toMSecsSinceEpoch()));
        QTRY_VERIFY_WITH_TIMEOUT(!bills->section()->isLoading(), kWait);

        // Pulling the list reloads the same month once; the indicator is gone at once.
        settlePendingEvents();
        // The drag starts near the top edge, in the middle of the width.
        pullDown(bills->scrollArea(), QPoint(bills->scrollArea()->width() / 2, 20), 140);
        // Exactly one, although the range has changed several times by now: only the pull raises
        // this key, not the pills or the day steps.
        QCOMPARE(bills->reloadKey(), 1);
        // The indicator does not wait for the list, which shows its own loading state, as the next
        // check proves.
        QVERIFY(!bills->pull()->isRefreshing());
        QVERIFY(bills->section()->isLoading());
        QCOMPARE(bills->range().first, first.startOfDay().toMSecsSinceEpoch());
        QTRY_VERIFY_WITH_TIMEOUT(!bills->section()->isLoading(), kWait);
        QVERIFY(!saveScreen(m_screen.get(), QStringLiteral("report_bills_month")).isEmpty());

        // Back on the day pill, the day chosen before.
        PRESS(bills->pill(EinvoiceReportTab::Period::today));
        QVERIFY(bills->dayBar()->isVisible());
        // The week and month pills leave the chosen day alone, so the bar returns to yesterday and
        // not to today.
        QCOMPARE(bills->dayBar()->labelButton()->text(), QStringLiteral("Hôm qua"));
        PRESS(bills->dayBar()->nextButton());
        QCOMPARE(bills->selectedDay(), today);
        QVERIFY(!bills->dayBar()->nextButton()->isEnabled());
    }

    // The day bar's label opens the calendar on the shown day, from 1 January two years back up
    // to today; a chosen day is listed, a dismissed picker changes nothing.
    void theBillsDayPicker() {
        m_screen->tabs()->setCurrentIndex(7);
        EinvoiceReportTab *bills = m_screen->billsTab();
        const QDate today = Clock::nowLocal().date();
        // A step back first, so that the calendar has to open on a day other than today. Otherwise
        // a picker that ignored the shown day would pass as well.
        PRESS(bills->dayBar()->previousButton());
        PRESS(bills->dayBar()->labelButton());
        QTRY_VERIFY_WITH_TIMEOUT(openPicker(), kWait);
        auto *calendar = openPicker()->findChild<QCalendarWidget *>(QStringLiteral("datePickerCalendar"));
        QCOMPARE(calendar->selectedDate(), today.addDays(-1));
        QCOMPARE(calendar->minimumDate(), QDate(today.year() - 2, 1, 1));
        QCOMPARE(calendar->maximumDate(), today);
        // The title is looked for by its text among all labels of the picker.
        bool titled = false;
        for (QLabel *l : openPicker()->findChildren<QLabel *>()) titled = titled || l->text() == QStringLiteral("Chọn ngày muốn xem");
        QVERIFY(titled);
        QVERIFY(!saveScreen(m_screen.get(), QStringLiteral("report_bills_picker")).isEmpty());
        calendar->setSelectedDate(today.addDays(-5));
        PRESS(pickerButton(QStringLiteral("Chọn")));
        QTRY_VERIFY_WITH_TIMEOUT(!openPicker(), kWait);
        QCOMPARE(bills->selectedDay(), today.addDays(-5));
        QCOMPARE(bills->range().first, today.addDays(-5).startOfDay().toMSecsSinceEpoch());
        // Today and yesterday have names on the label; a day further back is shown as a date.
        QCOMPARE(bills->dayBar()->labelButton()->text(), today.addDays(-5).toString(QStringLiteral("dd/MM/yyyy")));

        PRESS(bills->dayBar()->labelButton());
        QTRY_VERIFY_WITH_TIMEOUT(openPicker(), kWait);
        // Today differs from the day in use, so a picker that applied its choice on Hủy would be
        // noticed below.
        openPicker()->findChild<QCalendarWidget *>(QStringLiteral("datePickerCalendar"))->setSelectedDate(today);
        PRESS(pickerButton(QStringLiteral("Hủy")));
        QTRY_VERIFY_WITH_TIMEOUT(!openPicker(), kWait);
        QCOMPARE(bills->selectedDay(), today.addDays(-5));
    }
};

// Supplies main() with the application object that widgets need. The moc include after it is
// required because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TestReportVoucherTab)
#include "test_report_voucher_tab.moc"
