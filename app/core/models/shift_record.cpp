/*
 * Parses attendance rows into ShiftRecord values and derives durations, labels, location checks,
 * filters and totals from them. Times are converted to local time on reading, because the day,
 * week and month tests compare local dates. Duration methods take the current moment as an
 * argument, with overloads that ask Clock; the list functions use the caller's moment throughout,
 * so one result never mixes two instants. Records are not modified in place: copyWith returns a
 * changed copy.
 */
#include "core/models/shift_record.h"

#include <QJsonValue>
#include <QLocale>
#include <cmath>

#include "core/clock/clock.h"

namespace {

std::optional<QString> textOf(const QJsonObject &row, const QString &key) {
    const QJsonValue v = row.value(key);
    if (v.isString()) return v.toString();
    return std::nullopt;
}

// Accepts a number or text that reads as one; anything else counts as absent rather than as an
// error.
std::optional<double> realOf(const QJsonObject &row, const QString &key) {
    const QJsonValue v = row.value(key);
    if (v.isDouble()) return v.toDouble();
    if (v.isString()) {
        bool ok = false;
        const double d = v.toString().toDouble(&ok);
        if (ok) return d;
    }
    return std::nullopt;
}

std::optional<QDateTime> timeOf(const QJsonObject &row, const QString &key) {
    const QJsonValue v = row.value(key);
    if (!v.isString()) return std::nullopt;
    QDateTime t = QDateTime::fromString(v.toString(), Qt::ISODateWithMs);
    if (!t.isValid()) t = QDateTime::fromString(v.toString(), Qt::ISODate);
    if (!t.isValid()) return std::nullopt;
    // Text with an offset or in UTC may land on another calendar day here, and that local day is
    // the one the filters use.
    return t.toLocalTime();
}

QString two(qint64 n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); }

}  // namespace

std::optional<ShiftRecord> ShiftRecord::fromRow(const QJsonObject &row, const QString &staffName) {
    const auto id = textOf(row, QStringLiteral("id"));
    const auto userId = textOf(row, QStringLiteral("user_id"));
    const auto clockIn = timeOf(row, QStringLiteral("clock_in"));
    // Only these three columns are required; a row without a readable one is dropped.
    if (!id || !userId || !clockIn) return std::nullopt;
    ShiftRecord s;
    s.id = *id;
    s.userId = *userId;
    s.staffName = staffName;
    s.clockIn = *clockIn;
    // A clock-out that is missing or does not read leaves the shift open.
    s.clockOut = timeOf(row, QStringLiteral("clock_out"));
    s.source = textOf(row, QStringLiteral("source")).value_or(QStringLiteral("manual"));
    s.note = textOf(row, QStringLiteral("note")).value_or(QString());
    s.photoUrl = textOf(row, QStringLiteral("photo_url"));
    s.latitude = realOf(row, QStringLiteral("latitude"));
    s.longitude = realOf(row, QStringLiteral("longitude"));
    s.address = textOf(row, QStringLiteral("address"));
    s.driveFileId = textOf(row, QStringLiteral("drive_file_id"));
    // toBool(false) turns null, absent and non-boolean values into false, so text such as "true"
    // does not approve overtime.
    s.isOtApproved = row.value(QStringLiteral("is_ot_approved")).toBool(false);
    s.otReason = textOf(row, QStringLiteral("ot_reason"));
    s.otApprovedBy = textOf(row, QStringLiteral("ot_approved_by"));
    s.isForgotClockout = row.value(QStringLiteral("is_forgot_clockout")).toBool(false);
    s.isManagerOverridden = row.value(QStringLiteral("is_manager_overridden")).toBool(false);
    s.overrideReason = textOf(row, QStringLiteral("override_reason"));
    s.overrideBy = textOf(row, QStringLiteral("override_by"));
    s.isLate = row.value(QStringLiteral("is_late")).toBool(false);
    s.lateMinutes = int(std::trunc(realOf(row, QStringLiteral("late_minutes")).value_or(0)));
    return s;
}

// An open shift is measured up to now, a closed one to its clock-out. An end before the start
// gives 0, and a started second is dropped.
qint64 ShiftRecord::durationSeconds(const QDateTime &now) const {
    const QDateTime end = clockOut.value_or(now);
    const qint64 ms = clockIn.msecsTo(end);
    return ms > 0 ? ms / 1000 : 0;
}

