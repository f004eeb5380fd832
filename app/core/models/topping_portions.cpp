/*
 * Works out a topping's portions for a whole line, as a finite number or none.
 */
#include "core/models/topping_portions.h"

#include <QJsonValue>
#include <cmath>

namespace {

std::optional<double> numberOf(const QJsonValue &v) {
    double d = 0;
    bool ok = v.isDouble();
    if (ok) d = v.toDouble();
    else if (v.isString()) d = v.toString().trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(d)) return std::nullopt;
    return d;
}

}  // namespace

std::optional<double> toppingPortions(const QJsonObject &element, double lineQuantity) {
    // A qty of 0 is an answer too and ends the search.
    if (const std::optional<double> qty = numberOf(element.value(QStringLiteral("qty")))) return qty;
    // A per-dish quantity of 2 on a line of 3 gives 6.
    if (const std::optional<double> perDish = numberOf(element.value(QStringLiteral("quantity"))))
        return *perDish * lineQuantity;
    return std::nullopt;
}
