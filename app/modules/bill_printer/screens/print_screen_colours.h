#pragma once

#include <QColor>

// The colours the printing screens and the ticket and label designers share.
namespace print_screen_colours {

inline const QColor kNavy(0x1C, 0x21, 0x51);
inline const QColor kGreen(0x16, 0xA3, 0x4A);
inline const QColor kOrange(0xEA, 0x58, 0x0C);

}  // namespace print_screen_colours
