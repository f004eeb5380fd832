/*
 * Checks where report periods begin and end, and which earlier window a period is compared with.
 * The tables give moments as local wall-clock times and expect local text, while the preset ranges
 * are held in UTC, so local() and shown() convert at the two ends. The preset test fixes the clock
 * and then calls the presets without an argument; the window test passes its moment in directly.
 */
#include <QtTest>

#include "core/clock/clock.h"
#include "core/models/finance_period.h"

// QFETCH carries a DateRange column through QVariant, which needs the type declared; the macro has
// to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(DateRange)

namespace {

QDateTime local(int y, int m, int d, int h = 0, int min = 0) { return QDateTime(QDate(y, m, d), QTime(h, min), Qt::LocalTime); }
QString shown(const QDateTime &t) { return t.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")); }

}  // namespace

// Periods at Asia/Ho_Chi_Minh: the presets on the days where calendars turn, and the window a
// period's income is compared with.
class TestFinancePeriod : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void presets_data() {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QString>("preset");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("label");
        // The end is the first midnight after the period, not its last minute, so neighbouring
        // periods meet without a gap or an overlap.
        QTest::newRow("today") << local(2026, 12, 16, 14, 30) << "today" << "2026-12-16 00:00" << "2026-12-17 00:00" << "Hôm nay";
        QTest::newRow("today on the 31st") << local(2026, 12, 31, 23, 59) << "today" << "2026-12-31 00:00" << "2027-01-01 00:00" << "Hôm nay";
        QTest::newRow("yesterday on the 1st") << local(2026, 3, 1, 8) << "yesterday" << "2026-02-28 00:00" << "2026-03-01 00:00" << "Hôm qua";
        // Today is one of the seven days: 10 to 16 December, ending at midnight on the 17th.
        QTest::newRow("7 days") << local(2026, 12, 16, 9) << "7days" << "2026-12-10 00:00" << "2026-12-17 00:00" << "7 ngày qua";
        QTest::newRow("week on a Monday") << local(2026, 12, 14, 7) << "week" << "2026-12-14 00:00" << "2026-12-21 00:00" << "Tuần này";
        // Sunday closes the week that began on Monday the 14th; it does not open a new one.
        QTest::newRow("week on a Sunday") << local(2026, 12, 20, 22) << "week" << "2026-12-14 00:00" << "2026-12-21 00:00" << "Tuần này";
        QTest::newRow("this month in December") << local(2026, 12, 16) << "month" << "2026-12-01 00:00" << "2027-01-01 00:00" << "Tháng này";
        QTest::newRow("last month in January") << local(2027, 1, 15) << "last_month" << "2026-12-01 00:00" << "2027-01-01 00:00" << "Tháng trước";
        // February has no 31st to step back to from 31 March, yet the range must still be the
        // whole of February.
        QTest::newRow("last month in March") << local(2026, 3, 31, 23) << "last_month" << "2026-02-01 00:00" << "2026-03-01 00:00" << "Tháng trước";
    }
    void presets() {
        QFETCH(QDateTime, now);
        QFETCH(QString, preset);
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, label);
        // Through the clock, as the notifier's setters read it.
        ScopedTestClock clock(now.toUTC());
        // Text that matches no branch falls through to lastMonth(), so a row for a new preset
        // needs its own branch here.
        const DateRange r = preset == "today"       ? DateRange::today()
                            : preset == "yesterday" ? DateRange::yesterday()
                            : preset == "7days"     ? DateRange::last7Days()
                            : preset == "week"      ? DateRange::thisWeek()
                            : preset == "month"     ? DateRange::thisMonth()
                                                    : DateRange::lastMonth();
        QCOMPARE(shown(r.from), from);
        QCOMPARE(shown(r.to), to);
        QCOMPARE(r.label, label);
        // shown() converts to local time and would hide a wrong time spec, so UTC is checked on
        // its own.
        QCOMPARE(r.from.timeSpec(), Qt::UTC);
    }

    void customRange_data() {
        QTest::addColumn<QDate>("start");
        QTest::addColumn<QDate>("end");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("label");
        QTest::newRow("3 to 9 May") << QDate(2026, 5, 3) << QDate(2026, 5, 9) << "2026-05-10 00:00" << "03/05 - 09/05";
        QTest::newRow("one day") << QDate(2026, 5, 3) << QDate(2026, 5, 3) << "2026-05-04 00:00" << "03/05 - 03/05";
        // The end date given is included: the 31st is covered up to midnight on 1 January, while
        // the label still names the 31st.
        QTest::newRow("over the year's end") << QDate(2026, 12, 30) << QDate(2026, 12, 31) << "2027-01-01 00:00" << "30/12 - 31/12";
    }
    void customRange() {
        QFETCH(QDate, start);
        QFETCH(QDate, end);
        QFETCH(QString, to);
        QFETCH(QString, label);
        const DateRange r = DateRange::custom(start, end);
        QCOMPARE(shown(r.from), start.toString("yyyy-MM-dd") + " 00:00");
        QCOMPARE(shown(r.to), to);
        QCOMPARE(r.label, label);
    }

    void previousWindow_data() {
        QTest::addColumn<DateRange>("range");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        const QDateTime at1430 = local(2026, 12, 16, 14, 30);
        // The earlier window starts one period length back and lasts only as long as the period
        // has already run: one day back, then 14 hours 30 minutes.
        QTest::newRow("today at 14:30") << DateRange::today(at1430) << at1430 << "2026-12-15 00:00" << "2026-12-15 14:30";
        QTest::newRow("two days begun today, at 10:00")
            << DateRange::custom(QDate(2026, 12, 16), QDate(2026, 12, 17)) << local(2026, 12, 16, 10) << "2026-12-14 00:00"
            << "2026-12-14 10:00";
        // Nothing of this period has run yet, so the window is empty rather than negative: two
        // days before the 20th is the 18th, for both ends.
        QTest::newRow("wholly in the future") << DateRange::custom(QDate(2026, 12, 20), QDate(2026, 12, 21)) << at1430
                                             << "2026-12-18 00:00" << "2026-12-18 00:00";
        // The shift is by length, not by calendar month: November has 30 days, and 30 days before
        // 1 November is 2 October.
        QTest::newRow("a finished month, by length") << DateRange::lastMonth(at1430) << at1430 << "2026-10-02 00:00"
                                                    << "2026-11-01 00:00";
        // 31 days before 1 December is 31 October; the month has run 2 days and 6 hours, which
        // leads to 2 November 06:00.
        QTest::newRow("a running month of 31 days") << DateRange::thisMonth(local(2026, 12, 3, 6)) << local(2026, 12, 3, 6)
                                                   << "2026-10-31 00:00" << "2026-11-02 06:00";
    }
    void previousWindow() {
        QFETCH(DateRange, range);
        QFETCH(QDateTime, now);
        QFETCH(QString, from);
        QFETCH(QString, to);
        const auto [prevFrom, prevTo] = previousComparablePeriod(range, now.toUTC());
        QCOMPARE(shown(prevFrom), from);
        QCOMPARE(shown(prevTo), to);
    }
};

QTEST_GUILESS_MAIN(TestFinancePeriod)
#include "test_finance_period.moc"
