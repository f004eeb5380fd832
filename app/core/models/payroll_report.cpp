/*
 * Builds the salary report, one line per member with totals over all lines, and supplies its date
 * ranges and lookup key. live prices the shifts themselves, while forPeriod takes pay and minutes
 * from evaluated payroll records and uses the shifts only for counts. Both group shifts by user,
 * pass each line through countShifts and end in finish, which sorts the lines and adds up the
 * warning counts.
 */
#include "core/models/payroll_report.h"

#include <QHashFunctions>
#include <algorithm>

namespace {

const QString kStaff = QStringLiteral("Nhân viên");

// Maps an invalid time to a null date, so two unset times compare equal in the key.
QDate dateOf(const QDateTime &t) { return t.isValid() ? t.date() : QDate(); }

QString periodIdOf(const std::optional<PayrollPeriodModel> &p) { return p ? p->id : QString(); }

// QHash has no dependable order, so `order` remembers users by their first shift.
struct Grouped {
    QList<QString> order;
    QHash<QString, QList<ShiftRecord>> byUser;
};

Grouped group(const QList<ShiftRecord> &shifts) {
    Grouped g;
    for (const ShiftRecord &s : shifts) {
        // This test must come before the next line, whose operator[] creates the entry.
        if (!g.byUser.contains(s.userId)) g.order << s.userId;
        g.byUser[s.userId] << s;
    }
    return g;
}

// The counts of step 8 and, for live lines, the pay of each shift.
void countShifts(StaffSalarySummary &line, const std::optional<StaffSalaryConfig> &config, bool addPay) {
    // With addPay false the line keeps the pay and minutes of its payroll record; adding the
    // shifts' own would count them twice.
    for (const ShiftRecord &s : line.shifts) {
        const SingleShiftEarnings e = shiftpay::calculateSingleShiftEarnings(s, config);
        if (addPay) {
            line.totalMinutes += e.minutes;
            line.totalPay += e.netPay;
        }
        // Overtime counts as pending while it exists and nobody has approved it.
        if (!s.isOtApproved && e.overtimeMinutes > 0) ++line.pendingOtShifts;
        if (s.clockOut && s.checkIsForgotClockout(*s.clockOut)) ++line.unconfirmedLongShifts;
    }
}

RealtimeReportData finish(QString storeId, QList<StaffSalarySummary> staff, qint64 totalPay, qint64 totalMinutes) {
    // Highest pay first; the stable sort keeps members with equal pay in the order they arrived.
    std::stable_sort(staff.begin(), staff.end(),
                     [](const StaffSalarySummary &a, const StaffSalarySummary &b) { return a.totalPay > b.totalPay; });
    RealtimeReportData out;
    out.storeId = std::move(storeId);
    // The totals come from the caller and are not summed again here, so a period report shows
    // exactly the evaluation's total.
    out.totalPay = totalPay;
    out.totalMinutes = totalMinutes;
    out.staffCount = int(staff.size());
    for (const StaffSalarySummary &s : staff) {
        out.pendingOtShifts += s.pendingOtShifts;
        out.unconfirmedLongShifts += s.unconfirmedLongShifts;
    }
    out.staff = std::move(staff);
    return out;
}

}  // namespace

std::pair<QDateTime, QDateTime> rangeFor(SalaryReportPeriod period, int month, int year, const QDateTime &day,
                                         const QDateTime &weekStart) {
    switch (period) {
    case SalaryReportPeriod::today:
        return {QDateTime(day.date(), QTime(0, 0)), QDateTime(day.date(), QTime(23, 59, 59))};
    case SalaryReportPeriod::week: {
        const QDateTime start(weekStart.date(), QTime(0, 0));
        // Seven days of 86400 seconds less one, so the range stops just before the next week. The
        // start date is used as given, not moved to a particular weekday.
        return {start, start.addSecs(604799)};
    }
    case SalaryReportPeriod::month:
        break;
    }
    const QDate first(year, month, 1);
    // Going to the first of the next month and back one day finds the last day: February 2024 ends
    // on the 29th, and December crosses the year correctly.
    return {QDateTime(first, QTime(0, 0)), QDateTime(first.addMonths(1).addDays(-1), QTime(23, 59, 59))};
}

// Times of day are ignored and the payroll period counts by id alone, so 09:00 and 17:00 on one
// date are the same key, and a changed period status does not make a new one.
bool ReportParam::operator==(const ReportParam &o) const {
    return period == o.period && dateOf(day) == dateOf(o.day) && dateOf(weekStart) == dateOf(o.weekStart) && year == o.year &&
           month == o.month && periodIdOf(payrollPeriod) == periodIdOf(o.payrollPeriod);
}

size_t qHash(const ReportParam &key, size_t seed) {
    // Must hash the same reduced values that operator== compares, or equal keys could land in
    // different buckets.
    return qHashMulti(seed, int(key.period), dateOf(key.day), dateOf(key.weekStart), key.year, key.month, periodIdOf(key.payrollPeriod));
}

namespace payroll_report {

RealtimeReportData live(const Inputs &in) {
    QHash<QString, payroll::EvaluatedMember> members;
    for (const payroll::EvaluatedMember &m : in.directory) members.insert(m.userId, m);
    QHash<QString, StaffSalaryConfig> configs;
    for (const StaffSalaryConfig &c : in.configs) configs.insert(c.userId, c);
    const Grouped g = group(in.shifts);
    QList<StaffSalarySummary> staff;
    qint64 pay = 0;
    qint64 minutes = 0;
    // Lines come from the shifts, so a member without any does not appear.
    for (const QString &user : g.order) {
        StaffSalarySummary line;
        const auto m = members.constFind(user);
        // Someone with shifts who is not in the directory still gets a line, under the generic
        // staff label.
        line.name = m != members.constEnd() ? m->name : kStaff;
        line.role = m != members.constEnd() ? m->role : kStaff;
        line.shifts = g.byUser.value(user);
        line.shiftCount = int(line.shifts.size());
        const auto c = configs.constFind(user);
        countShifts(line, c != configs.constEnd() ? std::optional<StaffSalaryConfig>(*c) : std::nullopt, true);
        pay += line.totalPay;
        minutes += line.totalMinutes;
        staff << line;
    }
    return finish(in.storeId, staff, pay, minutes);
}

RealtimeReportData forPeriod(const Inputs &in, const PayrollEvaluationResult &evaluation) {
    QHash<QString, StaffSalaryConfig> configs;
    for (const StaffSalaryConfig &c : in.configs) configs.insert(c.userId, c);
    const Grouped g = group(in.shifts);
    QList<StaffSalarySummary> staff;
    qint64 minutes = 0;
    // Lines come from the records here: a member without shifts is still listed, and shifts of a
    // user without a record are left out.
    for (const PayrollRecordModel &r : evaluation.records) {
        StaffSalarySummary line;
        line.name = r.staffName;
        line.role = r.role ? *r.role : kStaff;
        line.totalMinutes = r.totalMinutes;
        line.totalPay = r.netPay;
        line.shifts = g.byUser.value(r.userId);
        line.shiftCount = int(line.shifts.size());
        const auto c = configs.constFind(r.userId);
        countShifts(line, c != configs.constEnd() ? std::optional<StaffSalaryConfig>(*c) : std::nullopt, false);
        minutes += r.totalMinutes;
        staff << line;
    }
    return finish(in.storeId, staff, evaluation.total, minutes);
}

}  // namespace payroll_report
