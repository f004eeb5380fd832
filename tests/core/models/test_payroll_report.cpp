/*
 * Checks which time range a payroll report covers, how its parameters behave as a hash key, and
 * how its staff lines are built. Two builders make shifts and salary settings, the tests put them
 * into payroll_report::Inputs, and live() or forPeriod() turns those into lines ranked by pay,
 * plus totals. live() works the pay out from the shifts, while forPeriod() takes pay and minutes
 * from evaluated records and counts the shifts beside them.
 */
#include <QtTest>

#include "core/models/payroll_report.h"

// The live payroll report: the inclusive ends of a day, a week and a month, the report's key,
// and the lines of the live and the period reports.
namespace {

// The static counter gives each shift its own id for the whole run, so ids depend on call order
// and no check should name one.
ShiftRecord closed(const QString &user, const QDateTime &start, qint64 minutes) {
    static int n = 0;
    ShiftRecord s;
    s.id = QStringLiteral("s%1").arg(++n);
    s.userId = user;
    s.clockIn = start;
    s.clockOut = start.addSecs(minutes * 60);
    return s;
}

// Sets only the rate; the rest stays at the struct's defaults, and the 240,000 expected in the
// live test rests on them too.
StaffSalaryConfig hourly(const QString &user, qint64 rate) {
    StaffSalaryConfig c;
    c.userId = user;
    c.storeId = QStringLiteral("store-a");
    c.hourlyRate = rate;
    return c;
}

}  // namespace

Q_DECLARE_METATYPE(SalaryReportPeriod)

class TestPayrollReport : public QObject {
    Q_OBJECT
private slots:
    void rangesAreInclusiveToTheSecond_data();
    void rangesAreInclusiveToTheSecond();
    void keysIgnoreTheTimeOfDay();
    void liveLinesArePaidShiftByShiftAndRanked();
    void periodLinesComeFromTheRecords();
};

void TestPayrollReport::rangesAreInclusiveToTheSecond_data() {
    QTest::addColumn<SalaryReportPeriod>("period");
    QTest::addColumn<QDateTime>("start");
    QTest::addColumn<QDateTime>("end");
    QTest::newRow("today") << SalaryReportPeriod::today << QDateTime(QDate(2025, 3, 5), QTime(0, 0))
                           << QDateTime(QDate(2025, 3, 5), QTime(23, 59, 59));
    // The week runs from the given start day to six days later: 3 + 6 = 9 March.
    QTest::newRow("week") << SalaryReportPeriod::week << QDateTime(QDate(2025, 3, 3), QTime(0, 0))
                          << QDateTime(QDate(2025, 3, 9), QTime(23, 59, 59));
    // February of a leap year, so the end has to come from the calendar: 29 days, not 28.
    QTest::newRow("month") << SalaryReportPeriod::month << QDateTime(QDate(2024, 2, 1), QTime(0, 0))
                           << QDateTime(QDate(2024, 2, 29), QTime(23, 59, 59));
}

void TestPayrollReport::rangesAreInclusiveToTheSecond() {
    QFETCH(SalaryReportPeriod, period);
    // One call serves the three rows. The month arguments (February 2024) disagree with the day
    // and week arguments (March 2025), so a range built from the wrong one fails. The times 17:45
    // and 9:30 must be dropped.
    const auto [start, end] = rangeFor(period, 2, 2024, QDateTime(QDate(2025, 3, 5), QTime(17, 45)),
                                       QDateTime(QDate(2025, 3, 3), QTime(9, 30)));
    QTEST(start, "start");
    QTEST(end, "end");
}

void TestPayrollReport::keysIgnoreTheTimeOfDay() {
    ReportParam a;
    a.period = SalaryReportPeriod::today;
    a.day = QDateTime(QDate(2025, 3, 5), QTime(8, 0));
    a.weekStart = QDateTime(QDate(2025, 3, 3), QTime(0, 0));
    a.year = 2025;
    a.month = 3;
    ReportParam b = a;
    b.day = QDateTime(QDate(2025, 3, 5), QTime(23, 59, 59));
    // Equality and hash have to agree, or the lookup below would miss and give the default 0
    // instead of 1.
    QCOMPARE(a, b);
    QCOMPARE(qHash(a), qHash(b));
    QHash<ReportParam, int> cache;
    cache.insert(a, 1);
    QCOMPARE(cache.value(b), 1);
    b.day = QDateTime(QDate(2025, 3, 6), QTime(8, 0));
    QVERIFY(a != b);
    ReportParam c = a;
    c.period = SalaryReportPeriod::week;
    QVERIFY(a != c);
    ReportParam d = a;
    d.payrollPeriod = PayrollPeriodModel{};
    d.payrollPeriod->id = QStringLiteral("p1");
    QVERIFY(a != d);
    // Only the id of the payroll period counts in the key, so renaming a period still finds the
    // same report.
    ReportParam e = d;
    e.payrollPeriod->name = QStringLiteral("another name, same period");
    QCOMPARE(d, e);
}

