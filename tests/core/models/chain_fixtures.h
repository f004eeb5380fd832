#pragma once

// Small chain reports for the rule tests: stores with their figures and selling days.

#include <QDate>
#include <QDateTime>

#include "core/models/chain_comparison.h"

namespace chain_fixtures {

inline StoreMetrics store(const QString &id, const QString &name, qint64 orders, qint64 revenue) {
    StoreMetrics m = StoreMetrics::zero(id, name);
    m.orders = orders;
    m.revenue = *Decimal::fromWhole(revenue);
    if (orders > 0) m.avgOrderValue = Decimal::fromUnits(m.revenue.units() / orders);
    return m;
}

// `orders` and `revenue` spread evenly over `days` consecutive days from `first`.
inline QList<ChainDailyPoint> spread(const QString &storeId, QDate first, int days, qint64 orders, qint64 revenue) {
    QList<ChainDailyPoint> out;
    for (int i = 0; i < days; ++i)
        out << ChainDailyPoint{chain_compare::ymd(first.addDays(i)), storeId, orders / days + (i < orders % days ? 1 : 0),
                               *Decimal::fromWhole(revenue / days + (i < revenue % days ? 1 : 0))};
    return out;
}

inline ChainReport report(const QList<StoreMetrics> &stores, const QList<ChainDailyPoint> &daily = {}) {
    ChainReport r;
    r.stores = stores;
    r.daily = daily;
    r.totals.name = QStringLiteral("Tổng");
    for (const StoreMetrics &m : stores) {
        r.totals.orders += m.orders;
        r.totals.revenue += m.revenue;
    }
    r.storeCount = stores.size();
    return r;
}

inline QDateTime local(int y, int m, int d, int h = 0, int min = 0) { return QDateTime(QDate(y, m, d), QTime(h, min)); }

// A finished week (Monday 2 March 2026) against the week before.
inline chain_compare::PeriodWindow pastWeek() {
    chain_compare::PeriodWindow w;
    w.from = local(2026, 3, 2);
    w.to = local(2026, 3, 9);
    w.cmpFrom = local(2026, 2, 23);
    w.cmpTo = local(2026, 3, 2);
    w.label = QStringLiteral("02/03–08/03");
    w.cmpLabel = QStringLiteral("tuần trước");
    return w;
}

}  // namespace chain_fixtures
