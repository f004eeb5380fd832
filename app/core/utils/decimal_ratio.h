#pragma once

#include <limits>
#include <optional>

#include "core/utils/decimal.h"

// Exact fractions rounded once, halves away from zero: the sums of recipes and costs are
// worked as integer numerators and denominators, never through a double.

// `numerator` ÷ `denominator` millionths; none for a zero denominator or past Decimal's range.
std::optional<Decimal> decimalFromRatio(__int128 numerator, __int128 denominator);

// `numerator` ÷ `denominator` to the nearest whole number; none for a zero denominator or a
// result beyond 64 bits.
std::optional<qint64> roundRatio(__int128 numerator, __int128 denominator);

// Whether a wide intermediate still fits the 64-bit count the types above keep.
inline bool fitsQint64(__int128 value) {
    return value <= __int128(std::numeric_limits<qint64>::max()) && value >= __int128(std::numeric_limits<qint64>::min());
}

// a × b to the nearest millionth, halves away from zero; zero past Decimal's range.
inline Decimal decimalProduct(Decimal a, Decimal b) {
    return decimalFromRatio(__int128(a.units()) * b.units(), Decimal::kScale).value_or(Decimal());
}
