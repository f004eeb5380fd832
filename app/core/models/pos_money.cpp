#include "core/models/pos_money.h"

namespace posmoney {

namespace {

// n / d rounded half away from zero, d > 0.
qint64 roundedDivision(__int128 n, __int128 d) {
    const __int128 half = d / 2;
    const __int128 q = n >= 0 ? (n + half) / d : -((-n + half) / d);
    return qint64(q);
}

}  // namespace

Decimal quantity(Decimal raw) { return raw.roundedTo(3); }

qint64 lineAmount(Decimal quantity, qint64 unitPrice) {
    // Whole quantities, the usual case, need no rounding.
    if (quantity.units() % Decimal::kScale == 0) {
        qint64 amount = 0;
        if (!__builtin_mul_overflow(quantity.units() / Decimal::kScale, unitPrice, &amount)) return amount;
    }
    return roundedDivision(__int128(quantity.units()) * unitPrice, Decimal::kScale);
}

qint64 lineAmount(Decimal quantity, Decimal unitPrice) {
    return roundedDivision(__int128(quantity.roundedTo(3).units()) * unitPrice.units(),
                           __int128(Decimal::kScale) * Decimal::kScale);
}

qint64 percentOf(qint64 amount, Decimal percent) {
    return roundedDivision(__int128(amount) * percent.roundedTo(2).units(), __int128(100) * Decimal::kScale);
}

qint64 pointsValue(Decimal points, qint64 rate) {
    return roundedDivision(__int128(points.units()) * rate, Decimal::kScale);
}

qint64 bonusCap(qint64 capPct, qint64 total) {
    const __int128 n = __int128(capPct) * total;
    if (n >= 0) return qint64(n / 100);
    return qint64(-((-n + 99) / 100));
}

Decimal floorWhole(Decimal value) { return Decimal::fromUnits(value.units() - value.units() % Decimal::kScale); }

}  // namespace posmoney
