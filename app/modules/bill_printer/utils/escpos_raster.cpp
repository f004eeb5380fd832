#include "modules/bill_printer/utils/escpos_raster.h"

#include <QImage>
#include <algorithm>

namespace {

constexpr int kBandRows = 128;

}  // namespace

QByteArray escposInit() { return QByteArray("\x1B\x40", 2); }

QByteArray escposFeedAndCut() { return QByteArray("\x1B\x64\x04\x1D\x56\x42\x00", 7); }

namespace {

bool darkPixel(int r, int g, int b, int alpha) { return alpha >= 128 && (299 * r + 587 * g + 114 * b) / 1000 < 160; }

// `height` rows in bands; `packRow(y, line, columns)` sets the dark bits of row y.
template <class PackRow>
QByteArray bands(int width, int height, int dots, PackRow packRow) {
    const int bytesPerRow = (dots + 7) / 8;
    const int columns = std::min(width, dots);
    QByteArray out;
    out.reserve((std::max(height, 0) / kBandRows + 1) * 8 + qsizetype(bytesPerRow) * std::max(height, 0));
    for (int top = 0; top < height; top += kBandRows) {
        const int n = std::min(kBandRows, height - top);
        const char header[] = {'\x1D', '\x76', '\x30', '\x00', char(bytesPerRow & 0xFF), char(bytesPerRow >> 8),
                               char(n & 0xFF), char(n >> 8)};
        out.append(header, sizeof header);
        const qsizetype start = out.size();
        out.append(qsizetype(bytesPerRow) * n, '\0');
        auto *band = reinterpret_cast<uchar *>(out.data() + start);
        for (int j = 0; j < n; ++j) packRow(top + j, band + qsizetype(j) * bytesPerRow, columns);
    }
    return out;
}

}  // namespace

QByteArray escposRaster(const QByteArray &rgba, int width, int height, int dots) {
    // A short buffer is read as far as it goes; missing rows print white.
    const int rows = width > 0 ? int(std::min<qsizetype>(height, rgba.size() / (qsizetype(width) * 4))) : 0;
    const auto *pixels = reinterpret_cast<const uchar *>(rgba.constData());
    return bands(width, height, dots, [&](int y, uchar *line, int columns) {
        if (y >= rows) return;
        const uchar *row = pixels + qsizetype(y) * width * 4;
        for (int k = 0; k < columns; ++k) {
            const uchar *p = row + k * 4;
            if (darkPixel(p[0], p[1], p[2], p[3])) line[k >> 3] |= uchar(0x80 >> (k & 7));
        }
    });
}

QByteArray escposRaster(const QImage &image, int dots) {
    const QImage::Format format = image.format();
    // The PDF renderer gives ARGB32, read as it is; other formats are converted once.
    const bool direct = format == QImage::Format_ARGB32 || format == QImage::Format_RGB32;
    const QImage source = direct ? image : image.convertToFormat(QImage::Format_ARGB32);
    const bool opaque = source.format() == QImage::Format_RGB32;
    return bands(source.width(), source.height(), dots, [&](int y, uchar *line, int columns) {
        const auto *row = reinterpret_cast<const QRgb *>(source.constScanLine(y));
        for (int k = 0; k < columns; ++k) {
            const QRgb p = row[k];
            if (darkPixel(qRed(p), qGreen(p), qBlue(p), opaque ? 255 : qAlpha(p))) line[k >> 3] |= uchar(0x80 >> (k & 7));
        }
    });
}
