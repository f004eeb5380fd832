#pragma once

#include <QColor>
#include <QString>

// The floor's colours and the small drawing helpers its views share.
namespace ban_style {

inline const QColor kNavy{0x1C, 0x21, 0x51};
inline const QColor kRed{0xEF, 0x44, 0x44};
inline const QColor kGreen{0x22, 0xC5, 0x5E};
inline const QColor kOrange{0xFF, 0x6B, 0x35};

inline QColor faded(QColor c, double opacity) {
    c.setAlphaF(float(opacity));
    return c;
}

}  // namespace ban_style
