/*
 * Checks payroll arithmetic at two levels. calculatePayroll is fed ready-made minutes, days and
 * rates, one case for each rule of a salary mode; payroll::evaluate is fed shifts, configurations
 * and stored records, and must derive those figures itself before it totals the period and
 * compares it with the stored total. The helpers build a small store for March 2025 that each test
 * changes in one or two places. Model tests between them cover reading rows with missing values
 * and writing hours so that whole minutes survive.
 */
#include <QtTest>

#include "core/clock/clock.h"
#include "core/models/payroll.h"
#include "core/utils/app_error.h"

// The pay of a period in whole đồng: each salary mode's amounts, the absent days of short and
// long periods, and the evaluation of a period from its shifts, configurations and stored records.
namespace {

// March has 31 days, so the full 26 expected days apply in the evaluation tests that leave the
// configuration's expected days alone.
const QDate kFrom(2025, 3, 1);
const QDate kTo(2025, 3, 31);

// The late charge is set for every mode but costs nothing until a case sets lateCount.
PayrollInput input(const QString &mode) {
    PayrollInput in;
    in.salaryMode = mode;
    in.deductionPerLate = 50000;
    return in;
}

StaffSalaryConfig config(const QString &userId, const QString &mode = QStringLiteral("M1"), qint64 hourly = 30000) {
    StaffSalaryConfig c;
    c.id = QStringLiteral("cfg-") + userId;
    c.storeId = QStringLiteral("store-a");
    c.userId = userId;
    c.salaryMode = mode;
    c.hourlyRate = hourly;
    return c;
}

// A closed shift starting at `startHour` local time on `day` of March 2025.
ShiftRecord shift(const QString &userId, int day, int startHour, qint64 minutes, bool otApproved = false) {
    // The counter lives for the whole process, so a shift's id depends on which tests ran before;
    // do not compare it with a fixed text.
    static int n = 0;
    ShiftRecord s;
    s.id = QStringLiteral("s-%1").arg(++n);
    s.userId = userId;
    s.clockIn = QDateTime(QDate(2025, 3, day), QTime(startHour, 0));
    s.clockOut = s.clockIn.addSecs(minutes * 60 + 30);  // the seconds beyond a whole minute are dropped
    s.isOtApproved = otApproved;
    return s;
}

// The name and creation time differ from what a fresh evaluation would write, so a test can tell a
// kept record from a new one.
PayrollRecordModel storedRecord(const QString &userId, const QString &status = QStringLiteral("pending")) {
    PayrollRecordModel r;
    r.id = QStringLiteral("rec-") + userId;
    r.storeId = QStringLiteral("store-a");
    r.periodId = QStringLiteral("period-1");
    r.userId = userId;
    r.staffName = QStringLiteral("Đã lưu");
    r.paymentStatus = status;
    r.createdAt = QStringLiteral("2025-03-02T01:00:00.000Z");
    return r;
}

// One member, with no configuration, shift or stored record; on its own this evaluates to nothing,
// and each test adds what it needs.
payroll::EvaluationInputs inputs() {
    payroll::EvaluationInputs in;
    in.storeId = QStringLiteral("store-a");
    in.periodId = QStringLiteral("period-1");
    in.from = kFrom;
    in.to = kTo;
    in.directory = {{"u-lan", QStringLiteral("Lan"), QStringLiteral("Phục vụ")}};
    return in;
}

// The id counter starts again on each call, so the first new record of a run is new-1. The fixed
// moment makes createdAt predictable.
PayrollEvaluationResult run(const payroll::EvaluationInputs &in) {
    int n = 0;
    return payroll::evaluate(in, [&n] { return QStringLiteral("new-%1").arg(++n); }, QDateTime(QDate(2025, 4, 1), QTime(2, 0), Qt::UTC));
}

}  // namespace

// Lets a whole PayrollInput be a column of the mode table, which passes through QVariant.
Q_DECLARE_METATYPE(PayrollInput)

