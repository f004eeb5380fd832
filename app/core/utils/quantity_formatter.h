#pragma once

#include <QString>

#include "core/utils/decimal.h"

// A quantity as the recipes and the counter write it: "0" for nothing or not a number, whole
// numbers without decimals, otherwise up to `decimals` places without trailing zeros.
QString fmtQty(double value, int decimals = 3);

// A stock quantity in its unit. Without a conversion (rate not above 0 or no sub-unit) the
// number takes a decimal comma: "2,5 kg". With one it is split into whole units and sub-units
// (rate 24: 2.125 is "2 thùng + 3 lon"), the sub-units rounded to whole ones.
QString fmtStock(const QString &unit, double conversionRate, const QString &conversionUnit, double quantity,
                 int maxDecimals = 3);

// A signed stock change: "+2 kg", "-0,25 kg"; one decimal from 1 unit up, three below; a change
// that shows as zero is the unsigned "0 <unit>".
QString fmtStockDelta(double change, const QString &unit, const QString &conversionUnit, double conversionRate);

// A signed change as a plain number ("." as the point): "+0.5", "-2", "+1.235"; "0" for no
// change; `unit` (trimmed) follows after a blank when given.
QString fmtDelta(double change, const QString &unit = {});

// The label of a stock movement's reason code (exact, case-sensitive); any other code as it is.
QString reasonLabel(const QString &code);

// The quantity in the plain text of a real number: 5 is "5.0", 2.5 is "2.5".
QString plainRealText(Decimal value);
