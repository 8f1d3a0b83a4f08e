// The GUI thread's cost of showing one frame: UpdateDisplay and the redraw
// it brings, at the window's size, against the least a widget can do to
// show the same 102 points, a bare QPainter polyline, and against the same
// frame with the whole chart replotted. The three are measured in turns in
// one run, on the platform the run is given: offscreen (the default) for
// the program's own work, an X server's (xcb) for what a desktop adds.
#include "benchsupport.h"

#include "chart/framechart.h"
#include "paintcounter.h"

#include <QPainter>
#include <QPolygonF>
#include <QWidget>

#include <algorithm>
#include <array>
#include <functional>
#include <vector>

namespace {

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

// How many times the polyline's cost a frame of the chart may take. An X
// server adds the same work to both, copying the painted picture, so there
// the two come closer.
double GoalOverPolyline()
{
    return QGuiApplication::platformName() == "xcb" ? 1.2 : 2.5;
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

    PolylineWidget polyline;
    polyline.resize(chart->size());
    polyline.show();

    const PaintCounter chartPaints(chart);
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
    const auto fullReplot = [&](int frame) {
        ours(frame);
        chart->replot(QCustomPlot::rpQueuedRefresh);
    };

    const int rounds = quick ? 5 : 15;
    const int frames = quick ? 40 : 100;
    std::vector<double> oursTimes, bareTimes, fullTimes;
    for (int round = 0; round < rounds; ++round) {
        oursTimes.push_back(SecondsPerFrame(frames, chartPaints, ours));
        bareTimes.push_back(SecondsPerFrame(frames, polylinePaints, bare));
        fullTimes.push_back(SecondsPerFrame(frames, chartPaints, fullReplot));
    }
    const double oursMedian = Median(oursTimes);
    const double bareMedian = Median(bareTimes);
    const double fullMedian = Median(fullTimes);

    std::printf("One frame on the GUI thread, chart %dx%d (%s), median of %d rounds of %d frames\n",
                chart->width(), chart->height(), qPrintable(QGuiApplication::platformName()), rounds, frames);
    report.Figure("UpdateDisplay and its redraw", oursMedian * 1e6, "us");
    report.Figure("bare QPainter polyline of 102 points", bareMedian * 1e6, "us");
    report.Figure("the same frame with the whole chart replotted", fullMedian * 1e6, "us");
    report.Figure("whole chart replotted / polyline", fullMedian / bareMedian, "");
    report.AtMost("UpdateDisplay / polyline", oursMedian / bareMedian, GoalOverPolyline(), "");

    bench::DropWindows();
    return report.Missed();
}
