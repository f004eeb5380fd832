#include "modules/bill_printer/utils/escpos_raster.h"

#include <algorithm>

namespace {

constexpr int kBandRows = 128;

}  // namespace

QByteArray escposInit() { return QByteArray("\x1B\x40", 2); }

QByteArray escposFeedAndCut() { return QByteArray("\x1B\x64\x04\x1D\x56\x42\x00", 7); }

QByteArray escposRaster(const QByteArray &rgba, int width, int height, int dots) {
    const int bytesPerRow = (dots + 7) / 8;
    const int columns = std::min(width, dots);
    // A short buffer is read as far as it goes; missing rows print white.
    const int rows = width > 0 ? int(std::min<qsizetype>(height, rgba.size() / (qsizetype(width) * 4))) : 0;
    const auto *pixels = reinterpret_cast<const uchar *>(rgba.constData());
    QByteArray out;
    out.reserve((height / kBandRows + 1) * 8 + qsizetype(bytesPerRow) * std::max(height, 0));
    for (int top = 0; top < height; top += kBandRows) {
        const int n = std::min(kBandRows, height - top);
        const char header[] = {'\x1D', '\x76', '\x30', '\x00', char(bytesPerRow & 0xFF), char(bytesPerRow >> 8),
                               char(n & 0xFF), char(n >> 8)};
        out.append(header, sizeof header);
        const qsizetype start = out.size();
        out.append(qsizetype(bytesPerRow) * n, '\0');
        auto *band = reinterpret_cast<uchar *>(out.data() + start);
        for (int j = 0; j < n && top + j < rows; ++j) {
            const uchar *row = pixels + qsizetype(top + j) * width * 4;
            uchar *line = band + qsizetype(j) * bytesPerRow;
            for (int k = 0; k < columns; ++k) {
                const uchar *p = row + k * 4;
                if (p[3] >= 128 && (299 * p[0] + 587 * p[1] + 114 * p[2]) / 1000 < 160) line[k >> 3] |= uchar(0x80 >> (k & 7));
            }
        }
    }
    return out;
}
