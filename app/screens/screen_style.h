#pragma once

#include <QColor>
#include <QString>

// The colours and measures that screens of this folder share; a file's own shades carry names of
// their own, since in a unity batch every file sees its neighbours' names.
namespace screen_style {


// Around a grid of module tiles.
inline constexpr int kGridPadding = 16;

}  // namespace screen_style
