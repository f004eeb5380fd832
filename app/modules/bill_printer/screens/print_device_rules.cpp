/*
 * Reads and rewrites the print rules that belong to one device, and the general label rule. A
 * device rule is recognised by its id prefix together with the full device id among its sources,
 * and the query functions and the rebuilding ones depend on that same mark. Edits filter the old
 * rules out of a copy and append the new ones at the end, so repeating an edit replaces rules
 * instead of piling them up. The caller gets the new setup back and decides what to do with it.
 */
#include "modules/bill_printer/screens/print_device_rules.h"

#include <algorithm>

#include "modules/bill_printer/screens/print_rules_edits.h"

namespace {

const QString kDevicePrefix = QStringLiteral("device_bill_");

bool hasBuiltinTarget(const PrintSetup &setup, const PrintRule &rule) {
    // A target whose printer id is not in the setup counts as not built-in.
    return std::any_of(rule.targets.begin(), rule.targets.end(), [&](const PrintTarget &t) {
        const PrinterEntry *p = setup.printerById(t.printerId);
        return p && p->kind == PrinterKind::sunmiBuiltin;
    });
}

bool allTargetsBuiltin(const PrintSetup &setup, const PrintRule &rule) {
    // The emptiness check is needed because all_of is true for an empty list, and a rule without
    // targets prints on no built-in printer.
    return !rule.targets.empty() && std::all_of(rule.targets.begin(), rule.targets.end(), [&](const PrintTarget &t) {
        const PrinterEntry *p = setup.printerById(t.printerId);
        return p && p->kind == PrinterKind::sunmiBuiltin;
    });
}

PrintRule deviceRule(PrintJobType job, const QString &deviceId, const QString &deviceName,
                     const std::optional<QString> &printerId, bool dual) {
    PrintRule r;
    // For device "abcdef123456" the id starts "device_bill_abcdef12_", or
    // "device_bill_abcdef12_dual_" for a dual rule. The dual choice is kept only in this text, and
    // the device section reads it back by searching for "_dual_".
    r.id = kDevicePrefix + deviceShortId(deviceId) + (dual ? QStringLiteral("_dual_") : QStringLiteral("_")) + nameOf(job);
    r.name = jobTypeLabel(job) + QStringLiteral(" – ") + deviceName;
    r.jobType = job;
    r.sourceDeviceIds = QStringList{deviceId};
    // None and empty text both leave the rule without a target, which currentDeviceBillPrinter
    // reports as empty text.
    if (printerId && !printerId->isEmpty()) r.targets.push_back(PrintTarget{*printerId, 1, std::nullopt});
    r.priority = 50;
    r.enabled = true;
    return r;
}

}  // namespace

QString deviceShortId(const QString &deviceId) { return deviceId.size() < 8 ? deviceId : deviceId.left(8); }

bool isDeviceRuleOf(const PrintRule &rule, const QString &deviceId) {
    // An empty id would reduce the prefix to "device_bill_" and match every device's rules, so it
    // is refused first. Two devices may share their first 8 characters; the full id in
    // sourceDeviceIds tells them apart.
    return !deviceId.isEmpty() && rule.id.startsWith(kDevicePrefix + deviceShortId(deviceId)) &&
           rule.sourceDeviceIds.contains(deviceId);
}

std::vector<PrintRule> deviceRulesOf(const PrintSetup &setup, const QString &deviceId) {
    std::vector<PrintRule> out;
    for (const PrintRule &r : setup.rules)
        if (isDeviceRuleOf(r, deviceId)) out.push_back(r);
    return out;
}

std::optional<QString> quickBillMode(const PrintSetup &setup, const QString &deviceId,
                                     const std::vector<PrintRule> &deviceRules, bool anyDual) {
    // The device's own rules settle the answer through `anyDual` alone; their targets are not
    // looked at.
    if (!deviceRules.empty()) return anyDual ? QStringLiteral("dual") : QStringLiteral("pos");
    std::vector<const PrintRule *> receipts;
    for (const PrintRule &r : setup.rules)
        if (r.enabled && r.jobType == PrintJobType::receipt &&
            (r.sourceDeviceIds.isEmpty() || r.sourceDeviceIds.contains(deviceId)))
            receipts.push_back(&r);
    // Also true when no receipt rule applies, so an empty setup gives "win".
    if (std::none_of(receipts.begin(), receipts.end(), [&](const PrintRule *r) { return hasBuiltinTarget(setup, *r); }))
        return QStringLiteral("win");
    // At least one rule has a built-in target here. If another target goes elsewhere, no mode
    // fits: one built-in rule beside one counter rule gives none.
    if (std::all_of(receipts.begin(), receipts.end(), [&](const PrintRule *r) { return allTargetsBuiltin(setup, *r); }))
        return QStringLiteral("pos");
    return std::nullopt;
}

