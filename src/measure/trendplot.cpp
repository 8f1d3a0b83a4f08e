#include "measure/trendplot.h"

#include "measure/trendbands.h"

TrendPlot::TrendPlot(QWidget *parent) : PicturePlot(parent)
{
    // Everything under the bands on the lowest buffer.
    layer("overlay")->setMode(QCPLayer::lmLogical);
    addLayer(BandsLayer, layer("overlay"), QCustomPlot::limAbove);
    layer(BandsLayer)->setMode(QCPLayer::lmBuffered);
}

void TrendPlot::RedrawBands()
{
    if (hasInvalidatedPaintBuffers())
        replot();
    else
        update(axisRect()->rect());
}

// The picture is the background and every buffer but the bands' own, the
// last, as QCustomPlot's paint would show them.
void TrendPlot::paintEvent(QPaintEvent *event)
{
    if (!m_bands || !PictureReady()) {
        QCustomPlot::paintEvent(event);
        return;
    }
    QCPPainter painter(this);
    if (!painter.isActive())
        return;
    painter.drawImage(QPoint(0, 0), Picture(int(mPaintBuffers.size()) - 1, mBackgroundBrush.color()));
    m_bands->Paint(painter);
}
