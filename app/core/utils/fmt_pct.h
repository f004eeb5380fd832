#pragma once

#include <QString>

// A percentage with one decimal and a decimal comma: 12.34 → "12,3%". Signed: "+" for 0 or more,
// "-" below; unsigned shows the absolute value.
QString fmtPct(double value, bool withSign = false);
