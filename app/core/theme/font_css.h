#pragma once

#include <QString>

#include "core/theme/text_styles.h"

// A style sheet's font declaration for a size of the type scale (a TextSize value), for code
// that picks the size at run time: fontCss(TextSize::body) is "font-size: 14px;", as
// THEME_FONT(BODY) writes it.
QString fontCss(double pixels);
// The same with a weight (a number, 400 to 900): "font-size: 14px; font-weight: 700;".
QString fontCss(double pixels, int weight);
// The same, a size between whole pixels kept: a style sheet rounds pixel sizes but keeps points
// fractional, so such a size is written in points at the screen's logical resolution.
QString exactFontCss(double pixels);
