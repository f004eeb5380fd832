/*
 * Draws the report charts with Qt Charts behind the ChartsModule interface: a stacked bar chart
 * that can be refilled, and a line chart built once from its description. The bar chart keeps one
 * QChart and one view, while every refill replaces its series and axes together. Callers pass
 * plain data in and get positions and labels back, so they need no Qt Charts types. The exported
 * function at the end hands out the single module object.
 */
#include "platform/widgets/charts_module.h"

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QEasingCurve>
#include <QLineSeries>
#include <QStackedBarSeries>

namespace {

// The pointers here do not own: the view is the parent widget's child and the chart belongs to the
// view. Destroying this object leaves the widget on screen, and it must not be used after the
// parent has deleted the view.
class QtBars final : public ChartsModule::BarChart {
public:
    explicit QtBars(QWidget *parent) {
        m_chart = new QChart();
        m_chart->legend()->hide();
        m_chart->setBackgroundRoundness(12);
        m_chart->setAnimationOptions(QChart::NoAnimation);
        m_chart->setAnimationDuration(300);
        m_chart->setAnimationEasingCurve(QEasingCurve::OutCubic);
        m_view = new QChartView(m_chart, parent);
    }

    QGraphicsView *view() const override { return m_view; }

    void setBars(const Bars &bars) override {
        // Removing the series also deletes them, so m_series is stale until it is assigned again a
        // few lines below.
        m_chart->removeAllSeries();
        for (QAbstractAxis *axis : m_chart->axes()) {
            m_chart->removeAxis(axis);
            // removeAxis gives the axis back to the caller, so without the delete each refill
            // would leak two axes.
            delete axis;
        }
        m_series = new QStackedBarSeries();
        for (const Set &s : bars.sets) {
            auto *set = new QBarSet(s.name);
            set->setBrush(s.brush);
            set->setPen(Qt::NoPen);
            for (double v : s.values) *set << v;
            m_series->append(set);
        }
        m_series->setBarWidth(bars.barWidth);
        m_chart->addSeries(m_series);

        auto *x = new QBarCategoryAxis();
        x->append(bars.categories);
        x->setGridLineVisible(false);
        x->setTruncateLabels(false);
        QFont small = x->labelsFont();
        small.setPointSize(bars.labelsPointSize);
        x->setLabelsFont(small);
        m_chart->addAxis(x, Qt::AlignBottom);
        // An axis can only be attached once both it and the series belong to the chart, hence
        // addSeries and addAxis come first.
        m_series->attachAxis(x);
        auto *y = new QCategoryAxis();
        y->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
        y->setRange(0, bars.top);
        // Ticks must rise and have distinct labels: append ignores a label already present and a
        // value not above the one before it.
        for (const ChartsModule::Tick &t : bars.yTicks) y->append(t.label, t.value);
        y->setLabelsFont(small);
        y->setLabelsColor(bars.yLabelsColor);
        y->setGridLineColor(bars.gridColor);
        m_chart->addAxis(y, Qt::AlignLeft);
        m_series->attachAxis(y);
    }

    // True from the first setBars on, even one with no sets, because the series is created
    // regardless.
    bool hasBars() const override { return m_series; }
    QRectF plotArea() const override { return m_chart->plotArea(); }
    // The x of the value is the column index, so (2, 150) is the middle of the third column at
    // height 150.
    QPointF position(QPointF value) const override { return m_chart->mapToPosition(value, m_series); }
    // The result is rounded to whole pixels, so a trip through fromView may not return the exact
    // starting point.
    QPoint toView(QPointF chartPoint) const override { return m_view->mapFromScene(m_chart->mapToScene(chartPoint)); }
    QPointF fromView(QPoint viewPoint) const override { return m_chart->mapFromScene(m_view->mapToScene(viewPoint)); }

    QStringList categories() const override {
        QStringList labels;
        for (QAbstractAxis *axis : m_chart->axes(Qt::Horizontal))
            if (auto *x = qobject_cast<QBarCategoryAxis *>(axis)) labels << x->categories();
        return labels;
    }

    QStringList yLabels() const override {
        QStringList labels;
        for (QAbstractAxis *axis : m_chart->axes(Qt::Vertical))
            if (auto *y = qobject_cast<QCategoryAxis *>(axis)) labels << y->categoriesLabels();
        return labels;
    }

private:
    QChartView *m_view;
    QChart *m_chart;
    QStackedBarSeries *m_series = nullptr;
};

// The axis has no owner until the caller adds it to a chart.
QCategoryAxis *trendAxis(double max, const QList<ChartsModule::Tick> &ticks, const ChartsModule::TrendChart &chart) {
    auto *axis = new QCategoryAxis;
    axis->setRange(0, max);
    axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    for (const ChartsModule::Tick &t : ticks) axis->append(t.label, t.value);
    axis->setLabelsFont(chart.labelsFont);
    axis->setLabelsColor(chart.labelsColor);
    axis->setLineVisible(false);
    return axis;
}

class Module final : public ChartsModule {
public:
    QGraphicsView *trendChart(const TrendChart &spec) override {
        auto *chart = new QChart;
        chart->legend()->hide();
        chart->setBackgroundVisible(false);
        chart->setAnimationOptions(QChart::NoAnimation);
        QCategoryAxis *y = trendAxis(spec.yMax, spec.yTicks, spec);
        y->setStartValue(0);
        y->setGridLinePen(spec.yGridPen);
        QCategoryAxis *x = trendAxis(spec.xMax, spec.xTicks, spec);
        x->setGridLineVisible(false);
        chart->addAxis(x, Qt::AlignBottom);
        chart->addAxis(y, Qt::AlignLeft);
        for (const TrendChart::Line &line : spec.lines) {
            auto *series = new QLineSeries;
            series->setObjectName(line.name);
            series->setPen(line.pen);
            series->append(line.points);
            if (!line.marker.isNull()) {
                series->setPointsVisible(true);
                series->setMarkerSize(line.markerSize);
                series->setLightMarker(line.marker);
            }
            chart->addSeries(series);
            series->attachAxis(x);
            series->attachAxis(y);
        }
        // The view takes the chart, and with it the series and axes; the caller owns the view.
        return new QChartView(chart);
    }

    std::unique_ptr<BarChart> barChart(QWidget *parent) override { return std::make_unique<QtBars>(parent); }
};

}  // namespace

extern "C" Q_DECL_EXPORT void *melvora_module_interface() {
    static Module module;
    // The cast to the interface comes before the pointer loses its type, since a void pointer may
    // only be turned back into the type it was made from.
    return static_cast<ChartsModule *>(&module);
}
