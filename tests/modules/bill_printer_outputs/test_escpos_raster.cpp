/*
 * Checks, byte for byte, how RGBA pixels become ESC/POS raster commands. Each case builds a small
 * picture, passes it to escposRaster with the printer's width in dots, and compares the answer
 * with a header and packed bits worked out by hand, or with the bands that EscPosDocument decodes.
 * Between them the cases fix the band height, the black threshold, the bit order and the cutting
 * or padding of a row. The overload taking a QImage is held to the same bytes as the one taking
 * raw RGBA.
 */
#include <QImage>
#include <QtTest>

#include "modules/bill_printer/utils/escpos_raster.h"
#include "tests/support/printer/escpos_document.h"

namespace {

// Builds width × height pixels of one colour as packed R, G, B, A bytes, with no padding between
// rows. Alpha is stored beside the colour and not multiplied into it.
QByteArray image(int width, int height, QRgb colour, int alpha = 255) {
    QByteArray rgba;
    rgba.reserve(width * height * 4);
    for (int i = 0; i < width * height; ++i) {
        rgba.append(char(qRed(colour)));
        rgba.append(char(qGreen(colour)));
        rgba.append(char(qBlue(colour)));
        rgba.append(char(alpha));
    }
    return rgba;
}

// The eight bytes before a band's data: GS v 0 with mode 0, then the bytes per row and the row
// count, low byte first. The explicit length 4 keeps the trailing zero byte, which a plain C
// string would drop.
QByteArray header(int bytesPerRow, int rows) {
    return QByteArray("\x1D\x76\x30\x00", 4) + char(bytesPerRow & 0xFF) + char(bytesPerRow >> 8) + char(rows & 0xFF) +
           char(rows >> 8);
}

}  // namespace

class TestEscposRaster : public QObject {
    Q_OBJECT

private slots:
    // 576 dots are 72 bytes (0x48) and 128 rows are 0x80, so one header is followed by 72 × 128 =
    // 9216 bytes. White pixels are zero bits.
    void aBandOf128RowsAt576Dots() {
        const QByteArray out = escposRaster(image(576, 128, qRgb(255, 255, 255)), 576, 128, 576);
        QCOMPARE(out.left(8), QByteArray::fromHex("1d76300048008000"));
        QCOMPARE(out.size(), 8 + 9216);
        QCOMPARE(out.mid(8), QByteArray(9216, '\0'));
    }

    // 300 rows split into 128 + 128 + 44. Each band has its own header, so the last one announces
    // 44 rows and is not padded to 128.
    void bandsHoldAtMost128Rows() {
        const QByteArray out = escposRaster(image(384, 300, qRgb(0, 0, 0)), 384, 300, 384);
        const EscPosDocument document = EscPosDocument::decode(out);
        const auto bands = document.ofKind(EscPosCommand::Kind::Raster);
        QCOMPARE(bands.size(), 3);
        QCOMPARE(bands.at(0).rows, 128);
        QCOMPARE(bands.at(1).rows, 128);
        QCOMPARE(bands.at(2).rows, 44);
        QCOMPARE(bands.at(2).widthBytes, 48);
        QCOMPARE(bands.at(2).data, QByteArray(48 * 44, '\xFF'));
    }

    // A pixel prints when its luminance is below 160 and its alpha is at least 128. The number in
    // a row's name is the weighted luminance: pure green counts 149 and prints, yellow counts 225
    // and stays white. The pairs 159/160 and 127/128 sit on either side of the two limits.
    void pixelsPrintByLuminanceAndAlpha_data() {
        QTest::addColumn<QRgb>("colour");
        QTest::addColumn<int>("alpha");
        QTest::addColumn<bool>("black");
        QTest::newRow("pure red (76)") << qRgb(255, 0, 0) << 255 << true;
        QTest::newRow("grey 160") << qRgb(160, 160, 160) << 255 << false;
        QTest::newRow("grey 159") << qRgb(159, 159, 159) << 255 << true;
        QTest::newRow("black, alpha 127") << qRgb(0, 0, 0) << 127 << false;
        QTest::newRow("black, alpha 128") << qRgb(0, 0, 0) << 128 << true;
        QTest::newRow("pure blue (29)") << qRgb(0, 0, 255) << 255 << true;
        QTest::newRow("pure green (149)") << qRgb(0, 255, 0) << 255 << true;
        QTest::newRow("yellow (225)") << qRgb(255, 255, 0) << 255 << false;
    }
    void pixelsPrintByLuminanceAndAlpha() {
        QFETCH(QRgb, colour);
        QFETCH(int, alpha);
        QFETCH(bool, black);
        const QByteArray out = escposRaster(image(1, 1, colour, alpha), 1, 1, 8);
        // A single pixel lands in the top bit of its byte, hence 0x80. The other seven bits pad
        // the row to eight dots and stay white.
        QCOMPARE(out, header(1, 1) + char(black ? 0x80 : 0x00));
        // A row of 20 such pixels, from the bytes and from an image: two whole bytes of eight
        // equal pixels, then four.
        const QByteArray row = header(3, 1) + (black ? QByteArray::fromHex("ffffF0") : QByteArray(3, '\0'));
        QCOMPARE(escposRaster(image(20, 1, colour, alpha), 20, 1, 24), row);
        QImage picture(20, 1, QImage::Format_ARGB32);
        picture.fill(qRgba(qRed(colour), qGreen(colour), qBlue(colour), alpha));
        QCOMPARE(escposRaster(picture, 24), row);
    }

