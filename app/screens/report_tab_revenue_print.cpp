/*
 * Builds the printed revenue report as a narrow PDF for roll paper. headingOf turns the selected
 * range and the current time into texts, and renderPdf stacks these and the figures as layout
 * nodes in one column, top to bottom in the order they are pushed. The heading also carries the
 * selection, which decides whether the daily section is printed. jobNameOf separately reduces a
 * label to a plain ASCII name.
 */
#include "screens/report_tab_revenue_print.h"

#include <QPainter>
#include <QPen>
#include <QRegularExpression>

#include "modules/bill_printer/utils/paper_sizes.h"
#include "modules/bill_printer/utils/pdf_layout.h"
#include "screens/report_tab_base.h"
#include "core/theme/palette.h"

namespace revenue_print {

namespace {

using namespace pdf_layout;

// The writer's dashed rule: 1 point thick, 3 on and 3 off, across the width.
class DashedRule : public Node {
public:
    // Claims no width of its own; the rule is drawn across whatever width paint receives.
    double naturalWidth(const Canvas &) const override { return 0; }
    // The line is 1 thick and sits at 4.5, the middle of these 9, which leaves equal space above
    // and below.
    double height(const Canvas &, double) const override { return 9; }
    void paint(const Canvas &c, double x, double y, double width) const override {
        // Layout positions are in points while the painter has its own units, so every coordinate
        // and the pen width are scaled by this.
        const double k = c.unitsPerPt;
        QPen pen(Qt::black);
        pen.setWidthF(1 * k);
        // Qt counts dash lengths in pen widths, so 3 and 3 stay 3 points each at any scale.
        pen.setDashPattern({3, 3});
        // Other caps would lengthen each dash by half a pen width at both ends, shrinking the gaps
        // from 3 to 2.
        pen.setCapStyle(Qt::FlatCap);
        // Saved and restored so that the dashed pen does not leak into the nodes painted next.
        c.painter->save();
        c.painter->setPen(pen);
        c.painter->drawLine(QPointF(x * k, (y + 4.5) * k), QPointF((x + width) * k, (y + 4.5) * k));
        c.painter->restore();
    }
};

NodePtr dashed() { return std::make_shared<DashedRule>(); }

TextStyle style(const PdfFontPtr &face, double size, QColor color = Qt::black) { return TextStyle{face->font(size), color, false}; }

// One row of the report: a caption at the left edge and its figure against the right.
NodePtr pair(const QString &left, const QString &right, const TextStyle &l, const TextStyle &r) {
    return ends(text(left, l), text(right, r, HAlign::right));
}

}  // namespace

// Converts `now` to local time once, so the printed time and the choice between today, yesterday
// and the day before rest on the same moment.
Heading headingOf(const ReportSelection &selection, const QDateTime &now) {
    const QDateTime local = now.toLocalTime();
    const QDate today = local.date();
    Heading h{selection, {}, {}, local.toString(QStringLiteral("dd/MM/yyyy HH:mm"))};
    switch (selection.period) {
    case ReportPeriod::today:
        h.label = selection.day.toString(QStringLiteral("dd/MM/yyyy"));
        if (selection.day == today) h.title = QStringLiteral("BÁO CÁO DOANH THU HÔM NAY");
        else if (selection.day == today.addDays(-1)) h.title = QStringLiteral("BÁO CÁO DOANH THU HÔM QUA");
        else if (selection.day == today.addDays(-2)) h.title = QStringLiteral("BÁO CÁO DOANH THU HÔM KIA");
        else h.title = QStringLiteral("BÁO CÁO DOANH THU NGÀY ") + h.label;
        // The day titles are already in capitals, so this case returns before the shared title is
        // built below.
        return h;
    case ReportPeriod::week: {
        const QDate start = selection.weekStart.toLocalTime().date();
        // The week is given by its first day, and six days later is its last: one starting on the
        // 3rd ends on the 9th.
        h.label = QStringLiteral("Tuần ") + start.toString(QStringLiteral("dd/MM")) + QStringLiteral(" - ") +
                  start.addDays(6).toString(QStringLiteral("dd/MM"));
        break;
    }
    case ReportPeriod::month:
        // The year is padded to four digits but the month is not, so March reads 3 and not 03.
        h.label = QStringLiteral("Tháng %1/%2").arg(selection.month).arg(selection.year, 4, 10, QLatin1Char('0'));
        break;
    }
    // Only the title is put in capitals; the label keeps its case for the line under it and for
    // other uses.
    h.title = (QStringLiteral("BÁO CÁO DOANH THU ") + h.label).toUpper();
    return h;
}

// Accented letters, spaces and slashes become underscores while hyphens survive: a label "5/12 -
// 11/12" ends as "5_12_-_11_12".
QString jobNameOf(const QString &label) {
    static const QRegularExpression other(QStringLiteral("[^A-Za-z0-9_-]+"));
    static const QRegularExpression underscores(QStringLiteral("_+"));
    QString name = QStringLiteral("Bao_cao_doanh_thu_") + label;
    name.replace(other, QStringLiteral("_"));
    // The first pass leaves existing underscores alone, so a replaced run beside one, such as
    // right after the prefix, gives two in a row; this merges them.
    name.replace(underscores, QStringLiteral("_"));
    return name;
}

QByteArray renderPdf(const Heading &heading, const DashboardStats &stats, const QList<DailyRevenue> &daily,
                     const PdfFontPtr &regular, const PdfFontPtr &bold) {
    using report_ui::grouped;
    const TextStyle r9 = style(regular, 9), b9 = style(bold, 9), b10 = style(bold, 10);
    std::vector<NodePtr> col;
    col.push_back(text(heading.title, style(bold, 13), HAlign::center));
    col.push_back(text(QStringLiteral("Kỳ báo cáo: ") + heading.label, r9, HAlign::center));
    col.push_back(text(QStringLiteral("Giờ in: ") + heading.printedAt, style(regular, 8), HAlign::center));
    col.push_back(dashed());
    col.push_back(text(QStringLiteral("TÓM TẮT DOANH THU"), b10));
    col.push_back(gap(4));
    col.push_back(pair(QStringLiteral("Doanh thu:"), grouped(stats.revenue), r9, b9));
    col.push_back(pair(QStringLiteral("Số đơn:"), QString::number(stats.orders) + QStringLiteral(" đơn"), r9, r9));
    col.push_back(pair(QStringLiteral("TB/đơn:"), grouped(stats.avgOrderValue), r9, r9));
    col.push_back(pair(QStringLiteral("Lượng khách:"), QString::number(stats.customers), r9, r9));
    col.push_back(dashed());
    col.push_back(text(QStringLiteral("PHƯƠNG THỨC THANH TOÁN"), b10));
    col.push_back(gap(4));
    col.push_back(pair(QStringLiteral("Tiền mặt:"), grouped(stats.cashRevenue), r9, r9));
    col.push_back(pair(QStringLiteral("Chuyển khoản:"), grouped(stats.transferRevenue), r9, r9));
    col.push_back(pair(QStringLiteral("Thẻ ngân hàng:"), grouped(stats.cardRevenue), r9, r9));
    col.push_back(dashed());
    col.push_back(text(QStringLiteral("DOANH THU THEO THU NGÂN"), b10));
    col.push_back(gap(4));
    // The placeholder keeps the section from being a bare heading when no cashier has figures.
    if (stats.cashierRevenue.isEmpty()) col.push_back(text(QStringLiteral("Chưa có thông tin nhân viên"), style(regular, 8, Palette::disabledText)));
    for (auto it = stats.cashierRevenue.begin(); it != stats.cashierRevenue.end(); ++it) {
        col.push_back(pair(it.key() + QStringLiteral(":"), grouped(it.value()), r9, b9));
        // The split by payment is optional: a cashier without details keeps just the total line.
        if (!stats.cashierDetails.contains(it.key())) continue;
        const CashierDetail d = stats.cashierDetails.value(it.key());
        col.push_back(gap(2));
        // Indented by 8 on the left and set smaller, so it reads as belonging to the cashier
        // above.
        col.push_back(padded(text(QStringLiteral("Tiền mặt: ") + grouped(d.cash) + QStringLiteral(" | CK: ") + grouped(d.transfer),
                                  style(regular, 7, Palette::payrollNeutralText)),
                             QMarginsF(8, 0, 0, 0)));
        col.push_back(gap(4));
    }
    // A day report has a single date, already covered by the summary, so the daily list is for
    // weeks and months.
    if (heading.selection.period != ReportPeriod::today && !daily.isEmpty()) {
        col.push_back(dashed());
        col.push_back(text(QStringLiteral("CHI TIẾT DOANH THU HÀNG NGÀY"), b10));
        col.push_back(gap(4));
        for (const DailyRevenue &d : daily) {
            // Days without revenue are left out to save paper length, even if they had orders.
            if (d.revenue <= 0) continue;
            col.push_back(pair(d.date.toLocalTime().toString(QStringLiteral("dd/MM")) + QStringLiteral(" (") + QString::number(d.orders) +
                                   QStringLiteral(" đơn):"),
                               grouped(d.revenue), r9, r9));
        }
    }
    col.push_back(dashed());
    col.push_back(text(QStringLiteral("Powered by Melvora POS"), style(regular, 7, Palette::disabledText), HAlign::center));
    // The roll is 80 mm wide, about 227 points, with a margin of 10 on each side.
    RollPageFormat page{mmToPt(80), QMarginsF(10, 10, 10, 10)};
    // The column takes the nodes over by move, so `col` must not be used after this.
    return renderRollPdf({column(std::move(col))}, page, heading.title);
}

}  // namespace revenue_print
