/*
 * Checks the way from a recipe line to stock and money. Unit names are normalised, a pair of units
 * gives a factor kept as a fraction, and that factor turns the line's quantity, yield and batches
 * into a stock quantity or a cost in whole đồng. Rounding comes once, at the end, and several rows
 * are chosen to sit on or near a tie. RecipeUnitFactorCache must give the same factor as a direct
 * computation, so costs are worked out both ways and compared.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <cmath>

#include "core/utils/recipe_units.h"

// Recipe quantities in stock units, by the case table the sale function of the back end shares.
class TestRecipeUnits : public QObject {
    Q_OBJECT

private slots:
    void convertsByTheSharedTable_data() {
        QTest::addColumn<double>("qty");
        QTest::addColumn<QString>("recipeUnit");
        QTest::addColumn<QString>("stockUnit");
        QTest::addColumn<QString>("conversionUnit");
        QTest::addColumn<double>("rate");
        QTest::addColumn<double>("result");
        // The environment variable wins when it is set. Otherwise the source root is found from
        // this file's own path, three folders up, which needs __FILE__ to lead to the real source
        // tree.
        QString root = qEnvironmentVariable("MELVORA_SOURCE_DIR");
        if (root.isEmpty()) root = QFileInfo(QStringLiteral(__FILE__)).absoluteDir().filePath("../../..");
        QFile file(root + "/tests/support/pg/recipe_qty_cases.json");
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
        const QJsonArray cases = QJsonDocument::fromJson(file.readAll()).array();
        // Text that does not parse as JSON gives an empty array. Without this check the test would
        // be left with no rows and nothing to compare.
        QVERIFY(cases.size() >= 10);
        // Numbers are stored as strings in the file. One written as a bare JSON number would come
        // out of toString() empty and be read as 0.
        for (const QJsonValue &c : cases)
            QTest::newRow(qPrintable(c["qty"].toString() + " " + c["recipe_unit"].toString() + " in " +
                                     c["stock_unit"].toString() + " via " + c["conversion_unit"].toString()))
                << c["qty"].toString().toDouble() << c["recipe_unit"].toString() << c["stock_unit"].toString()
                << c["conversion_unit"].toString() << c["rate"].toString().toDouble()
                << c["result"].toString().toDouble();
    }
    void convertsByTheSharedTable() {
        QFETCH(double, qty);
        QFETCH(QString, recipeUnit);
        QFETCH(QString, stockUnit);
        QFETCH(QString, conversionUnit);
        QFETCH(double, rate);
        QFETCH(double, result);
        const double got = convertRecipeIngredientQty(qty, recipeUnit, stockUnit, conversionUnit, rate);
        // The tolerance is half of the sixth decimal, the last one the file gives, and a failure
        // prints the value with 17 digits so that small differences show.
        QVERIFY2(std::abs(got - result) <= 5e-7, qPrintable(QString::number(got, 'g', 17)));
        // The exact form gives the file's six decimals to the last digit.
        const std::optional<Decimal> exact = convertRecipeQty(*Decimal::fromDouble(qty), recipeUnit, stockUnit,
                                                              conversionUnit, *Decimal::fromDouble(rate));
        QVERIFY(exact);
        QCOMPARE(exact->toString(), Decimal::fromDouble(result)->toString());
    }

    // The cost is quantity ÷ yield × unit factor × unit cost, rounded to whole đồng with halves
    // away from zero.
    void lineCostsRoundOnceFromTheExactFraction_data() {
        QTest::addColumn<QString>("qty");
        QTest::addColumn<QString>("yield");
        QTest::addColumn<QString>("recipeUnit");
        QTest::addColumn<QString>("stockUnit");
        QTest::addColumn<QString>("conversionUnit");
        QTest::addColumn<QString>("rate");
        QTest::addColumn<QString>("unitCost");
        QTest::addColumn<qint64>("cost");
        // 40 g ÷ 0.8 = 50 g of an ingredient at 200,000 đ/kg.
        QTest::newRow("yield 0.8 in kg") << "40" << "0.8" << "g" << "kg" << "" << "0" << "200000" << qint64(10000);
        // 0.3 g of a 500 g box at 33,333 đ is exactly 19.9998 đ.
        QTest::newRow("0.3 g of a box") << "0.3" << "1" << "g" << "hộp" << "g" << "500" << "33333" << qint64(20);
        // A yield of 0 would divide by zero, so it counts as 1: 0.04 kg at 200,000 đ is 8,000 đ.
        QTest::newRow("no yield reads as 1") << "40" << "0" << "g" << "kg" << "" << "0" << "200000" << qint64(8000);
        QTest::newRow("a third, down") << "1" << "1" << "gói" << "hộp" << "gói" << "3" << "1000" << qint64(333);
        QTest::newRow("two thirds, up") << "2" << "1" << "gói" << "hộp" << "gói" << "3" << "1000" << qint64(667);
        // 1 g is 0.001 kg, at 500 đ exactly 0.5 đ. The next row is its mirror and must give -1,
        // not 0.
        QTest::newRow("a half, away from 0") << "1" << "1" << "g" << "kg" << "" << "0" << "500" << qint64(1);
        QTest::newRow("minus a half") << "-1" << "1" << "g" << "kg" << "" << "0" << "500" << qint64(-1);
        // A spoon does not convert to kg, so the quantity is taken 1:1: 3 × 1250.5 = 3751.5,
        // rounded to 3752.
        QTest::newRow("spoon one to one") << "3" << "1" << "muỗng" << "kg" << "" << "0" << "1250.5" << qint64(3752);
        // The line is in kg but the box is declared in g, so two steps are chained: 250 g ÷ 0.9 ÷
        // 500 g × 90,000 đ = 50,000 đ.
        QTest::newRow("kg line, box of g") << "0.25" << "0.9" << "kg" << "hộp" << "g" << "500" << "90000"
                                          << qint64(50000);
        QTest::newRow("free ingredient") << "100" << "1" << "g" << "kg" << "" << "0" << "0" << qint64(0);
        // Products past 64 bits take the wide path and round the same way.
        QTest::newRow("past 64 bits") << "5000000" << "1" << "kg" << "kg" << "" << "0" << "2000000000"
                                      << qint64(10'000'000'000'000'000);
        // 7,000,000.5 g ÷ 0.7 is about 10,000.000714 kg, which costs about 19,999,998,928.57 đ.
        QTest::newRow("past 64 bits, odd cost") << "7000000.5" << "0.7" << "g" << "kg" << "" << "0" << "1999999.75"
                                                << qint64(19'999'998'929);
    }
    void lineCostsRoundOnceFromTheExactFraction() {
        QFETCH(QString, qty);
        QFETCH(QString, yield);
        QFETCH(QString, recipeUnit);
        QFETCH(QString, stockUnit);
        QFETCH(QString, conversionUnit);
        QFETCH(QString, rate);
        QFETCH(QString, unitCost);
        QFETCH(qint64, cost);
        const std::optional<qint64> got =
            recipeLineCost(*Decimal::parse(qty), *Decimal::parse(yield), recipeUnit, stockUnit, conversionUnit,
                           *Decimal::parse(rate), *Decimal::parse(unitCost));
        QVERIFY(got);
        QCOMPARE(*got, cost);
        // The kept factor of a line gives the same figure.
        RecipeUnitFactorCache cache;
        const RecipeUnitFactor f = cache.get(recipeUnit, stockUnit, conversionUnit, *Decimal::parse(rate));
        // Both sides are optionals, so this overload must agree on the figure and on there being
        // one.
        QCOMPARE(recipeLineCost(*Decimal::parse(qty), *Decimal::parse(yield), f, *Decimal::parse(unitCost)), got);
    }

    // A kept factor follows the line's texts and rate when they change, also in place.
    void aKeptFactorFollowsItsLine() {
        // One cache serves the whole test, so each step checks that the factor of the step before
        // is not handed out again.
        RecipeUnitFactorCache cache;
        QString unit = QStringLiteral("g");
        const QString stock = QStringLiteral("kg");
        QString conversion;
        Decimal rate;
        // The pair is numerator and denominator: 1 g is 1/1000 kg.
        QCOMPARE(cache.get(unit, stock, conversion, rate), (RecipeUnitFactor{1, 1000}));
        unit[0] = u'G';  // same text folded: same factor
        QCOMPARE(cache.get(unit, stock, conversion, rate), (RecipeUnitFactor{1, 1000}));
        unit = QStringLiteral("kg");
        QCOMPARE(cache.get(unit, stock, conversion, rate), (RecipeUnitFactor{1, 1}));
        unit = QStringLiteral("gói");
        conversion = QStringLiteral("gói");
        rate = Decimal(24);
        QCOMPARE(cache.get(unit, stock, conversion, rate), (RecipeUnitFactor{1, 24}));
        // Only the rate changes here. One pack is 1 ÷ 1.5 = 2/3 of the stock unit.
        rate = *Decimal::parse(u"1.5");
        QCOMPARE(cache.get(unit, stock, conversion, rate), (RecipeUnitFactor{2, 3}));
        // The conversion unit no longer matches the recipe unit, so the declared rate does not
        // apply and the factor falls back to 1:1.
        conversion.append(u'x');
        QCOMPARE(cache.get(unit, stock, conversion, rate), (RecipeUnitFactor{1, 1}));
    }

    void aLineTakesItsQuantityOverTheYieldTimesTheBatches() {
        // 200 g at a yield of 0.8 needs 250 g a batch; three batches of a kg stock are 0.75 kg.
        QCOMPARE(recipeLineStockQty(Decimal(200), *Decimal::parse(u"0.8"), Decimal(3), "g", "kg", "", Decimal())
                     ->toString(),
                 QString("0.75"));
        // A third of a pack per batch, seven batches: 7/9 box, rounded once (not 7 × 0.111111).
        QCOMPARE(recipeLineStockQty(*Decimal::parse(u"0.333333"), Decimal(1), Decimal(7), "gói", "hộp", "gói", Decimal(3))
                     ->toString(),
                 QString("0.777777"));
        // Batches need not be whole: 2.5 packs ÷ 3 is 0.8333…, cut to six decimals by the
        // rounding.
        QCOMPARE(recipeLineStockQty(Decimal(1), Decimal(1), *Decimal::parse(u"2.5"), "gói", "hộp", "gói", Decimal(3))
                     ->toString(),
                 QString("0.833333"));
        // No batches give a quantity of 0, not an empty result.
        QCOMPARE(recipeLineStockQty(Decimal(5), Decimal(1), Decimal(), "g", "kg", "", Decimal())->toString(), QString("0"));
    }

    void factorsAreExactFractions() {
        // 1 ml is 1/1000 lít and a bottle holds 1.5 lít, so the factor is 1/1500. The rate enters
        // as its 1,500,000 units, which is why kScale stands in the numerator.
        QCOMPARE(recipeUnitFactor("ml", "chai", "lít", *Decimal::parse(u"1.5")),
                 (RecipeUnitFactor{Decimal::kScale, 1000 * 1'500'000}));
        QCOMPARE(recipeUnitFactor("kg", "g", "", Decimal()), (RecipeUnitFactor{1000, 1}));
        QCOMPARE(recipeUnitFactor("muỗng", "kg", "", Decimal()), (RecipeUnitFactor{1, 1}));
    }

    // Outer spaces go, inner runs of spaces count as one, and capitals are folded, accented
    // letters included. Known spellings then map to one name, such as "ký" to kg, while others
    // such as "muỗng" pass through in lower case.
    void unitsNormalise() {
        QCOMPARE(normalizeRecipeUnit(" KÝ "), QString("kg"));
        QCOMPARE(normalizeRecipeUnit("LÍT"), QString("lít"));
        QCOMPARE(normalizeRecipeUnit("mili   lít"), QString("ml"));
        QCOMPARE(normalizeRecipeUnit("Muỗng"), QString("muỗng"));
        QCOMPARE(normalizeRecipeUnit(""), QString(""));
    }
};

QTEST_GUILESS_MAIN(TestRecipeUnits)
#include "test_recipe_units.moc"
