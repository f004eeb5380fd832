// The report tabs' selections: their ranges by the local calendar, week starts and labels.
#include <QtTest>

#include "core/models/report_period.h"

namespace {

// Builds a moment in the machine's own time zone at a whole hour, midnight by default, so expected
// values shift with the zone the tests run in.
QDateTime local(int y, int m, int d, int h = 0) { return QDateTime(QDate(y, m, d), QTime(h, 0)); }

// Derives the week from the day, so a row picks its week by naming a date inside it: 31 December
// 2025 gives the week of Monday 29 December. Year and month are passed separately and need not
// agree with the day, which lets month rows carry an unrelated date.
ReportSelection selection(ReportPeriod p, QDate day, int y = 2025, int m = 3) {
    return ReportSelection{p, day, mondayOf(day.startOfDay()), y, m};
}

}  // namespace

// Checks the report period functions against fixed local dates. QtTest runs each private slot as a
// test and feeds it the rows of the slot with the same name plus _data. No slot reads the clock:
// "today" or "now" is always passed in, so results do not depend on the day of the run.
class TestReportPeriod : public QObject {
    Q_OBJECT
private slots:
    // Covers both ends of the week. A Monday maps to itself with its hour dropped, a Sunday at
    // 23:00 still belongs to the Monday six days earlier, and 1 January 2026 goes back into
    // December.
    void mondays_data() {
        QTest::addColumn<QDateTime>("at");
        QTest::addColumn<QDate>("monday");
        QTest::newRow("a Monday itself") << local(2025, 12, 29, 15) << QDate(2025, 12, 29);
        QTest::newRow("a Sunday") << local(2025, 3, 9, 23) << QDate(2025, 3, 3);
        QTest::newRow("across the year") << local(2026, 1, 1, 8) << QDate(2025, 12, 29);
        QTest::newRow("December mid-week") << local(2025, 12, 17) << QDate(2025, 12, 15);
    }
    void mondays() {
        QFETCH(QDateTime, at);
        QFETCH(QDate, monday);
        QCOMPARE(mondayOf(at), monday.startOfDay());
    }

    // The expected end is the first instant of the next period, not the last one of this period:
    // 31 March runs from its own midnight to midnight on 1 April. The period travels as an int and
    // is cast back in the test.
    void ranges_data() {
        QTest::addColumn<int>("period");
        QTest::addColumn<QDate>("day");
        QTest::addColumn<int>("year");
        QTest::addColumn<int>("month");
        QTest::addColumn<QDateTime>("from");
        QTest::addColumn<QDateTime>("to");
        QTest::newRow("last day of a month") << int(ReportPeriod::today) << QDate(2025, 3, 31) << 2025 << 3 << local(2025, 3, 31)
                                             << local(2025, 4, 1);
        QTest::newRow("week of 29 December") << int(ReportPeriod::week) << QDate(2025, 12, 31) << 2025 << 12
                                             << local(2025, 12, 29) << local(2026, 1, 5);
        // The day is 1 March in both month rows, so a range taken from the day instead of year and
        // month would fail. December must also carry into the next year, ending on 1 January 2026.
        QTest::newRow("December") << int(ReportPeriod::month) << QDate(2025, 3, 1) << 2025 << 12 << local(2025, 12, 1)
                                  << local(2026, 1, 1);
        QTest::newRow("February") << int(ReportPeriod::month) << QDate(2025, 3, 1) << 2024 << 2 << local(2024, 2, 1)
                                  << local(2024, 3, 1);
    }
    void ranges() {
        QFETCH(int, period);
        QFETCH(QDate, day);
        QFETCH(int, year);
        QFETCH(int, month);
        QFETCH(QDateTime, from);
        QFETCH(QDateTime, to);
        // The pair holds milliseconds since the epoch. They are turned back into local date-times
        // before comparing, so a failure prints readable dates.
        const std::pair<qint64, qint64> r = rangeFor(selection(ReportPeriod(period), day, year, month));
        QCOMPARE(QDateTime::fromMSecsSinceEpoch(r.first), from);
        QCOMPARE(QDateTime::fromMSecsSinceEpoch(r.second), to);
    }

    // The caller's today decides between the word and the date: with today at 5 March, the same
    // day reads "Hôm nay" and 4 March is written out. These labels use a plain hyphen and an
    // unspaced slash, unlike the ones navLabel gives.
    void labels() {
        const QDate today(2025, 3, 5);
        QCOMPARE(reportLabel(selection(ReportPeriod::week, QDate(2025, 3, 5)), today), QStringLiteral("Tuần 03/03 - 09/03"));
        QCOMPARE(reportLabel(selection(ReportPeriod::today, today), today), QStringLiteral("Hôm nay"));
        QCOMPARE(reportLabel(selection(ReportPeriod::today, QDate(2025, 3, 4)), today), QStringLiteral("04/03/2025"));
        QCOMPARE(reportLabel(selection(ReportPeriod::month, today, 2025, 3), today), QStringLiteral("Tháng 3/2025"));
    }

