#include "measure/trendbands.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

TrendBands::TrendBands(QCPAxis *valueAxis, const QString &layer, BandOf bandOf)
    : QCPLayerable(valueAxis->parentPlot(), layer), m_values(valueAxis), m_bandOf(std::move(bandOf))
{
}

int TrendBands::SlotOf(int64_t column, int64_t count)
{
    return int(((column % count) + count) % count);
}

void TrendBands::SetColour(core::Measure measure, const QColor &colour)
{
    m_colours[int(measure)] = qPremultiply(colour.rgba());
    ForgetPainted();
}

void TrendBands::SetShown(core::Measure measure, bool shown)
{
    m_shown[int(measure)] = shown;
    ForgetPainted();
}

void TrendBands::ForgetPainted()
{
    std::fill(m_painted.begin(), m_painted.end(), INT64_MIN);
}

void TrendBands::Show(int64_t last, int64_t count, int64_t changed)
{
    if (count != m_count) {
        m_count = std::max<int64_t>(0, count);
        m_painted.assign(std::size_t(m_count), INT64_MIN);
    }
    if (m_count == 0)
        return;
    // The oldest column on show reaches to no band before it.
    if (last != m_last)
        m_painted[std::size_t(SlotOf(last - m_count + 1, m_count))] = INT64_MIN;
    m_last = last;
    for (int64_t column = std::max(changed, First()); column <= m_last; ++column)
        m_painted[std::size_t(SlotOf(column, m_count))] = INT64_MIN;
}

// Painted again whole when the area or the values' range has changed
// since. False when there is nothing to paint on.
bool TrendBands::PaintWhatChanged()
{
    const QRect area = m_values->axisRect()->rect();
    if (m_count == 0 || area.isEmpty())
        return false;
    const QSize size(int(m_count), area.height());
    if (m_image.size() != size)
        m_image = QImage(size, QImage::Format_ARGB32_Premultiplied);
    if (area != m_area || m_values->range() != m_range) {
        ForgetPainted();
        m_area = area;
        m_range = m_values->range();
    }
    uchar *bits = nullptr;
    for (int64_t column = First(); column <= m_last; ++column) {
        int64_t &painted = m_painted[std::size_t(SlotOf(column, m_count))];
        if (painted == column)
            continue;
        if (!bits)
            bits = m_image.bits();
        PaintColumn(column, bits);
        painted = column;
    }
    return true;
}

void TrendBands::PaintColumn(int64_t column, uchar *bits)
{
    const int x = SlotOf(column, m_count);
    const qsizetype stride = m_image.bytesPerLine();
    const int height = m_image.height();
    const auto pixel = [bits, stride, x](int y) -> QRgb & { return reinterpret_cast<QRgb *>(bits + y * stride)[x]; };
    for (int y = 0; y < height; ++y)
        pixel(y) = 0;
    const bool joins = column > First();
    for (int m = 0; m < core::MeasureCount; ++m) {
        if (!m_shown[m])
            continue;
        const core::Band *band = m_bandOf(core::Measure(m), column);
        if (!band || core::IsNone(band->min))
            continue;
        double low = band->min, high = band->max;
        // Down to the band before when this one lies above it, up to it
        // when below.
        const core::Band *before = joins ? m_bandOf(core::Measure(m), column - 1) : nullptr;
        if (before && !core::IsNone(before->min)) {
            low = std::min(low, before->max);
            high = std::max(high, before->min);
        }
        // Rows count down from the top: the greatest value is the highest.
        const int top = std::max(0, Row(high));
        const int bottom = std::min(height - 1, Row(low));
        for (int y = top; y <= bottom; ++y)
            pixel(y) = m_colours[m];
    }
}

// The row of the area a value is in, held a row beyond either edge.
int TrendBands::Row(double value) const
{
    const double y = m_values->coordToPixel(value) - m_area.top();
    return int(std::lround(std::clamp(y, -1.0, double(m_area.height()))));
}

// Slots from the oldest column's to the end hold the older columns, those
// before it the newer ones. Stretched across a target of another width:
// a frozen plot keeps its columns while the window is resized.
void TrendBands::CopyOnto(QPainter &painter, const QRect &target) const
{
    const int first = SlotOf(First(), m_count);
    const int width = m_image.width(), height = m_image.height();
    const int older = int(std::lround(double(width - first) * target.width() / width));
    painter.drawImage(QRect(target.left(), target.top(), older, height), m_image, QRect(first, 0, width - first, height));
    if (first > 0)
        painter.drawImage(QRect(target.left() + older, target.top(), target.width() - older, height), m_image,
                          QRect(0, 0, first, height));
}

void TrendBands::Paint(QPainter &painter)
{
    if (PaintWhatChanged())
        CopyOnto(painter, m_area);
}

void TrendBands::draw(QCPPainter *painter)
{
    Paint(*painter);
}

QImage TrendBands::Drawn()
{
    if (!PaintWhatChanged())
        return {};
    QImage drawn(m_image.size(), QImage::Format_ARGB32_Premultiplied);
    drawn.fill(Qt::transparent);
    {
        QPainter painter(&drawn);
        CopyOnto(painter, drawn.rect());
    }
    return drawn;
}
