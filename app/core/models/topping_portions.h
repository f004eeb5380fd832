#pragma once

#include <QJsonObject>
#include <optional>

// The portions a line's topping element stands for, over the whole line: its "qty" (the dine-in
// element), else a guest's per-dish "quantity" times `lineQuantity` (a guest order's line stored
// as the guest wrote it); none when neither is a number or a numeric text.
std::optional<double> toppingPortions(const QJsonObject &element, double lineQuantity);
