/*
 * Checks that staggerDelay multiplies index by step and stops growing past the ninth row.
 */
#include <QtTest>

#include "core/utils/stagger.h"

class TestStagger : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void staggerDelay_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("step");
        QTest::addColumn<int>("expectedMs");
        QTest::newRow("first row") << 0 << 30 << 0;
        QTest::newRow("third row") << 2 << 30 << 60;
        QTest::newRow("ninth row") << 8 << 40 << 320;
        // Index 20 counts as 8: 8 * 40 = 320 ms, not 800.
        QTest::newRow("later rows share the ninth's delay") << 20 << 40 << 320;
    }
    void staggerDelay() {
        QFETCH(int, index);
        QFETCH(int, step);
        QFETCH(int, expectedMs);
        // The :: is needed because the slot of the same name hides the free function here.
        QCOMPARE(::staggerDelay(index, step), std::chrono::milliseconds(expectedMs));
    }
};

QTEST_GUILESS_MAIN(TestStagger)
#include "test_stagger.moc"