class TestPayroll : public QObject {
    Q_OBJECT
private slots:
    void calculatePayrollByMode_data();
    void calculatePayrollByMode();
    void anotherModeTextPaysTheBaseOnly();
    void absentDaysFollowThePeriodsLength_data();
    void absentDaysFollowThePeriodsLength();
    void hoursAreWrittenToFourDecimals();
    void rangesRunFromMidnightToTheLastSecond();
    void recordRowsReadDefaultsAndRoundMoney();
    void periodRowsReadDefaults();
    void theWorkedExamplePays750000();
    void aMemberWithShiftsAndNoConfigurationFails();
    void aMemberWithoutConfigurationOrShiftsIsSkipped();
    void settledRecordsAreKeptAsStored_data();
    void settledRecordsAreKeptAsStored();
    void typedValuesStayAndAttendanceIsCountedAfresh();
    void aRecordMadeEarlyIsPaidTheFullBaseOnceTheMonthIsWorked();
    void zeroMinuteShiftsCountForNothing();
    void aForgottenClockOutAtRateZeroCostsHalfTheFallbackRate();
    void someoneWhoLeftCountsOnlyInTheStoredTotal();
    void equalTotalsHaveNoDelta();
    void twoRunsAreEqualButForNewIds();
    void attendanceBonusNeedsTheExpectedDays();
};

