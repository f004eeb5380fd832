#include "modules/bill_printer/utils/escpos_raster.h"

#include <QImage>
#include <algorithm>
#include <cstring>

namespace {

constexpr int kBandRows = 128;

}  // namespace

QByteArray escposInit() { return QByteArray("\x1B\x40", 2); }

QByteArray escposFeedAndCut() { return QByteArray("\x1B\x64\x04\x1D\x56\x42\x00", 7); }

namespace {

bool darkPixel(int r, int g, int b, int alpha) { return alpha >= 128 && (299 * r + 587 * g + 114 * b) / 1000 < 160; }

// The bits of one row of `columns` four-byte pixels from `row`, `dark(pixel)` for each. Most of a
// page is paper: eight equal pixels in a row (read two at a time) are decided once.
template <class Dark>
void packRow(uchar *line, const uchar *row, int columns, Dark dark) {
    const auto pixel = [row](int k) {
        quint32 value;
        std::memcpy(&value, row + qsizetype(k) * 4, 4);
        return value;
    };
    const auto pair = [row](int k) {
        quint64 value;
        std::memcpy(&value, row + qsizetype(k) * 4, 8);
        return value;
    };
    const int whole = columns & ~7;
    for (int k = 0; k < whole; k += 8) {
        const quint64 first = pair(k);
        const bool even = quint32(first) == quint32(first >> 32) &&
                          ((pair(k + 2) ^ first) | (pair(k + 4) ^ first) | (pair(k + 6) ^ first)) == 0;
        uchar bits = 0;
        if (even) {
            if (dark(quint32(first))) bits = 0xFF;
        } else {
            for (int i = 0; i < 8; ++i)
                if (dark(pixel(k + i))) bits |= uchar(0x80 >> i);
        }
        line[k >> 3] = bits;
    }
    for (int k = whole; k < columns; ++k)
        if (dark(pixel(k))) line[k >> 3] |= uchar(0x80 >> (k & 7));
}

// `height` rows in bands; `fillRow(y, line, columns)` sets the dark bits of row y.
template <class FillRow>
QByteArray bands(int width, int height, int dots, FillRow fillRow) {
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
        for (int j = 0; j < n; ++j) fillRow(top + j, band + qsizetype(j) * bytesPerRow, columns);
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
        // The pixel's four bytes as they lie: R, G, B, A.
        packRow(line, pixels + qsizetype(y) * width * 4, columns, [](quint32 p) {
            const auto *bytes = reinterpret_cast<const uchar *>(&p);
            return darkPixel(bytes[0], bytes[1], bytes[2], bytes[3]);
        });
    });
}

QByteArray escposRaster(const QImage &image, int dots) {
    const QImage::Format format = image.format();
    // The PDF renderer gives ARGB32, read as it is; other formats are converted once.
    const bool direct = format == QImage::Format_ARGB32 || format == QImage::Format_RGB32;
    const QImage source = direct ? image : image.convertToFormat(QImage::Format_ARGB32);
    const bool opaque = source.format() == QImage::Format_RGB32;
    return bands(source.width(), source.height(), dots, [&](int y, uchar *line, int columns) {
        packRow(line, source.constScanLine(y), columns, [opaque](QRgb p) {
            return darkPixel(qRed(p), qGreen(p), qBlue(p), opaque ? 255 : qAlpha(p));
        });
    });
}
