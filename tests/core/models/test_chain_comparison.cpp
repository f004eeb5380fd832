/*
 * Follows the chain report from its time windows to its verdicts. windowFor picks a period and the
 * one to compare with, buildRows pairs each current store with its past figures, analyzeStores
 * judges the change per store, and analyzeChainTotals pools those results for the chain. A change
 * is measured per selling day and must leave a noise band that narrows as the days grow, then be
 * backed by the raw change. The cases share one TestClock, installed for the whole run, and
 * compare most results as short texts.
 */
#include <QTest>
#include <cmath>

#include "core/clock/clock.h"
#include "core/models/chain_assessment.h"
#include "tests/core/models/chain_fixtures.h"

using namespace chain_compare;
using namespace chain_fixtures;

// Lets the enums travel through QTest columns and QFETCH; the macro has to stand at global scope,
// ahead of their first use there.
Q_DECLARE_METATYPE(chain_compare::ChainPeriod)
Q_DECLARE_METATYPE(chain_compare::Verdict)

namespace {

// Brings the time to local before printing, so results match the local() fixtures whatever time
// spec they carry. Seconds are dropped.
QString at(const QDateTime &t) { return t.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")); }

// No default branch, so a compiler that checks switches can point out a verdict added later; until
// then it would print as an empty text.
QString verdictName(Verdict v) {
    switch (v) {
    case Verdict::insufficient: return "insufficient";
    case Verdict::newStore: return "newStore";
    case Verdict::noBase: return "noBase";
    case Verdict::up: return "up";
    case Verdict::down: return "down";
    case Verdict::noise: return "noise";
    }
    return {};
}

// Packs a change into one line with two decimals and "-" for a missing percentage, so a failing
// row shows verdict, figures and band together.
QString describe(const MetricChange &c) {
    auto pct = [](std::optional<double> v) { return v ? QString::number(*v, 'f', 2) : QStringLiteral("-"); };
    return QStringLiteral("%1 raw %2 day %3 band %4").arg(verdictName(c.verdict), pct(c.rawPct), pct(c.perDayPct)).arg(c.band, 0, 'f', 2);
}

}  // namespace

// The chain report's windows, the pairing and ordering of stores, the daily trend, percentages,
// and the change assessment against its noise band.
class TestChainComparison : public QObject {
    Q_OBJECT

    TestClock m_clock;

private slots:
    // The clock is a member that stays installed across all cases, so a case that depends on the
    // current time sets it first. Cleanup uninstalls it before the member is destroyed.
    void initTestCase() { Clock::setInstance(&m_clock); }
    void cleanupTestCase() { Clock::setInstance(nullptr); }

