/*
 * Works on one report selection, a day, a week or a month: its time range, its texts and the step
 * to its neighbour. `period` decides which fields count; the day is a plain date, the week is
 * known by its Monday and the month by its number and year. Moments are turned to local time
 * before their date is taken, and the caller passes in `today` or `now`.
 */
#include "core/models/report_period.h"

// Every field is filled from the same local day, whatever the period, so a selection whose period
// alone is changed still has a valid day, week and month.
ReportSelection ReportSelection::startingAt(ReportPeriod period, const QDateTime &now) {
    const QDateTime local = now.toLocalTime();
    return ReportSelection{period, local.date(), mondayOf(local), local.date().year(), local.date().month()};
}

QDateTime mondayOf(const QDateTime &t) {
    const QDate d = t.toLocalTime().date();
    // dayOfWeek runs from 1 for Monday to 7 for Sunday, so a Sunday goes back six days. startOfDay
    // gives the first moment that exists on that day, even where a clock change skips midnight.
    return d.addDays(1 - d.dayOfWeek()).startOfDay();
}

// Milliseconds from the start, inclusive, to the end, exclusive. Ends are found by calendar date
// and not by adding hours, so a day of 23 or 25 hours is covered whole.
std::pair<qint64, qint64> rangeFor(const ReportSelection &s) {
    switch (s.period) {
    case ReportPeriod::today:
        return {s.day.startOfDay().toMSecsSinceEpoch(), s.day.addDays(1).startOfDay().toMSecsSinceEpoch()};
    case ReportPeriod::week: {
        const QDate start = s.weekStart.toLocalTime().date();
        return {start.startOfDay().toMSecsSinceEpoch(), start.addDays(7).startOfDay().toMSecsSinceEpoch()};
    }
    case ReportPeriod::month: {
        const QDate first(s.year, s.month, 1);
        // addMonths carries into the next year, so December ends where January starts.
        return {first.startOfDay().toMSecsSinceEpoch(), first.addMonths(1).startOfDay().toMSecsSinceEpoch()};
    }
    }
    return {0, 0};
}

QString reportLabel(const ReportSelection &s, const QDate &today) {
    switch (s.period) {
    case ReportPeriod::today:
        return s.day == today ? QStringLiteral("Hôm nay") : s.day.toString(QStringLiteral("dd/MM/yyyy"));
    case ReportPeriod::week: {
        const std::pair<qint64, qint64> r = rangeFor(s);
        // The range ends at the start of the next Monday, so one day of milliseconds is taken off
        // to name the last day: a week from the 5th ends at the 12th and shows the 11th.
        const QDateTime last = QDateTime::fromMSecsSinceEpoch(r.second - 86'400'000);
        return QStringLiteral("Tuần ") + s.weekStart.toLocalTime().toString(QStringLiteral("dd/MM")) + QStringLiteral(" - ") +
               last.toString(QStringLiteral("dd/MM"));
    }
    case ReportPeriod::month:
        return QStringLiteral("Tháng %1/%2").arg(s.month).arg(s.year);
    }
    return {};
}

