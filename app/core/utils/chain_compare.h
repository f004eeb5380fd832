#pragma once

#include <QString>

namespace chain_compare {

// A percentage with one decimal and a decimal comma: 12.5 → "12,5%". The sign is dropped unless
// `withSign`: then "+" before 0 or more and "-" before a negative value.
QString fmtPct(double value, bool withSign = false);

// One decimal, halves away from zero, a decimal comma and "-" before a negative value that does
// not round to zero: 2.57 → "2,6", 12.85 → "12,9".
QString fmtOneDecimal(double value);

}  // namespace chain_compare
