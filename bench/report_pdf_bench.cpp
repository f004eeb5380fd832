// The printed revenue report of a 31-day month with sales every day and three cashiers, rendered
// to PDF bytes, against a QPdfWriter drawing the same lines in the same faces at the same
// resolution and page size, laid out by hand (goal at most 1.5x). The faces are read once, as
// they are after the first press.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QBuffer>
#include <QFontMetricsF>
#include <QPainter>
#include <QPdfWriter>
#include <cmath>
#include <cstdio>
#include <vector>

#include "bench/ratio_reporter.h"
#include "modules/bill_printer/fonts/bill_fonts.h"
#include "screens/report_tab_base.h"
#include "screens/report_tab_revenue_print.h"
#include "tests/support/http/task_outcome.h"
#include "bench/shop_environment.h"

namespace {

// main fills these five before any benchmark runs, and both PDF paths read them, so they draw the
// same figures with the same faces.
PdfFontPtr g_regular;
PdfFontPtr g_bold;
revenue_print::Heading g_heading;
DashboardStats g_stats;
QList<DailyRevenue> g_daily;

// Adds to the running totals in g_stats, so it must run only once.
void seed() {
    ReportSelection march{ReportPeriod::month, QDate(2025, 3, 31), QDateTime(QDate(2025, 3, 31), QTime(0, 0)), 2025, 3};
    g_heading = revenue_print::headingOf(march, QDateTime(QDate(2025, 4, 2), QTime(9, 30)));
    for (int d = 1; d <= 31; ++d) {
        DailyRevenue day;
        day.date = QDate(2025, 3, d).startOfDay();
        day.orders = 40 + d;
        // Revenue climbs from 2,487,500 on day 1 to 3,612,500 on day 31, which makes 94,550,000
        // for the month.
        day.revenue = 2'450'000 + d * 37'500;
        day.cashRevenue = day.revenue / 2;
        // Taking the remainder instead of halving twice keeps the two parts equal to the day's
        // revenue even if it were odd.
        day.transferRevenue = day.revenue - day.cashRevenue;
        g_daily << day;
        g_stats.revenue += day.revenue;
        g_stats.orders += day.orders;
        g_stats.cashRevenue += day.cashRevenue;
        g_stats.transferRevenue += day.transferRevenue;
    }
    g_stats.customers = 1'204;
    // Whole division: 94,550,000 over 1,736 orders gives 54,464, with the fraction dropped.
    g_stats.avgOrderValue = Decimal(int(g_stats.revenue / g_stats.orders));
    const QList<std::pair<QString, qint64>> cashiers{{QStringLiteral("Nguyễn Thị Lan"), 40'000'000}, {QStringLiteral("Trần Minh"), 30'000'000}};
    // What the two named cashiers leave over, 24,550,000, goes to the third one below, so the
    // cashiers add up to the month's revenue.
    qint64 rest = g_stats.revenue;
    for (const auto &[name, amount] : cashiers) {
        g_stats.cashierRevenue[name] = amount;
        g_stats.cashierDetails[name] = CashierDetail{amount / 2, amount - amount / 2, 0, amount};
        rest -= amount;
    }
    g_stats.cashierRevenue[QStringLiteral("Phạm Hoà")] = rest;
    g_stats.cashierDetails[QStringLiteral("Phạm Hoà")] = CashierDetail{rest / 2, rest - rest / 2, 0, rest};
}

// The floor: the report's lines, each one line high, drawn straight onto the writer.
struct Line {
    // A text uses left alone, a pair sets left and right at opposite edges of one line, a dash is
    // a dashed rule, and a gap only moves down.
    enum Kind { text, pair, dash, gap } kind;
    QFont font;
    QString left;
    QString right;
    Qt::Alignment align = Qt::AlignLeft;
    QFont rightFont;
    double indent = 0;
    // In points, like indent. Only a gap sets it here; floorPdf works it out for the other kinds.
    double height = 0;
};

std::vector<Line> floorLines() {
    using report_ui::grouped;
    // Made again on each call, so the floor's time includes creating its fonts and line list.
    const QFont r9 = g_regular->font(9), b9 = g_bold->font(9), b10 = g_bold->font(10), r8 = g_regular->font(8), r7 = g_regular->font(7);
    std::vector<Line> l;
    const auto text = [&](const QFont &f, const QString &t, Qt::Alignment a = Qt::AlignLeft, double indent = 0) {
        // Braces fill the members in their declared order, so reordering Line's fields would break
        // these helpers.
        l.push_back({Line::text, f, t, {}, a, {}, indent});
    };
    const auto pair = [&](const QFont &lf, const QString &a, const QFont &rf, const QString &b) { l.push_back({Line::pair, lf, a, b, Qt::AlignLeft, rf}); };
    const auto dash = [&] { l.push_back({Line::dash}); };
    const auto gap = [&](double h) { l.push_back({Line::gap, {}, {}, {}, Qt::AlignLeft, {}, 0, h}); };
    text(g_bold->font(13), g_heading.title, Qt::AlignHCenter);
    text(r9, QStringLiteral("Kỳ báo cáo: ") + g_heading.label, Qt::AlignHCenter);
    text(r8, QStringLiteral("Giờ in: ") + g_heading.printedAt, Qt::AlignHCenter);
    dash();
    text(b10, QStringLiteral("TÓM TẮT DOANH THU"));
    gap(4);
    pair(r9, QStringLiteral("Doanh thu:"), b9, grouped(g_stats.revenue));
    pair(r9, QStringLiteral("Số đơn:"), r9, QString::number(g_stats.orders) + QStringLiteral(" đơn"));
    pair(r9, QStringLiteral("TB/đơn:"), r9, grouped(g_stats.avgOrderValue));
    pair(r9, QStringLiteral("Lượng khách:"), r9, QString::number(g_stats.customers));
    dash();
    text(b10, QStringLiteral("PHƯƠNG THỨC THANH TOÁN"));
    gap(4);
    pair(r9, QStringLiteral("Tiền mặt:"), r9, grouped(g_stats.cashRevenue));
    pair(r9, QStringLiteral("Chuyển khoản:"), r9, grouped(g_stats.transferRevenue));
    pair(r9, QStringLiteral("Thẻ ngân hàng:"), r9, grouped(g_stats.cardRevenue));
    dash();
    text(b10, QStringLiteral("DOANH THU THEO THU NGÂN"));
    gap(4);
    for (auto it = g_stats.cashierRevenue.begin(); it != g_stats.cashierRevenue.end(); ++it) {
        pair(r9, it.key() + QStringLiteral(":"), b9, grouped(it.value()));
        // operator[] would add a blank detail for an unknown name; seed() gives every cashier an
        // entry in both maps.
        const CashierDetail &d = g_stats.cashierDetails[it.key()];
        gap(2);
        text(r7, QStringLiteral("Tiền mặt: ") + grouped(d.cash) + QStringLiteral(" | CK: ") + grouped(d.transfer), Qt::AlignLeft, 8);
        gap(4);
    }
    dash();
    text(b10, QStringLiteral("CHI TIẾT DOANH THU HÀNG NGÀY"));
    gap(4);
    for (const DailyRevenue &d : g_daily)
        pair(r9, d.date.toString(QStringLiteral("dd/MM")) + QStringLiteral(" (") + QString::number(d.orders) + QStringLiteral(" đơn):"), r9,
             grouped(d.revenue));
    dash();
    text(r7, QStringLiteral("Powered by Melvora POS"), Qt::AlignHCenter);
    return l;
}

// Works in two passes, because the page must be exactly as tall as its content: the first measures
// the lines and sums their heights, the second draws them from the top.
QByteArray floorPdf() {
    constexpr int kResolution = 720;
    // Device units per point, here 10. Layout is kept in points and multiplied by k only when
    // drawing.
    constexpr double k = kResolution / 72.0;
    // 80 mm is about 226.8 points, which leaves about 206.8 between the margins.
    constexpr double widthPt = 80.0 * 72.0 / 25.4, margin = 10;
    const double inner = widthPt - 2 * margin;
    std::vector<Line> lines = floorLines();
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    // Has to come before the lines are measured, since font metrics taken on the writer follow its
    // resolution.
    writer.setResolution(kResolution);
    writer.setTitle(g_heading.title);
    writer.setCreator(QStringLiteral("Melvora POS"));
    double total = 0;
    for (Line &line : lines) {
        // A dash takes 9 points and a gap keeps its own height. Text is measured in device units
        // and divided by k, so a metric of 120 becomes 12 points.
        if (line.kind == Line::dash) line.height = 9;
        else if (line.kind != Line::gap) line.height = QFontMetricsF(line.font, &writer).height() / k;
        total += line.height;
    }
    // Rounded up so that the last line still fits on the single page.
    const double pageHeight = std::ceil(total + 2 * margin);
    // Set before the painter starts, because a later change would not apply to the first page.
    // ExactMatch stops the size from being swapped for a near standard one, and the zero margins
    // put the origin at the paper's corner.
    writer.setPageLayout(QPageLayout(QPageSize(QSizeF(widthPt * 25.4 / 72.0, pageHeight * 25.4 / 72.0), QPageSize::Millimeter, QString(),
                                               QPageSize::ExactMatch),
                                     QPageLayout::Portrait, QMarginsF()));
    QPainter p(&writer);
    QPen dashed(Qt::black);
    dashed.setWidthF(k);
    // Dash lengths count in pen widths. The pen is one point wide, so this gives 3 points drawn
    // and 3 left blank.
    dashed.setDashPattern({3, 3});
    double y = margin;
    for (const Line &line : lines) {
        // An indent moves the left edge and narrows the box by the same amount, so the right edge
        // stays in place.
        const QRectF box((margin + line.indent) * k, y * k, (inner - line.indent) * k, line.height * k);
        switch (line.kind) {
        case Line::text:
            p.setFont(line.font);
            p.drawText(box, int(line.align | Qt::AlignTop | Qt::TextWordWrap), line.left);
            break;
        case Line::pair:
            p.setFont(line.font);
            p.drawText(box, int(Qt::AlignLeft | Qt::AlignTop), line.left);
            p.setFont(line.rightFont);
            p.drawText(box, int(Qt::AlignRight | Qt::AlignTop), line.right);
            break;
        case Line::dash:
            // Saving and restoring keeps the dashed pen from carrying over to the text that
            // follows.
            p.save();
            p.setPen(dashed);
            // The rule runs through the middle of its 9-point height, 4.5 points down, and spans
            // the full inner width.
            p.drawLine(QPointF(margin * k, (y + 4.5) * k), QPointF((margin + inner) * k, (y + 4.5) * k));
            p.restore();
            break;
        case Line::gap: break;
        }
        y += line.height;
    }
    // Ending the painter writes the rest of the PDF to the buffer, so the bytes are complete only
    // after this.
    p.end();
    return buffer.data();
}

void reportPdf(benchmark::State &state) {
    for (auto _ : state) {
        const QByteArray pdf = revenue_print::renderPdf(g_heading, g_stats, g_daily, g_regular, g_bold);
        benchmark::DoNotOptimize(pdf.size());
    }
}

void writerFloor(benchmark::State &state) {
    for (auto _ : state) {
        const QByteArray pdf = floorPdf();
        benchmark::DoNotOptimize(pdf.size());
    }
}

}  // namespace

// MinTime adds "/min_time:2.000" to the reported name, and main looks the times up under that
// longer name.
BENCHMARK(reportPdf)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(writerFloor)->Unit(benchmark::kMillisecond)->MinTime(2.0);

int main(int argc, char **argv) {
    setShopEnvironment();
    QApplication app(argc, argv);
    auto regular = startTask(BillFonts::regular());
    auto bold = startTask(BillFonts::bold());
    // Both waits come first in the condition, so neither error is read before its task has
    // finished. Without the faces there is nothing to compare, and the program ends with 1.
    if (!waitDone(regular) || !waitDone(bold) || regular->error || bold->error) {
        std::fprintf(stderr, "report_pdf: the PDF faces could not be read\n");
        return 1;
    }
    g_regular = *regular->value;
    g_bold = *bold->value;
    seed();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The two keys must follow any change to MinTime; a key that is not found makes printRatio
    // print nothing.
    printRatio(reporter, "report_pdf (31-day month, rendered against a plain QPdfWriter)", "reportPdf/min_time:2.000", "writerFloor/min_time:2.000", 1.5);
    benchmark::Shutdown();
    return 0;
}
