#pragma once

#include <QList>
#include <optional>

#include "core/models/chain_assessment.h"

// The chain report's short observations for the owner, at most six: warnings first, then the
// good news, then information. Fixed rules and texts; they only read.
namespace chain_insights {

inline constexpr int kMaxInsights = 6;

QList<chain_compare::ChainInsight> buildInsights(const QList<chain_compare::StoreRow> &rows, const ChainReport &report,
                                                 const std::optional<ChainReport> &previous,
                                                 const chain_compare::PeriodWindow &window);

// The local days of [from, to) that have fully passed by `now`, at most 62.
QList<QDate> fullDays(const QDateTime &from, const QDateTime &to, const QDateTime &now);

// A real with one decimal and a decimal comma: 2.57 → "2,6".
QString fmtX(double x);

}  // namespace chain_insights
