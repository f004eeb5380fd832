#pragma once

#include <QFont>

// The type scale: every text size a screen uses, in pixels, named once by what it is for, and
// the weights. A style sheet takes a whole font declaration by role (THEME_FONT(BODY) is
// "font-size: 14px;", THEME_FONT_WEIGHTED(TITLE, STRONG) adds "font-weight: 700;"), code that
// sets a font takes the TextSize number; both come from the one value below.
#define THEME_SIZE_MICRO "9px"            // the sidebar's labels, tiny badges
#define THEME_SIZE_TINY "10px"            // badges and tags
#define THEME_SIZE_CAPTION "11px"         // captions under figures, table heads
#define THEME_SIZE_SMALL "12px"           // secondary lines, hints, chips
#define THEME_SIZE_SMALL_PLUS "12.5px"    // dense secondary lines of the counter
#define THEME_SIZE_LABEL "13px"           // field labels, list details, small buttons
#define THEME_SIZE_BODY "14px"            // body text, fields, buttons
#define THEME_SIZE_BODY_PLUS "14.5px"     // dense body text of the counter
#define THEME_SIZE_BODY_LARGE "15px"      // row titles, prominent body text
#define THEME_SIZE_SUBTITLE "16px"        // card titles, section heads
#define THEME_SIZE_TITLE "17px"           // sheet and app-bar titles
#define THEME_SIZE_TITLE_LARGE "18px"     // screen titles, amounts in rows
#define THEME_SIZE_HEADING "19px"         // dialog headings
#define THEME_SIZE_HEADLINE_SMALL "20px"  // totals, big figures of cards
#define THEME_SIZE_HEADLINE "22px"        // headline figures
#define THEME_SIZE_HEADLINE_LARGE "24px"  // large headline figures
#define THEME_SIZE_DISPLAY_SMALL "26px"   // icon glyphs of tiles, big totals
#define THEME_SIZE_DISPLAY "28px"         // display figures
#define THEME_SIZE_DISPLAY_MEDIUM "30px"  // the amount due of a table's checkout
#define THEME_SIZE_DISPLAY_LARGE "32px"   // the largest figures of a card
#define THEME_SIZE_HERO_SMALL "36px"      // hero figures
#define THEME_SIZE_HERO "40px"            // hero glyphs and figures
#define THEME_SIZE_HERO_LARGE "44px"      // empty-state glyphs
#define THEME_SIZE_JUMBO "48px"           // empty-state glyphs, big clocks
#define THEME_SIZE_GIANT "72px"           // full-screen glyphs

// Weights as a style sheet writes them.
#define THEME_WEIGHT_REGULAR "400"
#define THEME_WEIGHT_MEDIUM "500"
#define THEME_WEIGHT_EMPHASIS "600"
#define THEME_WEIGHT_STRONG "700"
#define THEME_WEIGHT_HEAVY "800"
#define THEME_WEIGHT_BLACK "900"

#define THEME_FONT(size) "font-size: " THEME_SIZE_##size ";"
#define THEME_FONT_WEIGHTED(size, weight) "font-size: " THEME_SIZE_##size "; font-weight: " THEME_WEIGHT_##weight ";"

namespace TextSize {
namespace detail {
// "NNpx" (whole pixels) as a number, at compile time.
template <int N>
constexpr int px(const char (&s)[N]) {
    int value = 0;
    int i = 0;
    for (; s[i] >= '0' && s[i] <= '9'; ++i) value = value * 10 + (s[i] - '0');
    return s[i] == 'p' && s[i + 1] == 'x' && i > 0 ? value : throw "a whole-pixel size is written NNpx";
}
}  // namespace detail

inline constexpr int micro = detail::px(THEME_SIZE_MICRO);
inline constexpr int tiny = detail::px(THEME_SIZE_TINY);
inline constexpr int caption = detail::px(THEME_SIZE_CAPTION);
inline constexpr int small = detail::px(THEME_SIZE_SMALL);
inline constexpr int label = detail::px(THEME_SIZE_LABEL);
inline constexpr int body = detail::px(THEME_SIZE_BODY);
inline constexpr int bodyLarge = detail::px(THEME_SIZE_BODY_LARGE);
inline constexpr int subtitle = detail::px(THEME_SIZE_SUBTITLE);
inline constexpr int title = detail::px(THEME_SIZE_TITLE);
inline constexpr int titleLarge = detail::px(THEME_SIZE_TITLE_LARGE);
inline constexpr int heading = detail::px(THEME_SIZE_HEADING);
inline constexpr int headlineSmall = detail::px(THEME_SIZE_HEADLINE_SMALL);
inline constexpr int headline = detail::px(THEME_SIZE_HEADLINE);
inline constexpr int headlineLarge = detail::px(THEME_SIZE_HEADLINE_LARGE);
inline constexpr int displaySmall = detail::px(THEME_SIZE_DISPLAY_SMALL);
inline constexpr int display = detail::px(THEME_SIZE_DISPLAY);
inline constexpr int displayMedium = detail::px(THEME_SIZE_DISPLAY_MEDIUM);
inline constexpr int displayLarge = detail::px(THEME_SIZE_DISPLAY_LARGE);
inline constexpr int heroSmall = detail::px(THEME_SIZE_HERO_SMALL);
inline constexpr int hero = detail::px(THEME_SIZE_HERO);
inline constexpr int heroLarge = detail::px(THEME_SIZE_HERO_LARGE);
inline constexpr int jumbo = detail::px(THEME_SIZE_JUMBO);
inline constexpr int giant = detail::px(THEME_SIZE_GIANT);

struct Size {
    const char *name;
    int pixels;
};
// Every whole-pixel size by its name.
inline constexpr Size kSizes[] = {
    {"micro", micro},       {"tiny", tiny},
    {"caption", caption},   {"small", small},
    {"label", label},       {"body", body},
    {"bodyLarge", bodyLarge}, {"subtitle", subtitle},
    {"title", title},       {"titleLarge", titleLarge},
    {"heading", heading},   {"headlineSmall", headlineSmall},
    {"headline", headline}, {"headlineLarge", headlineLarge},
    {"displaySmall", displaySmall}, {"display", display},
    {"displayMedium", displayMedium},
    {"displayLarge", displayLarge}, {"heroSmall", heroSmall},
    {"hero", hero},         {"heroLarge", heroLarge},
    {"jumbo", jumbo},       {"giant", giant},
};

// A floor's table card scales its texts with the card size the shop picks; some are halves.
struct TableCardSizes {
    int icon, pill;
    double name, info, waiters, overdue, total;
};
inline constexpr TableCardSizes tableCardSmall{16, 9, 15, 10.5, 9, 9.5, 13};
inline constexpr TableCardSizes tableCardMedium{20, 10, 18.5, 11.5, 10, 10.5, 15.5};
inline constexpr TableCardSizes tableCardLarge{24, 11, 22, 13, 11.5, 12, 18};
}  // namespace TextSize

// Weights the screens use, named by what they stress.
namespace TextWeight {
inline constexpr QFont::Weight regular = QFont::Normal;
inline constexpr QFont::Weight medium = QFont::Medium;      // 500
inline constexpr QFont::Weight emphasis = QFont::DemiBold;  // 600: labels that lead a row
inline constexpr QFont::Weight strong = QFont::Bold;        // 700: titles, amounts
inline constexpr QFont::Weight heavy = QFont::ExtraBold;    // 800: headline figures
}  // namespace TextWeight
