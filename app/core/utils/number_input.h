#pragma once

#include <QString>
#include <optional>

#include "core/utils/decimal.h"

// Numbers as people type them into the product forms. None when the text does not read as a
// number; the forms then take 0.

// Prices: every "," goes (a thousands separator), and "." goes too when the text is written in
// groups of thousands, 1 to 3 digits (the first not 0) then ".ddd" groups: "1.500.000" is
// 1500000 and "25.000" is 25000, while "12.5" stays 12.5.
std::optional<Decimal> readPriceText(const QString &text);

// Quantities (minimum stock): every "," goes; "." is the decimal point ("1,000" is 1000,
// "1.125" is 1.125).
std::optional<Decimal> readQuantityText(const QString &text);

// Extra prices of product options: every "," and "." goes, both count as thousands separators.
std::optional<Decimal> readOptionPriceText(const QString &text);
