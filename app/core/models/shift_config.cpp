/*
 * Turns one store_shift_configs row into a ShiftConfig, then derives its label, its colour and
 * whether a moment falls inside the shift. fromMap type-checks the columns it reads and the first
 * bad one throws through refuse(), so no half-filled record is returned. The other methods work
 * from the stored fields and change nothing.
 */
#include "core/models/shift_config.h"

#include <cmath>

#include "core/models/color_text.h"
#include "core/utils/app_error.h"

namespace {

constexpr quint32 kFallbackColor = 0xFF1C2151;

[[noreturn]] void refuse(const char *column) {
    throw AppException(QStringLiteral("store_shift_configs: %1 is missing or of another type").arg(QLatin1String(column)));
}

QString requiredText(const QJsonObject &map, const char *column) {
    const QJsonValue v = map.value(QLatin1String(column));
    if (!v.isString()) refuse(column);
    return v.toString();
}

int wholeNumber(const QJsonObject &map, const char *column, bool required) {
    const QJsonValue v = map.value(QLatin1String(column));
    if (v.isUndefined() || v.isNull()) {
        if (required) refuse(column);
        return 0;
    }
    if (!v.isDouble()) refuse(column);
    // Truncation goes toward zero, so 7.9 becomes 7.
    return int(std::trunc(v.toDouble()));
}

// For columns whose value is not kept: a wrong type still refuses the row, while null or absent
// passes.
void optionalOfType(const QJsonObject &map, const char *column, QJsonValue::Type type) {
    const QJsonValue v = map.value(QLatin1String(column));
    if (!v.isUndefined() && !v.isNull() && v.type() != type) refuse(column);
}

QString twoDigits(int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); }

}  // namespace

ShiftConfig ShiftConfig::fromMap(const QJsonObject &map) {
    ShiftConfig s;
    s.id = requiredText(map, "id");
    s.storeId = requiredText(map, "store_id");
    s.name = requiredText(map, "name");
    s.startHour = wholeNumber(map, "start_hour", true);
    s.endHour = wholeNumber(map, "end_hour", true);
    s.startMinute = wholeNumber(map, "start_minute", false);
    s.endMinute = wholeNumber(map, "end_minute", false);
    const QJsonValue color = map.value(QStringLiteral("color"));
    // Any string is accepted here; text that is no colour only matters in colorValue(), which then
    // falls back.
    if (color.isString()) s.color = color.toString();
    else if (!color.isUndefined() && !color.isNull()) refuse("color");
    optionalOfType(map, "sort_order", QJsonValue::Double);
    optionalOfType(map, "is_active", QJsonValue::Bool);
    return s;
}

QString ShiftConfig::timeLabel() const {
    return twoDigits(startHour) + u':' + twoDigits(startMinute) + QStringLiteral(" \u2013 ") + twoDigits(endHour) + u':' +
           twoDigits(endMinute);
}

quint32 ShiftConfig::colorValue() const { return colorFromText(color, kFallbackColor); }

bool ShiftConfig::isCurrentShift(const QDateTime &moment) const {
    const QTime t = moment.time();
    const int m = t.hour() * 60 + t.minute();
    const int s = startHour * 60 + startMinute;
    const int e = endHour * 60 + endMinute;
    if (s < e) return s <= m && m < e;
    if (s == e) return true;
    // Over midnight the window is two pieces. For 22:00 to 06:00, s is 1320 and e is 360: 23:30
    // (1410) passes the first test, 05:59 (359) the second, and 06:00 neither.
    return m >= s || m < e;
}
