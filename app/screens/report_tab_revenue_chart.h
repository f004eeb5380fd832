#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QWidget>
#include <optional>

#include "core/models/dashboard_stats.h"
#include "core/models/report_period.h"

#include "platform/widgets/charts_module.h"

class QGraphicsView;
class QLabel;

namespace revenue_chart {

// One bar: the text under it, its tooltip's title, its orders and revenue.
struct ChartPoint {
    QString axis;
    QString label;
    qint64 orders = 0;
    qint64 value = 0;
    bool operator==(const ChartPoint &) const = default;
};

// Day: the hours up to the current one (today) or 23, early hours (0–6) without revenue left
// out; week and month: every day of `daily`.
QList<ChartPoint> pointsOf(const ReportSelection &selection, const QList<DailyRevenue> &daily, const QList<HourlyRevenue> &hourly,
                           const QDateTime &now);
// Five round steps near a fifth of the maximum; the last is the chart's top, which may lie below it.
QList<double> computeMilestones(double maximum);
// Whether the label under bar k of n is written: all up to 7 bars, else the first, the last, the
// selected and every ⌈n/4⌉-th not too near the last.
bool axisLabelShown(int k, int n, std::optional<int> selected);

}  // namespace revenue_chart

// The revenue bars with their scale; a tap in the column of a bar with revenue toggles its tooltip.
class RevenueChart : public QWidget {
    Q_OBJECT
public:
    explicit RevenueChart(QWidget *parent = nullptr);

    void setPoints(QList<revenue_chart::ChartPoint> points, std::optional<int> selected, int height);
    QGraphicsView *view() const { return m_view; }
    // The tooltip, visible while a bar is selected.
    QLabel *tooltip() const { return m_tooltip; }
    const QList<revenue_chart::ChartPoint> &points() const { return m_points; }
    QStringList axisLabels() const;
    QStringList scaleLabels() const;
    double top() const { return m_top; }
    // Where bar `index` sits in the view's viewport, halfway up.
    QPoint barCentre(int index) const;
    // A point near the top of bar `index`'s column, in the viewport, above any short bar.
    QPoint columnTop(int index) const;
    // The bar whose column holds `viewportPos`, over the whole plot height.
    std::optional<int> columnAt(const QPoint &viewportPos) const;

signals:
    void barTapped(int index);

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void placeTooltip();

    // Qt Charts' bars, opened with the first chart; without them the view stays empty.
    std::unique_ptr<ChartsModule::BarChart> m_bars;
    QGraphicsView *m_view;
    QLabel *m_tooltip;
    QList<revenue_chart::ChartPoint> m_points;
    std::optional<int> m_selected;
    double m_top = 1;
    int m_height = 180;
};
