/*
 * Works out the window of a day, week or month and the earlier window it is measured against, then
 * turns chain reports into rows, rankings and daily series. windowFor takes both windows from the
 * range helper, so they start at local midnight and their ends are exclusive. buildRows pairs the
 * stores of the current report with their figures in the comparison report, and sortedBy ranks
 * such rows through metricValue. buildDailyTrend and activeDates work on the report's daily
 * points, keyed by date text and store id. Nothing is kept between calls, and the one hidden input
 * is the clock read in windowFor.
 */
#include "core/models/chain_comparison.h"

#include <algorithm>
#include <cmath>

#include "core/clock/clock.h"

namespace chain_compare {

namespace {

struct Range {
    QDateTime from;
    QDateTime to;
};

// k counts periods from the one holding today, negative for the past. Ends are found by stepping
// calendar dates and taking midnight again, not by adding 24-hour blocks, so a clock change inside
// the period does not shift them. Months step from day 1 because addMonths clamps a day that the
// target month lacks.
Range range(ChainPeriod period, int k, QDate today) {
    switch (period) {
    case ChainPeriod::day: {
        const QDate d = today.addDays(k);
        return {localMidnight(d), localMidnight(d.addDays(1))};
    }
    case ChainPeriod::week: {
        const QDateTime monday = mondayOf(localMidnight(today.addDays(qint64(7) * k)));
        return {monday, localMidnight(monday.date().addDays(7))};
    }
    case ChainPeriod::month: {
        const QDate first = QDate(today.year(), today.month(), 1).addMonths(k);
        return {localMidnight(first), localMidnight(first.addMonths(1))};
    }
    }
    return {};
}

QString labelFor(ChainPeriod period, int offset, const Range &r) {
    switch (period) {
    case ChainPeriod::month:
        return QStringLiteral("Tháng %1 / %2").arg(r.from.date().month()).arg(r.from.date().year(), 4, 10, QLatin1Char('0'));
    case ChainPeriod::week: {
        // The end is exclusive, so one day comes off to show the Sunday instead of the next
        // Monday.
        const QString span = dm(r.from.date()) + QChar(0x2013) + dm(r.to.date().addDays(-1));
        return offset == 0 ? QStringLiteral("Tuần này · ") + span : span;
    }
    case ChainPeriod::day:
        if (offset == 0) return QStringLiteral("Hôm nay");
        if (offset == -1) return QStringLiteral("Hôm qua");
        return dm(r.from.date()) + u'/' + QStringLiteral("%1").arg(r.from.date().year(), 4, 10, QLatin1Char('0'));
    }
    return {};
}

QString cmpLabelFor(ChainPeriod period) {
    switch (period) {
    case ChainPeriod::month: return QStringLiteral("tháng trước");
    case ChainPeriod::week: return QStringLiteral("tuần trước");
    case ChainPeriod::day: return QStringLiteral("cùng thứ tuần trước");
    }
    return {};
}

}  // namespace

Decimal metricValue(const StoreMetrics &m, CompareMetric metric) {
    switch (metric) {
    case CompareMetric::revenue: return m.revenue;
    case CompareMetric::orders: return Decimal::fromWhole(m.orders).value_or(Decimal());
    case CompareMetric::avgOrder: return m.avgOrderValue;
    case CompareMetric::discount: return m.discount;
    }
    return {};
}

// Non-finite values are skipped, and the result is 0 when there is no series or no value above 0.
double DailyTrend::maxValue() const {
    double best = 0;
    for (const QList<double> &values : series)
        for (double v : values)
            if (std::isfinite(v) && v > best) best = v;
    return best;
}

QDateTime localMidnight(QDate date) { return QDateTime(date, QTime(0, 0)); }

// Qt numbers Monday 1 to Sunday 7, so a Wednesday (3) moves back two days and a Sunday (7) moves
// back six, never forward.
QDateTime mondayOf(const QDateTime &date) {
    const QDate d = date.date();
    return localMidnight(d.addDays(1 - d.dayOfWeek()));
}

QString ymd(QDate date) {
    return QStringLiteral("%1-%2-%3")
        .arg(date.year(), 4, 10, QLatin1Char('0'))
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'));
}

QString dm(QDate date) {
    return QStringLiteral("%1/%2").arg(date.day(), 2, 10, QLatin1Char('0')).arg(date.month(), 2, 10, QLatin1Char('0'));
}

PeriodWindow windowFor(ChainPeriod period, int offset) {
    const QDateTime now = Clock::nowLocal();
    offset = std::min(offset, 0);
    const QDate today = now.date();
    const Range current = range(period, offset, today);
    // A day is compared with the same weekday one week earlier: yesterday (-1) is set against k =
    // -8. Weeks and months use the period directly before.
    const Range cmp = range(period, period == ChainPeriod::day ? offset - 7 : offset - 1, today);
    PeriodWindow w;
    w.from = current.from;
    w.to = current.to;
    w.cmpFrom = cmp.from;
    w.cmpTo = cmp.to;
    if (offset == 0) {
        // The running period is compared only up to the same elapsed time. On 10 March at 09:00, 9
        // days and 9 hours have passed, so February is cut at 10 February 09:00. On 31 March the
        // cut would fall past the end of February, so the whole month stays and partial remains
        // false.
        const QDateTime cut = cmp.from.addMSecs(current.from.msecsTo(now));
        if (cut < cmp.to) {
            w.cmpTo = cut;
            w.partial = true;
        }
    }
    w.label = labelFor(period, offset, current);
    w.cmpLabel = cmpLabelFor(period);
    return w;
}

QList<StoreRow> buildRows(const ChainReport &report, const std::optional<ChainReport> &previous) {
    QHash<QString, StoreMetrics> before;
    if (previous)
        for (const StoreMetrics &m : previous->stores) before.insert(m.storeId, m);

    // These pointers lead into report.stores and serve as hash keys below, so the list must not
    // change and the last loop must iterate by reference to find the same addresses.
    QList<const StoreMetrics *> byName;
    for (const StoreMetrics &m : report.stores) byName << &m;
    std::stable_sort(byName.begin(), byName.end(), [](const StoreMetrics *a, const StoreMetrics *b) {
        const QString la = a->name.toLower(), lb = b->name.toLower();
        if (la != lb) return la < lb;
        return a->storeId < b->storeId;
    });
    QHash<const StoreMetrics *, int> colour;
    for (int i = 0; i < byName.size(); ++i) colour.insert(byName.at(i), i);

    QList<StoreRow> rows;
    for (const StoreMetrics &m : report.stores) {
        StoreRow row;
        row.current = m;
        // A store absent from the comparison report gets zero figures, while a missing report
        // leaves previous empty; callers can tell the two apart.
        if (previous) row.previous = before.value(m.storeId, StoreMetrics::zero(m.storeId, m.name));
        row.colorIndex = colour.value(&m);
        rows << row;
    }
    return rows;
}

QList<StoreRow> sortedBy(QList<StoreRow> rows, CompareMetric metric) {
    // The operands are swapped to put the largest first. Rows equal in both value and name keep
    // their incoming order.
    std::stable_sort(rows.begin(), rows.end(), [metric](const StoreRow &a, const StoreRow &b) {
        const Decimal va = metricValue(a.current, metric), vb = metricValue(b.current, metric);
        if (va != vb) return vb < va;
        return a.current.name < b.current.name;
    });
    return rows;
}

DailyTrend buildDailyTrend(const ChainReport &report, const QDateTime &from, const QDateTime &to, const QDateTime &now) {
    DailyTrend trend;
    // The end is an exclusive date: tomorrow or the window's end, whichever comes first, so today
    // is included but days still ahead are not drawn.
    const QDate end = std::min(now.toLocalTime().date().addDays(1), to.toLocalTime().date());
    for (QDate d = from.toLocalTime().date(); d < end && trend.days.size() < kMaxTrendDays; d = d.addDays(1)) trend.days << ymd(d);

    QHash<QString, qsizetype> dayIndex;
    for (qsizetype i = 0; i < trend.days.size(); ++i) dayIndex.insert(trend.days.at(i), i);
    // Summed exactly, turned into reals for the chart only at the end.
    QHash<QString, QList<Decimal>> sums;
    // Every store starts with a zero for each day, so its series lines up with trend.days even
    // without daily points. Points for other days or unknown stores are dropped below.
    for (const StoreMetrics &m : report.stores) sums.insert(m.storeId, QList<Decimal>(trend.days.size()));
    for (const ChainDailyPoint &p : report.daily) {
        const auto day = dayIndex.constFind(p.date);
        const auto store = sums.find(p.storeId);
        if (day == dayIndex.constEnd() || store == sums.end()) continue;
        (*store)[*day] += p.revenue;
    }
    for (auto it = sums.cbegin(); it != sums.cend(); ++it) {
        QList<double> values;
        values.reserve(it->size());
        for (const Decimal &v : *it) values << v.toDouble();
        trend.series.insert(it.key(), values);
    }
    return trend;
}

QSet<QString> activeDates(const std::optional<ChainReport> &report, const QString &storeId) {
    QSet<QString> days;
    if (!report) return days;
    for (const ChainDailyPoint &p : report->daily)
        if (p.storeId == storeId && (p.orders > 0 || Decimal() < p.revenue)) days.insert(p.date);
    return days;
}

}  // namespace chain_compare
