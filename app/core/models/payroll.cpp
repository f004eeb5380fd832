/*
 * Turns JSON rows into payroll periods and records, works out what each member earns in a period,
 * and turns records back into rows. evaluate walks the staff directory, condenses a member's
 * shifts into paid minutes, overtime, days and lateness, passes these to calculatePayroll and then
 * takes the forgotten clock-out penalty off the result. Records already settled pass through as
 * stored. Amounts stay integers and are multiplied out before one final division in roundDiv, so
 * dividing earlier would change the đồng paid.
 */
#include "core/models/payroll.h"

#include <QHash>
#include <QJsonValue>
#include <QSet>
#include <algorithm>
#include <cmath>

#include "core/models/pay_numbers.h"
#include "core/utils/app_error.h"

namespace {

using pay_numbers::numberOf;
using pay_numbers::roundDiv;
using pay_numbers::Wide;

// A missing, null or unreadable amount becomes 0, so callers can't tell it from a stored 0.
qint64 moneyOf(const QJsonObject &row, const QString &key) {
    const auto v = numberOf(row, key);
    return v ? shiftpay::roundHalfAway(*v) : 0;
}

// Reverses hoursOf: 500 minutes are stored as 8.3333 hours, which gives 499.998 here and rounds
// back to 500. Without the rounding a minute would be lost on each load and save.
qint64 minutesOf(const QJsonObject &row, const QString &key) {
    const auto v = numberOf(row, key);
    return v ? shiftpay::roundHalfAway(*v * 60.0) : 0;
}

int countOf(const QJsonObject &row, const QString &key) {
    const auto v = numberOf(row, key);
    return v ? int(shiftpay::roundHalfAway(*v)) : 0;
}

// Any JSON scalar as text; null and missing as `fallback`.
QString textOf(const QJsonObject &row, const QString &key, const QString &fallback = {}) {
    // An empty string is returned as it is; the fallback serves only null, missing, array and
    // object values.
    const QJsonValue v = row.value(key);
    if (v.isString()) return v.toString();
    // Seventeen significant digits keep a double exact, and a whole id such as 42 still reads
    // "42".
    if (v.isDouble()) return QString::number(v.toDouble(), 'g', 17);
    if (v.isBool()) return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return fallback;
}

// Keeps "no value" apart from an empty text, which stays an empty string.
std::optional<QString> optionalText(const QJsonObject &row, const QString &key) {
    const QJsonValue v = row.value(key);
    if (v.isNull() || v.isUndefined()) return std::nullopt;
    return textOf(row, key);
}

bool isMode(const QString &mode, const char *name) { return mode == QLatin1String(name); }

}  // namespace

std::optional<PayrollPeriodModel> PayrollPeriodModel::fromMap(const QJsonObject &row) {
    PayrollPeriodModel p;
    p.id = textOf(row, QStringLiteral("id"));
    p.storeId = textOf(row, QStringLiteral("store_id"));
    p.name = textOf(row, QStringLiteral("name"));
    // The name must be a JSON string, though it may be empty; a numeric id or store is accepted
    // because textOf has already turned it into text.
    if (p.id.isEmpty() || p.storeId.isEmpty() || !row.value(QStringLiteral("name")).isString()) return std::nullopt;
    p.periodType = textOf(row, QStringLiteral("period_type"), QStringLiteral("monthly"));
    p.fromDate = textOf(row, QStringLiteral("from_date"));
    p.toDate = textOf(row, QStringLiteral("to_date"));
    p.status = textOf(row, QStringLiteral("status"), QStringLiteral("draft"));
    p.totalAmount = moneyOf(row, QStringLiteral("total_amount"));
    p.note = optionalText(row, QStringLiteral("note"));
    p.lockedAt = optionalText(row, QStringLiteral("locked_at"));
    p.paidAt = optionalText(row, QStringLiteral("paid_at"));
    p.createdAt = textOf(row, QStringLiteral("created_at"));
    // Only a JSON boolean counts here; the text "true" reads as false.
    p.hasDelta = row.value(QStringLiteral("has_delta")).toBool(false);
    p.deltaAmount = moneyOf(row, QStringLiteral("delta_amount"));
    return p;
}

// Replaces the three computed figures together and leaves status, dates and note as they were.
PayrollPeriodModel PayrollPeriodModel::copyWith(qint64 total, bool delta, qint64 deltaAmount) const {
    PayrollPeriodModel p = *this;
    p.totalAmount = total;
    p.hasDelta = delta;
    p.deltaAmount = deltaAmount;
    return p;
}

