/*
 * Estimates pay from attendance records and a member's salary configuration, and judges lateness
 * against a start time. A configuration row is read into integer units,
 * calculateSingleShiftEarnings prices one closed shift with it, and sumMonth adds up those results
 * for a month. Hourly rates stay exact fractions until an amount is rounded to whole đồng, so a
 * rate that does not divide evenly loses nothing on the way. The functions keep no state between
 * calls.
 */
#include "core/models/shift_pay.h"

#include "core/models/pay_numbers.h"

#include <QJsonValue>
#include <QStringList>
#include <cmath>

namespace {

// A rate per hour held exactly as a fraction.
struct Fraction {
    // 128 bits leave room for the products of money, minutes and thousandths formed before the
    // division.
    __int128 num = 0;
    __int128 den = 1;
};

Fraction whole(qint64 v) { return {v, 1}; }
Fraction over(qint64 v, qint64 den) { return {v, den}; }
// Cross-multiplies without reducing; the denominators used for rates are small, so the terms stay
// far from overflow.
Fraction plus(const Fraction &a, const Fraction &b) { return {a.num * b.den + b.num * a.den, a.den * b.den}; }

qint64 roundFraction(__int128 num, __int128 den) { return pay_numbers::roundDiv(num, den); }

using pay_numbers::numberOf;

// The fallback applies only when no number is read; a stored 0 is returned as 0.
qint64 moneyOf(const QJsonObject &row, const QString &key, qint64 fallback) {
    const auto v = numberOf(row, key);
    return v ? shiftpay::roundHalfAway(*v) : fallback;
}

QString textOr(const QJsonObject &row, const QString &key, const QString &fallback = {}) {
    const QJsonValue v = row.value(key);
    return v.isString() ? v.toString() : fallback;
}

// The double is for display only: 90 minutes gives "1.5". Amounts are computed from the minutes
// themselves.
QString oneDecimal(qint64 minutes) { return QString::number(double(minutes) / 60.0, 'f', 1); }

QString orFallback(const std::optional<QString> &v, const QString &fallback) {
    return v && !v->isEmpty() ? *v : fallback;
}

}  // namespace

std::optional<StaffSalaryConfig> StaffSalaryConfig::fromMap(const QJsonObject &row) {
    StaffSalaryConfig c;
    c.id = textOr(row, QStringLiteral("id"));
    c.storeId = textOr(row, QStringLiteral("store_id"));
    c.userId = textOr(row, QStringLiteral("user_id"));
    // The three ids are the only columns that can reject the row; the others fall back to a
    // default.
    if (c.id.isEmpty() || c.storeId.isEmpty() || c.userId.isEmpty()) return std::nullopt;
    c.staffName = textOr(row, QStringLiteral("staff_name"));
    c.role = textOr(row, QStringLiteral("role"));
    c.salaryMode = textOr(row, QStringLiteral("salary_mode"), QStringLiteral("M1"));
    c.baseSalary = moneyOf(row, QStringLiteral("base_salary"), 0);
    c.hourlyRate = moneyOf(row, QStringLiteral("hourly_rate"), 0);
    c.dailyRate = moneyOf(row, QStringLiteral("daily_rate"), 0);
    if (const auto days = numberOf(row, QStringLiteral("expected_days"))) c.expectedDays = int(std::trunc(*days));
    c.deductionPerLate = moneyOf(row, QStringLiteral("deduction_per_late"), 50000);
    // Hours become whole minutes and the multiplier thousandths, so 7.5 hours is 450 and 1.25 is
    // 1250. toRow() divides by the same factors, and the two must change together.
    if (const auto t = numberOf(row, QStringLiteral("ot_threshold_hours"))) c.otThresholdMinutes = shiftpay::roundHalfAway(*t * 60.0);
    if (const auto k = numberOf(row, QStringLiteral("ot_multiplier"))) c.otMultiplierMilli = shiftpay::roundHalfAway(*k * 1000.0);
    c.fixedBonus = moneyOf(row, QStringLiteral("fixed_bonus"), 0);
    c.attendanceBonus = moneyOf(row, QStringLiteral("attendance_bonus"), 0);
    c.fixedAllowance = moneyOf(row, QStringLiteral("fixed_allowance"), 0);
    const QJsonValue updated = row.value(QStringLiteral("updated_at"));
    if (updated.isString()) {
        const QDateTime t = QDateTime::fromString(updated.toString(), Qt::ISODateWithMs);
        if (t.isValid()) c.updatedAt = t;
    }
    return c;
}

