// The "Tài chính", "Kho" and "Nhân viên" tabs of "Báo cáo", signed in as the owner against the
// local back end: each tab stepping through its periods with the figures the seeded rows give,
// its empty and failed states, and the cash book following the finance tab's period.
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QUuid>
#include <algorithm>
#include <QtTest>

#include "core/clock/clock.h"
#include "core/models/module_config.h"
#include "core/providers/app_providers.h"
#include "core/providers/finance_providers.h"
#include "core/repositories/app_settings_repository.h"
#include "core/utils/money_formatter.h"
#include "modules/finance/screens/finance_screen.h"
#include "screens/report_screen.h"
#include "shared/widgets/elided_label.h"
#include "tests/screens/backend_screen_test.h"
#include "tests/support/http/task_outcome.h"
#include "tests/support/pg/pg_fixture.h"
#include "tests/support/widgets/press.h"
#include "tests/support/widgets/save_screen.h"

namespace {
// Milliseconds, as an upper limit: every wait that takes it ends as soon as its condition holds,
// so the full twenty seconds are spent only on the way to a failure.
constexpr int kWait = 20000;

// Qt writes a UTC time with a trailing Z, so the database reads the same instant whatever time
// zone its session uses. Local day and month boundaries therefore survive the trip into the seeded
// rows.
QString iso(const QDateTime &local) { return local.toUTC().toString(Qt::ISODateWithMs); }

// Collects by object name, in the order findChildren walks the widget tree. The list comparisons
// below rely on that order, so a change in how a tab builds its rows shows up there as well as a
// change of text.
QStringList texts(const QWidget *root, const QString &name) {
    QStringList out;
    for (const QLabel *l : root->findChildren<QLabel *>(name)) out << l->text();
    return out;
}

// Takes the first label of that name. A missing one gives a text that names it, which matches no
// expected value and tells a failed comparison which label was absent.
QString textOf(const QWidget *root, const QString &name) {
    const QLabel *l = root->findChild<QLabel *>(name);
    return l ? l->text() : QStringLiteral("<none: %1>").arg(name);
}

}  // namespace

// One back end and one set of seeded rows serve every test, while init() builds a fresh screen for
// each. The provider container is shared too, so the chosen period, fund and active modules
// outlive a screen; tests that change the period, the modules or a column name put them back
// before they end.
class TestReportTabs : public BackendScreenTest {
    Q_OBJECT

    PgFixture::Store m_store;
    // Built on the device's container and destroyed after each test, ahead of the back end.
    std::unique_ptr<ReportScreen> m_screen;
    // Monday of the week before the last, and of the last.
    QDateTime m_weekA;
    QDateTime m_weekB;
    QString m_stranger;  // clocks in without a staff entry

    // The first value of the result as text. The seeding methods use it with RETURNING to get a
    // new row's id, and take an empty string as a failed insert.
    QString scalar(const QString &sql, const QVariantList &params = {}) const { return m_db->exec(sql, params).scalar().toString(); }
    // Runs the event loop until the tab stops loading, and gives false at the time limit. It
    // returns at once when nothing is loading, so it belongs after the press that starts the load,
    // never before it.
    bool settled(ReportTabBase *tab) const {
        return QTest::qWaitFor([tab] { return !tab->isLoading(); }, kWait);
    }
    // Switches to the tab and lets queued events run before handing it back. Callers cast the
    // result to the tab class they expect and check it, so a changed tab order stops the test
    // there instead of crashing it later.
    ReportTabBase *open(int index) {
        m_screen->tabs()->setCurrentIndex(index);
        settlePendingEvents();
        return m_screen->tab(index);
    }
    // Adds one manual entry to the cash book and tells whether the insert succeeded. The optional
    // category is an id as text; leaving it out stores NULL, which is how the "Khác" expense of
    // the later week comes about.
    bool record(const QString &type, int amount, const QDateTime &at, const QString &fund, const QString &category = {}) {
        return m_db->exec("INSERT INTO finance_records (store_id, type, amount, is_auto, recorded_at, fund_type, category_id) "
                   "VALUES ($1, $2, $3, false, $4::timestamptz, $5, NULLIF($6, '')::uuid)",
                   {m_store.id, type, amount, iso(at), fund, category})
            .ok;
    }
    // Writes the store's module list, given as a JSON array in text form, replacing an earlier one
    // for the same key.
    void setActiveModules(const QString &ids) {
        m_db->exec("INSERT INTO app_settings (store_id, key, value) VALUES ($1, 'module_config_v2', $2) "
                   "ON CONFLICT (store_id, key) DO UPDATE SET value = EXCLUDED.value",
                   {m_store.id, ids});
        // The row was changed behind the application's back, so the provider has to be told to
        // read it again; otherwise an open tab would stay with the modules it already knows.
        m_device->container().invalidate(activeModulesProvider);
    }

