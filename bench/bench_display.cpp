// The GUI thread's cost of showing one frame: UpdateDisplay and the redraw
// it brings, at the window's size, against the least a widget can do to
// show the same 102 points, a bare QPainter polyline, and against the chart
// fed point by point. The three are measured in turns in one run.
#include "benchsupport.h"

#include "framechart.h"

#include <QPainter>
#include <QPolygonF>
#include <QWidget>
#include <QtCharts/QChart>
#include <QtCharts/QXYSeries>

#include <algorithm>
#include <array>
#include <functional>
#include <vector>

namespace {

// Counts the paints a widget has received.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QWidget *widget) { widget->installEventFilter(this); }
    int Count() const { return m_count; }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++m_count;
        return false;
    }

private:
    int m_count = 0;
};

// The same points, drawn the plainest way.
class PolylineWidget : public QWidget
{
public:
    std::array<uint8_t, FrameLength> counts{};

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPolygonF line;
        line.reserve(FrameLength);
        const double dx = (width() - 1) / 101.0;
        const double dy = (height() - 1) / 255.0;
        for (int i = 0; i < FrameLength; ++i)
            line << QPointF(i * dx, (height() - 1) - counts[i] * dy);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.drawPolyline(line);
    }
};

// A frame that differs from the one before, so that every one is drawn anew.
void MakeFrame(uint8_t *frame, int number)
{
    for (int i = 0; i < FrameLength; ++i)
        frame[i] = static_cast<uint8_t>((i * 2 + number * 7) % 256);
}

// Runs the event loop until the widget has been painted again.
void UntilPainted(const PaintCounter &paints, int before)
{
    for (int spins = 0; paints.Count() == before && spins < 1000; ++spins)
        QCoreApplication::processEvents();
    if (paints.Count() == before)
        qFatal("bench_display: the widget was not painted");
}

// GUI-thread CPU seconds of one frame: the change, then the event loop
// until the paint it brought is done.
double SecondsPerFrame(int frames, const PaintCounter &paints, const std::function<void(int)> &change)
{
    const double start = bench::ThreadCpuSeconds();
    for (int frame = 0; frame < frames; ++frame) {
        const int before = paints.Count();
        change(frame);
        UntilPainted(paints, before);
    }
    return (bench::ThreadCpuSeconds() - start) / frames;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char *argv[])
{
    bench::UseOffscreenByDefault();
    const bool quick = bench::Quick(argc, argv);
    QApplication application(argc, argv);
    bench::Report report;

    bench::MakeWindows();
    FrameChart *chart = Form1->Chart1;
    QWidget *viewport = chart->viewport();
    auto *line = qobject_cast<QXYSeries *>(chart->chart()->series().value(0));

    PolylineWidget polyline;
    polyline.resize(chart->size());
    polyline.show();

    const PaintCounter chartPaints(viewport);
    const PaintCounter polylinePaints(&polyline);
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();

    TThCamReader reader; // never started: its UpdateDisplay runs here, as in a hand-over
    reader.BytesRead = FrameLength;
    reader.FrameRate = 10000;
    reader.PipeBacklog = 0;

    const auto ours = [&](int frame) {
        MakeFrame(reader.FrameBuffer, frame);
        reader.UpdateDisplay();
    };
    const auto bare = [&](int frame) {
        MakeFrame(polyline.counts.data(), frame);
        polyline.update();
    };
    const auto pointByPoint = [&](int frame) {
        uint8_t counts[FrameLength];
        MakeFrame(counts, frame);
        for (int i = 0; i < FrameLength; ++i)
            line->replace(i, QPointF(i, counts[i]));
    };

    const int rounds = quick ? 5 : 15;
    const int frames = quick ? 40 : 100;
    std::vector<double> oursTimes, bareTimes, pointTimes;
    for (int round = 0; round < rounds; ++round) {
        oursTimes.push_back(SecondsPerFrame(frames, chartPaints, ours));
        bareTimes.push_back(SecondsPerFrame(frames, polylinePaints, bare));
        pointTimes.push_back(SecondsPerFrame(frames, chartPaints, pointByPoint));
    }
    const double oursMedian = Median(oursTimes);
    const double bareMedian = Median(bareTimes);
    const double pointMedian = Median(pointTimes);

    std::printf("One frame on the GUI thread, chart %dx%d (%s), median of %d rounds of %d frames\n",
                chart->width(), chart->height(), qPrintable(QGuiApplication::platformName()), rounds, frames);
    report.Figure("UpdateDisplay and its redraw", oursMedian * 1e6, "us");
    report.Figure("bare QPainter polyline of 102 points", bareMedian * 1e6, "us");
    report.Figure("chart fed by 102 single-point replaces", pointMedian * 1e6, "us");
    report.Figure("UpdateDisplay / polyline", oursMedian / bareMedian, "");
    report.Figure("102 single-point replaces / polyline", pointMedian / bareMedian, "");
    // The one replace must stay well clear of the point-by-point cost.
    report.AtMost("UpdateDisplay / 102 single-point replaces", oursMedian / pointMedian, 0.5, "");

    bench::DropWindows();
    return report.Missed();
}
