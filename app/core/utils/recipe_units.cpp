/*
 * Turns a recipe line's quantity into stock units and into a cost in đồng, matching units by their
 * folded names. recipeUnitFactor picks one integer fraction for a set of units; the Decimal
 * functions multiply by it and divide once at the end. Costs stay in 64 bits where the numbers fit
 * and move to 128 where they do not, and an overflow even there answers none.
 * convertRecipeIngredientQty walks the same cases in doubles and recipeUnitWarning words the
 * doubtful ones, so a change to the unit rules has to reach all three.
 */
#include "core/utils/recipe_units.h"
#include "core/utils/recipe_line_fraction.h"

#include <limits>
#include <numeric>

#include "core/utils/decimal_ratio.h"

#include <QHash>
#include <QRegularExpression>
#include <iterator>
#include <utility>

QString normalizeRecipeUnit(const QString &unit) {
    static const QHash<QString, QString> canonical{
        {"g", "g"},          {"gr", "g"},        {"gram", "g"},        {"gam", "g"},       {"grm", "g"},
        {"kg", "kg"},        {"ký", "kg"},       {"ky", "kg"},         {"kí", "kg"},       {"ki", "kg"},
        {"kilogram", "kg"},  {"kilo", "kg"},     {"ml", "ml"},         {"mililit", "ml"},  {"mililít", "ml"},
        {"mili lit", "ml"},  {"mili lít", "ml"}, {"milliliter", "ml"}, {"cc", "ml"},       {"l", "lít"},
        {"lit", "lít"},      {"lít", "lít"},     {"liter", "lít"},     {"litre", "lít"}};
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    // An unknown unit comes back folded rather than empty, so " Hộp " and "hộp" still compare as
    // equal.
    const QString folded = unit.trimmed().toLower().replace(blanks, QStringLiteral(" "));
    return canonical.value(folded, folded);
}

namespace {

bool isSmall(const QString &u) { return u == QStringLiteral("g") || u == QStringLiteral("ml"); }
bool isLarge(const QString &u) { return u == QStringLiteral("kg") || u == QStringLiteral("lít"); }

}  // namespace

double convertRecipeIngredientQty(double qty, const QString &recipeUnit, const QString &stockUnit,
                                  const QString &conversionUnit, double conversionRate) {
    if (qty == 0) return 0;
    const QString r = normalizeRecipeUnit(recipeUnit);
    const QString s = normalizeRecipeUnit(stockUnit);
    const QString c = normalizeRecipeUnit(conversionUnit);
    // Equal units are settled before the conversion is tried: with 1 kg set to 900 g, 1 kg would
    // otherwise become 1000 ÷ 900 = 1.11 kg.
    if (r == s && !r.isEmpty()) return qty;
    if (conversionRate > 0 && !c.isEmpty()) {
        if (r == s) return qty;
        // The rate is sub-units per stock unit, and g and ml count as the same: 250 ml with 1 bag
        // = 500 g is 0.5 bag.
        if (r == c || (isSmall(r) && isSmall(c))) return qty / conversionRate;
        if (isLarge(r) && isSmall(c)) return qty * 1000 / conversionRate;
        if (isSmall(r) && isLarge(c)) return qty / 1000 / conversionRate;
    }
    if (isSmall(r) && isLarge(s)) return qty / 1000;
    if (isLarge(r) && isSmall(s)) return qty * 1000;
    return qty;
}

namespace {

// A unit folded as normalizeRecipeUnit folds it (trimmed, lower-case, inner blanks as one),
// kept on the stack: costing thousands of lines must not allocate per line.
class FoldedUnit {
public:
    // Holds blanks back until the next visible character, so a run of them becomes one and none
    // can lead or trail; then looks the result up in the table.
    explicit FoldedUnit(const QString &unit) {
        bool blank = false;
        for (QChar ch : QStringView(unit).trimmed()) {
            if (ch.isSpace()) {
                blank = true;
                continue;
            }
            if (blank) push(u' ');
            blank = false;
            push(ch.toLower());
        }
        // A name longer than the buffer is folded again on the heap; m_heap is a member because
        // m_view points into it.
        if (m_overflow) {
            m_heap = normalizeRecipeUnit(unit);
            m_view = m_heap;
            return;
        }
        m_view = QStringView(m_buffer, m_size);
        // The same pairs as in normalizeRecipeUnit. A spelling added to one list only would be
        // known to the costs but not to the warnings, or the other way round.
        static constexpr std::pair<const char16_t *, const char16_t *> table[] = {
            {u"g", u"g"},          {u"gr", u"g"},        {u"gram", u"g"},        {u"gam", u"g"},
            {u"grm", u"g"},        {u"kg", u"kg"},       {u"ký", u"kg"},         {u"ky", u"kg"},
            {u"kí", u"kg"},        {u"ki", u"kg"},       {u"kilogram", u"kg"},   {u"kilo", u"kg"},
            {u"ml", u"ml"},        {u"mililit", u"ml"},  {u"mililít", u"ml"},    {u"mili lit", u"ml"},
            {u"mili lít", u"ml"},  {u"milliliter", u"ml"}, {u"cc", u"ml"},       {u"l", u"lít"},
            {u"lit", u"lít"},      {u"lít", u"lít"},     {u"liter", u"lít"},     {u"litre", u"lít"}};
        for (const auto &[written, canonical] : table)
            if (m_view == QStringView(written)) {
                m_view = QStringView(canonical);
                return;
            }
    }
    // m_view may point into this object's own m_buffer or m_heap, so a copy's view would still
    // look into the source object.
    FoldedUnit(const FoldedUnit &) = delete;
    FoldedUnit &operator=(const FoldedUnit &) = delete;

