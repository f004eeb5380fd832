/*
 * Checks the text made from stock figures: plain quantities, amounts split into a unit and its
 * sub-unit, and signed changes, along with the choice of a unit cost and the warnings for recipe
 * units that do not fit the stock. The tables fix the rounding, the sign and the decimal mark
 * together, because these differ between functions: fmtQty and fmtDelta write a point, fmtStock
 * and fmtStockDelta a comma. Values that round to nothing must read as a bare 0 with no sign.
 */
#include <QTest>
#include <cmath>
#include <limits>

#include "core/utils/quantity_formatter.h"
#include "core/utils/recipe_units.h"

// The stock texts, the signed changes and the recipe unit warnings, by the tables the screens
// rely on.
class TestQuantityFormatter : public QObject {
    Q_OBJECT

private slots:
    // Rounds to the given number of decimals and drops trailing zeros.
    void qty_data() {
        QTest::addColumn<double>("x");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<QString>("text");
        QTest::newRow("1.5") << 1.5 << 3 << "1.5";
        QTest::newRow("2.3456") << 2.3456 << 3 << "2.346";
        QTest::newRow("a third") << 1.0 / 3 << 3 << "0.333";
        // 0.0625, 1.25 and 0.125 are exact in binary, so these three rows are true ties. They go
        // away from zero, where rounding to the even digit would give 0.062, 1.2 and 0.12.
        QTest::newRow("0.0625") << 0.0625 << 3 << "0.063";
        QTest::newRow("1.25 to one") << 1.25 << 1 << "1.3";
        QTest::newRow("0.125 to two") << 0.125 << 2 << "0.13";
        QTest::newRow("-3") << -3.0 << 3 << "-3";
        QTest::newRow("tiny") << 0.0004 << 3 << "0";
        QTest::newRow("tiny negative") << -0.0004 << 3 << "0";
        QTest::newRow("zero band") << 0.0000005 << 3 << "0";
        // NaN and infinity read as 0 here, unlike the money texts, which show a dash.
        QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN() << 3 << "0";
        QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << 3 << "0";
    }
    void qty() {
        QFETCH(double, x);
        QFETCH(int, decimals);
        QFETCH(QString, text);
        QCOMPARE(fmtQty(x, decimals), text);
    }

    // rate is the number of sub-units in one unit. 1.5 kg at 1000 is split into 1 kg and the
    // remaining 500 g, and a part that is 0 is left out.
    void stock_data() {
        QTest::addColumn<QString>("unit");
        QTest::addColumn<double>("rate");
        QTest::addColumn<QString>("sub");
        QTest::addColumn<double>("qty");
        QTest::addColumn<QString>("text");
        QTest::newRow("kg and g") << "kg" << 1000.0 << "g" << 1.5 << "1 kg + 500 g";
        QTest::newRow("only g") << "kg" << 1000.0 << "g" << 0.25 << "250 g";
        QTest::newRow("only kg") << "kg" << 1000.0 << "g" << 2.0 << "2 kg";
        // 1.9996 kg is 1 kg and 999.6 g, which rounds to 1000 g. That must carry into the next kg,
        // or the text would read "1 kg + 1000 g".
        QTest::newRow("carry") << "kg" << 1000.0 << "g" << 1.9996 << "2 kg";
        // The sign stands once in front and covers both parts: minus 1 kg and minus 500 g.
        QTest::newRow("negative") << "kg" << 1000.0 << "g" << -1.5 << "-1 kg + 500 g";
        // 0.4 g rounds to nothing, and the zero is then given in the main unit, not in g.
        QTest::newRow("zero band") << "kg" << 1000.0 << "g" << 0.0004 << "0 kg";
        QTest::newRow("zero band negative") << "kg" << 1000.0 << "g" << -0.0004 << "0 kg";
        QTest::newRow("boxes") << "hộp" << 12.0 << "gói" << 2.5 << "2 hộp + 6 gói";
        QTest::newRow("no conversion") << "kg" << 0.0 << "g" << 1.25 << "1,25 kg";
        QTest::newRow("no sub-unit") << "chai" << 0.0 << "" << -2.5 << "-2,5 chai";
        // A rate below 0 counts as no conversion, just like 0, and the quantity stays in the main
        // unit as a decimal.
        QTest::newRow("negative rate") << "kg" << -5.0 << "g" << 1.5 << "1,5 kg";
    }
    void stock() {
        QFETCH(QString, unit);
        QFETCH(double, rate);
        QFETCH(QString, sub);
        QFETCH(double, qty);
        QFETCH(QString, text);
        QCOMPARE(fmtStock(unit, rate, sub, qty), text);
    }

    // With a rate the change is split as in fmtStock, with a plus added for gains. Without one it
    // has one decimal from 1 upwards (2.46 gives +2,5) and keeps more below 1 (-0,25).
    void stockDelta_data() {
        QTest::addColumn<double>("delta");
        QTest::addColumn<double>("rate");
        QTest::addColumn<QString>("sub");
        QTest::addColumn<QString>("text");
        QTest::newRow("+500 g") << 0.5 << 1000.0 << "g" << "+500 g";
        QTest::newRow("-1 kg + 250 g") << -1.25 << 1000.0 << "g" << "-1 kg + 250 g";
        QTest::newRow("one decimal from 1") << -1.25 << 0.0 << "" << "-1,3 kg";
        QTest::newRow("+2,5") << 2.46 << 0.0 << "" << "+2,5 kg";
        QTest::newRow("three below 1") << -0.25 << 0.0 << "" << "-0,25 kg";
        QTest::newRow("nothing in g") << 0.0002 << 1000.0 << "g" << "0 kg";
    }
    void stockDelta() {
        QFETCH(double, delta);
        QFETCH(double, rate);
        QFETCH(QString, sub);
        QFETCH(QString, text);
        // The sub-unit comes before the rate here, while fmtStock takes the rate first.
        QCOMPARE(fmtStockDelta(delta, "kg", sub, rate), text);
    }

