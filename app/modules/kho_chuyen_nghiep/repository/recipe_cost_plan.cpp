#include "modules/kho_chuyen_nghiep/repository/recipe_cost_plan.h"

#include <limits>
#include <numeric>

#include "core/utils/decimal_ratio.h"
#include "core/utils/recipe_line_fraction.h"

namespace {

// The line's fraction in lowest terms, or none past 64 bits; 0 ÷ 1 when it costs nothing.
std::optional<RecipeLineFraction> fractionOf(const RecipeIngredientModel &line) {
    if (line.quantity.isZero() || line.unitCost.isZero()) return RecipeLineFraction{0, 1};
    // The line's own folded factor: a plan made again from unchanged lines reads it.
    const RecipeUnitFactor f = line.unitFactor.get(line.unit, line.stockUnit.isEmpty() ? line.unit : line.stockUnit,
                                                   line.conversionUnit, line.conversionRate);
    std::optional<RecipeLineFraction> out = recipeLineFraction(line.yieldFactor, f, line.unitCost);
    if (!out || out->times == std::numeric_limits<qint64>::min()) return std::nullopt;
    if (const qint64 g = std::gcd(out->times, out->per); g > 1) {
        out->times /= g;
        out->per /= g;
    }
    return out;
}

}  // namespace

RecipeCostPlan::RecipeCostPlan(const QList<RecipeModel> &recipes) : m_source(recipes) {
    m_index.reserve(recipes.size());
    for (qsizetype i = 0; i < recipes.size(); ++i)
        if (!m_index.contains(recipes.at(i).id)) m_index.insert(recipes.at(i).id, i);
    qsizetype lines = 0;
    for (const RecipeModel &r : recipes) lines += r.ingredientLines.size();
    m_quantity.reserve(size_t(lines));
    m_times.reserve(size_t(lines));
    m_per.reserve(size_t(lines));
    m_inverse.reserve(size_t(lines));
    m_begin.reserve(size_t(recipes.size()) + 1);
    for (const RecipeModel &r : recipes) {
        for (const RecipeIngredientModel &line : r.ingredientLines) {
            if (const std::optional<RecipeLineFraction> f = fractionOf(line)) {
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

qint64 RecipeCostPlan::costOf(const RecipeModel &recipe) const {
    const auto at = m_index.constFind(recipe.id);
    if (at != m_index.constEnd()) {
        const QList<RecipeIngredientModel> &planned = m_source.at(*at).ingredientLines;
        // The plan holds its own share of the lines, so a list that still shares them has every
        // line as planned: any change to it would have made it a copy of its own.
        if (planned.constData() == recipe.ingredientLines.constData() && planned.size() == recipe.ingredientLines.size())
            return costPerServing(*at);
    }
    return recipe.costPerServing();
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
        sum += roundedQuotient(n, per, m_inverse[i]);
    }
    return sum;
}
