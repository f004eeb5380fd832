/*
 * Copies the image into a plain 8-bit grey buffer, lets a zbar scanner set to QR codes alone
 * search it, and answers each decoded text; an image without a code gives an empty list.
 */
#include "tests/support/printer/qr_reader.h"

#include <zbar.h>

using namespace zbar;  // the C API lives in this namespace when included from C++

QStringList readQrCodes(const QImage &image) {
    const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    QByteArray pixels;
    pixels.reserve(gray.width() * gray.height());
    // Qt pads scan lines to a multiple of four bytes, but zbar expects none: a 6-pixel row takes 8
    // bytes in `gray` and 6 here.
    for (int y = 0; y < gray.height(); ++y) pixels.append(reinterpret_cast<const char *>(gray.constScanLine(y)), gray.width());

    zbar_image_scanner_t *scanner = zbar_image_scanner_create();
    zbar_image_scanner_set_config(scanner, ZBAR_NONE, ZBAR_CFG_ENABLE, 0);
    zbar_image_scanner_set_config(scanner, ZBAR_QRCODE, ZBAR_CFG_ENABLE, 1);
    zbar_image_t *frame = zbar_image_create();
    zbar_image_set_format(frame, zbar_fourcc('Y', '8', '0', '0'));
    zbar_image_set_size(frame, unsigned(gray.width()), unsigned(gray.height()));
    // With a null cleanup handler zbar leaves the buffer to `pixels`, which must outlive the scan.
    zbar_image_set_data(frame, pixels.constData(), unsigned(pixels.size()), nullptr);
    QStringList codes;
    if (zbar_scan_image(scanner, frame) > 0) {
        for (const zbar_symbol_t *s = zbar_image_first_symbol(frame); s; s = zbar_symbol_next(s)) {
            codes.append(QString::fromUtf8(zbar_symbol_get_data(s), int(zbar_symbol_get_data_length(s))));
        }
    }
    zbar_image_destroy(frame);
    zbar_image_scanner_destroy(scanner);
    return codes;
}
