#include "chart/framechart.h"

#include <algorithm>
#include <iterator>
#include <utility>

int FrameSeries::Count() const
{
    return m_chart.Graph()->data()->size();
}

QPointF FrameSeries::Point(int index) const
{
    if (index < 0 || index >= Count())
        return {};
    const QCPGraphData &point = *m_chart.Graph()->data()->at(index);
    return {point.key, point.value};
}

void FrameSeries::Clear()
{
    m_chart.Graph()->data()->clear();
    Publish();
}

void FrameSeries::AddXY(double x, double y)
{
    m_chart.Graph()->data()->add(QCPGraphData(x, y));
    Publish();
}

void FrameSeries::BeginUpdate()
{
    ++m_updating;
}

// In place, through the graph's own iterator: handing the graph new data
// would build a new container for every frame.
void FrameSeries::SetYValue(int index, double y)
{
    if (index < 0 || index >= Count())
        return;
    std::next(m_chart.Graph()->data()->begin(), index)->value = y;
    Publish();
}

void FrameSeries::EndUpdate()
{
    if (m_updating > 0 && --m_updating == 0)
        Publish();
}

void FrameSeries::Publish()
{
    if (m_updating == 0)
        m_chart.RedrawFrame();
}

// A layer with a paint buffer of its own, which is what keeps the layers
// under it apart from those over it. The chart's paint draws it straight
// onto the widget, over the picture; its buffer, filled by full replots,
// shows only in QCustomPlot's own paint while the buffers wait for one.
class FrameLayer : public QCPLayer
{
public:
    using QCPLayer::QCPLayer;

    // Clipped as into the buffer.
    void DrawOnto(QCPPainter *painter) { draw(painter); }

    // Clearing the buffer, drawing into it and blending the whole of it
    // cost more than drawing the few items straight; a layer with nothing
    // on it is not drawn at all.
    void DrawOntoIfShowing(QCPPainter *painter)
    {
        if (Showing())
            draw(painter);
    }

private:
    bool Showing() const
    {
        return visible() && std::any_of(mChildren.begin(), mChildren.end(),
                                        [](const QCPLayerable *child) { return child->realVisibility(); });
    }
};

// The chart's colour behind everything, drawn into the lowest buffer with
// axes, grid and title. QCustomPlot's own background is filled in again on
// every paint, a frame's too, which measured a sixth of a frame's cost.
class Backdrop : public QCPLayerable
{
public:
    Backdrop(QCustomPlot *plot, const QColor &colour) : QCPLayerable(plot), m_colour(colour)
    {
        moveToLayer(plot->layer("background"), true);
    }
    QColor Colour() const { return m_colour; }

protected:
    void applyDefaultAntialiasingHint(QCPPainter *) const override {}
    void draw(QCPPainter *painter) override { painter->fillRect(mParentPlot->viewport(), m_colour); }

private:
    QColor m_colour;
};

namespace {

// The steps the pixel axis may take, widest first.
constexpr double PixelSteps[] = {20, 10, 5, 2, 1};
constexpr double CountStep = 50;

QSharedPointer<QCPAxisTickerFixed> FixedMarks(double step)
{
    auto marks = QSharedPointer<QCPAxisTickerFixed>::create();
    marks->setTickStep(step);
    marks->setScaleStrategy(QCPAxisTickerFixed::ssNone);
    return marks;
}

// A left axis draws its title turned by a quarter, as the count axis wants.
void SetUpAxis(QCPAxis *axis, const QString &title, double max, const QSharedPointer<QCPAxisTicker> &marks)
{
    QFont font = axis->labelFont();
    font.setBold(true);
    axis->setLabelFont(font);
    axis->setLabel(title);
    axis->setRange(0, max);
    axis->setTicker(marks);
}

} // namespace

FrameChart::FrameChart(QWidget *parent)
    : PicturePlot(parent),
      m_backdrop(new Backdrop(this, palette().color(QPalette::Button))),
      m_title(new QCPTextElement(this, "Veltrix Line Camera 7406", font())),
      m_graph(addGraph(xAxis, yAxis)),
      m_frameLayer(new FrameLayer(this, "frame")),
      m_pixelMarks(FixedMarks(PixelSteps[0])),
      m_series(*this)
{
    m_title->setTextColor(Qt::blue);
    plotLayout()->insertRow(0);
    plotLayout()->addElement(0, 0, m_title);
    setBackground(QBrush(Qt::NoBrush));

    SetUpAxis(yAxis, "Count", 255, FixedMarks(CountStep));
    SetUpAxis(xAxis, "Pixel", 101, m_pixelMarks);

    AddFrameLayer();
    m_graph->setLayer(m_frameLayer);
    m_graph->setPen(QPen(QColor(32, 159, 223), 1));
    m_graph->setLineStyle(QCPGraph::lsLine);

    setNotAntialiasedElements(QCP::aeAll);
    // A picture only: the Tab key passes it by.
    setFocusPolicy(Qt::NoFocus);
}

