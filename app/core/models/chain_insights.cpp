/*
 * Turns the chain's rows and reports into a short list of Vietnamese sentences about what stands
 * out. buildInsights first has analyzeStores judge the stores, drops those not open yet, and then
 * runs a fixed series of rules that append to the warning, good and info lists. Cancellations and
 * discounts share rateInsight, which decides whether a share is unusual and leaves the wording to
 * the rule's build function. The lists are joined in that order and cut to a maximum, so both the
 * list a rule uses and its place in the sequence decide what survives.
 */
#include "core/models/chain_insights.h"

#include <QHash>
#include <algorithm>
#include <cmath>
#include <functional>

#include "core/clock/clock.h"
#include "core/utils/money_formatter.h"

using namespace chain_compare;

namespace chain_insights {

namespace {

// Drops the sign because the surrounding sentence already says whether the figure rose or fell; an
// absent value reads as 0.
QString p(std::optional<double> x) { return fmtPct(std::fabs(x.value_or(0))); }

// A day counts only once its closing midnight is at or before end. From 1 March to 3 March 10:00
// gives 1 and 2 March, leaving out the unfinished third. The list is capped at kMaxTrendDays.
QList<QDate> daysUpTo(QDate first, const QDateTime &end) {
    QList<QDate> out;
    for (QDate d = first; out.size() < kMaxTrendDays && !(end < localMidnight(d.addDays(1))); d = d.addDays(1)) out << d;
    return out;
}

QString capitalised(const QString &s) { return s.isEmpty() ? s : s.left(1).toUpper() + s.mid(1); }

struct Lists {
    QList<ChainInsight> warn, good, info;
};

// Builds the sentence for one store's rise or fall. With equal selling days on both sides it
// quotes the change of the totals; otherwise it quotes the change per selling day, and the detail
// then adds both day counts so the reader sees why the wording differs.
ChainInsight changeInsight(const StoreAnalysis &a, bool isUp, const QString &cmpLabel) {
    const MetricChange &r = a.revenue;
    const StoreMetrics &c = a.row.current;
    const StoreMetrics p0 = a.row.previous.value_or(StoreMetrics());
    const int d = a.activeDays, pd = a.prevActiveDays;
    const QString word = isUp ? QStringLiteral("tăng") : QStringLiteral("giảm");
    QString title = d == pd ? c.name + QStringLiteral(": doanh thu ") + word + u' ' + p(r.rawPct) + QStringLiteral(" so với ") + cmpLabel
                            : c.name + QStringLiteral(": doanh thu bình quân mỗi ngày bán ") + word + u' ' + p(r.perDayPct) +
                                  QStringLiteral(" so với ") + cmpLabel;
    // The cause is named only when both percentages and the driver are known; otherwise the title
    // goes straight to its ending.
    if (a.ordersPct && a.ticketPct && a.driver) {
        const double o = *a.ordersPct, t = *a.ticketPct;
        switch (*a.driver) {
        case ChangeDriver::both:
            title += QStringLiteral(", do số đơn (") + fmtPct(o, true) + QStringLiteral(") và giá trị mỗi đơn (") + fmtPct(t, true) +
                     QStringLiteral(") cùng thay đổi");
            break;
        case ChangeDriver::ticket:
            title += QStringLiteral(", chủ yếu do giá trị mỗi đơn ") + (t >= 0 ? QStringLiteral("tăng") : QStringLiteral("giảm")) + u' ' +
                     p(t) + QStringLiteral(" (số đơn gần như không đổi: ") + fmtPct(o, true) + u')';
            break;
        case ChangeDriver::volume:
            title += QStringLiteral(", chủ yếu do số đơn ") + (o >= 0 ? QStringLiteral("tăng") : QStringLiteral("giảm")) + u' ' + p(o) +
                     QStringLiteral(" (giá trị mỗi đơn gần như không đổi: ") + fmtPct(t, true) + u')';
            break;
        }
    }
    title += isUp ? QStringLiteral(".") : QStringLiteral(" — nên kiểm tra.");
    // A side without selling days shows 0 instead of dividing by zero.
    const double perDayNow = d > 0 ? c.revenue.toDouble() / d : 0;
    const double perDayBefore = pd > 0 ? p0.revenue.toDouble() / pd : 0;
    QString detail = QStringLiteral("Bình quân ") + fmtVnd(perDayNow) + QStringLiteral("/ngày bán (trước: ") + fmtVnd(perDayBefore) +
                     QStringLiteral("). Chỉ nêu khi vượt mức dao động bình thường ±") + fmtX(r.band) + QStringLiteral("%.");
    if (d != pd)
        detail += QStringLiteral(" Kỳ này bán %1 ngày, ").arg(d) + cmpLabel +
                  QStringLiteral(" %1 ngày — đã quy đổi theo ngày có bán.").arg(pd);
    return {isUp ? InsightKind::good : InsightKind::warn, title, detail};
}

// How a share compared: with nobody, with the other stores' pooled share, or with its own past.
enum class Against { nothing, others, ownPast };

// Describes one share to watch. parts returns nothing for a store that must not be judged, and
// otherwise a denominator above zero, since rateInsight divides by it unchecked. minRate is a
// fraction (0.05 is 5%) that a store must reach whatever the others do. multiple applies only
// against the other stores; the comparison with a store's own past has its own limits in
// rateInsight.
struct RateRule {
    std::function<std::optional<std::pair<Decimal, Decimal>>(const StoreMetrics &)> parts;  // numerator, denominator
    double minRate;
    double multiple;
    std::function<ChainInsight(const StoreRow &, double rate, Against, double other)> build;
};

// Appends an insight for each eligible store whose share is high both in itself and against a
// yardstick. With several eligible stores the yardstick is the pooled share of the others; with
// just one it is that store's own earlier share.
void rateInsight(const QList<StoreRow> &open, const RateRule &rule, QList<ChainInsight> &out) {
    QList<const StoreRow *> eligible;
    for (const StoreRow &r : open)
        if (rule.parts(r.current)) eligible << &r;
    for (const StoreRow *s : eligible) {
        const auto [num, den] = *rule.parts(s->current);
        const double rate = num.toDouble() / den.toDouble();
        if (rate < rule.minRate) continue;
        // No other store can serve as yardstick here. Without earlier figures the share is
        // reported on its own, but when earlier figures exist and fail the rule's conditions
        // nothing is said.
        if (eligible.size() == 1) {
            if (!s->previous) {
                out << rule.build(*s, rate, Against::nothing, 0);
                continue;
            }
            const auto before = rule.parts(*s->previous);
            if (!before) continue;
            const double prevRate = before->first.toDouble() / before->second.toDouble();
            // An earlier share of zero allows no ratio, so the share is reported without
            // comparison. Otherwise it must have at least doubled and grown by two percentage
            // points: 2% to 5% is reported, 3% to 5% is not.
            if (prevRate == 0) out << rule.build(*s, rate, Against::nothing, 0);
            else if (rate >= 2 * prevRate && rate - prevRate >= 0.02) out << rule.build(*s, rate, Against::ownPast, prevRate);
            continue;
        }
        // Summing parts before dividing weights stores by size, and skipping the store itself
        // keeps it from raising its own yardstick. Others with 5 of 100 and 10 of 900 pool to 15
        // of 1000, or 1.5%, where averaging their two rates would give about 3.1%.
        Decimal nums, dens;
        for (const StoreRow *o : eligible) {
            if (o == s) continue;
            const auto parts = *rule.parts(o->current);
            nums += parts.first;
            dens += parts.second;
        }
        // A pooled share of zero is passed on as Against::nothing, which keeps a build function
        // from dividing by it.
        const double pooled = Decimal() < dens ? nums.toDouble() / dens.toDouble() : 0;
        if (pooled == 0) out << rule.build(*s, rate, Against::nothing, 0);
        else if (rate >= rule.multiple * pooled) out << rule.build(*s, rate, Against::others, pooled);
    }
}

}  // namespace

QString fmtX(double x) { return fmtOneDecimal(x); }

// Stops at today's midnight or at the window's end, whichever is earlier, so the day still running
// never counts as a day without sales.
QList<QDate> fullDays(const QDateTime &from, const QDateTime &to, const QDateTime &now) {
    const QDateTime today = localMidnight(now.toLocalTime().date());
    return daysUpTo(from.toLocalTime().date(), std::min(today, to));
}

QList<ChainInsight> buildInsights(const QList<StoreRow> &rows, const ChainReport &report, const std::optional<ChainReport> &previous,
                                  const PeriodWindow &window) {
    if (rows.isEmpty()) return {};
    const QList<StoreAnalysis> analyses = analyzeStores(rows, report, previous, window);
    QHash<QString, const StoreAnalysis *> byId;
    // The map holds pointers into analyses, which therefore has to stay alive and unchanged until
    // the end. Lookups below are dereferenced without a check, so every row id must have an entry
    // here.
    for (const StoreAnalysis &a : analyses) byId.insert(a.id(), &a);
    // Later rules keep pointers to elements of this list, so nothing may be added or removed once
    // it is filled.
    QList<StoreRow> open;
    for (const StoreRow &r : rows)
        if (!byId.value(r.id())->notOpenYet) open << r;
    const QString &cmpLabel = window.cmpLabel;
    Lists lists;

    // 1. A store that fell silent.
    QSet<QString> silent;
    for (const StoreRow &r : open) {
        // At least 5 earlier orders are required, so a store that hardly sold before does not
        // raise a warning. Without a comparison report, r.previous is empty and the rule stays
        // quiet.
        if (byId.value(r.id())->isNewStore || !r.previous || r.current.orders != 0 || r.previous->orders < 5) continue;
        silent.insert(r.id());
        lists.warn << ChainInsight{InsightKind::warn,
                                   r.current.name + QStringLiteral(" chưa có đơn nào, trong khi ") + cmpLabel +
                                       QStringLiteral(" có %1 đơn.").arg(r.previous->orders),
                                   QStringLiteral("Nếu quán đang nghỉ thì bỏ qua; nếu đang mở bán, hãy kiểm tra POS/kết nối.")};
    }

    // 2. Days without orders at a store that usually sells every day.
    const QList<QDate> passed = fullDays(window.from, window.to, Clock::nowLocal());
    // When the comparison window is cut to the elapsed time, its last, incomplete day is left out,
    // just as today is left out of passed.
    const QList<QDate> before = daysUpTo(window.cmpFrom.toLocalTime().date(), window.cmpTo);
    // Two full days are needed on both sides, so this rule does not speak for a single-day period.
    if (previous && passed.size() >= 2 && before.size() >= 2) {
        for (const StoreRow &r : open) {
            // A store with no orders at all is skipped, as every passed day would be listed as
            // missing; silent stores have already had their own warning.
            if (byId.value(r.id())->isNewStore || silent.contains(r.id()) || r.current.orders == 0) continue;
            const QSet<QString> sold = activeDates(report, r.id());
            const QSet<QString> soldBefore = activeDates(previous, r.id());
            int s = 0;
            for (const QDate &d : before)
                if (soldBefore.contains(ymd(d))) ++s;
            // Only a store that sold on at least 80% of the earlier days counts as selling daily:
            // 6 of 7 days (86%) qualifies, 5 of 7 (71%) does not.
            if (double(s) / before.size() < 0.8) continue;
            QList<QDate> missing;
            for (const QDate &d : passed)
                if (!sold.contains(ymd(d))) missing << d;
            if (missing.isEmpty()) continue;
            QStringList shown;
            // The first three missing dates are spelled out in calendar order and the rest are
            // only counted: five missing days show three dates and "+2".
            for (int i = 0; i < std::min<qsizetype>(3, missing.size()); ++i) shown << dm(missing.at(i));
            QString title = r.current.name + QStringLiteral(": không có đơn ngày ") + shown.join(QStringLiteral(", "));
            if (missing.size() > 3) title += QStringLiteral(" (+%1 ngày nữa)").arg(missing.size() - 3);
            title += QStringLiteral(" — có thể nghỉ bán hoặc chưa dùng POS ngày đó.");
            // The arguments are filled in before the label is joined on, so the numbering refers
            // to this literal alone. With 7 passed days and 2 missing, the last pair reads 5/7.
            const QString detail = capitalised(cmpLabel) + QStringLiteral(" có đơn %1/%2 ngày; kỳ này %3/%4 ngày đã qua.")
                                                              .arg(s)
                                                              .arg(before.size())
                                                              .arg(passed.size() - missing.size())
                                                              .arg(passed.size());
            lists.warn << ChainInsight{InsightKind::warn, title, detail};
        }
    }

    // 3 and 4. The most significant fall and rise.
    const StoreAnalysis *rise = nullptr, *fall = nullptr;
    double riseScore = 0, fallScore = 0;
    for (const StoreAnalysis &a : analyses) {
        if (a.notOpenYet) continue;
        const Verdict v = a.revenue.verdict;
        if (v != Verdict::up && v != Verdict::down) continue;
        // Dividing by the band makes stores with different noise levels comparable: 30% against a
        // band of 20 scores 1.5 and loses to 18% against a band of 10, which scores 1.8. Equal
        // scores keep the earlier store. A rise with a zero band can still be chosen with score 0,
        // while a fall needs a band above zero.
        const double score = a.revenue.band > 0 ? std::fabs(a.revenue.perDayPct.value_or(0)) / a.revenue.band : 0;
        if (v == Verdict::up && (!rise || score > riseScore)) {
            rise = &a;
            riseScore = score;
        }
        if (v == Verdict::down && a.revenue.band > 0 && (!fall || score > fallScore)) {
            fall = &a;
            fallScore = score;
        }
    }
    if (fall) lists.warn << changeInsight(*fall, false, cmpLabel);
    if (rise) lists.good << changeInsight(*rise, true, cmpLabel);

    // 5. Cancellations.
    const RateRule voids{
        [](const StoreMetrics &m) -> std::optional<std::pair<Decimal, Decimal>> {
            // An unknown void amount makes the store ineligible instead of counting as zero, which
            // would lower the pooled share of the others. The 30-order minimum keeps one
            // cancellation at a quiet store from looking like a pattern.
            if (!m.voidAmount || m.orders < 30 || !(Decimal() < m.revenue)) return std::nullopt;
            return std::pair{*m.voidAmount, m.revenue};
        },
        0.05, 1.8,
        [&cmpLabel](const StoreRow &r, double rate, Against against, double other) {
            // The ratio is worked out only under Against::others, where rateInsight guarantees a
            // nonzero yardstick. The void amount can be dereferenced further down because build
            // runs only for stores whose parts returned a value.
            QString cmp;
            if (against == Against::others)
                cmp = QStringLiteral(", cao gấp ") + fmtX(rate / other) + QStringLiteral(" lần mức các quán khác (") + fmtPct(other * 100) + u')';
            else if (against == Against::ownPast)
                cmp = QStringLiteral(", tăng từ ") + fmtPct(other * 100) + QStringLiteral(" ở ") + cmpLabel;
            const StoreMetrics &m = r.current;
            return ChainInsight{InsightKind::warn,
                                QStringLiteral("Giá trị hủy món/bàn của ") + m.name + QStringLiteral(" bằng ") + fmtPct(rate * 100) +
                                    QStringLiteral(" doanh thu (%1 lần)").arg(m.voidCount.value_or(0)) + cmp +
                                    QStringLiteral(" — nên xem lý do hủy."),
                                QStringLiteral("Hủy ") + fmtVnd(*m.voidAmount) + QStringLiteral(" trên doanh thu ") +
                                    fmtVnd(m.revenue) + QStringLiteral(". Xem chi tiết ở báo cáo Huỷ/Duyệt của quán đó.")};
        }};
    rateInsight(open, voids, lists.warn);

    // 6. Discounts.
    const RateRule discounts{
        [](const StoreMetrics &m) -> std::optional<std::pair<Decimal, Decimal>> {
            // The presence of grossRevenue has to be tested before it is dereferenced. The share
            // is taken of gross revenue, unlike cancellations, which are measured against revenue.
            if (!m.grossRevenue || !(Decimal() < *m.grossRevenue) || m.orders < 30) return std::nullopt;
            return std::pair{m.discount, *m.grossRevenue};
        },
        0.04, 2,
        [&cmpLabel](const StoreRow &r, double rate, Against against, double other) {
            QString cmp;
            if (against == Against::others) cmp = QStringLiteral(" (các quán khác: ") + fmtPct(other * 100) + u')';
            else if (against == Against::ownPast)
                cmp = QStringLiteral(" (tăng từ ") + fmtPct(other * 100) + QStringLiteral(" ở ") + cmpLabel + u')';
            const StoreMetrics &m = r.current;
            return ChainInsight{InsightKind::warn,
                                QStringLiteral("Giảm giá của ") + m.name + QStringLiteral(" chiếm ") + fmtPct(rate * 100) +
                                    QStringLiteral(" giá trị bán") + cmp + u'.',
                                QStringLiteral("Giảm ") + fmtVnd(m.discount) + QStringLiteral(" trên giá trị bán ") +
                                    fmtVnd(*m.grossRevenue) + u'.'};
        }};
    rateInsight(open, discounts, lists.warn);

    // 7. Value per order far from the chain's.
    QList<const StoreRow *> sizeable;
    Decimal tRevenue;
    qint64 tOrders = 0;
    for (const StoreRow &r : open) {
        // Tiny stores are left out of both the ranking and the average, since a few unusual bills
        // could distort either. It also keeps the order counts used as divisors above zero.
        if (r.current.orders < kMinOrdersPerSide || !(Decimal() < r.current.revenue)) continue;
        sizeable << &r;
        tRevenue += r.current.revenue;
        tOrders += r.current.orders;
    }
    if (sizeable.size() >= 2) {
        // The average is total revenue over total orders, so busy stores weigh more. With 100
        // orders at 65,000 and 100 at 35,000 it is 50,000: the first passes the upper limit of
        // 57,500 and reads 30% higher, the second falls below 40,000 and reads 30% lower. At most
        // the top and bottom stores are mentioned.
        const double average = tRevenue.toDouble() / double(tOrders);
        auto value = [](const StoreRow *r) { return r->current.revenue.toDouble() / double(r->current.orders); };
        std::stable_sort(sizeable.begin(), sizeable.end(), [&](const StoreRow *a, const StoreRow *b) { return value(a) > value(b); });
        const StoreRow *top = sizeable.first(), *bottom = sizeable.last();
        const QString avgText = QStringLiteral("Trung bình chuỗi ") + fmtVnd(average);
        if (value(top) >= 1.15 * average)
            lists.info << ChainInsight{InsightKind::info,
                                       top->current.name + QStringLiteral(" có giá trị TB/đơn ") + fmtVnd(value(top)) +
                                           QStringLiteral(", cao hơn trung bình chuỗi ") + p((value(top) / average - 1) * 100) + u'.',
                                       avgText + QStringLiteral("/đơn (tính trên các quán có từ %1 đơn).").arg(kMinOrdersPerSide)};
        if (value(bottom) <= 0.8 * average && bottom != top)
            lists.warn << ChainInsight{InsightKind::warn,
                                       bottom->current.name + QStringLiteral(" có TB/đơn ") + fmtVnd(value(bottom)) +
                                           QStringLiteral(", thấp hơn trung bình chuỗi ") + p((1 - value(bottom) / average) * 100) +
                                           QStringLiteral(" — xem lại giá bán và cơ cấu món."),
                                       avgText + QStringLiteral("/đơn.")};
    }

    // 8. New stores.
    QList<const StoreRow *> fresh;
    // The first order's date is required because both branches below dereference it.
    for (const StoreRow &r : open)
        if (byId.value(r.id())->isNewStore && r.current.firstOrderAt) fresh << &r;
    if (fresh.size() == 1) {
        const StoreMetrics &m = fresh.first()->current;
        lists.info << ChainInsight{InsightKind::info,
                                   m.name + QStringLiteral(" mới có đơn đầu tiên từ ") + dm(m.firstOrderAt->date()) +
                                       QStringLiteral(" — chưa đủ lịch sử để so sánh với ") + cmpLabel + u'.',
                                   std::nullopt};
    } else if (fresh.size() >= 2) {
        // Dates are sorted on their own to find the earliest and latest, while names keep the row
        // order, so the two lists must not be matched by index afterwards.
        QList<QDateTime> dates;
        QStringList names;
        for (const StoreRow *r : fresh) {
            dates << *r->current.firstOrderAt;
            names << r->current.name;
        }
        std::sort(dates.begin(), dates.end());
        QString span = dm(dates.first().date());
        // Comparing the formatted text collapses first orders at different hours of one day into a
        // single date.
        if (dm(dates.last().date()) != span) span += QStringLiteral(" đến ") + dm(dates.last().date());
        lists.info << ChainInsight{InsightKind::info,
                                   names.join(QStringLiteral(", ")) + QStringLiteral(" mới bắt đầu bán (từ ") + span +
                                       QStringLiteral(") — chưa đủ lịch sử để so sánh với ") + cmpLabel + u'.',
                                   QStringLiteral("Các quán này không được tính vào mức tăng/giảm chung của chuỗi.")};
    }

    // 9. Never sold.
    for (const StoreRow &r : open)
        if (r.current.hasFirstOrderAt && !r.current.firstOrderAt && r.current.orders == 0)
            lists.info << ChainInsight{InsightKind::info, r.current.name + QStringLiteral(" chưa từng có đơn nào."),
                                       QStringLiteral("Kiểm tra quán đã bắt đầu dùng POS chưa.")};

    // 10. Spread of revenue.
    QList<StoreRow> selling;
    for (const StoreRow &r : open)
        if (r.current.orders > 0) selling << r;
    // The share is measured against the report's own total, not against the sum of the selling
    // stores.
    const Decimal total = report.totals.revenue;
    if (selling.size() >= 2 && total > 0) {
        const QList<StoreRow> ranked = sortedBy(selling, CompareMetric::revenue);
        const StoreMetrics &top = ranked.first().current;
        const double share = top.revenue.toDouble() / total.toDouble();
        // Concentration is flagged only from three selling stores up, as a large share is
        // unremarkable between two. Two stores split 80 to 20 therefore get the leader sentence
        // instead.
        if (ranked.size() >= 3 && share >= 0.7) {
            lists.info << ChainInsight{InsightKind::info,
                                       QStringLiteral("Doanh thu tập trung: ") + top.name + QStringLiteral(" chiếm ") + fmtPct(share * 100) +
                                           QStringLiteral(" cả chuỗi."),
                                       QStringLiteral("Nên theo dõi rủi ro phụ thuộc vào một quán.")};
        } else {
            const double second = ranked.at(1).current.revenue.toDouble();
            // A runner-up without revenue gives a ratio of 0, which leaves out the "times the
            // second store" clause. Revenues of 60 and 30 give 2, which passes 1.5 and is shown.
            const double ratio = second > 0 ? top.revenue.toDouble() / second : 0;
            QString title = top.name + QStringLiteral(" dẫn đầu doanh thu, chiếm ") + fmtPct(share * 100) + QStringLiteral(" cả chuỗi");
            if (ratio >= 1.5) title += QStringLiteral(", gấp ") + fmtX(ratio) + QStringLiteral(" lần quán thứ hai");
            lists.info << ChainInsight{InsightKind::info, title + u'.', std::nullopt};
        }
    }

    // Warnings come first, so truncation removes info entries before good ones and good ones
    // before warnings. Within a list, the order of the rules above decides which entries go.
    QList<ChainInsight> out = lists.warn + lists.good + lists.info;
    if (out.size() > kMaxInsights) out.resize(kMaxInsights);
    return out;
}

}  // namespace chain_insights