    QStringView view() const { return m_view; }
    bool small() const { return m_view == u"g" || m_view == u"ml"; }
    bool large() const { return m_view == u"kg" || m_view == u"lít"; }

private:
    void push(QChar ch) {
        if (m_size < qsizetype(std::size(m_buffer))) m_buffer[m_size++] = ch.unicode();
        else m_overflow = true;
    }

    char16_t m_buffer[48];
    qsizetype m_size = 0;
    bool m_overflow = false;
    QString m_heap;
    QStringView m_view;
};

}  // namespace

RecipeUnitFactor recipeUnitFactor(const QString &recipeUnit, const QString &stockUnit, const QString &conversionUnit,
                                  Decimal conversionRate) {
    const FoldedUnit r(recipeUnit);
    const FoldedUnit s(stockUnit);
    const FoldedUnit c(conversionUnit);
    if (r.view() == s.view() && !r.view().isEmpty()) return {};
    // units() is the rate × kScale, so the fractions below carry kScale on the other side: rate 24
    // gives 1,000,000 / 24,000,000 = 1/24.
    const qint64 rate = conversionRate.units();
    if (rate > 0 && !c.view().isEmpty()) {
        if (r.view() == s.view()) return {};
        if (r.view() == c.view() || (r.small() && c.small())) return {Decimal::kScale, rate};
        if (r.large() && c.small()) return {1000 * Decimal::kScale, rate};
        // With 25 kg to the bag, 1 g is 1,000,000 / (1000 × 25,000,000) = 1/25000 of a bag.
        if (r.small() && c.large()) return {Decimal::kScale, 1000 * rate};
    }
    if (r.small() && s.large()) return {1, 1000};
    if (r.large() && s.small()) return {1000, 1};
    return {};
}

namespace {

using Wide = __int128;

// a × b, or none when it leaves 127 bits.
std::optional<Wide> times(Wide a, Wide b) {
    Wide out = 0;
    if (__builtin_mul_overflow(a, b, &out)) return std::nullopt;
    return out;
}

}  // namespace

std::optional<Decimal> convertRecipeQty(Decimal qty, const QString &recipeUnit, const QString &stockUnit,
                                        const QString &conversionUnit, Decimal conversionRate) {
    if (qty.isZero()) return Decimal();
    const RecipeUnitFactor f = recipeUnitFactor(recipeUnit, stockUnit, conversionUnit, conversionRate);
    // units() is already in millionths, so only the unit fraction is applied: 250 g to kg is
    // 250,000,000 × 1 ÷ 1000 = 250,000, which is 0.25 kg.
    const std::optional<Wide> numerator = times(qty.units(), f.numerator);
    if (!numerator) return std::nullopt;
    return decimalFromRatio(*numerator, f.denominator);
}

std::optional<Decimal> recipeLineStockQty(Decimal qty, Decimal yieldFactor, Decimal batches, const QString &recipeUnit,
                                          const QString &stockUnit, const QString &conversionUnit,
                                          Decimal conversionRate) {
    if (qty.isZero() || batches.isZero()) return Decimal();
    const RecipeUnitFactor f = recipeUnitFactor(recipeUnit, stockUnit, conversionUnit, conversionRate);
    // qty/S ÷ (yield/S) × batches/S × num/den, in millionths: qty × batches × num ÷ (yield × den);
    // without a yield: qty × batches × num ÷ (S × den).
    const Wide yield = yieldFactor.units() > 0 ? Wide(yieldFactor.units()) : Wide(Decimal::kScale);
    // Both products are finished before the one division, so no step in between loses digits. 20 g
    // at yield 0.8 for 3 batches, stocked in kg: 20,000,000 × 3,000,000 × 1 ÷ (800,000 × 1000) =
    // 75,000, which is 0.075 kg.
    const std::optional<Wide> a = times(qty.units(), batches.units());
    if (!a) return std::nullopt;
    const std::optional<Wide> numerator = times(*a, f.numerator);
    const std::optional<Wide> denominator = times(yield, f.denominator);
    if (!numerator || !denominator) return std::nullopt;
    return decimalFromRatio(*numerator, *denominator);
}

