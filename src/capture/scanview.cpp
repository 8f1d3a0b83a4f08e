#include "capture/scanview.h"

#include "capture/axisticks.h"
#include "core/texts.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

constexpr int SecondAxisWidth = 52;
constexpr int HeadHeight = 16;
constexpr int BarHeight = 10;
constexpr int BarLabelsHeight = 16;

// Dark blue through cyan, yellow and red: neighbouring counts stay apart.
QRgb FalseColourAt(double x)
{
    struct Stop {
        double at;
        int r, g, b;
    };
    constexpr std::array<Stop, 6> stops = {{{0.0, 0, 0, 96},
                                            {0.15, 0, 0, 255},
                                            {0.4, 0, 255, 255},
                                            {0.65, 255, 255, 0},
                                            {0.9, 255, 0, 0},
                                            {1.0, 128, 0, 0}}};
    std::size_t s = 1;
    while (s + 1 < stops.size() && stops[s].at < x)
        ++s;
    const Stop &a = stops[s - 1], &b = stops[s];
    const double t = (x - a.at) / (b.at - a.at);
    const auto mix = [t](int from, int to) { return int(from + (to - from) * t + 0.5); };
    return qRgb(mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b));
}

// Decimals that show a step of this size whole.
int DecimalsOf(double step)
{
    return step >= 1 ? 0 : int(std::ceil(-std::log10(step) - 1e-9));
}

} // namespace

ScanView::ScanView(const ScanImage &image, QWidget *parent) : QWidget(parent), m_image(image), m_bar(256, 1, QImage::Format_RGB32)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    setMinimumSize(LineAxisWidth + int(LineBytes) + SecondAxisWidth,
                   HeadHeight + PixelAxisHeight + 100 + BarHeight + BarLabelsHeight);
}

void ScanView::SetMap(Map map)
{
    m_map = map;
    m_coloursStale = true;
    update();
}

void ScanView::SetLevels(int black, int white)
{
    m_black = std::clamp(black, 0, 254);
    m_white = std::clamp(white, m_black + 1, 255);
    m_coloursStale = true;
    update();
}

void ScanView::SetAutoLevels(bool on)
{
    m_autoLevels = on;
    update();
}

void ScanView::SetFlatFieldSource(FlatFieldSource source)
{
    m_flatFieldSource = std::move(source);
    update();
}

const FlatField *ScanView::FlatFieldShown() const
{
    return m_flatFieldSource ? m_flatFieldSource() : nullptr;
}

QRect ScanView::ImageRect() const
{
    return rect().adjusted(LineAxisWidth, HeadHeight + PixelAxisHeight, -SecondAxisWidth,
                           -(BarHeight + BarLabelsHeight + TickLength));
}

void ScanView::resizeEvent(QResizeEvent *)
{
    m_rgb = QImage(int(LineBytes), std::max(ImageRect().height(), 1), QImage::Format_RGB32);
    emit Resized();
}

const QStaticText &ScanView::LabelText(std::vector<Label> &labels, std::size_t index, const QString &text)
{
    if (labels.size() <= index)
        labels.resize(index + 1);
    Label &label = labels[index];
    if (label.text != text || label.laidOut.text().isEmpty()) {
        label.text = text;
        label.laidOut.setText(text);
        label.laidOut.setTextFormat(Qt::PlainText);
        label.laidOut.prepare(QTransform(), font());
    }
    return label.laidOut;
}

void ScanView::GatherRows(int rows, const FlatField *field)
{
    m_rows.resize(std::size_t(rows));
    if (field)
        m_corrected.resize(std::size_t(rows) * LineBytes);
    for (int row = 0; row < rows; ++row) {
        const uint8_t *bytes = m_image.VisibleRow(row);
        if (field) {
            uint8_t *out = m_corrected.data() + std::size_t(row) * LineBytes;
            ApplyFlatField(bytes, out, *field, m_image.VisibleRowNewest(row).number);
            bytes = out;
        }
        m_rows[std::size_t(row)] = bytes;
    }
}

