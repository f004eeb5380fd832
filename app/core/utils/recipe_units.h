#pragma once

#include <QString>

// A recipe quantity in the ingredient's stock unit. g and ml count as one unit, kg and lít as
// another (1 g = 1 ml); a conversion (rate > 0 of `conversionUnit` per stock unit) is used when
// the recipe unit belongs to it. The sale function of the back end converts by the same rules
// (app.convert_recipe_qty, one shared case table).
QString normalizeRecipeUnit(const QString &unit);
double convertRecipeIngredientQty(double qty, const QString &recipeUnit, const QString &stockUnit,
                                  const QString &conversionUnit, double conversionRate);
