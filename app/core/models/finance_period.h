#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <utility>

// A cash-book period: from the local midnight starting its first day up to (not including) the
// local midnight after its last day, both held in UTC, and the label the screen shows.
struct DateRange {
    QDateTime from;
    QDateTime to;
    QString label;

    // The presets, from the device's local clock at the call.
    static DateRange today();
    static DateRange yesterday();
    static DateRange last7Days();
    static DateRange thisWeek();
    static DateRange thisMonth();
    static DateRange lastMonth();
    // Both days included; labelled "dd/MM - dd/MM".
    static DateRange custom(const QDate &start, const QDate &end);

    // The same presets for a given local moment.
    static DateRange today(const QDateTime &nowLocal);
    static DateRange yesterday(const QDateTime &nowLocal);
    static DateRange last7Days(const QDateTime &nowLocal);
    static DateRange thisWeek(const QDateTime &nowLocal);
    static DateRange thisMonth(const QDateTime &nowLocal);
    static DateRange lastMonth(const QDateTime &nowLocal);

    bool operator==(const DateRange &) const = default;
};

// The window a period's income is compared with: as long as the period (only its elapsed part
// while it runs), ending where the period starts. Shifted by length, not by calendar.
std::pair<QDateTime, QDateTime> previousComparablePeriod(const DateRange &range, const QDateTime &now);

// The local midnight that starts `day`, in UTC.
QDateTime localMidnight(const QDate &day);
