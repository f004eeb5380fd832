#pragma once

#include <QString>

#include "core/utils/decimal.h"

// Amounts in đồng as the screens and printers show them. An amount is a Decimal from the JSON edge
// on; the double forms format the floating-point figures that are not amounts read from the
// server (averages, shares, chart steps) and give "—" for a value that is not a finite number.

// Whole đồng with "." between groups of three and " đ": 1250000 → "1.250.000 đ". The fraction is
// dropped towards zero.
QString fmtVnd(Decimal amount);
QString fmtVnd(double value);
// Whole đồng held as an integer (integer columns, sums of whole prices) take the Decimal form, not
// a double; one beyond the Decimal's range (±9.2 × 10^12) has no amount and gives "—".
QString fmtVnd(qint64 whole);
inline QString fmtVnd(int whole) { return fmtVnd(Decimal(whole)); }

// Short form for large amounts: " tỷ" from 999,950,000, " triệu" from 10,000,000 (one decimal
// with a decimal comma, a final ",0" dropped), `fmtVnd` below.
QString fmtMoney(Decimal amount);
QString fmtMoney(double value);
QString fmtMoney(qint64 whole);
inline QString fmtMoney(int whole) { return fmtMoney(Decimal(whole)); }
