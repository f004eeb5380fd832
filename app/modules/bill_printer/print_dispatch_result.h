#pragma once

#include <QList>
#include <QString>
#include <optional>
#include <utility>

enum class StationPrintStatus {
    success,         // handed to the printer, which reported success
    failed,          // configured and tried, printing failed (with a message)
    notConfigured,   // lines (or the receipt) but no enabled printer
    skippedNoItems,  // nothing to print, or the caller asked to skip
};
QString toText(StationPrintStatus status);  // "StationPrintStatus.notConfigured"

struct StationPrintResult {
    QString station;  // "cashier", "nong", "bar", "barLabel" or a further station code
    StationPrintStatus status = StationPrintStatus::skippedNoItems;
    std::optional<QString> message;

    bool operator==(const StationPrintResult &) const = default;
};

// One result per station, in the order the stations ran.
class PrintDispatchResult {
public:
    PrintDispatchResult() = default;
    explicit PrintDispatchResult(QList<std::pair<QString, StationPrintResult>> results);

    // A key already present keeps its place.
    void insert(const QString &station, StationPrintResult result);
    const QList<std::pair<QString, StationPrintResult>> &results() const { return m_results; }
    std::optional<StationPrintResult> value(const QString &station) const;

    // The receipt is done: the "cashier" entry printed or had nothing to print.
    bool isStationSuccess() const;
    // Something ran and every station printed or had nothing to print.
    bool isOverallSuccess() const;

    bool operator==(const PrintDispatchResult &) const = default;

private:
    QList<std::pair<QString, StationPrintResult>> m_results;
};
