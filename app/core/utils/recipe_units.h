#pragma once

#include <QString>

// A recipe quantity in the ingredient's stock unit. g and ml count as one unit, kg and lít as
// another (1 g = 1 ml); a conversion (rate > 0 of `conversionUnit` per stock unit) is used when
// the recipe unit belongs to it. The sale function of the back end converts by the same rules
// (app.convert_recipe_qty, one shared case table).
QString normalizeRecipeUnit(const QString &unit);
double convertRecipeIngredientQty(double qty, const QString &recipeUnit, const QString &stockUnit,
                                  const QString &conversionUnit, double conversionRate);

#include <optional>

#include "core/utils/decimal.h"

// The same rules as an exact fraction: a quantity in the recipe unit times `numerator` ÷
// `denominator` is the quantity in the stock unit. The rate enters as its count of millionths.
struct RecipeUnitFactor {
    qint64 numerator = 1;
    qint64 denominator = 1;
    bool operator==(const RecipeUnitFactor &) const = default;
};
RecipeUnitFactor recipeUnitFactor(const QString &recipeUnit, const QString &stockUnit, const QString &conversionUnit,
                                  Decimal conversionRate);

// A line's factor folded once and kept, in lowest terms, while its unit texts and rate stay:
// costing a recipe again reads it instead of folding the texts anew. It is no part of a line's
// value (two caches are always equal).
class RecipeUnitFactorCache {
public:
    RecipeUnitFactor get(const QString &recipeUnit, const QString &stockUnit, const QString &conversionUnit,
                         Decimal conversionRate) const {
        // The kept copies share the line's buffers, so an unchanged line is recognised without
        // reading its texts; any other text is compared in full.
        if (m_valid && m_rate == conversionRate && same(m_recipeUnit, recipeUnit) && same(m_stockUnit, stockUnit) &&
            same(m_conversionUnit, conversionUnit))
            return m_factor;
        return refresh(recipeUnit, stockUnit, conversionUnit, conversionRate);
    }
    bool operator==(const RecipeUnitFactorCache &) const { return true; }

private:
    static bool same(const QString &kept, const QString &now) {
        return (kept.constData() == now.constData() && kept.size() == now.size()) || kept == now;
    }
    RecipeUnitFactor refresh(const QString &recipeUnit, const QString &stockUnit, const QString &conversionUnit,
                             Decimal conversionRate) const;

    mutable QString m_recipeUnit, m_stockUnit, m_conversionUnit;
    mutable Decimal m_rate;
    mutable RecipeUnitFactor m_factor;
    mutable bool m_valid = false;
};

// `qty` in the stock unit, rounded once from the exact fraction to six decimals (halves away
// from zero): 250 ml of a 1.5 lít bottle is 0.166667. None only past the range of Decimal.
std::optional<Decimal> convertRecipeQty(Decimal qty, const QString &recipeUnit, const QString &stockUnit,
                                        const QString &conversionUnit, Decimal conversionRate);

// What a recipe line takes from stock for `batches`: its quantity ÷ its yield (when above 0) ×
// batches, in the stock unit, rounded once to six decimals.
std::optional<Decimal> recipeLineStockQty(Decimal qty, Decimal yieldFactor, Decimal batches, const QString &recipeUnit,
                                          const QString &stockUnit, const QString &conversionUnit,
                                          Decimal conversionRate);

// The cost in whole đồng of one batch of a line: quantity ÷ yield (when above 0), converted,
// times the unit cost per stock unit, rounded once from the exact fraction. 40 g at a yield of
// 0.8 of an ingredient kept in kg at 200,000 đ is 10,000. None only past 64 bits.
std::optional<qint64> recipeLineCost(Decimal qty, Decimal yieldFactor, const QString &recipeUnit,
                                     const QString &stockUnit, const QString &conversionUnit, Decimal conversionRate,
                                     Decimal unitCost);

// The same with the units' factor already worked out.
std::optional<qint64> recipeLineCost(Decimal qty, Decimal yieldFactor, RecipeUnitFactor factor, Decimal unitCost);

// The cost in whole đồng of one unit of the line's unit.
std::optional<qint64> recipeUnitCostVnd(const QString &recipeUnit, const QString &stockUnit,
                                        const QString &conversionUnit, Decimal conversionRate, Decimal unitCost);

// The cost per stock unit the whole system uses: the latest purchase cost when above 0, else
// the average.
Decimal effectiveUnitCost(Decimal latest, Decimal average);

// What to tell the user when a recipe line's unit does not convert cleanly into the stock
// unit; none when it does. The units appear as the caller passed them.
std::optional<QString> recipeUnitWarning(const QString &recipeUnit, const QString &stockUnit,
                                         const QString &conversionUnit, Decimal conversionRate);