std::optional<qint64> recipeLineCost(Decimal qty, Decimal yieldFactor, const QString &recipeUnit,
                                     const QString &stockUnit, const QString &conversionUnit, Decimal conversionRate,
                                     Decimal unitCost) {
    if (qty.isZero() || unitCost.isZero()) return 0;
    return recipeLineCost(qty, yieldFactor, recipeUnitFactor(recipeUnit, stockUnit, conversionUnit, conversionRate),
                          unitCost);
}

namespace {

// qty/S ÷ (yield/S) × num/den × cost/S đồng is qty × num × cost ÷ (yield × den × scale). A whole
// cost takes its S off both sides, so most lines fit 64 bits.
struct LineParts {
    qint64 yield;
    qint64 cost;
    qint64 scale;
};

LineParts partsOf(Decimal yieldFactor, Decimal unitCost) {
    // 12,000 đ gives cost 12000 and scale 1; 12.5 đ gives cost 12,500,000 and scale 1,000,000. A
    // yield not above 0 counts as 1.
    const bool whole = unitCost.isWhole();
    return {yieldFactor.units() > 0 ? yieldFactor.units() : Decimal::kScale,
            whole ? unitCost.units() / Decimal::kScale : unitCost.units(), whole ? 1 : Decimal::kScale};
}

}  // namespace

std::optional<RecipeLineFraction> recipeLineFraction(Decimal yieldFactor, RecipeUnitFactor f, Decimal unitCost) {
    const LineParts p = partsOf(yieldFactor, unitCost);
    qint64 times = 0, b = 0, per = 0;
    // The checks run left to right, so b is filled before the third product reads it. A `per` not
    // above 0 is refused because roundedQuotient needs a positive divisor.
    if (__builtin_mul_overflow(f.numerator, p.cost, &times) || __builtin_mul_overflow(p.yield, f.denominator, &b) ||
        __builtin_mul_overflow(b, p.scale, &per) || per <= 0)
        return std::nullopt;
    return RecipeLineFraction{times, per};
}

std::optional<qint64> recipeLineCost(Decimal qty, Decimal yieldFactor, RecipeUnitFactor f, Decimal unitCost) {
    if (qty.isZero() || unitCost.isZero()) return 0;
    // The usual path. 18 g at yield 1, stocked in kg at 250,000 đ: times is 250,000 and per is
    // 1,000,000 × 1000, so 18,000,000 × 250,000 ÷ 1,000,000,000 = 4500 đ.
    if (const std::optional<RecipeLineFraction> fraction = recipeLineFraction(yieldFactor, f, unitCost)) {
        qint64 n = 0;
        // The lowest qint64 has no positive counterpart, and roundedQuotient negates a negative n.
        if (!__builtin_mul_overflow(qty.units(), fraction->times, &n) && n != std::numeric_limits<qint64>::min())
            return roundedQuotient(n, fraction->per);
        return roundRatio(Wide(qty.units()) * fraction->times, fraction->per);
    }
    // The fraction itself did not fit, so the product is rebuilt from its parts in 128 bits, each
    // step checked.
    const LineParts p = partsOf(yieldFactor, unitCost);
    const std::optional<Wide> wa = times(qty.units(), f.numerator);
    if (!wa) return std::nullopt;
    const std::optional<Wide> numerator = times(*wa, p.cost);
    const std::optional<Wide> wb = times(p.yield, f.denominator);
    if (!numerator || !wb) return std::nullopt;
    const std::optional<Wide> denominator = times(*wb, p.scale);
    if (!denominator) return std::nullopt;
    return roundRatio(*numerator, *denominator);
}

RecipeUnitFactor RecipeUnitFactorCache::refresh(const QString &recipeUnit, const QString &stockUnit,
                                                const QString &conversionUnit, Decimal conversionRate) const {
    RecipeUnitFactor f = recipeUnitFactor(recipeUnit, stockUnit, conversionUnit, conversionRate);
    // In lowest terms 1,000,000 / 24,000,000 is 1/24, which keeps the later products small and
    // more lines on the 64-bit path.
    const qint64 g = std::gcd(f.numerator, f.denominator);
    if (g > 1) f = {f.numerator / g, f.denominator / g};
    // The inputs are stored along with the factor computed from them and must change together;
    // QString copies share their text, so this stays cheap.
    m_recipeUnit = recipeUnit;
    m_stockUnit = stockUnit;
    m_conversionUnit = conversionUnit;
    m_rate = conversionRate;
    m_factor = f;
    m_valid = true;
    return f;
}