std::optional<PayrollRecordModel> PayrollRecordModel::fromMap(const QJsonObject &row) {
    PayrollRecordModel r;
    r.id = textOf(row, QStringLiteral("id"));
    r.storeId = textOf(row, QStringLiteral("store_id"));
    r.periodId = textOf(row, QStringLiteral("period_id"));
    r.userId = textOf(row, QStringLiteral("user_id"));
    // The four keys must be non-empty once read as text, while the staff name only has to be a
    // JSON string.
    if (r.id.isEmpty() || r.storeId.isEmpty() || r.periodId.isEmpty() || r.userId.isEmpty() ||
        !row.value(QStringLiteral("staff_name")).isString())
        return std::nullopt;
    r.staffName = row.value(QStringLiteral("staff_name")).toString();
    r.role = optionalText(row, QStringLiteral("role"));
    r.salaryMode = textOf(row, QStringLiteral("salary_mode"), QStringLiteral("M1"));
    r.baseSalary = moneyOf(row, QStringLiteral("base_salary"));
    r.hourlyRate = moneyOf(row, QStringLiteral("hourly_rate"));
    r.totalMinutes = minutesOf(row, QStringLiteral("total_hours"));
    r.overtimeMinutes = minutesOf(row, QStringLiteral("overtime_hours"));
    r.regularPay = moneyOf(row, QStringLiteral("regular_pay"));
    r.overtimePay = moneyOf(row, QStringLiteral("overtime_pay"));
    r.bonusRevenue = moneyOf(row, QStringLiteral("bonus_revenue"));
    r.bonusManual = moneyOf(row, QStringLiteral("bonus_manual"));
    r.deductionLate = moneyOf(row, QStringLiteral("deduction_late"));
    r.deductionAbsent = moneyOf(row, QStringLiteral("deduction_absent"));
    r.deductionManual = moneyOf(row, QStringLiteral("deduction_manual"));
    r.allowanceTotal = moneyOf(row, QStringLiteral("allowance_total"));
    r.grossPay = moneyOf(row, QStringLiteral("gross_pay"));
    r.netPay = moneyOf(row, QStringLiteral("net_pay"));
    r.absentDays = countOf(row, QStringLiteral("absent_days"));
    r.lateCount = countOf(row, QStringLiteral("late_count"));
    r.paymentStatus = textOf(row, QStringLiteral("payment_status"), QStringLiteral("pending"));
    r.paymentMethod = optionalText(row, QStringLiteral("payment_method"));
    r.note = optionalText(row, QStringLiteral("note"));
    r.createdAt = textOf(row, QStringLiteral("created_at"));
    return r;
}

// `payment_method` and `note` are read by fromMap but are not among these columns, so saving a
// record carries no value for either. A missing role is sent as an explicit null.
QJsonObject PayrollRecordModel::toUpsertRow() const {
    return {{"id", id},
            {"store_id", storeId},
            {"period_id", periodId},
            {"user_id", userId},
            {"staff_name", staffName},
            {"role", role ? QJsonValue(*role) : QJsonValue()},
            {"salary_mode", salaryMode},
            {"base_salary", baseSalary},
            {"hourly_rate", hourlyRate},
            {"total_hours", payroll::hoursOf(totalMinutes)},
            {"overtime_hours", payroll::hoursOf(overtimeMinutes)},
            {"regular_pay", regularPay},
            {"overtime_pay", overtimePay},
            {"bonus_revenue", bonusRevenue},
            {"bonus_manual", bonusManual},
            {"deduction_late", deductionLate},
            {"deduction_absent", deductionAbsent},
            {"deduction_manual", deductionManual},
            {"allowance_total", allowanceTotal},
            {"gross_pay", grossPay},
            {"net_pay", netPay},
            {"absent_days", absentDays},
            {"late_count", lateCount},
            {"payment_status", paymentStatus},
            {"created_at", createdAt}};
}

