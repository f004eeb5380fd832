/*
 * Strips the separators a typed number may carry, each reader with its own set, and leaves the
 * judging of what remains to Decimal::parse.
 */
#include "core/utils/number_input.h"

#include <QRegularExpression>

namespace {

QString without(QString text, QStringView marks) {
    text.removeIf([marks](QChar c) { return marks.contains(c); });
    return text;
}

}  // namespace

std::optional<Decimal> readPriceText(const QString &text) {
    static const QRegularExpression grouped(QStringLiteral("^[1-9][0-9]{0,2}(\\.[0-9]{3})+$"));
    // Commas go first: "1,500.000" becomes "1500.000", whose four leading digits fail the pattern,
    // so its point stays.
    QString plain = without(text, u",").trimmed();
    if (grouped.match(plain).hasMatch()) plain.remove(u'.');
    return Decimal::parse(plain);
}

std::optional<Decimal> readQuantityText(const QString &text) { return Decimal::parse(without(text, u",")); }

std::optional<Decimal> readOptionPriceText(const QString &text) { return Decimal::parse(without(text, u",.")); }
