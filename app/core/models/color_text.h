#pragma once

#include <QString>

// A colour stored as text ("#RRGGBB"): every "#" dropped, "FF" put in front and the rest read in
// base 16; the low 32 bits are alpha, red, green and blue. Text that does not read gives `fallback`.
quint32 colorFromText(const QString &text, quint32 fallback);
