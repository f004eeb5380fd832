#pragma once

#include <QColor>
#include <QString>

// A colour as a style sheet's "rgba(r,g,b,a)".

// `alpha` a share from 0 to 1, written as it is: "rgba(28,33,81,0.08)".
QString cssRgba(const QColor &c, double alpha);
// At the colour's own alpha, as a byte: "rgba(28,33,81,255)".
QString cssRgba(const QColor &c);
// `alpha` a byte from 0 to 255.
QString cssRgbaByte(const QColor &c, int alpha);
// `share` of the colour's own alpha, to the nearest byte.
QString cssRgbaShare(const QColor &c, double share);
// `share` of a full byte, cut down to a whole one; the colour's own alpha does not count.
QString cssRgbaShareFloor(const QColor &c, double share);