    void windows_data() {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<ChainPeriod>("period");
        QTest::addColumn<int>("offset");
        QTest::addColumn<QString>("expected");  // from | to | cmpFrom | cmpTo | partial | label | cmpLabel
        const QDateTime wed = local(2026, 3, 11, 14, 30);
        // The running day is compared with the same weekday a week earlier, cut at the same time
        // of day, 14:30. Its own end stays at midnight; the partial flag tells that it is not
        // over.
        QTest::newRow("today 14:30") << wed << ChainPeriod::day << 0
                                     << "2026-03-11 00:00|2026-03-12 00:00|2026-03-04 00:00|2026-03-04 14:30|1|Hôm nay|cùng thứ tuần trước";
        QTest::newRow("yesterday") << wed << ChainPeriod::day << -1
                                   << "2026-03-10 00:00|2026-03-11 00:00|2026-03-03 00:00|2026-03-04 00:00|0|Hôm qua|cùng thứ tuần trước";
        QTest::newRow("two days back") << wed << ChainPeriod::day << -2
                                       << "2026-03-09 00:00|2026-03-10 00:00|2026-03-02 00:00|2026-03-03 00:00|0|09/03/2026|cùng thứ tuần trước";
        // Offsets above 0 are treated as 0, so no future window comes out.
        QTest::newRow("a positive offset is today") << wed << ChainPeriod::day << 3
                                                    << "2026-03-11 00:00|2026-03-12 00:00|2026-03-04 00:00|2026-03-04 14:30|1|Hôm nay|cùng thứ tuần trước";
        // 2 days and 15 hours have passed since Monday; added to 2 March they give 4 March 15:00.
        QTest::newRow("this week, Wednesday 15:00") << local(2026, 3, 11, 15, 0) << ChainPeriod::week << 0
                                                    << "2026-03-09 00:00|2026-03-16 00:00|2026-03-02 00:00|2026-03-04 15:00|1|Tuần này · 09/03–15/03|tuần trước";
        QTest::newRow("last week") << wed << ChainPeriod::week << -1
                                   << "2026-03-02 00:00|2026-03-09 00:00|2026-02-23 00:00|2026-03-02 00:00|0|02/03–08/03|tuần trước";
        // 30 days and 18 hours have passed, more than February holds. The comparison stops at 1
        // March, and being a full month it is not flagged partial, though March is still running.
        QTest::newRow("31 March 18:00") << local(2026, 3, 31, 18, 0) << ChainPeriod::month << 0
                                        << "2026-03-01 00:00|2026-04-01 00:00|2026-02-01 00:00|2026-03-01 00:00|0|Tháng 3 / 2026|tháng trước";
        // Here 9 days and 12 hours fit into February, so the cut applies: 10 February 12:00.
        QTest::newRow("10 March 12:00") << local(2026, 3, 10, 12, 0) << ChainPeriod::month << 0
                                        << "2026-03-01 00:00|2026-04-01 00:00|2026-02-01 00:00|2026-02-10 12:00|1|Tháng 3 / 2026|tháng trước";
        QTest::newRow("January") << local(2026, 1, 15, 10, 0) << ChainPeriod::month << 0
                                 << "2026-01-01 00:00|2026-02-01 00:00|2025-12-01 00:00|2025-12-15 10:00|1|Tháng 1 / 2026|tháng trước";
        QTest::newRow("January, a month back") << local(2026, 1, 15, 10, 0) << ChainPeriod::month << -1
                                               << "2025-12-01 00:00|2026-01-01 00:00|2025-11-01 00:00|2025-12-01 00:00|0|Tháng 12 / 2025|tháng trước";
        // Nothing has passed yet, so the comparison window is empty, with start equal to end, and
        // still counts as partial.
        QTest::newRow("first instant of the week") << local(2026, 3, 9) << ChainPeriod::week << 0
                                                   << "2026-03-09 00:00|2026-03-16 00:00|2026-03-02 00:00|2026-03-02 00:00|1|Tuần này · 09/03–15/03|tuần trước";
    }
    void windows() {
        QFETCH(QDateTime, now);
        QFETCH(ChainPeriod, period);
        QFETCH(int, offset);
        QFETCH(QString, expected);
        // windowFor takes no time argument and reads the clock, so this must come first.
        m_clock.setNow(now.toUTC());
        const PeriodWindow w = windowFor(period, offset);
        // Joined into one text so that a mismatch prints the whole window; the bool becomes 1 or
        // 0.
        QCOMPARE(QStringList({at(w.from), at(w.to), at(w.cmpFrom), at(w.cmpTo), QString::number(w.partial), w.label, w.cmpLabel})
                     .join(u'|'),
                 expected);
    }

    void rowsPairEachStoreWithItsPast() {
        const ChainReport now = report({store("s2", "bánh mì", 5, 100), store("s1", "Bánh Mì", 3, 50), store("s3", "Cơm", 1, 10)});
        const QList<StoreRow> alone = buildRows(now, std::nullopt);
        QCOMPARE(alone.size(), 3);
        // Without a comparison report the past is absent, which differs from a past of zeros.
        for (const StoreRow &r : alone) QVERIFY(!r.previous);
        // Names equal but for case: the ids decide.
        QCOMPARE(alone.at(0).colorIndex, 1);
        // Rows keep the report's order while colours follow the sorted names, so the second row
        // holds colour 0.
        QCOMPARE(alone.at(1).colorIndex, 0);
        QCOMPARE(alone.at(2).colorIndex, 2);

        const ChainReport before = report({store("s1", "Bánh Mì", 9, 90), store("s9", "Đã rời", 4, 40)});
        const QList<StoreRow> paired = buildRows(now, before);
        // s9 appears in the past report alone and gets no row.
        QCOMPARE(paired.size(), 3);
        QCOMPARE(paired.at(1).previous->orders, qint64(9));
        // A store unknown to the past report is paired with zero figures under its own id and
        // name, so previous is set whenever a comparison exists.
        QCOMPARE(*paired.at(0).previous, StoreMetrics::zero("s2", "bánh mì"));
        QCOMPARE(paired.at(2).id(), QStringLiteral("s3"));
    }