namespace payroll {

// Rounds in integers to ten-thousandths of an hour before going to double: 500 minutes give 83333,
// then 8.3333.
double hoursOf(qint64 minutes) { return double(roundDiv(Wide(minutes) * 10000, 60)) / 10000.0; }

PayrollCalcResult calculatePayroll(const PayrollInput &in) {
    const QString &mode = in.salaryMode;
    // Keeps the hourly divisor e × 8 above 0 when no expected days are configured.
    const qint64 e = in.expectedDays > 0 ? in.expectedDays : 26;
    // The 128-bit copies let minutes × rate × multiplier be formed in full before the division.
    const Wide h = in.totalMinutes;
    const Wide o = in.overtimeMinutes;
    const Wide w = in.workedDays;
    const Wide b = in.baseSalary;
    const Wide r = in.hourlyRate;
    const Wide d = in.dailyRate;
    const Wide k = in.otMultiplierMilli;

    // Regular pay = regNum / regDen and the overtime rate per hour = qNum / qDen, exactly.
    Wide regNum = b;
    // These starting values are a full base salary and no overtime rate. M2 and M3 keep that
    // regular pay, and an unknown mode keeps both, so its overtime earns 0.
    Wide regDen = 1;
    Wide qNum = 0;
    Wide qDen = 1;
    if (isMode(mode, "M1")) {
        // Total minutes include the overtime, which is taken out here because it is paid
        // separately below. With 540 minutes, 60 of them overtime, at 30000 an hour, regular pay
        // is 480 × 30000 / 60 = 240000.
        regNum = (h - o) * r;
        regDen = 60;
        qNum = r;
    } else if (isMode(mode, "M2")) {
        // The overtime hour is the salary over expected days of 8 hours: 7800000 / (26 × 8) =
        // 37500.
        qNum = b;
        qDen = Wide(e) * 8;
    } else if (isMode(mode, "M3")) {
        // An hourly rate, when set, prices the overtime; otherwise the rate is derived from the
        // salary as in M2.
        if (r > 0) {
            qNum = r;
        } else {
            qNum = b;
            qDen = Wide(e) * 8;
        }
    } else if (isMode(mode, "M4")) {
        // Without a daily rate the base salary is taken as the pay for one day.
        const Wide daily = d > 0 ? d : b;
        regNum = w * daily;
        qNum = daily;
        qDen = 8;
    } else if (isMode(mode, "M5")) {
        // Hourly pay, base salary and daily pay add up here; the last two are scaled by 60 to
        // share the divisor. At 20000 an hour for 480 minutes, base 3000000 and 20 days of 50000,
        // the result is 160000 + 3000000 + 1000000 = 4160000.
        regNum = (h - o) * r + 60 * (b + w * d);
        regDen = 60;
        // Overtime takes the first rate that is set: hourly, then a daily rate over 8 hours, then
        // the salary over the expected hours.
        if (r > 0) {
            qNum = r;
        } else if (d > 0) {
            qNum = d;
            qDen = 8;
        } else {
            qNum = b;
            qDen = Wide(e) * 8;
        }
    }

    PayrollCalcResult out;
    out.regularPay = std::max<qint64>(0, roundDiv(regNum, regDen));
    // 60 turns minutes into hours and 1000 undoes the milli multiplier. At 37500 an hour and 1500,
    // 120 minutes pay 112500.
    out.overtimePay = roundDiv(o * qNum * k, qDen * 60 * 1000);
    out.deductionLate = qint64(in.lateCount) * in.deductionPerLate;
    // M4 pays by days worked, so an absent day already earns nothing and is not deducted again.
    // For the other modes, 2 days at 7800000 / 26 cost 600000; a zero denominator yields 0 instead
    // of a division by zero.
    out.deductionAbsent = isMode(mode, "M4") || in.absentRatePerDay.den == 0
                              ? 0
                              : roundDiv(Wide(in.absentDays) * in.absentRatePerDay.num, in.absentRatePerDay.den);
    // Adds amounts that are already rounded, so the sum matches its parts. It is left unclamped
    // because evaluate still has a penalty to subtract before it applies the floor.
    out.netPay = out.regularPay + out.overtimePay + in.bonusRevenue + in.bonusAndAllowance - out.deductionLate -
                 out.deductionAbsent - in.manualDeduction;
    return out;
}

int expectedDaysFor(int days, int configuredDays) {
    // Periods of 20 days or more, and lengths below 1, use the configured number unchanged.
    if (days < 1 || days > 19) return configuredDays;
    // Halves away from zero of days × configured / 30.
    const qint64 share = roundDiv(Wide(days) * configuredDays, 30);
    return int(std::max<qint64>(1, share));
}

int absentDays(const QDate &from, const QDate &to, int configuredDays, int worked) {
    // Both end dates count, hence the added 1.
    const int days = int(from.daysTo(to)) + 1;
    return std::max(0, expectedDaysFor(days, configuredDays) - worked);
}

QDateTime rangeStart(const QDate &from) { return QDateTime(from, QTime(0, 0, 0)); }
QDateTime rangeEnd(const QDate &to) { return QDateTime(to, QTime(23, 59, 59)); }

// Nothing is recomputed, so the delta fields keep their defaults of false and 0.
PayrollEvaluationResult storedResult(const QList<PayrollRecordModel> &stored) {
    PayrollEvaluationResult out;
    out.records = stored;
    for (const PayrollRecordModel &r : stored) out.total += r.netPay;
    return out;
}

// Indexes the inputs by user, then makes at most one record per directory entry, in directory
// order. An exception abandons the whole evaluation, so no partial result is returned.
PayrollEvaluationResult evaluate(const EvaluationInputs &in, const std::function<QString()> &newId, const QDateTime &nowUtc) {
    QHash<QString, PayrollRecordModel> storedBy;
    qint64 storedTotal = 0;
    for (const PayrollRecordModel &r : in.stored) {
        storedBy.insert(r.userId, r);
        // Sums all stored records, including those of people no longer in the directory, as the
        // base for the delta at the end.
        storedTotal += r.netPay;
    }
    QHash<QString, StaffSalaryConfig> configBy;
    for (const StaffSalaryConfig &c : in.configs) configBy.insert(c.userId, c);
    QHash<QString, QList<ShiftRecord>> shiftsBy;
    for (const ShiftRecord &s : in.shifts) shiftsBy[s.userId] << s;

    PayrollEvaluationResult out;
    qint64 running = 0;
    for (const EvaluatedMember &member : in.directory) {
        const QList<ShiftRecord> shifts = shiftsBy.value(member.userId);
        const auto config = configBy.constFind(member.userId);
        if (config == configBy.constEnd()) {
            // Shifts without a configuration can't be priced, so the evaluation stops instead of
            // leaving that pay out. A member with neither is passed over.
            if (!shifts.isEmpty())
                throw AppException(QStringLiteral("Nhân viên ") + member.name +
                                   QStringLiteral(" chưa được cấu hình lương. Không thể tính toán."));
            continue;
        }
        const StaffSalaryConfig &c = *config;
        const auto storedIt = storedBy.constFind(member.userId);
        // Points into storedBy, which must not be modified while this pointer is in use.
        const PayrollRecordModel *stored = storedIt == storedBy.constEnd() ? nullptr : &*storedIt;
        // A settled record is copied whole, and its net still counts in the total.
        if (stored && stored->isPaymentSettled()) {
            out.records << *stored;
            running += stored->netPay;
            continue;
        }

        const qint64 threshold = c.otThresholdMinutes;
        // The penalty needs an hourly rate even for members paid by month or day, so a fallback
        // stands in when none is set. M5 uses its own rate as it is, and a rate of 0 gives no
        // penalty.
        const qint64 penaltyRate = isMode(c.salaryMode, "M5") ? c.hourlyRate
                                   : c.hourlyRate > 0         ? c.hourlyRate
                                                              : shiftpay::kFallbackHourlyRate;
        qint64 paidMinutes = 0;
        qint64 overtimeMinutes = 0;
        Wide penaltyMinuteDong = 0;  // Σ min(minutes, threshold) × rate; the penalty is half of it per hour
        QSet<QDate> days;
        int late = 0;
        for (const ShiftRecord &s : shifts) {
            // An open shift, or one with no positive minutes, adds no pay, no worked day and no
            // lateness.
            if (!s.clockOut) continue;
            const qint64 minutes = s.workedMinutes();
            if (minutes <= 0) continue;
            // With a threshold of 480, a 600-minute shift pays 480 minutes until its overtime is
            // approved, then 600, of which 120 are overtime.
            if (minutes > threshold) {
                paidMinutes += threshold;
                if (s.isOtApproved) {
                    paidMinutes += minutes - threshold;
                    overtimeMinutes += minutes - threshold;
                }
            } else {
                paidMinutes += minutes;
            }
            if (s.checkIsForgotClockout(*s.clockOut)) penaltyMinuteDong += Wide(std::min(minutes, threshold)) * penaltyRate;
            // A set of local start dates: two shifts on one day count once, and a shift past
            // midnight belongs to the day it began.
            days.insert(s.clockIn.toLocalTime().date());
            if (s.isLate) ++late;
        }
        // Divides by 60 for the hour and by 2 for the half. A forgotten 600-minute shift capped at
        // 480, at 30000 an hour, costs 120000. Summing first means one rounding for all shifts.
        const qint64 penalty = roundDiv(penaltyMinuteDong, 60 * 2);
        const int worked = int(days.size());

        const qint64 bonusRevenue = stored ? stored->bonusRevenue : 0;
        // A stored bonus other than 0 is kept. Otherwise the configured bonus applies, with the
        // attendance part added once the days worked reach the full configured number, not the
        // share used for short periods.
        const qint64 bonus = stored && stored->bonusManual != 0
                                 ? stored->bonusManual
                                 : c.fixedBonus + (worked >= c.expectedDays ? c.attendanceBonus : 0);
        const qint64 allowance = stored && stored->allowanceTotal != 0 ? stored->allowanceTotal : c.fixedAllowance;
        const qint64 manual = stored ? stored->deductionManual : 0;
        // Nobody types absent days or late arrivals: a record generated early in the month would
        // otherwise keep its first count through every recalculation and approval.
        const int absent = absentDays(in.from, in.to, c.expectedDays, worked);
        const int lateCount = late;
        // Zero over one makes the absence deduction 0 for modes other than M2 and M3.
        PayRate absentRate{0, 1};
        if (isMode(c.salaryMode, "M2") || isMode(c.salaryMode, "M3"))
            absentRate = {c.baseSalary, c.expectedDays > 0 ? c.expectedDays : 26};

        PayrollInput input;
        input.salaryMode = c.salaryMode;
        input.baseSalary = c.baseSalary;
        input.hourlyRate = c.hourlyRate;
        input.dailyRate = c.dailyRate;
        input.expectedDays = c.expectedDays;
        // The paid minutes already contain the approved overtime, as calculatePayroll expects when
        // it subtracts it.
        input.totalMinutes = paidMinutes;
        input.overtimeMinutes = overtimeMinutes;
        input.workedDays = worked;
        input.absentDays = absent;
        input.lateCount = lateCount;
        input.deductionPerLate = c.deductionPerLate;
        input.absentRatePerDay = absentRate;
        input.bonusRevenue = bonusRevenue;
        input.bonusAndAllowance = bonus + allowance;
        input.manualDeduction = manual;
        input.otMultiplierMilli = c.otMultiplierMilli;
        const PayrollCalcResult calc = calculatePayroll(input);

        // The penalty comes off last and net stops at 0: 100000 less a penalty of 120000 pays 0.
        const qint64 net = std::max<qint64>(0, calc.netPay - penalty);

        PayrollRecordModel r;
        // Keeping the stored id, and further down its payment status and creation time, makes a
        // recalculation the same record instead of a second one.
        r.id = stored ? stored->id : newId();
        r.storeId = in.storeId;
        r.periodId = in.periodId;
        r.userId = member.userId;
        r.staffName = member.name;
        r.role = member.role;
        r.salaryMode = c.salaryMode;
        r.baseSalary = c.baseSalary;
        r.hourlyRate = c.hourlyRate;
        r.totalMinutes = paidMinutes;
        r.overtimeMinutes = overtimeMinutes;
        r.regularPay = calc.regularPay;
        r.overtimePay = calc.overtimePay;
        r.bonusRevenue = bonusRevenue;
        r.bonusManual = bonus;
        // The record has no field of its own for the forgotten clock-out penalty, so it is added
        // to the late deduction.
        r.deductionLate = calc.deductionLate + penalty;
        r.deductionAbsent = calc.deductionAbsent;
        r.deductionManual = manual;
        r.allowanceTotal = allowance;
        // Gross here is already net of the late, absent and manual deductions; it differs from net
        // by the penalty and the floor at 0, and may be negative.
        r.grossPay = calc.netPay;
        r.netPay = net;
        r.absentDays = absent;
        r.lateCount = lateCount;
        r.paymentStatus = stored ? stored->paymentStatus : QStringLiteral("pending");
        r.createdAt = stored ? stored->createdAt : nowUtc.toUTC().toString(Qt::ISODateWithMs);
        out.records << r;
        running += net;
    }
    out.total = running;
    // Positive when the new figures pay more than the stored ones. A stored record that no longer
    // has a counterpart lowers it by that record's net.
    out.delta = running - storedTotal;
    out.hasDelta = out.delta != 0;
    return out;
}

}  // namespace payroll
