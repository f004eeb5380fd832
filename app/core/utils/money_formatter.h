#pragma once

#include <QString>

// Amounts in đồng as the screens print them.

// Whole đồng with "." between groups of three and " đ": 1250000 → "1.250.000 đ". The fraction is
// dropped towards zero. A value that is not a finite number gives "—".
QString fmtVnd(double amount);

// Short form for large amounts: " tỷ" from 999,950,000, " triệu" from 10,000,000 (one decimal
// with a decimal comma, a final ",0" dropped), `fmtVnd` below; "—" for a non-finite value.
QString fmtMoney(double amount);