void TestPayroll::calculatePayrollByMode_data() {
    QTest::addColumn<PayrollInput>("in");
    QTest::addColumn<qint64>("regular");
    QTest::addColumn<qint64>("overtime");
    QTest::addColumn<qint64>("late");
    QTest::addColumn<qint64>("absent");
    QTest::addColumn<qint64>("net");

    // Overtime is part of the total and is taken out first: 24 - 2 = 22 hours at 30,000 is
    // 660,000, and 2 hours at one and a half times the rate is 90,000.
    PayrollInput m1 = input("M1");
    m1.totalMinutes = 24 * 60;
    m1.overtimeMinutes = 120;
    m1.hourlyRate = 30000;
    QTest::newRow("M1 the worked example") << m1 << qint64(660000) << qint64(90000) << qint64(0) << qint64(0) << qint64(750000);

    // 7 × 25,000 / 60 = 2,916.67, rounded once at the end to 2,917; rounding the minute rate first
    // would give 2,919.
    PayrollInput seven = input("M1");
    seven.totalMinutes = 7;
    seven.hourlyRate = 25000;
    QTest::newRow("M1 seven minutes at 25,000") << seven << qint64(2917) << qint64(0) << qint64(0) << qint64(0) << qint64(2917);

    PayrollInput half = input("M1");
    half.totalMinutes = 1;
    half.hourlyRate = 30;
    QTest::newRow("M1 half a đồng rounds up") << half << qint64(1) << qint64(0) << qint64(0) << qint64(0) << qint64(1);

    // 60 - 120 leaves -60 regular minutes, which pay 0 instead of eating into the overtime; the
    // overtime itself is still paid in full.
    PayrollInput negative = input("M1");
    negative.totalMinutes = 60;
    negative.overtimeMinutes = 120;
    negative.hourlyRate = 30000;
    QTest::newRow("M1 negative regular pay becomes 0") << negative << qint64(0) << qint64(90000) << qint64(0) << qint64(0) << qint64(90000);

    // calculatePayroll lets the net go negative: 0 - 3 × 50,000 - 4 × 100,000 - 10,000 = -560,000.
    // The floor at 0 is seen only in evaluate.
    PayrollInput below = input("M1");
    below.lateCount = 3;
    below.manualDeduction = 10000;
    below.absentDays = 4;
    below.absentRatePerDay = {100000, 1};
    QTest::newRow("M1 net below 0") << below << qint64(0) << qint64(0) << qint64(150000) << qint64(400000) << qint64(-560000);

    // The absent rate is a numerator and a denominator: 7,800,000 / 26 = 300,000 a day, so two
    // days cost 600,000. The overtime hour comes from the same day split into 8 hours: 37,500 ×
    // 1.5 = 56,250.
    PayrollInput m2 = input("M2");
    m2.baseSalary = 7800000;
    m2.overtimeMinutes = 60;
    m2.lateCount = 1;
    m2.absentDays = 2;
    m2.absentRatePerDay = {7800000, 26};
    QTest::newRow("M2 base, overtime from the base") << m2 << qint64(7800000) << qint64(56250) << qint64(50000) << qint64(600000)
                                                     << qint64(7206250);

    PayrollInput m2days = input("M2");
    m2days.baseSalary = 6400000;
    m2days.expectedDays = 0;  // 26 stands in
    m2days.overtimeMinutes = 40;
    QTest::newRow("M2 expected days 0") << m2days << qint64(6400000) << qint64(30769) << qint64(0) << qint64(0) << qint64(6430769);

    // The multiplier is in thousandths: 1.5 hours × 40,000 × 2000 / 1000 = 120,000. A given hourly
    // rate is used ahead of one worked out from the base.
    PayrollInput m3 = input("M3");
    m3.baseSalary = 6000000;
    m3.hourlyRate = 40000;
    m3.overtimeMinutes = 90;
    m3.otMultiplierMilli = 2000;
    QTest::newRow("M3 overtime at the hourly rate") << m3 << qint64(6000000) << qint64(120000) << qint64(0) << qint64(0) << qint64(6120000);

    // With no hourly rate the base supplies it: 6,240,000 / 26 / 8 = 30,000, times 1.5 for one
    // hour is 45,000.
    PayrollInput m3base = input("M3");
    m3base.baseSalary = 6240000;
    m3base.overtimeMinutes = 60;
    QTest::newRow("M3 overtime from the base") << m3base << qint64(6240000) << qint64(45000) << qint64(0) << qint64(0) << qint64(6285000);

    // Pay by the day already leaves out missed days, so the three absent days and their rate must
    // not be deducted again. Overtime uses an eighth of the daily rate: 37,500 × 2 × 1.5 =
    // 112,500.
    PayrollInput m4 = input("M4");
    m4.workedDays = 20;
    m4.dailyRate = 300000;
    m4.overtimeMinutes = 120;
    m4.absentDays = 3;
    m4.absentRatePerDay = {300000, 1};
    QTest::newRow("M4 days, no absent deduction") << m4 << qint64(6000000) << qint64(112500) << qint64(0) << qint64(0) << qint64(6112500);

    // The daily rate is 0 here, so the base is read as a day's pay: 2 × 250,000.
    PayrollInput m4base = input("M4");
    m4base.workedDays = 2;
    m4base.baseSalary = 250000;
    QTest::newRow("M4 the base as the daily rate") << m4base << qint64(500000) << qint64(0) << qint64(0) << qint64(0) << qint64(500000);

    // M5 adds three parts: 9 regular hours × 20,000 = 180,000, the base of 1,000,000, and 5 days ×
    // 50,000 = 250,000. Overtime takes the hourly rate although a daily rate and a base are
    // present: 30,000. The two bonuses, 12,000 together, enter only the net.
    PayrollInput m5 = input("M5");
    m5.totalMinutes = 600;
    m5.overtimeMinutes = 60;
    m5.hourlyRate = 20000;
    m5.baseSalary = 1000000;
    m5.workedDays = 5;
    m5.dailyRate = 50000;
    m5.bonusRevenue = 5000;
    m5.bonusAndAllowance = 7000;
    QTest::newRow("M5 hours, base and days") << m5 << qint64(1430000) << qint64(30000) << qint64(0) << qint64(0) << qint64(1472000);

    // With no hourly rate the overtime hour is 80,000 / 8 = 10,000, times 1.5. No worked days are
    // given, so the daily rate adds no regular pay.
    PayrollInput m5daily = input("M5");
    m5daily.dailyRate = 80000;
    m5daily.overtimeMinutes = 60;
    QTest::newRow("M5 overtime from the daily rate") << m5daily << qint64(0) << qint64(15000) << qint64(0) << qint64(0) << qint64(15000);

    // Only the base is left to give an hourly rate: 2,080,000 / 26 / 8 = 10,000.
    PayrollInput m5base = input("M5");
    m5base.baseSalary = 2080000;
    m5base.overtimeMinutes = 60;
    QTest::newRow("M5 overtime from the base") << m5base << qint64(2080000) << qint64(15000) << qint64(0) << qint64(0) << qint64(2095000);
}

void TestPayroll::calculatePayrollByMode() {
    QFETCH(PayrollInput, in);
    const PayrollCalcResult r = payroll::calculatePayroll(in);
    QTEST(r.regularPay, "regular");
    QTEST(r.overtimePay, "overtime");
    QTEST(r.deductionLate, "late");
    QTEST(r.deductionAbsent, "absent");
    QTEST(r.netPay, "net");
}

