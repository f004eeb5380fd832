// The "Báo cáo" page against the local back end: the revenue and product tabs stepping through a
// day, a week and a month with the figures the statistics give, two selections in a row storing
// only the second, and the category chips reloading the best sellers alone.
#include <QLabel>
#include <QUuid>
#include <QTabWidget>
#include <QtTest>
#include <QScrollBar>
#include <QSignalSpy>
#include <QWheelEvent>

#include "core/clock/clock.h"
#include "core/providers/dashboard_providers.h"
#include "core/providers/finance_providers.h"
#include "core/repositories/dashboard_repository.h"
#include "core/providers/session_provider.h"
#include "modules/pos/providers/pos_providers.h"
#include <QTabBar>
#include <QBuffer>
#include <QPainter>
#include <QPdfDocument>
#include "modules/bill_printer/fonts/bill_fonts.h"
#include "modules/bill_printer/print_outputs.h"
#include "shared/widgets/snack_bar.h"
#include "screens/report_tab_revenue_print.h"
#include "tests/support/printer/fake_system_printers.h"
#include <QTableWidget>
#include <QChartView>
#include "core/utils/money_formatter.h"
#include "screens/dashboard_today_block.h"
#include "screens/report_screen.h"
#include "tests/screens/backend_screen_test.h"
#include "tests/support/http/task_outcome.h"
#include "tests/support/pg/pg_fixture.h"
#include "tests/support/widgets/press.h"
#include "tests/support/widgets/save_screen.h"
#include "tests/support/widgets/swipe.h"
#include "tests/support/steps/step_chain.h"
#include "shared/widgets/pull_to_refresh.h"
#include "shared/widgets/elided_label.h"

namespace {
// Upper limit in milliseconds for one wait. The waits return as soon as their condition holds, so
// a passing run does not spend these 20 seconds; only a failing one does.
constexpr int kWait = 20000;

// A printed report as a reader sees it: its text, its width in points, its page as a PNG.
struct PrintedReport {
    // simplified() turns each line break and run of spaces into one space, so a phrase is found
    // even where the page wraps it. It stays empty, with widthPt at 0, when the document does not
    // load or does not have exactly one page, and the tests' checks for expected words then fail.
    QString text;
    double widthPt = 0;
    // Loads the PDF from memory, reads its text and size, then renders it to a file. The order of
    // the locals matters: the document reads from the buffer and the buffer from the bytes, so
    // they are declared in that order and destroyed in reverse.
    explicit PrintedReport(const QByteArray &pdf, const QString &picture) {
        QByteArray bytes = pdf;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        QPdfDocument doc;
        doc.load(&buffer);
        if (doc.status() != QPdfDocument::Status::Ready || doc.pageCount() != 1) return;
        text = doc.getAllText(0).text().simplified();
        const QSizeF pt = doc.pagePointSize(0);
        widthPt = pt.width();
        // Three pixels per point, which is 216 dpi. A page 226.77 points wide gives qRound(680.31)
        // = 680 pixels.
        const QImage page = doc.render(0, QSize(qRound(pt.width() * 3), qRound(pt.height() * 3)));
        // The page is painted over a white image without an alpha channel, so that transparent
        // parts of the rendering come out white in the PNG.
        QImage out(page.size(), QImage::Format_RGB32);
        out.fill(Qt::white);
        // The painter is a temporary that is destroyed at the end of this statement. That ends the
        // painting on `out` before it is saved below.
        QPainter(&out).drawImage(0, 0, page);
        // Where saveScreen puts its pictures.
        QString dir = qEnvironmentVariable("MELVORA_SCREENS_DIR");
        if (dir.isEmpty()) dir = QStringLiteral("build/screens");
        QDir().mkpath(dir);
        out.save(QDir(dir).filePath(picture + QStringLiteral(".png")));
    }
};
}

// Runs the report screen against a back end that is started once and shared by all the tests,
// while each test gets a new screen from init(). Rows a test writes stay in the database and the
// device's container keeps its values, so later tests see both. Qt Test calls the slots in the
// order they are declared, and several tests count on that: new ones must not add orders to today
// or last month, nor cancellations before the tests that count them.
class TestReportScreen : public BackendScreenTest {
    Q_OBJECT

    PgFixture::Store m_store;
    // Made in init() and released in cleanup(), so that tab selections, sizes and open dialogs do
    // not pass from one test to the next.
    std::unique_ptr<ReportScreen> m_screen;