ReportSelection stepped(ReportSelection s, int direction) {
    switch (s.period) {
    case ReportPeriod::today:
        // Counting from noon keeps a clock change of an hour from landing on the wrong date: 24
        // hours on is 11:00 to 13:00 of the next day.
        s.day = QDateTime(s.day, QTime(12, 0)).addSecs(qint64(direction) * 86'400).date();
        break;
    case ReportPeriod::week:
        // From Monday midnight this lands near noon on the Monday wanted, and mondayOf takes it
        // back to the start of that day, whatever hour a clock change added or took.
        s.weekStart = mondayOf(s.weekStart.addSecs(qint64(direction) * 604'800 + 12 * 3600));
        break;
    case ReportPeriod::month: {
        // Stepping from the 1st avoids the shortening that a 31st would meet in a shorter month.
        // Year and month are both taken back, since December plus one changes both.
        const QDate next = QDate(s.year, s.month, 1).addMonths(direction);
        s.year = next.year();
        s.month = next.month();
        break;
    }
    }
    return s;
}

namespace report_nav {

QString dayLabel(const QDate &day, const QDate &today) {
    if (day == today) return QStringLiteral("Hôm nay");
    if (day == today.addDays(-1)) return QStringLiteral("Hôm qua");
    if (day == today.addDays(-2)) return QStringLiteral("Hôm kia");
    return day.toString(QStringLiteral("dd/MM/yyyy"));
}

// Integer division drops the remainder: a Monday that is the 6th day of its year gives (6 - 1 +
// 10) / 7 = 2.
int weekNumber(const QDate &weekStart) { return (weekStart.dayOfYear() - weekStart.dayOfWeek() + 10) / 7; }

QString weekLabel(const QDate &weekStart) {
    return QStringLiteral("Tuần ") + QString::number(weekNumber(weekStart)) + QStringLiteral(" · ") +
           weekStart.toString(QStringLiteral("dd/MM")) + QStringLiteral("–") + weekStart.addDays(6).toString(QStringLiteral("dd/MM"));
}

QString monthLabel(int month, int year) {
    return QStringLiteral("Tháng ") + QString::number(month) + QStringLiteral(" / ") + QString::number(year);
}

QDateTime mondayOf(const QDate &day) { return QDateTime(day.addDays(-(day.dayOfWeek() - 1)), QTime(0, 0)); }

bool dayForwardAllowed(const QDate &day, const QDateTime &now) { return day < now.date(); }

// True once the next Monday is less than a day ahead: with a week that ends this Sunday, false on
// Saturday evening and true on Sunday at 10:00.
bool weekForwardAllowed(const QDateTime &weekStart, const QDateTime &now) { return weekStart.addDays(7) < now.addDays(1); }

bool monthForwardAllowed(int month, int year, const QDateTime &now) {
    // Month and year must both match to stop the step, so the same month of an earlier year still
    // allows it.
    return !(month == now.date().month() && year == now.date().year());
}

}  // namespace report_nav

QString navLabel(const ReportSelection &s, const QDate &today) {
    switch (s.period) {
    case ReportPeriod::today: return report_nav::dayLabel(s.day, today);
    case ReportPeriod::week: return report_nav::weekLabel(s.weekStart.toLocalTime().date());
    case ReportPeriod::month: return report_nav::monthLabel(s.month, s.year);
    }
    return {};
}

bool canStepForward(const ReportSelection &s, const QDateTime &now) {
    // The rules below take the date of `now` as it stands, so it must be local like the
    // selection's day.
    const QDateTime local = now.toLocalTime();
    switch (s.period) {
    case ReportPeriod::today: return report_nav::dayForwardAllowed(s.day, local);
    case ReportPeriod::week: return report_nav::weekForwardAllowed(s.weekStart.toLocalTime(), local);
    case ReportPeriod::month: return report_nav::monthForwardAllowed(s.month, s.year, local);
    }
    return false;
}

QString reportPeriodPhrase(const ReportSelection &s, const QDate &today) {
    switch (s.period) {
    case ReportPeriod::today:
        if (s.day == today) return QStringLiteral("hôm nay");
        if (s.day == today.addDays(-1)) return QStringLiteral("hôm qua");
        return QStringLiteral("ngày ") + s.day.toString(QStringLiteral("dd/MM"));
    case ReportPeriod::week: {
        const QDate start = s.weekStart.toLocalTime().date();
        // Both ends count: for a week from the 5th, the 11th still reads as this week and the 12th
        // gives the dates.
        if (today >= start && today <= start.addDays(6)) return QStringLiteral("tuần này");
        return QStringLiteral("tuần ") + start.toString(QStringLiteral("dd/MM")) + QStringLiteral("–") +
               start.addDays(6).toString(QStringLiteral("dd/MM"));
    }
    case ReportPeriod::month:
        if (s.year == today.year() && s.month == today.month()) return QStringLiteral("tháng này");
        return QStringLiteral("tháng %1/%2").arg(s.month).arg(s.year);
    }
    return {};
}

QString stockPeriodPhrase(const ReportSelection &s, const QDate &today) {
    switch (s.period) {
    case ReportPeriod::today:
        return s.day == today ? QStringLiteral("hôm nay") : QStringLiteral("ngày ") + s.day.toString(QStringLiteral("dd/MM/yyyy"));
    case ReportPeriod::week:
        return QStringLiteral("tuần ") + s.weekStart.toLocalTime().toString(QStringLiteral("dd/MM"));
    case ReportPeriod::month:
        // The year is padded with zeros to four digits; the month is not, so March reads as 3.
        return QStringLiteral("tháng %1/%2").arg(s.month).arg(s.year, 4, 10, QLatin1Char('0'));
    }
    return {};
}