// On top of all others, and buffered: everything under it then shares the
// lowest buffer, the picture a paint copies. The line's own buffer is drawn
// in full replots and never shown; a paint draws the line itself. (The
// overlay layer, buffered by default, holds nothing of ours.)
void FrameChart::AddFrameLayer()
{
    layer("overlay")->setMode(QCPLayer::lmLogical);
    mLayers.append(m_frameLayer);
    updateLayerIndices();
    m_frameLayer->setMode(QCPLayer::lmBuffered);
    setupPaintBuffers();
}

void FrameChart::SetExtent(double xMax, double yMax)
{
    xAxis->setRangeUpper(xMax);
    yAxis->setRangeUpper(yMax);
    replot(rpQueuedReplot);
}

// Only a paint of the plot: a full replot would draw the axes, grid and
// title again for every frame, and the paint draws the line. Until the
// first full replot has set up the buffers, there is nothing to paint on,
// and that replot is made.
void FrameChart::RedrawFrame()
{
    if (hasInvalidatedPaintBuffers())
        replot();
    else
        update(PlotArea());
    emit PointsChanged();
}

// The axis rectangle and the row above it, where QCPLayer draws a line
// clipped to the rectangle, moved up by a pixel.
QRect FrameChart::PlotArea() const
{
    return axisRect()->rect().adjusted(0, -1, 0, 0);
}

QCPLayer *FrameChart::AddPlotLayer(const QString &name)
{
    auto *layer = new FrameLayer(this, name);
    mLayers.append(layer);
    updateLayerIndices();
    layer->setMode(QCPLayer::lmBuffered);
    setupPaintBuffers();
    m_plotLayers.append(layer);
    return layer;
}

// A plot layer is drawn by the paint of the plot, as the line is; until
// the first full replot has set up the buffers, that replot is made.
void FrameChart::RedrawLayer(QCPLayer *layer)
{
    if (!dynamic_cast<FrameLayer *>(layer))
        layer->replot();
    else if (hasInvalidatedPaintBuffers())
        replot();
    else
        update(PlotArea());
}

// QCustomPlot's own paint blends every buffer, the line's too. This one
// copies the picture under the line, and draws the line and then a plot
// layer's items while something on it shows.
//
// The picture is the lowest buffer, which holds the backdrop, so it loses
// nothing by dropping the alpha channel. The buffer is blended in over
// black, one of Qt's fast paths (copied in with its alpha dropped, it cost
// a full replot as much again), and black is what the widget showed where
// the buffer is clear: its bottom row, which QCPLayer's clip, a pixel up,
// leaves out.
void FrameChart::paintEvent(QPaintEvent *event)
{
    if (!PictureReady()) {
        QCustomPlot::paintEvent(event);
        return;
    }
    QCPPainter painter(this);
    if (!painter.isActive())
        return;
    painter.drawImage(QPoint(0, 0), Picture(1, Qt::black));
    m_frameLayer->DrawOnto(&painter);
    for (FrameLayer *layer : std::as_const(m_plotLayers))
        layer->DrawOntoIfShowing(&painter);
}

// The step is chosen from the axis rectangle's width, which the layout has
// only just given it; when the width asks for another step, the marks are
// laid out once more.
void FrameChart::updateLayout()
{
    QCustomPlot::updateLayout();
    if (FitPixelMarks())
        QCustomPlot::updateLayout();
}

// The widest step whose marks stay within MaxMarkDistance: the fewest
// labels, and so the most room for each.
bool FrameChart::FitPixelMarks()
{
    const double span = xAxis->range().size();
    const int width = axisRect()->width();
    if (span <= 0 || width <= 0)
        return false;
    const double pixelsPerUnit = width / span;
    double step = PixelSteps[std::size(PixelSteps) - 1];
    for (double candidate : PixelSteps) {
        if (candidate * pixelsPerUnit <= MaxMarkDistance) {
            step = candidate;
            break;
        }
    }
    if (step == m_pixelMarks->tickStep())
        return false;
    m_pixelMarks->setTickStep(step);
    return true;
}

QString FrameChart::Title() const
{
    return m_title->text();
}

QColor FrameChart::TitleColor() const
{
    return m_title->textColor();
}

QColor FrameChart::Background() const
{
    return m_backdrop->Colour();
}

QString FrameChart::AxisTitle(Qt::Orientation orientation) const
{
    return (orientation == Qt::Horizontal ? xAxis : yAxis)->label();
}

QPointF FrameChart::ExtentMin() const
{
    return {xAxis->range().lower, yAxis->range().lower};
}

QPointF FrameChart::ExtentMax() const
{
    return {xAxis->range().upper, yAxis->range().upper};
}
