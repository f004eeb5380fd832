#include "core/utils/recipe_units.h"

#include <QHash>
#include <QRegularExpression>

QString normalizeRecipeUnit(const QString &unit) {
    static const QHash<QString, QString> canonical{
        {"g", "g"},          {"gr", "g"},        {"gram", "g"},        {"gam", "g"},       {"grm", "g"},
        {"kg", "kg"},        {"ký", "kg"},       {"ky", "kg"},         {"kí", "kg"},       {"ki", "kg"},
        {"kilogram", "kg"},  {"kilo", "kg"},     {"ml", "ml"},         {"mililit", "ml"},  {"mililít", "ml"},
        {"mili lit", "ml"},  {"mili lít", "ml"}, {"milliliter", "ml"}, {"cc", "ml"},       {"l", "lít"},
        {"lit", "lít"},      {"lít", "lít"},     {"liter", "lít"},     {"litre", "lít"}};
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    const QString folded = unit.trimmed().toLower().replace(blanks, QStringLiteral(" "));
    return canonical.value(folded, folded);
}

namespace {

bool isSmall(const QString &u) { return u == QStringLiteral("g") || u == QStringLiteral("ml"); }
bool isLarge(const QString &u) { return u == QStringLiteral("kg") || u == QStringLiteral("lít"); }

}  // namespace

double convertRecipeIngredientQty(double qty, const QString &recipeUnit, const QString &stockUnit,
                                  const QString &conversionUnit, double conversionRate) {
    if (qty == 0) return 0;
    const QString r = normalizeRecipeUnit(recipeUnit);
    const QString s = normalizeRecipeUnit(stockUnit);
    const QString c = normalizeRecipeUnit(conversionUnit);
    if (r == s && !r.isEmpty()) return qty;
    if (conversionRate > 0 && !c.isEmpty()) {
        if (r == s) return qty;
        if (r == c || (isSmall(r) && isSmall(c))) return qty / conversionRate;
        if (isLarge(r) && isSmall(c)) return qty * 1000 / conversionRate;
        if (isSmall(r) && isLarge(c)) return qty / 1000 / conversionRate;
    }
    if (isSmall(r) && isLarge(s)) return qty / 1000;
    if (isLarge(r) && isSmall(s)) return qty * 1000;
    return qty;
}