void TestPayrollReport::liveLinesArePaidShiftByShiftAndRanked() {
    payroll_report::Inputs in;
    in.storeId = QStringLiteral("store-a");
    in.directory = {{"u-lan", QStringLiteral("Lan"), QStringLiteral("Phục vụ")}, {"u-an", QStringLiteral("An"), QStringLiteral("Bếp")}};
    in.configs = {hourly("u-lan", 30000)};
    const QDateTime morning(QDate(2025, 3, 5), QTime(8, 0));
    ShiftRecord overtime = closed("u-lan", morning, 600);  // 2 h over, not approved
    // 14 hours is the limit for an unconfirmed long shift and is itself included: 840 minutes
    // count, the 839 of the next shift do not.
    ShiftRecord forgotten = closed("u-an", morning, 14 * 60);
    ShiftRecord almost = closed("u-an", morning.addDays(-1), 14 * 60 - 1);
    in.shifts = {overtime, forgotten, almost, closed("", morning, 60)};
    const RealtimeReportData r = payroll_report::live(in);
    QCOMPARE(r.staffCount, 3);
    // An without a configuration is paid at the defaults (25,000 đ/h); the long shift halves.
    QCOMPARE(r.staff[0].name, QStringLiteral("An"));
    QCOMPARE(r.staff[0].shiftCount, 2);
    QCOMPARE(r.staff[0].unconfirmedLongShifts, 1);
    QCOMPARE(r.staff[1].name, QStringLiteral("Lan"));
    // 8 × 30,000 = 240,000, though the minutes below still show the full 600 worked.
    QCOMPARE(r.staff[1].totalPay, qint64(240000));  // 8 h paid, the unapproved overtime not
    QCOMPARE(r.staff[1].totalMinutes, qint64(600));
    QCOMPARE(r.staff[1].pendingOtShifts, 1);
    // The shift with an empty user id gets its own line, and as the directory has no such user,
    // name and role fall back to the general word.
    QCOMPARE(r.staff[2].name, QStringLiteral("Nhân viên"));
    QCOMPARE(r.staff[2].role, QStringLiteral("Nhân viên"));
    qint64 sum = 0;
    for (const StaffSalarySummary &s : r.staff) sum += s.totalPay;
    QCOMPARE(r.totalPay, sum);
    QCOMPARE(r.unconfirmedLongShifts, 1);
    QCOMPARE(r.pendingOtShifts, 3);  // Lan's and An's two long ones
    QVERIFY(r.staff[0].totalPay >= r.staff[1].totalPay && r.staff[1].totalPay >= r.staff[2].totalPay);
}

void TestPayrollReport::periodLinesComeFromTheRecords() {
    payroll_report::Inputs in;
    in.storeId = QStringLiteral("store-a");
    in.shifts = {closed("u-lan", QDateTime(QDate(2025, 3, 5), QTime(8, 0)), 60), closed("u-gone", QDateTime(QDate(2025, 3, 5), QTime(8, 0)), 60)};
    PayrollEvaluationResult evaluation;
    PayrollRecordModel lan;
    lan.userId = QStringLiteral("u-lan");
    lan.staffName = QStringLiteral("Lan");
    lan.totalMinutes = 1447;
    lan.netPay = 753500;
    PayrollRecordModel an;
    an.userId = QStringLiteral("u-an");
    an.staffName = QStringLiteral("An");
    an.totalMinutes = 90;
    an.netPay = 900000;
    // The lower pay comes first here, so An on top of the result proves the ranking.
    evaluation.records = {lan, an};
    evaluation.total = 1653500;
    const RealtimeReportData r = payroll_report::forPeriod(in, evaluation);
    QCOMPARE(r.staffCount, 2);  // shifts without a record are not listed
    QCOMPARE(r.staff[0].name, QStringLiteral("An"));
    // A record without shifts is still listed, with a count of 0.
    QCOMPARE(r.staff[0].shiftCount, 0);
    QCOMPARE(r.staff[0].role, QStringLiteral("Nhân viên"));
    QCOMPARE(r.staff[1].shiftCount, 1);
    QCOMPARE(r.staff[1].totalPay, qint64(753500));
    QCOMPARE(r.totalPay, qint64(1653500));
    // 1447 + 90 from the records; the two shifts would have given 120.
    QCOMPARE(r.totalMinutes, qint64(1537));
}

// Runs the slots without a GUI application. The .moc include has to follow because the Q_OBJECT
// class is defined in a .cpp.
QTEST_GUILESS_MAIN(TestPayrollReport)
#include "test_payroll_report.moc"
