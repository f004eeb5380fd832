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
