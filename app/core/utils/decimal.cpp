/*
 * Turns whole numbers, doubles, JSON numbers and text into a count of millionths, and that count
 * into text, JSON or rounded values. Text is gathered as an integer and a power of ten for scaled,
 * so no binary fraction enters, while JSON numbers pass through fromDouble. Input out of range
 * gives an empty optional.
 */
#include "core/utils/decimal.h"

#include "core/utils/decimal_ratio.h"

#include <cmath>
#include <limits>

namespace {

// ±9.2 × 10^12 whole units fit the 64-bit count of millionths.
constexpr double kLimit = 9.2e12;

using Wide = __int128;

// `digits` × 10^(exponent), as millionths rounded half away from zero.
std::optional<qint64> scaled(Wide digits, int exponent, bool negative) {
    // "1.5" arrives as 15 with exponent -1, so shift is 5 and the result 1500000.
    int shift = exponent + Decimal::kDecimals;
    Wide value = digits;
    if (shift >= 0) {
        for (; shift > 0; --shift) {
            value *= 10;
            // Checked after each step: parse passes less than 10^30, so one more factor of ten
            // still fits 128 bits.
            if (!fitsQint64(value)) return std::nullopt;
        }
    } else {
        Wide divisor = 1;
        for (; shift < 0 && divisor < Wide(1) << 100; ++shift) divisor *= 10;
        // The divisor has reached 10^31 with powers of ten left over, so at most 30 digits come to
        // far less than half a millionth.
        if (shift < 0) return qint64(0);
        const Wide rest = value % divisor;
        value /= divisor;
        if (rest * 2 >= divisor) ++value;
    }
    if (negative) value = -value;
    if (!fitsQint64(value)) return std::nullopt;
    return qint64(value);
}

}  // namespace

std::optional<Decimal> Decimal::fromWhole(qint64 whole) {
    // Tested before the multiplication, which could otherwise overflow 64 bits.
    if (whole > qint64(kLimit) || whole < -qint64(kLimit)) return std::nullopt;
    return fromUnits(whole * kScale);
}

std::optional<Decimal> Decimal::fromDouble(double value) {
    if (!std::isfinite(value) || std::fabs(value) > kLimit) return std::nullopt;
    // Whole values (the common case: prices) need no rounding at all.
    if (value == std::trunc(value)) return fromUnits(qint64(value) * kScale);
    return fromUnits(qint64(std::llround(value * double(kScale))));
}

std::optional<Decimal> Decimal::fromJson(const QJsonValue &value) {
    if (!value.isDouble()) return std::nullopt;
    return fromDouble(value.toDouble());
}

std::optional<Decimal> Decimal::parse(QStringView text) {
    text = text.trimmed();
    qsizetype i = 0;
    const qsizetype n = text.size();
    bool negative = false;
    if (i < n && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
    Wide digits = 0;
    int exponent = 0;
    int significant = 0;
    bool any = false;
    auto digit = [&](QChar c) { return c >= u'0' && c <= u'9'; };
    for (; i < n && digit(text[i]); ++i) {
        any = true;
        // Leading zeros do not use up the 30 digits. Past those, an integer digit only raises the
        // exponent and a fraction digit is dropped.
        if (significant < 30) {
            digits = digits * 10 + (text[i].unicode() - u'0');
            if (digits != 0) ++significant;
        } else {
            ++exponent;
        }
    }
    if (i < n && text[i] == u'.') {
        ++i;
        for (; i < n && digit(text[i]); ++i) {
            any = true;
            if (significant < 30) {
                digits = digits * 10 + (text[i].unicode() - u'0');
                if (digits != 0) ++significant;
                --exponent;
            }
        }
    }
    if (!any) return std::nullopt;
    if (i < n && (text[i] == u'e' || text[i] == u'E')) {
        ++i;
        bool negativeExp = false;
        if (i < n && (text[i] == u'-' || text[i] == u'+')) negativeExp = text[i++] == u'-';
        if (i >= n || !digit(text[i])) return std::nullopt;
        int e = 0;
        // Capped at each digit so that a long exponent cannot overflow the int.
        for (; i < n && digit(text[i]); ++i) e = qMin(e * 10 + (text[i].unicode() - u'0'), 10000);
        exponent += negativeExp ? -e : e;
    }
    if (i != n) return std::nullopt;
    if (digits == 0) return Decimal();
    const std::optional<qint64> units = scaled(digits, exponent, negative);
    // scaled only ensures a 64-bit fit, which is slightly wider than the range kept here.
    if (!units || *units > qint64(kLimit) * kScale || *units < -qint64(kLimit) * kScale) return std::nullopt;
    return fromUnits(*units);
}

qint64 Decimal::roundToWhole() const {
    const qint64 whole = m_units / kScale;
    const qint64 rest = m_units % kScale;
    // Division truncates toward zero and the remainder takes the sign of m_units, hence two tests:
    // -2.5 gives -2 and rest -500000, so -3.
    if (rest * 2 >= kScale) return whole + 1;
    if (rest * 2 <= -kScale) return whole - 1;
    return whole;
}

Decimal Decimal::roundedTo(int decimals) const {
    if (decimals >= kDecimals) return *this;
    qint64 step = 1;
    // For two decimals step is 10000: 1.235 is 1235000 units, giving 123 rest 5000, so 124 and
    // 1.24.
    for (int d = decimals; d < kDecimals; ++d) step *= 10;
    qint64 q = m_units / step;
    const qint64 rest = m_units % step;
    if (rest * 2 >= step) ++q;
    else if (rest * 2 <= -step) --q;
    return fromUnits(q * step);
}

QString Decimal::toString() const {
    const bool negative = m_units < 0;
    // Unsigned so that the most negative count still has a magnitude.
    const quint64 magnitude = negative ? quint64(0) - quint64(m_units) : quint64(m_units);
    QString out = QString::number(magnitude / quint64(kScale));
    quint64 fraction = magnitude % quint64(kScale);
    if (fraction != 0) {
        // Padding keeps the zeros after the point: 1.05 leaves 50000, which becomes "050000" and
        // then "05".
        QString digits = QString::number(fraction).rightJustified(kDecimals, u'0');
        while (digits.endsWith(u'0')) digits.chop(1);
        out += u'.' + digits;
    }
    return negative ? u'-' + out : out;
}

QJsonValue Decimal::toJson() const {
    if (isWhole()) return QJsonValue(m_units / kScale);
    return QJsonValue(toDouble());
}
