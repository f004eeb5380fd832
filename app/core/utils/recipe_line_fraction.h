#pragma once

#include <optional>

#include "core/utils/decimal.h"
#include "core/utils/recipe_units.h"

// A recipe line's cost per batch as a fraction of its quantity: the quantity in millionths ×
// `times` ÷ `per` is the cost in đồng, before rounding (÷ yield when above 0, the units' factor,
// the unit cost; a whole cost takes Decimal's scale off both sides). None when a part leaves
// 64 bits; `per` is above 0.
struct RecipeLineFraction {
    qint64 times = 0;
    qint64 per = 1;
};
std::optional<RecipeLineFraction> recipeLineFraction(Decimal yieldFactor, RecipeUnitFactor factor, Decimal unitCost);

// n ÷ d to the nearest whole number, halves away from zero, for d above 0 and n above the
// lowest qint64.
inline qint64 roundedQuotient(qint64 n, qint64 d) {
    const quint64 magnitude = n < 0 ? quint64(-n) : quint64(n);
    const quint64 den = quint64(d);
    quint64 q = magnitude / den;
    const quint64 rest = magnitude - q * den;
    if (rest >= den - rest) ++q;
    return n < 0 ? -qint64(q) : qint64(q);
}

// The same with 1 ÷ d kept by a caller that divides by d often: the quotient is estimated in
// doubles and made exact in integers (the estimate is off by a few units at most, so the
// remainder fits a signed word), with no integer division.
inline qint64 roundedQuotient(qint64 n, qint64 d, double inverse) {
    const quint64 magnitude = n < 0 ? quint64(-n) : quint64(n);
    const quint64 den = quint64(d);
    quint64 q = quint64(double(magnitude) * inverse);
    qint64 rest = qint64(magnitude - q * den);
    while (rest < 0) {
        --q;
        rest += qint64(den);
    }
    while (quint64(rest) >= den) {
        ++q;
        rest -= qint64(den);
    }
    if (quint64(rest) >= den - quint64(rest)) ++q;
    return n < 0 ? -qint64(q) : qint64(q);
}
