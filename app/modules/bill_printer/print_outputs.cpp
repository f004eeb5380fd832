/*
 * Assembles what the printing engine prints through from providers that can each be replaced on
 * their own. The service bundle is null while the application services are absent, and the
 * finished outputs pass that null on, so readers of either must check for it. One port value
 * reaches both the ESC/POS service and the network scan, which keeps them looking at the same
 * printers.
 */
#include "modules/bill_printer/print_outputs.h"

#include "core/providers/container/ref.h"
#include "core/services/app_services.h"
#include "modules/bill_printer/services/system_print_dialog.h"

std::shared_ptr<PrintOutputs> PrintOutputs::make(PrintServices services, std::shared_ptr<SystemPrinters> system,
                                                 std::shared_ptr<PdfPrintDialog> dialog, quint16 lanPort) {
    // Both helpers take their copy of `system` here, before the last statement moves the pointer
    // away; built after that move they would receive null.
    auto thermal = std::make_shared<ThermalPrinterService>(system, lanPort);
    auto queues = std::make_shared<MvQueueResolver>(system);
    // Aggregate initialisation goes by position, so these values must stay in the order
    // PrintOutputs declares its fields.
    return std::make_shared<PrintOutputs>(
        PrintOutputs{services, std::move(system), std::move(dialog), std::move(thermal), std::move(queues)});
}

const StateProvider<quint16> lanPrinterPortProvider{QStringLiteral("lanPrinterPortProvider"),
                                                    [](Ref &) { return ThermalPrinterService::kDefaultPort; }};

const StateProvider<std::shared_ptr<SystemPrinters>> systemPrintersProvider{
    QStringLiteral("systemPrintersProvider"), [](Ref &) { return makeSystemPrinters(); }};

const StateProvider<std::shared_ptr<PdfPrintDialog>> printDialogProvider{
    QStringLiteral("printDialogProvider"),
    [](Ref &) -> std::shared_ptr<PdfPrintDialog> { return std::make_shared<SystemPrintDialog>(); }};

const StateProvider<std::shared_ptr<const PrintServices>> printServicesProvider{
    QStringLiteral("printServicesProvider"), [](Ref &ref) -> std::shared_ptr<const PrintServices> {
        AppServices *services = ref.watch(appServicesProvider);
        // Checked before the three accessors below dereference it.
        if (!services) return nullptr;
        return std::make_shared<const PrintServices>(
            PrintServices{services->client(), services->preferences(), services->credentials()});
    }};

const Provider<std::shared_ptr<PrintOutputs>> printOutputsProvider{
    QStringLiteral("printOutputsProvider"), [](Ref &ref) -> std::shared_ptr<PrintOutputs> {
        const std::shared_ptr<const PrintServices> services = ref.watch(printServicesProvider);
        // Leaves before make(), which needs a PrintServices value to copy.
        if (!services) return nullptr;
        return PrintOutputs::make(*services, ref.watch(systemPrintersProvider), ref.watch(printDialogProvider),
                                  ref.watch(lanPrinterPortProvider));
    }};

const StateProvider<NetworkPrinterSearchService::InterfaceLister> lanScanInterfacesProvider{
    QStringLiteral("lanScanInterfacesProvider"), [](Ref &) { return NetworkPrinterSearchService::InterfaceLister(); }};

const Provider<std::shared_ptr<const NetworkPrinterSearchService>> networkPrinterSearchProvider{
    QStringLiteral("networkPrinterSearchProvider"), [](Ref &ref) {
        return std::make_shared<const NetworkPrinterSearchService>(ref.watch(lanPrinterPortProvider),
                                                                   ref.watch(lanScanInterfacesProvider));
    }};
