#include "modules/bill_printer/print_outputs.h"

std::shared_ptr<PrintOutputs> PrintOutputs::make(PrintServices services, std::shared_ptr<SystemPrinters> system,
                                                 std::shared_ptr<PdfPrintDialog> dialog, quint16 lanPort) {
    auto thermal = std::make_shared<ThermalPrinterService>(system, lanPort);
    auto queues = std::make_shared<MvQueueResolver>(system);
    return std::make_shared<PrintOutputs>(
        PrintOutputs{services, std::move(system), std::move(dialog), std::move(thermal), std::move(queues)});
}

const StateProvider<std::shared_ptr<PrintOutputs>> printOutputsProvider{
    QStringLiteral("printOutputsProvider"), [](Ref &) { return std::shared_ptr<PrintOutputs>(); }};