// A mode text outside M1 to M5 is not an error: the base is paid, and hours, rate and overtime are
// ignored even though they are filled in.
void TestPayroll::anotherModeTextPaysTheBaseOnly() {
    PayrollInput in = input(QStringLiteral("Tháng"));
    in.baseSalary = 5000000;
    in.totalMinutes = 600;
    in.overtimeMinutes = 120;
    in.hourlyRate = 30000;
    const PayrollCalcResult r = payroll::calculatePayroll(in);
    QCOMPARE(r.regularPay, qint64(5000000));
    QCOMPARE(r.overtimePay, qint64(0));
    QCOMPARE(r.netPay, qint64(5000000));
}

void TestPayroll::absentDaysFollowThePeriodsLength_data() {
    QTest::addColumn<int>("days");
    QTest::addColumn<int>("expected");
    QTest::newRow("7 days") << 7 << 6;
    // The jump between 19 and 20 days is intended by the test: from 20 days on the configured 26
    // stands whole, below that it is scaled down to the period's length.
    QTest::newRow("19 days") << 19 << 16;
    QTest::newRow("20 days") << 20 << 26;
    QTest::newRow("31 days") << 31 << 26;
    QTest::newRow("1 day") << 1 << 1;
}

void TestPayroll::absentDaysFollowThePeriodsLength() {
    QFETCH(int, days);
    QFETCH(int, expected);
    QCOMPARE(payroll::expectedDaysFor(days, 26), expected);
    // Both ends of the period are counted, hence days - 1. With no worked day the absent days
    // equal the expected ones.
    QCOMPARE(payroll::absentDays(kFrom, kFrom.addDays(days - 1), 26, 0), expected);
    QCOMPARE(payroll::absentDays(kFrom, kFrom.addDays(days - 1), 26, 2), std::max(0, expected - 2));
    // Working more days than expected gives 0 absent days, never a negative count that would turn
    // the deduction into pay.
    QCOMPARE(payroll::absentDays(kFrom, kFrom.addDays(days - 1), 26, 40), 0);
}

void TestPayroll::hoursAreWrittenToFourDecimals() {
    QCOMPARE(payroll::hoursOf(7), 0.1167);
    QCOMPARE(payroll::hoursOf(1440), 24.0);
    QCOMPARE(payroll::hoursOf(1), 0.0167);
    PayrollRecordModel r = storedRecord("u-1");
    // 487 / 60 = 8.11667 is stored as 8.1167. Four decimals are off by at most 0.003 minutes, so
    // rounding hours × 60 = 487.002 gives back the same whole minute.
    r.totalMinutes = 487;
    const QJsonObject row = r.toUpsertRow();
    QCOMPARE(row.size(), 25);
    QCOMPARE(row["total_hours"].toDouble(), 8.1167);
    // The row carries no payment method, note or payment time, so an upsert built from it sends no
    // value for them.
    QVERIFY(!row.contains("payment_method") && !row.contains("note") && !row.contains("paid_at"));
    // Read back, the hours are the same whole minutes.
    QCOMPARE(PayrollRecordModel::fromMap(row)->totalMinutes, qint64(487));
}

void TestPayroll::rangesRunFromMidnightToTheLastSecond() {
    QCOMPARE(payroll::rangeStart(kFrom), QDateTime(kFrom, QTime(0, 0, 0)));
    QCOMPARE(payroll::rangeEnd(kTo), QDateTime(kTo, QTime(23, 59, 59)));
    // This fixed text holds only where local time is seven hours ahead of UTC, so the test has to
    // run in such a zone.
    QCOMPARE(payroll::rangeEnd(kTo).toUTC().toString(Qt::ISODate), QStringLiteral("2025-03-31T16:59:59Z"));
}

