/*
 * Formats amounts, times and stored texts for receipts, with no state but the number locale that
 * money() builds once.
 */
#include "modules/bill_printer/utils/receipt_text.h"

#include <QLocale>

namespace receipt_text {

QString money(Decimal amount) {
    static const QLocale fmt(QLocale::Vietnamese, QLocale::Vietnam);
    return fmt.toString(amount.roundToWhole()) + QStringLiteral("đ");
}

QString fmtDate(const QDateTime &time) { return time.toLocalTime().toString(QStringLiteral("dd/MM/yyyy HH:mm")); }

QString cleanEmoji(const QString &text) {
    // A character above U+FFFF takes two QChars in a QString, so the range test needs whole code
    // points.
    QList<uint> kept = text.toUcs4();
    kept.removeIf([](uint c) { return c >= 0x1F000 && c <= 0x1FFFF; });
    return QString::fromUcs4(reinterpret_cast<const char32_t *>(kept.constData()), kept.size()).trimmed();
}

std::optional<QString> nonEmpty(const std::optional<QString> &text) {
    return text && !text->isEmpty() ? text : std::nullopt;
}

// Two is a minimum width: 123 stays "123".
QString twoDigits(int value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); }

}  // namespace receipt_text
