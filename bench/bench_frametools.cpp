// What the chart's tools cost, each beside the plain program in the same
// run, rounds taken in turns on a fresh window each:
// - process CPU while the simulated camera streams 10 000 lines a second,
//   with a 256-frame average and the figures on, and with a flat field
//   on, each against the reader with no tool ever used; no packet may be
//   dropped by any;
// - the flat field of one line as bytes, as a tool showing every line
//   would apply it;
// - GUI-thread time of one hand-over with everything on (average, dark
//   frame subtracted, figures, readout, reference line) against the plain
//   UpdateDisplay and its redraw.
#include "benchsupport.h"

#include "chart/flatfield.h"
#include "chart/framechart.h"
#include "chart/framefile.h"
#include "core/frametap.h"
#include "chart/frametools.h"
#include "paintcounter.h"
#include "chart/shownframe.h"
#include "simcontrol.h"

#include <QAction>
#include <QMenu>
#include <QMouseEvent>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>
#include <vector>

using namespace std::chrono_literals;

namespace {

QAction *Entry(FrameTools *tools, const QString &text)
{
    for (QAction *action : tools->Menu()->actions())
        if (action->text() == text)
            return action;
    qFatal("bench_frametools: no entry \"%s\"", qPrintable(text));
}

void AverageOver256(FrameTools *tools)
{
    for (QAction *action : Entry(tools, "Average")->menu()->actions())
        if (action->text() == "256 frames")
            action->trigger();
    Entry(tools, "Statistics")->setChecked(true);
}

// The readout as the mouse puts it, over the middle of the chart.
void PointAtTheMiddle(FrameChart *chart)
{
    const QPointF middle = chart->axisRect()->rect().center();
    QMouseEvent move(QEvent::MouseMove, middle, chart->mapToGlobal(middle), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(chart, &move);
}

// A calibration of an uneven response over a dark of 8, loaded as a saved
// one is: the correction costs the same whatever the light.
void FlatFieldOn(FrameTools *tools)
{
    CalibrationFacts calibration;
    FlatFrame flat;
    for (int i = 0; i < LinePixels; ++i) {
        calibration.dark[i] = 8 + (i % 5) / 4.0;
        flat.mean[i] = 108 + (i % 7);
    }
    calibration.flat = flat.mean;
    calibration.gains = JudgeFlat(flat, calibration.dark).gains;
    QTemporaryDir dir;
    const QString path = dir.filePath("calibration.csv");
    QFile file(path);
    const QByteArray csv = CalibrationCsv(calibration);
    if (!file.open(QIODevice::WriteOnly) || file.write(csv) != csv.size())
        qFatal("bench_frametools: cannot write %s", qPrintable(path));
    file.close();
    tools->LoadCalibrationFrom(path);
    if (!tools->Shown().FlatFielding())
        qFatal("bench_frametools: the calibration was not taken");
}

enum class ToolsOn { None, AverageAndStatistics, FlatField };

struct Streaming
{
    double cpuPercent = 0;
    double dropped = 0;
    double produced = 0;
};

// A fresh window streaming from the simulated camera, as the user starts
// it, with the tools asked for.
Streaming Stream(ToolsOn tools, std::chrono::seconds span)
{
    bench::StreamFastestLines("bench_frametools");
    if (tools == ToolsOn::AverageAndStatistics)
        AverageOver256(FrameToolsOf(Form1->Chart1));
    if (tools == ToolsOn::FlatField)
        FlatFieldOn(FrameToolsOf(Form1->Chart1));
    bench::RunEventLoopFor(1s);

    const vxsim_counters before = vxsim_read_counters();
    const bench::CpuShare cpu;
    bench::RunEventLoopFor(span);
    Streaming result;
    result.cpuPercent = cpu.Percent();
    const vxsim_counters after = vxsim_read_counters();
    result.dropped = double(after.dropped - before.dropped);
    result.produced = double(after.produced - before.produced);
    // The next window finds the camera closed, as a new program would.
    Form1->CloseDevice();
    bench::DropWindows();
    return result;
}

void MakeFrame(uint8_t *frame, int number)
{
    for (int i = 0; i < FrameLength; ++i)
        frame[i] = static_cast<uint8_t>((i * 2 + number * 7) % 256);
}

// GUI-thread CPU seconds of one hand-over and the paint it brings, on a
// fresh window; prepare turns the tools on.
double SecondsPerHandOver(int frames, const std::function<void(TThCamReader &)> &prepare)
{
    bench::MakeWindows();
    FrameChart *chart = Form1->Chart1;
    const PaintCounter paints(chart);
    TThCamReader reader; // never started: its UpdateDisplay runs here, as in a hand-over
    reader.BytesRead = FrameLength;
    reader.FrameRate = 10000;
    prepare(reader);
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();

    const double start = bench::ThreadCpuSeconds();
    for (int frame = 0; frame < frames; ++frame) {
        const int before = paints.Count();
        MakeFrame(reader.FrameBuffer, frame);
        // One of the frames the reader would have added since the last hand-over.
        ReaderTaps.FrameTaken(reader.FrameBuffer);
        reader.UpdateDisplay();
        for (int spins = 0; paints.Count() == before && spins < 1000; ++spins)
            QCoreApplication::processEvents();
        if (paints.Count() == before)
            qFatal("bench_frametools: the chart was not painted");
    }
    const double seconds = (bench::ThreadCpuSeconds() - start) / frames;
    bench::DropWindows();
    return seconds;
}

void EverythingOn(TThCamReader &reader)
{
    FrameTools *tools = FrameToolsOf(Form1->Chart1);
    AverageOver256(tools);
    Entry(tools, "Take dark frame")->trigger();
    for (int i = 0; i < 256; ++i) {
        MakeFrame(reader.FrameBuffer, i);
        ReaderTaps.FrameTaken(reader.FrameBuffer);
    }
    reader.UpdateDisplay(); // delivers the dark frame
    Entry(tools, "Subtract dark")->setChecked(true);
    Entry(tools, "Hold as reference")->trigger();
    PointAtTheMiddle(Form1->Chart1);
    if (!tools->Shown().SubtractingDark())
        qFatal("bench_frametools: the dark frame was not taken");
}

} // namespace

int main(int argc, char *argv[])
{
    bench::UseOffscreenByDefault();
    const bool quick = bench::Quick(argc, argv);
    QApplication application(argc, argv);
    const bench::SettingsOfItsOwn settings;
    bench::Report report;

    bench::OneSimulatedCamera();

    {
        const int rounds = quick ? 2 : 4;
        const auto span = quick ? 3s : 10s;
        std::printf("Streaming 100 us lines, Free Running, %d rounds of %lld s each in turns (%s)\n", rounds,
                    static_cast<long long>(span.count()), quick ? "quick" : "full");
        std::vector<Streaming> plain, tools, flat;
        for (int round = 0; round < rounds; ++round) {
            plain.push_back(Stream(ToolsOn::None, span));
            tools.push_back(Stream(ToolsOn::AverageAndStatistics, span));
            flat.push_back(Stream(ToolsOn::FlatField, span));
            std::printf("  round %d: plain %.2f %%, 256-frame average and statistics %.2f %%, flat field %.2f %%\n",
                        round + 1, plain.back().cpuPercent, tools.back().cpuPercent, flat.back().cpuPercent);
        }
        const auto mean = [](const std::vector<Streaming> &runs, double Streaming::*field) {
            double sum = 0;
            for (const Streaming &run : runs)
                sum += run.*field;
            return sum / double(runs.size());
        };
        const auto total = [](const std::vector<Streaming> &runs, double Streaming::*field) {
            double sum = 0;
            for (const Streaming &run : runs)
                sum += run.*field;
            return sum;
        };
        const double plainCpu = mean(plain, &Streaming::cpuPercent);
        const double toolsCpu = mean(tools, &Streaming::cpuPercent);
        report.Figure("plain reader: process CPU", plainCpu, "%");
        report.Figure("256-frame average and statistics: process CPU", toolsCpu, "%");
        report.AtMost("difference", toolsCpu - plainCpu, 1.0, "pt");
        const double flatCpu = mean(flat, &Streaming::cpuPercent);
        report.Figure("flat field on: process CPU", flatCpu, "%");
        report.AtMost("difference", flatCpu - plainCpu, 1.0, "pt");
        report.Figure("packets produced, plain", total(plain, &Streaming::produced), "");
        report.Figure("packets produced, with the tools", total(tools, &Streaming::produced), "");
        report.AtMost("packets dropped, plain", total(plain, &Streaming::dropped), 0, "");
        report.AtMost("packets dropped, with the tools", total(tools, &Streaming::dropped), 0, "");
        report.AtMost("packets dropped, with the flat field", total(flat, &Streaming::dropped), 0, "");
    }

    {
        const int rounds = quick ? 5 : 15;
        const int frames = quick ? 40 : 100;
        std::vector<double> plain, everything;
        for (int round = 0; round < rounds; ++round) {
            plain.push_back(SecondsPerHandOver(frames, [](TThCamReader &) {}));
            everything.push_back(SecondsPerHandOver(frames, EverythingOn));
        }
        std::printf("One hand-over on the GUI thread (%s), median of %d rounds of %d frames\n",
                    qPrintable(QGuiApplication::platformName()), rounds, frames);
        report.Figure("plain UpdateDisplay and its redraw", bench::Median(plain) * 1e6, "us");
        report.Figure("with average, dark, statistics, readout and reference", bench::Median(everything) * 1e6, "us");
        report.Figure("ratio", bench::Median(everything) / bench::Median(plain), "");
    }

    {
        const FlatField field{LineValues{}, [] { LineValues g; g.fill(1.01); return g; }()};
        RawFrame line, out;
        MakeFrame(line.data(), 0);
        const int lines = quick ? 1000000 : 10000000;
        const double start = bench::ThreadCpuSeconds();
        for (int n = 0; n < lines; ++n)
            ApplyFlatField(line.data(), out.data(), field, uint64_t(n));
        const double seconds = bench::ThreadCpuSeconds() - start;
        std::printf("Flat field of a line as bytes, %d lines (last pixel %d)\n", lines, out[LinePixels - 1]);
        report.Figure("flat field of one line as bytes", seconds / lines * 1e9, "ns");
        report.Figure("share of one core at 10 000 lines a second", seconds / lines * 10000 * 100, "%");
    }

    return report.Missed();
}
