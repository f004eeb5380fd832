#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <cmath>
#include <optional>

// Exact pay arithmetic shared by the shift and payroll figures.
namespace pay_numbers {

using Wide = __int128;

// num ÷ den rounded half away from zero.
inline qint64 roundDiv(Wide num, Wide den) {
    if (den < 0) {
        num = -num;
        den = -den;
    }
    const bool negative = num < 0;
    const Wide n = negative ? -num : num;
    const Wide q = (2 * n + den) / (2 * den);
    return qint64(negative ? -q : q);
}

// A number column as the table interface sends it: a JSON number or its text.
inline std::optional<double> numberOf(const QJsonObject &row, const QString &key) {
    const QJsonValue v = row.value(key);
    if (v.isDouble()) return v.toDouble();
    if (v.isString()) {
        bool ok = false;
        const double d = v.toString().toDouble(&ok);
        if (ok && std::isfinite(d)) return d;
    }
    return std::nullopt;
}

}  // namespace pay_numbers