void ScanView::FindAutoLevels(int rows)
{
    if (rows == 0)
        return;
    uint8_t least = 255, most = 0;
    for (int row = 0; row < rows; ++row) {
        const auto [low, high] = std::minmax_element(m_rows[std::size_t(row)], m_rows[std::size_t(row)] + LineBytes);
        least = std::min(least, *low);
        most = std::max(most, *high);
    }
    const int black = std::min<int>(least, 254);
    const int white = std::max<int>(most, black + 1);
    if (black == m_black && white == m_white)
        return;
    m_black = black;
    m_white = white;
    m_coloursStale = true;
    emit AutoLevelsFound(black, white);
}

void ScanView::MakeColourTable()
{
    for (int count = 0; count < 256; ++count) {
        const double x = std::clamp(double(count - m_black) / (m_white - m_black), 0.0, 1.0);
        const int grey = int(x * 255 + 0.5);
        m_colours[std::size_t(count)] = m_map == Grey ? qRgb(grey, grey, grey) : FalseColourAt(x);
    }
    std::copy(m_colours.begin(), m_colours.end(), reinterpret_cast<QRgb *>(m_bar.scanLine(0)));
    m_coloursStale = false;
}

void ScanView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    const QRect image = ImageRect();
    painter.fillRect(image, Qt::black);
    const int rows = m_image.VisibleRows(std::min(image.height(), m_rgb.height()));
    GatherRows(rows, FlatFieldShown());
    if (m_autoLevels)
        FindAutoLevels(rows);
    if (m_coloursStale)
        MakeColourTable();
    for (int row = 0; row < rows; ++row) {
        const uint8_t *bytes = m_rows[std::size_t(row)];
        auto *out = reinterpret_cast<QRgb *>(m_rgb.scanLine(row));
        for (std::size_t p = 0; p < LineBytes; ++p)
            out[p] = m_colours[bytes[p]];
    }
    if (rows > 0)
        painter.drawImage(QRect(image.left(), image.top(), image.width(), rows), m_rgb, QRect(0, 0, int(LineBytes), rows));

    painter.setPen(palette().windowText().color());
    DrawPixelAxis(painter, image);
    DrawSideAxes(painter, image, rows);
    DrawColourBar(painter, image);
    TellReadout();
}

void ScanView::DrawPixelAxis(QPainter &painter, const QRect &image)
{
    std::size_t label = 0;
    // The long form where the image leaves room for it.
    const QStaticText *title = &LabelText(m_headLabels, 0, "newest line at the top");
    if (title->size().width() > image.width())
        title = &LabelText(m_headLabels, 3, "newest at top");
    painter.drawStaticText(QPointF(image.center().x() - title->size().width() / 2, 0), *title);
    painter.drawStaticText(QPointF(2, 0), LabelText(m_headLabels, 1, "lines ago"));
    painter.drawStaticText(QPointF(image.right() + 6, 0), LabelText(m_headLabels, 2, "s ago"));
    for (int pixel : AxisTicks(int(LineBytes), double(image.width()) / double(LineBytes))) {
        const double x = TickAt(pixel, int(LineBytes), image.left(), image.width());
        painter.drawLine(QPointF(x, image.top() - TickLength), QPointF(x, image.top() - 1));
        const QStaticText &text = LabelText(m_pixelLabels, label++, QString::number(pixel));
        painter.drawStaticText(QPointF(x - text.size().width() / 2, HeadHeight), text);
    }
}

