/*
 * Divides 128-bit integers with a single rounding; decimalFromRatio reads roundRatio's quotient as
 * millionths and then applies the narrower range of Decimal.
 */
#include "core/utils/decimal_ratio.h"

#include <limits>

namespace {

// ±9.2 × 10^12 whole units, as Decimal holds them.
constexpr qint64 kLimitUnits = qint64(9'200'000'000'000) * Decimal::kScale;

}  // namespace

std::optional<qint64> roundRatio(__int128 numerator, __int128 denominator) {
    if (denominator == 0) return std::nullopt;
    if (denominator < 0) {
        numerator = -numerator;
        denominator = -denominator;
    }
    // Rounding the magnitude sends halves away from zero on both sides: -7 over 2 gives 3 rest 1,
    // so 4, then -4.
    const bool negative = numerator < 0;
    const __int128 magnitude = negative ? -numerator : numerator;
    __int128 q = magnitude / denominator;
    if ((magnitude % denominator) * 2 >= denominator) ++q;
    if (negative) q = -q;
    if (!fitsQint64(q)) return std::nullopt;
    return qint64(q);
}

std::optional<Decimal> decimalFromRatio(__int128 numerator, __int128 denominator) {
    const std::optional<qint64> units = roundRatio(numerator, denominator);
    if (!units || *units > kLimitUnits || *units < -kLimitUnits) return std::nullopt;
    return Decimal::fromUnits(*units);
}