void TestPayroll::recordRowsReadDefaultsAndRoundMoney() {
    // The hours arrive as text and the money as fractions, and both must be read. Halves go away
    // from zero, so 2,916.5 becomes 2,917 and -10.5 becomes -11.
    const QJsonObject row{{"id", "r1"}, {"store_id", "s"}, {"period_id", "p"}, {"user_id", "u"}, {"staff_name", "Lan"},
                          {"net_pay", 2916.5}, {"deduction_late", -10.5}, {"total_hours", "8.1167"}, {"absent_days", 2}};
    const auto r = PayrollRecordModel::fromMap(row);
    QVERIFY(r);
    QCOMPARE(r->paymentStatus, QStringLiteral("pending"));
    QCOMPARE(r->salaryMode, QStringLiteral("M1"));
    QCOMPARE(r->netPay, qint64(2917));
    QCOMPARE(r->deductionLate, qint64(-11));
    QCOMPARE(r->totalMinutes, qint64(487));
    QCOMPARE(r->absentDays, 2);
    QCOMPARE(r->lateCount, 0);
    QVERIFY(!r->role && !r->paymentMethod && !r->note);
    QCOMPARE(r->createdAt, QString());
    // The name is required: a row without it gives no record at all, while a missing status or
    // mode falls back to a default.
    QJsonObject nameless = row;
    nameless.remove("staff_name");
    QVERIFY(!PayrollRecordModel::fromMap(nameless));
}

void TestPayroll::periodRowsReadDefaults() {
    // A JSON null for status and type counts as absent, giving a draft of type monthly. A missing
    // end date reads as an empty text and does not reject the row.
    const auto p = PayrollPeriodModel::fromMap({{"id", "p1"}, {"store_id", "s"}, {"name", "Tháng 3/2025"}, {"status", QJsonValue()},
                                                {"period_type", QJsonValue()}, {"from_date", "2025-03-01"}, {"total_amount", 750000.4}});
    QVERIFY(p);
    QVERIFY(p->isDraft());
    QCOMPARE(p->periodType, QStringLiteral("monthly"));
    QCOMPARE(p->totalAmount, qint64(750000));
    QCOMPARE(p->toDate, QString());
    QVERIFY(!p->hasDelta);
    const PayrollPeriodModel copy = p->copyWith(760000, true, 10000);
    QCOMPARE(copy.name, p->name);
    QCOMPARE(copy.totalAmount, qint64(760000));
    QVERIFY(copy.hasDelta);
    QCOMPARE(copy.deltaAmount, qint64(10000));
}

void TestPayroll::theWorkedExamplePays750000() {
    payroll::EvaluationInputs in = inputs();
    in.configs = {config("u-lan")};
    // Only the first shift has its overtime approved: it counts 10 hours, 2 of them overtime. The
    // second is cut to 8 hours and the third counts its 6, so the total is 24 hours, not 26.
    in.shifts = {shift("u-lan", 3, 8, 600, true), shift("u-lan", 4, 8, 600, false), shift("u-lan", 5, 8, 360)};
    const PayrollEvaluationResult r = run(in);
    QCOMPARE(r.records.size(), 1);
    const PayrollRecordModel &lan = r.records.first();
    QCOMPARE(lan.totalMinutes, qint64(24 * 60));
    QCOMPARE(lan.overtimeMinutes, qint64(120));
    QCOMPARE(lan.regularPay, qint64(660000));
    QCOMPARE(lan.overtimePay, qint64(90000));
    // 26 expected less 3 worked days. The number is reported for M1 too, but hourly pay loses
    // nothing for it.
    QCOMPARE(lan.absentDays, 23);
    QCOMPARE(lan.deductionAbsent, qint64(0));
    QCOMPARE(lan.netPay, qint64(750000));
    QCOMPARE(lan.grossPay, qint64(750000));
    QCOMPARE(lan.id, QStringLiteral("new-1"));
    QCOMPARE(lan.paymentStatus, QStringLiteral("pending"));
    QCOMPARE(lan.staffName, QStringLiteral("Lan"));
    QCOMPARE(lan.role, std::optional<QString>(QStringLiteral("Phục vụ")));
    QCOMPARE(lan.createdAt, QStringLiteral("2025-04-01T02:00:00.000Z"));
    QCOMPARE(r.total, qint64(750000));
    // Nothing was stored, so the old total is 0 and the whole amount is the difference.
    QVERIFY(r.hasDelta);
    QCOMPARE(r.delta, qint64(750000));
}

void TestPayroll::aMemberWithShiftsAndNoConfigurationFails() {
    payroll::EvaluationInputs in = inputs();
    // Worked time without a configuration stops the whole evaluation with a message naming the
    // member, rather than paying 0 unnoticed.
    in.shifts = {shift("u-lan", 3, 8, 60)};
    try {
        run(in);
        QFAIL("evaluated without a configuration");
    } catch (const AppException &e) {
        QCOMPARE(e.message(), QString::fromUtf8("Nhân viên Lan chưa được cấu hình lương. Không thể tính toán."));
    }
}

