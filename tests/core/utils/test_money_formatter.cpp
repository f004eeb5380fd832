/*
 * Checks how amounts become đồng text, in full by fmtVnd and shortened by fmtMoney, for double,
 * integer and Decimal arguments. A slot ending in _data fills a table, and Qt Test runs the slot
 * of the same name once per row, where QFETCH reads the columns by the names given to addColumn.
 * The double tables stand alone because they hold values outside a Decimal's range, such as 1e20
 * or NaN. amountEdges joins the forms: it reads one input into a Decimal, then compares its units,
 * both texts and its JSON.
 */
#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>
#include <cmath>
#include <limits>

#include "core/utils/money_formatter.h"
#include "core/utils/number_input.h"

class TestMoneyFormatter : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The amount is cut towards zero, not rounded, and then grouped with dots: 1000.9 gives 1.000
    // and -1500.9 gives -1.500.
    void fmtVnd_data() {
        QTest::addColumn<double>("amount");
        QTest::addColumn<QString>("expected");
        QTest::newRow("zero") << 0.0 << u"0 đ"_qs;
        QTest::newRow("under a thousand") << 999.0 << u"999 đ"_qs;
        QTest::newRow("fraction dropped") << 1000.9 << u"1.000 đ"_qs;
        QTest::newRow("millions") << 1250000.0 << u"1.250.000 đ"_qs;
        QTest::newRow("negative") << -1500.0 << u"-1.500 đ"_qs;
        QTest::newRow("negative fraction towards zero") << -1500.9 << u"-1.500 đ"_qs;
        // Cutting -0.5 leaves 0, and the sign must go with the fraction, or the screen would show
        // "-0 đ".
        QTest::newRow("negative below one") << -0.5 << u"0 đ"_qs;
        // 1e20 is exact as a double but larger than a 64-bit integer holds, so the double form
        // cannot reach its digits through a qint64 cast.
        QTest::newRow("beyond 64 bits") << 1e20 << u"100.000.000.000.000.000.000 đ"_qs;
        QTest::newRow("not a number") << std::nan("") << u"—"_qs;
    }
    void fmtVnd() {
        QFETCH(double, amount);
        QFETCH(QString, expected);
        // The leading :: is needed because the slot has the same name as the function under test;
        // without it the call would find the slot, which takes no arguments.
        QCOMPARE(::fmtVnd(amount), expected);
    }

    // Below ten million the full text stays. From there the figure is given in triệu (millions) or
    // tỷ (billions) with at most one decimal, a comma as decimal mark and no trailing ",0". The
    // size is judged without the sign, so -25000000 reads "-25 triệu".
    void fmtMoney_data() {
        QTest::addColumn<double>("amount");
        QTest::addColumn<QString>("expected");
        QTest::newRow("below ten million") << 9999999.0 << u"9.999.999 đ"_qs;
        QTest::newRow("ten million") << 10000000.0 << u"10 triệu"_qs;
        QTest::newRow("one decimal with comma") << 12500000.0 << u"12,5 triệu"_qs;
        QTest::newRow("just below the billion threshold") << 999949999.0 << u"999,9 triệu"_qs;
        // The switch to tỷ comes at 999,950,000 and not at a billion: 999.95 triệu would round to
        // "1000 triệu", while 999,949,999 still rounds to 999,9.
        QTest::newRow("billion threshold") << 999950000.0 << u"1 tỷ"_qs;
        QTest::newRow("billions") << 2500000000.0 << u"2,5 tỷ"_qs;
        QTest::newRow("negative millions") << -25000000.0 << u"-25 triệu"_qs;
        QTest::newRow("negative billions") << -1200000000.0 << u"-1,2 tỷ"_qs;
        QTest::newRow("negative small") << -1500.0 << u"-1.500 đ"_qs;
        QTest::newRow("nan") << std::nan("") << u"—"_qs;
        QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << u"—"_qs;
        QTest::newRow("minus infinity") << -std::numeric_limits<double>::infinity() << u"—"_qs;
    }
    void fmtMoney() {
        QFETCH(double, amount);
        QFETCH(QString, expected);
        QCOMPARE(::fmtMoney(amount), expected);
    }

    // Whole đồng held as an integer are shown through the Decimal, never a double: the same text
    // as the Decimal of that amount, and none for one the Decimal cannot hold.
    void wholeDong_data() {
        QTest::addColumn<qint64>("whole");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("shortForm");
        QTest::newRow("zero") << qint64(0) << u"0 đ"_qs << u"0 đ"_qs;
        QTest::newRow("a price") << qint64(35000) << u"35.000 đ"_qs << u"35.000 đ"_qs;
        QTest::newRow("negative") << qint64(-1500) << u"-1.500 đ"_qs << u"-1.500 đ"_qs;
        QTest::newRow("ten million") << qint64(12'500'000) << u"12.500.000 đ"_qs << u"12,5 triệu"_qs;
        // The unit count is the amount times 1,000,000 and must fit in 64 bits, so the limit lies
        // near 9.22 × 10^12 đồng. The short form puts no dots in its own figure: "9200 tỷ".
        QTest::newRow("largest a Decimal holds") << qint64(9'200'000'000'000) << u"9.200.000.000.000 đ"_qs << u"9200 tỷ"_qs;
        // This is 2^53 + 1, which no double holds exactly. A detour through double would show a
        // neighbouring number, whereas the dash shows that the amount was refused.
        QTest::newRow("beyond the Decimal") << qint64(9'007'199'254'740'993) << u"—"_qs << u"—"_qs;
    }
    void wholeDong() {
        QFETCH(qint64, whole);
        QFETCH(QString, shown);
        QFETCH(QString, shortForm);
        QCOMPARE(::fmtVnd(whole), shown);
        QCOMPARE(::fmtMoney(whole), shortForm);
        // fromWhole is empty for the row beyond the range. The integer overloads above have
        // already been checked for the dash there, so only the Decimal comparison is left out.
        if (const std::optional<Decimal> amount = Decimal::fromWhole(whole)) {
            QCOMPARE(::fmtVnd(*amount), shown);
            QCOMPARE(::fmtMoney(*amount), shortForm);
        }
        // Covers the int overload. The remainder stays below 10^9 in size, so it fits both an int
        // and a Decimal even in the last row, and value() has something to return. It keeps the
        // sign of the amount: -1500 stays -1500.
        QCOMPARE(::fmtVnd(int(whole % 1'000'000'000)), ::fmtVnd(Decimal::fromWhole(whole % 1'000'000'000).value()));
    }

    // Every way an amount enters the program becomes one Decimal, and every text made from it is
    // made from that Decimal: shown, and sent back as JSON.
    void amountEdges_data() {
        // The edge column picks the reader in amountEdges. units is the amount in millionths, so
        // 15000 is 15,000,000,000.
        QTest::addColumn<QString>("edge");
        QTest::addColumn<QString>("input");
        QTest::addColumn<qint64>("units");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("shortForm");
        QTest::addColumn<QString>("json");
        QTest::newRow("server text, whole") << "text" << "15000" << qint64(15'000'000'000) << u"15.000 đ"_qs << u"15.000 đ"_qs << "[15000]";
        QTest::newRow("server text, a fraction") << "text" << " 15000.5 " << qint64(15'000'500'000) << u"15.000 đ"_qs << u"15.000 đ"_qs << "[15000.5]";
        QTest::newRow("server text, below one") << "text" << "-0.5" << qint64(-500'000) << u"0 đ"_qs << u"0 đ"_qs << "[-0.5]";
        // The seventh decimal is a tie, 12,345,678.5 units, and goes up to 12,345,679.
        QTest::newRow("server text, past six decimals") << "text" << "12.3456785" << qint64(12'345'679) << u"12 đ"_qs << u"12 đ"_qs << "[12.345679]";
        QTest::newRow("JSON integer") << "json" << "[1250000]" << qint64(1'250'000'000'000) << u"1.250.000 đ"_qs << u"1.250.000 đ"_qs << "[1250000]";
        // 4.35 × 30 000 worked in binary floating point.
        QTest::newRow("JSON real a hair below whole") << "json" << "[130499.99999999999]" << qint64(130'500'000'000) << u"130.500 đ"_qs << u"130.500 đ"_qs << "[130500]";
        QTest::newRow("JSON real rounded to six decimals") << "json" << "[0.1234567]" << qint64(123'457) << u"0 đ"_qs << u"0 đ"_qs << "[0.123457]";
        QTest::newRow("JSON large") << "json" << "[12500000]" << qint64(12'500'000'000'000) << u"12.500.000 đ"_qs << u"12,5 triệu"_qs << "[12500000]";
        QTest::newRow("typed price in thousands") << "price" << "1.500.000" << qint64(1'500'000'000'000) << u"1.500.000 đ"_qs << u"1.500.000 đ"_qs << "[1500000]";
        QTest::newRow("typed price with a decimal point") << "price" << "12.5" << qint64(12'500'000) << u"12 đ"_qs << u"12 đ"_qs << "[12.5]";
        QTest::newRow("typed option price") << "option" << "15.000" << qint64(15'000'000'000) << u"15.000 đ"_qs << u"15.000 đ"_qs << "[15000]";
        // The option reader drops the dot wherever it stands, so "1.5" is 15, while the price
        // reader keeps "12.5" as a decimal.
        QTest::newRow("typed option price, dot as separator") << "option" << "1.5" << qint64(15'000'000) << u"15 đ"_qs << u"15 đ"_qs << "[15]";
    }
    void amountEdges() {
        QFETCH(QString, edge);
        QFETCH(QString, input);
        QFETCH(qint64, units);
        QFETCH(QString, shown);
        QFETCH(QString, shortForm);
        QFETCH(QString, json);
        std::optional<Decimal> amount;
        if (edge == u"text") amount = Decimal::parse(input);
        else if (edge == u"json") amount = Decimal::fromJson(QJsonDocument::fromJson(input.toUtf8()).array().first());
        else if (edge == u"price") amount = readPriceText(input);
        else amount = readOptionPriceText(input);
        // QVERIFY leaves the slot when the amount is empty, so the dereferences below need no
        // check of their own.
        QVERIFY(amount);
        QCOMPARE(amount->units(), units);
        QCOMPARE(::fmtVnd(*amount), shown);
        QCOMPARE(::fmtMoney(*amount), shortForm);
        // The floating-point forms agree wherever the value is one a double holds exactly.
        QCOMPARE(::fmtVnd(amount->toDouble()), shown);
        QCOMPARE(::fmtMoney(amount->toDouble()), shortForm);
        // The number travels inside an array, here and in the json rows, because a QJsonDocument
        // is built from an array or an object.
        QCOMPARE(QString::fromUtf8(QJsonDocument(QJsonArray{amount->toJson()}).toJson(QJsonDocument::Compact)), json);
    }
};

QTEST_GUILESS_MAIN(TestMoneyFormatter)
#include "test_money_formatter.moc"
