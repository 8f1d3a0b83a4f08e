// The trend at the stand-in's fastest line rate: what measuring every line
// costs the process beside the plain reader, with the trend window open
// and every measure drawn, and whether a line is lost; then, without the
// camera, the window's paint over an hour of lines at its default size,
// its part of a hand-over, and what follows the hand-over (a thousand
// lines measured, the newest columns read, the plot drawn again).
//
// Every figure is measured in this one run, beside what it is compared to.
#include "benchsupport.h"

#include "measure/measuretools.h"
#include "measure/trendplot.h"
#include "measure/trendwindow.h"
#include "simcontrol.h"

#include <qcustomplot.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

using namespace std::chrono_literals;
using bench::Clock;
using bench::CpuShare;
using bench::Seconds;

namespace {

constexpr int LineRate = 10000;
constexpr int64_t LineMicros = 1000000 / LineRate;

// Made with the window, as a child of the chart.
MeasureTools *Measures()
{
    return Form1->Chart1->findChild<MeasureTools *>();
}

void ChooseEveryMeasure(TrendWindow &window)
{
    for (int m = 0; m < core::MeasureCount; ++m)
        window.SetChosen(core::Measure(m), true);
}

// The process's CPU with the plain reader, with the trend as it opens
// (every measure of every line taken, the mean drawn) and with every
// measure drawn, in rounds of the three phases in turn: the stand-in's and
// the machine's own drift over a run then weighs on every phase alike, not
// on the one that came last.
void BenchLive(bench::Report &report, int rounds, std::chrono::seconds phase)
{
    enum Phase { Plain, AsItOpens, EveryMeasure, Phases };
    std::array<double, Phases> cpu{};
    uint64_t measured = 0, lost = 0, dropped = 0;
    for (int round = 0; round < rounds; ++round) {
        for (int p = Plain; p < Phases; ++p) {
            if (p == AsItOpens)
                Measures()->ShowTrend();
            if (p == EveryMeasure)
                ChooseEveryMeasure(*Measures()->Trend());
            bench::RunEventLoopFor(1s);
            const vxsim_counters before = vxsim_read_counters();
            const MeasuresTap *tap = Measures()->Tap();
            const uint64_t lostBefore = tap ? tap->Lost() : 0;
            const uint64_t linesBefore = tap ? tap->NewestLine() : 0;
            const CpuShare share;
            bench::RunEventLoopFor(phase);
            cpu[p] += share.Percent() / rounds;
            dropped += vxsim_read_counters().dropped - before.dropped;
            if (p != Plain) {
                measured += tap->NewestLine() - linesBefore;
                lost += tap->Lost() - lostBefore;
            }
        }
        // Deleted on close, later: the next round's plain phase must run
        // without its tap, and the next window open as it opens. A
        // deletion asked for outside any event loop waits for the
        // application's own, which a benchmark never runs.
        Measures()->Trend()->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        bench::RunEventLoopFor(200ms);
        if (Measures()->Trend()) {
            std::fprintf(stderr, "bench_trend: the trend window was not deleted when closed\n");
            std::exit(2);
        }
    }
    std::printf("Every measure of every line at 10 000 lines a second: %d rounds of three phases of %lld s\n", rounds,
                static_cast<long long>(phase.count()));
    report.Figure("process CPU, plain reader", cpu[Plain], "%");
    report.Figure("the trend as it opens: process CPU", cpu[AsItOpens], "%");
    report.AtMost("the trend as it opens: CPU above the plain reader", cpu[AsItOpens] - cpu[Plain], 1.0, "pts");
    report.Figure("every measure drawn: process CPU", cpu[EveryMeasure], "%");
    report.AtMost("every measure drawn: CPU above the plain reader", cpu[EveryMeasure] - cpu[Plain], 1.0, "pts");
    report.Figure("lines measured with the trend open", double(measured), "");
    report.AtMost("lines lost in the measures' ring", double(lost), 0, "");
    report.AtMost("packets the library dropped", double(dropped), 0, "");
}

// An hour of lines into a history of its own, at 10 000 lines a second;
// then the window on it at its default size.
void BenchWindow(bench::Report &report, int rounds)
{
    Form1->StopReader();
    core::TrendHistory history;
    MeasuresTap tap(history);
    core::MeasureSettings settings;
    settings.centroidLevel = 40;
    settings.edgeLevel = 120;
    tap.SetSettings(settings);
    // A laser line drifting over the line, made once and used in turn.
    std::vector<std::array<uint8_t, LinePixels>> lines(4096);
    for (std::size_t k = 0; k < lines.size(); ++k) {
        const double centre = 30 + 40 * (0.5 + 0.5 * std::sin(double(k) * 2 * M_PI / double(lines.size())));
        for (int i = 0; i < LinePixels; ++i)
            lines[k][i] = uint8_t(std::lround(20 + 200 * std::exp(-0.5 * std::pow((i - centre) / 3, 2)) + double((k * 7 + i * 13) % 5)));
    }
    const auto madeLine = [&lines](uint64_t n) { return lines[n % lines.size()].data(); };
    uint64_t n = 0;
    const uint64_t hour = uint64_t(core::TrendHistory::KeptMicros / LineMicros);
    LineValues unused{};
    for (; n < hour; ++n)
        history.Add(n, int64_t(n) * LineMicros, MeasureCounts(madeLine(n), settings, {}, unused));

    TrendWindow window(history);
    window.show();
    bench::RunEventLoopFor(200ms);
    window.SetSpan(core::TrendHistory::KeptMicros);
    ChooseEveryMeasure(window);
    tap.Taken = [&window] { window.Refresh(); };
    tap.Start();

    QImage canvas(window.Plot()->size(), QImage::Format_ARGB32_Premultiplied);
    std::vector<double> handovers, afterwards, paints, statistics, replots;
    for (int round = 0; round < rounds; ++round) {
        for (int i = 0; i < LineRate / 10; ++i, ++n)
            tap.FrameTaken(madeLine(n), uint64_t(n) * LineMicros);
        const auto start = Clock::now();
        tap.AtHandover({});
        handovers.push_back(Seconds(Clock::now() - start).count() * 1000);
        // Just after the hand-over: the lines measured, the window refreshed.
        const auto afterStart = Clock::now();
        QCoreApplication::processEvents();
        afterwards.push_back(Seconds(Clock::now() - afterStart).count() * 1000);
        const auto paintStart = Clock::now();
        window.Plot()->render(&canvas);
        paints.push_back(Seconds(Clock::now() - paintStart).count() * 1000);
        const auto statisticsStart = Clock::now();
        for (int m = 0; m < core::MeasureCount; ++m)
            (void)history.Statistics(window.Shown(), core::Measure(m));
        statistics.push_back(Seconds(Clock::now() - statisticsStart).count() * 1000);
        const auto replotStart = Clock::now();
        window.Plot()->replot();
        replots.push_back(Seconds(Clock::now() - replotStart).count() * 1000);
    }
    tap.Stop();
    std::printf("The trend window over an hour of lines, every measure drawn, %d x %d (%d columns)\n", window.width(),
                window.height(), window.Columns());
    report.AtMost("its part of a hand-over, median", bench::Median(handovers), 1.0, "ms");
    report.Figure("its part of a hand-over, worst", bench::Worst(handovers), "ms");
    report.Figure("after it: 1 000 lines measured, refresh, replot, median", bench::Median(afterwards), "ms");
    report.Figure("after it, worst", bench::Worst(afterwards), "ms");
    report.AtMost("its plot's paint at a 1 h span, median", bench::Median(paints), 2.0, "ms");
    report.Figure("its plot's paint, worst", bench::Worst(paints), "ms");
    report.Figure("once a second: every measure's statistics of the span, median", bench::Median(statistics), "ms");
    report.Figure("of the refresh: the plot's replot, median", bench::Median(replots), "ms");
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
    bench::StreamFastestLines("bench_trend");
    bench::RunEventLoopFor(1s);
    BenchLive(report, 3, quick ? 2s : 10s);
    BenchWindow(report, quick ? 30 : 200);

    bench::DropWindows();
    return report.Missed();
}
