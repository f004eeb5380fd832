#pragma once

#include <QString>

#include "modules/bill_printer/routing/print_setup.h"

// One of the four stations of the first generation of the profile, as the conversion sees it.
struct LegacyStation {
    QString name;
    QString type;
    bool enabled = false;
};

// Enabled, or named (after trimming).
bool legacyStationConfigured(const LegacyStation &station);
bool legacyHasAnyStation(const LegacyStation &cashier, const LegacyStation &bepNong, const LegacyStation &bepBar,
                         const LegacyStation &barLabel);
// A starting setup for the print-rules screen: one printer per configured station and the
// rules that station printed.
PrintSetup legacyToPrintSetup(const LegacyStation &cashier, const LegacyStation &bepNong, const LegacyStation &bepBar,
                              const LegacyStation &barLabel);
