#ifndef LINESCOPE_FRAMECHART_H
#define LINESCOPE_FRAMECHART_H

#include "chart/pictureplot.h"

#include <qcustomplot.h>

#include <QList>
#include <QPointF>

class Backdrop;
class FrameChart;
class FrameLayer;

// The points of the frame plot. Y values are changed in place; changes made
// between BeginUpdate and EndUpdate reach the chart in one redraw, so a
// frame costs one paint however many points it changes.
class FrameSeries
{
public:
    explicit FrameSeries(FrameChart &chart) : m_chart(chart) {}

    void Clear();
    void AddXY(double x, double y);
    int Count() const;
    QPointF Point(int index) const;

    void BeginUpdate();
    void SetYValue(int index, double y);
    void EndUpdate();

private:
    void Publish();

    FrameChart &m_chart;
    int m_updating = 0;
};

// The chart of the frame: a title, a count axis on the left, a pixel axis at
// the bottom and a fixed view that never follows the data. A paint copies
// an opaque picture of all that lies under the frame's line, kept from the
// last full replot, and draws the line on it: a new frame leaves axes, grid
// and title as they were. All of the program's plotting code is behind this
// class and FrameSeries; what is built on the chart reaches the plot as the
// QCustomPlot it is.
class FrameChart : public PicturePlot
{
    Q_OBJECT

public:
    // The bottom axis's marks are at most this far apart, in pixels.
    static constexpr double MaxMarkDistance = 105;

    explicit FrameChart(QWidget *parent = nullptr);

    FrameSeries *Series() { return &m_series; }
    QCPGraph *Graph() const { return m_graph; }
    void SetExtent(double xMax, double yMax);

    // A layer over the frame's line with a buffer of its own, for what is
    // drawn inside the plot and changes often: RedrawLayer repaints the
    // axis rectangle alone, and the paint draws the layer's items over the
    // line while something on it shows.
    QCPLayer *AddPlotLayer(const QString &name);
    void RedrawLayer(QCPLayer *layer);

    QString Title() const;
    QColor TitleColor() const;
    QColor Background() const;
    QString AxisTitle(Qt::Orientation orientation) const;
    QPointF ExtentMin() const;
    QPointF ExtentMax() const;

signals:
    // The series' points have changed; their redraw is on its way.
    void PointsChanged();

protected:
    void updateLayout() override;
    void paintEvent(QPaintEvent *event) override;

private:
    friend class FrameSeries;
    void AddFrameLayer();
    void RedrawFrame();
    QRect PlotArea() const;
    bool FitPixelMarks();

    Backdrop *m_backdrop;
    QCPTextElement *m_title;
    QCPGraph *m_graph;
    FrameLayer *m_frameLayer;
    QList<FrameLayer *> m_plotLayers;
    QSharedPointer<QCPAxisTickerFixed> m_pixelMarks;
    FrameSeries m_series;
};

#endif
