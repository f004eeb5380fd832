/*
 * Judges how revenue and orders changed between two periods, per store and for the whole chain,
 * and whether a change stands out from ordinary variation. analyzeStores classifies each store,
 * assesses both metrics and splits a real revenue change into order volume and ticket size.
 * analyzeChainTotals takes that result, leaves out stores that cannot be compared, and sends the
 * combined per-day rates through the same assessChange.
 */
#include "core/models/chain_assessment.h"

#include <algorithm>
#include <cmath>

namespace chain_compare {

// Mind the argument order: days come previous first, orders and amounts current first.
// Neighbouring numbers convert silently, so a swap still compiles. The early returns also depend
// on their order.
MetricChange assessChange(int prevDays, int curDays, qint64 curOrders, bool hasBase, qint64 prevOrders, double cur, double base,
                          double floor, double prev, bool isNewStore, bool notOpenYet) {
    if (!hasBase || notOpenYet) return kNoBaseChange;
    const std::optional<double> rawPct = prev > 0 ? std::optional<double>((cur - prev) / prev * 100) : std::nullopt;
    // Tested before the empty-base check, since a new store often has no previous orders and would
    // otherwise be reported as having no base.
    if (isNewStore) return {rawPct, std::nullopt, 0, Verdict::newStore};
    if (prevOrders == 0 || !(prev > 0)) return kNoBaseChange;
    // A store that stopped selling is down without a band test. This must precede the
    // minimum-orders check, which would call it insufficient.
    if (curOrders == 0 && prevOrders >= kMinOrdersPerSide) return {-100.0, -100.0, 0, Verdict::down};
    // The day checks also protect the divisions below from zero.
    if (curOrders < kMinOrdersPerSide || prevOrders < kMinOrdersPerSide || curDays < 1 || prevDays < 1)
        return {rawPct, std::nullopt, 0, Verdict::insufficient};
    // Fewer selling days widen the band: one day on each side gives the full base, seven on each
    // side gives base times sqrt(1/7), about 0.38 of it. The floor stops long periods from
    // shrinking it further.
    const double band = std::max(floor, base * std::sqrt((1.0 / curDays + 1.0 / prevDays) / 2));
    // 700 over 7 days against 600 over 5 is 100 against 120 a day, so -16.7 % here although the
    // raw change is +16.7 %.
    const double perDay = ((cur / curDays) / (prev / prevDays) - 1) * 100;
    const double bandPct = band * 100;
    const Verdict verdict = perDay >= bandPct ? Verdict::up : perDay <= -bandPct ? Verdict::down : Verdict::noise;
    return {rawPct, perDay, bandPct, confirmWithRaw(verdict, rawPct, bandPct)};
}

// The raw change must reach at least half the band in the same direction. With a band of 10, up
// needs a raw change of 5 or more and down needs -5 or less, so a result produced only by
// differing day counts becomes noise.
Verdict confirmWithRaw(Verdict verdict, std::optional<double> rawPct, double band) {
    if (verdict != Verdict::up && verdict != Verdict::down) return verdict;
    if (!rawPct) return Verdict::noise;
    if (verdict == Verdict::up && *rawPct < band / 2) return Verdict::noise;
    if (verdict == Verdict::down && *rawPct > -band / 2) return Verdict::noise;
    return verdict;
}

QList<StoreAnalysis> analyzeStores(const QList<StoreRow> &rows, const ChainReport &report,
                                   const std::optional<ChainReport> &previous, const PeriodWindow &window) {
    const std::optional<ChainReport> current = report;
    QList<StoreAnalysis> out;
    for (const StoreRow &row : rows) {
        const StoreMetrics &c = row.current;
        StoreAnalysis a;
        a.row = row;
        // The window end is exclusive: a first order exactly at window.to means not open yet.
        // Without a first order date both flags stay false.
        a.notOpenYet = c.firstOrderAt && !(*c.firstOrderAt < window.to);
        // A first order exactly at cmpFrom counts as an established store; a later one means the
        // comparison period was not fully covered.
        a.isNewStore = c.firstOrderAt && *c.firstOrderAt > window.cmpFrom && !a.notOpenYet;
        a.activeDays = int(activeDates(current, c.storeId).size());
        a.prevActiveDays = int(activeDates(previous, c.storeId).size());
        const bool hasBase = row.previous.has_value();
        const qint64 prevOrders = hasBase ? row.previous->orders : 0;
        const double prevRevenue = hasBase ? row.previous->revenue.toDouble() : 0;
        a.revenue = assessChange(a.prevActiveDays, a.activeDays, c.orders, hasBase, prevOrders, c.revenue.toDouble(), kRevenueBandBase,
                                 kRevenueBandFloor, prevRevenue, a.isNewStore, a.notOpenYet);
        const MetricChange orders = assessChange(a.prevActiveDays, a.activeDays, c.orders, hasBase, prevOrders, double(c.orders),
                                                 kOrdersBandBase, kOrdersBandFloor, double(prevOrders), a.isNewStore, a.notOpenYet);
        const bool real = a.revenue.verdict == Verdict::up || a.revenue.verdict == Verdict::down;
        if (real && a.revenue.perDayPct && orders.perDayPct) {
            const double o = *orders.perDayPct;
            // Revenue is orders times average ticket, so the growth factors divide: revenue +32 %
            // with orders +10 % gives 1.32 / 1.10, a ticket change of +20 %.
            const double t = ((1 + *a.revenue.perDayPct / 100) / (1 + o / 100) - 1) * 100;
            a.ordersPct = o;
            a.ticketPct = t;
            // Sizes are compared without sign; when neither part dominates the other, the change
            // is put down to both.
            a.driver = std::fabs(o) >= kDriverDominance * std::fabs(t)   ? ChangeDriver::volume
                       : std::fabs(t) >= kDriverDominance * std::fabs(o) ? ChangeDriver::ticket
                                                                         : ChangeDriver::both;
        }
        out << a;
    }
    return out;
}

namespace {

// The revenue-weighted mean of the day counts, rounded, at least 1; 0 without revenue.
int weightedDays(const QList<std::pair<int, Decimal>> &daysAndRevenue) {
    Decimal sum;
    double weighted = 0;
    for (const auto &[days, revenue] : daysAndRevenue) {
        // Stores without selling days are left out of both sums, so their revenue does not pull
        // the mean down. For example, 7 days at 300 and 3 days at 100 give 2400 / 400 = 6.
        if (days <= 0) continue;
        sum += revenue;
        weighted += double(days) * revenue.toDouble();
    }
    if (!(Decimal() < sum)) return 0;
    return std::max(1, int(std::round(weighted / sum.toDouble())));
}

}  // namespace

ChainTotalsAnalysis analyzeChainTotals(const QList<StoreAnalysis> &analyses) {
    ChainTotalsAnalysis result;
    // Points into `analyses`, so the pool is valid only during this call.
    QList<const StoreAnalysis *> pool;
    for (const StoreAnalysis &a : analyses) {
        // Only new stores are named as excluded; those skipped below for other reasons are not
        // listed.
        if (a.isNewStore && !a.notOpenYet) result.excluded << a.row.current.name;
        if (!a.row.previous || a.isNewStore || a.notOpenYet) continue;
        // Current orders but no selling day in the comparison window: nothing to weigh it by.
        if (a.prevActiveDays == 0 && a.row.current.orders != 0) continue;
        // A store that sold before and has no orders now stays in, so its loss counts in the chain
        // totals.
        pool << &a;
    }
    if (pool.isEmpty()) {
        result.orders = kNoBaseChange;
        result.revenue = kNoBaseChange;
        return result;
    }

    qint64 curOrders = 0, prevOrders = 0;
    Decimal curRevenue, prevRevenue;
    double curRevPerDay = 0, prevRevPerDay = 0, curOrdPerDay = 0, prevOrdPerDay = 0;
    QList<std::pair<int, Decimal>> curWeights, prevWeights;
    for (const StoreAnalysis *a : pool) {
        const StoreMetrics &c = a->row.current;
        const StoreMetrics &p = *a->row.previous;
        curOrders += c.orders;
        prevOrders += p.orders;
        curRevenue += c.revenue;
        prevRevenue += p.revenue;
        // Each store is divided by its own selling days before summing, so one that was closed for
        // some days still adds its full daily rate.
        if (a->activeDays >= 1) {
            curRevPerDay += c.revenue.toDouble() / a->activeDays;
            curOrdPerDay += double(c.orders) / a->activeDays;
        }
        if (a->prevActiveDays >= 1) {
            prevRevPerDay += p.revenue.toDouble() / a->prevActiveDays;
            prevOrdPerDay += double(p.orders) / a->prevActiveDays;
        }
        curWeights.append({a->activeDays, c.revenue});
        prevWeights.append({a->prevActiveDays, p.revenue});
    }
    const int curDays = weightedDays(curWeights);
    const int prevDays = weightedDays(prevWeights);

    auto one = [&](double curTotal, double prevTotal, double curPerDay, double prevPerDay, double base, double floor) {
        // assessChange divides by the same day counts again, so the per-day change is the ratio of
        // the summed rates: 150 a day against 120 gives +25 %. The weighted days mainly set the
        // band width.
        const MetricChange assessed =
            assessChange(prevDays, curDays, curOrders, true, prevOrders, curPerDay * curDays, base, floor, prevPerDay * prevDays);
        const std::optional<double> raw =
            prevTotal > 0 ? std::optional<double>((curTotal - prevTotal) / prevTotal * 100) : std::nullopt;
        // The raw change inside `assessed` comes from scaled rates, so it is replaced by the one
        // from real totals and the verdict is confirmed against that.
        return MetricChange{raw, assessed.perDayPct, assessed.band, confirmWithRaw(assessed.verdict, raw, assessed.band)};
    };
    result.revenue = one(curRevenue.toDouble(), prevRevenue.toDouble(), curRevPerDay, prevRevPerDay, kRevenueBandBase, kRevenueBandFloor);
    result.orders = one(double(curOrders), double(prevOrders), curOrdPerDay, prevOrdPerDay, kOrdersBandBase, kOrdersBandFloor);
    return result;
}

}  // namespace chain_compare
