// A 40-line receipt from bill to raster bytes (template PDF, rendered at 576 dots, packed as
// ESC/POS bands) against only packing an already filled image of the same size; the ratio of the
// two is the cost of the PDF path. The goal (at most 3 times) is against the fair floor: the same
// lines drawn straight into a 576-dot image and packed. Each stage of the PDF path is timed alone.
#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPdfDocument>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "core/models/pos_money.h"
#include "core/storage/in_memory_credential_store.h"
#include "core/utils/quantity_formatter.h"
#include "core/storage/in_memory_preferences.h"
#include "modules/bill_printer/bill_pdf_generator.h"
#include "modules/bill_printer/fonts/bill_fonts.h"
#include "modules/bill_printer/station_printer_dispatcher.h"
#include "modules/bill_printer/utils/escpos_raster.h"
#include "tests/support/http/task_outcome.h"
#include "bench/shop_environment.h"

namespace {

// Goes to the PDF generator, the page format and the printer config alike, so page width and dot
// scale describe the same paper.
constexpr double kPaperMm = 72;

// Both stores live for the whole process, so they outlast each PrintServices built from them.
InMemoryPreferences g_prefs;
InMemoryCredentialStore g_credentials;

PrintServices services() { return PrintServices{nullptr, g_prefs, g_credentials}; }

// Builds the same bill on each call, so the stages timed apart all work on equal input.
BillData fortyLines() {
    BillData bill;
    bill.shopName = QStringLiteral("Quán Cà Phê Sương Mai");
    bill.shopAddress = QStringLiteral("12 Lê Lợi, Quận 1");
    bill.orderNumber = QStringLiteral("HD-0042");
    bill.createdAt = QDateTime(QDate(2026, 3, 5), QTime(8, 7), Qt::LocalTime);
    bill.tableLabel = QStringLiteral("Bàn 5");
    for (int i = 0; i < 40; ++i) {
        // Prices run from 25,000 to 64,000 and quantities cycle 1, 2, 3. Item i = 4 costs 29,000
        // with quantity 1 + 4 % 3 = 2 and adds 58,000 to the subtotal.
        const qint64 price = 25000 + 1000 * i;
        bill.items.append(BillItem{QStringLiteral("Món số %1 đặc biệt").arg(i + 1), 1 + i % 3, Decimal::ofWhole(price),
                                   QStringLiteral("+ Trân châu, Thạch"), QStringLiteral("nong")});
        bill.subtotal += Decimal::ofWhole(price * (1 + i % 3));
    }
    bill.total = bill.subtotal;
    bill.paymentMethod = QStringLiteral("cash");
    return bill;
}

// Starts the generator's task and blocks until it ends, for at most 30 seconds. A timeout or an
// error gives an empty array, which receiptToRaster tests for.
QByteArray receiptPdf(const BillData &bill) {
    const auto outcome = startTask(BillPdfGenerator::generateReceipt(services(), bill, std::nullopt, kPaperMm));
    if (!waitDone(outcome, 30000) || outcome->error) return {};
    return *outcome->value;
}

PrinterConfig rasterPrinter() {
    PrinterConfig config;
    config.name = QStringLiteral("MV-ThuNgan");
    config.type = QStringLiteral("system");
    config.enabled = true;
    config.paperWidthMm = kPaperMm;
    return config;
}

// The pixel size the receipt's page is rendered at.
QSize renderedSize(const QByteArray &pdf, const PrintPageFormat &format) {
    // QBuffer takes a pointer to a non-const array, hence the local copy. It is declared before
    // the buffer and the document, so it is destroyed after both and the document can read from it
    // to the end.
    QByteArray copy = pdf;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument document;
    document.load(&buffer);
    // Only the first page is measured: the receipt is taken to be one long page.
    const QSizeF points = document.pagePointSize(0);
    // Dots per point. A width of 204.1 points (72 mm) would give 576 / 204.1, about 2.82, so a
    // page 1,000 points tall becomes about 2,822 dots.
    const double scale = 576 / format.widthPt;
    return QSize(qRound(points.width() * scale), qRound(points.height() * scale));
}

void receiptToRaster(benchmark::State &state) {
    // The bill, format and printer are built ahead of the loop, so the timing holds only the
    // drawing of the PDF and its conversion to raster bytes.
    const BillData bill = fortyLines();
    const PrintPageFormat format = PrintPageFormat::roll(kPaperMm);
    const PrinterConfig printer = rasterPrinter();
    for (auto _ : state) {
        const QByteArray pdf = receiptPdf(bill);
        if (pdf.isEmpty()) {
            // SkipWithError only marks the run as failed. The break is needed to leave the loop,
            // and the reporter then keeps no time for this benchmark.
            state.SkipWithError("the receipt could not be drawn");
            break;
        }
        const QByteArray bytes = StationPrinterDispatcher::rasterJobBytes(pdf, printer, format);
        benchmark::DoNotOptimize(bytes.constData());
    }
}

void filledImageToRaster(benchmark::State &state) {
    const PrintPageFormat format = PrintPageFormat::roll(kPaperMm);
    // One real receipt is drawn untimed to learn its pixel size, so the blank image has as many
    // dots to pack as the receipt has.
    const QSize size = renderedSize(receiptPdf(fortyLines()), format);
    for (auto _ : state) {
        QImage image(size, QImage::Format_RGBA8888);
        image.fill(Qt::white);
        QByteArray rgba;
        // One reservation for the whole image keeps the appends below from growing the array. The
        // cast makes the product qsizetype before it is multiplied out.
        rgba.reserve(qsizetype(image.width()) * image.height() * 4);
        // Copies exactly width * 4 bytes from each scan line, so the rows stand end to end with no
        // stride padding between them.
        for (int y = 0; y < image.height(); ++y)
            rgba.append(reinterpret_cast<const char *>(image.constScanLine(y)), qsizetype(image.width()) * 4);
        const QByteArray bytes = escposInit() + escposRaster(rgba, image.width(), image.height(), 576) + escposFeedAndCut();
        benchmark::DoNotOptimize(bytes.constData());
    }
}

// The fair floor: the receipt's lines, in the receipt's faces and sizes, drawn with QPainter
// straight into a 576-dot grayscale-white image as tall as the PDF's page, then packed.
void drawnImageToRaster(benchmark::State &state) {
    const BillData bill = fortyLines();
    const PrintPageFormat format = PrintPageFormat::roll(kPaperMm);
    const QSize size = renderedSize(receiptPdf(bill), format);
    // The faces are loaded before the loop, so reading them is not part of the floor's time.
    const auto regular = startTask(BillFonts::regular());
    const auto bold = startTask(BillFonts::bold());
    // Each error is read only after its own waitDone has succeeded; the short circuit keeps that
    // order.
    if (!waitDone(regular, 30000) || regular->error || !waitDone(bold, 30000) || bold->error) {
        state.SkipWithError("no faces");
        return;
    }
    const double dotsPerPt = 576 / format.widthPt;
    QFont title = (*bold->value)->font(16);
    QFont body = (*regular->value)->font(10);
    QFont small = (*regular->value)->font(8);
    // The point size has to be read before setPixelSize replaces it. Pixel sizes tie the text to
    // the 576-dot width instead of the image's own resolution: at 2.82 dots per point a 10-point
    // font becomes 28 pixels.
    for (QFont *f : {&title, &body, &small}) f->setPixelSize(qRound(f->pointSizeF() * dotsPerPt));
    for (auto _ : state) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter p(&image);
        const int margin = qRound(8 * dotsPerPt);
        const int width = size.width() - 2 * margin;
        int y = margin;
        // Draws one line at y and moves y down by the font's height plus 2 dots. Left and right
        // texts share one rectangle, so an amount lands on the same row as its item.
        const auto line = [&](const QFont &font, const QString &left, const QString &right, Qt::Alignment align) {
            p.setFont(font);
            const int h = QFontMetrics(font).height();
            p.drawText(QRect(margin, y, width, h), int(align | Qt::AlignVCenter), left);
            if (!right.isEmpty()) p.drawText(QRect(margin, y, width, h), Qt::AlignRight | Qt::AlignVCenter, right);
            y += h + 2;
        };
        line(title, bill.shopName, {}, Qt::AlignHCenter);
        line(body, bill.shopAddress.value_or(QString()), {}, Qt::AlignHCenter);
        line(body, QStringLiteral("Số: ") + bill.orderNumber + QStringLiteral("  ") + bill.tableLabel.value_or(QString()), {},
             Qt::AlignLeft);
        for (const BillItem &item : bill.items) {
            line(body, fmtQty(item.qty.toDouble()) + QStringLiteral(" × ") + item.name,
                 QString::number(posmoney::lineAmount(item.qty, item.unitPrice)),
                 Qt::AlignLeft);
            // An item without a note still uses up a small line, since the empty text moves y down
            // all the same.
            line(small, item.note.value_or(QString()), {}, Qt::AlignLeft);
        }
        line(title, QStringLiteral("TỔNG CỘNG"), bill.total.toString(), Qt::AlignLeft);
        line(small, QStringLiteral("Powered by Melvora POS"), {}, Qt::AlignHCenter);
        // The painter must be finished before the image's pixels are read for packing.
        p.end();
        const QByteArray bytes = escposInit() + escposRaster(image, 576) + escposFeedAndCut();
        benchmark::DoNotOptimize(bytes.constData());
    }
}