    // A rendered image packs as its RGBA copy does, whatever its pixel format: each pixel of the
    // luminance and alpha table above, in ARGB32, premultiplied ARGB32 and, opaque, RGB32.
    void anImagePacksAsItsRgbaCopy_data() {
        QTest::addColumn<int>("format");
        QTest::newRow("ARGB32") << int(QImage::Format_ARGB32);
        QTest::newRow("premultiplied ARGB32") << int(QImage::Format_ARGB32_Premultiplied);
        QTest::newRow("RGB32") << int(QImage::Format_RGB32);
        QTest::newRow("grayscale, converted first") << int(QImage::Format_Grayscale8);
    }
    void anImagePacksAsItsRgbaCopy() {
        QFETCH(int, format);
        // 300 rows cross the band borders at 128 and 256, and 20 columns leave four padding bits
        // in the third byte. The multipliers vary colour and alpha from pixel to pixel, so swapped
        // channels or shifted rows would show.
        QImage picture(20, 300, QImage::Format_ARGB32);
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                picture.setPixel(x, y, qRgba((x * 37 + y * 11) % 256, (x * 53 + y * 7) % 256, (x * 13 + y * 29) % 256,
                                             (x * 61 + y * 17) % 256));
        const QImage image = picture.convertToFormat(QImage::Format(format));
        // The reference is taken from the converted image, not from the first picture, so whatever
        // the conversion rounds or drops is the same on both sides.
        const QImage straight = image.convertToFormat(QImage::Format_RGBA8888);
        QByteArray rgba;
        for (int y = 0; y < straight.height(); ++y)
            rgba.append(reinterpret_cast<const char *>(straight.constScanLine(y)), straight.width() * 4);
        QCOMPARE(escposRaster(image, 24), escposRaster(rgba, image.width(), image.height(), 24));
    }

    void bitsRunFromTheLeftOfEachByte() {
        QByteArray rgba = image(10, 1, qRgb(255, 255, 255));
        // Alpha stays 255, so these three pixels are opaque black. Columns 0 and 7 give 1000 0001
        // (0x81), and column 9 is the second bit of the next byte (0x40).
        for (int column : {0, 7, 9}) rgba[column * 4] = rgba[column * 4 + 1] = rgba[column * 4 + 2] = 0;
        const QByteArray out = escposRaster(rgba, 10, 1, 16);
        QCOMPARE(out.mid(8), QByteArray::fromHex("8140"));
    }

    // The row length follows the printer, not the image: both pictures give 576 / 8 = 72 bytes.
    // Columns past 576 are dropped, not scaled down.
    void aWideImageIsCutAndANarrowOneLeavesWhite() {
        const QByteArray wide = escposRaster(image(600, 1, qRgb(0, 0, 0)), 600, 1, 576);
        QCOMPARE(wide.size(), 8 + 72);
        QCOMPARE(wide.mid(8), QByteArray(72, '\xFF'));

        const QByteArray narrow = escposRaster(image(300, 1, qRgb(0, 0, 0)), 300, 1, 576);
        QCOMPARE(narrow.size(), 8 + 72);
        // 300 columns: 37 full bytes, then the top four bits of the 38th, then white.
        QCOMPARE(narrow.mid(8, 37), QByteArray(37, '\xFF'));
        QCOMPARE(quint8(narrow.at(8 + 37)), quint8(0xF0));
        QCOMPARE(narrow.mid(8 + 38), QByteArray(34, '\0'));
    }

    // ESC @ resets the printer. The ending is ESC d 4, which feeds four lines, then GS V 66 0,
    // which feeds to the cutter and cuts.
    void initAndFeedAndCut() {
        QCOMPARE(escposInit(), QByteArray::fromHex("1b40"));
        QCOMPARE(escposFeedAndCut(), QByteArray::fromHex("1b64041d564200"));
    }
};

QTEST_GUILESS_MAIN(TestEscposRaster)
#include "test_escpos_raster.moc"
