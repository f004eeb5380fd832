#include "modules/bill_printer/utils/station_normalizer.h"

QString normalizeStationCode(const QString &code) {
    const QString c = code.trimmed().toLower();
    if (c.isEmpty() || c == QLatin1String("nong") || c == QLatin1String("bep_nong")) return QStringLiteral("nong");
    if (c == QLatin1String("bar") || c == QLatin1String("bep_bar") || c == QLatin1String("nuoc") ||
        c == QLatin1String("pha_che")) {
        return QStringLiteral("bar");
    }
    // The product sheet writes the cashier station this way; as a station of its own it would
    // have no printer and its tickets would never finish.
    if (c == QLatin1String("thu_ngan")) return QStringLiteral("cashier");
    return c;
}
