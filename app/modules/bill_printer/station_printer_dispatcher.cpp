/*
 * Turns the saved printer state into the printer each station uses. A bill yields its service type
 * and whether it is an interim bill; with the device id these form the context in which the print
 * rules are resolved, one job type per station, and the first match becomes that station's
 * configuration. With no rules the state is returned as it came, except that a built-in printer
 * may take over the receipts. The state passed in is never altered.
 */
#include "modules/bill_printer/station_printer_dispatcher.h"

#include <algorithm>

namespace {

// What a station gets when no printer serves it.
PrinterConfig noPrinter() { return PrinterConfig{}; }

}  // namespace

const PrinterEntry &StationPrinterDispatcher::builtinFallbackPrinter() {
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const PrinterEntry entry = [] {
        PrinterEntry p;
        p.id = QStringLiteral("builtin_auto");
        p.name = QStringLiteral("Máy in tích hợp");
        p.kind = PrinterKind::sunmiBuiltin;
        p.paper = PaperWidth::mm50;
        p.fontScale = 0.8;
        return p;
    }();
    return entry;
}

// The table label alone decides. Takeaway is tested first, so a label with both "mang về" and
// "giao" is takeaway; "Bàn 5" matches neither and is dine-in, and a missing or blank label is
// takeaway.
PrintServiceType StationPrinterDispatcher::serviceTypeOfBill(const BillData &bill) {
    const QString label = bill.tableLabel.value_or(QString()).toLower().trimmed();
    if (label.isEmpty() || label.contains(QStringLiteral("mang về")) || label.contains(QStringLiteral("mang ve")))
        return PrintServiceType::takeaway;
    if (label.contains(QStringLiteral("giao"))) return PrintServiceType::delivery;
    return PrintServiceType::dineIn;
}

StationPrintersState StationPrinterDispatcher::applyPrintSetup(const StationPrintersState &state, const BillData &bill) {
    // Upper-casing first lets "Tạm tính" match as well; such a bill follows the provisional rule
    // instead of the receipt rule.
    const bool provisional = bill.orderNumber.toUpper().contains(QStringLiteral("TẠM TÍNH"));
    return effectiveSettings(state, provisional, serviceTypeOfBill(bill));
}

StationPrintersState StationPrinterDispatcher::effectiveSettings(const StationPrintersState &state, bool provisional,
                                                                 std::optional<PrintServiceType> serviceType) {
    if (state.printSetup.isEmpty()) {
        if (!usesBuiltinBillFallback(state)) return state;
        StationPrintersState::Changes builtin;
        builtin.cashier = configOf(builtinFallbackPrinter());
        return state.copyWith(builtin);
    }
    const PrintContext context = ctxOf(state, serviceType);
    const PrintSetup &setup = state.printSetup;
    StationPrintersState::Changes routed;
    routed.cashier = pickConfig(setup, provisional ? PrintJobType::provisional : PrintJobType::receipt, context);
    routed.bepNong = pickConfig(setup, PrintJobType::kitchenHot, context);
    routed.bepBar = pickConfig(setup, PrintJobType::kitchenBar, context);
    routed.barLabel = pickConfig(setup, PrintJobType::label, context);
    return state.copyWith(routed);
}

bool StationPrinterDispatcher::usesBuiltinBillFallback(const StationPrintersState &state) {
    // A disabled cashier station stays disabled. A named printer of a type other than "system" is
    // kept, while a system queue gives way to the built-in printer even when it has a name.
    return builtinAvailable && state.printSetup.isEmpty() && state.cashier.enabled &&
           (state.cashier.name.trimmed().isEmpty() || state.cashier.type == QLatin1String("system"));
}

PrinterConfig StationPrinterDispatcher::reportPrinterConfig(const StationPrintersState &state) {
    if (state.printSetup.isEmpty()) return effectiveSettings(state).cashier;
    const PrintContext context = ctxOf(state, std::nullopt);
    const PrinterConfig report = pickConfig(state.printSetup, PrintJobType::report, context);
    // A report that no rule serves comes back disabled; the receipt printer then takes it, and
    // that one may be disabled too.
    if (report.enabled) return report;
    return pickConfig(state.printSetup, PrintJobType::receipt, context);
}

PrinterConfig StationPrinterDispatcher::pickConfig(const PrintSetup &setup, PrintJobType job, const PrintContext &context) {
    const std::vector<ResolvedPrint> resolved = PrintRouter::resolve(setup, job, context, kSupportedPrinterKinds());
    // One printer serves a station.
    return resolved.empty() ? noPrinter() : configOf(resolved.front().entry);
}

PrintContext StationPrinterDispatcher::ctxOf(const StationPrintersState &state,
                                             std::optional<PrintServiceType> serviceType) {
    PrintContext context;
    context.serviceType = serviceType;
    if (!state.currentDeviceId.isEmpty()) context.deviceId = state.currentDeviceId;
    context.builtinAvailable = builtinAvailable;
    return context;
}

PrinterConfig StationPrinterDispatcher::configOf(const PrinterEntry &entry) {
    PrinterConfig c;
    const bool builtin = entry.kind == PrinterKind::sunmiBuiltin;
    c.name = builtin ? entry.name : entry.address;
    c.type = entry.kind == PrinterKind::system ? QStringLiteral("system")
             : entry.kind == PrinterKind::lan  ? QStringLiteral("network")
                                               : QStringLiteral("sunmi");
    c.enabled = true;
    // The page is laid out this much wider or narrower and the printer fits it to its paper, so
    // the scale makes the print smaller or larger.
    const double printable = entry.paper == PaperWidth::mm80 ? 70.0 : 48.0;
    // The clamp keeps the divisor between 0.5 and 1.5, so a zero scale cannot divide by zero. A 50
    // mm entry at 0.8 gives 48 / 0.8 = 60 mm, a wider page and so smaller print; at 1.5 it gives
    // 32 mm.
    c.paperWidthMm = printable / std::clamp(entry.fontScale, 0.5, 1.5);
    c.darkness = entry.darkness;
    c.softBold = builtin && entry.softBold;
    return c;
}