    void sortingByAMetric() {
        QList<StoreRow> rows = buildRows(report({store("a", "Zeta", 5, 300), store("b", "Alpha", 9, 300), store("c", "Mu", 7, 500)}),
                                         std::nullopt);
        auto ids = [](const QList<StoreRow> &list) {
            QStringList out;
            for (const StoreRow &r : list) out << r.id();
            return out;
        };
        // Highest first. Zeta and Alpha tie at 300, and the name settles it: Alpha, id b, comes
        // before Zeta.
        QCOMPARE(ids(sortedBy(rows, CompareMetric::revenue)), QStringList({"c", "b", "a"}));
        QCOMPARE(ids(sortedBy(rows, CompareMetric::orders)), QStringList({"b", "c", "a"}));
        // sortedBy returns a new list; the rows passed in keep their order.
        QCOMPARE(ids(rows), QStringList({"a", "b", "c"}));
    }

    void dailyTrend() {
        ChainReport r = report({store("a", "A", 2, 300), store("b", "B", 1, 50)});
        // Two points for the same store and day must add up, 100 + 100 = 200. The 999 values must
        // not show: one lies before the window, the other belongs to a store missing from the
        // report.
        r.daily = {{"2026-03-01", "a", 1, 100}, {"2026-03-01", "a", 1, 100}, {"2026-03-03", "b", 1, 50},
                   {"2026-02-28", "a", 1, 999}, {"2026-03-02", "z", 1, 999}};
        // The window runs to 1 April, but the days end with the current one, 5 March. Days without
        // sales are filled with 0, so each series is as long as the day list.
        const DailyTrend running = buildDailyTrend(r, local(2026, 3, 1), local(2026, 4, 1), local(2026, 3, 5, 9, 0));
        QCOMPARE(running.days, QStringList({"2026-03-01", "2026-03-02", "2026-03-03", "2026-03-04", "2026-03-05"}));
        QCOMPARE(running.series.value("a"), (QList<double>{200, 0, 0, 0, 0}));
        QCOMPARE(running.series.value("b"), (QList<double>{0, 0, 50, 0, 0}));
        QVERIFY(!running.series.contains("z"));
        QCOMPARE(running.maxValue(), 200.0);
        // A finished window ends before its exclusive end: 1 February to 1 March gives 28 days.
        QCOMPARE(buildDailyTrend(r, local(2026, 2, 1), local(2026, 3, 1), local(2026, 3, 5)).days.size(), 28);
        // A year of 365 days is cut down to kMaxTrendDays.
        QCOMPARE(buildDailyTrend(r, local(2025, 1, 1), local(2026, 1, 1), local(2026, 3, 5)).days.size(), kMaxTrendDays);
        // A store without points still yields the 7 days, and the maximum is 0, a value callers
        // must not divide by.
        const DailyTrend idle = buildDailyTrend(report({store("a", "A", 0, 0)}), local(2026, 3, 1), local(2026, 3, 8), local(2026, 3, 9));
        QCOMPARE(idle.days.size(), 7);
        QCOMPARE(idle.maxValue(), 0.0);
    }

    void percentages_data() {
        QTest::addColumn<double>("x");
        QTest::addColumn<bool>("withSign");
        QTest::addColumn<QString>("text");
        QTest::newRow("12.345") << 12.345 << false << "12,3%";
        QTest::newRow("12.345 signed") << 12.345 << true << "+12,3%";
        QTest::newRow("-4.04 signed") << -4.04 << true << "-4,0%";
        // The sign is decided after rounding: -0.04 becomes 0,0 and loses its minus.
        QTest::newRow("-0.04 unsigned") << -0.04 << false << "0,0%";
        QTest::newRow("0 signed") << 0.0 << true << "+0,0%";
        QTest::newRow("-0 signed") << -0.0 << true << "+0,0%";
        QTest::newRow("12.5") << 12.5 << false << "12,5%";
    }
    void percentages() {
        QFETCH(double, x);
        QFETCH(bool, withSign);
        QFETCH(QString, text);
        QCOMPARE(fmtPct(x, withSign), text);
    }