    void delta_data() {
        QTest::addColumn<double>("delta");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QString>("text");
        QTest::newRow("half") << 0.5 << "" << "+0.5";
        QTest::newRow("minus two") << -2.0 << "" << "-2";
        QTest::newRow("three decimals") << 1.23456 << "" << "+1.235";
        QTest::newRow("tiny") << 0.0004 << "" << "0";
        // The spaces around the unit are trimmed, and a single one is put between number and unit.
        QTest::newRow("with a unit") << -1.5 << " kg " << "-1.5 kg";
        QTest::newRow("zero with a unit") << 0.0 << "kg" << "0 kg";
    }
    void delta() {
        QFETCH(double, delta);
        QFETCH(QString, unit);
        QFETCH(QString, text);
        QCOMPARE(fmtDelta(delta, unit), text);
    }

    // The first cost wins unless it is 0, in which case the second is taken. With both at 0 the
    // result is 0 too.
    void unitCostChoice() {
        QCOMPARE(effectiveUnitCost(Decimal(0), Decimal(150)), Decimal(150));
        QCOMPARE(effectiveUnitCost(Decimal(200), Decimal(150)), Decimal(200));
        QCOMPARE(effectiveUnitCost(Decimal(), Decimal()), Decimal());
    }

    // Rows A to E each cover one warning, and the rows with "-" must give none. The messages are
    // compared letter by letter, so a change of wording has to be made here as well.
    void warnings_data() {
        QTest::addColumn<QString>("recipe");
        QTest::addColumn<QString>("stock");
        QTest::addColumn<QString>("sub");
        QTest::addColumn<QString>("rate");
        QTest::addColumn<QString>("text");  // "-": none
        const QString q = "\"";
        // g and kg, like ml and lít, convert without a declared rate, so there is nothing to warn
        // about.
        QTest::newRow("g in kg") << "g" << "kg" << "" << "0" << "-";
        QTest::newRow("ml in lít") << "ml" << "lít" << "" << "0" << "-";
        // Volume against mass: the warning says that 1 g is taken as 1 ml.
        QTest::newRow("A") << "ml" << "kg" << "" << "0"
                           << "Công thức dùng \"ml\" còn kho tính bằng \"kg\" (khối lượng ≠ thể tích). Hệ thống coi 1 g = "
                              "1 ml; hãy kiểm tra lại.";
        // A spoon has no known size in kg and no conversion is declared, so the stock would fall
        // 1:1.
        QTest::newRow("B") << "muỗng" << "kg" << "" << "0"
                           << "Công thức dùng \"muỗng\" nhưng kho tính bằng \"kg\" và chưa có quy đổi. Hệ thống sẽ trừ 1:1; "
                              "hãy chọn đúng đơn vị \"kg\" hoặc khai báo quy cách.";
        // The recipe unit is a known one, but the box has no declared content, so each g would be
        // deducted as a whole box.
        QTest::newRow("C") << "g" << "hộp" << "" << "0"
                           << "Kho tính bằng \"hộp\" nhưng chưa khai báo quy cách (1 hộp = bao nhiêu g). Mỗi lần bán sẽ "
                              "trừ g thành hộp theo tỉ lệ 1:1 — sai kho. Vào Kho Hàng, mở nguyên liệu này và bật \"Quy "
                              "cách pha chế\".";
        // The box has a declared content, but in g, so a recipe in ml again mixes volume with
        // mass.
        QTest::newRow("D") << "ml" << "hộp" << "g" << "500"
                           << "Công thức dùng \"ml\" còn quy cách kho tính bằng \"g\" (khối lượng ≠ thể tích). Hệ thống "
                              "coi 1 g = 1 ml; hãy kiểm tra lại.";
        // The recipe unit is neither the box nor its declared sub-unit, and the message names both
        // as valid choices.
        QTest::newRow("E") << "muỗng" << "hộp" << "g" << "500"
                           << "Kho quy đổi 1 hộp = 500 g nhưng công thức dùng \"muỗng\". Hãy chọn đơn vị \"g\" hoặc "
                              "\"hộp\" để trừ kho đúng.";
        // A rate with a fraction is printed with two decimals and a point, 1.50, while 500 is
        // printed whole.
        QTest::newRow("E with a fraction") << "muỗng" << "chai" << "lít" << "1.5"
                                           << "Kho quy đổi 1 chai = 1.50 lít nhưng công thức dùng \"muỗng\". Hãy chọn đơn "
                                              "vị \"lít\" hoặc \"chai\" để trừ kho đúng.";
        QTest::newRow("g of a g box") << "g" << "hộp" << "g" << "500" << "-";
        QTest::newRow("same unit") << "KG" << "kg" << "" << "0" << "-";
        QTest::newRow("no stock unit") << "g" << "" << "" << "0" << "-";
    }
    void warnings() {
        QFETCH(QString, recipe);
        QFETCH(QString, stock);
        QFETCH(QString, sub);
        QFETCH(QString, rate);
        QFETCH(QString, text);
        // The dereference relies on each row holding a rate that parses, which is why rows without
        // a conversion give "0" and not an empty text.
        const std::optional<QString> got = recipeUnitWarning(recipe, stock, sub, *Decimal::parse(rate));
        QCOMPARE(got.value_or("-"), text);
    }
};

QTEST_GUILESS_MAIN(TestQuantityFormatter)
#include "test_quantity_formatter.moc"
