// Capture at the stand-in's fastest line rate: what recording each format
// costs beside the plain reader, whether every line gets into the files,
// the writer's longest stall, and the scan window's cost on the GUI thread
// with a history of 100 000 lines.
//
// Every figure is measured in this one run, beside what it is compared to.
#include "benchsupport.h"

#include "camera/camera.h"
#include "capture/capturetools.h"
#include "capture/scanwindow.h"
#include "simcontrol.h"

#include <QComboBox>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <algorithm>
#include <vector>

using namespace std::chrono_literals;
using bench::Clock;
using bench::CpuShare;
using bench::Seconds;

namespace {

CaptureTools *Capture()
{
    return Form1->Chart1->findChild<CaptureTools *>();
}

struct Spread {
    double median = 0;
    double worst = 0;
};

Spread SpreadOf(std::vector<double> times)
{
    if (times.empty())
        return {};
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times.back()};
}

// One format recorded for the span, with the plain reader's CPU over as
// long just before it; the CPU's points above it. TIFF's is held to raw's
// of this run, rawAbove.
double BenchFormat(bench::Report &report, const QString &path, std::chrono::seconds span, double rawAbove)
{
    const QString dir = QFileInfo(path).absolutePath();
    const CpuShare plainCpu;
    bench::RunEventLoopFor(span);
    const double plain = plainCpu.Percent();

    const vxsim_counters before = vxsim_read_counters();
    QSignalSpy ended(Capture(), &CaptureTools::RecordingEnded);
    const CpuShare recordingCpu;
    const QString refused = Capture()->StartRecording(path, {});
    if (!refused.isEmpty()) {
        std::printf("  %s: not started: %s\n", qPrintable(QFileInfo(path).fileName()), qPrintable(refused));
        report.AtLeast("recording started", 0, 1, "");
        return 0;
    }
    Recorder *recorder = Capture()->Recording();
    bench::RunEventLoopFor(span);
    const uint64_t stall = recorder->LongestStallMicros();
    Capture()->StopRecording();
    if (!ended.wait(60000)) {
        report.AtLeast("recording ended", 0, 1, "");
        return 0;
    }
    const double recording = recordingCpu.Percent();
    const vxsim_counters after = vxsim_read_counters();
    const auto result = ended.at(0).at(0).value<RecordingResult>();

    const std::string suffix = QFileInfo(path).suffix().toStdString();
    std::printf("Recording %s for %lld s at 10 000 lines a second\n", suffix.c_str(), static_cast<long long>(span.count()));
    report.Figure(suffix + ": lines taken by the reader", double(result.taken), "");
    report.AtLeast(suffix + ": lines recorded / taken", double(result.recorded) / std::max<double>(result.taken, 1), 1.0, "");
    report.AtMost(suffix + ": lines lost in the line buffer", double(result.lost), 0, "");
    report.AtMost(suffix + ": packets the library dropped", double(after.dropped - before.dropped), 0, "");
    report.Figure(suffix + ": process CPU, plain reader", plain, "%");
    report.Figure(suffix + ": process CPU, recording", recording, "%");
    const double above = recording - plain;
    const bool tiff = suffix == "tiff";
    report.AtMost(suffix + ": CPU above the plain reader" + (tiff ? " (raw's + 1)" : ""), above,
                  suffix == "raw" ? 1.0 : tiff ? rawAbove + 1.0 : 3.0, "pts");
    report.AtMost(suffix + ": longest writer stall", stall / 1000.0, 250.0, "ms");
    report.Figure(suffix + ": bytes written (PNG: the first part)",
                  double(QFileInfo(suffix == "png" ? dir + "/lines-0001.png" : path).size()), "");
    return above;
}

// The scan window's part of a hand-over, at what one brings at this rate:
// a thousand lines into a history of 100 000; and its paint.
void BenchScan(bench::Report &report, std::chrono::seconds span, int rounds)
{
    // GUI thread CPU per hand-over with and without the scan window, live.
    const auto guiPerHandover = [span] {
        const double cpu = bench::ThreadCpuSeconds();
        bench::RunEventLoopFor(span);
        // About ten hand-overs a second.
        return (bench::ThreadCpuSeconds() - cpu) * 1000.0 / (10.0 * double(span.count()));
    };
    const double without = guiPerHandover();
    Capture()->ShowScan();
    ScanWindow *scan = Capture()->Scan();
    scan->resize(420, 640);
    QComboBox *history = scan->findChild<QComboBox *>();
    history->setCurrentIndex(history->findData(100000));
    bench::RunEventLoopFor(12s); // the history fills
    const double with = guiPerHandover();

    std::printf("Scan window, history of 100 000 lines, 10 000 lines a second (%d lines held)\n", scan->Image()->Held());
    report.Figure("GUI thread per hand-over, without the scan window", without, "ms");
    report.Figure("GUI thread per hand-over, with it (taking lines and painting)", with, "ms");

    // Its own part of the hand-over, alone: the camera stops, and a
    // thousand lines are put through its ring at a time.
    ls_setstate(0, bench::Timeout);
    bench::RunEventLoopFor(300ms);
    Form1->StopReader();
    LineBuffer buffer;
    ScanWindow timed(buffer, nullptr);
    timed.resize(420, 640);
    timed.show();
    QComboBox *timedHistory = timed.findChild<QComboBox *>();
    timedHistory->setCurrentIndex(timedHistory->findData(100000));
    bench::RunEventLoopFor(200ms);
    QImage canvas(timed.View()->size(), QImage::Format_ARGB32_Premultiplied);
    uint8_t line[LineBytes];
    std::vector<double> takes, paints;
    for (int round = 0; round < rounds; ++round) {
        for (int i = 0; i < 1000; ++i) {
            std::fill(std::begin(line), std::end(line), uint8_t(round + i));
            buffer.Push(line, 0);
        }
        const auto start = Clock::now();
        timed.TakeLines(0, LibBufferSize, LinePixels);
        takes.push_back(Seconds(Clock::now() - start).count() * 1000);
        const auto paintStart = Clock::now();
        timed.View()->render(&canvas);
        paints.push_back(Seconds(Clock::now() - paintStart).count() * 1000);
    }
    const Spread take = SpreadOf(takes), paint = SpreadOf(paints);
    report.AtMost("taking 1 000 lines at a hand-over, median", take.median, 1.0, "ms");
    report.Figure("taking 1 000 lines at a hand-over, worst", take.worst, "ms");
    report.Figure(QString("its paint (%1 x %2 picture), median").arg(canvas.width()).arg(canvas.height()).toStdString(),
                  paint.median, "ms");
    report.Figure("its paint, worst", paint.worst, "ms");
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
    bench::StreamFastestLines("bench_capture");
    bench::RunEventLoopFor(1s);

    QTemporaryDir dir;
    const auto span = quick ? 10s : 60s;
    std::printf("Streaming 100 us lines, Free Running (%s)\n", quick ? "quick" : "full");
    const double rawAbove = BenchFormat(report, dir.filePath("lines.raw"), span, 0);
    for (const char *name : {"lines.csv", "lines.png", "lines.tiff"})
        BenchFormat(report, dir.filePath(name), span, rawAbove);
    BenchScan(report, quick ? 3s : 10s, quick ? 50 : 300);

    bench::DropWindows();
    return report.Missed();
}