    void dateTexts() {
        // Years are padded to four digits, which keeps the texts in date order when compared as
        // strings.
        QCOMPARE(ymd(QDate(987, 3, 4)), QStringLiteral("0987-03-04"));
        QCOMPARE(dm(QDate(2026, 3, 4)), QStringLiteral("04/03"));
        // 15 March 2026 is a Sunday and belongs to the week begun on the 9th; a Monday maps to its
        // own midnight.
        QCOMPARE(at(mondayOf(local(2026, 3, 15, 23, 0))), QStringLiteral("2026-03-09 00:00"));
        QCOMPARE(at(mondayOf(local(2026, 3, 9, 1, 0))), QStringLiteral("2026-03-09 00:00"));
    }

    void assessment_data() {
        QTest::addColumn<QList<double>>("in");  // prevDays, curDays, curOrders, hasBase, prevOrders, cur, prev, isNew, notOpen
        QTest::addColumn<QString>("expected");
        QTest::newRow("no base") << QList<double>{7, 7, 20, 0, 20, 100, 100, 0, 0} << "noBase raw - day - band 0.00";
        QTest::newRow("not open yet") << QList<double>{7, 7, 20, 1, 20, 100, 100, 0, 1} << "noBase raw - day - band 0.00";
        // A new store gets no verdict on its growth, but the raw +50 % is kept for display.
        QTest::newRow("new store keeps its raw change") << QList<double>{7, 7, 20, 1, 20, 150, 100, 1, 0}
                                                        << "newStore raw 50.00 day - band 0.00";
        QTest::newRow("sold nothing before") << QList<double>{7, 7, 20, 1, 0, 150, 0, 0, 0} << "noBase raw - day - band 0.00";
        // No selling day now after 20 orders before is a real stop, down by 100 % without a band.
        // In the next row 10 earlier orders are too few to say so.
        QTest::newRow("stopped selling") << QList<double>{7, 0, 0, 1, 20, 0, 100, 0, 0} << "down raw -100.00 day -100.00 band 0.00";
        QTest::newRow("stopped after ten") << QList<double>{7, 0, 0, 1, 10, 0, 100, 0, 0} << "insufficient raw -100.00 day - band 0.00";
        QTest::newRow("few orders now") << QList<double>{7, 7, 14, 1, 20, 150, 100, 0, 0} << "insufficient raw 50.00 day - band 0.00";
        // The band fits 34 * sqrt((1/prevDays + 1/curDays) / 2). With 7 days on both sides that is
        // 34 / 2.646 = 12.85, so +15 % stands out and +10 % does not.
        QTest::newRow("7 days, +15 %") << QList<double>{7, 7, 30, 1, 30, 115, 100, 0, 0} << "up raw 15.00 day 15.00 band 12.85";
        QTest::newRow("7 days, +10 %") << QList<double>{7, 7, 30, 1, 30, 110, 100, 0, 0} << "noise raw 10.00 day 10.00 band 12.85";
        QTest::newRow("30 days") << QList<double>{30, 30, 300, 1, 300, 106, 100, 0, 0} << "noise raw 6.00 day 6.00 band 6.21";
        QTest::newRow("1 day") << QList<double>{1, 1, 30, 1, 30, 135, 100, 0, 0} << "up raw 35.00 day 35.00 band 34.00";
        // The formula would give 34 / 10 = 3.4; the floor lifts it to 6.00.
        QTest::newRow("100 days: the floor") << QList<double>{100, 100, 900, 1, 900, 94, 100, 0, 0} << "down raw -6.00 day -6.00 band 6.00";
        // 100 over 25 days against 100 over 30 is 4.00 to 3.33, or +20 % per day. That is beyond
        // the band of 6.51, yet the raw change of 0 does not confirm it, so it stays noise.
        QTest::newRow("fewer days, same total") << QList<double>{30, 25, 300, 1, 300, 100, 100, 0, 0}
                                                << "noise raw 0.00 day 20.00 band 6.51";
    }
    void assessment() {
        QFETCH(QList<double>, in);
        QFETCH(QString, expected);
        // The current value goes in before the band constants and the previous one after them, so
        // the columns are not passed straight through.
        const MetricChange c = assessChange(int(in[0]), int(in[1]), qint64(in[2]), in[3] != 0, qint64(in[4]), in[5], kRevenueBandBase,
                                            kRevenueBandFloor, in[6], in[7] != 0, in[8] != 0);
        QCOMPARE(describe(c), expected);
    }

