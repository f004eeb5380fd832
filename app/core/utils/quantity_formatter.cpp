/*
 * Turns stock quantities and their changes into display text, treating doubles up to 0.000001 in
 * magnitude and non-finite ones as zero. fmtQty rounds and trims zeros; fmtDelta builds on it, and
 * so does fmtStock when there is no conversion. fmtStockDelta hands fmtStock a magnitude and adds
 * the sign itself. Signs are settled after rounding, so text that rounds to zero carries none.
 */
#include "core/utils/quantity_formatter.h"

#include <QHash>
#include <QStringList>
#include <cmath>

QString fmtQty(double value, int decimals) {
    if (!std::isfinite(value) || std::fabs(value) <= 0.000001) return QStringLiteral("0");
    if (value == std::trunc(value)) return QString::number(qint64(value));
    QString text = QString::number(value, 'f', decimals);
    // Only text with a point is trimmed; with `decimals` 0 a rounded "10" would otherwise become
    // "1".
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0'))) text.chop(1);
        if (text.endsWith(QLatin1Char('.'))) text.chop(1);
    }
    // -0.0004 at three places is "-0.000", trimmed to "-0".
    if (text == QStringLiteral("-0")) return QStringLiteral("0");
    return text;
}

QString fmtStock(const QString &unit, double conversionRate, const QString &conversionUnit, double quantity,
                 int maxDecimals) {
    // Written as a negation so that a NaN rate also counts as no conversion.
    if (!(conversionRate > 0) || conversionUnit.isEmpty())
        return fmtQty(quantity, maxDecimals).replace(QLatin1Char('.'), QLatin1Char(',')) + u' ' + unit;
    const double magnitude = std::isfinite(quantity) ? std::fabs(quantity) : 0.0;
    if (magnitude <= 0.000001) return QStringLiteral("0 ") + unit;
    double whole = std::trunc(magnitude);
    double sub = std::round((magnitude - whole) * conversionRate);
    // Rounding can fill a whole unit: 1.99 at rate 24 leaves 23.76, rounded to 24, which is shown
    // as 2 units and not as 1 + 24.
    if (sub >= conversionRate) {
        sub = 0;
        whole += 1;
    }
    QStringList parts;
    // The whole part is left out when only sub-units remain, but a quantity that rounds to nothing
    // still needs its zero.
    if (whole > 0 || sub == 0) parts << QString::number(qint64(whole)) + u' ' + unit;
    if (sub > 0) parts << QString::number(qint64(sub)) + u' ' + conversionUnit;
    const QString text = parts.join(QStringLiteral(" + "));
    // A negative amount too small to show in either unit stays an unsigned zero.
    return quantity < 0 && (whole > 0 || sub > 0) ? u'-' + text : text;
}

QString fmtStockDelta(double change, const QString &unit, const QString &conversionUnit, double conversionRate) {
    if (!std::isfinite(change) || std::fabs(change) <= 0.000001) return QStringLiteral("0 ") + unit;
    const double magnitude = std::fabs(change);
    const QString text = fmtStock(unit, conversionRate, conversionUnit, magnitude, magnitude >= 1 ? 1 : 3);
    // The blank tells a real zero from a fraction: "0 kg" stays unsigned, "0,25 kg" goes on to get
    // its sign.
    if (text.startsWith(QStringLiteral("0 "))) return text;
    return (change > 0 ? u'+' : u'-') + text;
}

QString fmtDelta(double change, const QString &unit) {
    const QString u = unit.trimmed();
    const QString suffix = u.isEmpty() ? QString() : u' ' + u;
    if (std::isfinite(change) && std::fabs(change) > 0.000001) {
        const QString s = fmtQty(std::fabs(change), 3);
        // 0.0004 passes the threshold above but rounds to "0" at three places, so it falls through
        // to the unsigned zero.
        if (s != QLatin1String("0")) return (change > 0 ? u'+' : u'-') + s + suffix;
    }
    return QStringLiteral("0") + suffix;
}

QString reasonLabel(const QString &code) {
    static const QHash<QString, QString> labels{
        {QStringLiteral("receive"), QStringLiteral("Nhập kho")},
        {QStringLiteral("purchase"), QStringLiteral("Nhập kho")},
        {QStringLiteral("adjust"), QStringLiteral("Hiệu chỉnh")},
        {QStringLiteral("adjustment"), QStringLiteral("Hiệu chỉnh")},
        {QStringLiteral("sale"), QStringLiteral("Bán hàng")},
        {QStringLiteral("recipe_usage"), QStringLiteral("Xuất công thức")},
        {QStringLiteral("production"), QStringLiteral("Sản xuất")},
        {QStringLiteral("production_output"), QStringLiteral("Nhập thành phẩm")},
        {QStringLiteral("return"), QStringLiteral("Hoàn trả")},
        {QStringLiteral("waste"), QStringLiteral("Hao hụt")},
        {QStringLiteral("expired"), QStringLiteral("Hết hạn")},
        {QStringLiteral("spill"), QStringLiteral("Đổ vỡ")},
        {QStringLiteral("loss"), QStringLiteral("Mất / thất thoát")},
        {QStringLiteral("stock_count"), QStringLiteral("Kiểm kê")},
        {QStringLiteral("damaged"), QStringLiteral("Hư hỏng")},
        {QStringLiteral("transfer"), QStringLiteral("Chuyển kho")},
        {QStringLiteral("reconciliation"), QStringLiteral("Bù hoàn kho")},
    };
    return labels.value(code, code);
}

QString plainRealText(Decimal value) {
    const QString text = value.toString();
    return value.isWhole() ? text + QStringLiteral(".0") : text;
}
