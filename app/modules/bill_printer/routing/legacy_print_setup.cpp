/*
 * Converts the four fixed stations into printers and the rules that point at them. Each configured
 * station adds one printer and then its own rules, two for the cashier and one for each of the
 * others, while an unconfigured one adds nothing. The ids are constants, so converting the same
 * stations again yields the same ids.
 */
#include "modules/bill_printer/routing/legacy_print_setup.h"

namespace {

struct RuleSeed {
    const char16_t *id;
    const char16_t *name;
    PrintJobType jobType;
};

void addStation(PrintSetup &setup, const LegacyStation &station, const QString &printerId, const QString &printerName,
                std::initializer_list<RuleSeed> rules) {
    if (!legacyStationConfigured(station)) return;
    PrinterEntry printer;
    printer.id = printerId;
    printer.name = printerName;
    // A built-in ("sunmi") station has no counterpart here and becomes an ordinary queue.
    printer.kind = station.type == QLatin1String("network") ? PrinterKind::lan : PrinterKind::system;
    printer.address = station.name;
    // The switch is carried by the printer, not the rules: a station that is named but off keeps
    // its rules, and PrintRouter then passes over their disabled printer.
    printer.enabled = station.enabled;
    setup.printers.push_back(printer);
    for (const RuleSeed &seed : rules) {
        PrintRule rule;
        rule.id = QString::fromUtf16(seed.id);
        rule.name = QString::fromUtf16(seed.name);
        rule.jobType = seed.jobType;
        // Rules find their printer by id alone, so this must be the id given to the entry pushed
        // above.
        rule.targets.push_back(PrintTarget{printerId, 1, std::nullopt});
        setup.rules.push_back(rule);
    }
}

}  // namespace

bool legacyStationConfigured(const LegacyStation &station) {
    // Either condition is enough: an enabled station with an empty name counts, while a disabled
    // one named with two spaces does not.
    return station.enabled || !station.name.trimmed().isEmpty();
}

bool legacyHasAnyStation(const LegacyStation &cashier, const LegacyStation &bepNong, const LegacyStation &bepBar,
                         const LegacyStation &barLabel) {
    return legacyStationConfigured(cashier) || legacyStationConfigured(bepNong) || legacyStationConfigured(bepBar) ||
           legacyStationConfigured(barLabel);
}

PrintSetup legacyToPrintSetup(const LegacyStation &cashier, const LegacyStation &bepNong, const LegacyStation &bepBar,
                              const LegacyStation &barLabel) {
    PrintSetup setup;
    addStation(setup, cashier, u"legacy_cashier"_qs, u"Máy in thu ngân"_qs,
               {{u"legacy_r_receipt", u"Hóa đơn thanh toán", PrintJobType::receipt},
                {u"legacy_r_prov", u"Phiếu tạm tính", PrintJobType::provisional}});
    addStation(setup, bepNong, u"legacy_bepNong"_qs, u"Máy in bếp nóng"_qs,
               {{u"legacy_r_hot", u"Phiếu bếp nóng", PrintJobType::kitchenHot}});
    addStation(setup, bepBar, u"legacy_bepBar"_qs, u"Máy in bếp bar"_qs,
               {{u"legacy_r_bar", u"Phiếu bếp bar", PrintJobType::kitchenBar}});
    addStation(setup, barLabel, u"legacy_barLabel"_qs, u"Máy in tem bar"_qs,
               {{u"legacy_r_label", u"Tem bar", PrintJobType::label}});
    return setup;
}