    void steps() {
        ReportSelection s = selection(ReportPeriod::today, QDate(2025, 3, 1));
        QCOMPARE(stepped(s, -1).day, QDate(2025, 2, 28));
        s.period = ReportPeriod::week;
        // Sets the week start directly and leaves the day at 1 March, so the step has to move from
        // weekStart. Stepping both ways from the same s also shows that stepped returns a new
        // selection and leaves its argument alone.
        s.weekStart = local(2025, 12, 29);
        QCOMPARE(stepped(s, +1).weekStart, local(2026, 1, 5));
        QCOMPARE(stepped(s, -1).weekStart, local(2025, 12, 22));
        s.period = ReportPeriod::month;
        s.year = 2025;
        // Month steps wrap together with the year: 12/2025 forward is 1/2026, and 1/2025 back is
        // 12/2024. Month and year are compared separately because a wrap that forgot the year
        // would still get the month right.
        s.month = 12;
        QCOMPARE(stepped(s, +1).month, 1);
        QCOMPARE(stepped(s, +1).year, 2026);
        s.month = 1;
        QCOMPARE(stepped(s, -1).month, 12);
        QCOMPARE(stepped(s, -1).year, 2024);
        // The moment is handed over in UTC but must be read by the local calendar. In a zone two
        // or more hours behind UTC, 22:00 on 9 March is already 10 March in UTC, so skipping the
        // conversion would give the wrong day and week.
        const ReportSelection start = ReportSelection::startingAt(ReportPeriod::month, local(2025, 3, 9, 22).toUTC());
        QCOMPARE(start.weekStart, local(2025, 3, 3));
        QCOMPARE(start.day, QDate(2025, 3, 9));
        QCOMPARE(start.month, 3);
    }

    // The bar on Monday 9 March 2026 at 10:00, stepping back and across the year.
    void navigationLabelsAndTheNextArrow_data() {
        QTest::addColumn<int>("period");
        QTest::addColumn<QDate>("day");
        QTest::addColumn<int>("year");
        QTest::addColumn<int>("month");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("canNext");
        const QDateTime monday = local(2026, 3, 9, 10);
        const QDateTime sunday = local(2026, 3, 15, 18);
        QTest::newRow("today") << int(ReportPeriod::today) << QDate(2026, 3, 9) << 2026 << 3 << monday << "Hôm nay" << false;
        QTest::newRow("yesterday") << int(ReportPeriod::today) << QDate(2026, 3, 8) << 2026 << 3 << monday << "Hôm qua" << true;
        QTest::newRow("the day before") << int(ReportPeriod::today) << QDate(2026, 3, 7) << 2026 << 3 << monday << "Hôm kia" << true;
        QTest::newRow("three days back") << int(ReportPeriod::today) << QDate(2026, 3, 6) << 2026 << 3 << monday << "06/03/2026" << true;
        QTest::newRow("this week") << int(ReportPeriod::week) << QDate(2026, 3, 9) << 2026 << 3 << monday << "Tuần 11 · 09/03–15/03" << false;
        QTest::newRow("last week") << int(ReportPeriod::week) << QDate(2026, 3, 2) << 2026 << 3 << monday << "Tuần 10 · 02/03–08/03" << true;
        // On Sunday 15 March the arrow already opens the coming week, while on Monday 9 March the
        // same selection stops there. The next row sets the limit: the week of 16 March cannot be
        // stepped past.
        QTest::newRow("this week on its Sunday") << int(ReportPeriod::week) << QDate(2026, 3, 9) << 2026 << 3 << sunday
                                                 << "Tuần 11 · 09/03–15/03" << true;
        QTest::newRow("the coming week on Sunday") << int(ReportPeriod::week) << QDate(2026, 3, 16) << 2026 << 3 << sunday
                                                   << "Tuần 12 · 16/03–22/03" << false;
        // The number follows the year of the week's Monday. ISO 8601 puts 29 December 2025 in week
        // 1 of 2026, so a bare QDate::weekNumber() would not give the 53 expected here.
        QTest::newRow("week 53") << int(ReportPeriod::week) << QDate(2025, 12, 31) << 2025 << 12 << monday << "Tuần 53 · 29/12–04/01" << true;
        QTest::newRow("picked 19 February") << int(ReportPeriod::week) << QDate(2026, 2, 19) << 2026 << 2 << monday
                                            << "Tuần 8 · 16/02–22/02" << true;
        QTest::newRow("this month") << int(ReportPeriod::month) << QDate(2026, 3, 9) << 2026 << 3 << monday << "Tháng 3 / 2026" << false;
        QTest::newRow("December before") << int(ReportPeriod::month) << QDate(2026, 3, 9) << 2025 << 12 << monday << "Tháng 12 / 2025" << true;
        // Same month number as now but an earlier year, so the arrow must stay enabled. Comparing
        // months without the year would disable it.
        QTest::newRow("same month a year back") << int(ReportPeriod::month) << QDate(2026, 3, 9) << 2025 << 3 << monday << "Tháng 3 / 2025" << true;
    }
    void navigationLabelsAndTheNextArrow() {
        QFETCH(int, period);
        QFETCH(QDate, day);
        QFETCH(int, year);
        QFETCH(int, month);
        QFETCH(QDateTime, now);
        QFETCH(QString, label);
        QFETCH(bool, canNext);
        const ReportSelection s = selection(ReportPeriod(period), day, year, month);
        QCOMPARE(navLabel(s, now.date()), label);
        QCOMPARE(canStepForward(s, now), canNext);
    }

