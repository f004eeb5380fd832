/*
 * Stands in for a built-in receipt printer on a platform that has none: detection finishes at once
 * and every print reports failure as a result value rather than an exception. The test slip is
 * still really laid out: printTestSlip() awaits testSlipPdf(), which loads the bill fonts and
 * renders a PDF, then passes it to printPdf(). A font that cannot be loaded therefore surfaces as
 * an exception, before any print result exists.
 */
#include "modules/bill_printer/drivers/sunmi_builtin_driver.h"

#include <algorithm>
#include <cmath>

#include "modules/bill_printer/fonts/bill_fonts.h"
#include "modules/bill_printer/utils/pdf_layout.h"

QString SunmiPrintResult::toString() const {
    // An absent message is written as the word null, so a failure without a reason reads
    // "SunmiPrintResult(ok=false, null)".
    return QStringLiteral("SunmiPrintResult(ok=") + (ok ? QStringLiteral("true") : QStringLiteral("false")) +
           QStringLiteral(", ") + message.value_or(QStringLiteral("null")) + QLatin1Char(')');
}

QCoro::Task<> SunmiBuiltinDriver::detect() { co_return; }

QCoro::Task<SunmiPrintResult> SunmiBuiltinDriver::printPdf(QByteArray pdf, int threshold) {
    Q_UNUSED(pdf);
    Q_UNUSED(threshold);
    co_return SunmiPrintResult{false, QStringLiteral("Chỉ in được trên thiết bị Android Sunmi")};
}

int SunmiBuiltinDriver::thresholdForDarkness(int darkness) {
    static constexpr int kThresholds[] = {100, 135, 165, 190, 215};
    // The clamp keeps the index within 0..4. Darkness 3 reads index 2 and gives 165, the same as
    // kDefaultThreshold; 0 counts as 1 and gives 100, 9 counts as 5 and gives 215.
    return kThresholds[std::clamp(darkness, 1, 5) - 1];
}

QCoro::Task<QByteArray> SunmiBuiltinDriver::testSlipPdf(QString deviceName) {
    using namespace pdf_layout;
    // The device name is taken by value because it is read after these awaits, when a reference to
    // the caller's string might no longer be valid.
    const PdfFontPtr regular = co_await BillFonts::regular();
    const PdfFontPtr bold = co_await BillFonts::bold();
    const auto style = [](const PdfFontPtr &face, double size) { return TextStyle{face->font(size), Qt::black, false}; };
    // 384 dots at 203 dots per inch.
    constexpr double widthMm = 384 * 25.4 / 203;
    const QString device = deviceName.isEmpty() ? QStringLiteral("Sunmi") : deviceName;
    // The slip checks what tends to go wrong on paper: Vietnamese diacritics, both edges of the
    // print width, and a left and right text sharing one line.
    const NodePtr content = column({
        text(QStringLiteral("IN THỬ MÁY IN SUNMI"), style(bold, 13), HAlign::center),
        gap(4),
        text(QStringLiteral("Melvora POS"), style(bold, 11)),
        text(QStringLiteral("Thiết bị: ") + device, style(regular, 9)),
        text(QStringLiteral("Khổ ảnh: 384 điểm (~") + QString::number(std::lround(widthMm)) + QStringLiteral(" mm)"),
             style(regular, 9)),
        gap(4),
        text(QStringLiteral("Tiếng Việt: Nguyễn Thị Ánh Tuyết"), style(regular, 10)),
        text(QStringLiteral("Bún bò Huế • Cà phê sữa đá"), style(regular, 10)),
        text(QStringLiteral("Ghi chú: ít đường, không đá"), style(regular, 10)),
        gap(4),
        ends(text(QStringLiteral("|<- mép trái"), style(regular, 8)),
             text(QStringLiteral("mép phải ->|"), style(regular, 8), HAlign::right)),
        ends(text(QStringLiteral("2x Phở bò"), style(regular, 10)), text(QStringLiteral("170.000đ"), style(bold, 10), HAlign::right)),
        gap(2),
        text(QStringLiteral("0123456789 ABCDEFGHIJKLMNOPQRS"), style(regular, 8)),
    });
    // The page is as wide as the print head: 384 × 25.4 / 203 is about 48.05 mm, or 136.2 pt, and
    // is printed on the slip as 48 mm. The margins are zero so that the edge marks reach the
    // sides.
    const RollPageFormat page{mmToPt(widthMm), QMarginsF()};
    co_return renderRollPdf({box(content, 1, 4)}, page, QStringLiteral("sunmi_test"));
}

QCoro::Task<SunmiPrintResult> SunmiBuiltinDriver::printTestSlip(QString deviceName) {
    const QByteArray pdf = co_await testSlipPdf(deviceName);
    co_return co_await printPdf(pdf);
}
