#include "modules/bill_printer/table_kitchen_copy.h"

#include "core/clock/clock.h"
#include "core/providers/provider_container.h"
#include "modules/bill_printer/print_outputs.h"
#include "modules/bill_printer/providers/printer_settings_provider.h"
#include "modules/bill_printer/station_printer_dispatcher.h"

bool printsKitchenCopyHere(const StationPrintersState &state, bool ownerActive) {
    if (!state.autoPrintKitchen) return false;
    return !state.centralPrintRoutingEnabled || (!ownerActive && state.isDesignatedPrintServerDevice());
}

BillData kitchenCopyBill(const KitchenCopy &copy) {
    BillData b;
    b.shopName = QStringLiteral("MELVORA POS");
    b.orderNumber = QStringLiteral("Bep-") + QString::number(copy.round);
    b.createdAt = Clock::nowLocal();
    b.tableLabel = copy.tableName;
    for (const KitchenCopyLine &l : copy.lines) b.items << BillItem{l.name, int(l.quantity), 0, l.note, l.stationCode};
    b.note = QString();
    b.billType = BillType::kitchen;
    b.staffName = copy.staffName;
    return b;
}

namespace {

QCoro::Task<> printCopy(ProviderContainer *container, KitchenCopy copy) {
    const StationPrintersState state = container->read(printerSettingsProvider);
    if (!printsKitchenCopyHere(state, hasActivePrintServerOwner(state.ownerState, PrintServerClock()))) co_return;
    const std::shared_ptr<PrintOutputs> outputs = container->read(printOutputsProvider);
    const BillData bill = kitchenCopyBill(copy);
    co_await StationPrinterDispatcher::printBill(outputs, bill, state);
}

}  // namespace

BanKitchenSend::CopyPrinter kitchenCopyPrinter(ProviderContainer &container) {
    return [c = &container](KitchenCopy copy) { return printCopy(c, std::move(copy)); };
}
