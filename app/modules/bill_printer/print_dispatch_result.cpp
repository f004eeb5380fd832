/*
 * Collects one print result per station and judges whether the job went through, for the cashier
 * alone or for all recorded stations.
 */
#include "modules/bill_printer/print_dispatch_result.h"

#include <algorithm>

namespace {

// A station with nothing to print counts as done; failed and notConfigured do not.
bool done(StationPrintStatus s) { return s == StationPrintStatus::success || s == StationPrintStatus::skippedNoItems; }

}  // namespace

QString toText(StationPrintStatus status) {
    switch (status) {
    case StationPrintStatus::success: return QStringLiteral("StationPrintStatus.success");
    case StationPrintStatus::failed: return QStringLiteral("StationPrintStatus.failed");
    case StationPrintStatus::notConfigured: return QStringLiteral("StationPrintStatus.notConfigured");
    case StationPrintStatus::skippedNoItems: return QStringLiteral("StationPrintStatus.skippedNoItems");
    }
    return {};
}

PrintDispatchResult::PrintDispatchResult(QList<std::pair<QString, StationPrintResult>> results) {
    for (auto &[station, result] : results) insert(station, std::move(result));
}

// A station already present keeps its place and takes the new result, so with duplicates the last
// one wins.
void PrintDispatchResult::insert(const QString &station, StationPrintResult result) {
    for (auto &entry : m_results) {
        if (entry.first == station) {
            entry.second = std::move(result);
            return;
        }
    }
    m_results.append({station, std::move(result)});
}

std::optional<StationPrintResult> PrintDispatchResult::value(const QString &station) const {
    for (const auto &entry : m_results)
        if (entry.first == station) return entry.second;
    return std::nullopt;
}

bool PrintDispatchResult::isStationSuccess() const {
    const std::optional<StationPrintResult> cashier = value(QStringLiteral("cashier"));
    // No cashier entry counts as not done.
    return cashier && done(cashier->status);
}

bool PrintDispatchResult::isOverallSuccess() const {
    // all_of is true for an empty list, so without the first test a dispatch with no results would
    // count as a success.
    return !m_results.isEmpty() &&
           std::all_of(m_results.begin(), m_results.end(), [](const auto &e) { return done(e.second.status); });
}
