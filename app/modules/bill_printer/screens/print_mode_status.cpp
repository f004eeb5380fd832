/*
 * Builds the hub's status from a PrintSetup in one pass: PrintModeStatus::of picks the mode, asks
 * isRuleUsable for each rule until one passes, and appends the lines to show, the mode line first.
 */
#include "modules/bill_printer/screens/print_mode_status.h"

bool isPrinterOn(const PrintSetup &setup, const QString &printerId) {
    const PrinterEntry *printer = setup.printerById(printerId);
    return printer && printer->enabled;
}

// One target that is on is enough, so a rule with one printer off and one on is usable. The
// fallback is consulted when no target is on; a missing one is looked up as an empty id.
bool isRuleUsable(const PrintSetup &setup, const PrintRule &rule) {
    if (!rule.enabled) return false;
    for (const PrintTarget &target : rule.targets)
        if (isPrinterOn(setup, target.printerId)) return true;
    return isPrinterOn(setup, rule.fallbackPrinterId.value_or(QString()));
}

PrintModeStatus PrintModeStatus::of(const PrintSetup &setup, bool builtinBillPrinter) {
    PrintModeStatus status;
    status.advanced = !setup.isEmpty();
    if (status.advanced) {
        // none_of is true for an empty list, so a setup with printers but no rules counts as
        // blocked too.
        status.blocked = std::none_of(setup.rules.begin(), setup.rules.end(),
                                      [&setup](const PrintRule &rule) { return isRuleUsable(setup, rule); });
        status.lines << QStringLiteral("Đang in theo: Máy In & Luật In – %1 máy in, %2 luật")
                            .arg(setup.printers.size())
                            .arg(setup.rules.size());
    } else {
        status.lines << QStringLiteral("Đang in theo: 4 trạm (Cấu Hình Trạm In)");
    }
    if (status.blocked)
        status.lines << QStringLiteral("Chưa có luật nào in ra máy in đang bật, nên KHÔNG phiếu nào được in. Vào \"Máy In & "
                                       "Luật In\" để thêm luật hoặc bật máy in.");
    if (builtinBillPrinter)
        status.lines << QStringLiteral("Bill trên máy Sunmi này in ra máy in liền thân (quán chưa chọn máy in bill dùng được "
                                       "trên máy này).");
    return status;
}
