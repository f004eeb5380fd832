#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "core/models/chain_comparison.h"

// Whether a store's (and the chain's) change against the comparison window is real or within the
// everyday noise, measured per selling day against a band that widens with few days behind it.
namespace chain_compare {

// The first three carry no computed comparison; the chips tell them apart by this position.
enum class Verdict { insufficient, newStore, noBase, up, down, noise };

struct MetricChange {
    std::optional<double> rawPct;     // change of the totals, in percent
    std::optional<double> perDayPct;  // change of the average per selling day, in percent
    double band = 0;                  // half-width of the noise band in percent
    Verdict verdict = Verdict::noBase;
    bool operator==(const MetricChange &) const = default;
};

inline constexpr MetricChange kNoBaseChange{};

enum class ChangeDriver { volume, ticket, both };

struct StoreAnalysis {
    StoreRow row;
    int activeDays = 0;
    int prevActiveDays = 0;
    MetricChange revenue;
    std::optional<double> ordersPct;
    std::optional<double> ticketPct;
    std::optional<ChangeDriver> driver;
    bool isNewStore = false;
    bool notOpenYet = false;
    const QString &id() const { return row.id(); }
};

struct ChainTotalsAnalysis {
    QStringList excluded;  // names of the new stores the chain's change leaves out
    MetricChange orders;
    MetricChange revenue;
};

enum class InsightKind { good, warn, info };

struct ChainInsight {
    InsightKind kind = InsightKind::info;
    QString title;
    std::optional<QString> detail;
    bool operator==(const ChainInsight &) const = default;
};

inline constexpr int kMinOrdersPerSide = 15;
inline constexpr double kRevenueBandBase = 0.34;
inline constexpr double kRevenueBandFloor = 0.06;
inline constexpr double kOrdersBandBase = 0.26;
inline constexpr double kOrdersBandFloor = 0.05;
inline constexpr double kDriverDominance = 2;

MetricChange assessChange(int prevDays, int curDays, qint64 curOrders, bool hasBase, qint64 prevOrders, double cur, double base,
                          double floor, double prev, bool isNewStore = false, bool notOpenYet = false);
// An up or down that the totals do not bear out (by half the band) is noise.
Verdict confirmWithRaw(Verdict verdict, std::optional<double> rawPct, double band);

QList<StoreAnalysis> analyzeStores(const QList<StoreRow> &rows, const ChainReport &report,
                                   const std::optional<ChainReport> &previous, const PeriodWindow &window);
ChainTotalsAnalysis analyzeChainTotals(const QList<StoreAnalysis> &analyses);

}  // namespace chain_compare
