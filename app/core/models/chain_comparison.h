#pragma once

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

#include "core/models/chain_records.h"
#include "core/utils/chain_compare.h"

// The chain report's periods and the pairing of each store with its comparison figures. Pure
// functions of their inputs and of the project clock.
namespace chain_compare {

enum class ChainPeriod { day, week, month };

struct PeriodWindow {
    QDateTime from;      // local midnight
    QDateTime to;        // exclusive; the running period's end lies ahead
    QString label;
    QDateTime cmpFrom;   // local midnight
    QDateTime cmpTo;     // exclusive; cut to the elapsed time when `partial`
    bool partial = false;
    QString cmpLabel;    // lower case, used inside sentences
    bool operator==(const PeriodWindow &) const = default;
};

enum class CompareMetric { revenue, orders, avgOrder, discount };

// The metric of a store's figures; the average as the server sent it.
Decimal metricValue(const StoreMetrics &m, CompareMetric metric);

struct StoreRow {
    StoreMetrics current;
    std::optional<StoreMetrics> previous;  // none without a comparison report
    int colorIndex = 0;                    // position by name, the store's colour everywhere
    const QString &id() const { return current.storeId; }
    bool operator==(const StoreRow &) const = default;
};

struct DailyTrend {
    QStringList days;                      // consecutive local days, at most 62
    QHash<QString, QList<double>> series;  // store id → revenue per day, aligned with `days`
    double maxValue() const;
    bool operator==(const DailyTrend &) const = default;
};

inline constexpr int kMaxTrendDays = 62;

// The window of the period `offset` periods before the running one (a positive offset is 0).
PeriodWindow windowFor(ChainPeriod period, int offset);

QList<StoreRow> buildRows(const ChainReport &report, const std::optional<ChainReport> &previous);
// Largest first; equal values by name (code units).
QList<StoreRow> sortedBy(QList<StoreRow> rows, CompareMetric metric);
DailyTrend buildDailyTrend(const ChainReport &report, const QDateTime &from, const QDateTime &to, const QDateTime &now);

// Days on which the store sold something (orders or revenue above 0); empty without a report.
QSet<QString> activeDates(const std::optional<ChainReport> &report, const QString &storeId);

QString ymd(QDate date);
QString dm(QDate date);
QDateTime mondayOf(const QDateTime &date);
QDateTime localMidnight(QDate date);

}  // namespace chain_compare