QJsonObject StaffSalaryConfig::toRow() const {
    return {{"store_id", storeId},
            {"user_id", userId},
            {"staff_name", staffName},
            {"role", role},
            {"salary_mode", salaryMode},
            {"base_salary", baseSalary},
            {"hourly_rate", hourlyRate},
            {"daily_rate", dailyRate},
            {"expected_days", expectedDays},
            {"deduction_per_late", deductionPerLate},
            {"ot_threshold_hours", double(otThresholdMinutes) / 60.0},
            {"ot_multiplier", double(otMultiplierMilli) / 1000.0},
            {"fixed_bonus", fixedBonus},
            {"attendance_bonus", attendanceBonus},
            {"fixed_allowance", fixedAllowance}};
}

namespace shiftpay {

qint64 roundHalfAway(double v) { return qint64(std::round(v)); }

// Splits the worked minutes into regular and overtime, picks a rate for each from the salary mode,
// then applies overtime approval and the forgotten clock-out penalty. An open shift, or one
// without a full positive minute count, returns all zeros with no messages.
SingleShiftEarnings calculateSingleShiftEarnings(const ShiftRecord &shift, const std::optional<StaffSalaryConfig> &config) {
    SingleShiftEarnings out;
    if (!shift.clockOut) return out;
    const StaffSalaryConfig c = config.value_or(StaffSalaryConfig{});
    const QString mode = config ? c.salaryMode : QStringLiteral("M1");
    const qint64 b = c.baseSalary;
    const qint64 r = c.hourlyRate;
    const qint64 d = c.dailyRate;
    const qint64 threshold = c.otThresholdMinutes;
    const qint64 k = c.otMultiplierMilli;
    // An expected-days count of 0 or less would divide by zero; the month's 26 stands in.
    const qint64 e = c.expectedDays > 0 ? c.expectedDays : 26;

    // M5 is left out because it adds its rates together, and there a zero hourly rate just means
    // that part contributes nothing. The other modes need a usable rate to fall back on.
    const qint64 w = (mode != QLatin1String("M5") && r <= 0) ? kFallbackHourlyRate : r;
    const qint64 minutes = shift.workedMinutes();
    if (minutes <= 0) return out;
    // Only the minutes beyond the threshold are overtime: 600 minutes against 480 gives 120
    // overtime and 480 regular. A negative threshold is clamped to 0, making the whole shift
    // overtime.
    const qint64 overtime = minutes > threshold ? minutes - qMax<qint64>(threshold, 0) : 0;
    const qint64 regular = minutes - overtime;

    // p is the hourly rate for regular minutes and q the one for overtime before the multiplier.
    // Both start at w, which is what M1 and any unknown mode keep.
    Fraction p = whole(w);
    Fraction q = whole(w);
    if (mode == QLatin1String("M2")) {
        // The base is spread over a fixed 26 days of 8 hours, not over the expected days:
        // 5,200,000 / 208 is 25,000 an hour.
        p = b > 0 ? over(b, 26 * 8) : whole(w);
        q = p;
    } else if (mode == QLatin1String("M3")) {
        q = p;
    } else if (mode == QLatin1String("M4")) {
        // The first positive amount wins: the daily rate, then the base, each spread over 8 hours,
        // then the hourly rate.
        p = d > 0 ? over(d, 8) : b > 0 ? over(b, 8) : whole(w);
        q = p;
    } else if (mode == QLatin1String("M5")) {
        const Fraction v = b > 0 ? over(b, e * 8) : whole(0);
        const Fraction u = d > 0 ? over(d, 8) : whole(0);
        // Regular time earns all three parts together, overtime only one. With a base of 5,200,000
        // over 26 days, an hourly rate of 10,000 and a daily rate of 80,000, p is 25,000 + 10,000
        // + 10,000 = 45,000 and q is 10,000.
        p = plus(plus(v, whole(r)), u);
        q = r > 0 ? whole(r) : d > 0 ? u : v;
    }

    // Everything is multiplied before the single division, so rounding happens once per amount. At
    // 25,000 an hour, 480 regular minutes give 200,000; 120 overtime minutes with k = 1500 give
    // 75,000.
    const qint64 regularPay = roundFraction(__int128(regular) * p.num, 60 * p.den);
    const qint64 overtimeAmount = roundFraction(__int128(overtime) * q.num * k, 60 * q.den * 1000);

    if (overtime > 0 && shift.isOtApproved) {
        out.notes << QStringLiteral("🟢 OT ") + oneDecimal(overtime) + QStringLiteral("h (+") + QString::number(overtimeAmount) +
                         QStringLiteral("đ) [Duyệt bởi: ") + orFallback(shift.otApprovedBy, QStringLiteral("Quản lý")) +
                         QStringLiteral(" - Lý do: ") + orFallback(shift.otReason, QStringLiteral("Tăng ca")) + QLatin1Char(']');
    } else if (overtime > 0) {
        // The amount is shown as pending only; overtimePay below stays 0 until the overtime is
        // approved.
        out.warnings << QStringLiteral("🟡 OT ") + oneDecimal(overtime) + QStringLiteral("h (+") + QString::number(overtimeAmount) +
                            QStringLiteral("đ) - Chờ Quản lý duyệt OT & nhập lý do");
    }
    if (shift.isManagerOverridden) {
        out.notes << QStringLiteral("🛡️ Điều chỉnh bởi ") + orFallback(shift.overrideBy, QStringLiteral("Quản lý")) + QStringLiteral(": ") +
                         orFallback(shift.overrideReason, QStringLiteral("Khôi phục 100% lương"));
    }
    const qint64 overtimePay = shift.isOtApproved ? overtimeAmount : 0;
    qint64 penalty = 0;
    if (shift.checkIsForgotClockout()) {
        // Half of what would really be paid, so unapproved overtime does not raise the penalty. A
        // manager override makes the check above return false, which restores the full pay.
        penalty = roundFraction(regularPay + overtimePay, 2);
        out.warnings << QStringLiteral("🔴 Quên chốt ca (Ca > 14h) - Khấu trừ 50% tiền ca (-") + QString::number(penalty) +
                            QStringLiteral("đ)");
    }
    out.regularPay = regularPay;
    out.overtimePay = overtimePay;
    out.penalty = penalty;
    out.netPay = qMax<qint64>(0, regularPay + overtimePay - penalty);
    out.minutes = minutes;
    out.overtimeMinutes = overtime;
    return out;
}

RealtimeMonthlyEarnings sumMonth(const QList<ShiftRecord> &shifts, const std::optional<StaffSalaryConfig> &config,
                                 const QDate &monthLocal) {
    const QDate first(monthLocal.year(), monthLocal.month(), 1);
    const QDateTime start(first, QTime(0, 0));
    const QDateTime end(first.addMonths(1).addDays(-1), QTime(23, 59, 59));
    RealtimeMonthlyEarnings out;
    for (const ShiftRecord &s : shifts) {
        if (!s.clockOut) continue;
        const QDateTime ci = s.clockIn.toLocalTime();
        // The extra second at the end admits clock-ins during 23:59:59, fractions included, while
        // the strict comparison keeps out the next month's midnight.
        if (!(ci > start.addSecs(-1) && ci < end.addSecs(1))) continue;
        const SingleShiftEarnings e = calculateSingleShiftEarnings(s, config);
        out.totalNet += e.netPay;
        out.totalMinutes += e.minutes;
        out.totalPenalty += e.penalty;
        out.totalOvertimePay += e.overtimePay;
        // A closed shift with zero minutes still counts and is listed, although it adds no pay.
        ++out.shiftCount;
        out.shifts << s;
    }
    return out;
}

std::optional<LateDetectionResult> lateAgainst(const QDateTime &clockInLocal, const QString &startTime,
                                               std::optional<int> graceMinutes) {
    const QStringList parts = startTime.split(QLatin1Char(':'));
    // Parts after the minutes are ignored, so "08:00:00" reads the same as "08:00".
    if (parts.size() < 2) return std::nullopt;
    bool okH = false, okM = false;
    const int h = parts[0].trimmed().toInt(&okH);
    const int m = parts[1].trimmed().toInt(&okM);
    if (!okH || !okM || h < 0 || h > 23 || m < 0 || m > 59) return std::nullopt;
    const QDateTime local = clockInLocal.toLocalTime();
    // The start is placed on the clock-in's own local date.
    const QDateTime start(local.date(), QTime(h, m));
    const int grace = graceMinutes.value_or(15);
    LateDetectionResult out;
    // With a start of 08:00 and 15 minutes of grace, 08:15:00 is on time, while 08:20 is late by
    // 20 minutes, not 5.
    if (local > start.addSecs(qint64(grace) * 60)) {
        out.isLate = true;
        out.lateMinutes = int(start.secsTo(local) / 60);
    }
    return out;
}

QString money(qint64 dong) {
    const bool negative = dong < 0;
    QString digits = QString::number(negative ? -dong : dong);
    // Works from the right so that earlier insertions do not shift later positions: 1234567
    // becomes 1234.567, then 1.234.567. Stopping above 0 avoids a leading dot on 123456.
    for (int i = digits.size() - 3; i > 0; i -= 3) digits.insert(i, QLatin1Char('.'));
    return (negative ? QStringLiteral("-") : QString()) + digits + QStringLiteral("đ");
}

QString hoursText(qint64 minutes) { return oneDecimal(minutes); }

}  // namespace shiftpay
