#include "measure/trendbands.h"

#include <algorithm>
#include <cmath>

TrendBands::TrendBands(QCPAxis *keyAxis, QCPAxis *valueAxis) : QCPAbstractPlottable(keyAxis, valueAxis)
{
    // A band of one value is a point: a square cap draws it as a pixel.
    // Cosmetic, a pixel wide, on whole pixels: the raster engine's own
    // line stepper draws it, where a pen of width 1 in plot units would be
    // stroked as an outline and filled.
    QPen pen = mPen;
    pen.setWidth(1);
    pen.setCosmetic(true);
    pen.setCapStyle(Qt::SquareCap);
    setPen(pen);
    setBrush(Qt::NoBrush);
}

void TrendBands::Resize(int columns)
{
    const std::size_t size = std::size_t(std::max(0, columns));
    if (size == m_keys.size())
        return;
    m_keys.assign(size, 0);
    m_min.assign(size, NAN);
    m_max.assign(size, NAN);
    m_lines.clear();
    m_lines.reserve(size);
}

void TrendBands::Set(int column, double key, double min, double max)
{
    m_keys[column] = key;
    m_min[column] = min;
    m_max[column] = max;
}

QCPRange TrendBands::getKeyRange(bool &foundRange, QCP::SignDomain) const
{
    foundRange = !m_keys.empty();
    return foundRange ? QCPRange(m_keys.front(), m_keys.back()) : QCPRange();
}

QCPRange TrendBands::getValueRange(bool &foundRange, QCP::SignDomain, const QCPRange &) const
{
    double low = INFINITY, high = -INFINITY;
    for (std::size_t i = 0; i < m_min.size(); ++i) {
        if (std::isnan(m_min[i]))
            continue;
        low = std::min(low, m_min[i]);
        high = std::max(high, m_max[i]);
    }
    foundRange = low <= high;
    return foundRange ? QCPRange(low, high) : QCPRange();
}

void TrendBands::draw(QCPPainter *painter)
{
    QCPAxis *keys = keyAxis();
    QCPAxis *values = valueAxis();
    if (!keys || !values)
        return;
    m_lines.clear();
    bool joined = false;
    double beforeLow = 0, beforeHigh = 0;
    for (std::size_t i = 0; i < m_keys.size(); ++i) {
        const double low = m_min[i], high = m_max[i];
        if (std::isnan(low)) {
            joined = false;
            continue;
        }
        // Down to the band before when this one lies above it, up to it
        // when below.
        const double from = joined ? std::min(low, beforeHigh) : low;
        const double to = joined ? std::max(high, beforeLow) : high;
        const int x = int(std::lround(keys->coordToPixel(m_keys[i])));
        m_lines.emplace_back(x, int(std::lround(values->coordToPixel(from))), x, int(std::lround(values->coordToPixel(to))));
        joined = true;
        beforeLow = low;
        beforeHigh = high;
    }
    applyDefaultAntialiasingHint(painter);
    painter->setPen(mPen);
    painter->drawLines(m_lines.data(), int(m_lines.size()));
}

void TrendBands::drawLegendIcon(QCPPainter *painter, const QRectF &rect) const
{
    painter->setPen(mPen);
    painter->drawLine(QLineF(rect.left(), rect.center().y(), rect.right(), rect.center().y()));
}
