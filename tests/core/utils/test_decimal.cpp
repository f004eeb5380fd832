/*
 * Tests a decimal amount stored as a whole number of millionths, from text, doubles and JSON
 * through sums and rounding back to text. Input that is no number or does not fit gives an empty
 * optional, so the tables compare optionals, while tests that expect success dereference the
 * result directly. Halves round away from zero throughout, both when input has too many decimals
 * and when a value is rounded later.
 */
#include <QTest>

#include "core/utils/decimal.h"

// Allows an optional amount as a column type, so that refused input can sit in the same table as
// accepted input.
Q_DECLARE_METATYPE(std::optional<Decimal>)

namespace {
// Builds an expected value without going through the parser under test: 350000 units are 0.35.
Decimal units(qint64 n) { return Decimal::fromUnits(n); }
}  // namespace

namespace QTest {
// QCOMPARE uses these specializations to print both sides of a failure. They must come before the
// first comparison of these types, and the text must be allocated with new[], as qstrdup does,
// because QTest frees it with delete[].
template <>
inline char *toString(const std::optional<Decimal> &value) {
    return value ? QTest::toString(value->toString()) : qstrdup("none");
}
template <>
inline char *toString(const Decimal &value) {
    return QTest::toString(value.toString());
}
}  // namespace QTest

// The fixed-point amount: exact sums, halves away from zero, the shortest text.
class TestDecimal : public QObject {
    Q_OBJECT

private slots:
    void parse_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<Decimal>>("expected");
        QTest::newRow("whole") << "25000" << std::optional(Decimal(25000));
        QTest::newRow("fraction") << "0.35" << std::optional(units(350000));
        QTest::newRow("blanks around") << "  12.5 " << std::optional(units(12500000));
        QTest::newRow("sign") << "-3" << std::optional(Decimal(-3));
        QTest::newRow("leading dot") << ".5" << std::optional(units(500000));
        QTest::newRow("trailing dot") << "5." << std::optional(Decimal(5));
        QTest::newRow("exponent") << "1.5e3" << std::optional(Decimal(1500));
        // Half a unit: 0.0000005 is 0.5 millionths and becomes 1 unit, while 0.0000004 becomes 0.
        QTest::newRow("seventh decimal rounds up") << "0.0000005" << std::optional(units(1));
        QTest::newRow("seventh decimal rounds down") << "0.0000004" << std::optional(units(0));
        QTest::newRow("negative half rounds away from zero") << "-0.0000005" << std::optional(units(-1));
        QTest::newRow("empty") << "" << std::optional<Decimal>();
        QTest::newRow("only a sign") << "-" << std::optional<Decimal>();
        QTest::newRow("letters") << "12a" << std::optional<Decimal>();
        // A dot is only ever the decimal point, so a second one makes the text invalid.
        QTest::newRow("grouping is not a number") << "1.500.000" << std::optional<Decimal>();
        QTest::newRow("comma") << "1,5" << std::optional<Decimal>();
        QTest::newRow("not a number word") << "NaN" << std::optional<Decimal>();
        // 1e20 would be 1e26 units, far beyond 64 bits, and must be refused instead of wrapping
        // around.
        QTest::newRow("too large") << "1e20" << std::optional<Decimal>();
    }
    void parse() {
        QFETCH(QString, text);
        QFETCH(std::optional<Decimal>, expected);
        QCOMPARE(Decimal::parse(text), expected);
    }

    void fromDouble_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<std::optional<Decimal>>("expected");
        QTest::newRow("integer and real agree") << 1.0 << std::optional(Decimal(1));
        // The double nearest 0.35 is slightly off, and rounding to whole units removes the error.
        QTest::newRow("a binary fraction rounds to its decimal") << 0.35 << std::optional(units(350000));
        QTest::newRow("1.0004") << 1.0004 << std::optional(units(1000400));
        QTest::newRow("NaN") << std::nan("") << std::optional<Decimal>();
        QTest::newRow("infinity") << HUGE_VAL << std::optional<Decimal>();
    }
    void fromDouble() {
        QFETCH(double, value);
        QFETCH(std::optional<Decimal>, expected);
        QCOMPARE(Decimal::fromDouble(value), expected);
    }

    void sumsAreExact() {
        Decimal sum;
        // 4.35 has no exact binary form, so adding it up as a double could drift. In units each
        // step adds exactly 4350000, and 30000 steps make 130500.
        for (int i = 0; i < 30000; ++i) sum += *Decimal::parse(u"4.35");
        QCOMPARE(sum, Decimal(130500));
        QCOMPARE(*Decimal::parse(u"0.1") + *Decimal::parse(u"0.2"), *Decimal::parse(u"0.3"));
    }

    void rounding_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("whole");
        QTest::addColumn<QString>("threeDecimals");
        QTest::newRow("half up") << "12500.5" << qint64(12501) << "12500.5";
        // Each rounding starts from the full value. Three decimals give 12500.500, and rounding
        // that again to a whole would wrongly yield 12501 instead of 12500.
        QTest::newRow("below half") << "12500.4999" << qint64(12500) << "12500.5";
        QTest::newRow("negative half") << "-2.5" << qint64(-3) << "-2.5";
        QTest::newRow("three decimals half") << "1.0005" << qint64(1) << "1.001";
        QTest::newRow("three decimals negative half") << "-1.0005" << qint64(-1) << "-1.001";
    }
    void rounding() {
        QFETCH(QString, text);
        QFETCH(qint64, whole);
        QFETCH(QString, threeDecimals);
        // Dereferenced unchecked, so every row must hold text that parses.
        const Decimal d = *Decimal::parse(text);
        QCOMPARE(d.roundToWhole(), whole);
        QCOMPARE(d.roundedTo(3).toString(), threeDecimals);
    }

    void shortestText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("whole") << "385" << "385";
        QTest::newRow("whole with zeros") << "385.000" << "385";
        // Trailing zeros go, and so does a decimal point with nothing left behind it.
        QTest::newRow("one decimal") << "1.5" << "1.5";
        QTest::newRow("small") << "0.35" << "0.35";
        QTest::newRow("three decimals") << "1.125" << "1.125";
        QTest::newRow("negative") << "-0.05" << "-0.05";
        // Zero has no sign, because the amount is an integer count of units.
        QTest::newRow("zero") << "-0" << "0";
    }
    void shortestText() {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(Decimal::parse(text)->toString(), shown);
        // Shortening must not change the amount: the shown text parses back to the same value.
        QCOMPARE(Decimal::parse(shown), Decimal::parse(text));
    }

    void json() {
        QCOMPARE(Decimal(25000).toJson(), QJsonValue(qint64(25000)));
        QCOMPARE(Decimal::parse(u"1.5")->toJson(), QJsonValue(1.5));
        // A JSON string is refused even though its text would parse as a number.
        QCOMPARE(Decimal::fromJson(QJsonValue(QStringLiteral("1"))), std::optional<Decimal>());
        QCOMPARE(Decimal::fromJson(QJsonValue(2)), std::optional(Decimal(2)));
    }
};

QTEST_GUILESS_MAIN(TestDecimal)
#include "test_decimal.moc"
