// The GUI thread's cost of showing one frame: UpdateDisplay and the redraw
// it brings, at the window's size, against the least a widget can do to
// show the same 102 points, a bare QPainter polyline; against the least it
// can do to show them over a picture of axes and grid, the same polyline
// over a copied picture of the widget's size; and against the same frame
// with the whole chart replotted. The four are measured in turns in one
// run, on the platform the run is given: offscreen (the default) for the
// program's own work, an X server's (xcb) for what a desktop adds. Runs on
// an X server scatter widely unless the server shares one CPU with the
// benchmark (taskset -c N tools/with-xvfb.sh build/bench_display).
#include "benchsupport.h"

#include "chart/framechart.h"
#include "chart/frametools.h"
#include "paintcounter.h"

#include <QCursor>
#include <QImage>
#include <QPainter>
#include <QPolygonF>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <array>
#include <functional>
#include <vector>

namespace {

// The same points, drawn the plainest way; over a copy of a picture when
// it is given one.
class PolylineWidget : public QWidget
{
public:
    std::array<uint8_t, FrameLength> counts{};
    QImage under;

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
        if (!under.isNull())
            painter.drawImage(QPoint(0, 0), under);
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

// How many times the bare polyline's cost, and the fair floor's, a frame
// of the chart may take. An X server adds the same work to all three,
// taking in the painted picture, which brings the chart closer to the bare
// line; the floor is given more room there, where runs scatter more.
struct Goals
{
    double overBare;
    double overFloor;
};

Goals GoalsOfThePlatform()
{
    return QGuiApplication::platformName() == "xcb" ? Goals{1.5, 1.2} : Goals{1.5, 1.0};
}

// A pointer over the chart would make its tools, whose layer a frame then
// draws too: the pointer goes to the corner of the screen farthest from
// the chart, and the tools must not have been made.
void KeepThePointerOffTheChart(FrameChart *chart)
{
    const QRect screen = chart->screen()->geometry();
    const QPoint centre = chart->mapToGlobal(chart->rect().center());
    QCursor::setPos(chart->screen(), centre.x() < screen.center().x() ? screen.right() : screen.left(),
                    centre.y() < screen.center().y() ? screen.bottom() : screen.top());
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    if (chart->underMouse() || chart->findChild<FrameTools *>())
        qFatal("bench_display: the pointer is over the chart, or has been");
}

} // namespace

int main(int argc, char *argv[])
{
    bench::UseOffscreenByDefault();
    const bool quick = bench::Quick(argc, argv);
    QApplication application(argc, argv);
    const bench::SettingsOfItsOwn settings;
    bench::Report report;

    // Where no window will be, before the windows come.
    QCursor::setPos(QGuiApplication::primaryScreen()->geometry().bottomRight());
    bench::MakeWindows();
    FrameChart *chart = Form1->Chart1;

    PolylineWidget polyline;
    polyline.resize(chart->size());
    polyline.show();
    PolylineWidget floor;
    floor.resize(chart->size());
    floor.under = chart->grab().toImage().convertToFormat(QImage::Format_RGB32);
    floor.show();

    const PaintCounter chartPaints(chart);
    const PaintCounter polylinePaints(&polyline);
    const PaintCounter floorPaints(&floor);
    KeepThePointerOffTheChart(chart);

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
    const auto overPicture = [&](int frame) {
        MakeFrame(floor.counts.data(), frame);
        floor.update();
    };
    const auto fullReplot = [&](int frame) {
        ours(frame);
        chart->replot(QCustomPlot::rpQueuedRefresh);
    };

    const int rounds = quick ? 5 : 15;
    const int frames = quick ? 40 : 100;
    std::vector<double> oursTimes, bareTimes, floorTimes, fullTimes;
    for (int round = 0; round < rounds; ++round) {
        oursTimes.push_back(SecondsPerFrame(frames, chartPaints, ours));
        bareTimes.push_back(SecondsPerFrame(frames, polylinePaints, bare));
        floorTimes.push_back(SecondsPerFrame(frames, floorPaints, overPicture));
        fullTimes.push_back(SecondsPerFrame(frames, chartPaints, fullReplot));
    }
    const double oursMedian = bench::Median(oursTimes);
    const double bareMedian = bench::Median(bareTimes);
    const double floorMedian = bench::Median(floorTimes);
    const double fullMedian = bench::Median(fullTimes);
    const Goals goals = GoalsOfThePlatform();

    std::printf("One frame on the GUI thread, chart %dx%d (%s), median of %d rounds of %d frames\n",
                chart->width(), chart->height(), qPrintable(QGuiApplication::platformName()), rounds, frames);
    report.Figure("UpdateDisplay and its redraw", oursMedian * 1e6, "us");
    report.Figure("bare QPainter polyline of 102 points", bareMedian * 1e6, "us");
    report.Figure("the same polyline over a copied picture of its size", floorMedian * 1e6, "us");
    report.Figure("the same frame with the whole chart replotted", fullMedian * 1e6, "us");
    report.Figure("whole chart replotted / polyline", fullMedian / bareMedian, "");
    report.AtMost("UpdateDisplay / polyline", oursMedian / bareMedian, goals.overBare, "");
    report.AtMost("UpdateDisplay / polyline over a picture", oursMedian / floorMedian, goals.overFloor, "");

    bench::DropWindows();
    return report.Missed();
}
