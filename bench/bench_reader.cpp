// The reader against the simulated camera: how much of the stream it drains,
// what the program costs in CPU, and how long a stop takes.
//
// Every figure is measured in this one run, beside what it is compared to.
// The camera runs as fast as it can: 100 µs lines, Free Running, one line
// per packet, so 10 000 lines/s arrive, in bursts at every whole
// millisecond.
#include "benchsupport.h"

#include "camera/camera.h"
#include "simcontrol.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using bench::Clock;
using bench::CpuShare;
using bench::Seconds;

namespace {

uint64_t Backlog()
{
    return ls_waitforpipecount(0, 0);
}

// Frames taken out of the pipe, by whoever drains it: what arrived less
// what is still waiting.
class Drained
{
public:
    Drained() : m_delivered(vxsim_read_counters().delivered), m_backlog(Backlog()), m_start(Clock::now()) {}
    double FramesPerSecond() const
    {
        const double frames = double(vxsim_read_counters().delivered - m_delivered)
            - (double(Backlog()) - double(m_backlog)) / FrameLength;
        return frames / Seconds(Clock::now() - m_start).count();
    }

private:
    uint64_t m_delivered;
    uint64_t m_backlog;
    Clock::time_point m_start;
};

// How long a call of ls_waitforpipecount that had to wait took to return.
struct WaitTimes
{
    std::vector<double> ms;
    void Add(Clock::duration wait)
    {
        const double value = Seconds(wait).count() * 1000;
        if (value > 0.01) // the pipe already held a frame: no wait
            ms.push_back(value);
    }
};

// The least a drain can be: the two pipe calls in a loop, no window. Its
// waits show what the library itself takes to hand over the next frame.
double PlainLoopFramesPerSecond(std::chrono::milliseconds time, WaitTimes &waits)
{
    std::atomic<bool> stop{false};
    const Drained drained;
    std::thread loop([&stop, &waits] {
        uint8_t frame[FrameLength];
        while (!stop.load(std::memory_order_relaxed)) {
            const auto start = Clock::now();
            const uint32_t waiting = ls_waitforpipecount(FrameLength, 100);
            waits.Add(Clock::now() - start);
            if (waiting >= FrameLength)
                ls_getpipe(frame, FrameLength);
        }
    });
    bench::RunEventLoopFor(time);
    const double rate = drained.FramesPerSecond();
    stop = true;
    loop.join();
    return rate;
}

double ReaderFramesPerSecond(std::chrono::milliseconds time)
{
    const Drained drained;
    bench::RunEventLoopFor(time);
    return drained.FramesPerSecond();
}

struct Spread
{
    double median = 0;
    double p90 = 0;
    double p99 = 0;
    double worst = 0;
};

Spread SpreadOf(std::vector<double> times)
{
    if (times.empty())
        return {};
    std::sort(times.begin(), times.end());
    const auto at = [&times](double share) { return times[size_t(share * double(times.size() - 1))]; };
    return {at(0.5), at(0.9), at(0.99), times.back()};
}

// Starts the reader, lets the program run for a while that moves across
// the millisecond and the 100 ms wait, and times the stop.
Spread TimeStops(int cycles)
{
    std::vector<double> times;
    for (int cycle = 0; cycle < cycles; ++cycle) {
        Form1->StartReader();
        bench::RunEventLoopFor(std::chrono::milliseconds(20 + (cycle * 37) % 90));
        const auto start = Clock::now();
        Form1->StopReader();
        times.push_back(Seconds(Clock::now() - start).count() * 1000);
    }
    return SpreadOf(times);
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
    bench::StreamFastestLines("bench_reader");
    bench::RunEventLoopFor(1s);

    std::printf("Streaming 100 us lines, Free Running (%s)\n", quick ? "quick" : "full");
    const int rounds = quick ? 2 : 4;
    const auto phase = quick ? 2s : 5s;
    double readerSum = 0, loopSum = 0;
    WaitTimes libraryWaits;
    for (int round = 0; round < rounds; ++round) {
        const double reader = ReaderFramesPerSecond(phase);
        Form1->StopReader();
        const double loop = PlainLoopFramesPerSecond(phase, libraryWaits);
        Form1->StartReader();
        std::printf("  round %d: reader %.1f frames/s, plain loop %.1f frames/s\n", round + 1, reader, loop);
        readerSum += reader;
        loopSum += loop;
    }
    report.Figure("reader, frames drained per second", readerSum / rounds, "1/s");
    report.Figure("plain drain loop, frames drained per second", loopSum / rounds, "1/s");
    report.AtLeast("reader / plain loop", readerSum / loopSum, 0.95, "");

    {
        const auto span = quick ? 10s : 60s;
        const vxsim_counters before = vxsim_read_counters();
        const CpuShare cpu;
        bench::RunEventLoopFor(span);
        const double percent = cpu.Percent();
        const vxsim_counters after = vxsim_read_counters();
        std::printf("Streaming for %lld s with the reader\n", static_cast<long long>(span.count()));
        report.Figure("packets produced", double(after.produced - before.produced), "");
        report.AtMost("packets dropped", double(after.dropped - before.dropped), 0, "");
        report.AtMost("process CPU while streaming", percent, 5.0, "%");
        std::printf("  shown: %s, %s\n", qPrintable(Form1->StatusBar1->Panel(1)->text()),
                    qPrintable(Form1->StatusBar1->Panel(2)->text()));
    }

    {
        // A stop waits for the pass the reader is in; while frames flow that
        // is a wait for the next burst, at most a millisecond on time.
        const Spread stops = TimeStops(quick ? 30 : 200);
        const Spread waits = SpreadOf(libraryWaits.ms);
        std::printf("StopReader while frames flow (beside: the library's own waits for a frame, plain loop)\n");
        report.Figure("median", stops.median, "ms");
        report.Figure("90th percentile", stops.p90, "ms");
        report.Figure("99th percentile", stops.p99, "ms");
        report.AtMost("worst", stops.worst, 1.0, "ms");
        report.Figure("library wait: median", waits.median, "ms");
        report.Figure("library wait: 99th percentile", waits.p99, "ms");
        report.Figure("library wait: worst", waits.worst, "ms");
    }

    // Open but stopped: nothing arrives, the reader waits 100 ms at a time.
    ls_setstate(0, bench::Timeout);
    bench::RunEventLoopFor(500ms);
    {
        const CpuShare cpu;
        bench::RunEventLoopFor(quick ? 3s : 10s);
        std::printf("Camera open and silent\n");
        report.AtMost("process CPU", cpu.Percent(), 0.2, "%");
    }
    {
        const Spread stops = TimeStops(quick ? 5 : 20);
        std::printf("StopReader on a silent camera (the wait is 100 ms)\n");
        report.Figure("median", stops.median, "ms");
        report.AtMost("worst", stops.worst, 101.0, "ms");
    }

    bench::DropWindows();
    return report.Missed();
}
