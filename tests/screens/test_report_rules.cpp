// The report screen's number forms and chart rules, on the project clock at Asia/Ho_Chi_Minh.
#include <QtTest>

#include "screens/report_tab_base.h"
#include "screens/report_tab_cancellations.h"
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include "screens/report_tab_revenue_chart.h"
#include "screens/report_tab_revenue_print.h"

using namespace revenue_chart;

// Calls the rule functions directly, with no screen, server or session. Where a rule depends on
// the present moment, the test passes a fixed time on 9 March 2026 as an argument, so the results
// do not change with the day the tests run.
class TestReportRules : public QObject {
    Q_OBJECT
private slots:
    // The step is a fifth of the maximum brought to a round figure, which may lie on either side
    // of it. A fifth of 1234567 is about 246913 and the step is 200000, so the top line, 1000000,
    // stays under the maximum; a fifth of 350000 is 70000 and the step is 100000, so the top line
    // is 500000.
    void milestones_data() {
        QTest::addColumn<double>("maximum");
        QTest::addColumn<double>("step");
        QTest::newRow("1 234 567") << 1234567.0 << 200000.0;
        QTest::newRow("3 000 000") << 3000000.0 << 500000.0;
        QTest::newRow("350 000") << 350000.0 << 100000.0;
        QTest::newRow("15 000") << 15000.0 << 5000.0;
        QTest::newRow("60") << 60.0 << 10.0;
        QTest::newRow("nothing sold") << 1.0 << 0.2;
    }
    void milestones() {
        QFETCH(double, maximum);
        QFETCH(double, step);
        const QList<double> m = computeMilestones(maximum);
        QCOMPARE(m.size(), 5);
        for (int i = 0; i < 5; ++i) QCOMPARE(m.at(i), step * (i + 1));
    }

    void thirtyOneDayLabels() {
        QList<int> shown;
        for (int k = 0; k < 31; ++k)
            if (axisLabelShown(k, 31, std::nullopt)) shown << k + 1;
        // k counts from 0 and the list holds k + 1. Indexes 0, 8, 16 and 24 get a label and so
        // does the last one, 30.
        QCOMPARE(shown, (QList<int>{1, 9, 17, 25, 31}));
        // Index 11 is no multiple of 8 and shows its label because it is also passed as the third
        // argument.
        QVERIFY(axisLabelShown(11, 31, 11));
        for (int k = 0; k < 7; ++k) QVERIFY(axisLabelShown(k, 7, std::nullopt));
    }

    void dayPoints() {
        QList<HourlyRevenue> hours;
        for (int h = 0; h < 24; ++h) hours << HourlyRevenue{h, 0, 0};
        hours[9] = HourlyRevenue{9, 50000, 2};
        hours[10] = HourlyRevenue{10, 30000, 1};
        ReportSelection s = ReportSelection::startingAt(ReportPeriod::today, QDateTime(QDate(2026, 3, 9), QTime(10, 30)));
        QStringList axes;
        for (const ChartPoint &p : pointsOf(s, {}, hours, QDateTime(QDate(2026, 3, 9), QTime(10, 30)))) axes << p.axis;
        // At 10:30 the chart ends with the running hour. 7h and 8h had no sales and are still
        // drawn, while the empty hours before 7 are left out.
        QCOMPARE(axes, (QStringList{"7h", "8h", "9h", "10h"}));

        hours[9] = HourlyRevenue{9, 0, 0};
        hours[10] = HourlyRevenue{10, 0, 0};
        hours[3] = HourlyRevenue{3, 20000, 1};
        // The selected day moves to 5 March while the present stays at 9 March, so that day is
        // over and its hours run to 23h. The sale at 3h adds one point in front and 4h to 6h stay
        // out, which makes 1 + 17 = 18 points.
        s.day = QDate(2026, 3, 5);
        axes.clear();
        for (const ChartPoint &p : pointsOf(s, {}, hours, QDateTime(QDate(2026, 3, 9), QTime(10, 30)))) axes << p.axis;
        QStringList expected{"3h"};
        for (int h = 7; h < 24; ++h) expected << QString::number(h) + "h";
        QCOMPARE(axes, expected);
    }

    void monthPoints() {
        QList<DailyRevenue> days;
        for (int d = 1; d <= 31; ++d) days << DailyRevenue{QDate(2026, 3, d).startOfDay(), d * 1000, 1, 0, 0, 0};
        ReportSelection s = ReportSelection::startingAt(ReportPeriod::month, QDateTime(QDate(2026, 3, 9), QTime(10, 0)));
        const QList<ChartPoint> points = pointsOf(s, days, {}, QDateTime(QDate(2026, 3, 9), QTime(10, 0)));
        // The present is 9 March, yet the days after it are kept: a month is not cut at today the
        // way a day is cut at the running hour.
        QCOMPARE(points.size(), 31);
        QCOMPARE(points.at(8).axis, QStringLiteral("9"));
        // Index 8 is day 9, worth 9 * 1000 = 9000. The label pads the day to two digits but not
        // the month.
        QCOMPARE(points.at(8).label, QStringLiteral("09/3"));
        QCOMPARE(points.at(8).value, 9000);
    }

