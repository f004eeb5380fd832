#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <optional>

#include "core/utils/decimal.h"
#include "modules/loyalty/repository/loyalty_models.h"

// The loyalty module's arithmetic and short texts, shared by its screens and its tests.
namespace loyalty {

// Short amounts without thousands separators: "2M", "1.5M", "250k", "950", "-5000".
QString fmtMoney(double value);
// Points: "2.0M", "12k".
QString fmtPts(double value);
// Customer and reward figures: "2.5tr", "45k", "1000k".
QString fmtShort(double value);
// The shortest decimal text with at least one decimal: 1234 → "1234.0", 12.5 → "12.5".
QString fmtPlainDecimal(Decimal value);
// Whole number of points, halves away from zero.
QString fmtWholePts(Decimal value);

struct TierInfo {
    QString label;
    QColor color;
};
// By the current points balance: a customer who spends points may fall a tier.
TierInfo tier(Decimal points);

// A typed top-up amount: "," and "." are both group separators ("1.000.000" is a million);
// anything that does not read as a number is 0.
Decimal enteredAmount(const QString &text);
// The package of the highest minimum not above `amount`, the higher rate between two of one
// minimum; none for an amount of 0 or less.
std::optional<TopupPackageModel> applicablePackage(const QList<TopupPackageModel> &packages, Decimal amount);
// ⌊amount × percent / 100⌋ đồng, as the server computes it.
Decimal bonusFor(Decimal amount, Decimal percent);
Decimal bonusAmount(const QList<TopupPackageModel> &packages, Decimal amount);

// A customer picker's phone rule: digits only, a leading "84" of a long number read as "0".
bool phoneMatches(const std::optional<QString> &phone, const QString &query);

// The package sheet's fields. The minimum is read as grouped digits ("500.000" and "500,000" are
// 500000, "12.5" is 12.5, rounded to the đồng); the percentage as a plain decimal. 0 for text that
// is not a number.
Decimal packageMinimumOf(const QString &text);
Decimal packagePercentOf(const QString &text);
// What the sheet's fields show for a package, read back by the two functions above unchanged.
QString packageMinimumText(Decimal minimum);
QString packagePercentText(Decimal percent);

// The default packages a store without any package row gets.
QList<TopupPackageModel> defaultPackages();

}  // namespace loyalty