    // Runs a statement and gives its single value as a string. With "RETURNING id::text" an insert
    // hands back the new row's id, ready to be a parameter of the next insert.
    QString text(const QString &sql, const QVariantList &params = {}) const { return m_db->exec(sql, params).scalar().toString(); }
    // A paid order of today (local) with one line of `product`, booked in the cash book.
    void sale(const QString &product, const QString &name, int amount, const QString &method, int minutes) {
        // Counted from local midnight and then sent as UTC, so the sale belongs to the local day
        // in whatever time zone the test runs. With minutes = 5, 300 seconds are added and the
        // order is placed at 00:05 local time.
        const QString at = QDate::currentDate().startOfDay().addSecs(minutes * 60).toUTC().toString(Qt::ISODateWithMs);
        // The order comes first because its id links both the order line and the cash book entry
        // below.
        const QString id = text("INSERT INTO orders (store_id, status, total, total_amount, payment_method, created_at) "
                                "VALUES ($1, 'completed', $2, $2, $3, $4::timestamptz) RETURNING id::text",
                                {m_store.id, amount, method, at});
        // The quantity is 1, so the line's subtotal equals the order's total and the product
        // figures add up to the same sum as the revenue.
        m_db->exec("INSERT INTO order_items (order_id, store_id, product_id, product_name, quantity, subtotal) VALUES ($1, $2, $3, $4, 1, $5)",
                   {id, m_store.id, product, name, amount});
        // Carries the order's time and id. Only "cash" goes to the cash fund; "transfer" and
        // "card" both go to "bank", so the three seeded sales give 30000 in cash and 75000 in the
        // bank.
        m_db->exec("INSERT INTO finance_records (store_id, type, amount, reference_id, is_auto, recorded_at, fund_type) "
                   "VALUES ($1, 'income', $2, $3, true, $4::timestamptz, $5)",
                   {m_store.id, amount, id, at, method == QLatin1String("cash") ? "cash" : "bank"});
    }
    // Looks for the label named "figure:" first and falls back to "card:". A title found under
    // neither gives an empty string, which then fails the caller's comparison instead of crashing.
    QString figureText(const QString &title) const {
        const QLabel *l = m_screen->findChild<QLabel *>(QStringLiteral("figure:") + title);
        if (!l) l = m_screen->findChild<QLabel *>(QStringLiteral("card:") + title);
        return l ? l->text() : QString();
    }
    // Waits for the tab's current load to end and tells whether it did in time. It returns at once
    // if nothing is loading, so it is useful after a press only because the press itself puts the
    // tab into loading. The pointer is not checked: callers that cast a tab test it first.
    bool settled(ReportTabBase *tab) const {
        return QTest::qWaitFor([tab] { return !tab->isLoading(); }, kWait);
    }

private slots:
    // Sets up once for all tests: the back end, a store with two products and three sales of
    // today, and the POS token. If a check fails here, Qt Test skips the test functions.
    void initTestCase() {
        QVERIFY2(startBackend(), qPrintable(m_failure));
        PgFixture fixture(*m_db);
        const PgFixture::Account owner = fixture.account(QStringLiteral("Chủ Hoa"));
        m_store = fixture.store(owner, QStringLiteral("Quán Sen"));
        QVERIFY(m_store.ok());
        const QString coffee = text("INSERT INTO products (store_id, name, sell_price, category) VALUES ($1, 'Cà phê sữa', 30000, 'Cà phê') RETURNING id::text", {m_store.id});
        const QString tea = text("INSERT INTO products (store_id, name, sell_price, category) VALUES ($1, 'Trà đào', 45000, 'Trà') RETURNING id::text", {m_store.id});
        // The last argument false makes the setting last for the whole database session instead of
        // one transaction. It therefore has to be cleared by hand once the sales are written.
        m_db->exec("SELECT set_config('app.server_write', 'on', false)");
        // The figures the tests expect come from these three sales: 30000 + 30000 + 45000 = 105000
        // over 3 orders, 35000 on average. Coffee leads with 60000 against 45000 for tea. Minutes
        // 5, 6 and 7 put all of them in the hour from midnight.
        sale(coffee, QStringLiteral("Cà phê sữa"), 30000, QStringLiteral("cash"), 5);
        sale(coffee, QStringLiteral("Cà phê sữa"), 30000, QStringLiteral("transfer"), 6);
        sale(tea, QStringLiteral("Trà đào"), 45000, QStringLiteral("card"), 7);
        m_db->exec("SELECT set_config('app.server_write', '', false)");
        m_device->prefs->setString(QStringLiteral("auth_store_id"), m_store.id);
        // The screens made in init() work on this device, so the token has to be there before the
        // first of them loads. The result is looked at only after the task has ended without an
        // error, and the answer must also report success.
        auto token = startTask(m_device->jwt().requestPosJwt(owner.phone, owner.password, m_store.id));
        QVERIFY(waitDone(token, kWait) && !token->error);
        QVERIFY(token->value->value(QStringLiteral("success")).toBool());
    }
    // The screen goes before the back end stops, so no widget is left making requests to a server
    // that is gone.
    void cleanupTestCase() {
        m_screen.reset();
        stopBackend();
    }
    void init() {
        // The container belongs to the device and not to the screen, so values cached by one test
        // are still there for the next. A width of 1000 keeps the side panel open, as it shows
        // only above 700.
        m_screen = std::make_unique<ReportScreen>(m_device->container());
        m_screen->resize(1000, 760);
        m_screen->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_screen.get()));
    }
    void cleanup() { m_screen.reset(); }

    void theRevenueTabStepsThroughDayWeekAndMonth() {
        RevenueTab *tab = m_screen->revenueTab();
        QVERIFY(settled(tab));
        QCOMPARE(tab->stats().revenue, 105000);
        QCOMPARE(tab->stats().cardRevenue, 45000);
        // One entry for each hour of the day, including hours without sales.
        QCOMPARE(tab->hourly().size(), 24);
        QVERIFY(tab->hasHourlySubscription() || !tab->isLoading());
        QCOMPARE(figureText(QStringLiteral("Doanh thu")), fmtVnd(105000));
        QCOMPARE(tab->periodBar()->labelButton()->text(), QStringLiteral("Hôm nay"));
        QVERIFY(!saveScreen(m_screen.get(), QStringLiteral("report_revenue_day")).isEmpty());

        // The current day is the last one: stepping forward is possible only after a step back.
        QVERIFY(!tab->periodBar()->nextButton()->isEnabled());

        PRESS(tab->periodBar()->previousButton());
        QVERIFY(settled(tab));
        // Every seeded sale is of today, so yesterday must come out at 0, which also shows that
        // the new answer replaced the old figures.
        QCOMPARE(tab->stats().revenue, 0);
        QCOMPARE(tab->periodBar()->labelButton()->text(), QStringLiteral("Hôm qua"));
        QVERIFY(tab->periodBar()->nextButton()->isEnabled());

        // The pill selects the current week, although the bar stood on yesterday. On a Monday
        // yesterday lies in the week before, yet the revenue below is 105000 on every weekday.
        PRESS(tab->periodBar()->pill(ReportPeriod::week));
        QVERIFY(settled(tab));
        QCOMPARE(tab->daily().size(), 7);
        // A week is stored by day, and the hours of the earlier day view must be gone.
        QVERIFY(tab->hourly().isEmpty());
        QCOMPARE(tab->stats().revenue, 105000);
        QVERIFY(tab->periodBar()->labelButton()->text().startsWith(QStringLiteral("Tuần ")));
        QVERIFY(!saveScreen(m_screen.get(), QStringLiteral("report_revenue_week")).isEmpty());

        PRESS(tab->periodBar()->pill(ReportPeriod::month));
        QVERIFY(settled(tab));
        // The list covers the whole calendar month, days still to come included, so its size is 28
        // to 31 whatever the date of the run.
        QCOMPARE(tab->daily().size(), QDate::currentDate().daysInMonth());
        QCOMPARE(tab->stats().orders, 3);
        PRESS(tab->periodBar()->previousButton());
        QVERIFY(settled(tab));
        // Last month has to stay free of orders in this database; other tests rely on its empty
        // state too.
        QCOMPARE(tab->stats().orders, 0);
        QVERIFY(!saveScreen(m_screen.get(), QStringLiteral("report_revenue_month")).isEmpty());
    }

    // The chart by day, week and month; a bar tapped twice shows its tooltip, then nothing.
    void theRevenueChartAndItsTooltip() {
        // The chart has its own data (chartPoints) and its own selection. This walks both through
        // the three periods and ends on a month without revenue, where there is no chart object at
        // all.
        RevenueTab *tab = m_screen->revenueTab();
        QVERIFY(settled(tab));
        QVERIFY(tab->chart());
        const QList<revenue_chart::ChartPoint> hours = tab->chartPoints();
        QVERIFY(!hours.isEmpty());
        QCOMPARE(hours.first().axis, QStringLiteral("0h"));  // the early sale stays; empty early hours go
        // The sales at 00:05, 00:06 and 00:07 fall together in the first bar.
        QCOMPARE(hours.first().value, 105000);
        QCOMPARE(tab->findChild<QLabel *>(QStringLiteral("amount:Tiền mặt"))->text(), QStringLiteral("30.000 đ"));
        // 45000 of 105000 is 42.857 percent, shown with one decimal and a decimal comma.
        QCOMPARE(tab->findChild<QLabel *>(QStringLiteral("share:Thẻ ngân hàng"))->text(), QStringLiteral("42,9%"));
        QVERIFY(!tab->findChild<QWidget *>(QStringLiteral("totalBanner")));

        PRESS(tab->periodBar()->pill(ReportPeriod::week));
        QVERIFY(settled(tab));
        QCOMPARE(tab->chart()->axisLabels().size(), 7);
        QCOMPARE(tab->findChild<QLabel *>(QStringLiteral("bannerTitle"))->text(), QStringLiteral("💵  Tổng doanh thu tuần này"));
        QCOMPARE(tab->findChild<QTableWidget *>(QStringLiteral("dailyTable"))->rowCount(), 7);
        // dayOfWeek() runs from 1 for Monday to 7 for Sunday while the bars count from 0: a
        // Wednesday is 3 - 1 = 2.
        const int today = Clock::nowLocal().date().dayOfWeek() - 1;
        // The bars rise for a moment after they are drawn; the tap lands once the bar is there.
        QVERIFY(QTest::qWaitFor([&] {
            // The condition is polled many times and clicks each time until a bar is selected. The
            // check before the click is needed because a second click on the selected bar would
            // take the selection away again.
            if (!tab->selectedBar()) QTest::mouseClick(tab->chart()->view()->viewport(), Qt::LeftButton, {}, tab->chart()->barCentre(today));
            return tab->selectedBar().has_value();
        }, kWait));
        QCOMPARE(tab->selectedBar(), std::optional<int>(today));
        QVERIFY(!tab->chart()->tooltip()->isHidden());
        // The tooltip shows the bar's amount and its number of orders, here all three sales as
        // they share one day.
        QVERIFY(tab->chart()->tooltip()->text().contains(QStringLiteral("105.000 đ")));
        QVERIFY(tab->chart()->tooltip()->text().contains(QStringLiteral("3 đơn")));
        QVERIFY(!saveScreen(m_screen.get(), QStringLiteral("report_revenue_week_bar")).isEmpty());
        QVERIFY(!saveScreen(tab->chart(), QStringLiteral("report_revenue_week_chart")).isEmpty());
        QVERIFY(QTest::qWaitFor([&] {
            // The reverse of the wait above: it clicks only while the bar is still selected, since
            // one click too many would select it again.
            if (tab->selectedBar()) QTest::mouseClick(tab->chart()->view()->viewport(), Qt::LeftButton, {}, tab->chart()->barCentre(today));
            return !tab->selectedBar();
        }, kWait));
        QVERIFY(!!tab->chart()->tooltip()->isHidden());
        // A bar without revenue does not react.
        tab->tapBar(today == 0 ? 1 : 0);
        // The bar tapped is Tuesday's on a Monday and Monday's on all other days, so it is never
        // today's, the only one with revenue this week.
        QVERIFY(!tab->selectedBar());

        PRESS(tab->periodBar()->pill(ReportPeriod::month));
        QVERIFY(settled(tab));
        // One label for each day of the month, from "1" to the last day's number, without
        // thinning.
        const QStringList labels = tab->chart()->axisLabels();
        QCOMPARE(labels.size(), QDate::currentDate().daysInMonth());
        QCOMPARE(labels.first(), QStringLiteral("1"));
        QCOMPARE(labels.last(), QString::number(QDate::currentDate().daysInMonth()));
        QVERIFY(!saveScreen(tab->chart(), QStringLiteral("report_revenue_month_chart")).isEmpty());
        PRESS(tab->periodBar()->previousButton());
        QVERIFY(settled(tab));
        // chart() is null for a period without revenue, and a label with a message stands in its
        // place. Code that uses the chart has to check for this.
        QVERIFY(!tab->chart());
        QCOMPARE(tab->findChild<QLabel *>(QStringLiteral("emptyChart"))->text(), QStringLiteral("Chưa có doanh thu kỳ này"));
        QVERIFY(!saveScreen(m_screen.get(), QStringLiteral("report_revenue_month_empty")).isEmpty());
    }

    // "In báo cáo": no report printer, so the dialog gets the document under the label's job name.
    void thePrintedReport() {
        // The fake is shared with the container, so the test can read what the screen handed to
        // it. `shown` keeps one pair for each call: the job name first, then the PDF's bytes.
        auto dialog = std::make_shared<FakePrintDialog>();
        m_device->container().set(printDialogProvider, std::shared_ptr<PdfPrintDialog>(dialog));
        RevenueTab *tab = m_screen->revenueTab();
        QVERIFY(settled(tab));
        const QDate today = Clock::nowLocal().date();
        PRESS(tab->printButton());
        // The report is built after the press returns, so the test waits for the dialog's record
        // instead of reading it at once.
        QTRY_COMPARE_WITH_TIMEOUT(dialog->shown.size(), 1, kWait);
        // The job name uses underscores in the date where the report's text uses slashes.
        QCOMPARE(dialog->shown.at(0).first, QStringLiteral("Bao_cao_doanh_thu_") + today.toString(QStringLiteral("dd_MM_yyyy")));
        const PrintedReport day(dialog->shown.at(0).second, QStringLiteral("report_pdf_today"));
        // Set in Roboto, not in the bills' Noto Sans.
        QVERIFY(dialog->shown.at(0).second.contains("Roboto"));
        // Font names are searched in the raw bytes of the file because they are part of the PDF's
        // objects and do not appear in the text taken from the page.
        QVERIFY(!dialog->shown.at(0).second.contains("NotoSans"));
        QVERIFY2(day.text.contains(QStringLiteral("BÁO CÁO DOANH THU HÔM NAY")), qPrintable(day.text));
        QVERIFY(day.text.contains(QStringLiteral("Kỳ báo cáo: ") + today.toString(QStringLiteral("dd/MM/yyyy"))));
        QVERIFY(day.text.contains(QStringLiteral("105.000 đ")));
        // The seeded orders name no cashier, so their revenue is listed under this label.
        QVERIFY(day.text.contains(QStringLiteral("Không rõ thu ngân:")));
        // The daily breakdown belongs to longer periods; a single day has none.
        QVERIFY(!day.text.contains(QStringLiteral("CHI TIẾT DOANH THU HÀNG NGÀY")));
        // Page widths are floating point values in points, hence a tolerance instead of an exact
        // comparison.
        QVERIFY(qAbs(day.widthPt - 226.77) < 0.05);

        // A press during the month's load prints the month, its days with sales only.
        PRESS(tab->periodBar()->pill(ReportPeriod::month));
        QVERIFY(tab->isLoading());
        // The press is not lost while the month loads. The report waits for that load and then
        // prints the new figures, not the day's that were on screen before.
        PRESS(tab->printButton());
        QTRY_COMPARE_WITH_TIMEOUT(dialog->shown.size(), 2, kWait);
        // The month is written without a leading zero, so March gives "Tháng 3/" and then the
        // year.
        const QString monthLabel = QStringLiteral("Tháng %1/%2").arg(today.month()).arg(today.year());
        QCOMPARE(dialog->shown.at(1).first, revenue_print::jobNameOf(monthLabel));
        const PrintedReport month(dialog->shown.at(1).second, QStringLiteral("report_pdf_month"));
        QVERIFY(month.text.contains(QStringLiteral("BÁO CÁO DOANH THU ") + monthLabel.toUpper()));
        QVERIFY(month.text.contains(QStringLiteral("Kỳ báo cáo: ") + monthLabel));
        QVERIFY(month.text.contains(QStringLiteral("CHI TIẾT DOANH THU HÀNG NGÀY")));
        QVERIFY(month.text.contains(today.toString(QStringLiteral("dd/MM")) + QStringLiteral(" (3 đơn):")));
        // Exactly one line has this ending, so the days without sales are left out of the
        // breakdown.
        QCOMPARE(month.text.count(QStringLiteral(" đơn):")), 1);

        // The period changed before the load ended: nothing prints, the failure shows.
        // Pressed back to back, before any answer can arrive.
        tab->periodBar()->previousButton()->click();
        // click() runs the handlers directly without going through the event loop. The print
        // request is therefore waiting for last month's load when the third click moves on to the
        // month before it, and the wait ends in a failure.
        tab->printButton()->click();
        tab->periodBar()->previousButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(SnackBar::current(m_screen.get()) != nullptr, kWait);
        QCOMPARE(SnackBar::current(m_screen.get())->text(), QStringLiteral("In báo cáo thất bại. Hãy chụp lại báo chủ app."));
        QVERIFY(settled(tab));
        // Still the two documents from before: the abandoned request reached no dialog.
        QCOMPARE(dialog->shown.size(), 2);

        // An empty month: every amount 0 đ and no cashier.
        PRESS(tab->printButton());
        // The bar now stands two months back, after the month pill and two steps.
        // aLongProductNameGivesWay writes an order into that same month, so it has to stay
        // declared after this test; otherwise the amounts below would not be 0.
        QTRY_COMPARE_WITH_TIMEOUT(dialog->shown.size(), 3, kWait);
        const PrintedReport empty(dialog->shown.at(2).second, QStringLiteral("report_pdf_empty_month"));
        QVERIFY(empty.text.contains(QStringLiteral("Chưa có thông tin nhân viên")));
        QVERIFY(empty.text.contains(QStringLiteral("0 đơn")));
        // The lookahead keeps counts of orders out: in "0 đơn" the đ begins the word "đơn", while
        // in "0 đ" it is the currency sign.
        const QRegularExpression amount(QStringLiteral("([0-9.]+) đ(?!ơn)"));
        int amounts = 0;
        // Each match must have captured "0", and the loop counts the matches as it goes. The count
        // is compared afterwards, because a report with no amounts at all would otherwise pass
        // this loop.
        for (QRegularExpressionMatchIterator it = amount.globalMatch(empty.text); it.hasNext(); ++amounts) QCOMPARE(it.next().captured(1), QStringLiteral("0"));
        QCOMPARE(amounts, 5);
        QVERIFY(!empty.text.contains(QStringLiteral(" đơn):")));
    }

    // Without its fonts the report is not made: the log line and the snack bar, no dialog.
    void thePrintedReportWithoutFonts() {
        // Shows that a failure while the report is being made ends in a snack bar and does not
        // reach the dialog.
        auto dialog = std::make_shared<FakePrintDialog>();
        m_device->container().set(printDialogProvider, std::shared_ptr<PdfPrintDialog>(dialog));
        // Earlier tests have already printed with the real fonts, so the shared state is reset
        // before the failing source is put in.
        BillFonts::resetForTests();
        // A font source has two ways to deliver, a plain call and a task, and both fail here. The
        // second lambda has no co_await or co_return, so it is an ordinary function that throws
        // when called, not when its task is awaited.
        BillFonts::setSource(PdfFontSource{[](const QString &) -> QByteArray { throw AppException(QStringLiteral("no font")); },
                                           [](QString) -> QCoro::Task<QByteArray> { throw AppException(QStringLiteral("no font")); }});
        RevenueTab *tab = m_screen->revenueTab();
        QVERIFY(settled(tab));
        PRESS(tab->printButton());
        QTRY_VERIFY_WITH_TIMEOUT(SnackBar::current(m_screen.get()) != nullptr, kWait);
        QVERIFY(dialog->shown.isEmpty());
        // The font state is shared by the whole program and not held by the screen, so cleanup()
        // does not reset it. Reports printed by later tests must not meet the failing source.
        BillFonts::resetForTests();
    }

    // Week, then month at once: only the month's figures are stored, whichever answer comes last.
    void twoSelectionsInARowStoreTheSecond() {
        RevenueTab *tab = m_screen->revenueTab();
        QVERIFY(settled(tab));
        // The generation goes up by one with each selection. Two presses in a row therefore give
        // before + 2, although only the later one may store its answer.
        const int before = tab->generation();
        PRESS(tab->periodBar()->pill(ReportPeriod::week));
        PRESS(tab->periodBar()->pill(ReportPeriod::month));
        QCOMPARE(tab->generation(), before + 2);
        QVERIFY(tab->isLoading());
        QVERIFY(settled(tab));
        // The size tells whose answer was stored: a week would leave 7 days, a month at least 28.
        QCOMPARE(tab->daily().size(), QDate::currentDate().daysInMonth());
    }

    // The pill already selected loads again; the bills tab keeps its day bar for a day only.
    void theSelectedPillReloadsAndTheBillsTabHidesItsArrows() {
        RevenueTab *tab = m_screen->revenueTab();
        QVERIFY(settled(tab));
        const int before = tab->generation();
        PRESS(tab->periodBar()->pill(ReportPeriod::today));
        // Pressing the selected pill changes nothing in the selection, so the higher generation is
        // the sign that a new load was started.
        QCOMPARE(tab->generation(), before + 1);
        QVERIFY(settled(tab));

        // Index 7 is the bills tab. A tab is made when it is first shown, so it is selected before
        // it is asked for.
        m_screen->tabs()->setCurrentIndex(7);
        EinvoiceReportTab *bills = m_screen->billsTab();
        QVERIFY(bills->dayBar()->previousButton()->isVisible());
        PRESS(bills->dayBar()->previousButton());
        const QDate yesterday = Clock::nowLocal().date().addDays(-1);
        // The range is in milliseconds since the epoch and starts at local midnight of the chosen
        // day.
        QCOMPARE(bills->range().first, yesterday.startOfDay().toMSecsSinceEpoch());
        PRESS(bills->pill(EinvoiceReportTab::Period::week));
        QVERIFY(!bills->dayBar()->previousButton()->isVisible());
        // Adding 1 - dayOfWeek() goes back to Monday: on a Thursday that is 1 - 4 = -3 days, on a
        // Monday 0.
        const QDate monday = Clock::nowLocal().date().addDays(1 - Clock::nowLocal().date().dayOfWeek());
        // The end is midnight of the next Monday. It is taken with startOfDay() and not by adding
        // seven times 24 hours, so a change of clocks within the week does not shift it.
        QCOMPARE(bills->range(), std::make_pair(monday.startOfDay().toMSecsSinceEpoch(), monday.addDays(7).startOfDay().toMSecsSinceEpoch()));
        PRESS(bills->pill(EinvoiceReportTab::Period::today));
        QVERIFY(bills->dayBar()->previousButton()->isVisible());
        // The day chosen with the arrow survives the visit to the week: the pill returns to
        // yesterday and not to the current day.
        QCOMPARE(bills->range().first, yesterday.startOfDay().toMSecsSinceEpoch());
        QVERIFY(!saveScreen(m_screen.get(), QStringLiteral("report_bills_day_back")).isEmpty());
    }

    // The header and the side panel: today's sales, the cash book's day, the month so far and today's
    // cancellations; the panel only above 700 pixels, the chain button only for the owner.
    void theHeaderAndSidePanel() {
        // The month's figures and the refresh end separately, so both have to be over before the
        // header is read.
        QVERIFY(QTest::qWaitFor([&] { return m_screen->monthLoaded() && !m_screen->isRefreshing(); }, kWait));
        QCOMPARE(m_screen->shownText(QStringLiteral("hero:today")), QStringLiteral("105.000 đ"));
        QCOMPARE(m_screen->shownText(QStringLiteral("heroCaption:today")), QStringLiteral("3 đơn"));
        QCOMPARE(m_screen->shownText(QStringLiteral("heroLabel:month")), QStringLiteral("Tháng ") + QString::number(QDate::currentDate().month()));
        QCOMPARE(m_screen->shownText(QStringLiteral("hero:month")), QStringLiteral("105.000 đ"));
        // 105000 / 3 orders = 35000.
        QCOMPARE(m_screen->shownText(QStringLiteral("stat:TB/đơn")), QStringLiteral("35.000 đ"));
        QCOMPARE(m_screen->shownText(QStringLiteral("stat:Chi phí")), QStringLiteral("0 đ"));
        // No expense is seeded, so the profit equals the income of 105000 and the margin in the
        // panel is 100 percent. A test placed before this one must not book expenses in the
        // current month.
        QCOMPARE(m_screen->shownText(QStringLiteral("stat:Lợi nhuận")), QStringLiteral("105.000 đ"));
        QCOMPARE(m_screen->refreshButton()->text(), QStringLiteral("⟳"));
        // For a session that is not the owner's the button is not made at all, so the pointer is
        // null and not merely hidden.
        QVERIFY(!m_screen->chainButton());
        QVERIFY(m_screen->rightPanel()->isVisible());
        QCOMPARE(m_screen->rightPanel()->width(), 280);
        QCOMPARE(m_screen->shownText(QStringLiteral("panel:Số đơn")), QStringLiteral("3"));
        QCOMPARE(m_screen->shownText(QStringLiteral("panel:Biên LN")), QStringLiteral("100,0%"));
        QCOMPARE(m_screen->shownText(QStringLiteral("panel:Doanh thu lũy kế")), QStringLiteral("105.000 đ"));
        QVERIFY(QTest::qWaitFor([&] { return !m_screen->shownText(QStringLiteral("panel:Hôm nay")).isEmpty(); }, kWait));
        QVERIFY(!saveScreen(m_screen.get(), QStringLiteral("report_shell_1000")).isEmpty());

        // The two sizes lie on both sides of the limit: at 701 the panel shows and the tabs
        // stretch over the bar, at 700 neither does.
        m_screen->resize(701, 760);
        QVERIFY(m_screen->rightPanel()->isVisible());
        QVERIFY(m_screen->tabs()->tabBar()->expanding());
        QVERIFY(!saveScreen(m_screen.get(), QStringLiteral("report_shell_701")).isEmpty());
        m_screen->resize(700, 760);
        QVERIFY(!m_screen->rightPanel()->isVisible());
        QVERIFY(!m_screen->tabs()->tabBar()->expanding());
        QVERIFY(!saveScreen(m_screen.get(), QStringLiteral("report_shell_700")).isEmpty());

        // The refresh shows the hourglass while its fetches run, and the figures stay.
        PRESS(m_screen->refreshButton());
        // Read before anything waits, because the symbol changes back when the fetches have ended.
        QCOMPARE(m_screen->refreshButton()->text(), QStringLiteral("⏳"));
        QCOMPARE(m_screen->shownText(QStringLiteral("hero:month")), QStringLiteral("105.000 đ"));
        QVERIFY(QTest::qWaitFor([&] { return !m_screen->isRefreshing(); }, kWait));
        QCOMPARE(m_screen->refreshButton()->text(), QStringLiteral("⟳"));
    }

    // On a 1366×768 till the navy header scrolls away with the tab's content and the tab bar
    // stays on top; scrolling back up at the top brings it again. A sideways swipe changes tab.
    void theHeaderScrollsAwayAndTheTabsSwipe() {
        // Follows the header by its offset, which runs from 0 when fully shown to headerHeight()
        // when fully gone. Scrolling down uses up the header first and then the content; scrolling
        // up takes them in the reverse order.
        m_screen->resize(1366, 768);
        RevenueTab *tab = m_screen->revenueTab();
        QVERIFY(settled(tab));
        QTest::qWait(50);
        const int full = m_screen->headerHeight();
        QVERIFY2(full > 150, qPrintable(QString::number(full)));
        QCOMPARE(m_screen->headerOffset(), 0);
        // mapTo gives the position within the screen: the tabs start right below the header while
        // it is fully shown, and at 0 once it is gone.
        QCOMPARE(m_screen->tabs()->mapTo(m_screen.get(), QPoint()).y(), full);
        QWidget *viewport = tab->scrollArea()->viewport();
        // Sends one wheel step at the middle of the tab's viewport. A delta of 120 is one notch,
        // negative for down. sendEvent delivers it before returning, and the events handled
        // afterwards let the layout follow before the next check.
        const auto wheel = [&](int dy) {
            const QPoint at(viewport->width() / 2, viewport->height() / 2);
            QWheelEvent e(QPointF(at), QPointF(viewport->mapToGlobal(at)), QPoint(), QPoint(0, dy), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
            QApplication::sendEvent(viewport, &e);
            QCoreApplication::processEvents();
        };
        wheel(-120);
        QVERIFY(m_screen->headerOffset() > 0);
        QCOMPARE(tab->scrollArea()->verticalScrollBar()->value(), 0);  // the header goes first
        // The number of steps is capped, so a header that stops moving fails the next check
        // instead of looping for ever.
        for (int i = 0; i < 20 && m_screen->headerOffset() < full; ++i) wheel(-120);
        QCOMPARE(m_screen->headerOffset(), full);
        QCOMPARE(m_screen->tabs()->mapTo(m_screen.get(), QPoint()).y(), 0);
        QVERIFY(m_screen->tabs()->tabBar()->isVisible());
        QVERIFY(!saveScreen(m_screen.get(), QStringLiteral("report_header_scrolled_1366x768")).isEmpty());
        // Up: the content to its top, then the header back.
        for (int i = 0; i < 40 && m_screen->headerOffset() > 0; ++i) wheel(120);
        QCOMPARE(tab->scrollArea()->verticalScrollBar()->value(), 0);
        QCOMPARE(m_screen->headerOffset(), 0);
        QCOMPARE(m_screen->tabs()->mapTo(m_screen.get(), QPoint()).y(), full);

        // The pills share their row equally.
        const int pill = tab->periodBar()->pill(ReportPeriod::today)->width();
        // (a pixel of rounding apart at most)
        QVERIFY(std::abs(tab->periodBar()->pill(ReportPeriod::week)->width() - pill) <= 1);
        QVERIFY(std::abs(tab->periodBar()->pill(ReportPeriod::month)->width() - pill) <= 1);
        // Equal widths alone would also hold for three narrow pills, so this makes sure that they
        // really fill the row.
        QVERIFY(pill > 200);

        QLabel *summary = nullptr;
        // The text is matched only on labels that are visible, because the swipe below starts from
        // the label's place on the screen.
        for (QLabel *l : tab->findChildren<QLabel *>())
            if (l->text().contains(QStringLiteral("Tóm tắt kỳ này")) && l->isVisible()) summary = l;
        QVERIFY(summary);
        const QPoint start = summary->mapTo(viewport, summary->rect().center());
        // To the left goes to the next tab. The start is over a label inside the scrolled content,
        // so the gesture has to work above child widgets too.
        swipeAcross(viewport, start, -200);
        QCOMPARE(m_screen->tabs()->currentIndex(), 1);
        ReportTabBase *products = m_screen->tab(1);
        QVERIFY(products);
        QVERIFY(settled(products));
        QWidget *second = products->scrollArea()->viewport();
        // Begins near the lower edge of the second tab and goes to the right, which leads back to
        // the first one.
        swipeAcross(second, QPoint(second->width() / 2, second->height() - 20), 200);
        QCOMPARE(m_screen->tabs()->currentIndex(), 0);
        // A short sideways move is no swipe.
        swipeAcross(viewport, start, -30);
        QCOMPARE(m_screen->tabs()->currentIndex(), 0);
    }

    // A tap above a short bar, in its column, selects it; a column without revenue does not react.
    void aTapAboveASmallBarSelectsIt() {
        // Uses a chart on its own, without a tab or loaded data, so that the bar heights are
        // known.
        RevenueChart chart;
        chart.resize(700, 300);
        // The second bar has 20000 against 2000000, a hundredth of the first, so it is only a thin
        // strip that a finger would miss. The third has no orders and no revenue and stands for a
        // day that must not react.
        chart.setPoints({{QStringLiteral("T2"), QStringLiteral("T2"), 9, 2000000}, {QStringLiteral("T3"), QStringLiteral("T3"), 1, 20000},
                         {QStringLiteral("T4"), QStringLiteral("T4"), 0, 0}},
                        std::nullopt, 230);
        chart.show();
        QVERIFY(QTest::qWaitForWindowExposed(&chart));
        QTest::qWait(400);  // the bars rise
        // The chart reports a tap through this signal. The size of the spy grows by one for each
        // accepted tap and stays the same for an ignored one.
        QSignalSpy taps(&chart, &RevenueChart::barTapped);
        QWidget *viewport = chart.view()->viewport();
        QVERIFY(chart.columnTop(1).y() < chart.barCentre(1).y() - 60);  // well above the bar itself
        QTest::mouseClick(viewport, Qt::LeftButton, {}, chart.columnTop(1));
        QCOMPARE(taps.size(), 1);
        // The signal's argument is the index of the column, counted from 0.
        QCOMPARE(taps.at(0).at(0).toInt(), 1);
        QTest::mouseClick(viewport, Qt::LeftButton, {}, chart.barCentre(0));
        QCOMPARE(taps.size(), 2);
        QCOMPARE(taps.at(1).at(0).toInt(), 0);
        QTest::mouseClick(viewport, Qt::LeftButton, {}, chart.columnTop(2));
        QCOMPARE(taps.size(), 2);
        QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(viewport->width() / 2, 1));  // above the plot
        QCOMPARE(taps.size(), 2);
        // The selected bar is passed in by the caller as the second argument. Setting the same
        // points with bar 1 must therefore bring up its tooltip.
        chart.setPoints(chart.points(), 1, 230);
        QVERIFY(!chart.tooltip()->isHidden());
        QVERIFY(!saveScreen(&chart, QStringLiteral("report_revenue_small_bar_selected")).isEmpty());
    }

    // The session is held by the shared container, so it is saved, changed to an owner's and put
    // back at the end for the tests that follow.
    void theOwnerHasTheChainButton() {
        SessionNotifier &session = m_device->container().notifier(sessionProvider);
        const std::optional<SessionData> before = m_device->container().read(sessionProvider);
        SessionData owner = before.value_or(SessionData{});
        // A user id already in the session is kept; the made-up one is used only when there is
        // none.
        owner.userId = owner.userId.isEmpty() ? QStringLiteral("u1") : owner.userId;
        owner.storeId = m_store.id;
        owner.isOwner = true;
        session.setSession(owner);
        // A second screen is made after the session was changed, because the one from init() was
        // built for the earlier session.
        ReportScreen screen(m_device->container());
        screen.resize(1000, 760);
        screen.show();
        QVERIFY(screen.chainButton());
        QCOMPARE(screen.chainButton()->toolTip(), QStringLiteral("Báo cáo chuỗi cửa hàng"));
        QVERIFY(!saveScreen(&screen, QStringLiteral("report_shell_owner")).isEmpty());
        if (before) session.setSession(*before);
    }

    void theProductTabFiltersByCategory() {
        // The tab has to be shown before it is asked for, as tabs are created on first display.
        m_screen->tabs()->setCurrentIndex(1);
        ProductTab *tab = m_screen->productTab();
        QVERIFY(settled(tab));
        QCOMPARE(tab->categories(), (QStringList{QStringLiteral("Cà phê"), QStringLiteral("Trà")}));
        QCOMPARE(tab->topProducts().size(), 2);
        QCOMPARE(tab->topProducts().first().productName, QStringLiteral("Cà phê sữa"));
        // Two coffees at 30000 make 60000, ahead of the single tea at 45000, so the list is
        // ordered by what was sold and not by price.
        QCOMPARE(tab->topProducts().first().totalRevenue, 60000);
        QVERIFY(!saveScreen(m_screen.get(), QStringLiteral("report_products_day")).isEmpty());

        QAbstractButton *teaChip = nullptr;
        // All the chips share one object name, so the right one is picked by its text.
        for (QAbstractButton *b : tab->findChildren<QAbstractButton *>(QStringLiteral("categoryChip")))
            if (b->text() == QStringLiteral("Trà")) teaChip = b;
        PRESS(teaChip);
        QVERIFY(settled(tab));
        QCOMPARE(tab->selectedCategory(), std::optional<QString>(QStringLiteral("Trà")));
        // The filter applies to the best sellers; the coffee leaves the list and tea moves up to
        // the first rank with its medal.
        QCOMPARE(tab->topProducts().size(), 1);
        QCOMPARE(tab->topProducts().first().productName, QStringLiteral("Trà đào"));

        QVERIFY(!saveScreen(m_screen.get(), QStringLiteral("report_products_tea")).isEmpty());
        QCOMPARE(tab->findChildren<QLabel *>(QStringLiteral("rankBadge")).size(), 1);
        QVERIFY(tab->findChild<QLabel *>(QStringLiteral("rankBadge"))->property("medal").toBool());
        // The average for each portion: 45000 over a quantity of 1.
        QCOMPARE(tab->findChild<QLabel *>(QStringLiteral("rankAverage"))->text(), QStringLiteral("TB 45.000 đ/phần"));

        // A pill starts on every category.
        PRESS(tab->periodBar()->pill(ReportPeriod::month));
        QVERIFY(settled(tab));
        // No value means every category, so the filter set on tea has been dropped by the new
        // period.
        QCOMPARE(tab->selectedCategory(), std::nullopt);
        QCOMPARE(tab->topProducts().size(), 2);
        // Last month sold nothing: no categories, the empty state.
        PRESS(tab->periodBar()->previousButton());
        QVERIFY(settled(tab));
        QVERIFY(tab->categories().isEmpty());
        QVERIFY(tab->topProducts().isEmpty());
        QVERIFY(tab->findChildren<QAbstractButton *>(QStringLiteral("categoryChip")).isEmpty());
        QCOMPARE(tab->findChild<QLabel *>(QStringLiteral("emptyMessage"))->text(), QStringLiteral("Chưa có đơn hàng nào kỳ này"));
        PRESS(tab->periodBar()->pill(ReportPeriod::week));
        QVERIFY(settled(tab));
        QVERIFY(!saveScreen(m_screen.get(), QStringLiteral("report_products_week")).isEmpty());
    }

    // A long product name is cut with "…" on its one line and leaves the amount in the card.
    void aLongProductNameGivesWay() {
        const QString name = QStringLiteral("Cà phê muối kem phô mai trân châu đường đen size lớn đặc biệt của quán");
        // Two months back on purpose. Today's and last month's figures are checked by other tests,
        // and last month has to stay empty for them.
        const QDate first = QDate::currentDate().addMonths(-2);
        // The 10th at noon exists in every month and lies far from both ends, so no time zone can
        // move the order into a neighbouring month.
        const QString at = QDate(first.year(), first.month(), 10).startOfDay().addSecs(12 * 3600).toUTC().toString(Qt::ISODateWithMs);
        m_db->exec("SELECT set_config('app.server_write', 'on', false)");
        // Written directly and not through sale(), which only books orders of today. There is no
        // cash book entry, so the finance figures stay as they are.
        const QString id = text("INSERT INTO orders (store_id, status, total, total_amount, payment_method, created_at) "
                                "VALUES ($1, 'completed', 1234500, 1234500, 'cash', $2::timestamptz) RETURNING id::text",
                                {m_store.id, at});
        const QString product = text("INSERT INTO products (store_id, name, sell_price, category) VALUES ($1, $2, 1234500, 'Cà phê')"
                                     " RETURNING id::text",
                                     {m_store.id, name});
        m_db->exec("INSERT INTO order_items (order_id, store_id, product_id, product_name, quantity, subtotal) VALUES ($1, $2, $3, $4, 1, 1234500)",
                   {id, m_store.id, product, name});
        m_db->exec("SELECT set_config('app.server_write', '', false)");
        m_screen->resize(420, 760);
        m_screen->tabs()->setCurrentIndex(1);
        ProductTab *tab = m_screen->productTab();
        QVERIFY(settled(tab));
        PRESS(tab->periodBar()->pill(ReportPeriod::month));
        QVERIFY(settled(tab));
        // Two steps back from the current month reach the order above. Each step waits for its
        // load before the next press.
        for (int i = 0; i < 2; ++i) {
            PRESS(tab->periodBar()->previousButton());
            QVERIFY(settled(tab));
        }
        QCOMPARE(tab->topProducts().size(), 1);
        QTest::qWait(50);
        auto *shownName = tab->findChild<ElidedLabel *>(QStringLiteral("rankName"));
        QVERIFY(shownName);
        // fullText() keeps the whole name while text() is what is drawn, so the cut changes only
        // the display.
        QCOMPARE(shownName->fullText(), name);
        QVERIFY2(shownName->text().endsWith(QChar(0x2026)), qPrintable(shownName->text()));
        QLabel *amount = tab->findChild<QLabel *>(QStringLiteral("rankRevenue"));
        QWidget *card = amount->parentWidget();
        // The right edge of the amount, in the card's coordinates, must not pass the card's own
        // width.
        QVERIFY(amount->mapTo(card, QPoint(amount->width(), 0)).x() <= card->width());
        // The visible region is what remains after clipping by the parent widgets. If it is as
        // wide as the label, no part of the amount is cut off.
        QVERIFY(amount->visibleRegion().boundingRect().width() == amount->width());
        QVERIFY(!saveScreen(m_screen.get(), QStringLiteral("report_products_long_name_420")).isEmpty());
    }

    // The home screen's block: today's figures of the same statistics, and a cancellation.
    void theHomeBlockShowsTodaysFigures() {
        // Begins the chain of steps. theStockAndCancellationTabs names this test as the one before
        // it, because it counts the cancellation written here.
        FIRST_STEP(m_steps);
        m_db->exec("INSERT INTO void_audit_logs (store_id, void_type, reference_id, label, amount) "
                   "VALUES ($1, 'cancel_table', 'x', 'Bàn 5', 30000)", {m_store.id});
        // The report screen's panel already holds today's cancellations; a new one is read afresh.
        m_device->container().invalidate(todayVoidStatsProvider);
        DashboardTodayBlock block(m_device->container());
        block.resize(420, 260);
        block.show();
        // The cancellation count is the value waited for, since it shows that the fresh read has
        // arrived. Exactly one is expected, so no test declared earlier may write a cancellation
        // of today.
        QVERIFY(QTest::qWaitFor([&] { return block.valueOf(QStringLiteral("Huỷ bàn / bill")) == QStringLiteral("1 lượt"); }, kWait));
        QCOMPARE(block.valueOf(QStringLiteral("Số đơn")), QStringLiteral("3"));
        QCOMPARE(block.valueOf(QStringLiteral("Giá TB / đơn")), fmtMoney(35000));
        QCOMPARE(block.valueOf(QStringLiteral("Khách hôm nay")), QStringLiteral("0"));
        QCOMPARE(block.valueOf(QStringLiteral("Tồn kho")), QStringLiteral("Ổn định"));
        QVERIFY(!saveScreen(&block, QStringLiteral("dashboard_today_block")).isEmpty());
    }

    // The stock tab sums the month's vouchers, a cancelled one too; the cancellation tab lists the day's log.
    void theStockAndCancellationTabs() {
        // Needs the "Bàn 5" row of the home block's test: the cancellation tab must list exactly
        // that one entry.
        STEP_AFTER(m_steps, theHomeBlockShowsTodaysFigures);
        m_db->exec("SELECT set_config('app.server_write', 'on', false)");
        const QString at = QDate::currentDate().startOfDay().addSecs(600).toUTC().toString(Qt::ISODateWithMs);
        // The half unit in the total makes sure that fractions survive the sum and are not rounded
        // to whole amounts.
        const QString a = text("INSERT INTO purchase_orders (store_id, po_number, total_amount, created_at) VALUES ($1, 'PN-1', 150000.5, $2) "
                               "RETURNING id::text", {m_store.id, at});
        const QString b = text("INSERT INTO purchase_orders (store_id, po_number, status, total_amount, created_at) "
                               "VALUES ($1, 'PN-2', 'cancelled', 40000, $2) RETURNING id::text", {m_store.id, at});
        // The numbers travel as text and are cast by the database, so 2.5 and 100000.5 reach it as
        // exact decimals and never as floating point.
        for (const auto &[po, name, qty, cost] : QList<std::tuple<QString, QString, QString, QString>>{
                 {a, "Sữa đặc", "2.5", "100000.5"}, {a, "Đường", "10", "50000"}, {b, "Sữa đặc", "1", "40000"}})
            m_db->exec("INSERT INTO purchase_items (po_id, product_name, quantity, subtotal) VALUES ($1, $2, $3::numeric, $4::numeric)",
                       {po, name, qty, cost});
        m_db->exec("SELECT set_config('app.server_write', '', false)");
        m_screen->tabs()->setCurrentIndex(3);
        auto *kho = qobject_cast<KhoTab *>(m_screen->tab(3));
        QVERIFY(kho);
        // The tab first finds out whether its module is on, and the presses below make sense only
        // after that.
        QTRY_VERIFY_WITH_TIMEOUT(kho->moduleOn(), kWait);
        // Month is where this tab starts, so going by way of today gives a real change of
        // selection. The second press follows before the first load has to be over, and the
        // month's figures must win.
        PRESS(kho->periodBar()->pill(ReportPeriod::today));
        PRESS(kho->periodBar()->pill(ReportPeriod::month));
        QVERIFY(settled(kho));
        QCOMPARE(kho->poCount(), 2);
        // Units are millionths: 150000.5 + 40000 = 190000.5, times 1000000 gives 190000500000. The
        // cancelled voucher is part of the sum.
        QCOMPARE(kho->totalImport(), Decimal::fromUnits(190'000'500'000));
        QCOMPARE(kho->topItems().size(), 2);
        // Ordered by cost and not by quantity: the first item cost 100000.5 + 40000 = 140000.5,
        // the other 50000 although its quantity of 10 is higher.
        QCOMPARE(kho->topItems().first().name, QStringLiteral("Sữa đặc"));
        // 2.5 from the first voucher and 1 from the cancelled one make 3.5, which is 3500000
        // units.
        QCOMPARE(kho->topItems().first().qty, Decimal::fromUnits(3'500'000));
        QVERIFY(!kho->error());
        QVERIFY(!saveScreen(m_screen.get(), QStringLiteral("report_stock_month")).isEmpty());

        m_screen->tabs()->setCurrentIndex(4);
        auto *voids = qobject_cast<VoidAuditTab *>(m_screen->tab(4));
        QVERIFY(voids && settled(voids));
        QCOMPARE(voids->rows().size(), 1);
        QCOMPARE(voids->rows().first().toObject().value("label").toString(), QStringLiteral("Bàn 5"));
        PRESS(voids->periodBar()->previousButton());
        QVERIFY(settled(voids));
        QVERIFY(voids->rows().isEmpty());
        QVERIFY(!saveScreen(m_screen.get(), QStringLiteral("report_cancellations_yesterday")).isEmpty());
    }

    // A cancellation of three lines opens its dialog; the writers' subtotal gives each line's amount.
    void aCancellationOpensItsLines() {
        // The log entry holds its lines as JSON. The subtotals 50000 + 30000 + 15000 add up to the
        // amount of 95000, and the table name and the reason are long enough to be cut on a narrow
        // window.
        m_db->exec("INSERT INTO void_audit_logs (store_id, void_type, reference_id, label, requested_by_name, approved_by_name, reason, "
                   "amount, details_json) VALUES ($1, 'void_item', 'y', 'Bàn 2 · khu sân vườn tầng hai phía sau quầy pha chế', 'Lan', 'Chủ Hoa',"
                   " 'Khách đổi món vì món ra chậm hơn bốn mươi phút, bàn bên cạnh đã ăn xong mà món của khách vẫn chưa lên, quản lý"
                   " đồng ý huỷ và tặng khách một phần bánh flan', 95000, $2)",
                   {m_store.id, QStringLiteral(R"([{"product_name":"Cà phê sữa","quantity":2,"subtotal":50000},)"
                                               R"({"product_name":"Trà đào","quantity":1,"subtotal":30000,"deducted_as_loss":true},)"
                                               R"({"product_name":"Bánh flan","quantity":1,"subtotal":15000}])")});
        m_screen->tabs()->setCurrentIndex(4);
        auto *voids = qobject_cast<VoidAuditTab *>(m_screen->tab(4));
        QVERIFY(voids && settled(voids));
        QCOMPARE(voids->findChild<QLabel *>(QStringLiteral("voidCaption"))->text(), QStringLiteral("Tổng thất thoát do huỷ hôm nay"));
        // Only the entry with lines counts as a detail card. Entries logged without details_json,
        // like those of the home block's test, are not among them.
        QCOMPARE(voids->detailCards().size(), 1);
        QVERIFY(m_screen->rightPanel()->isVisible());
        QVERIFY(!saveScreen(m_screen.get(), QStringLiteral("report_cancellations_day")).isEmpty());
        // On a narrow window the long table name ends with "…" and the amount keeps its place.
        m_screen->resize(420, 760);
        QTest::qWait(50);
        auto *name = voids->detailCards().first()->findChild<ElidedLabel *>(QStringLiteral("voidLabel"));
        QVERIFY(name);
        QCOMPARE(name->fullText(), QStringLiteral("Bàn 2 · khu sân vườn tầng hai phía sau quầy pha chế"));
        QVERIFY2(name->text().endsWith(QChar(0x2026)), qPrintable(name->text()));
        QWidget *card = voids->detailCards().first();
        for (QLabel *l : card->findChildren<QLabel *>())
            if (l->text() == QStringLiteral("95.000 đ")) QVERIFY(l->mapTo(card, QPoint(l->width(), 0)).x() <= card->width());
        // The long reason keeps to two lines and ends with "…".
        QLabel *reason = card->findChild<QLabel *>(QStringLiteral("voidReason"));
        QVERIFY(reason);
        // The reason is rich text in italics, so the "…" stands before the closing tag and not at
        // the very end of the string.
        QVERIFY2(reason->text().endsWith(QString(QChar(0x2026)) + "</i>"), qPrintable(reason->text()));
        // Two lines of the label's font plus 6 pixels of slack for its margins.
        QVERIFY2(reason->height() <= 2 * reason->fontMetrics().lineSpacing() + 6, qPrintable(QString::number(reason->height())));
        QVERIFY(!saveScreen(m_screen.get(), QStringLiteral("report_cancellations_long_name_420")).isEmpty());
        m_screen->resize(1000, 760);
        QTest::qWait(50);
        PRESS(voids->detailCards().first());
        // The dialog is created after the press, so the search is repeated until it is found and
        // visible. The assignment inside the condition keeps the pointer for the checks below.
        VoidDetailsDialog *dialog = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return (dialog = voids->findChild<VoidDetailsDialog *>()) && dialog->isVisible(); }, kWait));
        QCOMPARE(dialog->findChildren<QWidget *>(QStringLiteral("voidLine")).size(), 3);
        QStringList amounts;
        for (QLabel *l : dialog->findChildren<QLabel *>(QStringLiteral("lineAmount"))) amounts << l->text();
        // The first line has a quantity of 2 and a subtotal of 50000, and it shows 50.000 đ: the
        // subtotal already covers the whole line and is not multiplied again.
        QCOMPARE(amounts, (QStringList{"50.000 đ", "30.000 đ", "15.000 đ"}));
        QVERIFY(!saveScreen(dialog, QStringLiteral("report_cancellation_dialog")).isEmpty());
        PRESS(dialog->findChild<QAbstractButton *>(QStringLiteral("closeDialog")));
        // Waits until the dialog is no longer a child of the tab, which means deleted and not just
        // hidden.
        QTRY_VERIFY_WITH_TIMEOUT(!voids->findChild<VoidDetailsDialog *>(), kWait);
    }

    // Pulling the log down from its top reads it again: a cancellation written meanwhile shows,
    // and the indicator stays until that read has ended. The period controls scroll with the log.
    void pullingTheCancellationsReloadsThem() {
        m_screen->tabs()->setCurrentIndex(4);
        auto *voids = qobject_cast<VoidAuditTab *>(m_screen->tab(4));
        QVERIFY(voids && settled(voids));
        QVERIFY(voids->scrollArea()->widget()->isAncestorOf(voids->periodBar()));
        // Earlier tests leave their own entries in the log, so the checks compare with this count
        // and not with a fixed number.
        const qsizetype before = voids->rows().size();
        m_db->exec("INSERT INTO void_audit_logs (store_id, void_type, reference_id, label, requested_by_name, approved_by_name, reason, amount) "
                   "VALUES ($1, 'cancel_table', 'z', 'Bàn 9', 'Lan', 'Chủ Hoa', 'Khách về', 120000)",
                   {m_store.id});
        // Writing to the database alone does not change the tab; the new entry may appear only
        // through the pull.
        QCOMPARE(voids->rows().size(), before);
        settlePendingEvents();
        pullDown(voids->scrollArea(), QPoint(voids->scrollArea()->width() / 2, 20), 140);
        // Checked right after the gesture, while the read is still under way: the tab's loading
        // state and the indicator have to begin together and, further down, end together.
        QVERIFY(voids->isLoading());
        QVERIFY(voids->pullToRefresh()->isRefreshing());
        QVERIFY(settled(voids));
        QVERIFY(!voids->pullToRefresh()->isRefreshing());
        QCOMPARE(voids->rows().size(), before + 1);
        // The newest entry comes first.
        QCOMPARE(voids->rows().first().toObject().value("label").toString(), QStringLiteral("Bàn 9"));
        // A pull reads the same period again and does not change the selection.
        QCOMPARE(voids->selection().period, ReportPeriod::today);
        QVERIFY(!saveScreen(m_screen.get(), QStringLiteral("report_cancellations_pulled")).isEmpty());
    }

    // The finance tab hands its selection to the cash book's shared period.
    void theFinanceTabSetsTheCashBookPeriod() {
        m_screen->tabs()->setCurrentIndex(2);
        auto *finance = qobject_cast<FinanceTab *>(m_screen->tab(2));
        QVERIFY(finance);
        // Opening the tab writes its starting selection, the current day, into the shared period.
        // The wait is there because this may happen after the tab is shown.
        QTRY_COMPARE_WITH_TIMEOUT(m_device->container().read(periodProvider).label, QStringLiteral("Hôm nay"), kWait);
        PRESS(finance->periodBar()->pill(ReportPeriod::month));
        // Read directly after the press: the period is set by the press itself and does not wait
        // for the figures.
        const DateRange month = m_device->container().read(periodProvider);
        const QDate first(QDate::currentDate().year(), QDate::currentDate().month(), 1);
        QCOMPARE(month.label, QStringLiteral("Tháng %1/%2").arg(first.month()).arg(first.year()));
        QCOMPARE(month.from, first.startOfDay());
        // The end is the first moment of the next month, so the last day is covered in full.
        QCOMPARE(month.to, first.addMonths(1).startOfDay());
        // The label may not exist until the figures have come, so each try looks it up again and
        // checks it for null before reading its text. 105000 is the income of the three seeded
        // sales.
        QTRY_VERIFY_WITH_TIMEOUT(m_screen->findChild<QLabel *>(QStringLiteral("finStat:Thu nhập")) &&
                                     m_screen->findChild<QLabel *>(QStringLiteral("finStat:Thu nhập"))->text() == fmtVnd(105000),
                                 kWait);
        QVERIFY(!saveScreen(m_screen.get(), QStringLiteral("report_finance_month")).isEmpty());
    }

    // The staff tab sums the month's shifts; someone the staff list lacks shows by id.
    void theStaffTabSumsTheShifts() {
        // A fresh random id is certain to match nobody on the staff list, so the tab has to fall
        // back to showing the id.
        const QString stranger = QUuid::createUuid().toString(QUuid::WithoutBraces);
        // The shift runs from 00:01 for 5400 seconds, to 01:31 local time, and so lies within the
        // current day.
        const QDateTime start = QDate::currentDate().startOfDay().addSecs(60);
        m_db->exec("INSERT INTO staff_shifts (user_id, store_id, clock_in, clock_out, is_late) VALUES ($1, $2, $3, $4, true)",
                   {stranger, m_store.id, start.toUTC().toString(Qt::ISODate), start.addSecs(5400).toUTC().toString(Qt::ISODate)});
        m_screen->tabs()->setCurrentIndex(5);
        auto *staff = qobject_cast<StaffAttendanceTab *>(m_screen->tab(5));
        QVERIFY(staff);
        // This tab starts on the month, so the day is selected first.
        PRESS(staff->periodBar()->pill(ReportPeriod::today));
        QVERIFY(settled(staff));
        QVERIFY2(!staff->error(), qPrintable(staff->error().value_or(QString())));
        QCOMPARE(staff->totalShifts(), 1);
        // 5400 seconds are 1.5 hours, or 1500000 units of a millionth.
        QCOMPARE(staff->totalHours(), Decimal::fromUnits(1'500'000));
        QCOMPARE(staff->lateCount(), 1);
        QCOMPARE(staff->report().rows.size(), 1);
        QCOMPARE(staff->report().rows.first().name, QStringLiteral("Ẩn danh (") + stranger + QStringLiteral(")"));
        QVERIFY(!saveScreen(m_screen.get(), QStringLiteral("report_staff_day")).isEmpty());
    }

    // Without the statistics functions the device sums the rows itself: the same figures.
    void theTabsShowTheSameFiguresWithoutTheFunctions() {
        // The functions stay dropped for the rest of the run, so tests that are to use them must
        // be declared before this one. Each drop is checked, because a signature that did not
        // match would leave the function in place and the fallback untested.
        for (const char *drop : {"DROP FUNCTION public.get_report_stats_for_range_v1(uuid, timestamptz, timestamptz)",
                                 "DROP FUNCTION public.get_daily_revenue_for_range_v1(uuid, timestamptz, timestamptz, text)",
                                 "DROP FUNCTION public.get_top_products_for_range_v1(uuid, timestamptz, timestamptz, text, int)",
                                 "DROP FUNCTION public.get_sold_categories_for_range_v1(uuid, timestamptz, timestamptz)"})
            QVERIFY(m_db->exec(drop).ok);
        RevenueTab *revenue = m_screen->revenueTab();
        QVERIFY(settled(revenue));
        QCOMPARE(revenue->stats().revenue, 105000);
        QCOMPARE(revenue->stats().cashRevenue, 30000);
        QCOMPARE(revenue->stats().transferRevenue, 30000);
        QCOMPARE(revenue->stats().cardRevenue, 45000);
        // sale() writes no cashier, so the whole revenue has to be gathered under this name, just
        // as the server's figures have it.
        QCOMPARE(revenue->stats().cashierRevenue.value(QStringLiteral("Không rõ thu ngân")), 105000);
        QCOMPARE(figureText(QStringLiteral("Doanh thu")), fmtVnd(105000));
        PRESS(revenue->periodBar()->pill(ReportPeriod::month));
        QVERIFY(settled(revenue));
        // The list starts with the 1st at index 0, so on the 17th today's entry is at 16.
        QCOMPARE(revenue->daily().at(Clock::nowLocal().date().day() - 1).revenue, 105000);
        m_screen->tabs()->setCurrentIndex(1);
        ProductTab *products = m_screen->productTab();
        QVERIFY(products && settled(products));
        QCOMPARE(products->categories(), (QStringList{QStringLiteral("Cà phê"), QStringLiteral("Trà")}));
        QCOMPARE(products->topProducts().size(), 2);
        QCOMPARE(products->topProducts().first().totalRevenue, 60000);
    }

    void theScreenHoldsEightTabs() {
        QCOMPARE(m_screen->tabs()->count(), 8);
        for (int i = 0; i < 8; ++i) QCOMPARE(m_screen->tabs()->tabText(i), ReportScreen::tabTitles().at(i));
        // Opening the screen starts the revenue load alone; a tab is made when first shown.
        for (int i = 1; i < 8; ++i) QVERIFY(!m_screen->tabContent(i));
        // Showing each tab once creates it, and only then can its starting selection be read.
        for (int i = 1; i < 8; ++i) m_screen->tabs()->setCurrentIndex(i);
        // Stock and staff start on the month, while finance starts on the current day.
        QCOMPARE(m_screen->tab(3)->selection().period, ReportPeriod::month);
        QCOMPARE(m_screen->tab(5)->selection().period, ReportPeriod::month);
        QCOMPARE(m_screen->tab(2)->selection().period, ReportPeriod::today);
        m_screen->tabs()->setCurrentIndex(7);
        QVERIFY(!saveScreen(m_screen.get(), QStringLiteral("report_bills")).isEmpty());
    }
private:
    // Kept in the test object and not in a test, because it has to remember across tests which
    // steps have run.
    StepChain m_steps{this};
};

// Generates main() with an application object and runs this class. The moc file is included below
// it because a class with Q_OBJECT that is defined in a .cpp file needs its generated code in the
// same unit.
QTEST_MAIN(TestReportScreen)
#include "test_report_screen.moc"
