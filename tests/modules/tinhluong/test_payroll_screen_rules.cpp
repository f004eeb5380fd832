// The payroll screens' rules as tables: the navigator's labels, week numbers and forward steps,
// the proposed period name, the role labels, the salary form's checks and start-up values, the
// role policy's targets, the roster and the report keys' order.
#include <QtTest>
#include <functional>

#include "modules/tinhluong/providers/tinhluong_providers.h"
#include "modules/tinhluong/screens/my_payslip_screen.h"
#include "modules/tinhluong/screens/payroll_report_screen.h"
#include "modules/tinhluong/screens/payslip_sheets.h"
#include "modules/tinhluong/screens/period_detail_screen.h"
#include "modules/tinhluong/screens/salary_form.h"
#include "modules/tinhluong/screens/tinhluong_screen.h"

namespace {

// A form that passes the checks in mode M1, with the fields that mode can do without left empty.
// The check tests start from it and change one field or the pay fields, so a message that appears
// comes from that change and not from the rest of the form.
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

// Uses the name as the id too, so a record can be recognised in a result by its name alone. The
// role is optional because no role and an empty role are different inputs, and
// roleChipsInFirstSeenOrder needs both.
PayrollRecordModel rec(const QString &name, std::optional<QString> role, qint64 net, const QString &payment = QStringLiteral("pending")) {
    PayrollRecordModel r;
    r.id = name;
    r.staffName = name;
    r.role = role;
    r.netPay = net;
    r.paymentStatus = payment;
    return r;
}

// Without an hourly rate the config stays unset, which makes this a staff member with no salary
// configuration, not one paid 0. When a config is made, its userId matches the member's id.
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

// Lets QList<StaffSalaryConfig> serve as a test data column: Qt handles a QList by itself once its
// element type is known to the meta-type system. The macro has to stand at global scope, hence its
// place after the unnamed namespace.
Q_DECLARE_METATYPE(StaffSalaryConfig)

class TestPayrollScreenRules : public QObject {
    Q_OBJECT
private slots:
    // The .5 amounts are exact in binary, so those rows test the rounding itself and not a
    // conversion error: 999.5 gives 1.000 and 1234567.5 gives 1.234.568, with a dot between the
    // thousands.
    void periodMoney_data() {
        QTest::addColumn<double>("amount");
        QTest::addColumn<QString>("text");
        QTest::newRow("half up") << 999.5 << "1.000đ";
        QTest::newRow("below half") << 999.4 << "999đ";
        // -0.4 rounds to zero and has to lose its sign as well, or the screen would show "-0đ".
        QTest::newRow("minus nothing") << -0.4 << "0đ";
        QTest::newRow("negative") << -125000.0 << "-125.000đ";
        QTest::newRow("zero") << 0.0 << "0đ";
        QTest::newRow("millions") << 1234567.5 << "1.234.568đ";
    }
    void periodMoney() {
        QFETCH(double, amount);
        QFETCH(QString, text);
        // The amount passes through Decimal before it is formatted, so each row covers the
        // conversion and the rounding together.
        QCOMPARE(payslip::fmtM(Decimal::fromDouble(amount).value()), text);
    }

    void periodHeaderLines() {
        // The minutes are shown in two units: 172 * 60 minutes are 172 hours, and 172 / 8 gives
        // 21.5 "Công", so one unit stands for eight hours.
        QCOMPARE(period_detail::workLine(172 * 60), QString("21.5 Công (~172h)"));
        QCOMPARE(period_detail::workLine(0), QString("0.0 Công (~0h)"));
        QList<PayrollRecordModel> records{rec("A", std::nullopt, 100, "paid"), rec("B", std::nullopt, 0), rec("C", std::nullopt, 5)};
        // Gives B minutes but no pay. B still counts among the three people and in the divisor, so
        // one paid record of three gives 33.3, shown as 33%.
        records[1].totalMinutes = 30;
        QCOMPARE(period_detail::paidLine(records), QString("3 NV có ca · Đã trả: 1/3 (33%)"));
        // With no records the divisor is 0; the line has to give 0% and not divide by it.
        QCOMPARE(period_detail::paidLine({}), QString("0 NV có ca · Đã trả: 0/0 (0%)"));
    }

