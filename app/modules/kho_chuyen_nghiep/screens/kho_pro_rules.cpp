/*
 * Holds the arithmetic, sorting and wording behind the stock screens, apart from any widget.
 * Amounts are Decimal values, integers counted in units of 1/S, and ratios are formed in __int128
 * so that products do not overflow 64 bits before the division. Recipe lines are loaded into
 * IngLine, which holds wastage in percent, and go back to the model as a yield factor. Most of the
 * remaining functions turn a status, a shortage or a stock level into the text and colour to show.
 */
#include "modules/kho_chuyen_nghiep/screens/kho_pro_rules.h"

#include <algorithm>
#include <cmath>

#include "modules/kho_chuyen_nghiep/repository/kho_pro_rows.h"
#include "core/utils/decimal_ratio.h"
#include "core/utils/quantity_formatter.h"
#include "core/utils/recipe_units.h"

namespace kho_pro {

namespace {

// One whole Decimal in units: units() / S is the whole part, and S / 100 units are 0.01.
constexpr qint64 S = Decimal::kScale;

// n / d is the result in units, not its value, so a caller dividing units by units multiplies by S
// first. Where decimalFromRatio() gives no result, this returns 0.
Decimal ratio(__int128 n, __int128 d) { return decimalFromRatio(n, d).value_or(Decimal()); }
qint64 whole(__int128 n, __int128 d) { return roundRatio(n, d).value_or(0); }
// Halves away from zero.
qint64 nearest(Decimal d) { return d.roundToWhole(); }

}  // namespace

const QStringList kLineUnits{"gram", "kg", "ml", "lít", "hộp", "lon", "chai", "gói", "chiếc", "cái", "muỗng", "chén", "phần", "ly"};
const QStringList kRecipeCategories{"Món chính", "Khai vị", "Tráng miệng", "Đồ uống", "Súp & Cháo", "Khác"};
const QStringList kServingUnits{"phần", "tô", "đĩa", "ly", "g", "kg", "ml", "lít"};
// The recipe categories with an entry for all in front and a topping entry before the last.
const QStringList kListCategories{"Tất cả", "Món chính", "Khai vị", "Tráng miệng", "Đồ uống", "Súp & Cháo", "🧋 Topping", "Khác"};
const QString kQuantityNotPositive = QStringLiteral("Số phần phải lớn hơn 0");

// Recipe list card -------------------------------------------------------------------------------

RecipeFigures recipeFigures(const RecipeModel &recipe, Decimal sellPrice, const RecipeCostPlan *plan) {
    RecipeFigures f;
    // A cost plan, when given, takes precedence over the recipe's own costPerServing().
    f.cost = *Decimal::fromWhole(plan ? plan->costOf(recipe) : recipe.costPerServing());
    f.sellPrice = sellPrice;
    f.linked = recipe.linkedProductId && !recipe.linkedProductId->isEmpty();
    f.priced = sellPrice > Decimal();
    // Without a price above 0 the grade, percentages and bar keep their defaults, and the
    // divisions by `sell` below are never reached with 0.
    if (!f.priced) return f;
    f.grossProfit = sellPrice - f.cost;
    const __int128 profit = f.grossProfit.units();
    const __int128 sell = sellPrice.units();
    // Compares by cross-multiplication, so the limits of 60% and 30% are exact and inclusive.
    // Price 50000 and cost 20000 leave 30000, and 300000 >= 300000 is green. The rounded
    // percentage plays no part: price 1000 with cost 404 is amber at 59.6%, though it displays as
    // 60.
    if (profit * 10 >= sell * 6) f.grade = MarginGrade::green;
    else if (profit * 10 >= sell * 3) f.grade = MarginGrade::amber;
    else f.grade = MarginGrade::red;
    f.marginPct = whole(profit * 100, sell);
    f.foodCostPct = whole(__int128(f.cost.units()) * 100, sell);
    // Only the bar is capped; a cost above the price fills it while foodCostPct goes past 100.
    f.foodCostBar = std::clamp(double(f.cost.units()) / double(sellPrice.units()), 0.0, 1.0);
    return f;
}

QColor gradeColour(MarginGrade grade) {
    switch (grade) {
    case MarginGrade::green: return Palette::gain;
    case MarginGrade::amber: return Palette::caution;
    case MarginGrade::red: return Palette::danger;
    case MarginGrade::unpriced: break;
    }
    return Palette::stockHint;
}

// Profit card ----------------------------------------------------------------------------------

ProfitRating profitRating(Decimal cost, Decimal sellPrice) {
    const __int128 profit = (sellPrice - cost).units();
    const __int128 sell = sellPrice.units();
    // Must come before the comparisons: with price 0 and cost 0 the next test would read 0 >= 0
    // and give the best rating.
    if (sell <= 0) return {QStringLiteral("✗ Cần xem lại"), Palette::danger};
    if (profit * 10 >= sell * 6) return {QStringLiteral("✦ Xuất sắc"), Palette::gain};
    // The extra step at 40% makes this scale finer than the grades of recipeFigures(), which know
    // only 60% and 30%.
    if (profit * 10 >= sell * 4) return {QStringLiteral("✓ Tốt"), Palette::gain};
    if (profit * 10 >= sell * 3) return {QStringLiteral("⚠ Trung bình"), Palette::caution};
    return {QStringLiteral("✗ Cần xem lại"), Palette::danger};
}

// Returns the cost part first, then the profit part. Each is clamped to 1..99 on its own, so
// neither vanishes from the bar and the two need not add up to 100. Cost 120 at price 100 gives
// 120 and -20, clamped to 99 and 1.
std::pair<int, int> profitBarWeights(Decimal cost, Decimal sellPrice) {
    if (sellPrice <= Decimal()) return {1, 99};
    const __int128 sell = sellPrice.units();
    const qint64 c = std::clamp<qint64>(whole(__int128(cost.units()) * 100, sell), 1, 99);
    const qint64 p = std::clamp<qint64>(whole(__int128((sellPrice - cost).units()) * 100, sell), 1, 99);
    return {int(c), int(p)};
}

// Negative when the cost exceeds the price: cost 150 at price 100 gives -50. The factor 100 makes
// it a percentage, and S turns the quotient into Decimal units. A price of 0 or less yields 0.
double marginPercent(Decimal cost, Decimal sellPrice) {
    if (sellPrice <= Decimal()) return 0;
    return ratio(__int128((sellPrice - cost).units()) * 100 * S, sellPrice.units()).toDouble();
}

double foodCostPercent(Decimal cost, Decimal sellPrice) {
    if (sellPrice <= Decimal()) return 0;
    return ratio(__int128(cost.units()) * 100 * S, sellPrice.units()).toDouble();
}

// Whole quantities show no decimals, others exactly one, so 2.04 reads "2.0". Rounding happens on
// the Decimal, before the conversion to double can disturb it.
QString detailQuantity(Decimal quantity) {
    if (quantity.isWhole()) return QString::number(quantity.units() / S);
    return QString::number(quantity.roundedTo(1).toDouble(), 'f', 1);
}

// Ingredient line ------------------------------------------------------------------------------

IngLine IngLine::fromModel(const RecipeIngredientModel &m) {
    IngLine l;
    l.ingredientId = m.ingredientId;
    l.ingredientName = m.ingredientName.value_or(QString());
    l.quantity = m.quantity;
    l.unit = m.unit;
    l.note = m.note;
    l.costLatest = m.unitCost;
    l.productUnit = m.stockUnit;
    l.convRate = m.conversionRate;
    l.convUnit = m.conversionUnit;
    // The line holds wastage, the model holds yield: a factor of 0.8 is loaded as 20 and turned
    // back by toModel().
    l.wastePct = wasteForYield(m.yieldFactor);
    return l;
}

RecipeIngredientModel IngLine::toModel() const {
    RecipeIngredientModel m;
    m.ingredientId = ingredientId;
    m.quantity = quantity;
    m.unit = unit;
    m.note = note;
    // Each line gets position 0, so the returned model says nothing about its place in the recipe.
    m.position = 0;
    m.yieldFactor = yield();
    m.ingredientName = ingredientName;
    m.unitCost = costLatest;
    m.stockUnit = productUnit;
    m.conversionRate = convRate;
    m.conversionUnit = convUnit;
    return m;
}

// Wastage 20 gives 0.8. From 100 up the formula would reach 0 or below, which cannot serve as a
// divisor, so the result is fixed at 0.01, the same as for 99.
Decimal yieldForWaste(Decimal wastePct) {
    if (wastePct >= Decimal(100)) return Decimal::fromUnits(S / 100);
    return Decimal(1) - Decimal::fromUnits(wastePct.units() / 100);
}

// The inverse of yieldForWaste(), rounded to a whole percent: 0.876 becomes 12, which goes back as
// 0.88.
Decimal wasteForYield(Decimal yieldFactor) {
    return *Decimal::fromWhole(whole(__int128((Decimal(1) - yieldFactor).units()) * 100, S));
}

Decimal IngLine::yield() const {
    // A wastage loaded as 100 or more (a stored yield of 0) saves as the smallest yield.
    return yieldForWaste(wastePct);
}

// The amount to take from stock so that `quantity` is left after wastage: 100 at 20% needs 100 /
// 0.8 = 125.
Decimal IngLine::effectiveQuantity() const {
    const Decimal y = yield();
    if (y <= Decimal()) return quantity;
    return ratio(__int128(quantity.units()) * S, y.units());
}

Decimal IngLine::lineCostDisplay() const {
    // With no stock unit known, the line's own unit stands in on both sides of the conversion.
    const RecipeUnitFactor f =
        recipeUnitFactor(unit, productUnit.isEmpty() ? unit : productUnit, convUnit, convRate);
    const Decimal y = yield();
    // Multiplies everything first and divides once, so rounding happens a single time. Quantity
    // 200, a cost of 100000, a unit factor of 1/1000 and a yield of 0.8 give 25000.
    const __int128 n = __int128(quantity.units()) * costLatest.units() * f.numerator;
    const __int128 d = y > Decimal() ? __int128(y.units()) * f.denominator : __int128(S) * f.denominator;
    return ratio(n, d);
}

// Replaces what depends on the ingredient and leaves quantity, note and wastage as entered.
// Without an item the line falls back to an empty name, "gram", no conversion and a cost of 0.
void IngLine::pick(const QString &id, const std::optional<StockItem> &item) {
    ingredientId = id;
    ingredientName = item ? item->name : QString();
    const QString s = item ? item->unit : QStringLiteral("gram");
    const Decimal r = item ? item->conversionRate : Decimal();
    const QString c = item ? item->conversionUnit : QString();
    unit = unitOnPick(s, r, c);
    productUnit = s;
    convRate = r;
    convUnit = c;
    costLatest = item ? effectiveUnitCost(item->costPriceLatest, item->costPrice) : Decimal();
}

QString lineQuantityText(Decimal quantity) {
    if (quantity.isWhole()) return QString::number(quantity.units() / S);
    return QString::number(quantity.roundedTo(2).toDouble(), 'f', 2);
}

// Drops the fraction instead of rounding it: 12.5 reads "12".
QString wasteText(Decimal wastePct) {
    if (wastePct.isZero()) return QStringLiteral("0");
    return QString::number(wastePct.units() / S);
}

// Text that cannot be parsed counts as 1; a parsed number is passed on as it is.
Decimal typedLineQuantity(const QString &text) { return Decimal::parse(text).value_or(Decimal(1)); }
Decimal typedOrOne(const QString &text) { return Decimal::parse(text).value_or(Decimal(1)); }

// Unreadable text means no wastage. The cap of 99 keeps the yield at 0.01 or more.
Decimal typedWaste(const QString &text) {
    return Decimal::parse(text).value_or(Decimal()).clamped(Decimal(), Decimal(99));
}

// A usable conversion unit wins, then the stock unit if kLineUnits offers it, then "gram". An item
// with a conversion rate above 0 to "ml" is therefore entered in ml even when "chai" is its stock
// unit.
QString unitOnPick(const QString &stockUnit, Decimal rate, const QString &convUnit) {
    if (rate > Decimal() && !convUnit.isEmpty()) return convUnit;
    if (kLineUnits.contains(stockUnit)) return stockUnit;
    return QStringLiteral("gram");
}

QString wasteHint(const IngLine &line) {
    // Halves up.
    const qint64 units = line.effectiveQuantity().units();
    // Integer division truncates toward zero, so negative amounts need their own form to round
    // halves up as well: 2.5 gives 3 and -2.5 gives -2.
    const qint64 shown = units >= 0 ? (units + S / 2) / S : -((-units - S / 2 + S - 1) / S);
    return QStringLiteral("Lấy ") + QString::number(shown) + u' ' + line.unit + QStringLiteral(" từ kho");
}

QString ingredientPickLabel(const StockItem &item) {
    QString label = item.name;
    if (!item.unit.isEmpty()) label += QStringLiteral(" (") + item.unit + u')';
    // Both ingredient kinds get the fixed tag; the category appears only for other product types,
    // and only when it is not empty.
    if (item.productType == QLatin1String("ingredient") || item.productType == QLatin1String("semi_finished"))
        label += QStringLiteral(" [NL]");
    else if (item.category && !item.category->isEmpty())
        label += QStringLiteral(" [") + *item.category + u']';
    return label;
}

// Production ---------------------------------------------------------------------------------

QString batchUnit(const RecipeModel *recipe) {
    if (!recipe) return QStringLiteral("phần");
    // A portion size of exactly 1 counts in the portion unit itself. Any other size counts in
    // batches and shows their content, as in "mẻ (4 phần)".
    if (recipe->portionSize == Decimal(1)) return recipe->portionUnit;
    return QStringLiteral("mẻ (") + fmtQty(recipe->portionSize.toDouble()) + u' ' + recipe->portionUnit + u')';
}

QString dayMonthYear(QDate day) {
    return QStringLiteral("%1/%2/%3").arg(day.day()).arg(day.month()).arg(day.year(), 4, 10, QLatin1Char('0'));
}

QString formatProductionDate(QDate day, QDate today) {
    return day == today ? QStringLiteral("Hôm nay, ") + dayMonthYear(day) : dayMonthYear(day);
}

StatusBadge productionBadge(const QString &status) {
    if (status == QLatin1String("cancelled")) return {QStringLiteral("✕ Đã hủy"), Palette::stockHint};
    if (status == QLatin1String("done")) return {QStringLiteral("✓ Hoàn thành"), Palette::gain};
    if (status == QLatin1String("in_progress")) return {QStringLiteral("⚡ Đang làm"), Palette::stockAccent};
    // An unknown status reads as waiting here, as cancelled in filterLabel() and as in progress in
    // dashboardTileBadge(), so a new status has to be added to all three.
    return {QStringLiteral("⏳ Chờ"), Palette::caution};
}

QString filterLabel(const QString &status) {
    if (status == QLatin1String("pending")) return QStringLiteral("Chờ");
    if (status == QLatin1String("done")) return QStringLiteral("Hoàn thành");
    if (status == QLatin1String("in_progress")) return QStringLiteral("Đang làm");
    return QStringLiteral("Đã hủy");
}

QList<ProductionOrderModel> filterOrders(const QList<ProductionOrderModel> &orders, const std::optional<QString> &status) {
    // No status means no filter. Otherwise matching orders keep their relative order.
    if (!status) return orders;
    QList<ProductionOrderModel> out;
    for (const ProductionOrderModel &o : orders)
        if (o.status == *status) out << o;
    return out;
}

QString productionEmptyText(const std::optional<QString> &status, QDate day) {
    if (!status) return QStringLiteral("Không có lệnh SX ngày ") + dayMonthYear(day);
    // The filtered text names today whatever day is shown, as the shop knows it.
    return QStringLiteral("Không có lệnh \"") + filterLabel(*status) + QStringLiteral("\" hôm nay");
}

QString shortageDialogLine(const StockWarning &w) {
    return QStringLiteral("• ") + w.name + QStringLiteral(": cần ") + QString::number(nearest(w.needed)) + u' ' + w.unit +
           QStringLiteral(", có ") + QString::number(nearest(w.available));
}

QString shortageSheetLine(const StockWarning &w) {
    // Rounds the difference, not its parts: needing 2.5 with 1.2 in stock reads "thiếu 1", while
    // shortageDialogLine() shows the same case as 3 and 1.
    return QStringLiteral("• ") + w.name + QStringLiteral(": thiếu ") + QString::number(nearest(w.needed - w.available)) +
           u' ' + w.unit;
}

// Unreadable text becomes 1 and so passes sheetQuantityError(), which rejects only 0 and below.
Decimal sheetQuantity(const QString &text) { return Decimal::parse(text).value_or(Decimal(1)); }

std::optional<QString> sheetQuantityError(Decimal quantity) {
    // A negative order would put ingredients back and take the output away.
    if (quantity <= Decimal()) return kQuantityNotPositive;
    return std::nullopt;
}

// Dashboard ----------------------------------------------------------------------------------

bool isLowIngredient(const StockItem &item) {
    const bool kind = item.productType == QLatin1String("ingredient") || item.productType == QLatin1String("semi_finished");
    // A minimum of 0 means the item is not watched. Stock equal to the minimum already counts as
    // low.
    return kind && item.minStock > Decimal() && item.stockQty <= item.minStock;
}

QList<StockItem> lowIngredients(const QList<StockItem> &items) {
    QList<StockItem> low;
    for (const StockItem &i : items)
        if (isLowIngredient(i)) low << i;
    // Items at or below 0 come first, then those with the smallest share of their minimum. Stock 2
    // of 10 precedes 3 of 5, since 2 × 5 is less than 3 × 10. Ties keep their incoming order.
    std::stable_sort(low.begin(), low.end(), [](const StockItem &a, const StockItem &b) {
        const bool aOut = a.stockQty <= Decimal();
        const bool bOut = b.stockQty <= Decimal();
        if (aOut != bOut) return aOut;
        // a.stock / a.min < b.stock / b.min, minimums above 0.
        return __int128(a.stockQty.units()) * b.minStock.units() < __int128(b.stockQty.units()) * a.minStock.units();
    });
    return low;
}

// Each list may be null; the counts drawn from it then keep their defaults while the others are
// still filled.
DashboardCounts dashboardCounts(const QList<RecipeModel> *recipes, const QList<ProductionOrderModel> *today,
                                const QList<StockItem> *stock) {
    DashboardCounts c;
    if (recipes) c.recipes = int(recipes->size());
    if (today) {
        c.today = int(today->size());
        for (const ProductionOrderModel &o : *today)
            if (o.status == QLatin1String("pending")) ++c.pending;
    }
    if (stock)
        for (const StockItem &i : *stock) {
            // Semi-finished items are left out here but included in `low`, so `low` can exceed
            // `ingredients`.
            if (i.productType == QLatin1String("ingredient")) ++c.ingredients;
            if (isLowIngredient(i)) ++c.low;
        }
    return c;
}

StatusBadge dashboardTileBadge(const QString &status) {
    if (status == QLatin1String("done")) return {QStringLiteral("Xong ✓"), Palette::gain};
    if (status == QLatin1String("pending")) return {QStringLiteral("Chờ"), Palette::cautionDeep};
    if (status == QLatin1String("cancelled")) return {QStringLiteral("Đã hủy"), Palette::stockHint};
    return {QStringLiteral("Đang làm"), Palette::stockAccent};
}

QString lowStockLine(const StockItem &item) {
    const QString min = QString::number(nearest(item.minStock));
    // At 0 or below the amount is left out, so a negative stock is not shown as a number.
    if (item.stockQty <= Decimal())
        return QStringLiteral("Hết hàng  —  ngưỡng tối thiểu: ") + min + u' ' + item.unit;
    return QStringLiteral("Còn ") + QString::number(nearest(item.stockQty)) + u' ' + item.unit +
           QStringLiteral("  /  tối thiểu ") + min;
}

// Reports ------------------------------------------------------------------------------------

ReportRange ReportRange::quick(int days, const QDateTime &now) {
    // Counts back in steps of 24 hours and keeps the time of day: 7 days are 604800 seconds before
    // `now`, not seven calendar days from midnight.
    return ReportRange{now.addSecs(-qint64(days) * 86400), now, days};
}

void ReportRange::pickFrom(QDate day) {
    from = QDateTime(day, QTime(0, 0));
    // A hand-picked bound no longer matches any quick range, so the marker is cleared.
    quickDays.reset();
}

void ReportRange::pickTo(QDate day) {
    to = QDateTime(day, QTime(0, 0));
    quickDays.reset();
}

QString ReportRange::key(const QString &prefix) const {
    // Both bounds go in down to the millisecond, so quick ranges taken at different moments get
    // different keys; the prefix separates uses that share a range.
    return prefix + from.toString(Qt::ISODateWithMs) + u'-' + to.toString(Qt::ISODateWithMs);
}

QString chipDate(const QDateTime &at) {
    return QString::number(at.date().day()) + u'/' + QString::number(at.date().month());
}

// Takes the list by value and sorts that copy, leaving the caller's list untouched.
CostByDay newestFirst(CostByDay days) {
    std::stable_sort(days.begin(), days.end(), [](const DayAmount &a, const DayAmount &b) { return a.day > b.day; });
    return days;
}

Decimal totalOf(const CostByDay &days) {
    Decimal sum;
    for (const DayAmount &d : days) sum += d.amount;
    return sum;
}

QString consumptionQuantity(const IngredientUsage &row) {
    // Below 1 a single decimal would hide most of the amount: 0.045 would read as 0.0, so three
    // are asked for.
    const int decimals = row.totalQty >= Decimal(1) ? 1 : 3;
    return fmtStock(row.unit, row.conversionRate.toDouble(), row.conversionUnit, row.totalQty.toDouble(), decimals);
}

}  // namespace kho_pro

#include <QHostAddress>
#include <QUrl>
#include "core/theme/palette.h"

namespace kho_pro {

// Accepts https for any host, but plain http only for this machine. A URL without a host, such as
// a relative path, is refused first. QUrl lower-cases the scheme and host, so the comparisons need
// no case handling.
bool recipePictureAllowed(const QString &url) {
    const QUrl u(url);
    if (!u.isValid() || u.host().isEmpty()) return false;
    if (u.scheme() == QLatin1String("https")) return true;
    if (u.scheme() != QLatin1String("http")) return false;
    if (u.host() == QLatin1String("localhost")) return true;
    // QHostAddress parses literal IP addresses only and looks nothing up; any other host name
    // gives a null address and is refused.
    const QHostAddress host(u.host());
    return !host.isNull() && host.isLoopback();
}

}  // namespace kho_pro
