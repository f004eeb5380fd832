// The report tabs' selections: their ranges by the local calendar, week starts and labels.
#include <QtTest>

#include "core/models/report_period.h"

namespace {

QDateTime local(int y, int m, int d, int h = 0) { return QDateTime(QDate(y, m, d), QTime(h, 0)); }

ReportSelection selection(ReportPeriod p, QDate day, int y = 2025, int m = 3) {
    return ReportSelection{p, day, mondayOf(day.startOfDay()), y, m};
}

}  // namespace

class TestReportPeriod : public QObject {
    Q_OBJECT
private slots:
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
        const std::pair<qint64, qint64> r = rangeFor(selection(ReportPeriod(period), day, year, month));
        QCOMPARE(QDateTime::fromMSecsSinceEpoch(r.first), from);
        QCOMPARE(QDateTime::fromMSecsSinceEpoch(r.second), to);
    }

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
        s.weekStart = local(2025, 12, 29);
        QCOMPARE(stepped(s, +1).weekStart, local(2026, 1, 5));
        QCOMPARE(stepped(s, -1).weekStart, local(2025, 12, 22));
        s.period = ReportPeriod::month;
        s.year = 2025;
        s.month = 12;
        QCOMPARE(stepped(s, +1).month, 1);
        QCOMPARE(stepped(s, +1).year, 2026);
        s.month = 1;
        QCOMPARE(stepped(s, -1).month, 12);
        QCOMPARE(stepped(s, -1).year, 2024);
        const ReportSelection start = ReportSelection::startingAt(ReportPeriod::month, local(2025, 3, 9, 22).toUTC());
        QCOMPARE(start.weekStart, local(2025, 3, 3));
        QCOMPARE(start.day, QDate(2025, 3, 9));
        QCOMPARE(start.month, 3);
    }
};

QTEST_GUILESS_MAIN(TestReportPeriod)
#include "test_report_period.moc"