// Keeps each benchmark's mean time per iteration, to print the ratio at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override {
        ConsoleReporter::ReportRuns(runs);
        // Runs that ended in an error are left out, so print() finds no entry for them. When a
        // name is reported more than once, the last time replaces the earlier ones.
        for (const Run &run : runs)
            if (!run.error_occurred) m_times[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    // Reads the stored times, so it must follow RunSpecifiedBenchmarks. The benchmarks share one
    // time unit, which cancels out: 30 ms against 10 ms prints 3.00x.
    void print() const {
        const auto full = m_times.find("receiptToRaster");
        const auto packed = m_times.find("filledImageToRaster");
        // Without both of these times nothing is printed, not even the ratio to the drawn lines
        // below.
        if (full == m_times.end() || packed == m_times.end() || packed->second <= 0) return;
        const double ratio = full->second / packed->second;
        std::printf("receipt through the PDF / filled image: %.2fx\n", ratio);
        const auto drawn = m_times.find("drawnImageToRaster");
        if (drawn != m_times.end() && drawn->second > 0)
            std::printf("receipt through the PDF / the same lines drawn into a 576-dot image: %.2fx (goal <= 3x)\n",
                        full->second / drawn->second);
    }

private:
    std::map<std::string, double> m_times;
};

}  // namespace

