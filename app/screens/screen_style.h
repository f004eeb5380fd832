#pragma once

#include <QColor>
#include <QString>

// The colours and measures that screens of this folder share; a file's own shades carry names of
// their own, since in a unity batch every file sees its neighbours' names.
namespace screen_style {

inline const QColor kNavy(0x1C, 0x21, 0x51);
inline const QColor kIndigo(0x1E, 0x1C, 0x5E);
inline const QColor kGreen(0x2E, 0x7D, 0x32);
inline const QColor kRed(0xC6, 0x28, 0x28);
inline const QColor kAccent(0xFF, 0x6B, 0x35);
inline const QColor kAmber(0xF5, 0x9E, 0x0B);
inline const QColor kOrange(0xE8, 0x5D, 0x20);

// Around a grid of module tiles.
inline constexpr int kGridPadding = 16;

}  // namespace screen_style
