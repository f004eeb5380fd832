#pragma once

#include <optional>

#include "core/utils/decimal.h"

// Exact fractions rounded once, halves away from zero: the sums of recipes and costs are
// worked as integer numerators and denominators, never through a double.

// `numerator` ÷ `denominator` millionths; none for a zero denominator or past Decimal's range.
std::optional<Decimal> decimalFromRatio(__int128 numerator, __int128 denominator);

// `numerator` ÷ `denominator` to the nearest whole number; none for a zero denominator or a
// result beyond 64 bits.
std::optional<qint64> roundRatio(__int128 numerator, __int128 denominator);
