/*
 * Turns the daily or hourly figures into bars, chooses a round scale for them and draws them with
 * a tooltip over the selected bar. Data enters through setPoints, which stores the points, derives
 * the scale's top and hands everything to the chart module. Taps come back through the viewport's
 * event filter, which maps a position to a bar index and emits it without touching the selection.
 * The selection therefore changes only when setPoints is called again. Bar indexes are positions
 * in the stored point list, shared by the hit test, the tooltip and the geometry helpers.
 */
#include "screens/report_tab_revenue_chart.h"

#include <QGraphicsView>
#include <QLabel>
#include <QLinearGradient>
#include <QLocale>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "core/theme/palette.h"
#include "core/theme/text_styles.h"
#include "core/utils/money_formatter.h"
#include "screens/screen_style.h"

namespace revenue_chart {

// Since empty early hours are dropped, a point's index is not its hour: with hours 5, 7 and 8
// left, index 0 is "5h".
QList<ChartPoint> pointsOf(const ReportSelection &selection, const QList<DailyRevenue> &daily, const QList<HourlyRevenue> &hourly,
                           const QDateTime &now) {
    QList<ChartPoint> points;
    if (selection.period == ReportPeriod::today) {
        const QDateTime local = now.toLocalTime();
        // Only the current local day is cut at the present hour; any other day runs through 23.
        const int last = selection.day == local.date() ? local.time().hour() : 23;
        // Sorted in a copy because the bars follow list order and the caller's list is const.
        QList<HourlyRevenue> hours = hourly;
        std::sort(hours.begin(), hours.end(), [](const HourlyRevenue &a, const HourlyRevenue &b) { return a.hour < b.hour; });
        for (const HourlyRevenue &h : hours) {
            if (h.hour > last) continue;
            // Revenue alone decides here, so an early hour with orders but no revenue is left out
            // as well.
            if (h.hour < 7 && h.revenue == 0) continue;
            const QString axis = QString::number(h.hour) + QStringLiteral("h");
            points << ChartPoint{axis, axis, h.orders, h.revenue};
        }
        return points;
    }
    // A fixed locale keeps the weekday names Vietnamese whatever the system language is.
    const QLocale vi(QLocale::Vietnamese);
    for (const DailyRevenue &d : daily) {
        const QDate date = d.date.toLocalTime().date();
        if (selection.period == ReportPeriod::week) {
            const QString axis = vi.dayName(date.dayOfWeek(), QLocale::ShortFormat);
            points << ChartPoint{axis, axis, d.orders, d.revenue};
        } else {
            // The axis has room for the day number only, so the month goes into the tooltip's
            // label.
            points << ChartPoint{QString::number(date.day()), date.toString(QStringLiteral("dd/M")), d.orders, d.revenue};
        }
    }
    return points;
}

// Needs a maximum above 0, as the logarithm has no finite value otherwise. A fifth of the maximum
// is split into a power of ten and a ratio, and the ratio is rounded to 1, 2, 5 or 10. For
// 1,000,000 the ratio is 2, the step 200,000 and the top 1,000,000; for 700,000 it is 1.4, the
// step 100,000 and the top just 500,000.
QList<double> computeMilestones(double maximum) {
    const double fifth = maximum / 5.0;
    const double magnitude = std::pow(10.0, std::floor(std::log10(fifth)));
    const double r = fifth / magnitude;
    const double factor = r < 1.5 ? 1 : r < 3 ? 2 : r < 7 ? 5 : 10;
    const double step = factor * magnitude;
    return {step, step * 2, step * 3, step * 4, step * 5};
}

bool axisLabelShown(int k, int n, std::optional<int> selected) {
    if (n <= 7) return true;
    const int step = (n + 3) / 4;
    // With 24 bars the step is 6 and labels fall on 0, 6, 12, 18 and 23. With 17 the step is 5,
    // and 15 is skipped because it would crowd the last label at 16.
    return k == 0 || k == n - 1 || (selected && *selected == k) || (k % step == 0 && n - 1 - k > step / 2);
}

}  // namespace revenue_chart

using revenue_chart::ChartPoint;

namespace {

// The gradient runs from the bottom (fromAlpha) to the top (toAlpha) of the shape being filled, so
// short and tall bars both show the full fade.
QBrush barBrush(const QColor &c, double fromAlpha, double toAlpha) {
    QLinearGradient g(0, 1, 0, 0);
    g.setCoordinateMode(QGradient::ObjectBoundingMode);
    QColor a = c, b = c;
    a.setAlphaF(fromAlpha);
    b.setAlphaF(toAlpha);
    g.setColorAt(0, a);
    g.setColorAt(1, b);
    return QBrush(g);
}

}  // namespace

