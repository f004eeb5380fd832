#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

// A server timestamp (ISO 8601) as local time. A text with "Z" or an offset is read in that zone;
// one without is taken as local time already. None, empty or unparsable text gives none.
std::optional<QDateTime> parseServerTime(const std::optional<QString> &text);
