#pragma once

#include <QtGlobal>
#include <limits>

#include "core/utils/decimal.h"

// The counter's money rules, shared with the sale function of the back end (one case table):
// amounts are whole đồng, quantities carry at most three decimals, and every product of an amount
// with a fraction rounds half away from zero.
namespace posmoney {

// A quantity as the counter holds it: three decimals, halves away from zero.
Decimal quantity(Decimal raw);
// quantity × unit price.
inline qint64 lineAmount(Decimal quantity, qint64 unitPrice);
// A table line as the settlement bills it: the quantity held to three decimals × a unit price
// that may carry a fraction (a topping spread over portions), in whole đồng.
qint64 lineAmount(Decimal quantity, Decimal unitPrice);
// amount × percent / 100 with the percent cut to two decimals first.
qint64 percentOf(qint64 amount, Decimal percent);
// points × rate.
qint64 pointsValue(Decimal points, qint64 rate);
// floor(capPct × total / 100): the largest share of a total that bonus money may pay.
qint64 bonusCap(qint64 capPct, qint64 total);

// The rules above on amounts held as Decimal, which the cart and its checkout keep. Their amounts
// are whole đồng; a fraction of a đồng in one is dropped toward zero before the rule.
// A counter line: quantity × unit price to the nearest đồng, halves away from zero (for a whole
// price, `lineAmount` above).
inline Decimal counterLineAmount(Decimal quantity, Decimal unitPrice);
// The same in whole đồng, for a sum over many lines that converts once.
inline qint64 counterLineWhole(Decimal quantity, Decimal unitPrice);
inline Decimal percentOf(Decimal amount, Decimal percent) {
    return Decimal::ofWhole(percentOf(amount.units() / Decimal::kScale, percent));
}
inline Decimal pointsValue(Decimal points, Decimal rate) {
    return Decimal::ofWhole(pointsValue(points, rate.units() / Decimal::kScale));
}
inline Decimal bonusCap(qint64 capPct, Decimal total) {
    return Decimal::ofWhole(bonusCap(capPct, total.units() / Decimal::kScale));
}
// The whole part of a non-negative amount (negative: toward zero).
Decimal floorWhole(Decimal value);

namespace detail {

// quantity × unit price past 64 bits, through 128-bit division.
qint64 wideLineAmount(Decimal quantity, qint64 unitPrice);
qint64 wideLineAmount(Decimal quantity, Decimal unitPrice);

}  // namespace detail

// Inline because a cart sums one per line: the product of millionths usually fits 64 bits, where
// the rounded division by the scale is a multiplication, and a whole quantity rounds the same.
inline qint64 lineAmount(Decimal quantity, qint64 unitPrice) {
    constexpr qint64 half = Decimal::kScale / 2;
    qint64 n = 0;
    if (__builtin_mul_overflow(quantity.units(), unitPrice, &n) || n > std::numeric_limits<qint64>::max() - half ||
        n < std::numeric_limits<qint64>::min() + half + 1)
        return detail::wideLineAmount(quantity, unitPrice);
    return n >= 0 ? (n + half) / Decimal::kScale : -((-n + half) / Decimal::kScale);
}

// The product of the two counts of millionths is over 10^12; it fits 64 bits for the quantities
// and prices of a counter, where the division by the constant is a multiplication.
inline qint64 counterLineWhole(Decimal quantity, Decimal unitPrice) {
    constexpr qint64 scale = Decimal::kScale * Decimal::kScale;
    constexpr qint64 half = scale / 2;
    qint64 n = 0;
    if (__builtin_mul_overflow(quantity.units(), unitPrice.units(), &n) || n > std::numeric_limits<qint64>::max() - half ||
        n < std::numeric_limits<qint64>::min() + half + 1)
        return detail::wideLineAmount(quantity, unitPrice);
    return n >= 0 ? (n + half) / scale : -((-n + half) / scale);
}

inline Decimal counterLineAmount(Decimal quantity, Decimal unitPrice) {
    return Decimal::ofWhole(counterLineWhole(quantity, unitPrice));
}

}  // namespace posmoney
