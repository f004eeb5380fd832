/*
 * Turns the chain report's figures into display values: short money texts, chip looks and
 * explanations, row tags and payment segments. The functions keep no state and build no widgets.
 * chipLook() and chipTooltip() read the same MetricChange, so a chip and its explanation agree on
 * the verdict, while tagsFor() relies on rows already sorted from largest to smallest.
 */
#include "screens/chain_report_parts.h"

#include <cmath>

#include "core/theme/palette.h"
#include "core/utils/money_formatter.h"

using namespace chain_compare;

namespace chain_report {

namespace {

QString oneDecimal(double x) { return fmtOneDecimal(x); }

}  // namespace

QString shortMoney(double x) {
    const double a = std::fabs(x);
    double s = 0;
    QString suffix;
    if (a >= 1e9) {
        s = x / 1e9;
        suffix = QStringLiteral(" tỷ");
    } else if (a >= 1e6) {
        s = x / 1e6;
        suffix = QStringLiteral(" tr");
    } else if (a >= 1e3) {
        s = x / 1e3;
        suffix = QStringLiteral(" k");
    } else {
        return QString::number(x, 'f', 0);
    }
    // One decimal is kept only below 100 units and only when it says something: 2 000 000 gives 2
    // and reads "2 tr", 123 456 gives 123.456 and reads "123 k". The small tolerance absorbs the
    // division's floating-point error.
    const bool whole = std::fabs(s - std::round(s)) < 1e-9;
    const QString digits = std::fabs(s) >= 100 || whole ? QString::number(s, 'f', 0) : oneDecimal(s);
    return digits + suffix;
}

const QList<QColor> &storePalette() {
    static const QList<QColor> palette{Palette::chainStore1, Palette::chainStore2, Palette::chainStore3, Palette::chainStore4,
                                       Palette::chainStore5, Palette::chainStore6, Palette::chainStore7, Palette::chainStore8};
    return palette;
}

QColor storeColor(int colorIndex) {
    const QList<QColor> &p = storePalette();
    // In C++ the remainder of a negative number is negative, so the size is added before a second
    // modulo: index -1 gives -1, then 7, the last colour.
    return p.at(((colorIndex % p.size()) + p.size()) % p.size());
}

ChipLook chipLook(const MetricChange &change, const QString &emptyText) {
    switch (change.verdict) {
    case Verdict::noBase: return {emptyText, ChipArrow::none, ChipTone::grey};
    case Verdict::newStore: return {QStringLiteral("Quán mới"), ChipArrow::none, ChipTone::grey};
    case Verdict::insufficient: return {QStringLiteral("Ít dữ liệu"), ChipArrow::none, ChipTone::grey};
    case Verdict::up:
    case Verdict::down:
    case Verdict::noise: break;
    }
    const double raw = change.rawPct.value_or(0);
    // The arrow follows the raw change and the tone follows the verdict, so a rise of 3 judged as
    // noise has an up arrow in grey. Changes smaller than 0.05 either way count as flat.
    const ChipArrow arrow = raw > 0 && raw >= 0.05 ? ChipArrow::up : raw < 0 && -raw >= 0.05 ? ChipArrow::down : ChipArrow::flat;
    const ChipTone tone = change.verdict == Verdict::up ? ChipTone::green : change.verdict == Verdict::down ? ChipTone::red : ChipTone::grey;
    return {fmtPct(raw), arrow, tone};
}

QString explain(const MetricChange &change, const std::optional<QString> &cmpLabel, std::optional<int> daysNow,
                std::optional<int> daysBefore) {
    const QString l = cmpLabel.value_or(QStringLiteral("kỳ trước"));
    const QString band = oneDecimal(change.band);
    QString text;
    switch (change.verdict) {
    case Verdict::insufficient:
        // arg() binds to the last literal alone, so a "%1" inside the label would stay plain text.
        return QStringLiteral("Chưa đủ số đơn để so sánh với ") + l + QStringLiteral(" (cần từ %1 đơn mỗi bên).").arg(kMinOrdersPerSide);
    case Verdict::newStore: return QStringLiteral("Quán mới bắt đầu bán, chưa đủ lịch sử để so sánh với ") + l + u'.';
    case Verdict::noBase: return QStringLiteral("Không có số liệu ") + l + QStringLiteral(" để so sánh.");
    case Verdict::noise:
        text = QStringLiteral("Nằm trong mức dao động bình thường (±") + band + QStringLiteral("%) so với ") + l + u'.';
        break;
    case Verdict::up:
    case Verdict::down:
        text = (change.verdict == Verdict::up ? QStringLiteral("Tăng") : QStringLiteral("Giảm")) +
               QStringLiteral(" vượt mức dao động bình thường (±") + band + QStringLiteral("%) so với ") + l + u'.';
        break;
    }
    // Reached by noise, up and down only, as the other verdicts have returned. The per-day
    // sentence is added when it differs from the raw change by at least 1: raw 10 with per-day
    // 10.5 adds nothing, raw 10 with per-day 25 does.
    if (change.perDayPct && change.rawPct && std::fabs(*change.perDayPct - *change.rawPct) >= 1) {
        text += QStringLiteral(" Bình quân mỗi ngày có bán: ") + fmtPct(*change.perDayPct, true);
        if (daysNow && daysBefore)
            text += QStringLiteral(" (kỳ này %1 ngày bán, ").arg(*daysNow) + l + QStringLiteral(" %1 ngày).").arg(*daysBefore);
    }
    return text;
}

QString chipTooltip(const MetricChange &change, const std::optional<QString> &cmpLabel, std::optional<int> daysNow,
                    std::optional<int> daysBefore, const std::optional<QString> &note) {
    QString text = explain(change, cmpLabel, daysNow, daysBefore);
    if (note) text += u' ' + *note;
    return text;
}

std::optional<QString> excludedNote(const std::optional<QStringList> &names) {
    if (!names || names->isEmpty()) return std::nullopt;
    return QStringLiteral("Chưa tính quán mới (chưa đủ lịch sử để so sánh): ") + names->join(QStringLiteral(", ")) + u'.';
}

QString metricLabel(CompareMetric metric) {
    switch (metric) {
    case CompareMetric::revenue: return QStringLiteral("Doanh thu");
    case CompareMetric::orders: return QStringLiteral("Số đơn");
    case CompareMetric::avgOrder: return QStringLiteral("TB/đơn");
    case CompareMetric::discount: return QStringLiteral("Giảm giá");
    }
    return {};
}

double rowValue(const StoreRow &row, CompareMetric metric) { return metricValue(row.current, metric).toDouble(); }

double chainAverage(const ChainReport &report, CompareMetric metric) {
    const qsizetype n = report.stores.size();
    if (n == 0) return 0;
    const Decimal total = metricValue(report.totals, metric);
    // The totals' average order value is used as it stands; the other metrics are sums and are
    // spread over the stores, so 90 orders in 3 stores give 30.
    return metric == CompareMetric::avgOrder ? total.toDouble() : total.toDouble() / double(n);
}

QString fmtValue(CompareMetric metric, double value) {
    if (metric != CompareMetric::orders) return fmtVnd(value);
    // Whole order counts show no decimal; a chain average such as 90 orders over 4 stores, 22.5,
    // keeps one.
    if (value == std::trunc(value)) return QString::number(value, 'f', 0);
    return oneDecimal(value);
}

QList<std::optional<QString>> tagsFor(const QList<StoreRow> &sorted, CompareMetric metric, const QSet<QString> &newStoreIds) {
    QList<qsizetype> eligible;
    for (qsizetype i = 0; i < sorted.size(); ++i)
        if (!newStoreIds.contains(sorted.at(i).id())) eligible << i;
    // The size test comes first because first() and last() need a non-empty list. A top value of
    // zero or a tie between both ends marks nothing. With sorted values 50, 30, 20 and the first
    // store new, 30 becomes the highest and 20 the lowest.
    const bool mark = metric != CompareMetric::discount && eligible.size() >= 2 &&
                      metricValue(sorted.at(eligible.first()).current, metric) > Decimal() &&
                      metricValue(sorted.at(eligible.last()).current, metric) < metricValue(sorted.at(eligible.first()).current, metric);
    QList<std::optional<QString>> tags(sorted.size());
    for (qsizetype i = 0; i < sorted.size(); ++i) {
        if (newStoreIds.contains(sorted.at(i).id())) tags[i] = QStringLiteral("Mới mở");
        else if (mark && i == eligible.first()) tags[i] = QStringLiteral("Cao nhất");
        else if (mark && i == eligible.last()) tags[i] = QStringLiteral("Thấp nhất");
    }
    return tags;
}

PaymentMix paymentMix(const StoreMetrics &m) {
    const double revenue = m.revenue.toDouble();
    PaymentMix mix;
    const Decimal rest = m.revenue - m.cashRevenue - m.transferRevenue - m.cardRevenue;
    // With revenue of 1 000 000, a remainder of 4 000 is dropped and one of 6 000 is counted. A
    // dropped remainder is left out of `paid` too, so the shares still add up to the whole.
    const bool restCounted = rest.toDouble() > 0.005 * revenue;
    mix.other = restCounted ? rest.toDouble() : 0;
    mix.paid = (m.cashRevenue + m.transferRevenue + m.cardRevenue).toDouble() + mix.other;
    if (!(mix.paid > 0)) return mix;
    // The position in this array becomes the segment's kind, which the drawing code maps to a
    // colour, so the order is fixed.
    const Decimal parts[4] = {m.cashRevenue, m.transferRevenue, m.cardRevenue, restCounted ? rest : Decimal()};
    for (int k = 0; k < 4; ++k) {
        const double part = parts[k].toDouble();
        if (!(part > 0)) continue;
        const double share = part / mix.paid;
        PaymentSegment s;
        s.kind = k;
        s.amount = parts[k];
        // A share of 0.0002 would round to 0 and vanish, so it is raised to 1. The weights
        // therefore need not add up to 1000, and a reader has to divide by their sum.
        s.weight = std::max(1, int(std::round(share * 1000)));
        if (share >= 0.14) s.label = QString::number(std::llround(share * 100)) + u'%';
        mix.segments << s;
    }
    return mix;
}

}  // namespace chain_report
