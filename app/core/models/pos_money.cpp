#include "core/models/pos_money.h"

#include <limits>

namespace posmoney {

namespace {

// n / d rounded half away from zero, d > 0.
qint64 roundedDivision(__int128 n, __int128 d) {
    const __int128 half = d / 2;
    const __int128 q = n >= 0 ? (n + half) / d : -((-n + half) / d);
    return qint64(q);
}

// a × b / D rounded half away from zero, D > 0 known here. The product usually fits 64 bits,
// where the division by the constant is a multiplication; 128-bit division is a library call.
template <qint64 D>
qint64 roundedProductOver(qint64 a, qint64 b) {
    constexpr qint64 half = D / 2;
    qint64 n = 0;
    if (!__builtin_mul_overflow(a, b, &n) && n <= std::numeric_limits<qint64>::max() - half &&
        n >= std::numeric_limits<qint64>::min() + half + 1)
        return n >= 0 ? (n + half) / D : -((-n + half) / D);
    return roundedDivision(__int128(a) * b, D);
}

}  // namespace

Decimal quantity(Decimal raw) { return raw.roundedTo(3); }

qint64 detail::wideLineAmount(Decimal quantity, qint64 unitPrice) {
    // A whole quantity whose millionths overflow may still have a product that fits.
    if (quantity.units() % Decimal::kScale == 0) {
        qint64 amount = 0;
        if (!__builtin_mul_overflow(quantity.units() / Decimal::kScale, unitPrice, &amount)) return amount;
    }
    return roundedDivision(__int128(quantity.units()) * unitPrice, Decimal::kScale);
}

qint64 detail::wideLineAmount(Decimal quantity, Decimal unitPrice) {
    return roundedDivision(__int128(quantity.units()) * unitPrice.units(), __int128(Decimal::kScale) * Decimal::kScale);
}

qint64 lineAmount(Decimal quantity, Decimal unitPrice) {
    return roundedProductOver<Decimal::kScale * Decimal::kScale>(quantity.roundedTo(3).units(), unitPrice.units());
}

qint64 percentOf(qint64 amount, Decimal percent) {
    return roundedProductOver<100 * Decimal::kScale>(amount, percent.roundedTo(2).units());
}

qint64 pointsValue(Decimal points, qint64 rate) {
    return roundedProductOver<Decimal::kScale>(points.units(), rate);
}

qint64 bonusCap(qint64 capPct, qint64 total) {
    const __int128 n = __int128(capPct) * total;
    if (n >= 0) return qint64(n / 100);
    return qint64(-((-n + 99) / 100));
}

Decimal floorWhole(Decimal value) { return Decimal::fromUnits(value.units() - value.units() % Decimal::kScale); }

}  // namespace posmoney