// The two stages of the full path on their own, to show where its time goes.
void receiptPdfOnly(benchmark::State &state) {
    const BillData bill = fortyLines();
    for (auto _ : state) {
        const QByteArray pdf = receiptPdf(bill);
        benchmark::DoNotOptimize(pdf.constData());
    }
}

void pdfToRasterOnly(benchmark::State &state) {
    // The PDF is made once, outside the loop, leaving only its rendering and packing to be timed.
    const QByteArray pdf = receiptPdf(fortyLines());
    const PrintPageFormat format = PrintPageFormat::roll(kPaperMm);
    const PrinterConfig printer = rasterPrinter();
    for (auto _ : state) {
        const QByteArray bytes = StationPrinterDispatcher::rasterJobBytes(pdf, printer, format);
        benchmark::DoNotOptimize(bytes.constData());
    }
}

// The function names double as the keys print() looks up. Setting the unit adds no suffix to them,
// whereas options such as MinTime or Iterations would.
BENCHMARK(receiptToRaster)->Unit(benchmark::kMillisecond);
BENCHMARK(receiptPdfOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(pdfToRasterOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(filledImageToRaster)->Unit(benchmark::kMillisecond);
BENCHMARK(drawnImageToRaster)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
    setShopEnvironment();
    // Fonts and text drawing need a living application object, so it is built before the
    // benchmarks run.
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print();
    benchmark::Shutdown();
    return 0;
}
