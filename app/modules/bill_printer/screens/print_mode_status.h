#pragma once

#include <QString>
#include <QStringList>

#include "modules/bill_printer/routing/print_setup.h"

// How the store prints right now, as the print hub's status panel tells it.
struct PrintModeStatus {
    bool advanced = false;  // the rule-based setup is in use
    bool blocked = false;   // in use, yet no rule reaches a printer that is on
    QStringList lines;      // the first in bold

    static PrintModeStatus of(const PrintSetup &setup, bool builtinBillPrinter);
};

// An id names a printer of the setup that is enabled.
bool isPrinterOn(const PrintSetup &setup, const QString &printerId);
// Enabled, with a target (else its fallback) on a printer that is on.
bool isRuleUsable(const PrintSetup &setup, const PrintRule &rule);
