#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "modules/bill_printer/bill_data.h"
#include "modules/bill_printer/print_dispatch_result.h"
#include "modules/bill_printer/station_printer_dispatcher.h"

class SharedPreferencesPrintCache;
struct PrintOutputs;
struct StationPrintersState;

// Where the coordinator's jobs go.
class PrintTransport {
public:
    virtual ~PrintTransport() = default;
    virtual QCoro::Task<PrintDispatchResult> printBill(BillData bill, StationPrintersState state,
                                                       PrintBillOptions options) = 0;
};

// The store's printers, through the one dispatcher.
class SystemPrintTransport : public PrintTransport {
public:
    explicit SystemPrintTransport(std::shared_ptr<PrintOutputs> outputs) : m_outputs(std::move(outputs)) {}
    QCoro::Task<PrintDispatchResult> printBill(BillData bill, StationPrintersState state,
                                               PrintBillOptions options) override;

private:
    std::shared_ptr<PrintOutputs> m_outputs;
};

// The one gate of jobs that must never come out twice on this device: receipts of paid orders
// and the station parts of kitchen tickets. A job is split into task keys; printed keys are
// skipped, a key being printed by another task right now is refused.
class PrintCoordinator {
public:
    PrintCoordinator(std::shared_ptr<SharedPreferencesPrintCache> cache, std::shared_ptr<PrintTransport> transport)
        : m_cache(std::move(cache)), m_transport(std::move(transport)) {}

    QCoro::Task<PrintDispatchResult> processOrderData(BillData bill, QString id, StationPrintersState profile);
    // `skipStations`: stations another device prints for this ticket; they count as done here.
    QCoro::Task<PrintDispatchResult> processTicketData(QList<BillItem> lines, QString staffName, QString orderNumber,
                                                       StationPrintersState profile, QString tableLabel,
                                                       QString ticketId, QSet<QString> skipStations = {});

    bool isInFlight(const QString &taskKey) const { return m_inFlight.contains(taskKey); }

    static PrintDispatchResult alreadyPrintedReceipt();
    static PrintDispatchResult inFlightReceipt();
    static PrintDispatchResult nothingLeftTicket();

private:
    std::shared_ptr<SharedPreferencesPrintCache> m_cache;
    std::shared_ptr<PrintTransport> m_transport;
    QSet<QString> m_inFlight;
};
