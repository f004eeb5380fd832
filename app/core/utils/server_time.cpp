#include "core/utils/server_time.h"

std::optional<QDateTime> parseServerTime(const std::optional<QString> &text) {
    if (!text || text->isEmpty()) return std::nullopt;
    // Qt's ISO reader takes what the back end sends: "T" or a blank, any count of fraction
    // digits (kept to milliseconds), "Z", "+07:00" or "+00".
    const QDateTime parsed = QDateTime::fromString(*text, Qt::ISODateWithMs);
    if (!parsed.isValid()) return std::nullopt;
    return parsed.toLocalTime();
}
