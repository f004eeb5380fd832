#pragma once

#include <QColor>

// The shell's bars and its shift gate share the brand navy.
namespace shell_colours {

inline const QColor kNavy(0x1C, 0x21, 0x51);

}  // namespace shell_colours
