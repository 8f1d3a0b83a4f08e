#include "capture/imageaxesview.h"

#include "core/linefacts.h"

#include <QPainter>

#include <array>

namespace {

constexpr int LineAxisWidth = 56;
constexpr int PixelAxisHeight = 24;
constexpr int TickLength = 4;
// Room for half a label beyond the image's top and right edges.
constexpr int LabelOverhang = 12;
constexpr int LeastTickGap = 40; // pixels of the screen between labels

// The smallest of 1, 2, 5, 10, 20, ... that leaves labels far enough apart.
int TickStep(int count, int span)
{
    for (int decade = 1;; decade *= 10)
        for (int factor : std::array{1, 2, 5})
            if (const int step = factor * decade; span <= 0 || double(step) * span / count >= LeastTickGap)
                return step;
}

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

// Ticks at pixel (or line) n sit at the left (or top) edge of its column
// (or row), so that the first is at the image's corner.
void ImageAxesView::DrawAxis(QPainter &painter, const QRect &image, Qt::Orientation along, int count) const
{
    const bool across = along == Qt::Horizontal;
    const int span = across ? image.width() : image.height();
    const int step = TickStep(count, span);
    for (int n = 0; n <= count; n += step) {
        const int at = (across ? image.left() : image.top()) + int(double(n) * span / count);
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
