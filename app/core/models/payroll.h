#pragma once

#include <QDate>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

#include "core/models/shift_pay.h"
#include "core/models/shift_record.h"

// Payroll periods and records, and the evaluation that turns a period's closed shifts and the
// members' salary configurations into records. Money is whole đồng; hours are whole minutes,
// written as minutes ÷ 60 to four decimals. Each amount is worked out exactly and rounded half
// away from zero once, so gross and net are plain sums of what a payslip shows.

struct PayrollPeriodModel {
    QString id;
    QString storeId;
    QString name;
    QString periodType = QStringLiteral("monthly");
    QString fromDate;  // "yyyy-MM-dd"
    QString toDate;    // "yyyy-MM-dd", its last second included
    QString status = QStringLiteral("draft");
    qint64 totalAmount = 0;
    std::optional<QString> note;
    std::optional<QString> lockedAt;
    std::optional<QString> paidAt;
    QString createdAt;
    bool hasDelta = false;
    qint64 deltaAmount = 0;

    bool isDraft() const { return status == QLatin1String("draft"); }
    bool isApproved() const { return status == QLatin1String("approved"); }
    bool isLocked() const { return status == QLatin1String("approved") || status == QLatin1String("paid"); }
    // Nullopt without id, store or name.
    static std::optional<PayrollPeriodModel> fromMap(const QJsonObject &row);
    PayrollPeriodModel copyWith(qint64 totalAmount, bool hasDelta, qint64 deltaAmount) const;
};

struct PayrollRecordModel {
    QString id;
    QString storeId;
    QString periodId;
    QString userId;
    QString staffName;
    std::optional<QString> role;
    QString salaryMode = QStringLiteral("M1");
    qint64 baseSalary = 0;
    qint64 hourlyRate = 0;
    qint64 totalMinutes = 0;
    qint64 overtimeMinutes = 0;
    qint64 regularPay = 0;
    qint64 overtimePay = 0;
    qint64 bonusRevenue = 0;
    qint64 bonusManual = 0;
    qint64 deductionLate = 0;
    qint64 deductionAbsent = 0;
    qint64 deductionManual = 0;
    qint64 allowanceTotal = 0;
    qint64 grossPay = 0;
    qint64 netPay = 0;
    int absentDays = 0;
    int lateCount = 0;
    QString paymentStatus = QStringLiteral("pending");
    std::optional<QString> paymentMethod;
    std::optional<QString> note;
    QString createdAt;

    double totalHours() const { return double(totalMinutes) / 60.0; }
    double overtimeHours() const { return double(overtimeMinutes) / 60.0; }
    // A stored record is never recomputed once a manager marked it paid.
    bool isPaymentSettled() const {
        return paymentStatus == QLatin1String("paid") || paymentStatus == QLatin1String("pending_staff_confirm");
    }
    // Nullopt without id, store, period, member or name.
    static std::optional<PayrollRecordModel> fromMap(const QJsonObject &row);
    // The 25 columns the record writer upserts.
    QJsonObject toUpsertRow() const;
};

// An amount per unit held exactly (a monthly salary over the expected days).
struct PayRate {
    qint64 num = 0;
    qint64 den = 1;
};

struct PayrollInput {
    QString salaryMode = QStringLiteral("M1");
    qint64 baseSalary = 0;
    qint64 hourlyRate = 0;
    qint64 dailyRate = 0;
    int expectedDays = 26;
    qint64 totalMinutes = 0;     // paid: each shift up to the threshold plus approved overtime
    qint64 overtimeMinutes = 0;  // approved overtime
    int workedDays = 0;
    int absentDays = 0;
    int lateCount = 0;
    qint64 deductionPerLate = 0;
    PayRate absentRatePerDay;
    qint64 bonusRevenue = 0;
    qint64 bonusAndAllowance = 0;
    qint64 manualDeduction = 0;
    qint64 otMultiplierMilli = 1500;
};

struct PayrollCalcResult {
    qint64 regularPay = 0;
    qint64 overtimePay = 0;
    qint64 deductionLate = 0;
    qint64 deductionAbsent = 0;
    qint64 netPay = 0;  // may be below 0
};

struct PayrollEvaluationResult {
    qint64 total = 0;
    bool hasDelta = false;
    qint64 delta = 0;
    QList<PayrollRecordModel> records;
};

namespace payroll {

PayrollCalcResult calculatePayroll(const PayrollInput &input);

// The days a member is expected to work in a period of `days` days: the configured number, or
// for a period shorter than 20 days that share of 30, at least 1.
int expectedDaysFor(int days, int configuredDays);
// Absent days of a period from the first to the last date for `worked` distinct days, never below 0.
int absentDays(const QDate &from, const QDate &to, int configuredDays, int worked);

// The first second and the last second (23:59:59) of a date range, in local time.
QDateTime rangeStart(const QDate &from);
QDateTime rangeEnd(const QDate &to);

// A member as the staff directory lists them.
struct EvaluatedMember {
    QString userId;
    QString name;
    QString role;
};

// Everything one evaluation reads.
struct EvaluationInputs {
    QString storeId;
    QString periodId;
    QDate from;
    QDate to;
    QList<PayrollRecordModel> stored;
    QList<EvaluatedMember> directory;
    QList<StaffSalaryConfig> configs;
    QList<ShiftRecord> shifts;  // closed shifts of the range
};

// The records of an open period worked out from what was read (the stored ones in an approved
// or paid period are the caller's). `newId` gives each new record its id; `nowUtc` its creation
// time. Throws AppException naming a member with shifts and no configuration.
PayrollEvaluationResult evaluate(const EvaluationInputs &in, const std::function<QString()> &newId, const QDateTime &nowUtc);
// The stored records as they are, their total unrounded.
PayrollEvaluationResult storedResult(const QList<PayrollRecordModel> &stored);

// Hours as the table holds them: minutes ÷ 60 to four decimals.
double hoursOf(qint64 minutes);

}  // namespace payroll