    void stepsAcrossTheYearInTheMonthBar() {
        ReportSelection s = selection(ReportPeriod::month, QDate(2026, 3, 9), 2026, 3);
        // Three steps back from March 2026 pass February and January and land on December 2025.
        // Each step feeds the next, so an error in the wrap would carry on into the label.
        for (int i = 0; i < 3; ++i) s = stepped(s, -1);
        QCOMPARE(navLabel(s, QDate(2026, 3, 9)), QStringLiteral("Tháng 12 / 2025"));
        QCOMPARE(navLabel(stepped(s, +1), QDate(2026, 3, 9)), QStringLiteral("Tháng 1 / 2026"));
    }

    // The banners' phrase beside the stock tab's own, which never says yesterday, this week or this month.
    void phrases_data() {
        QTest::addColumn<int>("period");
        QTest::addColumn<QDate>("day");
        QTest::addColumn<int>("year");
        QTest::addColumn<int>("month");
        QTest::addColumn<QString>("phrase");
        QTest::addColumn<QString>("stockPhrase");
        QTest::newRow("today") << int(ReportPeriod::today) << QDate(2026, 3, 9) << 2026 << 3 << "hôm nay" << "hôm nay";
        QTest::newRow("yesterday") << int(ReportPeriod::today) << QDate(2026, 3, 8) << 2026 << 3 << "hôm qua" << "ngày 08/03/2026";
        // Here the two wordings and the bar part ways: navLabel says "Hôm kia" for this distance,
        // the banner gives day and month, and the stock phrase adds the year.
        QTest::newRow("two days back has no hôm kia") << int(ReportPeriod::today) << QDate(2026, 3, 7) << 2026 << 3 << "ngày 07/03"
                                                      << "ngày 07/03/2026";
        // The day is Wednesday 11 March, yet both phrases depend on its Monday, 9 March. The
        // banner recognises the current week, while the stock phrase names the Monday alone,
        // without the Sunday.
        QTest::newRow("this week") << int(ReportPeriod::week) << QDate(2026, 3, 11) << 2026 << 3 << "tuần này" << "tuần 09/03";
        QTest::newRow("last week") << int(ReportPeriod::week) << QDate(2026, 3, 2) << 2026 << 3 << "tuần 02/03–08/03" << "tuần 02/03";
        QTest::newRow("this month") << int(ReportPeriod::month) << QDate(2026, 3, 9) << 2026 << 3 << "tháng này" << "tháng 3/2026";
        QTest::newRow("February") << int(ReportPeriod::month) << QDate(2026, 3, 9) << 2026 << 2 << "tháng 2/2026" << "tháng 2/2026";
        QTest::newRow("March 2025") << int(ReportPeriod::month) << QDate(2026, 3, 9) << 2025 << 3 << "tháng 3/2025" << "tháng 3/2025";
        QTest::newRow("December before") << int(ReportPeriod::month) << QDate(2026, 3, 9) << 2025 << 12 << "tháng 12/2025" << "tháng 12/2025";
    }
    void phrases() {
        QFETCH(int, period);
        QFETCH(QDate, day);
        QFETCH(int, year);
        QFETCH(int, month);
        QFETCH(QString, phrase);
        QFETCH(QString, stockPhrase);
        const ReportSelection s = selection(ReportPeriod(period), day, year, month);
        // Today is fixed at Monday 9 March 2026 for both phrases, so the rows above are relative
        // to that date.
        QCOMPARE(reportPeriodPhrase(s, QDate(2026, 3, 9)), phrase);
        QCOMPARE(stockPeriodPhrase(s, QDate(2026, 3, 9)), stockPhrase);
    }
};

// Runs the tests with a QCoreApplication and no GUI. The moc file is included below because the
// Q_OBJECT class is declared in this source file, not in a header.
QTEST_GUILESS_MAIN(TestReportPeriod)
#include "test_report_period.moc"
