#include "measure/trendplot.h"

#include "measure/trendbands.h"

TrendPlot::TrendPlot(QWidget *parent) : QCustomPlot(parent)
{
    // Everything under the bands on the lowest buffer.
    layer("overlay")->setMode(QCPLayer::lmLogical);
    addLayer(BandsLayer, layer("overlay"), QCustomPlot::limAbove);
    layer(BandsLayer)->setMode(QCPLayer::lmBuffered);
    // replot() may paint before it ends, so the picture goes stale as it begins.
    connect(this, &QCustomPlot::beforeReplot, this, [this] { m_underTheBandsStale = true; });
}

void TrendPlot::RedrawBands()
{
    if (hasInvalidatedPaintBuffers())
        replot();
    else
        update(axisRect()->rect());
}

// Buffers that wait for a replot, or for one at a new pixel ratio, are
// left to QCustomPlot, which makes it.
void TrendPlot::paintEvent(QPaintEvent *event)
{
    if (!m_bands || hasInvalidatedPaintBuffers() || !qFuzzyCompare(mBufferDevicePixelRatio, devicePixelRatioF())) {
        QCustomPlot::paintEvent(event);
        return;
    }
    QCPPainter painter(this);
    if (!painter.isActive())
        return;
    painter.drawImage(QPoint(0, 0), UnderTheBands());
    m_bands->Paint(painter);
}

// The background and every buffer but the bands' own, the last: without
// an alpha channel the picture is copied onto the widget, not blended.
const QImage &TrendPlot::UnderTheBands()
{
    if (!m_underTheBandsStale)
        return m_underTheBands;
    const QSize size = viewport().size() * mBufferDevicePixelRatio;
    if (m_underTheBands.size() != size) {
        m_underTheBands = QImage(size, QImage::Format_RGB32);
        m_underTheBands.setDevicePixelRatio(mBufferDevicePixelRatio);
    }
    QCPPainter painter(&m_underTheBands);
    painter.fillRect(viewport(), mBackgroundBrush);
    for (int i = 0; i + 1 < mPaintBuffers.size(); ++i)
        mPaintBuffers[i]->draw(&painter);
    m_underTheBandsStale = false;
    return m_underTheBands;
}
