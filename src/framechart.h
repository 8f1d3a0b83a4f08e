#ifndef LINESCOPE_FRAMECHART_H
#define LINESCOPE_FRAMECHART_H

#include <QList>
#include <QPointF>
#include <QtCharts/QChartView>

QT_BEGIN_NAMESPACE
class QLineSeries;
class QValueAxis;
QT_END_NAMESPACE

// The points of the frame plot. Y values are changed in place; changes made
// between BeginUpdate and EndUpdate reach the chart in one hand-over, so a
// frame costs one redraw however many points it changes.
class FrameSeries
{
public:
    explicit FrameSeries(QLineSeries *line);

    void Clear();
    void AddXY(double x, double y);
    int Count() const { return m_points.size(); }
    QPointF Point(int index) const { return m_points.value(index); }

    void BeginUpdate();
    void SetYValue(int index, double y);
    void EndUpdate();

private:
    void Publish();

    QLineSeries *m_line;
    QList<QPointF> m_points;
    int m_updating = 0;
};

// The chart of the frame: a title, a count axis on the left, a pixel axis at
// the bottom and a fixed view that never follows the data. All of the
// program's use of Qt Charts is behind this class and FrameSeries.
class FrameChart : public QChartView
{
    Q_OBJECT

public:
    explicit FrameChart(QWidget *parent = nullptr);

    FrameSeries *Series() { return &m_series; }
    void SetExtent(double xMax, double yMax);

    QString Title() const;
    QColor TitleColor() const;
    QString AxisTitle(Qt::Orientation orientation) const;
    QPointF ExtentMin() const;
    QPointF ExtentMax() const;

private:
    QLineSeries *m_line;
    QValueAxis *m_axisX;
    QValueAxis *m_axisY;
    FrameSeries m_series;
};

#endif