qint64 ShiftRecord::durationSeconds() const { return durationSeconds(Clock::now()); }

QString ShiftRecord::durationStr(const QDateTime &now) const { return attendance::durationStr(durationSeconds(now)); }
QString ShiftRecord::durationStr() const { return durationStr(Clock::now()); }

// The order matters: a manager override beats both the stored flag and the length test. The length
// counts only for closed shifts, in full hours, so 13:59:59 passes as normal and 14:00:00 is
// flagged. An open shift is flagged only by its stored flag.
bool ShiftRecord::checkIsForgotClockout(const QDateTime &now) const {
    if (isManagerOverridden) return false;
    if (isForgotClockout) return true;
    return clockOut.has_value() && durationSeconds(now) / 3600 >= 14;
}

bool ShiftRecord::checkIsForgotClockout() const { return checkIsForgotClockout(Clock::now()); }

// Changes that are not set keep the current value, so a caller passes only what differs.
ShiftRecord ShiftRecord::copyWith(const Changes &c) const {
    ShiftRecord s = *this;
    if (c.isManagerOverridden) s.isManagerOverridden = *c.isManagerOverridden;
    if (c.isOtApproved) s.isOtApproved = *c.isOtApproved;
    if (c.otApprovedBy) s.otApprovedBy = c.otApprovedBy;
    if (c.otReason) s.otReason = c.otReason;
    if (c.overrideBy) s.overrideBy = c.overrideBy;
    if (c.overrideReason) s.overrideReason = c.overrideReason;
    return s;
}