void TestPayroll::aMemberWithoutConfigurationOrShiftsIsSkipped() {
    payroll::EvaluationInputs in = inputs();
    // Lan has neither shifts nor a configuration and is passed over without an error; An, who has
    // both, gives the only record.
    in.directory << payroll::EvaluatedMember{"u-an", QStringLiteral("An"), QString()};
    in.configs = {config("u-an")};
    in.shifts = {shift("u-an", 3, 8, 60)};
    const PayrollEvaluationResult r = run(in);
    QCOMPARE(r.records.size(), 1);
    QCOMPARE(r.records.first().userId, QStringLiteral("u-an"));
}

void TestPayroll::settledRecordsAreKeptAsStored_data() {
    QTest::addColumn<QString>("status");
    QTest::newRow("paid") << "paid";
    QTest::newRow("pending_staff_confirm") << "pending_staff_confirm";
}

void TestPayroll::settledRecordsAreKeptAsStored() {
    QFETCH(QString, status);
    payroll::EvaluationInputs in = inputs();
    // Counted afresh, this shift would pay 8 × 90,000 + 2 × 135,000 = 990,000. A settled record
    // must ignore that, keep its stored figures and still enter the total, which leaves no
    // difference.
    in.configs = {config("u-lan", "M1", 90000)};
    in.shifts = {shift("u-lan", 3, 8, 600, true)};
    PayrollRecordModel stored = storedRecord("u-lan", status);
    stored.netPay = 123456;
    stored.totalMinutes = 60;
    in.stored = {stored};
    const PayrollEvaluationResult r = run(in);
    QCOMPARE(r.records.size(), 1);
    QCOMPARE(r.records.first().id, stored.id);
    QCOMPARE(r.records.first().netPay, qint64(123456));
    QCOMPARE(r.records.first().totalMinutes, qint64(60));
    QCOMPARE(r.records.first().paymentStatus, status);
    QCOMPARE(r.total, qint64(123456));
    QVERIFY(!r.hasDelta);
}

// What a person types on a record (bonus, allowance, revenue bonus, manual deduction) stays;
// absent days, their deduction and late arrivals follow the shifts as they stand now.
void TestPayroll::typedValuesStayAndAttendanceIsCountedAfresh() {
    payroll::EvaluationInputs in = inputs();
    StaffSalaryConfig c = config("u-lan", "M2", 0);
    c.baseSalary = 7800000;
    c.fixedBonus = 111;
    c.fixedAllowance = 222;
    in.configs = {c};
    ShiftRecord late = shift("u-lan", 3, 8, 480);
    late.isLate = true;
    in.shifts = {late, shift("u-lan", 4, 8, 480)};
    PayrollRecordModel stored = storedRecord("u-lan");
    // The stored record is still pending, so its attendance figures are stale on purpose: 0 absent
    // days and 3 late arrivals must give way to 24 and 1, while the typed amounts are carried
    // over.
    stored.absentDays = 0;           // counted when no day was missing yet
    stored.deductionAbsent = 50000;
    stored.bonusManual = 300000;
    stored.allowanceTotal = 0;  // 0: the configuration's allowance
    stored.lateCount = 3;
    stored.bonusRevenue = 7000;
    stored.deductionManual = 1000;
    stored.netPay = 1;
    in.stored = {stored};
    const PayrollEvaluationResult r = run(in);
    const PayrollRecordModel &lan = r.records.first();
    QCOMPARE(lan.id, stored.id);
    QCOMPARE(lan.createdAt, stored.createdAt);
    QCOMPARE(lan.absentDays, 24);
    // 7,800,000 / 26 = 300,000 a day, times 26 - 2 = 24 absent days.
    QCOMPARE(lan.deductionAbsent, qint64(7200000));
    QCOMPARE(lan.bonusManual, qint64(300000));
    QCOMPARE(lan.allowanceTotal, qint64(222));
    QCOMPARE(lan.lateCount, 1);
    QCOMPARE(lan.deductionLate, qint64(50000));
    QCOMPARE(lan.bonusRevenue, qint64(7000));
    QCOMPARE(lan.deductionManual, qint64(1000));
    // 7,800,000 + 7,000 + 300,222 − 50,000 − 7,200,000 − 1,000.
    QCOMPARE(lan.grossPay, qint64(856222));
    // The record's gross already has the deductions taken off, so here it equals the net.
    QCOMPARE(lan.netPay, qint64(856222));
    QCOMPARE(r.total, qint64(856222));
    // The difference is measured against the stored net of 1, not against 0.
    QCOMPARE(r.delta, qint64(856221));
    // Without a stored record the configuration's bonus stands in for the typed one.
    in.stored.clear();
    const PayrollRecordModel fresh = run(in).records.first();
    QCOMPARE(fresh.lateCount, 1);
    QCOMPARE(fresh.absentDays, 24);
    QCOMPARE(fresh.deductionAbsent, qint64(7200000));
    QCOMPARE(fresh.bonusManual, qint64(111));
}

