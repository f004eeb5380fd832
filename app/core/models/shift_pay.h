#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "core/models/shift_record.h"

// One member's salary configuration in a store. Money in whole đồng; the overtime threshold in
// whole minutes and the multiplier in thousandths, so no sum ever runs through a double.
struct StaffSalaryConfig {
    QString id;
    QString storeId;
    QString userId;
    QString staffName;
    QString role;
    QString salaryMode = QStringLiteral("M1");
    qint64 baseSalary = 0;
    qint64 hourlyRate = 0;
    qint64 dailyRate = 0;
    int expectedDays = 26;
    qint64 deductionPerLate = 50000;
    qint64 otThresholdMinutes = 8 * 60;
    qint64 otMultiplierMilli = 1500;
    qint64 fixedBonus = 0;
    qint64 attendanceBonus = 0;
    qint64 fixedAllowance = 0;
    std::optional<QDateTime> updatedAt;

    // Missing or null takes the default; a stored 0 stays 0. Nullopt without the three ids.
    static std::optional<StaffSalaryConfig> fromMap(const QJsonObject &row);
    // The columns an upsert sends (no id, no updated_at).
    QJsonObject toRow() const;
};

// The pay estimate of one closed shift, in whole đồng and whole minutes.
struct SingleShiftEarnings {
    qint64 regularPay = 0;
    qint64 overtimePay = 0;  // 0 unless the overtime is approved
    qint64 penalty = 0;
    qint64 netPay = 0;
    qint64 minutes = 0;
    qint64 overtimeMinutes = 0;  // approved or not
    QStringList warnings;
    QStringList notes;

    double hours() const { return double(minutes) / 60.0; }
    double overtimeHours() const { return double(overtimeMinutes) / 60.0; }
};

struct RealtimeMonthlyEarnings {
    qint64 totalNet = 0;
    qint64 totalMinutes = 0;
    int shiftCount = 0;
    qint64 totalPenalty = 0;
    qint64 totalOvertimePay = 0;
    QList<ShiftRecord> shifts;

    double totalHours() const { return double(totalMinutes) / 60.0; }
};

struct LateDetectionResult {
    bool isLate = false;
    int lateMinutes = 0;
    std::optional<QString> templateId;
    std::optional<QString> assignmentId;
};

namespace shiftpay {

inline constexpr qint64 kFallbackHourlyRate = 25000;

SingleShiftEarnings calculateSingleShiftEarnings(const ShiftRecord &shift, const std::optional<StaffSalaryConfig> &config);
// Closed shifts whose local clock-in lies inside the month of `monthLocal` (its last second included).
RealtimeMonthlyEarnings sumMonth(const QList<ShiftRecord> &shifts, const std::optional<StaffSalaryConfig> &config,
                                 const QDate &monthLocal);
// Late when the clock-in is strictly after the template's "HH:mm" start plus the grace (15
// minutes when none); minutes counted from the start. Nullopt for a start that does not read.
std::optional<LateDetectionResult> lateAgainst(const QDateTime &clockInLocal, const QString &startTime,
                                               std::optional<int> graceMinutes);
// Whole đồng as "25.000đ" (grouped by three with ".", no blank before "đ").
QString money(qint64 dong);
// Hours with one decimal, "7.5".
QString hoursText(qint64 minutes);
// Half away from zero.
qint64 roundHalfAway(double v);

}  // namespace shiftpay