std::optional<qint64> recipeUnitCostVnd(const QString &recipeUnit, const QString &stockUnit,
                                        const QString &conversionUnit, Decimal conversionRate, Decimal unitCost) {
    // Costing one unit at yield 1 gives the same rounding as a recipe line. The result is whole
    // đồng: 1 g at 400 đ per kg is 0.4 and becomes 0.
    return recipeLineCost(Decimal(1), Decimal(1), recipeUnit, stockUnit, conversionUnit, conversionRate, unitCost);
}

Decimal effectiveUnitCost(Decimal latest, Decimal average) { return latest > Decimal() ? latest : average; }

std::optional<QString> recipeUnitWarning(const QString &recipeUnit, const QString &stockUnit,
                                         const QString &conversionUnit, Decimal conversionRate) {
    // The folded names only decide which text applies; the texts quote the units as given.
    const QString r = normalizeRecipeUnit(recipeUnit);
    const QString s = normalizeRecipeUnit(stockUnit);
    const QString c = normalizeRecipeUnit(conversionUnit);
    if (r.isEmpty() || s.isEmpty() || r == s) return std::nullopt;
    auto mass = [](const QString &u) { return u == QLatin1String("g") || u == QLatin1String("kg"); };
    auto volume = [](const QString &u) { return u == QLatin1String("ml") || u == QStringLiteral("lít"); };
    auto measured = [&](const QString &u) { return mass(u) || volume(u); };
    auto sameKind = [&](const QString &a, const QString &b) { return (mass(a) && mass(b)) || (volume(a) && volume(b)); };
    const QString q = QStringLiteral("\"");
    // Without a usable rate the recipe unit is held against the stock unit; further down, with
    // one, against the sub-unit.
    if (!(conversionRate > Decimal()) || c.isEmpty()) {
        if (sameKind(r, s)) return std::nullopt;
        if (measured(r) && measured(s))
            return QStringLiteral("Công thức dùng ") + q + recipeUnit + q + QStringLiteral(" còn kho tính bằng ") + q +
                   stockUnit + q + QStringLiteral(" (khối lượng ≠ thể tích). Hệ thống coi 1 g = 1 ml; hãy kiểm tra lại.");
        if (!measured(r))
            return QStringLiteral("Công thức dùng ") + q + recipeUnit + q + QStringLiteral(" nhưng kho tính bằng ") + q +
                   stockUnit + q + QStringLiteral(" và chưa có quy đổi. Hệ thống sẽ trừ 1:1; hãy chọn đúng đơn vị ") + q +
                   stockUnit + q + QStringLiteral(" hoặc khai báo quy cách.");
        // What is left is a measured recipe unit against a stock unit that is not, such as g
        // against "bao".
        return QStringLiteral("Kho tính bằng ") + q + stockUnit + q + QStringLiteral(" nhưng chưa khai báo quy cách (1 ") +
               stockUnit + QStringLiteral(" = bao nhiêu ") + recipeUnit + QStringLiteral("). Mỗi lần bán sẽ trừ ") +
               recipeUnit + QStringLiteral(" thành ") + stockUnit +
               QStringLiteral(" theo tỉ lệ 1:1 — sai kho. Vào Kho Hàng, mở nguyên liệu này và bật ") + q +
               QStringLiteral("Quy cách pha chế") + q + QStringLiteral(".");
    }
    if (r == c || sameKind(r, c)) return std::nullopt;
    if (measured(r) && measured(c))
        return QStringLiteral("Công thức dùng ") + q + recipeUnit + q + QStringLiteral(" còn quy cách kho tính bằng ") + q +
               conversionUnit + q + QStringLiteral(" (khối lượng ≠ thể tích). Hệ thống coi 1 g = 1 ml; hãy kiểm tra lại.");
    // The rate as a whole number, or with two decimals (1.50).
    const qint64 hundredths = conversionRate.roundedTo(2).units() / 10000;
    const QString rate = conversionRate.isWhole()
                             ? conversionRate.toString()
                             : QString::number(hundredths / 100) + u'.' +
                                   QString::number(hundredths % 100).rightJustified(2, u'0');
    return QStringLiteral("Kho quy đổi 1 ") + stockUnit + QStringLiteral(" = ") + rate + u' ' + conversionUnit +
           QStringLiteral(" nhưng công thức dùng ") + q + recipeUnit + q + QStringLiteral(". Hãy chọn đơn vị ") + q +
           conversionUnit + q + QStringLiteral(" hoặc ") + q + stockUnit + q + QStringLiteral(" để trừ kho đúng.");
}
