#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

// One clock-in to clock-out span of a member in a store (a row of `staff_shifts`).
struct ShiftRecord {
    QString id;
    QString userId;
    QString staffName;
    QDateTime clockIn;
    std::optional<QDateTime> clockOut;
    QString source = QStringLiteral("manual");
    QString note;
    std::optional<QString> photoUrl;
    std::optional<double> latitude;
    std::optional<double> longitude;
    std::optional<QString> address;
    std::optional<QString> driveFileId;
    bool isOtApproved = false;
    std::optional<QString> otReason;
    std::optional<QString> otApprovedBy;
    bool isForgotClockout = false;
    bool isManagerOverridden = false;
    std::optional<QString> overrideReason;
    std::optional<QString> overrideBy;
    bool isLate = false;
    int lateMinutes = 0;

    // A row as the back end sends it; nullopt without `id`, `user_id` or a readable `clock_in`.
    // Times are held in local time.
    static std::optional<ShiftRecord> fromRow(const QJsonObject &row, const QString &staffName);

    // Clock-out (or `now` while open) minus clock-in, never negative.
    qint64 durationSeconds(const QDateTime &now) const;
    qint64 durationSeconds() const;
    // Worked time in whole minutes, seconds dropped.
    qint64 workedMinutes(const QDateTime &now) const { return durationSeconds(now) / 60; }
    qint64 workedMinutes() const { return durationSeconds() / 60; }
    QString durationStr(const QDateTime &now) const;
    QString durationStr() const;
    // Flagged as forgotten or closed after 14 whole hours or more, unless a manager confirmed it.
    bool checkIsForgotClockout(const QDateTime &now) const;
    bool checkIsForgotClockout() const;

    struct Changes {
        std::optional<bool> isManagerOverridden;
        std::optional<bool> isOtApproved;
        std::optional<QString> otApprovedBy;
        std::optional<QString> otReason;
        std::optional<QString> overrideBy;
        std::optional<QString> overrideReason;
    };
    ShiftRecord copyWith(const Changes &changes) const;
};

namespace attendance {

// The store's shifts as every member reads them: co-workers' selfie, position, address and Drive
// file stay empty unless the reader manages attendance; `has_location` and `off_location` (away
// from the shop's attendance point) are given for every shift.
inline const QString kShiftRoster = QStringLiteral("staff_shift_roster");

// "45p", "0p", "8h05": hours and minutes of a duration in seconds.
QString durationStr(qint64 seconds);
// "07:09" below an hour, "2h 05m 09s" from one hour on.
QString formatElapsed(qint64 seconds);
// Overtime only on a closed shift whose whole minutes exceed the threshold.
bool shiftHasOvertime(const ShiftRecord &shift, qint64 thresholdMinutes);
// The attendance screens' test of who is in charge.
bool isAttendanceManager(bool isOwner, const QString &role);

// Great-circle distance in metres (haversine on a sphere of 6,378,137 m).
double distanceMetres(double lat1, double lng1, double lat2, double lng2);
inline constexpr double kDefaultRadiusMetres = 200.0;
// Farther than the radius in whole metres (200 m when the radius is not a usable number).
bool isOffLocation(double distance, double radius);
// Whole metres, halves away from zero, followed by "m".
QString metresText(double metres);
// A coordinate or radius as typed: trimmed, "," read as ".".
std::optional<double> parseNumber(const QString &text);

// ---- Figures of the attendance views, computed from a shift list at the current local time ----

// Whole hours, "h", minutes with two digits: "0h45", "12h05".
QString hoursMinutes(qint64 minutes);
// Local midnight of the Monday of `date`'s week.
QDate mondayOf(const QDate &date);
// The week number of a Monday: whole part of (day of year − weekday + 10) / 7 (53 for 29–31 December).
int isoWeek(const QDate &monday);
// "Tuần 53 · 29/12–04/01".
QString weekLabel(const QDate &monday);

struct StatsRow {
    int todayShifts = 0;
    qint64 todayMinutes = 0;
    qint64 weekMinutes = 0;
};
// Today's shifts by local clock-in date; the week from this Monday's midnight on; an open shift
// counts its time so far.
StatsRow statsRow(const QList<ShiftRecord> &shifts, const QDateTime &nowLocal);

struct Overview {
    int total = 0;
    int open = 0;
    int today = 0;
    qint64 closedMinutes = 0;  // "Tổng giờ": closed shifts only
};
Overview overview(const QList<ShiftRecord> &shifts, const QDateTime &nowLocal);

enum class Period { Today = 0, Week = 1, Month = 2 };
// The shifts of the shown period by local clock-in: today, the seven days from `monday`'s
// midnight, or the month of `month`; any other mode keeps every shift.
QList<ShiftRecord> applyFilter(const QList<ShiftRecord> &shifts, int mode, const QDate &monday, const QDate &month,
                               const QDateTime &nowLocal);

}  // namespace attendance
