#pragma once

#include <QBrush>
#include <QFont>
#include <QImage>
#include <QList>
#include <QPen>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <memory>

class QGraphicsView;
class QWidget;

// What the report screens ask of Qt Charts (and the OpenGL libraries behind it), answered by the
// module that links it (platform/widgets/charts), opened with the first chart shown.
class ChartsModule {
public:
    // A label of a value axis, at its value.
    struct Tick {
        QString label;
        double value = 0;
    };

    // Lines over two value axes whose labels stand at their ticks; no legend, no background,
    // no animation.
    struct TrendChart {
        struct Line {
            QString name;  // the series' object name
            QPen pen;
            QList<QPointF> points;
            QImage marker;  // drawn at each point, markerSize across, unless null
            double markerSize = 0;
        };
        double xMax = 1;
        double yMax = 1;
        QList<Tick> xTicks;
        QList<Tick> yTicks;
        QFont labelsFont;
        QColor labelsColor;
        QPen yGridPen;
        QList<Line> lines;
    };

    // Stacked bars over category columns and a value axis labelled at its ticks.
    class BarChart {
    public:
        struct Set {
            QString name;
            QBrush brush;
            QList<double> values;  // one a column
        };
        struct Bars {
            QList<Set> sets;
            double barWidth = 0.75;
            QStringList categories;
            double top = 1;
            QList<Tick> yTicks;
            int labelsPointSize = 8;
            QColor yLabelsColor;
            QColor gridColor;
        };

        virtual ~BarChart() = default;
        // The chart's view, a child of the parent it was made for.
        virtual QGraphicsView *view() const = 0;
        // Replaces the bars and both axes.
        virtual void setBars(const Bars &bars) = 0;
        virtual bool hasBars() const = 0;
        // In the chart's own coordinates.
        virtual QRectF plotArea() const = 0;
        // Where the value point (column, value) is drawn, in the chart's coordinates.
        virtual QPointF position(QPointF value) const = 0;
        // Between the chart's coordinates and the view's viewport.
        virtual QPoint toView(QPointF chartPoint) const = 0;
        virtual QPointF fromView(QPoint viewPoint) const = 0;
        // What the axes show.
        virtual QStringList categories() const = 0;
        virtual QStringList yLabels() const = 0;
    };

    // The trend's view, without a parent.
    virtual QGraphicsView *trendChart(const TrendChart &chart) = 0;
    virtual std::unique_ptr<BarChart> barChart(QWidget *parent) = 0;

    // The module, opened once; nullptr when it cannot be.
    static ChartsModule *get();

protected:
    ~ChartsModule() = default;
};
