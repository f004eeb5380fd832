/*
 * Picks the printers for one print job. Matching rules are sorted, and the first one that yields a
 * usable printer supplies the whole answer; printers of different rules are never combined. An
 * empty result means that no printer was found for the job on this device.
 */
#include "modules/bill_printer/routing/print_router.h"

#include <algorithm>

namespace {

// A printer plugged into another device is that device's to drive.
bool supported(const PrinterEntry &p, const PrintContext &context, const QSet<PrinterKind> &kinds) {
    if (!kinds.contains(p.kind)) return false;
    // With no owner recorded, or no device id in the context, the kind alone decides.
    if (p.ownerDeviceId && !p.ownerDeviceId->isEmpty() && context.deviceId) return *p.ownerDeviceId == *context.deviceId;
    return true;
}

}  // namespace

const QSet<PrinterKind> &supportedPrinterKinds() {
    static const QSet<PrinterKind> kinds{PrinterKind::system, PrinterKind::lan};
    return kinds;
}

std::vector<ResolvedPrint> PrintRouter::resolve(const PrintSetup &setup, PrintJobType job, const PrintContext &context,
                                                const QSet<PrinterKind> &supportedKinds) {
    std::vector<std::pair<int, const PrintRule *>> kept;
    for (int i = 0; i < int(setup.rules.size()); ++i)
        if (matches(setup.rules[size_t(i)], job, context, setup)) kept.emplace_back(i, &setup.rules[size_t(i)]);
    // Lower priority numbers come first. At equal priority, a rule limited by service type and
    // source device (2) precedes one limited by service type only (1); remaining ties keep the
    // setup's order.
    std::stable_sort(kept.begin(), kept.end(), [](const auto &a, const auto &b) {
        if (a.second->priority != b.second->priority) return a.second->priority < b.second->priority;
        const int sa = specificity(*a.second), sb = specificity(*b.second);
        if (sa != sb) return sa > sb;
        return a.first < b.first;
    });
    for (const auto &[index, rule] : kept) {
        std::vector<ResolvedPrint> out;
        bool skipped = false;
        for (const PrintTarget &target : rule->targets) {
            const PrinterEntry *p = setup.printerById(target.printerId);
            // Does not count as skipped, unlike a printer this device cannot drive.
            if (!p || !p->enabled) continue;
            if (supported(*p, context, supportedKinds))
                out.push_back(ResolvedPrint{*p});
            else
                skipped = true;
        }
        // The fallback serves only when no target is usable, and an unsupported one leaves skipped
        // unchanged: a disabled target plus a fallback owned by another device ends the search.
        if (out.empty() && rule->fallbackPrinterId) {
            const PrinterEntry *p = setup.printerById(*rule->fallbackPrinterId);
            if (p && p->enabled && supported(*p, context, supportedKinds)) out.push_back(ResolvedPrint{*p});
        }
        if (!out.empty()) return out;
        // Only a rule held back by printers this device cannot drive lets a later rule serve;
        // one whose printers are gone or switched off ends the search.
        if (!skipped) return {};
    }
    return {};
}

bool PrintRouter::matches(const PrintRule &rule, PrintJobType job, const PrintContext &context, const PrintSetup &setup) {
    if (!rule.enabled || rule.jobType != job) return false;
    if (!rule.serviceTypes.empty()) {
        // A rule limited to service types needs a known one; an empty list sets no limit.
        if (!context.serviceType) return false;
        if (std::find(rule.serviceTypes.begin(), rule.serviceTypes.end(), *context.serviceType) ==
            rule.serviceTypes.end())
            return false;
    }
    if (!rule.zoneIds.isEmpty()) return false;
    if (rule.sourceDeviceIds.isEmpty()) return true;
    if (context.deviceId && rule.sourceDeviceIds.contains(*context.deviceId)) return true;
    // A rule meant for other devices still applies here if its usable targets are all built-in
    // printers.
    if (context.builtinAvailable) return onlyBuiltin(rule, setup);
    return false;
}

int PrintRouter::specificity(const PrintRule &rule) {
    // Counts which limits are set, not their lengths: five service types score the same as one.
    return int(!rule.serviceTypes.empty()) + int(!rule.zoneIds.isEmpty()) + int(!rule.sourceDeviceIds.isEmpty());
}

bool PrintRouter::onlyBuiltin(const PrintRule &rule, const PrintSetup &setup) {
    bool met = false;
    for (const PrintTarget &target : rule.targets) {
        const PrinterEntry *p = setup.printerById(target.printerId);
        // Ignored targets neither qualify nor disqualify: a built-in printer beside a disabled LAN
        // one gives true, but no enabled target at all gives false.
        if (!p || !p->enabled) continue;
        if (p->kind != PrinterKind::sunmiBuiltin) return false;
        met = true;
    }
    return met;
}
