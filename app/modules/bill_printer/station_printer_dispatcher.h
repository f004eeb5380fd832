#pragma once

#include <QByteArray>
#include <QList>
#include <QMarginsF>
#include <QSet>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "modules/bill_printer/bill_data.h"
#include "modules/bill_printer/print_dispatch_result.h"
#include "modules/bill_printer/print_outputs.h"
#include "modules/bill_printer/providers/printer_settings_provider.h"
#include "modules/bill_printer/routing/print_router.h"

// The page a print job is laid out on, in PDF points: a roll (no height) or a label.
struct PrintPageFormat {
    double widthPt = 0;
    std::optional<double> heightPt;
    QMarginsF marginsPt;

    static PrintPageFormat roll(double widthMm);
    static PrintPageFormat label(double widthMm, double heightMm);
};

// What of a bill printBill prints: only the kitchen part, only the receipt, and stations to skip
// ("cashier", "nong", "bar", "barLabel").
struct PrintBillOptions {
    bool onlyKitchen = false;
    bool onlyReceipt = false;
    QSet<QString> skipStationCodes;
};

// The one way from a bill to the store's printers: which printer serves each station, and the
// printing itself, one result per station. Printing never throws to its caller.
class StationPrinterDispatcher {
public:
    StationPrinterDispatcher() = delete;

    // The receipt to the cashier station, the kitchen lines to the hot kitchen and the bar, cup
    // labels for the bar lines, and a not-configured entry for every further station code.
    static QCoro::Task<PrintDispatchResult> printBill(std::shared_ptr<PrintOutputs> outputs, BillData bill,
                                                      StationPrintersState state, PrintBillOptions options = {});
    // The revenue report on the report printer; whether it printed is not reported.
    static QCoro::Task<> printReport(std::shared_ptr<PrintOutputs> outputs, QByteArray pdf, StationPrintersState state);

    static bool isMvRawQueue(const QString &name);
    // The ESC/POS raster job of a PDF: ESC @, the bands of every page rasterised at the printer's
    // width (576 dots from 60 mm of paper, else 384), one feed and cut. Throws when the PDF cannot be read.
    static QByteArray rasterJobBytes(const QByteArray &pdf, const PrinterConfig &config, const PrintPageFormat &format);
    // The ticket lines of bill lines, their modifiers and note read from each line's note.
    static QList<TicketItemData> ticketLinesOf(const QList<BillItem> &lines);
    // The kitchen round an order number carries ("Đợt 2", "đợt3"); 1 without one.
    static int kitchenRoundOf(const QString &orderNumber);

    // Set by the built-in printer driver when it finds one; never on this platform.
    static inline bool builtinAvailable = false;

    static const QSet<PrinterKind> &kSupportedPrinterKinds() { return supportedPrinterKinds(); }

    // The state with its four stations routed for this bill.
    static StationPrintersState applyPrintSetup(const StationPrintersState &state, const BillData &bill);
    // The four stations as the setup (when it has anything) routes them; a station no rule serves
    // is disabled.
    static StationPrintersState effectiveSettings(const StationPrintersState &state, bool provisional = false,
                                                  std::optional<PrintServiceType> serviceType = std::nullopt);
    static PrintServiceType serviceTypeOfBill(const BillData &bill);
    static bool usesBuiltinBillFallback(const StationPrintersState &state);
    static PrinterConfig reportPrinterConfig(const StationPrintersState &state);

    // The built-in printer that takes the receipts of a device that has one.
    static const PrinterEntry &builtinFallbackPrinter();

    // One PDF to the printer of `config`: a system queue (raster for an "MV-" queue), the
    // built-in printer, or none for an empty queue name.
    static QCoro::Task<bool> dispatchPrint(std::shared_ptr<PrintOutputs> outputs, QByteArray pdf, PrinterConfig config,
                                           QString jobName, PrintPageFormat format);

private:
    static QCoro::Task<bool> printRawRaster(std::shared_ptr<PrintOutputs> outputs, QByteArray pdf, PrinterConfig config,
                                            QString jobName, PrintPageFormat format);
    static QCoro::Task<bool> printRawKitchenDirect(std::shared_ptr<PrintOutputs> outputs, QList<BillItem> lines,
                                                   QString orderNumber, QString address,
                                                   std::optional<QString> tableLabel, std::optional<QString> staffName);
    static QCoro::Task<StationPrintResult> printReceipt(std::shared_ptr<PrintOutputs> outputs, BillData bill,
                                                        StationPrintersState stations);
    static QCoro::Task<StationPrintResult> printKitchen(std::shared_ptr<PrintOutputs> outputs, BillData bill,
                                                        PrinterConfig station, QString code, QString templateStation,
                                                        QSet<QString> skip);
    static QCoro::Task<StationPrintResult> printLabels(std::shared_ptr<PrintOutputs> outputs, BillData bill,
                                                       PrinterConfig station, QSet<QString> skip);
    static PrinterConfig pickConfig(const PrintSetup &setup, PrintJobType job, const PrintContext &context);
    static PrintContext ctxOf(const StationPrintersState &state, std::optional<PrintServiceType> serviceType);
    static PrinterConfig configOf(const PrinterEntry &entry);
};
