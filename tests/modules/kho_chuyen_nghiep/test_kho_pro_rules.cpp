// The recipe and production screens' figures and texts: margin grades, the profit card, the
// editor's wastage, yield and line cost, the servings stock allows, the production texts, the
// dashboard's counters and low list, and the report ranges.
#include <QtTest>

#include "core/clock/clock.h"
#include "core/utils/chain_compare.h"
#include "core/utils/recipe_units.h"
#include "modules/kho_chuyen_nghiep/screens/kho_pro_rules.h"
#include "core/theme/palette.h"

using namespace kho_pro;

namespace {

// Pins the figures and Vietnamese texts of the recipe, stock, production and report rules by
// calling them on small models built in memory, with no database or window. The helpers at the top
// turn literals into models with fixed defaults, and the tests then change just the fields they
// care about. Expected decimals are written as text and parsed, so comparisons are exact rather
// than subject to binary rounding. The parse results are dereferenced without a check, so a
// literal must be a valid number with a decimal point. The tests don't depend on each other's
// order; the report range test alone replaces the shared clock, and it puts it back at its end.
Decimal dec(const char *text) { return *Decimal::parse(QString::fromLatin1(text)); }

// Every line gets the ingredient id "i", which the servings tests use as the key of their stock
// rows. The default yield of 1 means nothing is wasted, so quantity and stock drawn are equal.
RecipeIngredientModel costedLine(const char *qty, const QString &unit, const char *cost, const QString &stockUnit,
                                 const char *yield = "1") {
    RecipeIngredientModel l;
    l.ingredientId = QStringLiteral("i");
    l.quantity = dec(qty);
    l.unit = unit;
    l.unitCost = dec(cost);
    l.stockUnit = stockUnit;
    l.yieldFactor = dec(yield);
    return l;
}

// A recipe whose one batch costs `cost` đồng (one line of `cost` units at 1 đ).
RecipeModel recipeCosting(qint64 cost, bool linked = true) {
    RecipeModel r;
    // Line unit and stock unit are the same, so no conversion enters the cost: 40000 units at 1 đ
    // give exactly 40000 đ. The temporary byte array lives until the end of the full expression,
    // so its pointer is still valid while costedLine parses it.
    r.ingredientLines = {costedLine(QByteArray::number(cost).constData(), "cái", "1", "cái")};
    if (linked) r.linkedProductId = QStringLiteral("p1");
    return r;
}

// The name doubles as the id and the unit is kg, so tests about units or categories have to
// overwrite those fields afterwards.
StockItem stockItem(const QString &name, const QString &type, const char *stock, const char *min) {
    StockItem i;
    i.id = name;
    i.name = name;
    i.unit = QStringLiteral("kg");
    i.productType = type;
    i.stockQty = dec(stock);
    i.minStock = dec(min);
    return i;
}

ProductionOrderModel order(const QString &id, const QString &status) {
    ProductionOrderModel o;
    o.id = id;
    o.status = status;
    o.quantity = Decimal(1);
    return o;
}

}  // namespace