    // Units are millionths, so 2500500000 is 2500.5. Halves move away from zero on both sides, to
    // 2501 and -2501; rounding halves to even would give 2500 and -2500.
    void moneyForms_data() {
        QTest::addColumn<qint64>("units");
        QTest::addColumn<QString>("text");
        QTest::newRow("half away from zero") << qint64(2'500'500'000) << "2.501 đ";
        QTest::newRow("2345678.5") << qint64(2'345'678'500'000) << "2.345.679 đ";
        QTest::newRow("950") << qint64(950'000'000) << "950 đ";
        QTest::newRow("zero") << qint64(0) << "0 đ";
        QTest::newRow("negative half") << qint64(-2'500'500'000) << "-2.501 đ";
    }
    void moneyForms() {
        QFETCH(qint64, units);
        QFETCH(QString, text);
        QCOMPARE(report_ui::grouped(Decimal::fromUnits(units)), text);
    }

    void percentForms() {
        using report_ui::pctOf;
        QCOMPARE(pctOf(Decimal::fromUnits(125'000'000), Decimal::fromUnits(1'000'000'000)), QStringLiteral("12,5%"));
        QCOMPARE(pctOf(Decimal::fromUnits(-30'000'000), Decimal::fromUnits(1'000'000'000)), QStringLiteral("-3,0%"));
        QCOMPARE(pctOf(Decimal::fromUnits(1'000'000), Decimal::fromUnits(1'000'000)), QStringLiteral("100,0%"));
        // A whole of zero is answered differently by each function: a dash from pctOf(), "0,0%"
        // from shareOf() and an empty text from marginText(), which is also empty when its first
        // argument is zero.
        QCOMPARE(pctOf(Decimal::fromUnits(1'000'000), Decimal()), QStringLiteral("—"));
        // 1/8 is 12.5% exactly; 45 of 105 is 42.857…%.
        QCOMPARE(report_ui::shareOf(1, 8), QStringLiteral("12,5%"));
        QCOMPARE(report_ui::shareOf(45000, 105000), QStringLiteral("42,9%"));
        QCOMPARE(report_ui::shareOf(30000, 0), QStringLiteral("0,0%"));
        QCOMPARE(report_ui::marginText(Decimal::fromUnits(-250'000'000'000), Decimal::fromUnits(1'000'000'000'000)), QStringLiteral("-25,0%"));
        QVERIFY(report_ui::marginText(Decimal::fromUnits(5'000'000), Decimal()).isEmpty());
        QVERIFY(report_ui::marginText(Decimal(), Decimal::fromUnits(5'000'000)).isEmpty());
    }

    // Days are counted back from the 9 March given to headingOf(): the first three have words of
    // their own and the fourth gives its date. In the job name each space, slash and accented
    // letter becomes one underscore while a hyphen stays, so "Tháng 3/2025" ends as Th_ng_3_2025.
    void printedTitlesAndJobNames_data() {
        QTest::addColumn<int>("period");
        QTest::addColumn<QDate>("day");
        QTest::addColumn<int>("year");
        QTest::addColumn<int>("month");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("job");
        QTest::newRow("today") << int(ReportPeriod::today) << QDate(2026, 3, 9) << 2026 << 3 << "BÁO CÁO DOANH THU HÔM NAY" << "09/03/2026"
                               << "Bao_cao_doanh_thu_09_03_2026";
        QTest::newRow("yesterday") << int(ReportPeriod::today) << QDate(2026, 3, 8) << 2026 << 3 << "BÁO CÁO DOANH THU HÔM QUA" << "08/03/2026"
                                   << "Bao_cao_doanh_thu_08_03_2026";
        QTest::newRow("the day before") << int(ReportPeriod::today) << QDate(2026, 3, 7) << 2026 << 3 << "BÁO CÁO DOANH THU HÔM KIA"
                                        << "07/03/2026" << "Bao_cao_doanh_thu_07_03_2026";
        QTest::newRow("three days back") << int(ReportPeriod::today) << QDate(2026, 3, 6) << 2026 << 3 << "BÁO CÁO DOANH THU NGÀY 06/03/2026"
                                         << "06/03/2026" << "Bao_cao_doanh_thu_06_03_2026";
        // The day lies in 2026 and the year column says 2025: a month's heading goes by year and
        // month and passes over the day.
        QTest::newRow("March 2025") << int(ReportPeriod::month) << QDate(2026, 3, 9) << 2025 << 3 << "BÁO CÁO DOANH THU THÁNG 3/2025"
                                    << "Tháng 3/2025" << "Bao_cao_doanh_thu_Th_ng_3_2025";
        QTest::newRow("a week") << int(ReportPeriod::week) << QDate(2025, 12, 10) << 2025 << 12 << "BÁO CÁO DOANH THU TUẦN 08/12 - 14/12"
                                << "Tuần 08/12 - 14/12" << "Bao_cao_doanh_thu_Tu_n_08_12_-_14_12";
    }
    void printedTitlesAndJobNames() {
        QFETCH(int, period);
        QFETCH(QDate, day);
        QFETCH(int, year);
        QFETCH(int, month);
        QFETCH(QString, title);
        QFETCH(QString, label);
        QFETCH(QString, job);
        // For the week row mondayOf() turns 10 December 2025, a Wednesday, into Monday the 8th.
        const ReportSelection s{ReportPeriod(period), day, mondayOf(day.startOfDay()), year, month};
        const revenue_print::Heading h = revenue_print::headingOf(s, QDateTime(QDate(2026, 3, 9), QTime(21, 5)));
        QCOMPARE(h.title, title);
        QCOMPARE(h.label, label);
        QCOMPARE(h.printedAt, QStringLiteral("09/03/2026 21:05"));
        QCOMPARE(revenue_print::jobNameOf(h.label), job);
    }

    // The writers store `subtotal` and no unit price; the text form holds an array too.
    void cancelledLines() {
        using void_audit::linesOf;
        // The objects spell their keys differently, one has its quantity as text, and the last is
        // empty. linesOf() has to keep one line for each, in order; the empty one gets a
        // placeholder name and quantity 1.
        const QByteArray written = R"([{"product_name":"Cà phê sữa","quantity":2,"subtotal":50000},
                                      {"name":"Trà đào","qty":"1.5","price":30000,"deducted_as_loss":true},
                                      {"productName":"Bánh","quantity":0,"subtotal":0},{}])";
        const QList<void_audit::Line> lines = linesOf(QString::fromUtf8(written));
        QCOMPARE(lines.size(), 4);
        QCOMPARE(lines.at(0).name, QStringLiteral("Cà phê sữa"));
        QCOMPARE(lines.at(0).amount, Decimal::fromUnits(50'000'000'000));
        // No price is given, so it comes from the subtotal: 50000 / 2 = 25000. The second line
        // goes the other way, 1.5 * 30000 = 45000.
        QCOMPARE(lines.at(0).unitPrice, Decimal::fromUnits(25'000'000'000));
        QVERIFY(!lines.at(0).deductedAsLoss);
        QCOMPARE(lines.at(1).quantity, Decimal::fromUnits(1'500'000));
        QCOMPARE(lines.at(1).amount, Decimal::fromUnits(45'000'000'000));
        QVERIFY(lines.at(1).deductedAsLoss);
        QCOMPARE(lines.at(2).name, QStringLiteral("Bánh"));
        // A quantity of 0 leaves the unit price at zero, with no division by it.
        QCOMPARE(lines.at(2).unitPrice, Decimal());
        QCOMPARE(lines.at(3).name, QStringLiteral("Không rõ tên"));
        QCOMPARE(lines.at(3).quantity, Decimal::fromUnits(1'000'000));
        QCOMPARE(linesOf(QJsonDocument::fromJson(written).array()), lines);
        QVERIFY(linesOf(QStringLiteral("không phải danh sách")).isEmpty());
        // An object on its own is not a list, whether it comes as JSON or as text, so it gives no
        // lines rather than a single one.
        QVERIFY(linesOf(QJsonObject{{"name", "x"}}).isEmpty());
        QVERIFY(linesOf(QJsonValue()).isEmpty());
        QVERIFY(linesOf(QStringLiteral("{\"a\":1}")).isEmpty());
    }

    void cancellationKindsAndTimes() {
        QCOMPARE(void_audit::kindOf("cancel_table").badge, QStringLiteral("Huỷ bàn"));
        QCOMPARE(void_audit::kindOf("cancel_order").badge, QStringLiteral("Huỷ hoá đơn"));
        QCOMPARE(void_audit::kindOf("void_item").badge, QStringLiteral("Huỷ món"));
        // A kind the function does not know falls back to the badge for a single item.
        QCOMPARE(void_audit::kindOf("something").badge, QStringLiteral("Huỷ món"));
        // 02:05 at UTC is 09:05 at UTC+7. Text that is not a timestamp comes back unchanged, and
        // an empty one stays empty.
        QCOMPARE(void_audit::timeText(QStringLiteral("2026-03-09T02:05:00+00:00")), QStringLiteral("09:05 - 09/03"));
        QCOMPARE(void_audit::timeText(QStringLiteral("hôm qua")), QStringLiteral("hôm qua"));
        QCOMPARE(void_audit::timeText(QString()), QString());
    }
};

QTEST_MAIN(TestReportRules)
#include "test_report_rules.moc"