    void ordersBandOfOneDay() {
        // The two flags at the end are left to their defaults. Orders have their own base, and one
        // day on each side gives it undiminished: 26.
        const MetricChange c = assessChange(1, 1, 30, true, 30, 30, kOrdersBandBase, kOrdersBandFloor, 30);
        QCOMPARE(c.band, 26.0);
        QCOMPARE(c.verdict, Verdict::noise);
    }

    void confirmation_data() {
        QTest::addColumn<Verdict>("verdict");
        QTest::addColumn<double>("raw");
        QTest::addColumn<bool>("hasRaw");
        QTest::addColumn<Verdict>("expected");
        // Half of 12.85 is 6.425: 6.43 reaches it and 6.4 does not.
        QTest::newRow("up, raw half the band") << Verdict::up << 6.43 << true << Verdict::up;
        QTest::newRow("up, raw short of it") << Verdict::up << 6.4 << true << Verdict::noise;
        // A missing raw change confirms nothing, so the verdict drops to noise.
        QTest::newRow("up, no raw") << Verdict::up << 0.0 << false << Verdict::noise;
        QTest::newRow("down, raw -7") << Verdict::down << -7.0 << true << Verdict::down;
        QTest::newRow("down, raw -6") << Verdict::down << -6.0 << true << Verdict::noise;
        // Only up and down need confirming; the raw +50 % does not turn this verdict into another.
        QTest::newRow("insufficient passes") << Verdict::insufficient << 50.0 << true << Verdict::insufficient;
    }
    void confirmation() {
        QFETCH(Verdict, verdict);
        QFETCH(double, raw);
        QFETCH(bool, hasRaw);
        QFETCH(Verdict, expected);
        QCOMPARE(confirmWithRaw(verdict, hasRaw ? std::optional<double>(raw) : std::nullopt, 12.85), expected);
    }

