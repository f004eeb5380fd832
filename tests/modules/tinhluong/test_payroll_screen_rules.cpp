// The payroll screens' rules as tables: the navigator's labels, week numbers and forward steps,
// the proposed period name, the role labels, the salary form's checks and start-up values, the
// role policy's targets, the roster and the report keys' order.
#include <QtTest>

#include "modules/tinhluong/providers/tinhluong_providers.h"
#include "modules/tinhluong/screens/payroll_report_screen.h"
#include "modules/tinhluong/screens/salary_form.h"
#include "modules/tinhluong/screens/tinhluong_screen.h"

namespace {

salary_form::Texts valid() {
    salary_form::Texts t;
    t.mode = QStringLiteral("M1");
    t.hourly = QStringLiteral("25000");
    t.days = QStringLiteral("26");
    t.late = QStringLiteral("50000");
    t.otThreshold = QStringLiteral("8.0");
    t.otMultiplier = QStringLiteral("1.5");
    return t;
}

SalaryRosterItem item(const QString &id, const QString &role, std::optional<qint64> hourly) {
    SalaryRosterItem i;
    i.member.id = id;
    i.member.name = QStringLiteral("NV ") + id;
    i.member.role = role;
    if (hourly) {
        StaffSalaryConfig c;
        c.userId = id;
        c.hourlyRate = *hourly;
        i.config = c;
    }
    return i;
}

}  // namespace

class TestPayrollScreenRules : public QObject {
    Q_OBJECT
private slots:
    void dayLabels_data() {
        QTest::addColumn<QDate>("day");
        QTest::addColumn<QString>("label");
        QTest::newRow("today") << QDate(2026, 3, 10) << "Hôm nay";
        QTest::newRow("yesterday") << QDate(2026, 3, 9) << "Hôm qua";
        QTest::newRow("day before") << QDate(2026, 3, 8) << "Hôm kia";
        QTest::newRow("three back") << QDate(2026, 3, 7) << "07/03/2026";
        QTest::newRow("over a month") << QDate(2026, 2, 28) << "28/02/2026";
    }
    void dayLabels() {
        QFETCH(QDate, day);
        QFETCH(QString, label);
        QCOMPARE(report_nav::dayLabel(day, QDate(2026, 3, 10)), label);
    }

    void weekNumbers_data() {
        QTest::addColumn<QDate>("monday");
        QTest::addColumn<int>("number");
        QTest::newRow("5 Jan 2026") << QDate(2026, 1, 5) << 2;
        QTest::newRow("29 Dec 2025") << QDate(2025, 12, 29) << 53;
        QTest::newRow("28 Dec 2026") << QDate(2026, 12, 28) << 53;
        QTest::newRow("29 Dec 2025 via its Sunday") << report_nav::mondayOf(QDate(2026, 1, 4)).date() << 53;
        QTest::newRow("3 Mar 2025") << QDate(2025, 3, 3) << 10;
    }
    void weekNumbers() {
        QFETCH(QDate, monday);
        QFETCH(int, number);
        QCOMPARE(monday.dayOfWeek(), 1);
        QCOMPARE(report_nav::weekNumber(monday), number);
    }

    void labelsOfWeeksAndMonths() {
        QCOMPARE(report_nav::weekLabel(QDate(2025, 12, 29)), QString("Tuần 53 · 29/12–04/01"));
        QCOMPARE(report_nav::monthLabel(3, 2025), QString("Tháng 3 / 2025"));
        // A picked day moves back to its Monday at midnight.
        const QDateTime monday = report_nav::mondayOf(QDate(2026, 3, 12));
        QCOMPARE(monday, QDateTime(QDate(2026, 3, 9), QTime(0, 0)));
        QCOMPARE(report_nav::mondayOf(QDate(2026, 3, 15)), monday);
        QCOMPARE(report_nav::mondayOf(QDate(2026, 3, 9)), monday);
    }

