/*
 * Checks how typed text becomes a Decimal under three sets of separator rules: prices, stock
 * quantities and option prices. The same characters can mean different numbers, since "25.000" is
 * 25000 as a price while "1.125" stays a fraction as a quantity. Results are compared as text
 * through shown, which writes an empty result as "none" and so keeps a refusal apart from a real
 * 0.
 */
#include <QTest>

#include "core/utils/number_input.h"

// What the product forms make of typed numbers. Each reader takes 0 for what it cannot read.
class TestNumberInput : public QObject {
    Q_OBJECT

    static QString shown(const std::optional<Decimal> &d) { return d ? d->toString() : QStringLiteral("none"); }

private slots:
    void prices_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("read");
        QTest::newRow("comma thousands") << "25,000" << "25000";
        QTest::newRow("dot thousands") << "25.000" << "25000";
        QTest::newRow("two dot groups") << "1.500.000" << "1500000";
        // The comma goes as a thousands mark, and the dot is then a decimal point: 1500.000 is
        // 1500.
        QTest::newRow("both separators") << "1,500.000" << "1500";
        QTest::newRow("a decimal price stays") << "12.5" << "12.5";
        QTest::newRow("four digits after the dot") << "1.5000" << "1.5";
        QTest::newRow("leading zero is a decimal") << "0.350" << "0.35";
        // A dot marks thousands only after one to three leading digits that do not start with 0,
        // and before groups of exactly three. "1500.000" and "0.350" are therefore decimals.
        QTest::newRow("four digits before the dot") << "1500.000" << "1500";
        // The middle group has two digits, so the dots are not thousands marks, and two dots make
        // no decimal either.
        QTest::newRow("short group") << "1.50.000" << "none";
        QTest::newRow("plain") << "15000" << "15000";
        QTest::newRow("blank") << "  " << "none";
        QTest::newRow("words") << "hai mươi" << "none";
    }
    void prices() {
        QFETCH(QString, typed);
        QFETCH(QString, read);
        QCOMPARE(shown(readPriceText(typed)), read);
    }

    void quantities_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("read");
        QTest::newRow("comma thousands") << "1,000" << "1000";
        QTest::newRow("decimal") << "1.125" << "1.125";
        // Here a dot is only a decimal point, so a second one makes the text unreadable.
        QTest::newRow("dot groups are not thousands here") << "1.500.000" << "none";
        QTest::newRow("plain") << "5" << "5";
    }
    void quantities() {
        QFETCH(QString, typed);
        QFETCH(QString, read);
        QCOMPARE(shown(readQuantityText(typed)), read);
    }

    void optionPrices_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("read");
        QTest::newRow("comma") << "15,000" << "15000";
        QTest::newRow("dot") << "15.000" << "15000";
        // Both separators are removed before reading, whatever the digits around them.
        QTest::newRow("a fraction loses its point") << "1.5" << "15";
        QTest::newRow("words") << "abc" << "none";
    }
    void optionPrices() {
        QFETCH(QString, typed);
        QFETCH(QString, read);
        QCOMPARE(shown(readOptionPriceText(typed)), read);
    }
};

QTEST_GUILESS_MAIN(TestNumberInput)
#include "test_number_input.moc"
