#pragma once

#include <memory>

#include "core/providers/container/provider.h"
#include "core/providers/container/state_provider.h"
#include "modules/bill_printer/print_services.h"
#include "core/services/network_printer_search_service.h"
#include "core/services/thermal_printer_service.h"
#include "modules/bill_printer/utils/mv_queue_resolver.h"
#include "platform/printing/system_printers.h"

// Everything the printing engine prints through on one application root: the back end and
// storage for its templates, the system's printers and print dialog, the ESC/POS service with
// the LAN printer port, and the "MV-" queue lookup with its cache.
struct PrintOutputs {
    PrintServices services;
    std::shared_ptr<SystemPrinters> system;
    std::shared_ptr<PdfPrintDialog> dialog;
    std::shared_ptr<ThermalPrinterService> thermal;
    std::shared_ptr<MvQueueResolver> queues;

    // The ESC/POS service and the queue lookup over `system`, every LAN connection to `lanPort`.
    static std::shared_ptr<PrintOutputs> make(PrintServices services, std::shared_ptr<SystemPrinters> system,
                                              std::shared_ptr<PdfPrintDialog> dialog,
                                              quint16 lanPort = ThermalPrinterService::kDefaultPort);
};

// The port of every LAN printer connection (print, test ticket, drawer kick, connection check and
// the network scan): 9100 on a shop's network; tests point it at the printer emulator.
extern const StateProvider<quint16> lanPrinterPortProvider;
// This platform's printers (CUPS or the Windows spooler) and print dialog.
extern const StateProvider<std::shared_ptr<SystemPrinters>> systemPrintersProvider;
extern const StateProvider<std::shared_ptr<PdfPrintDialog>> printDialogProvider;
// The back end and storage the templates use: those of the root's services (nullptr until the
// root installs them); a test may set its own.
extern const StateProvider<std::shared_ptr<const PrintServices>> printServicesProvider;
// The outputs made of the four above; nullptr until the services are installed.
extern const Provider<std::shared_ptr<PrintOutputs>> printOutputsProvider;
// Where the scan reads this machine's own addresses: none, the machine's interfaces; tests give
// a loopback address so that no probe leaves 127.0.0.0/8.
extern const StateProvider<NetworkPrinterSearchService::InterfaceLister> lanScanInterfacesProvider;
// The scan for LAN printers, on the same port.
extern const Provider<std::shared_ptr<const NetworkPrinterSearchService>> networkPrinterSearchProvider;
