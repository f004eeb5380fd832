#include "core/utils/quantity_formatter.h"

#include <cmath>

QString fmtQty(double value, int decimals) {
    if (!std::isfinite(value) || std::fabs(value) <= 0.000001) return QStringLiteral("0");
    if (value == std::trunc(value)) return QString::number(qint64(value));
    QString text = QString::number(value, 'f', decimals);
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0'))) text.chop(1);
        if (text.endsWith(QLatin1Char('.'))) text.chop(1);
    }
    if (text == QStringLiteral("-0")) return QStringLiteral("0");
    return text;
}