RevenueChart::RevenueChart(QWidget *parent) : QWidget(parent) {
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    // Without the charts module m_bars stays null and a plain view takes its place, which is why
    // the other methods test m_bars before using it.
    if (ChartsModule *charts = ChartsModule::get()) m_bars = charts->barChart(this);
    m_view = m_bars ? m_bars->view() : new QGraphicsView(this);
    m_view->setObjectName(QStringLiteral("revenueChart"));
    m_view->setRenderHint(QPainter::Antialiasing);
    v->addWidget(m_view);
    // A child of the view, so placeTooltip works in the view's coordinates and the label floats
    // over the bars.
    m_tooltip = new QLabel(m_view);
    m_tooltip->setObjectName(QStringLiteral("barTooltip"));
    m_tooltip->setTextFormat(Qt::RichText);
    m_tooltip->setAlignment(Qt::AlignCenter);
    m_tooltip->setStyleSheet(QStringLiteral("background: " THEME_INK "; color: white; border-radius: 8px; padding: 6px 10px;"));
    m_tooltip->hide();
    // A tap anywhere in a bar's column counts, so a small day can be picked too.
    m_view->viewport()->installEventFilter(this);
}

// Splits the plot into equal columns, one per point: 90 into a width of 240 with 8 points gives
// index 3. Positions outside the plot give no column.
std::optional<int> RevenueChart::columnAt(const QPoint &viewportPos) const {
    if (!m_bars || !m_bars->hasBars() || m_points.isEmpty()) return std::nullopt;
    const QPointF at = m_bars->fromView(viewportPos);
    const QRectF plot = m_bars->plotArea();
    if (!plot.contains(at) || plot.width() <= 0) return std::nullopt;
    const int n = int(m_points.size());
    // The right edge still counts as inside the plot and would compute to n, so the clamp brings
    // it back to the last bar.
    return std::clamp(int((at.x() - plot.left()) / plot.width() * n), 0, n - 1);
}

bool RevenueChart::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_view->viewport() && event->type() == QEvent::MouseButtonRelease) {
        const auto *e = static_cast<QMouseEvent *>(event);
        // Columns without revenue are ignored, and the event is still passed on below.
        if (e->button() == Qt::LeftButton)
            if (const std::optional<int> index = columnAt(e->position().toPoint()); index && m_points.at(*index).value > 0)
                emit barTapped(*index);
    }
    return QWidget::eventFilter(watched, event);
}

// An unknown index or a chart without bars gives the point (0, 0). The 4 below the plot's top
// keeps the point inside the area columnAt accepts.
QPoint RevenueChart::columnTop(int index) const {
    if (!m_bars || !m_bars->hasBars() || index < 0 || index >= m_points.size()) return {};
    const QRectF plot = m_bars->plotArea();
    const double x = m_bars->position(QPointF(index, 0)).x();
    return m_bars->toView(QPointF(x, plot.top() + 4));
}