    // B has no role and C an empty one; both fall under "Nhân viên" and share one chip. The second
    // "Bếp" adds none either, so five records give three chips.
    void roleChipsInFirstSeenOrder() {
        const QList<PayrollRecordModel> records{rec("A", QStringLiteral("Bếp"), 1), rec("B", std::nullopt, 2), rec("C", QStringLiteral(""), 3),
                                                rec("D", QStringLiteral("Bếp"), 4), rec("E", QStringLiteral("Thu ngân"), 5)};
        QCOMPARE(period_detail::roleChips(records), (QStringList{"Bếp", "Nhân viên", "Thu ngân"}));
    }

    void filterAndOrder() {
        const QList<PayrollRecordModel> records{rec("Lan", QStringLiteral("Bếp"), 100), rec("Hùng", std::nullopt, 300, "paid"),
                                                rec("lan anh", QStringLiteral("Bếp"), 200, "pending_staff_confirm")};
        // Reduces a result to its names, so one comparison checks both which records were kept and
        // their order.
        const auto names = [](const QList<PayrollRecordModel> &list) {
            QStringList out;
            for (const PayrollRecordModel &r : list) out << r.staffName;
            return out;
        };
        // "Tất cả" switches off the role filter and the payment filter, and an empty search keeps
        // everyone. What remains is the order, highest net pay first: 300, 200, 100.
        QCOMPARE(names(period_detail::filtered(records, "", "Tất cả", "Tất cả")), (QStringList{"Hùng", "lan anh", "Lan"}));
        // The search ignores letter case and matches part of a name: "LAN" finds "Lan" and "lan
        // anh", still ordered by net pay (200 before 100).
        QCOMPARE(names(period_detail::filtered(records, "LAN", "Tất cả", "Tất cả")), (QStringList{"lan anh", "Lan"}));
        // Accents count in the search: "hung" does not find "Hùng".
        QCOMPARE(names(period_detail::filtered(records, "hung", "Tất cả", "Tất cả")), QStringList{});
        // The "Nhân viên" chip has to select the records without a role, since roleChips puts them
        // under that label.
        QCOMPARE(names(period_detail::filtered(records, "", "Nhân viên", "Tất cả")), QStringList{"Hùng"});
        // "lan anh" waits for the staff member's confirmation and so is not "Chưa trả"; that state
        // has its own choice, "Chờ xác nhận".
        QCOMPARE(names(period_detail::filtered(records, "", "Tất cả", "Chưa trả")), QStringList{"Lan"});
        QCOMPARE(names(period_detail::filtered(records, "", "Bếp", "Chờ xác nhận")), QStringList{"lan anh"});
        // The role and payment filters both have to match. The one paid record is Hùng's, which
        // has no role, so "Bếp" with "Đã trả" gives an empty list.
        QCOMPARE(names(period_detail::filtered(records, "", "Bếp", "Đã trả")), QStringList{});
    }

    // A period may be closed as paid when the user is the owner, the period is approved, at least
    // one record has pay, and the records with pay are paid. Each refusing row breaks one of these
    // conditions.
    void closingNeedsEveryPaidRecord_data() {
        QTest::addColumn<bool>("owner");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QList<PayrollRecordModel>>("records");
        QTest::addColumn<bool>("may");
        // B is still pending but has nothing to receive, so it does not hold the period open.
        QTest::newRow("all with pay paid, a 0-pay pending") << true << "approved"
                                                           << QList<PayrollRecordModel>{rec("A", {}, 10, "paid"), rec("B", {}, 0)} << true;
        QTest::newRow("a manager") << false << "approved" << QList<PayrollRecordModel>{rec("A", {}, 10, "paid")} << false;
        // No record has pay here, so nothing was really paid out. The period stays open even
        // though A is marked paid.
        QTest::newRow("all 0 pay") << true << "approved" << QList<PayrollRecordModel>{rec("A", {}, 0, "paid"), rec("B", {}, 0)} << false;
        // Money handed over but not yet confirmed by the staff member does not count as paid: B's
        // 5 in "pending_staff_confirm" blocks the closing.
        QTest::newRow("one waits for her") << true << "approved"
                                           << QList<PayrollRecordModel>{rec("A", {}, 10, "paid"), rec("B", {}, 5, "pending_staff_confirm")} << false;
        QTest::newRow("not approved") << true << "paid" << QList<PayrollRecordModel>{rec("A", {}, 10, "paid")} << false;
        // An empty list has no unpaid record, so a check that merely looked for unpaid ones would
        // let it through. It must be refused.
        QTest::newRow("no records") << true << "approved" << QList<PayrollRecordModel>{} << false;
    }
    void closingNeedsEveryPaidRecord() {
        QFETCH(bool, owner);
        QFETCH(QString, status);
        QFETCH(QList<PayrollRecordModel>, records);
        QFETCH(bool, may);
        PayrollPeriodModel p;
        p.status = status;
        QCOMPARE(period_detail::canClosePeriodPaid(owner, p, records), may);
    }

