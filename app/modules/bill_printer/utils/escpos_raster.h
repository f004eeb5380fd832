#pragma once

#include <QByteArray>

class QImage;

// ESC/POS raster output for thermal printers fed as raw queues.

// ESC @: initialise the printer.
QByteArray escposInit();
// ESC d 4, then GS V 66 0: feed four lines, then to the cutter, and cut partially.
QByteArray escposFeedAndCut();

// An RGBA image (4 bytes a pixel, rows top to bottom) as GS v 0 bands of at most 128 rows,
// `dots` wide: a pixel prints black when it is opaque (alpha ≥ 128) and its luminance
// (299 R + 587 G + 114 B) / 1000 is below 160. Columns beyond `dots` are cut off; a narrower image
// leaves the right side white.
QByteArray escposRaster(const QByteArray &rgba, int width, int height, int dots);
// The same bands read straight from an image as rendered (no copy of its pixels), by the same
// rule.
QByteArray escposRaster(const QImage &image, int dots);
