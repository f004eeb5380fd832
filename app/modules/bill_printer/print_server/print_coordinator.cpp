/*
 * Prints receipts and kitchen tickets through a transport while keeping two records of what must
 * not come out again: task keys stored in the cache once printed, and the in-memory set of keys
 * being printed now. A receipt has one key, a ticket one key per station. Each job looks in the
 * cache first, then reserves its keys, awaits the transport and marks what succeeded. A guard in
 * the coroutine frame gives the reservation back, so a failed station can be tried again.
 */
#include "modules/bill_printer/print_server/print_coordinator.h"

#include "core/clock/clock.h"
#include "modules/bill_printer/print_server/print_cache.h"
#include "modules/bill_printer/providers/printer_settings_provider.h"

QCoro::Task<PrintDispatchResult> SystemPrintTransport::printBill(BillData bill, StationPrintersState state,
                                                                 PrintBillOptions options) {
    co_return co_await StationPrinterDispatcher::printBill(m_outputs, std::move(bill), std::move(state),
                                                           std::move(options));
}

namespace {

PrintDispatchResult single(const QString &station, StationPrintStatus status, std::optional<QString> message = {}) {
    PrintDispatchResult r;
    r.insert(station, StationPrintResult{station, status, std::move(message)});
    return r;
}

bool stationDone(StationPrintStatus s) {
    // A station with nothing to print is finished too; otherwise its ticket would stay open with
    // no work left.
    return s == StationPrintStatus::success || s == StationPrintStatus::skippedNoItems;
}

// Removes the keys when the call ends, however it ends.
struct InFlightGuard {
    QSet<QString> &set;
    QSet<QString> keys;
    ~InFlightGuard() {
        // Removes just the keys this call reserved, so the reservations of other running calls
        // stay.
        for (const QString &k : keys) set.remove(k);
    }
};

}  // namespace

PrintDispatchResult PrintCoordinator::alreadyPrintedReceipt() {
    return single(QStringLiteral("cashier"), StationPrintStatus::skippedNoItems);
}
PrintDispatchResult PrintCoordinator::inFlightReceipt() {
    return single(QStringLiteral("cashier"), StationPrintStatus::failed, QStringLiteral("Phiếu này đang được in ở luồng khác"));
}
PrintDispatchResult PrintCoordinator::nothingLeftTicket() {
    return single(QStringLiteral("all"), StationPrintStatus::skippedNoItems);
}

QCoro::Task<PrintDispatchResult> PrintCoordinator::processOrderData(BillData bill, QString id,
                                                                    StationPrintersState profile) {
    // The printed order ids come first: work already done costs one lookup.
    if (m_cache->isOrderPrinted(id)) co_return alreadyPrintedReceipt();
    const QString key = id + QStringLiteral(":cashier");
    if (m_cache->isTaskKeyPrinted(key)) co_return alreadyPrintedReceipt();
    if (m_inFlight.contains(key)) co_return inFlightReceipt();
    // No co_await stands between the lookup and this insert, so no other task on the thread can
    // reserve the same key in between.
    m_inFlight.insert(key);
    const std::shared_ptr<SharedPreferencesPrintCache> cache = m_cache;
    InFlightGuard guard{m_inFlight, {key}};
    PrintBillOptions options;
    options.onlyReceipt = true;
    const PrintDispatchResult result = co_await m_transport->printBill(std::move(bill), std::move(profile), options);
    if (result.isStationSuccess()) {
        // The task key is written first: if the second write never happens, the key lookup above
        // still stops a repeat.
        co_await cache->markTaskKeyPrinted(key);
        co_await cache->markOrderPrinted(id);
    }
    co_return result;
}

