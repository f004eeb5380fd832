/*
 * Maps a menu category name to the colour and icon of its card by looking for known Vietnamese
 * words in it.
 */
#include "modules/qr_order/screens/guest_category_style.h"

#include "core/theme/palette.h"

#include <QList>
#include <QStringList>

namespace {

struct Rule {
    QStringList words;
    GuestCategoryStyle style;
};

// The order matters: "món ăn" stops at the second rule before "bánh" or "nước" are tried.
const QList<Rule> &rules() {
    static const QList<Rule> table{
        {{QStringLiteral("uống"), QStringLiteral("trà"), QStringLiteral("cà phê")}, {Palette::infoAccent, QStringLiteral("local_cafe")}},
        {{QStringLiteral("ăn")}, {Palette::categoryFood, QStringLiteral("restaurant")}},
        {{QStringLiteral("tráng"), QStringLiteral("bánh")}, {Palette::categoryCake, QStringLiteral("cake")}},
        {{QStringLiteral("ép"), QStringLiteral("sinh tố"), QStringLiteral("nước")}, {Palette::tealDeep, QStringLiteral("local_drink")}},
    };
    return table;
}

}  // namespace

GuestCategoryStyle guestCategoryStyle(const QString &category) {
    // Folding the case lets "Nước ép" match the lower-case table: it passes the first three rules
    // and stops at "ép" in the fourth, giving local_drink.
    const QString text = category.toLower();
    for (const Rule &rule : rules())
        for (const QString &word : rule.words)
            if (text.contains(word)) return rule.style;
    // Reached when no word matches, which includes an empty category name.
    return {Palette::qrIndigo, QStringLiteral("fastfood")};
}