    void forwardSteps() {
        const QDateTime wednesday(QDate(2026, 3, 11), QTime(14, 0));
        const QDateTime sunday(QDate(2026, 3, 15), QTime(9, 0));
        const QDateTime thisWeek = report_nav::mondayOf(QDate(2026, 3, 11));
        QVERIFY(!report_nav::dayForwardAllowed(QDate(2026, 3, 11), wednesday));
        QVERIFY(report_nav::dayForwardAllowed(QDate(2026, 3, 10), wednesday));
        QVERIFY(!report_nav::weekForwardAllowed(thisWeek, wednesday));
        QVERIFY(report_nav::weekForwardAllowed(thisWeek.addDays(-7), wednesday));
        // On a Sunday the following week can be opened, not the one after.
        QVERIFY(report_nav::weekForwardAllowed(thisWeek, sunday));
        QVERIFY(!report_nav::weekForwardAllowed(thisWeek.addDays(7), sunday));
        QVERIFY(!report_nav::monthForwardAllowed(3, 2026, wednesday));
        QVERIFY(report_nav::monthForwardAllowed(2, 2026, wednesday));
        QVERIFY(report_nav::monthForwardAllowed(3, 2025, wednesday));
    }

    void proposedNames() {
        QCOMPARE(proposedPeriodName(QDate(2025, 3, 1)), QString("Tháng 3/2025"));
        QCOMPARE(proposedPeriodName(QDate(2025, 12, 1)), QString("Tháng 12/2025"));
        QCOMPARE(periodStatusLabel("paid"), QString("Đã chi trả"));
        QCOMPARE(periodStatusLabel("weird"), QString("Nháp"));
    }

    void roleLabels_data() {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("label");
        QTest::newRow("owner") << "owner" << "Chủ quán";
        QTest::newRow("manager upper") << " Manager " << "Quản lý";
        QTest::newRow("cashier") << "cashier" << "Thu ngân";
        QTest::newRow("waiter") << "WAITER" << "Phục vụ";
        QTest::newRow("kitchen") << "kitchen" << "Bếp";
        QTest::newRow("stock") << "stock" << "Kho";
        QTest::newRow("own text") << "  Pha chế " << "Pha chế";
        QTest::newRow("empty") << "" << "Chưa có vị trí";
        QTest::newRow("blanks") << "   " << "Chưa có vị trí";
    }
    void roleLabels() {
        QFETCH(QString, role);
        QFETCH(QString, label);
        QCOMPARE(roleLabel(role), label);
    }

