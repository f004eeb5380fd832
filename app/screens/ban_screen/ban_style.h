#pragma once

#include <QColor>
#include <QString>

// The floor's colours and the small drawing helpers its views share.
namespace ban_style {


inline QColor faded(QColor c, double opacity) {
    c.setAlphaF(float(opacity));
    return c;
}

}  // namespace ban_style
