/*
 * Formats the absolute value, swaps point for comma, then adds any sign; non-finite input counts
 * as zero.
 */
#include "core/utils/fmt_pct.h"

#include <cmath>

QString fmtPct(double value, bool withSign) {
    if (!std::isfinite(value)) value = 0;
    QString out = QString::number(std::fabs(value), 'f', 1).replace(QLatin1Char('.'), QLatin1Char(','));
    if (withSign) out.prepend(value < 0 ? QLatin1Char('-') : QLatin1Char('+'));
    return out + QLatin1Char('%');
}
