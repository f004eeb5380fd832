#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

#include "core/utils/decimal.h"

// How receipts write amounts, times and stored texts.
namespace receipt_text {

// Rounded to whole đồng (halves away from zero), grouped by "." as in vi_VN, "đ" right after:
// 2500000 → "2.500.000đ", -1234.5 → "-1.235đ".
QString money(Decimal amount);
// "dd/MM/yyyy HH:mm" in local time.
QString fmtDate(const QDateTime &time);
// Without any character from U+1F000 to U+1FFFF, then trimmed.
QString cleanEmoji(const QString &text);
// A stored text, none when it is empty.
std::optional<QString> nonEmpty(const std::optional<QString> &text);
// Two digits, a zero before one: 5 → "05".
QString twoDigits(int value);

}  // namespace receipt_text
