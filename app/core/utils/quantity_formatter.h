#pragma once

#include <QString>

// A quantity as the recipes and the counter write it: "0" for nothing or not a number, whole
// numbers without decimals, otherwise up to `decimals` places without trailing zeros.
QString fmtQty(double value, int decimals = 3);