    void formChecks_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        QTest::newRow("valid") << "" << "" << "";
        QTest::newRow("days 31") << "days" << "31" << "";
        QTest::newRow("days 32") << "days" << "32" << "Số ngày làm chuẩn phải từ 1 đến 31.";
        QTest::newRow("days empty") << "days" << "" << "Số ngày làm chuẩn phải từ 1 đến 31.";
        QTest::newRow("days 0") << "days" << "0" << "Số ngày làm chuẩn phải từ 1 đến 31.";
        QTest::newRow("late 0") << "late" << "0" << "";
        QTest::newRow("late empty") << "late" << "" << "Khấu trừ đi muộn phải >= 0.";
        QTest::newRow("threshold 24") << "otThreshold" << "24" << "";
        QTest::newRow("threshold 24.5") << "otThreshold" << "24.5" << "Ngưỡng OT phải > 0 và <= 24.";
        QTest::newRow("threshold 8..5") << "otThreshold" << "8..5" << "Ngưỡng OT phải > 0 và <= 24.";
        QTest::newRow("multiplier 1") << "otMultiplier" << "1" << "";
        QTest::newRow("multiplier 10") << "otMultiplier" << "10" << "";
        QTest::newRow("multiplier 0.9") << "otMultiplier" << "0.9" << "Hệ số OT phải từ 1 đến 10.";
        QTest::newRow("multiplier 10.5") << "otMultiplier" << "10.5" << "Hệ số OT phải từ 1 đến 10.";
        QTest::newRow("hourly cleared") << "hourly" << "" << "Vui lòng nhập đơn giá giờ hợp lệ (>0).";
    }
    void formChecks() {
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(QString, message);
        salary_form::Texts t = valid();
        if (field == "days") t.days = text;
        else if (field == "late") t.late = text;
        else if (field == "otThreshold") t.otThreshold = text;
        else if (field == "otMultiplier") t.otMultiplier = text;
        else if (field == "hourly") t.hourly = text;
        QCOMPARE(salary_form::check(salary_form::read(t)), message);
    }

    void modeChecks_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("hourly");
        QTest::addColumn<QString>("daily");
        QTest::addColumn<QString>("message");
        QTest::newRow("M2 no base") << "M2" << "" << "25000" << "" << "Vui lòng nhập lương cơ bản hợp lệ (>0).";
        QTest::newRow("M2 base") << "M2" << "7000000" << "" << "" << "";
        QTest::newRow("M3 no hourly") << "M3" << "7000000" << "0" << "" << "Vui lòng nhập lương cơ bản và đơn giá giờ hợp lệ (>0).";
        QTest::newRow("M4 no daily") << "M4" << "" << "25000" << "" << "Vui lòng nhập đơn giá ngày hợp lệ (>0).";
        QTest::newRow("M5 nothing") << "M5" << "0" << "0" << "0" << "Tùy chỉnh cần ít nhất một thành phần lương lớn hơn 0.";
        QTest::newRow("M5 daily only") << "M5" << "0" << "0" << "200000" << "";
    }
    void modeChecks() {
        QFETCH(QString, mode);
        QFETCH(QString, base);
        QFETCH(QString, hourly);
        QFETCH(QString, daily);
        QFETCH(QString, message);
        salary_form::Texts t = valid();
        t.mode = mode;
        t.base = base;
        t.hourly = hourly;
        t.daily = daily;
        QCOMPARE(salary_form::check(salary_form::read(t)), message);
    }

    void savedValuesAreWhatWasTyped() {
        salary_form::Texts t = valid();
        t.mode = QStringLiteral("M2");
        t.base = QStringLiteral("7000000");
        t.hourly = QStringLiteral("31000");
        t.otThreshold = QStringLiteral("8.5");
        t.otMultiplier = QStringLiteral("2");
        const StaffSalaryConfig c = salary_form::toConfig(salary_form::read(t), "u1", "Lan", "  waiter ");
        QCOMPARE(c.salaryMode, QString("M2"));
        QCOMPARE(c.baseSalary, qint64(7000000));
        QCOMPARE(c.hourlyRate, qint64(31000));  // kept although M2 hides it
        QCOMPARE(c.otThresholdMinutes, qint64(510));
        QCOMPARE(c.otMultiplierMilli, qint64(2000));
        QCOMPARE(c.role, QString("waiter"));
        QCOMPARE(c.deductionPerLate, qint64(50000));
    }

    void editorStartUp() {
        const salary_form::Texts fresh = salary_form::forEditor(std::nullopt);
        QCOMPARE(fresh.mode, QString("M1"));
        QCOMPARE(fresh.hourly, QString("25000"));
        QCOMPARE(fresh.days, QString("26"));
        QCOMPARE(fresh.late, QString("50000"));
        QCOMPARE(fresh.otThreshold, QString("8.0"));
        QCOMPARE(fresh.otMultiplier, QString("1.5"));
        QVERIFY(fresh.base.isEmpty() && fresh.daily.isEmpty() && fresh.fixedBonus.isEmpty());
        StaffSalaryConfig c;
        c.salaryMode = QStringLiteral("M3");
        c.hourlyRate = 0;
        c.baseSalary = 0;
        c.dailyRate = 180000;
        c.expectedDays = 22;
        c.deductionPerLate = 0;
        c.otThresholdMinutes = 450;
        c.otMultiplierMilli = 2000;
        const salary_form::Texts edit = salary_form::forEditor(c);
        QCOMPARE(edit.mode, QString("M3"));
        QCOMPARE(edit.hourly, QString("25000"));
        QCOMPARE(edit.base, QString());
        QCOMPARE(edit.daily, QString("180000"));
        QCOMPARE(edit.days, QString("22"));
        QCOMPARE(edit.late, QString("0"));
        QCOMPARE(edit.otThreshold, QString("7.5"));
        QCOMPARE(edit.otMultiplier, QString("2.0"));
        QCOMPARE(edit.fixedBonus, QString("0"));
    }

    void policyStartUpAndTargets() {
        const QList<SalaryRosterItem> none{item("a", "waiter", std::nullopt), item("b", "waiter", std::nullopt)};
        const salary_form::Texts t = salary_form::forPolicy(none);
        QCOMPARE(t.mode, QString("M1"));
        QCOMPARE(t.base, QString("0"));
        QCOMPARE(t.hourly, QString("25000"));
        QCOMPARE(t.daily, QString("0"));
        QCOMPARE(t.days, QString("26"));
        QCOMPARE(t.otThreshold, QString("8.0"));
        QCOMPARE(t.otMultiplier, QString("1.5"));
        QCOMPARE(t.late, QString("50000"));
        QCOMPARE(t.allowance, QString("0"));
        const QList<SalaryRosterItem> some{item("a", "waiter", std::nullopt), item("b", "waiter", 32000), item("c", "waiter", 40000)};
        QCOMPARE(salary_form::forPolicy(some).hourly, QString("32000"));
        QCOMPARE(selectPolicyTargets(some, PolicyApplyScope::unconfiguredOnly).size(), 1);
        QCOMPARE(selectPolicyTargets(some, PolicyApplyScope::unconfiguredOnly).first().member.id, QString("a"));
        QCOMPARE(selectPolicyTargets(some, PolicyApplyScope::all).size(), 3);
        QCOMPARE(determinePolicyStatus(none), QString("Chưa thiết lập"));
        QCOMPARE(determinePolicyStatus(some), QString("Đã áp dụng 2/3"));
        QCOMPARE(determinePolicyStatus({item("b", "waiter", 1)}), QString("Đã áp dụng đủ"));
    }

    void rosterFollowsTheDirectory() {
        StaffMember a, b;
        a.id = "a";
        b.id = "b";
        StaffSalaryConfig cb, stray;
        cb.userId = "b";
        stray.userId = "gone";
        const QList<SalaryRosterItem> roster = salaryRoster({b, a}, {stray, cb});
        QCOMPARE(roster.size(), 2);
        QCOMPARE(roster.at(0).member.id, QString("b"));
        QVERIFY(roster.at(0).config.has_value());
        QVERIFY(!roster.at(1).config.has_value());
    }

    void reportKeysOrderLikeTheirEquality() {
        ReportParam a;
        a.period = SalaryReportPeriod::today;
        a.day = QDateTime(QDate(2026, 3, 10), QTime(8, 0));
        a.weekStart = QDateTime(QDate(2026, 3, 9), QTime(0, 0));
        a.year = 2026;
        a.month = 3;
        ReportParam b = a;
        b.day = QDateTime(QDate(2026, 3, 10), QTime(22, 30));
        QVERIFY(a == b);
        QVERIFY(!(a < b) && !(b < a));
        ReportParam c = a;
        c.day = a.day.addDays(1);
        QVERIFY(a != c);
        QVERIFY((a < c) != (c < a));
        ReportParam d = a;
        PayrollPeriodModel p;
        p.id = "p1";
        d.payrollPeriod = p;
        QVERIFY(a != d);
        QVERIFY((a < d) != (d < a));
    }
};

QTEST_GUILESS_MAIN(TestPayrollScreenRules)
#include "test_payroll_screen_rules.moc"