std::optional<QString> currentDeviceBillPrinter(const PrintSetup &setup, const QString &deviceId) {
    const PrintRule *last = nullptr;
    for (const PrintRule &r : setup.rules)
        if (r.id.startsWith(kDevicePrefix + deviceShortId(deviceId)) && r.sourceDeviceIds.contains(deviceId) &&
            r.jobType == PrintJobType::receipt)
            last = &r;
    if (!last) return std::nullopt;
    // Empty text is an answer of its own, "nowhere", and must not be merged with none, which means
    // the device has no such rule.
    if (last->targets.empty()) return QString();
    return last->targets.front().printerId;
}

std::vector<PrintRule> rulesWithoutDeviceRules(const PrintSetup &setup, const QString &deviceId) {
    std::vector<PrintRule> out;
    for (const PrintRule &r : setup.rules)
        if (!isDeviceRuleOf(r, deviceId)) out.push_back(r);
    return out;
}

const PrinterEntry *findBuiltinPrinter(const PrintSetup &setup, const QString &deviceId) {
    // The result points into setup.printers, so it is valid only while that list stays unchanged.
    for (const PrinterEntry &p : setup.printers)
        if (p.kind == PrinterKind::sunmiBuiltin && (!p.ownerDeviceId || p.ownerDeviceId->isEmpty() || *p.ownerDeviceId == deviceId))
            return &p;
    return nullptr;
}

PrinterEntry builtinPrinterEntry(const QString &deviceId, const QString &deviceName) {
    PrinterEntry p;
    // The device section builds this same id to see whether the printer is declared, so both
    // places have to change together.
    p.id = QStringLiteral("builtin_") + deviceShortId(deviceId);
    p.name = QStringLiteral("Máy in tích hợp – ") + deviceName;
    p.kind = PrinterKind::sunmiBuiltin;
    p.port = 9100;
    p.paper = PaperWidth::mm50;
    p.autoCut = true;
    p.hasCashDrawer = false;
    p.ownerDeviceId = deviceId;
    p.enabled = true;
    p.fontScale = 0.8;
    p.darkness = 3;
    p.softBold = false;
    return p;
}

PrintSetup withDeviceBillChoice(const PrintSetup &base, const QString &deviceId, const QString &deviceName,
                                const std::optional<QString> &choice, bool dual) {
    PrintSetup next;
    next.printers = base.printers;
    next.rules = rulesWithoutDeviceRules(base, deviceId);
    if (choice) {
        next.rules.push_back(deviceRule(PrintJobType::receipt, deviceId, deviceName, choice, dual));
        next.rules.push_back(deviceRule(PrintJobType::provisional, deviceId, deviceName, choice, dual));
    }
    return next;
}

bool isGeneralLabelRule(const PrintRule &rule) {
    // `enabled` is left out on purpose of the test: withLabelPrinter drops disabled general rules
    // as well, while generalLabelRule checks the flag itself.
    return rule.jobType == PrintJobType::label && rule.serviceTypes.empty() && rule.zoneIds.isEmpty() &&
           rule.sourceDeviceIds.isEmpty();
}

const PrintRule *generalLabelRule(const PrintSetup &setup) {
    for (const PrintRule &r : setup.rules)
        if (r.enabled && isGeneralLabelRule(r)) return &r;
    return nullptr;
}

PrintSetup withLabelPrinter(const PrintSetup &setup, const QString &printerId) {
    PrintSetup next;
    next.printers = setup.printers;
    for (const PrintRule &r : setup.rules)
        if (!isGeneralLabelRule(r)) next.rules.push_back(r);
    if (!printerId.isEmpty()) {
        PrintRule r;
        r.id = QStringLiteral("label_general");
        r.name = QStringLiteral("Tem dán ly");
        r.jobType = PrintJobType::label;
        r.targets.push_back(PrintTarget{printerId, 1, std::nullopt});
        r.priority = 100;
        r.enabled = true;
        next.rules.push_back(r);
    }
    return next;
}