// Qt Test runs each private slot as a test, except that a slot named like another plus "_data"
// runs first and fills its table. The test then runs once per row, and QFETCH finds a column by
// name and exact type, so the two slots must agree on both.
class TestKhoProRules : public QObject {
    Q_OBJECT

private slots:
    // The rows sit on the edges of the grades: a margin of 0.6 is green, 0.5 and exactly 0.3 are
    // amber, and anything under 0.3 is red.
    void cardGrade_data() {
        QTest::addColumn<qint64>("cost");
        QTest::addColumn<QString>("sell");
        QTest::addColumn<int>("grade");
        QTest::addColumn<qint64>("marginPct");
        QTest::newRow("0.6 green") << qint64(40000) << "100000" << int(MarginGrade::green) << qint64(60);
        QTest::newRow("0.5 amber") << qint64(50000) << "100000" << int(MarginGrade::amber) << qint64(50);
        QTest::newRow("0.3 amber") << qint64(70000) << "100000" << int(MarginGrade::amber) << qint64(30);
        // The grade comes from the unrounded margin: (100000 - 70001) / 100000 = 0.29999 is red
        // although the card shows 30, the same figure as the amber row above.
        QTest::newRow("just below 0.3 red") << qint64(70001) << "100000" << int(MarginGrade::red) << qint64(30);
        QTest::newRow("negative red") << qint64(120000) << "100000" << int(MarginGrade::red) << qint64(-20);
        QTest::newRow("0.654 shows 65") << qint64(34600) << "100000" << int(MarginGrade::green) << qint64(65);
        // A selling price of 0 has a grade of its own and a margin of 0, as there is no price to
        // divide by.
        QTest::newRow("unpriced") << qint64(1000) << "0" << int(MarginGrade::unpriced) << qint64(0);
    }
    void cardGrade() {
        QFETCH(qint64, cost);
        QFETCH(QString, sell);
        QFETCH(int, grade);
        QFETCH(qint64, marginPct);
        const RecipeFigures f = recipeFigures(recipeCosting(cost), *Decimal::parse(sell));
        QCOMPARE(int(f.grade), grade);
        QCOMPARE(f.marginPct, marginPct);
        QCOMPARE(f.priced, sell != "0");
        QVERIFY(f.linked);
    }
    // Cost 120000 against price 100000 is a food cost of 120 %. The percentage and the negative
    // profit are reported as they are, while the bar's fraction stops at 1.0 because it can't be
    // more than full.
    void cardFoodCostShareAboveWholeFillsBar() {
        const RecipeFigures f = recipeFigures(recipeCosting(120000), Decimal(100000));
        QCOMPARE(f.foodCostPct, qint64(120));
        QCOMPARE(f.foodCostBar, 1.0);
        QCOMPARE(f.grossProfit, Decimal(-20000));
        QVERIFY(!recipeFigures(recipeCosting(10, false), Decimal(0)).linked);
    }

    // The detail screen grades on another scale than the card: a margin of 0.5, amber there, has
    // the gain colour here, and so does 0.4. Changing one scale must not be assumed to change the
    // other.
    void detailRating_data() {
        QTest::addColumn<qint64>("cost");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("0.6") << qint64(40000) << "✦ Xuất sắc" << Palette::gain;
        QTest::newRow("0.5 is good here") << qint64(50000) << "✓ Tốt" << Palette::gain;
        QTest::newRow("0.4") << qint64(60000) << "✓ Tốt" << Palette::gain;
        QTest::newRow("0.3") << qint64(70000) << "⚠ Trung bình" << Palette::caution;
        QTest::newRow("below cost") << qint64(130000) << "✗ Cần xem lại" << Palette::danger;
        // With no cost the whole price is profit, a margin of 1, so the top rating applies and
        // zero cost is not treated as missing data.
        QTest::newRow("free") << qint64(0) << "✦ Xuất sắc" << Palette::gain;
    }
    void detailRating() {
        QFETCH(qint64, cost);
        QFETCH(QString, text);
        QFETCH(QColor, colour);
        const ProfitRating r = profitRating(*Decimal::fromWhole(cost), Decimal(100000));
        QCOMPARE(r.text, text);
        QCOMPARE(r.colour, colour);
    }

    // Both weights stay within 1 to 99, so neither side of the bar disappears, even when cost is 0
    // or exceeds the price.
    void barWeights_data() {
        QTest::addColumn<qint64>("cost");
        QTest::addColumn<int>("costWeight");
        QTest::addColumn<int>("profitWeight");
        QTest::newRow("below cost") << qint64(130000) << 99 << 1;
        QTest::newRow("free") << qint64(0) << 1 << 99;
        QTest::newRow("a third") << qint64(33333) << 33 << 67;
        // Each side is rounded by itself with halves going up: 12.5 gives 13 and 87.5 gives 88.
        // The weights are therefore proportions and need not add up to 100; here they make 101.
        QTest::newRow("half rounds away") << qint64(12500) << 13 << 88;
    }
    void barWeights() {
        QFETCH(qint64, cost);
        QFETCH(int, costWeight);
        QFETCH(int, profitWeight);
        const auto [c, p] = profitBarWeights(*Decimal::fromWhole(cost), Decimal(100000));
        QCOMPARE(c, costWeight);
        QCOMPARE(p, profitWeight);
    }

