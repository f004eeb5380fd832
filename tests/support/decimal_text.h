#pragma once

#include <QTest>

#include "core/utils/decimal.h"

// Amounts print in a failed comparison as the text they read back from ("25000", "0.35").
namespace QTest {
template <>
inline char *toString(const Decimal &value) {
    return QTest::toString(value.toString());
}
}  // namespace QTest

// A whole-đồng expectation from an integer column of a table test.
inline Decimal dong(qint64 whole) { return Decimal::ofWhole(whole); }
