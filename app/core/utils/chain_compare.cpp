/*
 * Builds comma-decimal text from a count of tenths; fmtPct gives fmtOneDecimal the absolute value
 * and adds its own sign.
 */
#include "core/utils/chain_compare.h"

#include <cmath>

namespace chain_compare {

QString fmtOneDecimal(double value) {
    if (!std::isfinite(value)) value = 0;
    // 12.85 is stored slightly low, but times ten gives 128.5, hence 129 tenths.
    const long long tenths = std::llround(std::fabs(value) * 10.0);
    QString text = QString::number(tenths / 10) + u',' + QString::number(tenths % 10);
    if (value < 0 && tenths != 0) text.prepend(u'-');
    return text;
}

QString fmtPct(double value, bool withSign) {
    if (!std::isfinite(value)) value = 0;
    QString text = fmtOneDecimal(std::fabs(value)) + u'%';
    if (withSign) text.prepend(value < 0 ? u'-' : u'+');
    return text;
}

}  // namespace chain_compare
