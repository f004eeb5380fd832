#pragma once

#include <QColor>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

#include "core/models/chain_assessment.h"

// What the chain report's cards show, apart from how they are drawn: the compact money text, the
// change chip and its explanation, the comparison card's values and tags, and the payment mix.
namespace chain_report {

// Compact money: 1 500 000 → "1,5 tr", 12 340 → "12,3 k", 950 → "950". It takes the chart's own
// floating-point figures too (axis steps, averages), so it reads a double.
QString shortMoney(double value);

// The eight store colours; a store takes the one at its row's colour index modulo 8.
const QList<QColor> &storePalette();
QColor storeColor(int colorIndex);

enum class ChipTone { green, red, grey };
enum class ChipArrow { none, up, down, flat };
struct ChipLook {
    QString text;
    ChipArrow arrow = ChipArrow::none;
    ChipTone tone = ChipTone::grey;
    bool operator==(const ChipLook &) const = default;
};
ChipLook chipLook(const chain_compare::MetricChange &change, const QString &emptyText);

// Why a chip says what it says.
QString explain(const chain_compare::MetricChange &change, const std::optional<QString> &cmpLabel,
                std::optional<int> daysNow, std::optional<int> daysBefore);
// The chip's tooltip: the explanation, then the note when there is one.
QString chipTooltip(const chain_compare::MetricChange &change, const std::optional<QString> &cmpLabel,
                    std::optional<int> daysNow, std::optional<int> daysBefore, const std::optional<QString> &note);

// The hero cards' note of the new stores the chain's change leaves out; none for none.
std::optional<QString> excludedNote(const std::optional<QStringList> &names);

// The metric comparison card.
QString metricLabel(chain_compare::CompareMetric metric);
double rowValue(const chain_compare::StoreRow &row, chain_compare::CompareMetric metric);
double chainAverage(const ChainReport &report, chain_compare::CompareMetric metric);
QString fmtValue(chain_compare::CompareMetric metric, double value);
// "Cao nhất", "Thấp nhất", "Mới mở" or none, for each of the rows sorted by the metric.
QList<std::optional<QString>> tagsFor(const QList<chain_compare::StoreRow> &sorted, chain_compare::CompareMetric metric,
                                      const QSet<QString> &newStoreIds);

// One store's payments: cash, transfer, card and the rest (wallet and others), the rest counted
// only above 0.5 % of the revenue.
struct PaymentSegment {
    int kind = 0;          // 0 cash, 1 transfer, 2 card, 3 other
    Decimal amount;
    int weight = 1;        // share of the bar in thousandths, at least 1
    std::optional<QString> label;  // "43%" from 14 % of the paid total
    bool operator==(const PaymentSegment &) const = default;
};
struct PaymentMix {
    double other = 0;
    double paid = 0;
    QList<PaymentSegment> segments;  // empty when nothing was paid
};
PaymentMix paymentMix(const StoreMetrics &m);

}  // namespace chain_report
