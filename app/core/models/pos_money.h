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
// The whole part of a non-negative amount (negative: toward zero).
Decimal floorWhole(Decimal value);

namespace detail {

// quantity × unit price past 64 bits, through 128-bit division.
qint64 wideLineAmount(Decimal quantity, qint64 unitPrice);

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

}  // namespace posmoney
