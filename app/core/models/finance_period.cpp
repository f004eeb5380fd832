/*
 * Builds the half-open UTC ranges of the cash-book presets and the earlier window a range is
 * compared with. Days are picked on the local calendar first and turned into UTC instants last, by
 * `localMidnight`. The presets without an argument read the clock once and pass that moment on, so
 * both ends of a range come from the same reading.
 */
#include "core/models/finance_period.h"

#include <QTime>
#include <algorithm>

#include "core/clock/clock.h"

namespace {

constexpr qint64 kDaySecs = 24 * 60 * 60;

QDate dateBefore(const QDateTime &nowLocal, qint64 days) { return nowLocal.addSecs(-days * kDaySecs).date(); }

}  // namespace

QDateTime localMidnight(const QDate &day) { return QDateTime(day, QTime(0, 0), Qt::LocalTime).toUTC(); }

DateRange DateRange::today(const QDateTime &nowLocal) {
    const QDate d = nowLocal.date();
    return {localMidnight(d), localMidnight(d.addDays(1)), QStringLiteral("Hôm nay")};
}

DateRange DateRange::yesterday(const QDateTime &nowLocal) {
    return {localMidnight(dateBefore(nowLocal, 1)), localMidnight(nowLocal.date()), QStringLiteral("Hôm qua")};
}

// Six days back plus today makes seven; the end is tomorrow's midnight because `to` is exclusive.
DateRange DateRange::last7Days(const QDateTime &nowLocal) {
    return {localMidnight(dateBefore(nowLocal, 6)), localMidnight(nowLocal.date().addDays(1)), QStringLiteral("7 ngày qua")};
}

DateRange DateRange::thisWeek(const QDateTime &nowLocal) {
    // Qt numbers Monday 1 and Sunday 7, so a Wednesday steps back 2 days and a Sunday 6, both to
    // Monday.
    const QDate start = dateBefore(nowLocal, nowLocal.date().dayOfWeek() - 1);
    return {localMidnight(start), localMidnight(start.addDays(7)), QStringLiteral("Tuần này")};
}

DateRange DateRange::thisMonth(const QDateTime &nowLocal) {
    const QDate first(nowLocal.date().year(), nowLocal.date().month(), 1);
    return {localMidnight(first), localMidnight(first.addMonths(1)), QStringLiteral("Tháng này")};
}

DateRange DateRange::lastMonth(const QDateTime &nowLocal) {
    const QDate first(nowLocal.date().year(), nowLocal.date().month(), 1);
    // One day before the first of this month falls in the previous month, also from January into
    // December.
    const QDate inPrevious = QDateTime(first, QTime(0, 0), Qt::LocalTime).addSecs(-kDaySecs).date();
    const QDate start(inPrevious.year(), inPrevious.month(), 1);
    return {localMidnight(start), localMidnight(first), QStringLiteral("Tháng trước")};
}

DateRange DateRange::custom(const QDate &start, const QDate &end) {
    const QString label = start.toString(QStringLiteral("dd/MM")) + QStringLiteral(" - ") + end.toString(QStringLiteral("dd/MM"));
    return {localMidnight(start), localMidnight(end.addDays(1)), label};
}

DateRange DateRange::today() { return today(Clock::nowLocal()); }
DateRange DateRange::yesterday() { return yesterday(Clock::nowLocal()); }
DateRange DateRange::last7Days() { return last7Days(Clock::nowLocal()); }
DateRange DateRange::thisWeek() { return thisWeek(Clock::nowLocal()); }
DateRange DateRange::thisMonth() { return thisMonth(Clock::nowLocal()); }
DateRange DateRange::lastMonth() { return lastMonth(Clock::nowLocal()); }

std::pair<QDateTime, QDateTime> previousComparablePeriod(const DateRange &range, const QDateTime &now) {
    qint64 length = range.from.msecsTo(range.to);
    // Taken from the full length, before the next line may shorten it: a 7-day range with 2 days
    // elapsed is compared with the 2 days that began 7 days before its start.
    const QDateTime prevFrom = range.from.addMSecs(-length).toUTC();
    if (now < range.to) length = range.from.msecsTo(now);
    // A range that has not begun gives a negative length, clamped here to an empty window.
    return {prevFrom, prevFrom.addMSecs(std::max<qint64>(length, 0)).toUTC()};
}
