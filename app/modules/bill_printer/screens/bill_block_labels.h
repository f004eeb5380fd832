#pragma once

#include <QString>

#include "modules/bill_printer/models/bill_block.h"

// How the receipt designer names a block type: its Material icon, the label of its card and
// picker row, and the titled label of its delete dialog and settings sheet.
struct BillBlockLabel {
    QString icon;
    QString label;
    QString titled;
};
const BillBlockLabel &billBlockLabel(BillBlockType type);
// The kinds the picker offers any number of times.
bool billBlockRepeatable(BillBlockType type);
// Items, totals and the branding line: never deleted.
bool billBlockLocked(BillBlockType type);
