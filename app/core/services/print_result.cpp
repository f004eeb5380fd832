/*
 * Builds the display text of a print outcome and of a found printer, and makes a printer entry
 * from a bare address with port 9100.
 */
#include "core/services/print_result.h"

QString PrintResult::toString() const {
    if (ok) return QStringLiteral("PrintResult.success");
    return QStringLiteral("PrintResult.error(") + message.value_or(QString()) + QLatin1Char(')');
}

DiscoveredPrinter DiscoveredPrinter::at(const QString &ip) {
    return DiscoveredPrinter{ip, 9100, QStringLiteral("Máy in IP ") + ip};
}

QString DiscoveredPrinter::toString() const {
    return name + QStringLiteral(" (") + ip + QLatin1Char(':') + QString::number(port) + QLatin1Char(')');
}
