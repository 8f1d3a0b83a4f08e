#include "chart/pictureplot.h"

#include <algorithm>

PicturePlot::PicturePlot(QWidget *parent) : QCustomPlot(parent)
{
    connect(this, &QCustomPlot::beforeReplot, this, [this] { m_pictureStale = true; });
}

bool PicturePlot::PictureReady()
{
    return !hasInvalidatedPaintBuffers() && qFuzzyCompare(mBufferDevicePixelRatio, devicePixelRatioF());
}

const QImage &PicturePlot::Picture(int buffers, const QColor &fill)
{
    if (!m_pictureStale)
        return m_picture;
    const QSize size = viewport().size() * mBufferDevicePixelRatio;
    if (m_picture.size() != size) {
        m_picture = QImage(size, QImage::Format_RGB32);
        m_picture.setDevicePixelRatio(mBufferDevicePixelRatio);
    }
    m_picture.fill(fill);
    QCPPainter painter(&m_picture);
    for (int i = 0; i < std::min<int>(buffers, int(mPaintBuffers.size())); ++i)
        mPaintBuffers[i]->draw(&painter);
    m_pictureStale = false;
    return m_picture;
}
