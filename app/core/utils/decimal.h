#pragma once

#include <QJsonValue>
#include <QString>
#include <QStringView>
#include <compare>
#include <optional>

// A signed amount with six decimals held as a whole count of millionths, so sums and
// comparisons are exact (4.35 × 30,000 is 130,500, never 130,499.99...). Quantities, unit costs
// and prices typed with a fraction use it; JSON reals are rounded to six decimals on the way in.
class Decimal {
public:
    static constexpr qint64 kScale = 1'000'000;
    static constexpr int kDecimals = 6;

    constexpr Decimal() = default;
    // Whole amounts convert implicitly: `price > 0`, `Decimal(25000)`.
    constexpr Decimal(int whole) : m_units(qint64(whole) * kScale) {}
    // A 64-bit count goes through fromWhole or ofWhole: through int it would lose its high bits.
    Decimal(long long) = delete;
    Decimal(long) = delete;
    static constexpr Decimal fromUnits(qint64 units) {
        Decimal d;
        d.m_units = units;
        return d;
    }
    static std::optional<Decimal> fromWhole(qint64 whole);
    // A whole amount already known to be in range, such as a sum of whole-đồng amounts.
    static constexpr Decimal ofWhole(qint64 whole) { return fromUnits(whole * kScale); }
    // Rounded to six decimals, halves away from zero; none for NaN, infinities and values
    // beyond ±9.2 × 10^12.
    static std::optional<Decimal> fromDouble(double value);
    // A JSON number (integer or real) of that range; none for anything else.
    static std::optional<Decimal> fromJson(const QJsonValue &value);
    // Plain decimal text: optional sign, digits, optional "." and digits, optional exponent;
    // blanks around it are ignored. Digits past the sixth decimal round half away from zero.
    static std::optional<Decimal> parse(QStringView text);

    constexpr qint64 units() const { return m_units; }
    double toDouble() const { return double(m_units) / double(kScale); }
    bool isWhole() const { return m_units % kScale == 0; }
    bool isZero() const { return m_units == 0; }
    // Halves away from zero.
    qint64 roundToWhole() const;
    Decimal roundedTo(int decimals) const;
    Decimal clamped(Decimal low, Decimal high) const { return *this < low ? low : (high < *this ? high : *this); }

    // The shortest text that reads back as this value: "385", "1.5", "0.35", "-2".
    QString toString() const;
    // An integer JSON number when whole, else a real.
    QJsonValue toJson() const;

    friend constexpr auto operator<=>(Decimal a, Decimal b) = default;
    friend constexpr bool operator==(Decimal a, Decimal b) = default;
    friend constexpr Decimal operator+(Decimal a, Decimal b) { return fromUnits(a.m_units + b.m_units); }
    friend constexpr Decimal operator-(Decimal a, Decimal b) { return fromUnits(a.m_units - b.m_units); }
    constexpr Decimal operator-() const { return fromUnits(-m_units); }
    Decimal &operator+=(Decimal o) {
        m_units += o.m_units;
        return *this;
    }

private:
    qint64 m_units = 0;
};
