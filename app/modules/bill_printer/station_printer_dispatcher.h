#pragma once

#include <QSet>
#include <optional>

#include "modules/bill_printer/bill_data.h"
#include "modules/bill_printer/providers/printer_settings_provider.h"
#include "modules/bill_printer/routing/print_router.h"

// The one way from a bill to the store's printers. So far: which printer serves each station.
class StationPrinterDispatcher {
public:
    StationPrinterDispatcher() = delete;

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

private:
    static PrinterConfig pickConfig(const PrintSetup &setup, PrintJobType job, const PrintContext &context);
    static PrintContext ctxOf(const StationPrintersState &state, std::optional<PrintServiceType> serviceType);
    static PrinterConfig configOf(const PrinterEntry &entry);
};
