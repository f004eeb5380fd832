#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <utility>

// The span a report tab shows: one day, one week from its Monday, or one calendar month.
enum class ReportPeriod { today, week, month };

// A tab's selection; every bound is a local midnight.
struct ReportSelection {
    ReportPeriod period = ReportPeriod::today;
    QDate day;
    QDateTime weekStart;
    int year = 0;
    int month = 1;

    // Today, this week and this month of `now` (local).
    static ReportSelection startingAt(ReportPeriod period, const QDateTime &now);
    bool operator==(const ReportSelection &) const = default;
};

// The Monday of the date's week at local midnight.
QDateTime mondayOf(const QDateTime &t);

// [start, end) in epoch milliseconds, both local midnights stepped by the calendar.
std::pair<qint64, qint64> rangeFor(const ReportSelection &s);

// "Hôm nay" or dd/MM/yyyy; "Tuần dd/MM - dd/MM"; "Tháng M/yyyy".
QString reportLabel(const ReportSelection &s, const QDate &today);

// Previous (-1) or next (+1) day, week or month of the selection's period.
ReportSelection stepped(ReportSelection s, int direction);

// The navigator's texts and steps.
namespace report_nav {

// "Hôm nay", "Hôm qua", "Hôm kia", else "dd/MM/yyyy".
QString dayLabel(const QDate &day, const QDate &today);
// The whole part of (day of the year − weekday + 10) / 7, no correction at the turn of the year.
int weekNumber(const QDate &weekStart);
QString weekLabel(const QDate &weekStart);
QString monthLabel(int month, int year);
// The Monday of `day`'s week at local midnight.
QDateTime mondayOf(const QDate &day);
bool dayForwardAllowed(const QDate &day, const QDateTime &now);
// On a Sunday the following week can already be opened.
bool weekForwardAllowed(const QDateTime &weekStart, const QDateTime &now);
bool monthForwardAllowed(int month, int year, const QDateTime &now);

}  // namespace report_nav

// The navigation bar's label of the selection's period.
QString navLabel(const ReportSelection &s, const QDate &today);
// Whether the next arrow may step forward from the selection.
bool canStepForward(const ReportSelection &s, const QDateTime &now);
// The lower-case phrase a banner puts after its title: "hôm nay", "tuần 02/03–08/03", "tháng 3/2025".
QString reportPeriodPhrase(const ReportSelection &s, const QDate &today);
// The stock tab's own phrase after "Nhập hàng ": "hôm nay", else "ngày dd/MM/yyyy"; "tuần dd/MM"
// of the Monday; "tháng M/yyyy". It never says "hôm qua", "tuần này" or "tháng này".
QString stockPeriodPhrase(const ReportSelection &s, const QDate &today);
