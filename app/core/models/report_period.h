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