// A monthly member's record made on the 2nd, before any shift, is paid the full base once the
// month's shifts are in.
void TestPayroll::aRecordMadeEarlyIsPaidTheFullBaseOnceTheMonthIsWorked() {
    payroll::EvaluationInputs in = inputs();
    StaffSalaryConfig c = config("u-lan", "M2", 0);
    c.baseSalary = 7800000;
    in.configs = {c};
    // With no shifts, 26 absent days × 300,000 take away the whole base, so this record starts at
    // 0.
    const PayrollRecordModel early = run(in).records.first();
    QCOMPARE(early.absentDays, 26);
    QCOMPARE(early.netPay, qint64(0));
    in.stored = {early};
    // One shift a day on the 1st to the 26th reaches the 26 expected days. The early record is fed
    // back as stored, so its old deduction would show here if it were kept.
    for (int day = 1; day <= 26; ++day) in.shifts << shift("u-lan", day, 8, 480);
    const PayrollRecordModel later = run(in).records.first();
    QCOMPARE(later.id, early.id);
    QCOMPARE(later.absentDays, 0);
    QCOMPARE(later.deductionAbsent, qint64(0));
    QCOMPARE(later.netPay, qint64(7800000));
}

void TestPayroll::zeroMinuteShiftsCountForNothing() {
    payroll::EvaluationInputs in = inputs();
    in.configs = {config("u-lan")};
    // shift() still adds 30 seconds, so the shift is closed but holds no whole minute. It then
    // counts neither as a worked day nor as a late arrival, despite the flag.
    ShiftRecord zero = shift("u-lan", 3, 8, 0);
    zero.isLate = true;
    in.shifts = {zero};
    const PayrollRecordModel lan = run(in).records.first();
    QCOMPARE(lan.totalMinutes, qint64(0));
    QCOMPARE(lan.lateCount, 0);
    QCOMPARE(lan.absentDays, 26);
    QCOMPARE(lan.netPay, qint64(0));
}

void TestPayroll::aForgottenClockOutAtRateZeroCostsHalfTheFallbackRate() {
    payroll::EvaluationInputs in = inputs();
    in.configs = {config("u-lan", "M1", 0)};
    // A shift of 15 hours is treated as a forgotten clock-out: 8 hours are counted and a charge
    // goes into deductionLate. 100,000 over 8 hours is 12,500 an hour, half of a 25,000 rate, as
    // the configured rate is 0.
    in.shifts = {shift("u-lan", 3, 6, 15 * 60)};
    const PayrollEvaluationResult r = run(in);
    const PayrollRecordModel &lan = r.records.first();
    QCOMPARE(lan.totalMinutes, qint64(8 * 60));
    QCOMPARE(lan.regularPay, qint64(0));
    QCOMPARE(lan.deductionLate, qint64(100000));
    QCOMPARE(lan.grossPay, qint64(0));
    // evaluate stops the net at 0, so a charge larger than the pay does not leave the member owing
    // money.
    QCOMPARE(lan.netPay, qint64(0));
    // A manager's correction lifts it.
    in.shifts.first().isManagerOverridden = true;
    QCOMPARE(run(in).records.first().deductionLate, qint64(0));
}

