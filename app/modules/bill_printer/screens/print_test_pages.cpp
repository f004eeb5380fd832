/*
 * Builds two small PDF test prints, a station's A4 page and a roll slip for one printer, and sends
 * the slip to a system print queue. Both page builders wait for the bill fonts and then draw
 * through textPage, which lays out a list of lines at 300 dpi. The slip's width comes from
 * testSlipWidthMm both when the page is drawn and when it is sent, so the PDF and the roll format
 * agree.
 */
#include "modules/bill_printer/screens/print_test_pages.h"

#include <QBuffer>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include "modules/bill_printer/fonts/bill_fonts.h"
#include "modules/bill_printer/print_outputs.h"
#include "modules/bill_printer/station_printer_dispatcher.h"

namespace {

constexpr double kMmPerPt = 25.4 / 72.0;

// Lines centred in the page's printable area; the first in the bold face when firstLineBold.
QByteArray textPage(const QSizeF &pageMm, const QMarginsF &marginsMm, const QStringList &lines, const PdfFontPtr &regular,
                    const PdfFontPtr &bold, double pointSize, bool centreVertically, bool firstLineBold) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(300);
    writer.setPageLayout(QPageLayout(QPageSize(pageMm, QPageSize::Millimeter), QPageLayout::Portrait, marginsMm,
                                     QPageLayout::Millimeter));
    QPainter painter(&writer);
    // The viewport is the area inside the margins, in dots: a 70 mm slip with 2 mm margins leaves
    // 66 mm, about 779 dots at 300 dpi.
    const QRect area = painter.viewport();
    const double dotsPerPt = writer.resolution() / 72.0;
    QList<QFont> fonts;
    int total = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        fonts << (i == 0 && firstLineBold ? bold : regular)->font(pointSize);
        // Measured against the writer, so heights come in the page's dots and not the screen's.
        // Each height is cut to a whole number here and again when drawing, which keeps the total
        // equal to the sum of the drawn rows.
        total += int(QFontMetricsF(fonts.last(), &writer).lineSpacing());
    }
    // Text taller than the area starts at the top edge instead of at a negative offset.
    int y = centreVertically ? std::max(0, (area.height() - total) / 2) : 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        painter.setFont(fonts.at(i));
        const int h = int(QFontMetricsF(fonts.at(i), &writer).lineSpacing());
        painter.drawText(QRect(0, y, area.width(), h), Qt::AlignHCenter | Qt::AlignVCenter, lines.at(i));
        y += h;
    }
    Q_UNUSED(dotsPerPt);
    // Ending the painter completes the PDF in the buffer; bytes returned before that would be an
    // unfinished document.
    painter.end();
    return bytes;
}

}  // namespace

// The 50 mm and 58 mm papers share the 48 mm width.
double testSlipWidthMm(PaperWidth paper) { return paper == PaperWidth::mm80 ? 70.0 : 48.0; }

QCoro::Task<QByteArray> stationTestPage(QString stationTitle, QString printerName) {
    const PdfFontPtr regular = co_await BillFonts::regular();
    const PdfFontPtr bold = co_await BillFonts::bold();
    const QStringList lines{QStringLiteral("Melvora POS"), QStringLiteral("IN THỬ MÁY IN HỆ THỐNG"),
                            QStringLiteral("Trạm: ") + stationTitle, QStringLiteral("Máy in: ") + printerName};
    // One plain text in the base face; the bold face is only there for the theme.
    co_return textPage(QSizeF(210, 297), QMarginsF(20, 20, 20, 20), lines, regular, bold, 14, true, false);
}

QCoro::Task<QByteArray> printerTestSlip(QString printerName, PaperWidth paper) {
    const PdfFontPtr regular = co_await BillFonts::regular();
    const PdfFontPtr bold = co_await BillFonts::bold();
    const QString paperText = paper == PaperWidth::mm50 ? QStringLiteral("50 mm")
                              : paper == PaperWidth::mm58 ? QStringLiteral("58 mm")
                                                          : QStringLiteral("80 mm");
    const QStringList lines{QStringLiteral("Melvora POS"), QStringLiteral("IN THỬ MÁY IN"), printerName,
                            QStringLiteral("Khổ giấy ") + paperText};
    const double width = testSlipWidthMm(paper);
    // A roll has no page height: the slip is as tall as its four lines and its margins.
    const double height = 4 + 4 * 10 * 1.5 * kMmPerPt * 2;
    // In numbers, for 10 pt type: four lines at 1.5 spacing are 60 pt or 21.2 mm, doubled to 42.3
    // mm, and 4 mm for the top and bottom margins make about 46.3 mm.
    co_return textPage(QSizeF(width, height), QMarginsF(2, 2, 2, 2), lines, regular, bold, 10, false, true);
}

QCoro::Task<PrintResult> sendPrinterTestSlip(std::shared_ptr<PrintOutputs> outputs, PrinterEntry printer) {
    if (printer.address.isEmpty()) co_return PrintResult::connectionError(QStringLiteral("chưa nhập tên máy in trong hệ thống."));
    bool sent = false;
    try {
        const QByteArray pdf = co_await printerTestSlip(printer.name, printer.paper);
        const double width = testSlipWidthMm(printer.paper);
        PrinterConfig config;
        config.name = printer.address;
        config.type = QStringLiteral("system");
        config.enabled = true;
        config.paperWidthMm = width;
        const PrintPageFormat format = PrintPageFormat::roll(width);
        const QString jobName = QStringLiteral("in_thu_may_in");
        sent = co_await StationPrinterDispatcher::dispatchPrint(outputs, pdf, config, jobName, format);
    } catch (...) {
        co_return PrintResult::connectionError(QStringLiteral("có lỗi khi gửi lệnh in."));
    }
    if (sent) co_return PrintResult::success();
    co_return PrintResult::connectionError(QStringLiteral("máy in không nhận lệnh. Kiểm tra đúng tên máy in và máy đang bật."));
}
