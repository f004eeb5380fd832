#include "core/utils/money_formatter.h"

#include <cmath>

namespace {

const QString kNotANumber = QStringLiteral("—");

QString oneDecimalComma(double value) {
    QString s = QString::number(value, 'f', 1);
    if (s.endsWith(QLatin1String(".0"))) s.chop(2);
    s.replace(QLatin1Char('.'), QLatin1Char(','));
    return s;
}

}  // namespace

QString fmtVnd(double amount) {
    // Truncating a non-finite value has no result; an amount that is not one prints as "—".
    if (!std::isfinite(amount)) return kNotANumber;
    const double whole = std::trunc(amount);
    // Formatted from the double itself so amounts beyond 64-bit integers still print exactly.
    const QString digits = QString::number(std::fabs(whole), 'f', 0);
    QString out;
    out.reserve(digits.size() + digits.size() / 3 + 3);
    for (qsizetype i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += QLatin1Char('.');
        out += digits.at(i);
    }
    // The sign follows the whole part, so -0.5 is "0 đ" rather than "-0 đ".
    return (whole < 0 ? QStringLiteral("-") : QString()) + out + QStringLiteral(" đ");
}

QString fmtMoney(double amount) {
    if (!std::isfinite(amount)) return kNotANumber;
    const double a = std::fabs(amount);
    const QString sign = amount < 0 ? QStringLiteral("-") : QString();
    if (a >= 999'950'000.0) return sign + oneDecimalComma(a / 1'000'000'000.0) + QStringLiteral(" tỷ");
    if (a >= 10'000'000.0) return sign + oneDecimalComma(a / 1'000'000.0) + QStringLiteral(" triệu");
    return fmtVnd(amount);
}
