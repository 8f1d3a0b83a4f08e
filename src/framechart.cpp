/*
 * Draws one line series on two axes from a list of points it keeps itself. FrameSeries changes
 * that list and Publish hands it whole to the Qt series, at once or, inside BeginUpdate and
 * EndUpdate, when the outermost EndUpdate is called. FrameChart builds the chart once; SetExtent
 * later moves only the axes' upper ends.
 */
#include "framechart.h"

#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>

FrameSeries::FrameSeries(QLineSeries *line) : m_line(line) {}

void FrameSeries::Clear()
{
    m_points.clear();
    Publish();
}

void FrameSeries::AddXY(double x, double y)
{
    m_points.append(QPointF(x, y));
    Publish();
}

void FrameSeries::BeginUpdate()
{
    // A count and not a flag, so pairs can nest: after two calls the first EndUpdate leaves 1 and
    // draws nothing.
    ++m_updating;
}

void FrameSeries::SetYValue(int index, double y)
{
    if (index < 0 || index >= m_points.size())
        return;
    m_points[index].setY(y);
    Publish();
}

void FrameSeries::EndUpdate()
{
    // A call without its BeginUpdate is ignored, as a count below zero would hold back Publish.
    if (m_updating > 0 && --m_updating == 0)
        Publish();
}

// One replace of the whole list: Qt Charts recomputes its geometry per call,
// so point-by-point replacing costs many times more than this.
void FrameSeries::Publish()
{
    if (m_updating == 0)
        m_line->replace(m_points);
}

namespace {

QValueAxis *MakeAxis(const QString &title, double max, double interval)
{
    auto *axis = new QValueAxis;
    axis->setTitleText(title);
    axis->setRange(0, max);
    // Ticks step from the anchor by the interval whatever the range: a maximum of 101 by 10 gives
    // 0 to 100.
    axis->setTickType(QValueAxis::TicksDynamic);
    axis->setTickAnchor(0);
    axis->setTickInterval(interval);
    axis->setLabelFormat("%d");
    return axis;
}

} // namespace

FrameChart::FrameChart(QWidget *parent)
    : QChartView(parent),
      m_line(new QLineSeries),
      m_axisX(MakeAxis("Pixel", 101, 10)),
      m_axisY(MakeAxis("Count", 255, 50)),
      m_series(m_line)
{
    QChart *plot = chart();
    plot->setTitle("Veltrix Line Camera 7406");
    plot->setTitleBrush(QBrush(Qt::blue));
    plot->setBackgroundBrush(palette().window());
    plot->legend()->hide();
    // The chart takes ownership of the series and the axes. They have to be added before
    // attachAxis, which joins only members of the same chart.
    plot->addSeries(m_line);
    plot->addAxis(m_axisX, Qt::AlignBottom);
    plot->addAxis(m_axisY, Qt::AlignLeft);
    m_line->attachAxis(m_axisX);
    m_line->attachAxis(m_axisY);
    setRenderHint(QPainter::Antialiasing, false);
    // A picture only: the Tab key passes it by.
    setFocusPolicy(Qt::NoFocus);
    viewport()->setFocusPolicy(Qt::NoFocus);
}

void FrameChart::SetExtent(double xMax, double yMax)
{
    m_axisX->setMax(xMax);
    m_axisY->setMax(yMax);
}

QString FrameChart::Title() const
{
    return chart()->title();
}

QColor FrameChart::TitleColor() const
{
    return chart()->titleBrush().color();
}

QString FrameChart::AxisTitle(Qt::Orientation orientation) const
{
    return (orientation == Qt::Horizontal ? m_axisX : m_axisY)->titleText();
}

QPointF FrameChart::ExtentMin() const
{
    return {m_axisX->min(), m_axisY->min()};
}

QPointF FrameChart::ExtentMax() const
{
    return {m_axisX->max(), m_axisY->max()};
}