    // Two past weeks of the cash book: the week before the last, and the last.
    bool seedFinance() {
        // The only named expense category. Its id goes into two of the three expenses, one in each
        // week.
        const QString stock = scalar("INSERT INTO finance_categories (store_id, name, type) VALUES ($1, 'Nguyên liệu', 'expense') RETURNING id::text",
                                     {m_store.id});
        bool ok = !stock.isEmpty();
        // Nine in the morning on Monday, then one entry a day: 1.000.000 and 500.000 of income,
        // and on Wednesday an expense of 200.000 alone. The week has 1.500.000 of income, and its
        // Wednesday is a loss that follows a day with income.
        const QDateTime monA = m_weekA.addSecs(9 * 3600);
        ok = ok && record("income", 1000000, monA, "bank");
        ok = ok && record("income", 500000, monA.addDays(1), "cash");
        ok = ok && record("expense", 200000, monA.addDays(2), "cash", stock);
        // Income of 900.000 in each fund makes 1.800.000, which is 20 % above the week before.
        // Both expenses are cash, 300.000 together, so choosing the cash fund halves the income
        // and leaves the expenses as they are.
        const QDateTime monB = m_weekB.addSecs(9 * 3600);
        ok = ok && record("income", 900000, monB, "cash");
        ok = ok && record("income", 900000, monB, "bank");
        ok = ok && record("expense", 250000, monB.addSecs(600), "cash", stock);
        // Ten minutes after the expense with a category, so this one without is the newest and has
        // to come first among the statement's expense rows.
        ok = ok && record("expense", 50000, monB.addSecs(1200), "cash");
        return ok;
    }
    // The month's vouchers (one cancelled later), six products on their lines, and the month
    // before's voucher without lines.
    bool seedStock() {
        // One minute past local midnight, so the vouchers fall within today, this week and this
        // month alike. The stock tab's tests count on finding them under each of the three
        // periods.
        const QDateTime today = Clock::nowLocal().date().startOfDay().addSecs(60);
        // The amount equals the sum of its lines: 300.000 + 50.000 + 620.000 + 20.000 = 990.000.
        const QString a = scalar("INSERT INTO purchase_orders (store_id, po_number, total_amount, created_at) VALUES ($1, 'PN-A', 990000, $2) "
                                 "RETURNING id::text", {m_store.id, iso(today)});
        // Again the sum of its lines, 100.000 + 45.000 + 10.000 = 155.000. The cancelled status is
        // there to show that the tab counts such a voucher like the other.
        const QString b = scalar("INSERT INTO purchase_orders (store_id, po_number, status, total_amount, created_at) "
                                 "VALUES ($1, 'PN-B', 'cancelled', 155000, $2) RETURNING id::text", {m_store.id, iso(today)});
        bool ok = !a.isEmpty() && !b.isEmpty();
        // "Sữa đặc" is on both vouchers, so its lines must be added up: 400.000 and a quantity of
        // 3,5. "Đá viên" is the cheapest of six products and must drop out of a list of five. The
        // long coffee name is the one a narrow window has to cut.
        for (const auto &[po, name, qty, cost] : QList<std::tuple<QString, QString, QString, QString>>{
                 {a, "Sữa đặc", "2.5", "300000"}, {a, "Đường", "10", "50000"}, {a, "Cà phê hạt Robusta loại một rang mộc xay sẵn", "12.4", "620000"},
                 {a, "Trà", "1", "20000"}, {b, "Sữa đặc", "1", "100000"}, {b, "Bột cacao", "3", "45000"}, {b, "Đá viên", "5", "10000"}})
            ok = ok && m_db->exec("INSERT INTO purchase_items (po_id, product_name, quantity, subtotal) VALUES ($1, $2, $3::numeric, $4::numeric)",
                                  {po, name, qty, cost})
                            .ok;
        // Goes back to the first of the month by its day number: on the 17th that is 1 - 17, or 16
        // days back.
        const QDate first = Clock::nowLocal().date().addDays(1 - Clock::nowLocal().date().day());
        // Ten in the morning on the first of the month before, which is at least 28 days ago, so
        // it is never yesterday and never in the current week.
        ok = ok && m_db->exec("INSERT INTO purchase_orders (store_id, po_number, total_amount, created_at) VALUES ($1, 'PN-C', 80000, $2)",
                              {m_store.id, iso(first.addMonths(-1).startOfDay().addSecs(36000))})
                       .ok;
        return ok;
    }
    // The shop's point, four staff entries and a stranger, the month's shifts and one of the month before.
    bool seedStaff() {
        // The far point lies 0.01 degree of latitude from the shop, about 1.1 km, so a shift there
        // is clearly out of place.
        const double shopLat = 10.7769, shopLng = 106.7009, farLat = 10.7869;
        AppSettingsRepository settings(*m_services);
        // Stored through the application's own repository, so the tab finds the shop's point in
        // the form the application itself writes.
        auto saved = startTask(settings.saveAttendanceConfig(shopLat, shopLng, QStringLiteral("12 Lê Lợi"), 100));
        bool ok = waitDone(saved, kWait) && !saved->error;

        // The ids are made here because the shifts below refer to people by id, and staff_members
        // takes the id it is given.
        const QString lan = QUuid::createUuid().toString(QUuid::WithoutBraces), minh = QUuid::createUuid().toString(QUuid::WithoutBraces),
                      tu = QUuid::createUuid().toString(QUuid::WithoutBraces), noName = QUuid::createUuid().toString(QUuid::WithoutBraces),
                      stranger = m_stranger;
        // The roles cover a known one, a known one in capitals, and two that have no translation.
        // The entry with an empty name tests what the card and the avatar fall back to.
        for (const auto &[id, name, role] : QList<std::tuple<QString, QString, QString>>{
                 {lan, "Lan", "cashier"}, {minh, "Minh", "OWNER"}, {tu, "Tú", "Pha chế"}, {noName, "", "stock"}})
            ok = ok && m_db->exec("INSERT INTO staff_members (id, store_id, name, role) VALUES ($1, $2, $3, $4)", {id, m_store.id, name, role}).ok;
        const QDate first = Clock::nowLocal().date().addDays(1 - Clock::nowLocal().date().day());
        // Seven in the morning on the first, a day that belongs to the current month whenever the
        // tests run.
        const QDateTime start = first.startOfDay().addSecs(7 * 3600);
        // Takes the minutes worked and adds 30 seconds to the end. Seven shifts carry 3,5 such
        // extra minutes: counted in, 557,5 minutes would show as 9.3h, while whole minutes per
        // shift give 554 and 9.2h. After a failed insert the later calls do nothing and ok stays
        // false.
        const auto shift = [&](const QString &user, const QDateTime &in, int minutes, bool late, QVariant lat, QVariant lng) {
            ok = ok && m_db->exec("INSERT INTO staff_shifts (user_id, store_id, clock_in, clock_out, is_late, latitude, longitude) "
                               "VALUES ($1, $2, $3, $4, $5, $6::float8, $7::float8)",
                               {user, m_store.id, iso(in), iso(in.addSecs(minutes * 60 + 30)), late, lat, lng})
                            .ok;
        };
        // Three shifts for one person, four hours apart and 145 minutes long, so they don't
        // overlap. Two are late and the third has no position, which gives a single card two
        // different badges.
        shift(lan, start, 145, true, shopLat, shopLng);
        shift(lan, start.addSecs(4 * 3600), 145, true, shopLat, shopLng);
        shift(lan, start.addSecs(8 * 3600), 145, false, QVariant(), QVariant());
        shift(minh, start, 60, false, shopLat, shopLng);
        // The one shift away from the shop, and the only one the totals may count as out of place.
        shift(tu, start, 30, false, farLat, shopLng);
        // Nine minutes are 0.15 hours, a half at the first decimal, and have to show as 0.2.
        shift(noName, start, 9, false, shopLat, shopLng);
        shift(stranger, start, 20, false, shopLat, shopLng);
        // The same person one month earlier. It must stay out of this month's seven shifts and be
        // the only one when the tab steps back.
        shift(lan, first.addMonths(-1).startOfDay().addSecs(8 * 3600), 60, false, shopLat, shopLng);
        return ok;
    }

private slots:
    void initTestCase() {
        QVERIFY2(startBackend(), qPrintable(m_failure));
        PgFixture fixture(*m_db);
        const PgFixture::Account owner = fixture.account(QStringLiteral("Chủ Mai"));
        m_store = fixture.store(owner, QStringLiteral("Quán Mây"));
        QVERIFY(m_store.ok());
        // The store id is kept in the device's preferences before the token is requested, so the
        // signed-in device and the seeded rows refer to the same store.
        m_device->prefs->setString(QStringLiteral("auth_store_id"), m_store.id);
        auto token = startTask(m_device->jwt().requestPosJwt(owner.phone, owner.password, m_store.id));
        QVERIFY(waitDone(token, kWait) && !token->error);
        QVERIFY(token->value->value(QStringLiteral("success")).toBool());
        // The two weeks are counted from this week's Monday, so both are complete whatever day it
        // is. On Wednesday the 17th this week starts on the 15th, the last on the 8th and the one
        // before on the 1st.
        const QDateTime thisWeek = mondayOf(Clock::nowLocal());
        m_weekB = thisWeek.addDays(-7);
        m_weekA = thisWeek.addDays(-14);
        // Shown by id, in one word: the widest letters an id can have, so that the narrow window
        // sees the longest such name every run.
        m_stranger = QStringLiteral("dddddddd-dddd-4ddd-addd-dddddddddddd");
        // The seeding methods use the store, both Mondays and the stranger's id, so they come
        // after all of those are set.
        QVERIFY(seedFinance());
        QVERIFY(seedStock());
        QVERIFY(seedStaff());
    }
    void cleanupTestCase() {
        // The screen works on the device's container, so it has to be gone before the back end is
        // stopped.
        m_screen.reset();
        stopBackend();
    }
    void init() {
        m_screen = std::make_unique<ReportScreen>(m_device->container());
        // Tall enough for a tab's whole content in the pictures.
        m_screen->resize(1000, 1500);
        // The tests look at visibility and at widths, which mean something only for a window that
        // has been shown and laid out.
        m_screen->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_screen.get()));
    }
    void cleanup() { m_screen.reset(); }

    // ---- Finance ------------------------------------------------------------------------------

    // The statement's rows and shares, the margin and the comparison, from the exact figures.
    void theFinanceTextsFollowTheFigures_data() {
        QTest::addColumn<int>("income");
        QTest::addColumn<int>("expense");
        QTest::addColumn<int>("previous");
        QTest::addColumn<QStringList>("rows");  // name | value | share, below the header
        QTest::addColumn<QString>("comparison");
        // Joins the three cells into one string, the same way the test joins the rows it gets, so
        // a single list comparison covers names, amounts and shares and a mismatch shows the whole
        // row.
        const auto row = [](const char *n, const char *v, const char *p) { return QStringLiteral("%1|%2|%3").arg(n, v, p); };
        // 250.000 of 1.000.000 is 25 %, which leaves 750.000 or 75 %. The tax line is a dash in
        // both columns in every case, and no earlier income means no comparison.
        QTest::newRow("three quarters kept") << 1000000 << 250000 << 0
                                             << QStringList{row("I. Doanh thu từ bán hàng", "1.000.000 đ", "100,0%"),
                                                            row("  1. Tiền hàng", "1.000.000 đ", "100,0%"),
                                                            row("  2. Tiền thuế GTGT (app chưa tính)", "—", "—"),
                                                            row("II. Chi phí", "250.000 đ", "25,0%"), row("  1. Nguyên liệu", "250.000 đ", "25,0%"),
                                                            row("III. Lợi nhuận từ bán hàng (I - II)", "750.000 đ", "75,0%")}
                                             << QString();
        // Without income a share has nothing to divide by, so each share is a dash, the loss
        // included. The loss itself keeps its minus sign.
        QTest::newRow("no income, a loss") << 0 << 200000 << 0
                                           << QStringList{row("I. Doanh thu từ bán hàng", "0 đ", "—"), row("  1. Tiền hàng", "0 đ", "—"),
                                                          row("  2. Tiền thuế GTGT (app chưa tính)", "—", "—"), row("II. Chi phí", "200.000 đ", "—"),
                                                          row("  1. Nguyên liệu", "200.000 đ", "—"),
                                                          row("III. Lợi nhuận từ bán hàng (I - II)", "-200.000 đ", "—")}
                                           << QString();
        // 1.200.000 against 1.000.000 is 20 % more. With no expense category at all the statement
        // still has one expense line, "Chi phí khác" at zero, so section II is never left empty.
        QTest::newRow("growing") << 1200000 << 0 << 1000000
                                 << QStringList{row("I. Doanh thu từ bán hàng", "1.200.000 đ", "100,0%"), row("  1. Tiền hàng", "1.200.000 đ", "100,0%"),
                                                row("  2. Tiền thuế GTGT (app chưa tính)", "—", "—"), row("II. Chi phí", "0 đ", "0,0%"),
                                                row("  1. Chi phí khác", "0 đ", "0,0%"),
                                                row("III. Lợi nhuận từ bán hàng (I - II)", "1.200.000 đ", "100,0%")}
                                 << QStringLiteral("Đang tăng trưởng tốt 🎉|Thu nhập tăng 20,0% so với kỳ trước");
        // From 500.000 to nothing is a fall of 100 %. The comparison divides by the earlier
        // income, so it works even though the shares can't.
        QTest::newRow("all income lost") << 0 << 0 << 500000
                                         << QStringList{row("I. Doanh thu từ bán hàng", "0 đ", "—"), row("  1. Tiền hàng", "0 đ", "—"),
                                                        row("  2. Tiền thuế GTGT (app chưa tính)", "—", "—"), row("II. Chi phí", "0 đ", "—"),
                                                        row("  1. Chi phí khác", "0 đ", "—"), row("III. Lợi nhuận từ bán hàng (I - II)", "0 đ", "—")}
                                         << QStringLiteral("Đang sụt giảm|Thu nhập giảm 100,0% so với kỳ trước");
        // Equal incomes are neither growth nor decline, and no comparison is given although an
        // earlier income exists.
        QTest::newRow("unchanged") << 500000 << 0 << 500000
                                   << QStringList{row("I. Doanh thu từ bán hàng", "500.000 đ", "100,0%"), row("  1. Tiền hàng", "500.000 đ", "100,0%"),
                                                  row("  2. Tiền thuế GTGT (app chưa tính)", "—", "—"), row("II. Chi phí", "0 đ", "0,0%"),
                                                  row("  1. Chi phí khác", "0 đ", "0,0%"), row("III. Lợi nhuận từ bán hàng (I - II)", "500.000 đ", "100,0%")}
                                   << QString();
    }
    void theFinanceTextsFollowTheFigures() {
        QFETCH(int, income);
        QFETCH(int, expense);
        QFETCH(int, previous);
        QFETCH(QStringList, rows);
        QFETCH(QString, comparison);
        // The figures go straight into the two static functions, without database or tab, so only
        // the wording and the rounding are under test here.
        FinanceStats s;
        s.totalIncome = Decimal(income);
        s.totalExpense = Decimal(expense);
        s.profit = Decimal(income - expense);
        s.previousIncome = Decimal(previous);
        // Left empty for a zero expense, which is what brings up the "Chi phí khác" line.
        if (expense > 0) s.expenseByCategory = {{QStringLiteral("Nguyên liệu"), Decimal(expense)}};
        QStringList shown;
        for (const FinanceTab::Row &r : FinanceTab::statementRows(s)) shown << r.name + u'|' + r.value + u'|' + r.pct;
        QCOMPARE(shown, rows);
        const std::optional<QPair<QString, QString>> card = FinanceTab::comparisonTexts(s);
        // No card becomes an empty string, so the empty expectation in the table stands for "no
        // comparison at all".
        QCOMPARE(card ? card->first + u'|' + card->second : QString(), comparison);
    }

    void theFinanceShareRoundsTheExactRatioOnce() {
        // The decimal sign is a comma and one decimal is kept: 125 of 1000 is 12,5 %.
        QCOMPARE(FinanceTab::pctOfIncome(Decimal(125), Decimal(1000)), QStringLiteral("12,5%"));
        QCOMPARE(FinanceTab::pctOfIncome(Decimal(-30), Decimal(1000)), QStringLiteral("-3,0%"));
        // An income of zero or below gives no meaningful share, so the answer is a dash instead of
        // a division or a share with the wrong sign.
        QCOMPARE(FinanceTab::pctOfIncome(Decimal(1), Decimal(0)), QStringLiteral("—"));
        QCOMPARE(FinanceTab::pctOfIncome(Decimal(1), Decimal(-5)), QStringLiteral("—"));
        // 3 of 2000 is 0,15 % exactly: the half goes away from zero.
        QCOMPARE(FinanceTab::pctOfIncome(Decimal(3), Decimal(2000)), QStringLiteral("0,2%"));
        // The mirrored case: -0,15 % goes to -0,2 and not up to -0,1.
        QCOMPARE(FinanceTab::pctOfIncome(Decimal(-3), Decimal(2000)), QStringLiteral("-0,2%"));
        // The units are millionths, so this is 2500,5 đ. The half is rounded away from zero here
        // too, to 2.501, and the next line checks the same for a negative amount.
        QCOMPARE(FinanceTab::formatVnd(Decimal::fromUnits(2'500'500'000)), QStringLiteral("2.501 đ"));
        QCOMPARE(FinanceTab::formatVnd(Decimal::fromUnits(-2'500'500'000)), QStringLiteral("-2.501 đ"));
        // Numbers the categories from 1 in the order given, without sorting by amount, and
        // measures each against the income passed as second argument: 10 of 100 is 10,0 %.
        QCOMPARE(FinanceTab::expenseSubRows({{QStringLiteral("Điện"), Decimal(10)}, {QStringLiteral("Khác"), Decimal(20)}}, Decimal(100)),
                 (QList<FinanceTab::Row>{{"  1. Điện", "10 đ", "10,0%"}, {"  2. Khác", "20 đ", "20,0%"}}));
    }

    // Today without entries, then the week before the last and the last: the profit card, the
    // statement and the comparison of each, and the cash book on the week the tab chose.
    void theFinanceTabStepsThroughItsWeeksAndTheCashBookFollows() {
        auto *finance = qobject_cast<FinanceTab *>(open(2));
        QVERIFY(finance);
        ProviderContainer &c = m_device->container();
        QTRY_COMPARE_WITH_TIMEOUT(c.read(periodProvider).label, QStringLiteral("Hôm nay"), kWait);
        QVERIFY(settled(finance));
        QTRY_VERIFY_WITH_TIMEOUT(finance->findChild<QWidget *>(QStringLiteral("profitCard")), kWait);
        QCOMPARE(textOf(finance, "profitCaption"), QStringLiteral("LỢI NHUẬN"));
        // A profit of exactly zero is shown as a gain, with the plus sign.
        QCOMPARE(textOf(finance, "profitAmount"), QStringLiteral("+ 0 đ"));
        QCOMPARE(textOf(finance, "finStat:Biên LN"), QStringLiteral("—"));
        // Position 4 is the first line under "II. Chi phí", after the income heading, its two
        // lines and the expense heading. With no expenses it is the stand-by line.
        QCOMPARE(texts(finance, "cellName").at(4), QStringLiteral("  1. Chi phí khác"));
        // Yesterday has no income either: the seeded weeks end before this one began, and their
        // last income is at least seven days back.
        QVERIFY(!finance->findChild<QWidget *>(QStringLiteral("comparisonCard")));
        QVERIFY(!saveScreen(m_screen.get(), QStringLiteral("report_finance_today_empty")).isEmpty());

        // The first press takes the tab from today to the current week, the second to the week
        // before it. The loads are not waited for one by one; the income checked further down is
        // found only in the last week's answer.
        PRESS(finance->periodBar()->pill(ReportPeriod::week));
        PRESS(finance->periodBar()->previousButton());
        // The label names Monday to Sunday, so it adds six days, while the range checked below
        // ends at the following Monday, seven days on.
        const QString labelB = QStringLiteral("Tuần ") + m_weekB.toString("dd/MM") + " - " + m_weekB.addDays(6).toString("dd/MM");
        QCOMPARE(c.read(periodProvider).label, labelB);
        QCOMPARE(c.read(periodProvider).from, m_weekB.toUTC());
        QCOMPARE(c.read(periodProvider).to, m_weekB.addDays(7).toUTC());
        // Waits for an amount that no earlier period has. Once it is there the whole answer is on
        // screen, and the other figures can be compared without waiting.
        QTRY_COMPARE_WITH_TIMEOUT(textOf(finance, "finStat:Thu nhập"), QStringLiteral("1.800.000 đ"), kWait);
        QCOMPARE(textOf(finance, "profitAmount"), QStringLiteral("+ 1.500.000 đ"));
        // The categories in the cash book's order of its records, the newest first; no category is "Khác".
        QCOMPARE(textOf(finance, "finStat:Chi phí"), QStringLiteral("300.000 đ"));
        // 1.500.000 of 1.800.000 is 83,33 %.
        QCOMPARE(textOf(finance, "finStat:Biên LN"), QStringLiteral("83,3%"));
        QCOMPARE(texts(finance, "cellName"),
                 (QStringList{"I. Doanh thu từ bán hàng", "  1. Tiền hàng", "  2. Tiền thuế GTGT (app chưa tính)", "II. Chi phí", "  1. Khác",
                              "  2. Nguyên liệu", "III. Lợi nhuận từ bán hàng (I - II)"}));
        QCOMPARE(texts(finance, "cellValue"),
                 (QStringList{"1.800.000 đ", "1.800.000 đ", "—", "300.000 đ", "50.000 đ", "250.000 đ", "1.500.000 đ"}));
        // Each share is taken from the income of 1.800.000: 300.000 is 16,67 %, 50.000 is 2,78 %
        // and 250.000 is 13,89 %, each rounded by itself to one decimal.
        QCOMPARE(texts(finance, "cellPct"), (QStringList{"100,0%", "100,0%", "—", "16,7%", "2,8%", "13,9%", "83,3%"}));
        // 1.800.000 against 1.500.000 the week before is a rise of 20 %.
        QCOMPARE(textOf(finance, "comparisonTitle"), QStringLiteral("Đang tăng trưởng tốt 🎉"));
        QCOMPARE(textOf(finance, "comparisonLine"), QStringLiteral("Thu nhập tăng 20,0% so với kỳ trước"));
        QVERIFY(!saveScreen(m_screen.get(), QStringLiteral("report_finance_week_growing")).isEmpty());

        // The cash book's own list follows the week the tab chose.
        QTRY_VERIFY_WITH_TIMEOUT(c.read(financeRecordsProvider).valueOrNull() && c.read(financeRecordsProvider).valueOrNull()->size() == 4, kWait);

        // "Tiền mặt" chosen on the cash book: the tab then shows the cash entries alone; "Tất cả"
        // brings every fund back. The cash book opens on today by its own rule, so the tab's
        // next reload hands its week over again.
        for (const auto &[fund, income] : QList<std::pair<QString, QString>>{{"cash", "900.000 đ"}, {"all", "1.800.000 đ"}}) {
            {
                // Lives only inside this block, so the cash book is closed again before the tab's
                // reload sets the period both of them share.
                FinanceScreen book(c);
                book.resize(900, 800);
                book.show();
                QVERIFY(QTest::qWaitForWindowExposed(&book));
                PRESS(book.fundTab(fund));
                // The fund is kept in the shared container and not in the cash book's window,
                // which is why the choice still holds for the finance tab after the window is
                // gone.
                QCOMPARE(c.read(selectedFundProvider), fund);
                if (fund == QLatin1String("cash")) QVERIFY(!saveScreen(&book, QStringLiteral("report_finance_cash_book_cash")).isEmpty());
            }
            // The week is already the tab's period, so pressing it again reloads the week chosen
            // earlier and doesn't jump to the current one; the label check below confirms that.
            PRESS(finance->periodBar()->pill(ReportPeriod::week));
            QCOMPARE(c.read(periodProvider).label, labelB);
            QTRY_COMPARE_WITH_TIMEOUT(textOf(finance, "finStat:Thu nhập"), income, kWait);
            // The same for both funds, since both expenses were paid in cash. Only the income
            // tells the two answers apart.
            QCOMPARE(textOf(finance, "finStat:Chi phí"), QStringLiteral("300.000 đ"));
        }

        // The week before: no earlier income, so no comparison.
        PRESS(finance->periodBar()->previousButton());
        // 1.000.000 in the bank and 500.000 in cash. The amount also shows that the fund is back
        // on all, since cash alone would give 500.000.
        QTRY_COMPARE_WITH_TIMEOUT(textOf(finance, "finStat:Thu nhập"), QStringLiteral("1.500.000 đ"), kWait);
        QVERIFY(!finance->findChild<QWidget *>(QStringLiteral("comparisonCard")));

        // Its Wednesday: a loss on no income, after a Tuesday of 500.000 đ.
        const QDateTime monA = m_weekA.addSecs(9 * 3600);
        PRESS(finance->periodBar()->pill(ReportPeriod::today));
        // Steps one day at a time towards that Wednesday, from whichever side the tab stands on.
        // From today it is 12 to 18 days back, well within the 30 steps, and the limit keeps a
        // button that doesn't move the day from looping forever.
        for (int i = 0; i < 30 && finance->selection().day != monA.date().addDays(2); ++i) {
            QAbstractButton *step = finance->selection().day > monA.date().addDays(2) ? finance->periodBar()->previousButton()
                                                                                         : finance->periodBar()->nextButton();
            step->click();
        }
        // Tells an arrival from a loop that merely used up its steps.
        QCOMPARE(finance->selection().day, monA.date().addDays(2));
        QTRY_COMPARE_WITH_TIMEOUT(textOf(finance, "profitCaption"), QStringLiteral("ĐANG LỖ"), kWait);
        // The card puts a space between sign and amount, unlike the statement, which writes the
        // loss as -200.000 đ.
        QCOMPARE(textOf(finance, "profitAmount"), QStringLiteral("- 200.000 đ"));
        QCOMPARE(textOf(finance, "finStat:Biên LN"), QStringLiteral("—"));
        // Six rows and not seven, as the day has a single expense category, and all dashes because
        // it has no income.
        QCOMPARE(texts(finance, "cellPct"), (QStringList{"—", "—", "—", "—", "—", "—"}));
        QCOMPARE(textOf(finance, "comparisonTitle"), QStringLiteral("Đang sụt giảm"));
        QCOMPARE(textOf(finance, "comparisonLine"), QStringLiteral("Thu nhập giảm 100,0% so với kỳ trước"));
        QVERIFY(!finance->findChild<QWidget *>(QStringLiteral("profitCard"))->property("gain").toBool());
        QVERIFY(!saveScreen(m_screen.get(), QStringLiteral("report_finance_day_loss")).isEmpty());
        // The period belongs to the shared container, so the next test would otherwise start on
        // this Wednesday.
        c.notifier(periodProvider).setToday();
    }

    // A failed computation shows its error in place of the figures; the next period computes again.
    void theFinanceTabShowsAFailure() {
        auto *finance = qobject_cast<FinanceTab *>(open(2));
        // The load started by opening the tab has to end first, or it could run into the renamed
        // column and the error wouldn't come from the press below.
        QVERIFY(finance && settled(finance));
        // Renaming a column makes the query fail in the database itself, so the error takes the
        // real way through the back end to the tab. The rows stay untouched and are readable again
        // once the name is back.
        QVERIFY(m_db->exec("ALTER TABLE public.finance_records RENAME COLUMN amount TO amount_gone").ok);
        PRESS(finance->periodBar()->pill(ReportPeriod::month));
        QTRY_VERIFY_WITH_TIMEOUT(finance->findChild<QLabel *>(QStringLiteral("errorLine")), kWait);
        QVERIFY(textOf(finance, "errorLine").startsWith(QStringLiteral("Lỗi: ")));
        QVERIFY(!finance->findChild<QWidget *>(QStringLiteral("profitCard")));
        // The period bar must outlast the error, as choosing another period is how the user gets
        // away from it.
        QVERIFY(finance->periodBar()->isVisible());
        QVERIFY(!saveScreen(m_screen.get(), QStringLiteral("report_finance_failed")).isEmpty());
        QVERIFY(m_db->exec("ALTER TABLE public.finance_records RENAME COLUMN amount_gone TO amount").ok);
        // The column is back, so the load of the month before succeeds, and the profit card has to
        // replace the error line.
        PRESS(finance->periodBar()->previousButton());
        QTRY_VERIFY_WITH_TIMEOUT(finance->findChild<QWidget *>(QStringLiteral("profitCard")), kWait);
        QVERIFY(!finance->findChild<QLabel *>(QStringLiteral("errorLine")));
        m_device->container().notifier(periodProvider).setToday();
    }

    // ---- Stock --------------------------------------------------------------------------------

    // The month's vouchers, a cancelled one too, their five costliest products; the month before
    // has a voucher without lines; a day, the day before and a week say so in the caption.
    void theStockTabSumsItsPeriodsVouchers() {
        const QDate first = Clock::nowLocal().date().addDays(1 - Clock::nowLocal().date().day());
        auto *kho = qobject_cast<KhoTab *>(open(3));
        QVERIFY(kho);
        QCOMPARE(kho->selection().period, ReportPeriod::month);
        // The active modules arrive on their own, apart from the figures, so they are waited for
        // separately before the tab's content is checked.
        QTRY_VERIFY_WITH_TIMEOUT(kho->moduleOn(), kWait);
        QVERIFY(settled(kho));
        QVERIFY(kho->periodBar()->isVisible());
        // The current month is the latest one offered, so there is no step forward from it.
        QVERIFY(!kho->periodBar()->nextButton()->isEnabled());
        QCOMPARE(kho->periodBar()->labelButton()->text(), QStringLiteral("Tháng %1 / %2").arg(first.month()).arg(first.year()));
        QCOMPARE(textOf(kho, "khoCaption"), QStringLiteral("Nhập hàng tháng %1/%2").arg(first.month()).arg(first.year()));
        // 990.000 + 155.000, with the cancelled voucher included in both the sum and the count.
        QCOMPARE(textOf(kho, "khoTotal"), QStringLiteral("1.145.000 đ"));
        QCOMPARE(textOf(kho, "khoCount"), QStringLiteral("2 phiếu"));
        QStringList names;
        // The full text is compared, because the visible one may be cut to fit the width.
        for (ElidedLabel *l : kho->findChildren<ElidedLabel *>(QStringLiteral("khoItemName"))) names << l->fullText();
        QCOMPARE(names, (QStringList{"Cà phê hạt Robusta loại một rang mộc xay sẵn", "Sữa đặc", "Đường", "Bột cacao", "Trà"}));
        // Costs are added up per product name across the vouchers, 300.000 + 100.000 for "Sữa
        // đặc", and only then sorted and limited to five. Sorted by line, the two entries would
        // have stayed apart.
        QCOMPARE(texts(kho, "khoItemCost"), (QStringList{"620.000 đ", "400.000 đ", "50.000 đ", "45.000 đ", "20.000 đ"}));
        // Quantities are added exactly and rounded to whole numbers at the end: 12,4 becomes 12,
        // and 2,5 + 1 = 3,5 becomes 4.
        QCOMPARE(texts(kho, "khoItemQty"), (QStringList{"12 đvt", "4 đvt", "10 đvt", "3 đvt", "1 đvt"}));
        const QList<QWidget *> bars = kho->findChildren<QWidget *>(QStringLiteral("khoShare"));
        QCOMPARE(bars.size(), 5);
        // A bar's length is its cost divided by the highest one, not by the total, so the first is
        // always full and the second is 400 / 620, about 0.65. The opacity falls from 0.8 on the
        // first bar to 0.4 on the fifth.
        QCOMPARE(bars.first()->property("fraction").toDouble(), 1.0);
        QCOMPARE(bars.first()->property("opacity").toDouble(), 0.8);
        QVERIFY(qAbs(bars.at(1)->property("fraction").toDouble() - 400.0 / 620.0) < 1e-9);
        QVERIFY(qAbs(bars.last()->property("opacity").toDouble() - 0.4) < 1e-9);
        QVERIFY(!saveScreen(m_screen.get(), QStringLiteral("report_kho_month")).isEmpty());

        PRESS(kho->periodBar()->previousButton());
        QVERIFY(settled(kho));
        // The total comes from the voucher's own amount: it has no lines, yet its 80.000 count
        // while the product list shows the empty message.
        QCOMPARE(textOf(kho, "khoTotal"), QStringLiteral("80.000 đ"));
        QCOMPARE(textOf(kho, "khoCount"), QStringLiteral("1 phiếu"));
        QCOMPARE(textOf(kho, "emptyMessage"), QStringLiteral("Chưa có phiếu nhập nào trong kỳ"));
        QVERIFY(kho->topItems().isEmpty());
        QVERIFY(!saveScreen(m_screen.get(), QStringLiteral("report_kho_month_without_lines")).isEmpty());

        PRESS(kho->periodBar()->pill(ReportPeriod::today));
        QVERIFY(settled(kho));
        QCOMPARE(textOf(kho, "khoCaption"), QStringLiteral("Nhập hàng hôm nay"));
        // Both vouchers were dated a minute past midnight today, so the day alone has as many as
        // the month.
        QCOMPARE(kho->poCount(), 2);
        PRESS(kho->periodBar()->previousButton());
        QVERIFY(settled(kho));
        QCOMPARE(textOf(kho, "khoCaption"), QStringLiteral("Nhập hàng ngày ") + Clock::nowLocal().date().addDays(-1).toString("dd/MM/yyyy"));
        QCOMPARE(textOf(kho, "khoTotal"), QStringLiteral("0 đ"));
        QCOMPARE(textOf(kho, "khoCount"), QStringLiteral("0 phiếu"));
        QCOMPARE(textOf(kho, "emptyMessage"), QStringLiteral("Chưa có phiếu nhập nào trong kỳ"));
        PRESS(kho->periodBar()->pill(ReportPeriod::week));
        QVERIFY(settled(kho));
        // Coming from yesterday's view, the press selects the current week, which again holds both
        // vouchers.
        QCOMPARE(textOf(kho, "khoCaption"), QStringLiteral("Nhập hàng tuần ") + mondayOf(Clock::nowLocal()).toString("dd/MM"));

        // The generation goes up by one for each load that starts. It is compared right after the
        // press, before waiting, to show that the button started exactly one new load.
        const int before = kho->generation();
        PRESS(kho->refreshButton());
        QCOMPARE(kho->generation(), before + 1);
        QVERIFY(settled(kho));
        QCOMPARE(kho->poCount(), 2);
    }

    // Without an active "kho" module the tab is only the notice; its figures load anyway and show
    // once the module is on.
    void theStockTabWaitsForItsModule() {
        setActiveModules(QStringLiteral(R"(["pos","report"])"));
        auto *kho = qobject_cast<KhoTab *>(open(3));
        QVERIFY(kho && settled(kho));
        // Waits until the module list has really been read. Before that moduleOn() could be false
        // just because nothing had arrived, and the check below would prove nothing.
        QTRY_VERIFY_WITH_TIMEOUT(m_device->container().read(activeModulesProvider).hasValue(), kWait);
        QVERIFY(!kho->moduleOn());
        QVERIFY(kho->findChild<QWidget *>(QStringLiteral("khoOff")));
        QCOMPARE(textOf(kho, "khoOffTitle"), QStringLiteral("Module Kho đang tắt"));
        QVERIFY(!kho->periodBar()->isVisible());
        QVERIFY(!kho->findChild<QWidget *>(QStringLiteral("khoSummary")));
        // The figures are already in the tab although nothing of them is on screen, so turning the
        // module on needs no press to show them.
        QCOMPARE(kho->poCount(), 2);
        QVERIFY(!saveScreen(m_screen.get(), QStringLiteral("report_kho_module_off")).isEmpty());

        setActiveModules(QStringLiteral(R"(["pos","report","kho"])"));
        QTRY_VERIFY_WITH_TIMEOUT(kho->moduleOn(), kWait);
        QVERIFY(kho->periodBar()->isVisible());
        QCOMPARE(textOf(kho, "khoCount"), QStringLiteral("2 phiếu"));
        // Takes the setting away again and has the provider read anew, so the later tests find the
        // modules as they were before this one.
        m_db->exec("DELETE FROM app_settings WHERE store_id = $1 AND key = 'module_config_v2'", {m_store.id});
        m_device->container().invalidate(activeModulesProvider);
    }

    // A failed load: the block with its own text, the controls still there; "Thử lại" loads again
    // and the figures come back.
    void theStockTabShowsItsFailureAndRetries() {
        auto *kho = qobject_cast<KhoTab *>(open(3));
        QVERIFY(kho);
        QTRY_VERIFY_WITH_TIMEOUT(kho->moduleOn(), kWait);
        // The first load must be over before the column is renamed, so that the failure belongs to
        // the press that follows.
        QVERIFY(settled(kho));
        QVERIFY(m_db->exec("ALTER TABLE public.purchase_orders RENAME COLUMN total_amount TO total_gone").ok);
        PRESS(kho->periodBar()->pill(ReportPeriod::month));
        QVERIFY(settled(kho));
        QVERIFY(kho->error());
        // Here the error text stands alone, without the "Lỗi: " that the finance and staff tabs
        // put in front.
        QCOMPARE(textOf(kho, "errorText"), *kho->error());
        QVERIFY(kho->periodBar()->isVisible());
        QVERIFY(kho->retryButton());
        QVERIFY(!saveScreen(m_screen.get(), QStringLiteral("report_kho_failed")).isEmpty());
        QVERIFY(m_db->exec("ALTER TABLE public.purchase_orders RENAME COLUMN total_gone TO total_amount").ok);
        // The name is restored before the press, so the retry repeats the same month and ends with
        // its full total.
        PRESS(kho->retryButton());
        QVERIFY(settled(kho));
        QVERIFY(!kho->error());
        QCOMPARE(textOf(kho, "khoTotal"), QStringLiteral("1.145.000 đ"));
    }

    // ---- Staff --------------------------------------------------------------------------------

    // The month's shifts: totals, one card a person, most hours first, with their badges; the
    // month before; quick steps end on the last month chosen; a failure hides the cards.
    void theStaffTabJudgesTheMonthsShifts() {
        const QDate first = Clock::nowLocal().date().addDays(1 - Clock::nowLocal().date().day());
        const QString stranger = m_stranger;
        auto *staff = qobject_cast<StaffAttendanceTab *>(open(5));
        QVERIFY(staff);
        QCOMPARE(staff->selection().period, ReportPeriod::month);
        QCOMPARE(staff->periodBar()->labelButton()->text(), QStringLiteral("Tháng %1 / %2").arg(first.month()).arg(first.year()));
        QVERIFY(!staff->periodBar()->nextButton()->isEnabled());
        // The load may already be over on a fast run, so the spinner is demanded only while the
        // tab says it is loading.
        if (staff->isLoading()) QVERIFY(staff->findChild<QWidget *>(QStringLiteral("loadingSpinner")));
        QVERIFY(settled(staff));
        QVERIFY2(!staff->error(), qPrintable(staff->error().value_or(QString())));
        // Three shifts for Lan and one for each of the other four. The shift of the month before
        // isn't among them.
        QCOMPARE(textOf(staff, "card:Ca làm"), QStringLiteral("7 ca"));
        // 554 minutes are 9.23 hours.
        QCOMPARE(textOf(staff, "card:Giờ công"), QStringLiteral("9.2h"));
        // Both late shifts are Lan's. The total counts shifts and not people.
        QCOMPARE(textOf(staff, "card:Đi trễ"), QStringLiteral("2 lần"));
        // Only Tú's shift. Lan's shift without a position isn't counted as out of place; it gets a
        // badge of its own on her card.
        QCOMPARE(textOf(staff, "card:Lệch vị trí"), QStringLiteral("1 ca"));
        // Sorted by minutes: 435, 60, 30, 20 and 9. Someone without a staff entry is still shown,
        // under the id, while an entry with an empty name keeps it empty.
        QCOMPARE(texts(staff, "staffName"), (QStringList{"Lan", "Minh", "Tú", "Ẩn danh (" + stranger + ")", ""}));
        // The letters follow the names shown, so the stranger's comes from "Ẩn danh". An empty
        // name falls back to N.
        QCOMPARE(texts(staff, "staffAvatar"), (QStringList{"L", "M", "T", "Ẩ", "N"}));
        // "OWNER" is recognised in capitals, roles without a translation are shown as stored, and
        // a person without an entry counts as "staff".
        QCOMPARE(texts(staff, "staffRole"), (QStringList{"Thu ngân", "Chủ quán", "Pha chế", "staff", "stock"}));
        QCOMPARE(texts(staff, "staffShifts"), (QStringList{"3 ca làm", "1 ca làm", "1 ca làm", "1 ca làm", "1 ca làm"}));
        // Lan's 435 minutes are 7.25 hours and show as 7.3. The stranger's 20 are 0.33, and the
        // last person's 9 are 0.15, shown as 0.2.
        QCOMPARE(texts(staff, "staffHours"), (QStringList{"7.3 giờ", "1.0 giờ", "0.5 giờ", "0.3 giờ", "0.2 giờ"}));
        const QList<QFrame *> cards = staff->findChildren<QFrame *>(QStringLiteral("staffCard"));
        QCOMPARE(cards.size(), 5);
        QCOMPARE(texts(cards.at(0), "staffBadge"), (QStringList{"🕒 2 trễ", "📍 1 ko GPS"}));
        // The badge for a clean record appears only where none of the others applies.
        QCOMPARE(texts(cards.at(1), "staffBadge"), (QStringList{"✓ Đầy đủ"}));
        // The warning sign is followed by an invisible selector that asks for its coloured form.
        // It is written as an escape here, since the comparison fails without it and nobody could
        // see why.
        QCOMPARE(texts(cards.at(2), "staffBadge"), (QStringList{QStringLiteral("⚠\uFE0F 1 ca lệch")}));
        QVERIFY(!saveScreen(m_screen.get(), QStringLiteral("report_staff_month")).isEmpty());

        PRESS(staff->periodBar()->previousButton());
        QVERIFY(settled(staff));
        QCOMPARE(texts(staff, "staffName"), (QStringList{"Lan"}));
        QCOMPARE(textOf(staff, "card:Giờ công"), QStringLiteral("1.0h"));

        // Three steps at once: only the last month's answer is shown, whichever comes last.
        const int before = staff->generation();
        // Clicked without waiting, so three loads overlap. From one month back the steps go to
        // two, three and again two months back.
        staff->periodBar()->previousButton()->click();
        staff->periodBar()->previousButton()->click();
        staff->periodBar()->nextButton()->click();
        // Each click starts a load of its own, even while an earlier one is still under way.
        QCOMPARE(staff->generation(), before + 3);
        QVERIFY(settled(staff));
        // Two months back there are no shifts, so every total must be zero. An answer for any
        // month with shifts that came in late would show here.
        QCOMPARE(staff->selection().month, first.addMonths(-2).month());
        QCOMPARE(textOf(staff, "card:Ca làm"), QStringLiteral("0 ca"));
        QCOMPARE(textOf(staff, "card:Giờ công"), QStringLiteral("0.0h"));
        QCOMPARE(textOf(staff, "card:Đi trễ"), QStringLiteral("0 lần"));
        QCOMPARE(textOf(staff, "card:Lệch vị trí"), QStringLiteral("0 ca"));
        QCOMPARE(textOf(staff, "staffEmpty"), QStringLiteral("Không có dữ liệu chấm công trong kỳ."));
        QVERIFY(!saveScreen(m_screen.get(), QStringLiteral("report_staff_empty")).isEmpty());

        // A failure after figures: only the red line, no cards and no list.
        PRESS(staff->periodBar()->nextButton());
        PRESS(staff->periodBar()->nextButton());
        QVERIFY(settled(staff));
        QCOMPARE(texts(staff, "staffName").size(), 5);
        // Renames the column of the view only, so the shifts in the table beneath aren't touched.
        QVERIFY(m_db->exec("ALTER VIEW public.staff_shift_roster RENAME COLUMN clock_in TO clock_in_gone").ok);
        PRESS(staff->periodBar()->pill(ReportPeriod::month));
        QVERIFY(settled(staff));
        // Put back as soon as the load has ended and before the error is looked at, so that a
        // failed check on the error can't leave the view broken for the tests after it.
        QVERIFY(m_db->exec("ALTER VIEW public.staff_shift_roster RENAME COLUMN clock_in_gone TO clock_in").ok);
        QVERIFY(staff->error());
        QCOMPARE(textOf(staff, "errorLine"), QStringLiteral("Lỗi: ") + *staff->error());
        QVERIFY(staff->findChildren<QFrame *>(QStringLiteral("staffCard")).isEmpty());
        QVERIFY(staff->findChildren<QFrame *>(QStringLiteral("statCard")).isEmpty());
        QVERIFY(!saveScreen(m_screen.get(), QStringLiteral("report_staff_failed")).isEmpty());
        // Pressing the period already chosen loads it again, which is the way out of the error on
        // this tab.
        PRESS(staff->periodBar()->pill(ReportPeriod::month));
        QVERIFY(settled(staff));
        QVERIFY(!staff->error());
        QCOMPARE(staff->rows().size(), 5);
    }

    // On a phone-wide window the staff cards, the stock rows and the statement keep every text
    // on screen: the four totals share the width, long names give way.
    void theTabsFitANarrowWindow() {
        // A window opened at that width, so that no later resize is still on its way.
        m_screen = std::make_unique<ReportScreen>(m_device->container());
        m_screen->resize(380, 1500);
        m_screen->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_screen.get()));
        auto *staff = qobject_cast<StaffAttendanceTab *>(open(5));
        QVERIFY(staff && settled(staff));
        settlePendingEvents();
        // The last pixel column of a widget, in the tab's coordinates. A value below the tab's
        // width means that the widget ends inside it.
        const auto rightEdge = [staff](QWidget *w) { return w->mapTo(staff, QPoint(w->width() - 1, 0)).x(); };
        // Counted first, because all_of is true for an empty list and the check on the right edges
        // would pass with no cards at all.
        QCOMPARE(staff->findChildren<QFrame *>(QStringLiteral("statCard")).size(), 4);
        // Where each card stands, and what the list needs at least, for a failure to show.
        const auto layout = [&] {
            // The least width the list asks for is the telling number: if it is above the tab's
            // width, the content can't shrink enough and the cards run off the right side.
            QStringList parts{QStringLiteral("tab %1, list %2 (at least %3)")
                                  .arg(staff->width())
                                  .arg(staff->scrollArea()->widget()->width())
                                  .arg(staff->scrollArea()->widget()->minimumSizeHint().width())};
            for (const char *name : {"statCard", "staffCard"})
                for (QFrame *card : staff->findChildren<QFrame *>(QString::fromLatin1(name)))
                    parts << QStringLiteral("%1 %2 wide, right edge %3, at least %4")
                                 .arg(QString::fromLatin1(name))
                                 .arg(card->width())
                                 .arg(rightEdge(card))
                                 .arg(card->minimumSizeHint().width());
            return parts.join(QStringLiteral("; "));
        };
        // Laid out again for the new width once the window has had its turn.
        QTRY_VERIFY2_WITH_TIMEOUT(std::ranges::all_of(staff->findChildren<QFrame *>(QStringLiteral("statCard")),
                                                      [&](QFrame *card) {
                                                          // A card that has no width yet has not been laid
                                                          // out, and its edge would pass by accident.
                                                          return card->width() > 0 && rightEdge(card) < staff->width();
                                                      }),
                                  qPrintable(layout()), kWait);
        QTRY_VERIFY2_WITH_TIMEOUT(std::ranges::all_of(staff->findChildren<QFrame *>(QStringLiteral("staffCard")),
                                                      [&](QFrame *card) { return rightEdge(card) < staff->width(); }),
                                  qPrintable(layout()), kWait);
        QVERIFY(!saveScreen(m_screen.get(), QStringLiteral("report_staff_narrow")).isEmpty());
        auto *kho = qobject_cast<KhoTab *>(open(3));
        QVERIFY(kho);
        QTRY_VERIFY_WITH_TIMEOUT(kho->moduleOn() && !kho->isLoading(), kWait);
        settlePendingEvents();
        // The first row is the costliest product, the coffee with the long name. value(0) gives
        // null for an empty list, which the next check reports.
        ElidedLabel *longest = kho->findChildren<ElidedLabel *>(QStringLiteral("khoItemName")).value(0);
        QVERIFY(longest);
        // The visible text ends in an ellipsis only once the label has been given its narrow
        // width, hence the wait.
        QTRY_VERIFY_WITH_TIMEOUT(longest->text().endsWith(QStringLiteral("…")), kWait);
        QVERIFY(!saveScreen(m_screen.get(), QStringLiteral("report_kho_narrow")).isEmpty());
        auto *finance = qobject_cast<FinanceTab *>(open(2));
        QVERIFY(finance);
        QTRY_VERIFY_WITH_TIMEOUT(finance->findChild<QWidget *>(QStringLiteral("profitCard")), kWait);
        QVERIFY(!saveScreen(m_screen.get(), QStringLiteral("report_finance_narrow")).isEmpty());
    }

    void theRoleLabels_data() {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("label");
        // Known roles are found in any mix of capitals. The others come back exactly as written,
        // so "Staff" keeps its capital and is not turned into "staff".
        for (const auto &[r, l] : QList<std::pair<QString, QString>>{{"owner", "Chủ quán"}, {"Owner", "Chủ quán"}, {"OWNER", "Chủ quán"},
                                                                     {"manager", "Quản lý"}, {"Cashier", "Thu ngân"}, {"waiter", "Phục vụ"},
                                                                     {"KITCHEN", "Bếp"}, {"Pha chế", "Pha chế"}, {"stock", "stock"}, {"Staff", "Staff"}})
            QTest::newRow(qPrintable(r)) << r << l;
    }
    void theRoleLabels() {
        QFETCH(QString, role);
        QFETCH(QString, label);
        QCOMPARE(StaffAttendanceTab::translateRole(role), label);
    }
    void theAvatarLetterIsAWholeCharacter() {
        // The letter keeps its marks, whether written as one character or as a letter and its marks.
        QCOMPARE(StaffAttendanceTab::avatarLetter(QStringLiteral("ẩn danh")), QStringLiteral("Ẩ"));
        // Three code points make up this one visible letter. Taking only the first would leave a
        // bare A; the base is capitalised and both marks stay behind it, without being merged into
        // a single character.
        QCOMPARE(StaffAttendanceTab::avatarLetter(QStringLiteral("a\u0302\u0309n")), QStringLiteral("A\u0302\u0309"));
        // The same fallback that gives the nameless staff entry its N in the month's cards.
        QCOMPARE(StaffAttendanceTab::avatarLetter(QString()), QStringLiteral("N"));
        QCOMPARE(StaffAttendanceTab::avatarLetter(QStringLiteral("Đức")), QStringLiteral("Đ"));
    }
};

// The test class is declared in a source file and has Q_OBJECT, so the code that moc generates for
// it is included at the end, where the class is already known.
QTEST_MAIN(TestReportTabs)
#include "test_report_tabs.moc"
