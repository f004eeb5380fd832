/*
 * Turns loyalty figures into short display texts and works out what a top-up earns. A typed amount
 * goes through enteredAmount, applicablePackage picks the package it reaches, and bonusFor applies
 * that package's rate; bonusAmount joins the last two steps. The functions keep no state, and an
 * amount that does not read becomes 0, which earns no package and no bonus.
 */
#include "modules/loyalty/repository/loyalty_rules.h"

#include <cmath>

#include "core/theme/palette.h"
#include "core/utils/number_input.h"

namespace loyalty {

namespace {

// Halves away from zero, as every short text of the module rounds.
QString whole(double v) { return QString::number(qint64(std::round(v))); }
QString oneDecimal(double v) { return QString::number(std::round(v * 10.0) / 10.0, 'f', 1); }

enum class Millions { AlwaysOneDecimal, WholeWhenExact };

// The thresholds test the raw value, not the rounded one, so 999,999 gives "1000k" rather than a
// million text. Negative values pass both thresholds by and print in full.
QString shortText(double x, const QString &millionUnit, Millions millions) {
    if (x >= 1'000'000) {
        const double m = x / 1'000'000;
        // fmod looks at the unrounded value: 2,000,000 gives "2M", while 1,999,999 is not exact
        // and gives "2.0M".
        if (millions == Millions::WholeWhenExact && std::fmod(x, 1'000'000) == 0) return whole(m) + millionUnit;
        return oneDecimal(m) + millionUnit;
    }
    if (x >= 1'000) return whole(x / 1'000) + QStringLiteral("k");
    return whole(x);
}

QString digitsOnly(const QString &text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text)
        if (c >= u'0' && c <= u'9') out.append(c);
    return out;
}

// Only a number of ten digits or more loses the prefix: 84901234567 becomes 0901234567, while a
// shorter one that happens to begin with 84 keeps it.
QString normalisedPhone(const QString &text) {
    QString d = digitsOnly(text);
    if (d.startsWith(QLatin1String("84")) && d.size() > 9) d.replace(0, 2, QStringLiteral("0"));
    return d;
}

}  // namespace

QString fmtMoney(double value) { return shortText(value, QStringLiteral("M"), Millions::WholeWhenExact); }
QString fmtPts(double value) { return shortText(value, QStringLiteral("M"), Millions::AlwaysOneDecimal); }
QString fmtShort(double value) { return shortText(value, QStringLiteral("tr"), Millions::AlwaysOneDecimal); }

QString fmtPlainDecimal(Decimal value) {
    const QString text = value.toString();
    return value.isWhole() ? text + QStringLiteral(".0") : text;
}

QString fmtWholePts(Decimal value) { return QString::number(value.roundToWhole()); }

// Tested from the top, each bound inclusive: exactly 200 points reach the second tier, 199 the
// third.
TierInfo tier(Decimal points) {
    if (points >= 500) return {QStringLiteral("VIP 💎"), Palette::info};
    if (points >= 200) return {QStringLiteral("Vàng ⭐"), Palette::reward};
    if (points >= 50) return {QStringLiteral("Bạc 🥈"), Palette::disabledText};
    return {QStringLiteral("Đồng 🥉"), Palette::tierBronze};
}

Decimal enteredAmount(const QString &text) {
    const std::optional<Decimal> d = readOptionPriceText(text);
    return d ? d->roundedTo(0) : Decimal();
}

std::optional<TopupPackageModel> applicablePackage(const QList<TopupPackageModel> &packages, Decimal amount) {
    if (amount <= 0) return std::nullopt;
    std::optional<TopupPackageModel> best;
    for (const TopupPackageModel &p : packages) {
        if (p.minAmount > amount) continue;
        // Of packages from 100,000, 200,000 and 500,000, an amount of 600,000 takes the last,
        // whatever the list order. The strict comparisons keep the earlier of two packages equal
        // in both minimum and rate.
        if (!best || p.minAmount > best->minAmount || (p.minAmount == best->minAmount && p.bonusPct > best->bonusPct))
            best = p;
    }
    return best;
}

Decimal bonusFor(Decimal amount, Decimal percent) {
    if (amount <= 0 || percent <= 0) return Decimal();
    // Whole đồng of the amount × the percent, the fraction of a đồng dropped.
    const __int128 scaled = __int128(amount.units() / Decimal::kScale) * percent.units();
    // The percent is still scaled, so the scale is divided out together with the 100: 333,333 at
    // 15 percent is 49,999.95, cut to 49,999. The 128-bit product leaves room that 64 bits might
    // not.
    return Decimal::ofWhole(qint64(scaled / (__int128(100) * Decimal::kScale)));
}

Decimal bonusAmount(const QList<TopupPackageModel> &packages, Decimal amount) {
    const std::optional<TopupPackageModel> p = applicablePackage(packages, amount);
    return p ? bonusFor(amount, p->bonusPct) : Decimal();
}

bool phoneMatches(const std::optional<QString> &phone, const QString &query) {
    const QString q = normalisedPhone(query);
    // Every text contains the empty text, so without this a query with no digits would match every
    // customer.
    if (q.isEmpty()) return false;
    return normalisedPhone(phone.value_or(QString())).contains(q);
}

Decimal packageMinimumOf(const QString &text) {
    const std::optional<Decimal> d = readPriceText(text.trimmed());
    return d ? d->roundedTo(0) : Decimal();
}

Decimal packagePercentOf(const QString &text) { return Decimal::parse(text.trimmed()).value_or(Decimal()); }

QString packageMinimumText(Decimal minimum) { return QString::number(minimum.roundToWhole()); }
QString packagePercentText(Decimal percent) { return percent.toString(); }

QList<TopupPackageModel> defaultPackages() {
    const struct {
        const char16_t *name;
        qint64 minimum;
        int percent;
    } rows[] = {{u"Gói Đồng", 100'000, 5},
                {u"Gói Bạc", 200'000, 10},
                {u"Gói Vàng", 500'000, 15},
                {u"Gói Bạch Kim", 1'000'000, 20},
                {u"Gói Kim Cương", 2'000'000, 30}};
    QList<TopupPackageModel> out;
    int order = 0;
    for (const auto &r : rows) {
        TopupPackageModel p;
        p.name = QString::fromUtf16(r.name);
        p.minAmount = Decimal::ofWhole(r.minimum);
        p.bonusPct = r.percent;
        p.sortOrder = order++;
        out << p;
    }
    return out;
}

}  // namespace loyalty