    void storesAndTheirDrivers() {
        const QDate cur(2026, 3, 2), prev(2026, 2, 23);
        // The order of this list fixes the indexes used below, from 0 for Volume to 5 for Later.
        // The selling days come from the daily points, so the spread lengths matter as much as the
        // totals.
        const ChainReport now = report(
            {store("v", "Volume", 130, 1320000), store("t", "Ticket", 102, 1250000), store("q", "Quiet", 0, 0), store("f", "Few", 0, 0),
             store("n", "New", 40, 400000), store("l", "Later", 0, 0)},
            spread("v", cur, 7, 130, 1320000) + spread("t", cur, 7, 102, 1250000) + spread("n", cur, 5, 40, 400000));
        ChainReport before = report({store("v", "Volume", 100, 1000000), store("t", "Ticket", 100, 1000000), store("q", "Quiet", 20, 200000),
                                     store("f", "Few", 10, 100000), store("n", "New", 5, 50000)},
                                    spread("v", prev, 7, 100, 1000000) + spread("t", prev, 7, 100, 1000000) +
                                        spread("q", prev, 7, 20, 200000) + spread("f", prev, 5, 10, 100000) + spread("n", prev.addDays(5), 2, 5, 50000));
        QList<StoreRow> rows = buildRows(now, before);
        // The fixtures leave the first order time unset. 28 February falls inside the comparison
        // week, which makes New a new store; 9 March is the exclusive end of the current week, so
        // Later has not opened yet.
        rows[4].current.firstOrderAt = local(2026, 2, 28, 9, 0);
        rows[5].current.firstOrderAt = local(2026, 3, 9, 9, 0);
        const QList<StoreAnalysis> a = analyzeStores(rows, now, before, pastWeek());
        QCOMPARE(a.size(), 6);

        QCOMPARE(a[0].revenue.verdict, Verdict::up);
        // Orders rose 30 % and the average ticket only 1.5 %, from 10000 to about 10154, so volume
        // drives the change.
        QCOMPARE(a[0].driver, std::optional<ChangeDriver>(ChangeDriver::volume));
        QVERIFY(std::fabs(*a[0].ordersPct - 30) < 1e-9);
        QVERIFY(std::fabs(*a[0].ticketPct - 1.538) < 1e-3);
        QCOMPARE(a[1].revenue.verdict, Verdict::up);
        // Orders rose just 2 % here while the ticket went from 10000 to about 12255, so the ticket
        // drives it.
        QCOMPARE(a[1].driver, std::optional<ChangeDriver>(ChangeDriver::ticket));
        QVERIFY(std::fabs(*a[1].ticketPct - 22.549) < 1e-3);
        QCOMPARE(describe(a[2].revenue), QStringLiteral("down raw -100.00 day -100.00 band 0.00"));
        QCOMPARE(a[2].ordersPct, std::optional<double>(-100.0));
        QCOMPARE(a[3].revenue.verdict, Verdict::insufficient);
        // With too few orders to judge, the breakdown is withheld as well.
        QVERIFY(!a[3].ordersPct && !a[3].ticketPct && !a[3].driver);
        QVERIFY(a[4].isNewStore);
        QCOMPARE(a[4].revenue.verdict, Verdict::newStore);
        QVERIFY(a[4].revenue.rawPct);
        QVERIFY(a[5].notOpenYet && !a[5].isNewStore);
        QCOMPARE(a[5].revenue.verdict, Verdict::noBase);
        QCOMPARE(a[0].activeDays, 7);
        QCOMPARE(a[3].prevActiveDays, 5);

        // The day figure sums each pooled store's revenue over its own selling days: 2570000 / 7 =
        // 367143 now, against 2200000 / 7 + 100000 / 5 = 334286 before, a rise of 9.83 %.
        const ChainTotalsAnalysis totals = analyzeChainTotals(a);
        QCOMPARE(totals.excluded, QStringList{"New"});
        // Pool: Volume, Ticket, Quiet, Few. Per selling day the chain rose 9.8 %, inside the band
        // of 7 days (12.85 %): the two stores that stopped weigh against the two that grew.
        QCOMPARE(describe(totals.revenue), QStringLiteral("noise raw 11.74 day 9.83 band 12.85"));
        // The raw change takes the plain sums of the same four stores, without New on either side.
        QVERIFY(std::fabs(*totals.revenue.rawPct - (2570000.0 / 2300000 - 1) * 100) < 1e-9);
        QCOMPARE(totals.orders.rawPct.has_value(), true);
    }

    void withoutAComparisonEverythingIsNoBase() {
        const ChainReport now = report({store("a", "A", 30, 300000)}, spread("a", QDate(2026, 3, 2), 7, 30, 300000));
        const QList<StoreAnalysis> a = analyzeStores(buildRows(now, std::nullopt), now, std::nullopt, pastWeek());
        // Compares the whole change, so percentages and band must be empty too, not just the
        // verdict.
        QCOMPARE(a.first().revenue, kNoBaseChange);
        const ChainTotalsAnalysis totals = analyzeChainTotals(a);
        QCOMPARE(totals.revenue, kNoBaseChange);
        QCOMPARE(totals.orders, kNoBaseChange);
    }

    // A store that sells now but had no selling day before stays out of the pool; both chain
    // changes are gated by the orders of each side.
    void thePool() {
        const QDate cur(2026, 3, 2), prev(2026, 2, 23);
        const ChainReport now = report({store("a", "A", 10, 100000), store("b", "B", 50, 500000)},
                                       spread("a", cur, 7, 10, 100000) + spread("b", cur, 7, 50, 500000));
        const ChainReport before = report({store("a", "A", 10, 100000), store("b", "B", 0, 0)}, spread("a", prev, 7, 10, 100000));
        const ChainTotalsAnalysis totals = analyzeChainTotals(analyzeStores(buildRows(now, before), now, before, pastWeek()));
        // Only A is pooled, with 10 orders on each side, too few for a verdict.
        QCOMPARE(totals.revenue.verdict, Verdict::insufficient);
        QCOMPARE(totals.orders.verdict, Verdict::insufficient);
        // 100000 against 100000 gives 0; had B been counted, the raw change would be +500 %.
        QCOMPARE(totals.revenue.rawPct, std::optional<double>(0.0));
    }
};

QTEST_GUILESS_MAIN(TestChainComparison)
#include "test_chain_comparison.moc"
