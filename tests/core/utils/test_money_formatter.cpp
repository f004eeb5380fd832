#include <QtTest>
#include <cmath>
#include <limits>

#include "core/utils/money_formatter.h"

class TestMoneyFormatter : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void fmtVnd_data() {
        QTest::addColumn<double>("amount");
        QTest::addColumn<QString>("expected");
        QTest::newRow("zero") << 0.0 << u"0 đ"_qs;
        QTest::newRow("under a thousand") << 999.0 << u"999 đ"_qs;
        QTest::newRow("fraction dropped") << 1000.9 << u"1.000 đ"_qs;
        QTest::newRow("millions") << 1250000.0 << u"1.250.000 đ"_qs;
        QTest::newRow("negative") << -1500.0 << u"-1.500 đ"_qs;
        QTest::newRow("negative fraction towards zero") << -1500.9 << u"-1.500 đ"_qs;
        QTest::newRow("negative below one") << -0.5 << u"0 đ"_qs;
        QTest::newRow("beyond 64 bits") << 1e20 << u"100.000.000.000.000.000.000 đ"_qs;
        QTest::newRow("not a number") << std::nan("") << u"—"_qs;
    }
    void fmtVnd() {
        QFETCH(double, amount);
        QFETCH(QString, expected);
        QCOMPARE(::fmtVnd(amount), expected);
    }

    void fmtMoney_data() {
        QTest::addColumn<double>("amount");
        QTest::addColumn<QString>("expected");
        QTest::newRow("below ten million") << 9999999.0 << u"9.999.999 đ"_qs;
        QTest::newRow("ten million") << 10000000.0 << u"10 triệu"_qs;
        QTest::newRow("one decimal with comma") << 12500000.0 << u"12,5 triệu"_qs;
        QTest::newRow("just below the billion threshold") << 999949999.0 << u"999,9 triệu"_qs;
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
};

QTEST_GUILESS_MAIN(TestMoneyFormatter)
#include "test_money_formatter.moc"