    void percentText_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<bool>("withSign");
        QTest::addColumn<QString>("text");
        QTest::newRow("12.5") << 12.5 << false << "12,5%";
        // Without the sign flag just the magnitude is printed, so whoever shows a loss this way
        // has to mark it as one by other means.
        QTest::newRow("negative unsigned drops sign") << -30.0 << false << "30,0%";
        QTest::newRow("negative signed") << -30.04 << true << "-30,0%";
        // Zero counts as non-negative and gets a plus when signs are asked for.
        QTest::newRow("zero signed") << 0.0 << true << "+0,0%";
        QTest::newRow("rounds") << 66.66 << false << "66,7%";
    }
    void percentText() {
        QFETCH(double, value);
        QFETCH(bool, withSign);
        QFETCH(QString, text);
        QCOMPARE(chain_compare::fmtPct(value, withSign), text);
    }
    // Arguments are cost first, then price: (3 - 1) / 3 is 66.666… %, which becomes 66,7 only when
    // formatted. Swapping them would give a negative margin.
    void marginPercentIsExact() {
        QCOMPARE(chain_compare::fmtPct(marginPercent(Decimal(1), Decimal(3))), QString("66,7%"));
        QCOMPARE(chain_compare::fmtPct(foodCostPercent(Decimal(0), Decimal(25000))), QString("0,0%"));
    }

    // A null recipe is allowed and yields the generic portion word. A recipe left at its default
    // portion size shows the bare unit; a larger size adds the batch wording with the size in
    // brackets, where a fraction keeps its decimal point, unlike the comma in percentages.
    void batchUnitOfRecipe() {
        QCOMPARE(batchUnit(nullptr), QString("phần"));
        RecipeModel r;
        r.portionUnit = QStringLiteral("ly");
        QCOMPARE(batchUnit(&r), QString("ly"));
        r.portionSize = Decimal(10);
        QCOMPARE(batchUnit(&r), QString("mẻ (10 ly)"));
        r.portionSize = dec("2.5");
        QCOMPARE(batchUnit(&r), QString("mẻ (2.5 ly)"));
    }

    void productionDate_data() {
        QTest::addColumn<QDate>("day");
        QTest::addColumn<QString>("text");
        QTest::newRow("today") << QDate(2025, 3, 5) << "Hôm nay, 5/3/2025";
        QTest::newRow("other day") << QDate(2025, 3, 4) << "4/3/2025";
        // The whole date is compared, so the same day and month a year earlier doesn't get the
        // "today" prefix.
        QTest::newRow("same day other year") << QDate(2024, 3, 5) << "5/3/2024";
        QTest::newRow("two digits") << QDate(2025, 12, 25) << "25/12/2025";
    }
    void productionDate() {
        QFETCH(QDate, day);
        QFETCH(QString, text);
        // The current day is passed in as an argument, which keeps the result independent of the
        // clock.
        QCOMPARE(formatProductionDate(day, QDate(2025, 3, 5)), text);
    }

    void lineCost_data() {
        QTest::addColumn<QString>("qty");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QString>("waste");
        QTest::addColumn<QString>("cost");
        QTest::addColumn<QString>("stockUnit");
        QTest::addColumn<QString>("expected");
        // Wastage divides by the usable share: 200 / (1 - 0.20) = 250 g, or 0.25 kg, times 50000 đ
        // is 12500 đ. Adding 20 % on top instead would give 240 g and 12000 đ.
        QTest::newRow("200 g, 20 %, 50,000 đ/kg") << "200" << "gram" << "20" << "50000" << "kg" << "12500";
        QTest::newRow("no wastage") << "200" << "gram" << "0" << "50000" << "kg" << "10000";
        QTest::newRow("same unit") << "2" << "chai" << "0" << "15000" << "chai" << "30000";
        // A blank stock unit means the cost is taken per the line's own unit: 3 × 1000 = 3000.
        QTest::newRow("no stock unit uses own") << "3" << "cái" << "0" << "1000" << "" << "3000";
        // 1 g is 0.001 kg, so the cost is 0.333 đ. It stays unrounded here, so many tiny lines can
        // still add up to a correct total.
        QTest::newRow("fraction kept") << "1" << "gram" << "0" << "333" << "kg" << "0.333";
        QTest::newRow("zero quantity") << "0" << "gram" << "0" << "50000" << "kg" << "0";
    }
    void lineCost() {
        QFETCH(QString, qty);
        QFETCH(QString, unit);
        QFETCH(QString, waste);
        QFETCH(QString, cost);
        QFETCH(QString, stockUnit);
        QFETCH(QString, expected);
        IngLine l;
        l.quantity = *Decimal::parse(qty);
        l.unit = unit;
        l.wastePct = *Decimal::parse(waste);
        l.costLatest = *Decimal::parse(cost);
        l.productUnit = stockUnit;
        QCOMPARE(l.lineCostDisplay(), *Decimal::parse(expected));
    }
    void wasteHintShowsGrossQuantity() {
        // The unit is left unset on purpose of the defaults: the expected text holds "gram", which
        // a new line already carries. The 250 is 200 / 0.8.
        IngLine l;
        l.quantity = Decimal(200);
        l.wastePct = Decimal(20);
        QVERIFY(l.hasWaste());
        QCOMPARE(wasteHint(l), QString("Lấy 250 gram từ kho"));
    }

    void wastageAndYield_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("waste");
        QTest::addColumn<QString>("yield");
        QTest::addColumn<QString>("reloaded");
        // The trip through the stored yield is not lossless: 12.5 % is saved as 0.875, but reading
        // it back rounds to a whole percent, 13.
        QTest::newRow("12.5") << "12.5" << "12.5" << "0.875" << "13";
        // Typed wastage is capped at 99 so that the yield stays at 0.01 or more; a yield of 0
        // would make the gross quantity a division by zero.
        QTest::newRow("150 held to 99") << "150" << "99" << "0.01" << "99";
        QTest::newRow("-5 to 0") << "-5" << "0" << "1" << "0";
        // Text that doesn't parse counts as no wastage, and a decimal comma makes it unparsable;
        // 12,5 is not read as 12.
        QTest::newRow("decimal comma is not a number") << "12,5" << "0" << "1" << "0";
        QTest::newRow("letters") << "abc" << "0" << "1" << "0";
        QTest::newRow("20") << "20" << "20" << "0.8" << "20";
    }
    // Follows one value through the editor's steps: typed text to a held percentage, percentage to
    // the yield that is saved, and yield back to the percentage shown on the next load.
    void wastageAndYield() {
        QFETCH(QString, typed);
        QFETCH(QString, waste);
        QFETCH(QString, yield);
        QFETCH(QString, reloaded);
        const Decimal w = typedWaste(typed);
        QCOMPARE(w, *Decimal::parse(waste));
        const Decimal y = yieldForWaste(w);
        QCOMPARE(y, *Decimal::parse(yield));
        QCOMPARE(wasteForYield(y), *Decimal::parse(reloaded));
    }
    // Stored yields may lie outside what typing allows. They load without being held to 0–99, and
    // the save step decides what goes back.
    void storedYieldsLoadAndSaveBack() {
        RecipeIngredientModel stored = costedLine("100", "gram", "10000", "kg", "0");
        IngLine zero = IngLine::fromModel(stored);
        QCOMPARE(zero.wastePct, Decimal(100));
        QCOMPARE(wasteText(zero.wastePct), QString("100"));
        // A yield of 0 loads as 100 % wastage but is saved as 0.01, the lowest yield in use. The
        // gross quantity uses the same floor: 100 / 0.01 = 10000.
        QCOMPARE(zero.toModel().yieldFactor, dec("0.01"));
        QCOMPARE(zero.effectiveQuantity(), Decimal(10000));

        // A yield above 1 means the ingredient gains in use. It shows as -25 %, raises no wastage
        // hint, is saved back unchanged, and draws less than the recipe's quantity: 100 / 1.25 =
        // 80.
        stored.yieldFactor = dec("1.25");
        IngLine above = IngLine::fromModel(stored);
        QCOMPARE(above.wastePct, Decimal(-25));
        QCOMPARE(wasteText(above.wastePct), QString("-25"));
        QVERIFY(!above.hasWaste());
        QCOMPARE(above.toModel().yieldFactor, dec("1.25"));
        QCOMPARE(above.effectiveQuantity(), Decimal(80));
    }
    // Whole quantities print bare and others with exactly two decimals. Typed text that can't be
    // read, blank included, becomes 1, whereas a typed 0 is a valid number and stays 0.
    void lineTexts() {
        QCOMPARE(lineQuantityText(Decimal(200)), QString("200"));
        QCOMPARE(lineQuantityText(dec("0.125")), QString("0.13"));
        QCOMPARE(lineQuantityText(dec("1.5")), QString("1.50"));
        QCOMPARE(typedLineQuantity(""), Decimal(1));
        QCOMPARE(typedLineQuantity("0"), Decimal(0));
        QCOMPARE(typedLineQuantity("1,5"), Decimal(1));
        // The wastage text cuts off the fraction, 12.9 to 12, while wasteForYield rounds, 0.875 to
        // 13.
        QCOMPARE(wasteText(dec("12.9")), QString("12"));
        QCOMPARE(wasteText(Decimal()), QString("0"));
    }

    void unitOnPickOfItem_data() {
        QTest::addColumn<QString>("stockUnit");
        QTest::addColumn<QString>("rate");
        QTest::addColumn<QString>("convUnit");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<bool>("warns");
        // An item with both a rate and a conversion unit starts in the conversion unit, so a 750
        // ml bottle is measured in ml rather than in bottles.
        QTest::newRow("bottle of 750 ml") << "chai" << "750" << "ml" << "ml" << false;
        QTest::newRow("kept in kg") << "kg" << "0" << "" << "kg" << false;
        // A stock unit the editor doesn't offer can't be selected, so the line falls back to gram.
        // Nothing converts gram to this unit, hence the warning that the row expects.
        QTest::newRow("outside the fourteen") << "bao" << "0" << "" << "gram" << true;
        // A rate alone is not enough to convert; without a conversion unit the stock unit is used
        // and no warning appears.
        QTest::newRow("rate without unit") << "lon" << "24" << "" << "lon" << false;
    }
    void unitOnPickOfItem() {
        QFETCH(QString, stockUnit);
        QFETCH(QString, rate);
        QFETCH(QString, convUnit);
        QFETCH(QString, unit);
        QFETCH(bool, warns);
        StockItem item = stockItem("Sữa", "ingredient", "1", "0");
        item.unit = stockUnit;
        item.conversionRate = *Decimal::parse(rate);
        item.conversionUnit = convUnit;
        item.costPrice = Decimal(30000);
        IngLine l;
        l.quantity = Decimal(3);
        // Picking an item replaces unit, stock unit and cost, but the quantity already entered
        // must survive, which is why it is set to 3 before the call.
        l.pick(item.id, item);
        QCOMPARE(l.unit, unit);
        QCOMPARE(l.productUnit, stockUnit);
        QCOMPARE(l.costLatest, Decimal(30000));
        QCOMPARE(l.quantity, Decimal(3));
        QCOMPARE(recipeUnitWarning(l.unit, item.unit, item.conversionUnit, item.conversionRate).has_value(), warns);
    }
    // An id whose item can't be found leaves a usable line: empty name, gram as stock unit and
    // zero cost, rather than values left from an earlier pick.
    void pickOfMissingItem() {
        IngLine l;
        l.pick(QStringLiteral("gone"), std::nullopt);
        QCOMPARE(l.ingredientName, QString());
        QCOMPARE(l.productUnit, QString("gram"));
        QCOMPARE(l.costLatest, Decimal());
    }
    // The brackets hold a short type tag when an ingredient has no category, and the category for
    // the finished item that has one. Blank unit and category drop their brackets altogether,
    // leaving no empty pairs.
    void pickLabel() {
        StockItem i = stockItem("Bột", "ingredient", "1", "0");
        QCOMPARE(ingredientPickLabel(i), QString("Bột (kg) [NL]"));
        i.productType = QStringLiteral("finished");
        i.category = QStringLiteral("Đồ uống");
        QCOMPARE(ingredientPickLabel(i), QString("Bột (kg) [Đồ uống]"));
        i.unit.clear();
        i.category.reset();
        QCOMPARE(ingredientPickLabel(i), QString("Bột"));
    }

    void maxServings_data() {
        QTest::addColumn<QString>("stock");
        QTest::addColumn<QString>("qty");
        QTest::addColumn<QString>("yield");
        QTest::addColumn<bool>("present");
        QTest::addColumn<qint64>("servings");
        // Servings are whole and rounded down, since a part of a serving can't be made.
        QTest::newRow("2.6 → 2") << "2.6" << "1" << "1" << true << qint64(2);
        QTest::newRow("exactly 5") << "5" << "1" << "1" << true << qint64(5);
        QTest::newRow("6") << "6" << "1" << "1" << true << qint64(6);
        QTest::newRow("stock 0") << "0" << "1" << "1" << true << qint64(0);
        QTest::newRow("stock negative") << "-3" << "1" << "1" << true << qint64(0);
        // An ingredient without a stock row counts as having none, so it blocks the recipe with 0
        // instead of being skipped.
        QTest::newRow("missing product") << "9" << "1" << "1" << false << qint64(0);
        // Yield applies before the division: 100 g / 0.8 = 125 g = 0.125 kg, and 1 kg / 0.125 kg =
        // 8. Ignoring wastage would promise 10.
        QTest::newRow("100 g at 0.8 needs 125 g") << "1" << "100" << "0.8" << true << qint64(8);
        // A zero quantity is skipped, avoiding a division by zero. As it is the sole line, no
        // limit remains and the result is 0, not unlimited.
        QTest::newRow("zero quantity sets no limit") << "1" << "0" << "1" << true << qint64(0);
    }
    void maxServings() {
        QFETCH(QString, stock);
        QFETCH(QString, qty);
        QFETCH(QString, yield);
        QFETCH(bool, present);
        QFETCH(qint64, servings);
        RecipeModel r;
        // The table has no unit column; the quantity 100 marks the one row measured in grams, and
        // the others use the stock's kg.
        const bool grams = qty == "100";
        RecipeIngredientModel l = costedLine(qty.toLatin1().constData(), grams ? "g" : "kg", "0", "kg",
                                             yield.toLatin1().constData());
        r.ingredientLines = {l};
        QHash<QString, QJsonObject> rows;
        if (present) rows.insert("i", QJsonObject{{"id", "i"}, {"stock_qty", stock.toDouble()}, {"unit", "kg"}});
        QCOMPARE(maxServingsFrom(r, rows), servings);
    }
    // The scarcest ingredient decides: the first line allows 10 / 1 = 10, the second 7 / 2 = 3.5,
    // so 3.
    void maxServingsSmallestLineWins() {
        RecipeModel r;
        RecipeIngredientModel a = costedLine("1", "kg", "0", "kg");
        RecipeIngredientModel b = costedLine("2", "kg", "0", "kg");
        b.ingredientId = QStringLiteral("j");
        RecipeIngredientModel nested = costedLine("1", "kg", "0", "kg");
        // A line without an ingredient id has no stock to look up and must be left out; counted as
        // missing it would pull the result to 0.
        nested.ingredientId.reset();
        r.ingredientLines = {a, b, nested};
        // One stock figure is a JSON number and the other a string, and both forms have to be
        // read.
        QHash<QString, QJsonObject> rows{{"i", QJsonObject{{"stock_qty", 10}, {"unit", "kg"}}},
                                         {"j", QJsonObject{{"stock_qty", "7"}, {"unit", "kg"}}}};
        QCOMPARE(maxServingsFrom(r, rows), qint64(3));
        QCOMPARE(maxServingsFrom(RecipeModel{}, rows), qint64(0));
    }
    void detailQuantities() {
        QCOMPARE(detailQuantity(Decimal(150)), QString("150"));
        // Fractions print as short as they are here, 0.5, unlike the editor's lineQuantityText
        // with its fixed two decimals.
        QCOMPARE(detailQuantity(dec("0.5")), QString("0.5"));
    }

    // Low means at or below the minimum, for ingredients and semi-finished goods. A minimum of 0
    // switches the check off, even for negative stock, and finished goods don't count.
    void lowIngredientRule_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("stock");
        QTest::addColumn<QString>("min");
        QTest::addColumn<bool>("low");
        QTest::newRow("equal to minimum") << "ingredient" << "5" << "5" << true;
        QTest::newRow("above minimum") << "ingredient" << "5.01" << "5" << false;
        QTest::newRow("no minimum, negative stock") << "ingredient" << "-2" << "0" << false;
        QTest::newRow("semi-finished below") << "semi_finished" << "1" << "3" << true;
        QTest::newRow("finished below") << "finished" << "1" << "3" << false;
    }
    void lowIngredientRule() {
        QFETCH(QString, type);
        QFETCH(QString, stock);
        QFETCH(QString, min);
        QFETCH(bool, low);
        QCOMPARE(isLowIngredient(stockItem("x", type, stock.toLatin1().constData(), min.toLatin1().constData())), low);
    }
    void lowListOrderAndLines() {
        const QList<StockItem> items{stockItem("C", "ingredient", "1", "2"), stockItem("B", "ingredient", "3", "10"),
                                     stockItem("ok", "ingredient", "9", "2"), stockItem("A", "ingredient", "0", "10")};
        QStringList names;
        for (const StockItem &i : lowIngredients(items)) names << i.name;
        // Plain stock order would put C with 1 kg ahead of B with 3 kg. B comes first because it
        // is further below its minimum, 3 of 10 against 1 of 2. The item above its minimum is
        // dropped.
        QCOMPARE(names, QStringList({"A", "B", "C"}));
        QCOMPARE(lowStockLine(items[3]), QString("Hết hàng  —  ngưỡng tối thiểu: 10 kg"));
        // The choice of wording uses the real stock: 0.4 is above zero, so it gets the "remaining"
        // text even though the rounded figure reads 0.
        QCOMPARE(lowStockLine(stockItem("x", "ingredient", "0.4", "1")), QString("Còn 0 kg  /  tối thiểu 1"));
    }
    void dashboardCounters() {
        const QList<ProductionOrderModel> today{order("1", "pending"), order("2", "in_progress"), order("3", "done"),
                                                order("4", "cancelled")};
        const QList<RecipeModel> recipes(7);
        const QList<StockItem> stock{stockItem("a", "ingredient", "1", "5"), stockItem("b", "semi_finished", "1", "5"),
                                     stockItem("c", "finished", "1", "5"), stockItem("d", "ingredient", "9", "5")};
        // Today's total takes in finished and cancelled orders too. The ingredient count covers a
        // and d, while the low count covers a and b, because the low rule also accepts
        // semi-finished goods; low is thus not a subset of the ingredients.
        const DashboardCounts c = dashboardCounts(&recipes, &today, &stock);
        QCOMPARE(c.recipes, 7);
        QCOMPARE(c.today, 4);
        QCOMPARE(QString::number(c.pending) + " chờ", QString("1 chờ"));
        QCOMPARE(c.ingredients, 2);
        QCOMPARE(c.low, 2);
        // Null lists stand for data still loading and must give zeros, not a crash.
        const DashboardCounts loading = dashboardCounts(nullptr, nullptr, nullptr);
        QCOMPARE(loading.today + loading.recipes + loading.low, 0);
        QStringList badges;
        for (const ProductionOrderModel &o : today) badges << dashboardTileBadge(o.status).text;
        QCOMPARE(badges, QStringList({"Chờ", "Đang làm", "Xong ✓", "Đã hủy"}));
    }

    void productionFilter_data() {
        QTest::addColumn<QString>("filter");  // "" for none
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("empty");
        // The date appears in the unfiltered text alone; the filtered ones name the status
        // instead.
        QTest::newRow("all") << "" << 3 << "Không có lệnh SX ngày 4/3/2025";
        QTest::newRow("pending") << "pending" << 2 << "Không có lệnh \"Chờ\" hôm nay";
        QTest::newRow("done") << "done" << 0 << "Không có lệnh \"Hoàn thành\" hôm nay";
        QTest::newRow("in progress") << "in_progress" << 0 << "Không có lệnh \"Đang làm\" hôm nay";
        QTest::newRow("cancelled") << "cancelled" << 1 << "Không có lệnh \"Đã hủy\" hôm nay";
    }
    void productionFilter() {
        QFETCH(QString, filter);
        QFETCH(int, count);
        QFETCH(QString, empty);
        const QList<ProductionOrderModel> orders{order("1", "pending"), order("2", "cancelled"), order("3", "pending")};
        // A table cell can't conveniently hold "no filter", so an empty string stands for it and
        // is turned into nullopt here.
        const std::optional<QString> f = filter.isEmpty() ? std::nullopt : std::optional<QString>(filter);
        QCOMPARE(filterOrders(orders, f).size(), count);
        QCOMPARE(productionEmptyText(f, QDate(2025, 3, 4)), empty);
    }
    void productionBadges() {
        // An unknown status falls back to the waiting badge, so an unexpected value still shows
        // something.
        QCOMPARE(productionBadge("weird").text, QString("⏳ Chờ"));
        QCOMPARE(productionBadge("done").colour, Palette::gain);
        QCOMPARE(productionBadge("in_progress").text, QString("⚡ Đang làm"));
        QCOMPARE(productionBadge("cancelled").text, QString("✕ Đã hủy"));
    }
    // The dialog line gives needed and available, the sheet line the difference, both in whole
    // units. Subtraction comes before rounding: 4 - 1.5 = 2.5 shows 3, and 0.5 - 0.2 = 0.3 shows
    // 0. The warning's fields are filled by position: name, needed, available, unit.
    void shortageTexts() {
        const StockWarning w{QStringLiteral("Bột"), dec("0.4"), dec("0.2"), QStringLiteral("kg")};
        QCOMPARE(shortageDialogLine(w), QString("• Bột: cần 0 kg, có 0"));
        QCOMPARE(shortageSheetLine(StockWarning{"Bột", dec("0.5"), dec("0.2"), "kg"}), QString("• Bột: thiếu 0 kg"));
        QCOMPARE(shortageSheetLine(StockWarning{"Đường", Decimal(4), dec("1.5"), "kg"}), QString("• Đường: thiếu 3 kg"));
    }

    // Unreadable text becomes 1, but 0 and -2 are readable, so they are kept as typed and it is
    // left to sheetQuantityError to refuse them. Surrounding blanks are ignored.
    void sheetQuantityReading_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("quantity");
        QTest::addColumn<bool>("refused");
        QTest::newRow("x") << "x" << "1" << false;
        QTest::newRow("1,5") << "1,5" << "1" << false;
        QTest::newRow("blanks") << " 2 " << "2" << false;
        QTest::newRow("1.5") << "1.5" << "1.5" << false;
        QTest::newRow("0") << "0" << "0" << true;
        QTest::newRow("-2") << "-2" << "-2" << true;
    }
    void sheetQuantityReading() {
        QFETCH(QString, text);
        QFETCH(QString, quantity);
        QFETCH(bool, refused);
        const Decimal q = sheetQuantity(text);
        QCOMPARE(q, *Decimal::parse(quantity));
        QCOMPARE(sheetQuantityError(q).has_value(), refused);
        if (refused) QCOMPARE(*sheetQuantityError(q), QString("Số phần phải lớn hơn 0"));
    }

    void reportRanges() {
        TestClock clock(QDateTime(QDate(2026, 12, 16), QTime(8, 30), Qt::UTC));
        // From here on, code asking Clock gets this fixed moment, so the dates below don't depend
        // on the day of the run.
        Clock::setInstance(&clock);
        const QDateTime now = Clock::nowLocal();
        ReportRange r = ReportRange::quick(7, now);
        QCOMPARE(r.quickDays, std::optional<int>(7));
        // Seven days of 86400 seconds: a quick range is measured back from the current time of
        // day, not from midnight.
        QCOMPARE(r.from.secsTo(r.to), qint64(604800));
        QCOMPARE(chipDate(r.from), QString("%1/%2").arg(now.addDays(-7).date().day()).arg(now.addDays(-7).date().month()));
        r = ReportRange::quick(30, now);
        QCOMPARE(r.from.secsTo(r.to), qint64(2592000));
        QCOMPARE(r.to, now);
        // Picking a date ends the quick choice and sets the end to the start of that day.
        // productionTo moves one day on, to the next midnight, so that the picked day's production
        // is covered.
        r.pickTo(now.date());
        QVERIFY(!r.quickDays);
        QCOMPARE(r.to, QDateTime(now.date(), QTime(0, 0)));
        QCOMPARE(r.productionTo(), QDateTime(now.date().addDays(1), QTime(0, 0)));
        r.pickFrom(now.date().addDays(3));
        QVERIFY(r.from > r.to);  // kept as picked
        QVERIFY(r.key("foodcost-").startsWith("foodcost-"));
        // The key depends on the range as well as the prefix, so results for different ranges are
        // not mixed up.
        QVERIFY(r.key("foodcost-") != ReportRange::quick(7, now).key("foodcost-"));
        // The clock is a local object, so the shared pointer must be cleared before it goes out of
        // scope.
        Clock::setInstance(nullptr);
    }
    // Days are ISO strings, year first with padded parts, so text order equals date order. The
    // total is taken from the unsorted list, as order doesn't affect it.
    void dayCostsNewestFirst() {
        const CostByDay days{{"2026-12-14", Decimal(100)}, {"2026-12-16", Decimal(200)}, {"2026-12-15", Decimal(150)}};
        const CostByDay sorted = newestFirst(days);
        QCOMPARE(sorted.first().day, QString("2026-12-16"));
        QCOMPARE(sorted.last().day, QString("2026-12-14"));
        QCOMPARE(totalOf(days), Decimal(450));
    }
    void consumptionQuantities() {
        IngredientUsage sold;
        sold.unit = QStringLiteral("kg");
        sold.conversionRate = Decimal(1000);
        sold.conversionUnit = QStringLiteral("g");
        sold.totalQty = dec("1.5");
        // With a conversion the whole part stays in kg and the rest is converted: 0.5 × 1000 = 500
        // g. Without one, as below, the quantity stays a single decimal figure written with a
        // comma.
        QCOMPARE(consumptionQuantity(sold), QString("1 kg + 500 g"));
        IngredientUsage made;
        made.unit = QStringLiteral("kg");
        made.totalQty = dec("0.25");
        QCOMPARE(consumptionQuantity(made), QString("0,25 kg"));
    }
};

// The guiless main creates a core application, so no display is needed. The .moc include after it
// is required because the Q_OBJECT class is declared in a source file, not a header.
QTEST_GUILESS_MAIN(TestKhoProRules)
#include "test_kho_pro_rules.moc"
