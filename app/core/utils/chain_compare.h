#pragma once

#include <QString>

namespace chain_compare {

// A percentage with one decimal and a decimal comma: 12.5 → "12,5%". The sign is dropped unless
// `withSign`: then "+" before 0 or more and "-" before a negative value.
QString fmtPct(double value, bool withSign = false);

}  // namespace chain_compare
