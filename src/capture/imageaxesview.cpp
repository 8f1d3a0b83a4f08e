#include "capture/imageaxesview.h"

#include "capture/axisticks.h"
#include "core/linefacts.h"

#include <QPainter>

namespace {

// Room for half a label beyond the image's top and right edges.
constexpr int LabelOverhang = 12;

} // namespace

ImageAxesView::ImageAxesView(QWidget *parent) : QWidget(parent)
{
    setMinimumSize(LineAxisWidth + LinePixels + LabelOverhang, PixelAxisHeight + 100 + LabelOverhang);
}

void ImageAxesView::SetImage(const QImage &image)
{
    m_image = image;
    update();
}

QRect ImageAxesView::ImageRect() const
{
    return rect().adjusted(LineAxisWidth, LabelOverhang, -LabelOverhang, -PixelAxisHeight);
}

void ImageAxesView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    const QRect image = ImageRect();
    if (m_image.isNull() || image.isEmpty())
        return;
    painter.drawImage(image, m_image);
    painter.setPen(palette().windowText().color());
    DrawAxis(painter, image, Qt::Horizontal, m_image.width());
    DrawAxis(painter, image, Qt::Vertical, m_image.height());
}

// Each tick marks the middle of its pixel (or line), as the scan's do.
void ImageAxesView::DrawAxis(QPainter &painter, const QRect &image, Qt::Orientation along, int count) const
{
    const bool across = along == Qt::Horizontal;
    const int start = across ? image.left() : image.top();
    const int span = across ? image.width() : image.height();
    for (int n : AxisTicks(count, double(span) / count)) {
        const int at = int(TickAt(n, count, start, span));
        if (across) {
            painter.drawLine(at, image.bottom() + 1, at, image.bottom() + TickLength);
            painter.drawText(QRect(at - 30, image.bottom() + TickLength, 60, PixelAxisHeight - TickLength),
                             Qt::AlignHCenter | Qt::AlignTop, QString::number(n));
        } else {
            painter.drawLine(image.left() - TickLength, at, image.left() - 1, at);
            painter.drawText(QRect(0, at - 10, image.left() - TickLength - 2, 20), Qt::AlignRight | Qt::AlignVCenter,
                             QString::number(n));
        }
    }
}