    // Roles are free text, so the colour depends on a word found inside them, whatever the letter
    // case: "THU NGÂN" and "Quản lý ca" both match. Text without a known word gets the same colour
    // as no role.
    void roleColors_data() {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("color");
        QTest::newRow("kitchen") << "Bếp trưởng" << "#ff6b35";
        QTest::newRow("cashier") << "THU NGÂN" << "#8b5cf6";
        QTest::newRow("barista") << "Pha chế" << "#06b6d4";
        QTest::newRow("bar") << "Bartender" << "#06b6d4";
        QTest::newRow("manager") << "Quản lý ca" << "#eab308";
        QTest::newRow("owner") << "Chủ quán" << "#eab308";
        // Contains both the kitchen word and the owner word. The kitchen is tried first, so the
        // order of the tests in roleColor is part of the rule.
        QTest::newRow("first match wins") << "bếp chủ" << "#ff6b35";
        QTest::newRow("other") << "Phục vụ" << "#1c2151";
        QTest::newRow("none") << "" << "#1c2151";
    }
    void roleColors() {
        QFETCH(QString, role);
        QFETCH(QString, color);
        // The column holds a plain QString, so an empty cell stands for a record with no role and
        // is turned into nullopt here.
        QCOMPARE(period_detail::roleColor(role.isEmpty() ? std::nullopt : std::optional<QString>(role)).name(), color);
    }