void TestPayroll::someoneWhoLeftCountsOnlyInTheStoredTotal() {
    payroll::EvaluationInputs in = inputs();
    in.configs = {config("u-lan")};
    PayrollRecordModel gone = storedRecord("u-gone");
    gone.netPay = 400000;
    // This member is stored but not in the directory, so no record is made. The old 400,000 still
    // belongs to the stored total, and with Lan at 0 the difference is -400,000.
    in.stored = {gone};
    const PayrollEvaluationResult r = run(in);
    QCOMPARE(r.records.size(), 1);
    QCOMPARE(r.records.first().userId, QStringLiteral("u-lan"));
    QCOMPARE(r.total, qint64(0));
    QVERIFY(r.hasDelta);
    QCOMPARE(r.delta, qint64(-400000));
}

void TestPayroll::equalTotalsHaveNoDelta() {
    payroll::EvaluationInputs in = inputs();
    in.configs = {config("u-lan")};
    // 7 × 30,000 / 60 = 3,500, the same as the stored net, so the record is recalculated and yet
    // reports no change.
    in.shifts = {shift("u-lan", 3, 8, 7)};  // 3,500 đ
    PayrollRecordModel stored = storedRecord("u-lan");
    stored.netPay = 3500;
    in.stored = {stored};
    const PayrollEvaluationResult r = run(in);
    QCOMPARE(r.total, qint64(3500));
    QVERIFY(!r.hasDelta);
    QCOMPARE(r.delta, qint64(0));
}

void TestPayroll::twoRunsAreEqualButForNewIds() {
    payroll::EvaluationInputs in = inputs();
    in.directory << payroll::EvaluatedMember{"u-an", QStringLiteral("An"), QString()};
    in.configs = {config("u-lan"), config("u-an", "M4", 0)};
    in.configs[1].dailyRate = 200000;
    in.shifts = {shift("u-lan", 3, 8, 300), shift("u-an", 3, 8, 300), shift("u-an", 4, 8, 300)};
    in.stored = {storedRecord("u-an")};
    int n = 0;
    // Both runs draw from one counter, unlike run(). Lan's new record takes one id each time,
    // giving id-1 and then id-2; An's stored record keeps its own id and draws none.
    const auto ids = [&n] { return QStringLiteral("id-%1").arg(++n); };
    const PayrollEvaluationResult a = payroll::evaluate(in, ids, QDateTime(QDate(2025, 4, 1), QTime(2, 0), Qt::UTC));
    const PayrollEvaluationResult b = payroll::evaluate(in, ids, QDateTime(QDate(2025, 4, 1), QTime(3, 0), Qt::UTC));
    QCOMPARE(a.records.size(), 2);
    QCOMPARE(a.total, b.total);
    QCOMPARE(a.records[0].id, QStringLiteral("id-1"));
    QCOMPARE(b.records[0].id, QStringLiteral("id-2"));
    QVERIFY(a.records[0].createdAt != b.records[0].createdAt);
    QCOMPARE(a.records[1].id, QStringLiteral("rec-u-an"));
    QCOMPARE(b.records[1].id, QStringLiteral("rec-u-an"));
    for (int i = 0; i < 2; ++i) {
        QJsonObject x = a.records[i].toUpsertRow();
        QJsonObject y = b.records[i].toUpsertRow();
        // The id and creation time are the only fields allowed to differ between the runs, so they
        // are removed before the full rows are compared.
        for (const char *key : {"id", "created_at"}) {
            x.remove(key);
            y.remove(key);
        }
        QCOMPARE(x, y);
    }
}

void TestPayroll::attendanceBonusNeedsTheExpectedDays() {
    payroll::EvaluationInputs in = inputs();
    StaffSalaryConfig c = config("u-lan", "M1", 0);
    c.expectedDays = 2;
    c.attendanceBonus = 200000;
    in.configs = {c};
    // One worked day is short of the expected 2, so no attendance bonus is paid; the three days
    // reached below go past the mark and pay it once, in bonusManual.
    in.shifts = {shift("u-lan", 3, 8, 60)};
    QCOMPARE(run(in).records.first().bonusManual, qint64(0));
    in.shifts << shift("u-lan", 4, 8, 60) << shift("u-lan", 5, 8, 60);
    const PayrollRecordModel lan = run(in).records.first();
    QCOMPARE(lan.bonusManual, qint64(200000));
    // Three days against 2 expected still report 0 absent days.
    QCOMPARE(lan.absentDays, 0);
}

// The class is defined in this source with Q_OBJECT, so its moc output has to be included after
// it. No test needs a GUI application.
QTEST_GUILESS_MAIN(TestPayroll)
#include "test_payroll.moc"