namespace attendance {

// Seconds are dropped: 3540 gives "59p" and 3900 gives "1h05".
QString durationStr(qint64 seconds) {
    if (seconds < 0) seconds = 0;
    const qint64 h = seconds / 3600;
    const qint64 m = (seconds % 3600) / 60;
    if (h == 0) return QString::number(m) + QLatin1Char('p');
    return QString::number(h) + QLatin1Char('h') + two(m);
}

// Keeps the seconds for a running display: 65 gives "01:05" and 3665 gives "1h 01m 05s".
QString formatElapsed(qint64 seconds) {
    if (seconds < 0) seconds = 0;
    const qint64 h = seconds / 3600;
    const qint64 m = (seconds % 3600) / 60;
    const qint64 s = seconds % 60;
    if (h == 0) return two(m) + QLatin1Char(':') + two(s);
    return QString::number(h) + QStringLiteral("h ") + two(m) + QStringLiteral("m ") + two(s) + QLatin1Char('s');
}

bool shiftHasOvertime(const ShiftRecord &shift, qint64 thresholdMinutes) {
    if (!shift.clockOut) return false;
    // Strictly more, as in the pay calculation: exactly 480 minutes against a threshold of 480 is
    // no overtime.
    return shift.workedMinutes() > thresholdMinutes;
}

// The owner flag settles it without looking at the role. The two English role names must match
// exactly, while the Vietnamese one matches in any letter case.
bool isAttendanceManager(bool isOwner, const QString &role) {
    if (isOwner) return true;
    if (role == QLatin1String("owner") || role == QLatin1String("manager")) return true;
    return role.toLower() == QStringLiteral("quản lý");
}

// Great-circle distance by the haversine formula on a sphere, with inputs in degrees. One degree
// of latitude comes out at about 111,319 m.
double distanceMetres(double lat1, double lng1, double lat2, double lng2) {
    constexpr double kRadius = 6378137.0;
    constexpr double kDeg = M_PI / 180.0;
    const double dLat = (lat2 - lat1) * kDeg;
    const double dLng = (lng2 - lng1) * kDeg;
    const double a = std::sin(dLat / 2) * std::sin(dLat / 2) +
                     std::cos(lat1 * kDeg) * std::cos(lat2 * kDeg) * std::sin(dLng / 2) * std::sin(dLng / 2);
    return 2 * kRadius * std::atan2(std::sqrt(a), std::sqrt(1 - a));
}

// Compared in whole metres, as the question shows them: 200.4 m is no farther than 200 m, 200.6 m is.
bool isOffLocation(double distance, double radius) {
    // A radius that is not finite is replaced by the default, whereas a distance that is not
    // finite is never reported as off location.
    if (!std::isfinite(radius)) radius = kDefaultRadiusMetres;
    return std::isfinite(distance) && double(std::round(distance)) > radius;
}

QString metresText(double metres) {
    if (!std::isfinite(metres)) metres = kDefaultRadiusMetres;
    return QString::number(qint64(std::round(metres))) + QLatin1Char('m');
}

// A decimal comma is accepted, so "10,5" reads as 10.5. Grouped input such as "1.000,5" ends up
// with two dots and gives nullopt, as do empty text and infinities.
std::optional<double> parseNumber(const QString &text) {
    QString t = text.trimmed();
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (!ok || !std::isfinite(v)) return std::nullopt;
    return v;
}

// Unlike durationStr, the hours are kept even when zero: 45 gives "0h45".
QString hoursMinutes(qint64 minutes) {
    if (minutes < 0) minutes = 0;
    return QString::number(minutes / 60) + QLatin1Char('h') + two(minutes % 60);
}

// Qt numbers Monday 1 and Sunday 7, so a Monday stays put and a Sunday goes back six days.
QDate mondayOf(const QDate &date) { return date.addDays(1 - date.dayOfWeek()); }

// Expects a Monday. For 3 March 2025, day 62 of the year, (62 - 1 + 10) / 7 gives week 10.
int isoWeek(const QDate &monday) { return (monday.dayOfYear() - monday.dayOfWeek() + 10) / 7; }

QString weekLabel(const QDate &monday) {
    const QDateTime start(monday, QTime(0, 0));
    const QDate sunday = start.addSecs(6 * 24 * 3600).date();
    return QStringLiteral("Tuần ") + QString::number(isoWeek(monday)) + QStringLiteral(" · ") + monday.toString(QStringLiteral("dd/MM")) +
           QStringLiteral("–") + sunday.toString(QStringLiteral("dd/MM"));
}

// A shift belongs to the day and week of its clock-in, so one that runs past midnight is not
// split. Today's shifts count in the week's minutes as well.
StatsRow statsRow(const QList<ShiftRecord> &shifts, const QDateTime &nowLocal) {
    const QDate today = nowLocal.date();
    const QDateTime weekStart(mondayOf(today), QTime(0, 0));
    StatsRow out;
    for (const ShiftRecord &s : shifts) {
        const QDateTime in = s.clockIn.toLocalTime();
        const qint64 minutes = s.workedMinutes(nowLocal);
        if (in.date() == today) {
            ++out.todayShifts;
            out.todayMinutes += minutes;
        }
        if (in >= weekStart) out.weekMinutes += minutes;
    }
    return out;
}

Overview overview(const QList<ShiftRecord> &shifts, const QDateTime &nowLocal) {
    Overview out;
    out.total = int(shifts.size());
    for (const ShiftRecord &s : shifts) {
        // Open shifts are counted but add no minutes, so closedMinutes does not grow as time
        // passes; the test for today covers open and closed alike.
        if (!s.clockOut) ++out.open;
        else out.closedMinutes += s.workedMinutes(nowLocal);
        if (s.clockIn.toLocalTime().date() == nowLocal.date()) ++out.today;
    }
    return out;
}

// Keeps the input order. The week is half-open, so a clock-in at the next Monday's midnight
// belongs to the next week, and the month test ignores the day of `month`. A mode outside the
// three cases keeps every shift.
QList<ShiftRecord> applyFilter(const QList<ShiftRecord> &shifts, int mode, const QDate &monday, const QDate &month,
                               const QDateTime &nowLocal) {
    const QDateTime weekStart(monday, QTime(0, 0));
    const QDateTime weekEnd = weekStart.addSecs(7 * 24 * 3600);
    QList<ShiftRecord> out;
    for (const ShiftRecord &s : shifts) {
        const QDateTime in = s.clockIn.toLocalTime();
        bool keep = true;
        switch (mode) {
        case int(Period::Today): keep = in.date() == nowLocal.date(); break;
        case int(Period::Week): keep = in >= weekStart && in < weekEnd; break;
        case int(Period::Month): keep = in.date().year() == month.year() && in.date().month() == month.month(); break;
        default: break;
        }
        if (keep) out << s;
    }
    return out;
}

}  // namespace attendance