    void payslipLines() {
        PayrollRecordModel r = rec("Lan", {}, 0);
        r.regularPay = 100000;
        // Income and deduction lines are joined to show the whole slip. With base pay alone, that
        // is one income line and one placeholder saying nothing was deducted.
        QList<payslip::Line> lines = payslip::incomeLines(r) + payslip::deductionLines(r);
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines.at(0).label + "=" + lines.at(0).value, QString("Lương cơ bản=100.000đ"));
        QCOMPARE(lines.at(1).label + "=" + lines.at(1).value, QString("Không có khoản khấu trừ=0đ"));
        // A negative deduction is left out, and the "nothing deducted" row with it.
        r.deductionManual = -5000;
        r.overtimePay = 45000;
        r.overtimeMinutes = 90;
        // Two lines again, but for another reason: base pay and overtime, with no deduction line
        // at all. The 90 overtime minutes are shown as 1.5h, and the overtime amount carries a
        // plus sign that the base pay lacks.
        lines = payslip::incomeLines(r) + payslip::deductionLines(r);
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines.at(1).label + "=" + lines.at(1).value, QString("Tăng ca OT (+1.5h)=+45.000đ"));
        // Clears the negative manual deduction, so the two lines expected below come from lateness
        // and absence alone. Those amounts are stored positive and get their minus sign when
        // shown.
        r.deductionManual = 0;
        r.deductionLate = 50000;
        r.lateCount = 2;
        r.deductionAbsent = 80000;
        r.absentDays = 1;
        lines = payslip::deductionLines(r);
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines.at(0).label + "=" + lines.at(0).value, QString("Đi muộn (2 lần)=-50.000đ"));
        QCOMPARE(lines.at(1).label + "=" + lines.at(1).value, QString("Nghỉ không phép (1 ngày)=-80.000đ"));
    }

    // Codes the screen does not know must still give readable text: an unknown payment status
    // reads as waiting for payment, an unknown or empty category as "Vấn đề khác".
    void myPayslipRules() {
        QCOMPARE(my_payslip::statusChip("paid").text, QString("Đã trả"));
        QCOMPARE(my_payslip::statusChip("hold").text, QString("Tạm giữ"));
        QCOMPARE(my_payslip::statusChip("pending_staff_confirm").text, QString("Chờ trả"));
        QCOMPARE(my_payslip::statusChip("weird").text, QString("Chờ trả"));
        // A default QJsonValue is JSON null, the case of a dispute that nobody has answered yet.
        QCOMPARE(my_payslip::replyStatus(QJsonValue()).text, QString("Chờ phản hồi"));
        QCOMPARE(my_payslip::replyStatus("dismissed").text, QString("Không giải quyết"));
        QCOMPARE(my_payslip::categoryLabel("overtime"), QString("Tăng ca sai"));
        QCOMPARE(my_payslip::categoryLabel("nonsense"), QString("Vấn đề khác"));
        QCOMPARE(my_payslip::categoryLabel(""), QString("Vấn đề khác"));
        PayrollRecordModel r = rec("Lan", {}, 5000000, "pending_staff_confirm");
        // No payment method is set here, so the line names both cash and transfer. Once there is a
        // method, its stored text is shown as it is, untranslated.
        QCOMPARE(my_payslip::paymentLine(r), QString("Quản lý đã chuyển 5.000.000đ qua tiền mặt/chuyển khoản"));
        r.paymentMethod = QStringLiteral("transfer");
        QCOMPARE(my_payslip::paymentLine(r), QString("Quản lý đã chuyển 5.000.000đ qua transfer"));
        // The message is trimmed before it is judged, so spaces and line breaks alone count as no
        // message and give no value.
        QVERIFY(!my_payslip::disputeMessage("   \n "));
        // Trimming comes before the length check: 504 characters go in, 500 are left, and 500 is
        // still allowed. The next line shows that 501 is refused, not cut short.
        QCOMPARE(*my_payslip::disputeMessage("  " + QString(500, 'a') + "  "), QString(500, 'a'));
        QVERIFY(!my_payslip::disputeMessage(QString(501, 'a')));
    }

    void dispute_fmtDate_data() {
        QTest::addColumn<QString>("iso");
        QTest::addColumn<QString>("day");
        // 17:30 UTC is 00:30 on the following day at UTC+7, so the date moves from 5 to 6 March.
        // The next row, 08:00 UTC, becomes 15:00 and keeps its day.
        QTest::newRow("UTC+7 the next day") << "2025-03-05T17:30:00Z" << "06/03";
        QTest::newRow("with milliseconds and offset") << "2025-03-05T08:00:00.123+00:00" << "05/03";
        QTest::newRow("empty") << "" << "";
        // Text that is not a date gives an empty string, so neither the raw text nor an invalid
        // date reaches the screen.
        QTest::newRow("words") << "hôm qua" << "";
    }
    void dispute_fmtDate() {
        QFETCH(QString, iso);
        QFETCH(QString, day);
        QCOMPARE(my_payslip::fmtDate(iso), day);
    }

    void myDetailRows() {
        PayrollRecordModel r = rec("Lan", {}, 0);
        QStringList rows;
        for (const my_payslip::DetailRow &d : my_payslip::detailRows(r)) rows << d.label + "=" + d.value;
        // With no amounts, the base pay and the two totals still appear while the other parts are
        // left out. A zero deduction total has no minus sign, though zero income keeps its plus.
        QCOMPARE(rows, (QStringList{"Lương cơ bản=+0đ", "Tổng thu nhập=+0đ", "Tổng khấu trừ=0đ"}));
        r.regularPay = 1000000;
        r.bonusManual = 50000;
        r.deductionLate = 50000;
        rows.clear();
        for (const my_payslip::DetailRow &d : my_payslip::detailRows(r)) rows << d.label + "=" + d.value;
        // The parts with an amount now have rows of their own between the base pay and the totals.
        // Income is 1.000.000 + 50.000 = 1.050.000; the late deduction is not taken off it but has
        // its own total.
        QCOMPARE(rows, (QStringList{"Lương cơ bản=+1.000.000đ", "Thưởng thủ công=+50.000đ", "Đi muộn=-50.000đ", "Tổng thu nhập=+1.050.000đ",
                                    "Tổng khấu trừ=-50.000đ"}));
    }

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
        // Today is passed in as a fixed date, so the labels do not depend on the day the test
        // runs. Words reach two days back; from the third day on the full date is shown.
        QCOMPARE(report_nav::dayLabel(day, QDate(2026, 3, 10)), label);
    }

    // The number follows the year the Monday lies in. ISO 8601 would call the week of 29 December
    // 2025 week 1 of 2026; here the count goes on to 53, and the next Monday, 5 January 2026, is
    // week 2.
    void weekNumbers_data() {
        QTest::addColumn<QDate>("monday");
        QTest::addColumn<int>("number");
        QTest::newRow("5 Jan 2026") << QDate(2026, 1, 5) << 2;
        QTest::newRow("29 Dec 2025") << QDate(2025, 12, 29) << 53;
        QTest::newRow("28 Dec 2026") << QDate(2026, 12, 28) << 53;
        // 4 January 2026 is a Sunday whose week began in the old year, so a day picked in January
        // must still lead to week 53.
        QTest::newRow("29 Dec 2025 via its Sunday") << report_nav::mondayOf(QDate(2026, 1, 4)).date() << 53;
        QTest::newRow("3 Mar 2025") << QDate(2025, 3, 3) << 10;
    }
    void weekNumbers() {
        QFETCH(QDate, monday);
        QFETCH(int, number);
        // Guards the table itself: weekNumber is given the Monday of a week, and a mistyped date
        // should fail here and not as a wrong number.
        QCOMPARE(monday.dayOfWeek(), 1);
        QCOMPARE(report_nav::weekNumber(monday), number);
    }

    void labelsOfWeeksAndMonths() {
        // The range runs from Monday to Sunday, six days later, and may cross the year: 29/12 to
        // 04/01.
        QCOMPARE(report_nav::weekLabel(QDate(2025, 12, 29)), QString("Tuần 53 · 29/12–04/01"));
        QCOMPARE(report_nav::monthLabel(3, 2025), QString("Tháng 3 / 2025"));
        // A picked day moves back to its Monday at midnight.
        const QDateTime monday = report_nav::mondayOf(QDate(2026, 3, 12));
        QCOMPARE(monday, QDateTime(QDate(2026, 3, 9), QTime(0, 0)));
        // The week ends on Sunday, so 15 March belongs to the Monday before it, the 9th, and not
        // to the 16th. The next line checks that a Monday stays where it is.
        QCOMPARE(report_nav::mondayOf(QDate(2026, 3, 15)), monday);
        QCOMPARE(report_nav::mondayOf(QDate(2026, 3, 9)), monday);
    }

    // The current time is an argument, so both a Wednesday and a Sunday can be tried whenever the
    // test runs. Each check asks whether one more step forward from the shown day, week or month
    // is allowed.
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
        // The shown week starts on 16 March, the day after this Sunday. A further step would reach
        // the 23rd and is refused.
        QVERIFY(!report_nav::weekForwardAllowed(thisWeek.addDays(7), sunday));
        QVERIFY(!report_nav::monthForwardAllowed(3, 2026, wednesday));
        QVERIFY(report_nav::monthForwardAllowed(2, 2026, wednesday));
        // Same month number, one year earlier. The year has to be compared too, since the month
        // alone would make March 2025 look like the current month.
        QVERIFY(report_nav::monthForwardAllowed(3, 2025, wednesday));
    }

    // The month is written without a leading zero: 3/2025, not 03/2025.
    void proposedNames() {
        QCOMPARE(proposedPeriodName(QDate(2025, 3, 1)), QString("Tháng 3/2025"));
        QCOMPARE(proposedPeriodName(QDate(2025, 12, 1)), QString("Tháng 12/2025"));
    }

    // A status without a label of its own falls back to the draft label. That covers "locked" and
    // also "Paid", because the codes are compared with their letter case.
    void statusLabels_data() {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("label");
        QTest::newRow("paid") << "paid" << "Đã trả";
        QTest::newRow("approved") << "approved" << "Đã duyệt";
        QTest::newRow("pending review") << "pending_review" << "Chờ duyệt";
        QTest::newRow("draft") << "draft" << "Nháp";
        QTest::newRow("locked") << "locked" << "Nháp";
        QTest::newRow("letter case counts") << "Paid" << "Nháp";
    }
    void statusLabels() {
        QFETCH(QString, status);
        QFETCH(QString, label);
        QCOMPARE(periodStatusLabel(status), label);
    }

    // The rows fit the width divided by 612 and rounded up, with at least one column: 612 gives 1,
    // 613 gives 2, and 1225, one more than 2 * 612, gives 3. Width 0, as before a layout, must not
    // give zero columns.
    void periodColumnsNeverWiderThan600_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("columns");
        QTest::newRow("nothing") << 0 << 1;
        QTest::newRow("one card") << 600 << 1;
        QTest::newRow("just one") << 612 << 1;
        QTest::newRow("just two") << 613 << 2;
        QTest::newRow("1168") << 1168 << 2;
        QTest::newRow("1200") << 1200 << 2;
        QTest::newRow("1225") << 1225 << 3;
    }
    void periodColumnsNeverWiderThan600() {
        QFETCH(int, width);
        QFETCH(int, columns);
        QCOMPARE(periodColumns(width), columns);
    }

    // Covers the places where month arithmetic goes astray: 29 days in a leap February, a day that
    // is already the last, and December, which must not slip into the next year.
    void monthEnds_data() {
        QTest::addColumn<QDate>("day");
        QTest::addColumn<QDate>("last");
        QTest::newRow("February of a leap year") << QDate(2028, 2, 10) << QDate(2028, 2, 29);
        QTest::newRow("leap day itself") << QDate(2028, 2, 29) << QDate(2028, 2, 29);
        QTest::newRow("February of a common year") << QDate(2025, 2, 1) << QDate(2025, 2, 28);
        QTest::newRow("December stays in its year") << QDate(2025, 12, 31) << QDate(2025, 12, 31);
        QTest::newRow("thirty days") << QDate(2025, 4, 15) << QDate(2025, 4, 30);
        QTest::newRow("January") << QDate(2026, 1, 1) << QDate(2026, 1, 31);
    }
    void monthEnds() {
        QFETCH(QDate, day);
        QFETCH(QDate, last);
        QCOMPARE(lastDayOfMonth(day), last);
    }

    // Known codes are matched after trimming and without regard to letter case. Other text is
    // taken as the user's own role name and keeps its wording, just trimmed; text that is blank
    // after trimming counts as no role.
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

    // Each row puts one text into one field of the valid form. The row with no field name changes
    // nothing and shows that the starting form itself passes. An empty message means the form is
    // accepted.
    void formChecks_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        QTest::newRow("valid") << "" << "" << "";
        QTest::newRow("days 31") << "days" << "31" << "";
        QTest::newRow("days 32") << "days" << "32" << "Số ngày làm chuẩn phải từ 1 đến 31.";
        // An emptied field is an error and is not filled with the default 26 again.
        QTest::newRow("days empty") << "days" << "" << "Số ngày làm chuẩn phải từ 1 đến 31.";
        QTest::newRow("days 0") << "days" << "0" << "Số ngày làm chuẩn phải từ 1 đến 31.";
        QTest::newRow("late 0") << "late" << "0" << "";
        // 0 is a valid late deduction but an empty field is not, so reading the form must keep
        // "nothing typed" apart from 0.
        QTest::newRow("late empty") << "late" << "" << "Khấu trừ đi muộn phải >= 0.";
        QTest::newRow("threshold 24") << "otThreshold" << "24" << "";
        QTest::newRow("threshold 24.5") << "otThreshold" << "24.5" << "Ngưỡng OT phải > 0 và <= 24.";
        // Text that is not a number gets the same message as a number out of range, and "8..5" is
        // not read as 8 or 8.5.
        QTest::newRow("threshold 8..5") << "otThreshold" << "8..5" << "Ngưỡng OT phải > 0 và <= 24.";
        QTest::newRow("multiplier 1") << "otMultiplier" << "1" << "";
        QTest::newRow("multiplier 10") << "otMultiplier" << "10" << "";
        QTest::newRow("multiplier 0.9") << "otMultiplier" << "0.9" << "Hệ số OT phải từ 1 đến 10.";
        QTest::newRow("multiplier 10.5") << "otMultiplier" << "10.5" << "Hệ số OT phải từ 1 đến 10.";
        // The hourly rate is required here because the valid form is in mode M1; the "M2 base" row
        // of modeChecks passes with that field empty.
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

    // The mode decides which amounts must be above 0: the base for M2, base and hourly for M3,
    // daily for M4, any one part for M5. Amounts the mode does not need may be empty or 0 without
    // stopping the form.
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
        // Goes the way of a save: read turns the texts into numbers and toConfig puts them into
        // stored units. 8.5 hours become 510 minutes and a multiplier of 2 becomes 2000
        // thousandths, so both are kept as whole numbers. The role is trimmed on the way.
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
        // No saved config means a new setup: the common fields start with defaults, while base,
        // daily and fixed bonus stay empty to be typed in.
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
        // The way back from stored units: 450 minutes show as 7.5 hours and 2000 thousandths as
        // 2.0. Zeros differ by field: an hourly rate of 0 gives way to the default 25000 and a
        // base of 0 shows empty, but a late deduction of 0 stays "0", being a real choice.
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
        // Nobody in the role has a config, so the policy form starts from defaults. Unlike the
        // editor for one person, it shows "0" in the base and daily fields.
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
        // Mixes one member without a config and two with different rates. The form takes b's
        // 32000: a has nothing to offer, and c's 40000 does not replace it.
        const QList<SalaryRosterItem> some{item("a", "waiter", std::nullopt), item("b", "waiter", 32000), item("c", "waiter", 40000)};
        QCOMPARE(salary_form::forPolicy(some).hourly, QString("32000"));
        // unconfiguredOnly leaves existing configs alone and picks just a; the wider scope also
        // takes b and c, whose own rates would then be replaced.
        QCOMPARE(selectPolicyTargets(some, PolicyApplyScope::unconfiguredOnly).size(), 1);
        QCOMPARE(selectPolicyTargets(some, PolicyApplyScope::unconfiguredOnly).first().member.id, QString("a"));
        QCOMPARE(selectPolicyTargets(some, PolicyApplyScope::all).size(), 3);
    }

    void policyStatusComparesTheModeAndTenNumbers_data() {
        QTest::addColumn<QList<StaffSalaryConfig>>("configs");
        QTest::addColumn<int>("staff");
        QTest::addColumn<int>("status");
        StaffSalaryConfig a;
        a.userId = "a";
        a.salaryMode = "M3";
        a.baseSalary = 6000000;
        a.hourlyRate = 30000;
        // b starts as a copy of a, so the two agree in the compared values and differ just in
        // whose they are.
        StaffSalaryConfig b = a;
        b.userId = "b";
        b.role = "Waiter";  // names and roles are not compared
        b.staffName = "Bình";
        // The status goes through the table as a plain int, so the enum needs no registration as a
        // column type.
        const int unconfigured = int(PolicyStatus::unconfigured), synchronized = int(PolicyStatus::synchronized),
                  mixed = int(PolicyStatus::mixed);
        QTest::newRow("nobody configured") << QList<StaffSalaryConfig>{} << 3 << unconfigured;
        // An empty role must not count as synchronized merely because no two configs differ in it.
        QTest::newRow("nobody in an empty role") << QList<StaffSalaryConfig>{} << 0 << unconfigured;
        QTest::newRow("same numbers") << QList<StaffSalaryConfig>{a, b} << 2 << synchronized;
        // The configs agree, but there are two for three staff. A member without one makes the
        // role mixed, so the staff count matters as much as the numbers.
        QTest::newRow("same numbers, one member without") << QList<StaffSalaryConfig>{a, b} << 3 << mixed;
        QTest::newRow("one alone") << QList<StaffSalaryConfig>{a} << 1 << synchronized;
        StaffSalaryConfig m = b;
        m.salaryMode = "M2";
        QTest::newRow("a differing mode") << QList<StaffSalaryConfig>{a, m} << 2 << mixed;
        // Mode codes are compared exactly: "m3" and "M3" count as different modes.
        m.salaryMode = "m3";
        QTest::newRow("the mode's letter case") << QList<StaffSalaryConfig>{a, m} << 2 << mixed;
        const QList<std::pair<const char *, std::function<void(StaffSalaryConfig &)>>> numbers{
            {"base salary", [](StaffSalaryConfig &c) { c.baseSalary += 1; }},
            {"hourly rate", [](StaffSalaryConfig &c) { c.hourlyRate += 1; }},
            {"daily rate", [](StaffSalaryConfig &c) { c.dailyRate = 1; }},
            {"expected days", [](StaffSalaryConfig &c) { c.expectedDays = 25; }},
            {"late deduction", [](StaffSalaryConfig &c) { c.deductionPerLate = 0; }},
            {"overtime threshold", [](StaffSalaryConfig &c) { c.otThresholdMinutes += 1; }},
            {"overtime multiplier", [](StaffSalaryConfig &c) { c.otMultiplierMilli = 2000; }},
            {"fixed bonus", [](StaffSalaryConfig &c) { c.fixedBonus = 100000; }},
            {"attendance bonus", [](StaffSalaryConfig &c) { c.attendanceBonus = 1; }},
            {"fixed allowance", [](StaffSalaryConfig &c) { c.fixedAllowance = 200000; }},
        };
        // One row per compared number. Two equal configs are joined by a copy with one number
        // changed, and the staff count is 3 to match, so a missing config cannot be what makes the
        // result mixed.
        for (const auto &[name, change] : numbers) {
            StaffSalaryConfig c = b;
            change(c);
            // The tag is built in a temporary QByteArray. That is enough, because newRow makes its
            // own copy of the text.
            QTest::newRow((QByteArray("a differing ") + name).constData()) << QList<StaffSalaryConfig>{a, b, c} << 3 << mixed;
        }
    }
    void policyStatusComparesTheModeAndTenNumbers() {
        QFETCH(QList<StaffSalaryConfig>, configs);
        QFETCH(int, staff);
        QFETCH(int, status);
        QCOMPARE(int(determinePolicyStatus(configs, staff)), status);
    }

    // A code without a label is shown as it is, so an unexpected mode stays visible on the screen.
    // "m1" is such a code too, since letter case counts.
    void modeLabels_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("label");
        QTest::newRow("M1") << "M1" << "Theo giờ";
        QTest::newRow("M2") << "M2" << "Cố định";
        QTest::newRow("M3") << "M3" << "Cố định + OT";
        QTest::newRow("M4") << "M4" << "Theo ngày";
        QTest::newRow("M5") << "M5" << "Tùy chỉnh";
        QTest::newRow("unknown") << "M7" << "M7";
        QTest::newRow("letter case counts") << "m1" << "m1";
    }
    void modeLabels() {
        QFETCH(QString, code);
        QFETCH(QString, label);
        QCOMPARE(modeLabel(code), label);
    }

    // The per-person editor's mode cards keep their own short names.
    void editorModeNames() { QCOMPARE(salary_form::modeName("M3"), QString("Cố định+OT")); }

    void rosterFollowsTheDirectory() {
        StaffMember a, b;
        a.id = "a";
        b.id = "b";
        StaffSalaryConfig cb, stray;
        cb.userId = "b";
        stray.userId = "gone";
        // The staff list decides who is in the roster and in what order: b comes before a as
        // given, although the configs come in another order. The config of "gone" has no member
        // and is dropped, while a has no config and is still listed.
        const QList<SalaryRosterItem> roster = salaryRoster({b, a}, {stray, cb});
        QCOMPARE(roster.size(), 2);
        QCOMPARE(roster.at(0).member.id, QString("b"));
        QVERIFY(roster.at(0).config.has_value());
        QVERIFY(!roster.at(1).config.has_value());
    }

    // Ordered containers take two keys as the same when neither is less than the other. The order
    // therefore has to agree with ==, or equal reports would get separate entries and different
    // ones would share one.
    void reportKeysOrderLikeTheirEquality() {
        ReportParam a;
        a.period = SalaryReportPeriod::today;
        a.day = QDateTime(QDate(2026, 3, 10), QTime(8, 0));
        a.weekStart = QDateTime(QDate(2026, 3, 9), QTime(0, 0));
        a.year = 2026;
        a.month = 3;
        ReportParam b = a;
        b.day = QDateTime(QDate(2026, 3, 10), QTime(22, 30));
        // The two keys differ only in the time of day, 8:00 and 22:30. A daily report is the same
        // one at any hour, so they must be equal and neither may come first.
        QVERIFY(a == b);
        QVERIFY(!(a < b) && !(b < a));
        ReportParam c = a;
        c.day = a.day.addDays(1);
        QVERIFY(a != c);
        // For different keys exactly one direction may hold. Comparing the two results with !=
        // fails both when neither is less and when each is less than the other.
        QVERIFY((a < c) != (c < a));
        ReportParam d = a;
        PayrollPeriodModel p;
        p.id = "p1";
        // The chosen payroll period is part of the key as well. If the order left it out, this key
        // and the one without a period would count as the same in an ordered container.
        d.payrollPeriod = p;
        QVERIFY(a != d);
        QVERIFY((a < d) != (d < a));
    }
};

// Runs without a GUI application: the tests call the screens' rule functions and never create a
// widget.
QTEST_GUILESS_MAIN(TestPayrollScreenRules)
#include "test_payroll_screen_rules.moc"