// A tick where a row first reaches the next whole step of lines (or
// seconds) before the newest line held, at that row's middle.
void ScanView::DrawSideAxes(QPainter &painter, const QRect &image, int rows)
{
    if (rows == 0)
        return;
    const ScanImage::LineFacts newest = m_image.Newest();
    const auto linesAgo = [&](int row) { return double(newest.number - m_image.VisibleRowNewest(row).number); };
    const auto secondsAgo = [&](int row) { return double(newest.takenMicros - m_image.VisibleRowNewest(row).takenMicros) / 1e6; };
    const double lineSpan = linesAgo(rows - 1) - linesAgo(0);
    const double secondSpan = secondsAgo(rows - 1) - secondsAgo(0);
    const double lineStep = TickStep(std::max(lineSpan * LeastTickGap / rows, 1.0), 0);
    const double secondStep = TickStep(std::max(secondSpan * LeastTickGap / rows, 1e-3), -3);
    const int decimals = DecimalsOf(secondStep);
    double lineTick = std::ceil(linesAgo(0) / lineStep) * lineStep;
    double secondTick = std::ceil(secondsAgo(0) / secondStep - 1e-9) * secondStep;
    std::size_t lineLabel = 0, secondLabel = 0;
    const qreal textHeight = QFontMetricsF(font()).height();
    for (int row = 0; row < rows; ++row) {
        const qreal y = image.top() + row + 0.5;
        if (linesAgo(row) >= lineTick) {
            painter.drawLine(QPointF(image.left() - TickLength, y), QPointF(image.left() - 1, y));
            const double reached = std::floor(linesAgo(row) / lineStep) * lineStep;
            const QStaticText &text = LabelText(m_lineLabels, lineLabel++, GroupedCount(uint64_t(reached)));
            painter.drawStaticText(QPointF(image.left() - TickLength - 2 - text.size().width(), y - textHeight / 2), text);
            lineTick = reached + lineStep;
        }
        if (secondsAgo(row) >= secondTick - 1e-9) {
            painter.drawLine(QPointF(image.right() + 1, y), QPointF(image.right() + TickLength, y));
            const double reached = std::floor(secondsAgo(row) / secondStep + 1e-9) * secondStep;
            const QStaticText &text = LabelText(m_secondLabels, secondLabel++, QString::number(reached, 'f', decimals));
            painter.drawStaticText(QPointF(image.right() + TickLength + 2, y - textHeight / 2), text);
            secondTick = reached + secondStep;
        }
    }
}

// The colour each count gets, 0 to 255 left to right, with the black and
// white levels marked.
void ScanView::DrawColourBar(QPainter &painter, const QRect &image)
{
    const QRect bar(image.left(), image.bottom() + 1 + TickLength, image.width(), BarHeight);
    painter.drawImage(bar, m_bar);
    painter.drawStaticText(QPointF(2, bar.top() - 3), LabelText(m_barLabels, 0, "counts"));
    const double perCount = bar.width() / 256.0;
    std::size_t label = 1;
    for (int count : {m_black, m_white}) {
        const double x = bar.left() + (count + 0.5) * perCount;
        painter.drawLine(QPointF(x, bar.bottom() + 1), QPointF(x, bar.bottom() + TickLength));
        const QStaticText &text = LabelText(m_barLabels, label++, QString::number(count));
        const double width = text.size().width();
        painter.drawStaticText(QPointF(std::clamp(x - width / 2, 0.0, double(this->width()) - width), bar.bottom() + 2), text);
    }
}

QString ScanView::ReadoutAt(QPoint place) const
{
    const QRect image = ImageRect();
    const int row = place.y() - image.top();
    if (!image.contains(place) || row >= m_image.VisibleRows(image.height()))
        return {};
    const int pixel = std::clamp(int((place.x() - image.left()) * int(LineBytes) / image.width()), 0, int(LineBytes) - 1);
    const ScanImage::LineFacts line = m_image.VisibleRowNewest(row);
    uint8_t value = m_image.VisibleRow(row)[pixel];
    const FlatField *field = FlatFieldShown();
    if (field) {
        uint8_t corrected[LineBytes];
        ApplyFlatField(m_image.VisibleRow(row), corrected, *field, line.number);
        value = corrected[pixel];
    }
    const double ago = double(m_image.Newest().takenMicros - line.takenMicros) / 1e6;
    QString text = "line " + GroupedCount(line.number) + ", " + QString::asprintf("%.2f", ago) + " s ago, pixel "
                   + QString::number(pixel) + ": " + QString::number(value);
    if (m_image.Step() > 1)
        text += QString(m_image.Combining() == ScanImage::Mean ? " (mean of %1)" : " (max of %1)").arg(m_image.VisibleRowLines(row));
    if (field)
        text += " (flat field)";
    return text;
}

void ScanView::mouseMoveEvent(QMouseEvent *event)
{
    m_mouse = event->position().toPoint();
    TellReadout();
}

void ScanView::leaveEvent(QEvent *)
{
    m_mouse = {-1, -1};
    emit Pointed({});
}

void ScanView::TellReadout()
{
    if (rect().contains(m_mouse))
        emit Pointed(ReadoutAt(m_mouse));
}