QCoro::Task<PrintDispatchResult> PrintCoordinator::processTicketData(QList<BillItem> lines, QString staffName,
                                                                     QString orderNumber, StationPrintersState profile,
                                                                     QString tableLabel, QString ticketId,
                                                                     QSet<QString> skipStations) {
    const StationPrintersState effective = StationPrinterDispatcher::effectiveSettings(profile);
    if (m_cache->isTicketPrinted(ticketId)) co_return nothingLeftTicket();
    const auto keyOf = [&ticketId](const QString &station) { return ticketId + QLatin1Char(':') + station; };
    // A station counts as done if the caller excluded it or its key, such as "T1:bar" for ticket
    // T1, is already in the cache.
    const auto done = [&](const QString &station) {
        return skipStations.contains(station) || m_cache->isTaskKeyPrinted(keyOf(station));
    };

    QList<BillItem> remaining;
    for (const BillItem &line : lines)
        if (!done(line.stationCode)) remaining.append(line);
    // Labels have a key of their own, so they can be pending when the lines' stations are all
    // done.
    const bool labelsPending = effective.barLabel.enabled && !done(QStringLiteral("barLabel"));
    if (remaining.isEmpty() && !labelsPending) {
        co_await m_cache->markTicketPrinted(ticketId);
        co_return nothingLeftTicket();
    }
    // With only labels pending, no line is left over, yet the job still needs content, so it gets
    // the full list. Example: "nong" and "bar" are printed, "barLabel" is not: all lines go along
    // and the skip codes below hold back the two finished stations.
    const QList<BillItem> toPrint = remaining.isEmpty() ? lines : remaining;

    QSet<QString> collected;
    for (const BillItem &line : toPrint) {
        if (done(line.stationCode)) continue;
        const QString key = keyOf(line.stationCode);
        // One busy station refuses the whole ticket. Nothing has been reserved yet, so there is
        // nothing to undo.
        if (m_inFlight.contains(key))
            co_return single(line.stationCode, StationPrintStatus::failed,
                             QStringLiteral("Phiếu ") + key + QStringLiteral(" đang được in ở luồng khác"));
        collected.insert(key);
    }
    if (labelsPending) {
        const QString key = keyOf(QStringLiteral("barLabel"));
        if (m_inFlight.contains(key))
            co_return single(QStringLiteral("barLabel"), StationPrintStatus::failed,
                             QStringLiteral("Tem ly đang được in ở luồng khác"));
        collected.insert(key);
    }
    // Reserved in one step before the first await, after every key was found free.
    m_inFlight.unite(collected);
    const std::shared_ptr<SharedPreferencesPrintCache> cache = m_cache;
    InFlightGuard guard{m_inFlight, collected};

    PrintBillOptions options;
    options.onlyKitchen = true;
    for (const QString &station : {QStringLiteral("nong"), QStringLiteral("bar"), QStringLiteral("barLabel")})
        if (done(station)) options.skipStationCodes.insert(station);
    // Adds excluded codes outside the three fixed ones as well.
    options.skipStationCodes.unite(skipStations);

    BillData job;
    job.shopName = QStringLiteral("MELVORA POS");
    job.orderNumber = orderNumber;
    job.createdAt = Clock::nowLocal();
    job.tableLabel = tableLabel;
    job.items = toPrint;
    job.billType = BillType::kitchen;
    job.staffName = staffName;
    PrintDispatchResult result = co_await m_transport->printBill(std::move(job), effective, options);

    // Stations another device prints count as done, so the ticket can be closed here.
    for (const QString &station : skipStations)
        if (!result.value(station)) result.insert(station, StationPrintResult{station, StationPrintStatus::skippedNoItems, {}});
    for (const auto &[station, entry] : result.results()) {
        // Failed stations get no key, so the next call prints those alone. Stations left to
        // another device are not recorded under this device's keys.
        if (!stationDone(entry.status) || skipStations.contains(station)) continue;
        const QString key = keyOf(station);
        co_await cache->markTaskKeyPrinted(key);
    }
    if (result.isOverallSuccess()) co_await cache->markTicketPrinted(ticketId);
    co_return result;
}
