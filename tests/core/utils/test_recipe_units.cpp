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
        QString root = qEnvironmentVariable("MELVORA_SOURCE_DIR");
        if (root.isEmpty()) root = QFileInfo(QStringLiteral(__FILE__)).absoluteDir().filePath("../../..");
        QFile file(root + "/tests/support/pg/recipe_qty_cases.json");
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
        const QJsonArray cases = QJsonDocument::fromJson(file.readAll()).array();
        QVERIFY(cases.size() >= 10);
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
        QVERIFY2(std::abs(got - result) < 1e-9, qPrintable(QString::number(got, 'g', 17)));
    }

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
