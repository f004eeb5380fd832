#include "core/repositories/recipe_cost_plan.h"

#include <limits>
#include <numeric>

#include "core/utils/decimal_ratio.h"
#include "core/utils/recipe_units.h"

namespace {

struct Fraction {
    qint64 times = 0;
    qint64 per = 1;
};

// quantity × times ÷ per of a line in whole đồng is recipeLineCost's fraction with the quantity
// left out: qty × num × cost ÷ (yield × den × S), S taken off both sides for a whole cost. None
// when a part leaves 64 bits.
std::optional<Fraction> fractionOf(const RecipeIngredientModel &line) {
    if (line.quantity.isZero() || line.unitCost.isZero()) return Fraction{};
    // The line's own folded factor: a plan made again from unchanged lines reads it.
    const RecipeUnitFactor f = line.unitFactor.get(line.unit, line.stockUnit.isEmpty() ? line.unit : line.stockUnit,
                                                   line.conversionUnit, line.conversionRate);
    const qint64 yield = line.yieldFactor.units() > 0 ? line.yieldFactor.units() : Decimal::kScale;
    const bool whole = line.unitCost.isWhole();
    const qint64 cost = whole ? line.unitCost.units() / Decimal::kScale : line.unitCost.units();
    const qint64 scale = whole ? 1 : Decimal::kScale;
    qint64 times = 0, b = 0, per = 0;
    if (__builtin_mul_overflow(f.numerator, cost, &times) || __builtin_mul_overflow(yield, f.denominator, &b) ||
        __builtin_mul_overflow(b, scale, &per) || per <= 0 || times == std::numeric_limits<qint64>::min())
        return std::nullopt;
    const qint64 g = std::gcd(times, per);
    if (g > 1) {
        times /= g;
        per /= g;
    }
    return Fraction{times, per};
}

}  // namespace

RecipeCostPlan::RecipeCostPlan(const QList<RecipeModel> &recipes) {
    qsizetype lines = 0;
    for (const RecipeModel &r : recipes) lines += r.ingredientLines.size();
    m_quantity.reserve(size_t(lines));
    m_times.reserve(size_t(lines));
    m_per.reserve(size_t(lines));
    m_inverse.reserve(size_t(lines));
    m_begin.reserve(size_t(recipes.size()) + 1);
    for (const RecipeModel &r : recipes) {
        for (const RecipeIngredientModel &line : r.ingredientLines) {
            if (const std::optional<Fraction> f = fractionOf(line)) {
                m_quantity.push_back(line.quantity.units());
                m_times.push_back(f->times);
                m_per.push_back(f->per);
                m_inverse.push_back(1.0 / double(f->per));
            } else {
                m_quantity.push_back(0);
                m_times.push_back(qint64(m_wide.size()));
                m_per.push_back(0);
                m_inverse.push_back(0);
                m_wide.push_back(line);
            }
        }
        m_begin.push_back(quint32(m_quantity.size()));
    }
}

qint64 RecipeCostPlan::costPerServing(qsizetype index) const {
    const size_t end = m_begin[size_t(index) + 1];
    qint64 sum = 0;
    for (size_t i = m_begin[size_t(index)]; i < end; ++i) {
        const qint64 per = m_per[i];
        qint64 n = 0;
        if (per == 0 || __builtin_mul_overflow(m_quantity[i], m_times[i], &n) ||
            n == std::numeric_limits<qint64>::min()) {
            // Past 64 bits: the line's own exact path.
            sum += per == 0 ? m_wide[size_t(m_times[i])].lineCost()
                            : roundRatio(__int128(m_quantity[i]) * m_times[i], per).value_or(0);
            continue;
        }
        const quint64 magnitude = n < 0 ? quint64(-n) : quint64(n);
        const quint64 den = quint64(per);
        // The quotient estimated through the kept reciprocal, then made exact in integers: the
        // estimate is off by a few units at most, so the remainder fits a signed 64-bit word.
        quint64 q = quint64(double(magnitude) * m_inverse[i]);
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
        sum += n < 0 ? -qint64(q) : qint64(q);
    }
    return sum;
}