void RevenueChart::setPoints(QList<ChartPoint> points, std::optional<int> selected, int height) {
    m_points = std::move(points);
    m_selected = selected;
    m_height = height;
    m_view->setFixedHeight(height + 60);
    // Starting at 1 keeps computeMilestones within its range when the list is empty or all values
    // are zero.
    qint64 maximum = 1;
    for (const ChartPoint &p : m_points) maximum = std::max(maximum, p.value);
    const QList<double> milestones = revenue_chart::computeMilestones(double(maximum));
    m_top = milestones.last();

    // One set per look; each bar has its value in exactly one of them.
    using Set = ChartsModule::BarChart::Set;
    Set regular{QStringLiteral("regular"), barBrush(Palette::ink, 0.20, 0.65), {}};
    Set last{QStringLiteral("last"), barBrush(Palette::ink, 0.35, 0.85), {}};
    Set chosen{QStringLiteral("selected"), barBrush(Palette::accent, 0.5, 1.0), {}};
    QColor grey(0xE8, 0xE2, 0xDA);
    grey.setAlphaF(0.4);
    Set zero{QStringLiteral("zero"), grey, {}};
    // The value that stands for about 2 pixels at the given height, so tiny and zero bars remain
    // visible: a top of 900,000 at height 180 gives 10,000. The height must not be 0.
    const double minimum = m_top * 2.0 / height;
    for (int i = 0; i < m_points.size(); ++i) {
        // The scale's top can lie below the largest value, so taller bars are cut off there.
        const double value = std::min(double(m_points.at(i).value), m_top);
        const bool isZero = m_points.at(i).value <= 0;
        // Selection wins over the "last" look, but a bar without revenue stays grey even when
        // selected.
        const bool isSelected = m_selected == i && !isZero;
        const bool isLast = i == m_points.size() - 1;
        regular.values << (!isZero && !isSelected && !isLast ? std::max(value, minimum) : 0.0);
        last.values << (!isZero && !isSelected && isLast ? std::max(value, minimum) : 0.0);
        chosen.values << (isSelected ? std::max(value, minimum) : 0.0);
        zero.values << (isZero ? minimum : 0.0);
    }
    ChartsModule::BarChart::Bars bars;
    bars.sets = {regular, last, chosen, zero};
    bars.barWidth = 0.75;
    // Unique blanks keep the thinned slots apart on the category axis.
    for (int i = 0; i < m_points.size(); ++i)
        bars.categories << (revenue_chart::axisLabelShown(i, int(m_points.size()), m_selected) ? m_points.at(i).axis
                                                                                               : QString(i + 1, QChar(0x200B)));
    bars.labelsPointSize = 8;
    bars.top = m_top;
    // The zero line gets a blank label, which scaleLabels filters out again.
    bars.yTicks.append({QStringLiteral(" "), 0});
    for (double m : milestones) bars.yTicks.append({fmtVnd(m), m});
    bars.yLabelsColor = Palette::textHint;
    bars.gridColor = Palette::cardBorderWarm;
    if (m_bars) m_bars->setBars(bars);

    // An index beyond the new points hides the tooltip instead of reading past the list.
    if (m_selected && *m_selected < m_points.size()) {
        const ChartPoint &p = m_points.at(*m_selected);
        m_tooltip->setText(QStringLiteral("<span style='" THEME_FONT(CAPTION) " color:" THEME_CHART_TOOLTIP_MUTED "'>%1</span><br><b>%2</b><br>"
                                          "<span style='" THEME_FONT(CAPTION) "'>%3 đơn</span>")
                               .arg(p.label.toHtmlEscaped(), fmtVnd(p.value).toHtmlEscaped())
                               .arg(p.orders));
        // Size and visibility must be settled first: placeTooltip measures the label and returns
        // early while it is hidden.
        m_tooltip->adjustSize();
        m_tooltip->show();
        placeTooltip();
    } else {
        m_tooltip->hide();
    }
}

// Turns the zero-width placeholders back into empty strings, keeping one entry per category so
// that indexes still match the bars.
QStringList RevenueChart::axisLabels() const {
    QStringList labels;
    if (m_bars)
        for (const QString &c : m_bars->categories()) labels << (c.startsWith(QChar(0x200B)) ? QString() : c);
    return labels;
}

QStringList RevenueChart::scaleLabels() const {
    QStringList labels;
    if (m_bars)
        for (const QString &c : m_bars->yLabels())
            if (c.trimmed().size()) labels << c;
    return labels;
}

// Halves the capped value, with negative revenue counted as 0, so the point follows the revenue
// and not the minimum height a tiny bar is drawn with.
QPoint RevenueChart::barCentre(int index) const {
    if (!m_bars || !m_bars->hasBars() || index < 0 || index >= m_points.size()) return {};
    const double value = std::min(double(std::max<qint64>(m_points.at(index).value, 0)), m_top);
    return m_bars->toView(m_bars->position(QPointF(index, value / 2.0)));
}

void RevenueChart::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // The plot area follows the view's size a moment later.
    QMetaObject::invokeMethod(this, [this] { placeTooltip(); }, Qt::QueuedConnection);
}

// Centred over its bar, 6 above the bar's top.
void RevenueChart::placeTooltip() {
    // isHidden reports an explicit hide only, so the label is also placed while the window itself
    // is not yet on screen.
    if (m_tooltip->isHidden() || !m_selected || !m_bars || !m_bars->hasBars()) return;
    const int index = *m_selected;
    const double value = std::min(double(m_points.value(index).value), m_top);
    const QPoint at = m_bars->toView(m_bars->position(QPointF(index, value)));
    // Keeps the label within the view's sides: 80 wide in a view of 300, it stays between 0 and
    // 220. The inner max stops the upper bound from dropping below 0 when the label is wider than
    // the view.
    m_tooltip->move(std::clamp(at.x() - m_tooltip->width() / 2, 0, std::max(0, m_view->width() - m_tooltip->width())),
                    std::max(0, at.y() - 6 - m_tooltip->height()));
    m_tooltip->raise();
}
