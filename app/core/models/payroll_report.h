#pragma once

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <optional>
#include <utility>

#include "core/models/payroll.h"
#include "core/models/shift_pay.h"
#include "core/models/shift_record.h"

// The live payroll cost of a day, a week, a month or a payroll period, worked out on the device
// from closed shifts and salary configurations, or from the period's evaluated records.

enum class SalaryReportPeriod { today, week, month };

// The first and the last second of a selection, both inclusive, in local time.
std::pair<QDateTime, QDateTime> rangeFor(SalaryReportPeriod period, int month, int year, const QDateTime &day,
                                         const QDateTime &weekStart);

// The key of one report: the time of day inside `day` never makes a new key.
struct ReportParam {
    SalaryReportPeriod period = SalaryReportPeriod::today;
    QDateTime day;
    QDateTime weekStart;
    int year = 0;
    int month = 1;
    std::optional<PayrollPeriodModel> payrollPeriod;

    bool operator==(const ReportParam &other) const;
    bool operator!=(const ReportParam &other) const { return !(*this == other); }
};
size_t qHash(const ReportParam &key, size_t seed = 0);

struct StaffSalarySummary {
    QString name;
    QString role;
    qint64 totalMinutes = 0;
    qint64 totalPay = 0;
    int shiftCount = 0;
    int pendingOtShifts = 0;
    int unconfirmedLongShifts = 0;
    QList<ShiftRecord> shifts;  // newest clock-in first

    double totalHours() const { return double(totalMinutes) / 60.0; }
};

struct RealtimeReportData {
    QString storeId;
    qint64 totalPay = 0;
    qint64 totalMinutes = 0;
    int staffCount = 0;
    int pendingOtShifts = 0;
    int unconfirmedLongShifts = 0;
    QList<StaffSalarySummary> staff;  // highest pay first

    double totalHours() const { return double(totalMinutes) / 60.0; }
};

namespace payroll_report {

struct Inputs {
    QString storeId;
    QList<payroll::EvaluatedMember> directory;
    QList<StaffSalaryConfig> configs;
    QList<ShiftRecord> shifts;  // closed shifts of the range, newest clock-in first
};

// One line per person with shifts, paid shift by shift.
RealtimeReportData live(const Inputs &in);
// One line per record of the evaluation; the total is the evaluation's.
RealtimeReportData forPeriod(const Inputs &in, const PayrollEvaluationResult &evaluation);

}  // namespace payroll_report
