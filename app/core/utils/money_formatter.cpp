#include "core/utils/money_formatter.h"

#include <cmath>
#include <optional>

namespace {

const QString kNotANumber = QStringLiteral("—");

QString oneDecimalComma(double value) {
    QString s = QString::number(value, 'f', 1);
    if (s.endsWith(QLatin1String(".0"))) s.chop(2);
    s.replace(QLatin1Char('.'), QLatin1Char(','));
    return s;
}

// `digits` of the whole part without sign, grouped by three.
QString grouped(const QString &digits, bool negative) {
    QString out;
    out.reserve(digits.size() + digits.size() / 3 + 3);
    for (qsizetype i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += QLatin1Char('.');
        out += digits.at(i);
    }
    return (negative ? QStringLiteral("-") : QString()) + out + QStringLiteral(" đ");
}

// " tỷ" and " triệu" for a large magnitude; none below 10 million.
std::optional<QString> shortForm(double magnitude, bool negative) {
    const QString sign = negative ? QStringLiteral("-") : QString();
    if (magnitude >= 999'950'000.0) return sign + oneDecimalComma(magnitude / 1'000'000'000.0) + QStringLiteral(" tỷ");
    if (magnitude >= 10'000'000.0) return sign + oneDecimalComma(magnitude / 1'000'000.0) + QStringLiteral(" triệu");
    return std::nullopt;
}

}  // namespace

QString fmtVnd(Decimal amount) {
    // Integer division truncates towards zero, as the fraction is dropped; the sign follows the
    // whole part, so -0.5 is "0 đ" rather than "-0 đ".
    const qint64 whole = amount.units() / Decimal::kScale;
    const quint64 magnitude = whole < 0 ? quint64(0) - quint64(whole) : quint64(whole);
    return grouped(QString::number(magnitude), whole < 0);
}

QString fmtVnd(double value) {
    // Truncating a non-finite value has no result; a value that is not one prints as "—".
    if (!std::isfinite(value)) return kNotANumber;
    const double whole = std::trunc(value);
    // Formatted from the double itself so values beyond 64-bit integers still print exactly.
    return grouped(QString::number(std::fabs(whole), 'f', 0), whole < 0);
}

QString fmtVnd(qint64 whole) {
    const std::optional<Decimal> amount = Decimal::fromWhole(whole);
    return amount ? fmtVnd(*amount) : kNotANumber;
}

QString fmtMoney(Decimal amount) {
    if (const std::optional<QString> text = shortForm(std::fabs(amount.toDouble()), amount < 0)) return *text;
    return fmtVnd(amount);
}

QString fmtMoney(double value) {
    if (!std::isfinite(value)) return kNotANumber;
    if (const std::optional<QString> text = shortForm(std::fabs(value), value < 0)) return *text;
    return fmtVnd(value);
}

QString fmtMoney(qint64 whole) {
    const std::optional<Decimal> amount = Decimal::fromWhole(whole);
    return amount ? fmtMoney(*amount) : kNotANumber;
}
