// What the measures of a line and their history cost on one core, without
// the camera: every measure of a line of raw bytes and its entry into the
// trend's history, where at 10 000 lines a second 1 % of a core is 1000 ns
// a line; and, as figures, the trend's queries over a full hour, which a
// paint must not repeat for every column each time (its budget is 2 ms).
#include "benchsupport.h"

#include "core/linemeasures.h"
#include "core/trendhistory.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr int LineRate = 10000;
constexpr int64_t LineMicros = 1000000 / LineRate;

// A laser line drifting over a dark edge, so that the measures move from
// line to line as a scene does.
std::vector<std::array<uint8_t, LinePixels>> MadeLines(int count)
{
    std::vector<std::array<uint8_t, LinePixels>> lines(count);
    for (int n = 0; n < count; ++n) {
        const double centre = 30 + 40 * (0.5 + 0.5 * std::sin(n * 0.01));
        for (int i = 0; i < LinePixels; ++i) {
            const double value = 20 + 200 * std::exp(-0.5 * std::pow((i - centre) / 3, 2)) + (i > 80 ? 30 : 0);
            lines[n][i] = uint8_t(std::lround(value + (n * 7 + i * 13) % 5));
        }
    }
    return lines;
}

core::MeasureSettings EveryMeasure()
{
    core::MeasureSettings settings;
    settings.centroidLevel = 40;
    settings.edgeLevel = 120;
    return settings;
}

} // namespace

int main(int argc, char *argv[])
{
    const bool quick = bench::Quick(argc, argv);
    bench::Report report;
    const auto lines = MadeLines(4096);
    const core::MeasureSettings settings = EveryMeasure();
    double sink = 0;

    const int rounds = quick ? 5 : 15;
    const int measured = quick ? 400000 : 2000000;
    std::printf("Every measure of a line of %d raw bytes, the whole line as the region: the median of %d rounds of "
                "%d lines, in the thread's CPU time (%s)\n",
                LinePixels, rounds, measured, quick ? "quick" : "full");
    {
        std::vector<double> perLine;
        for (int round = 0; round < rounds; ++round) {
            const double start = bench::ThreadCpuSeconds();
            for (int n = 0; n < measured; ++n) {
                const auto &line = lines[n % lines.size()];
                sink += core::MeasureLine(core::ByteLine(line), settings)[core::Measure::Position];
            }
            perLine.push_back((bench::ThreadCpuSeconds() - start) * 1e9 / measured);
        }
        const double ns = bench::Median(perLine);
        report.Figure("the fastest round", *std::min_element(perLine.begin(), perLine.end()), "ns");
        report.AtMost("every measure of one line", ns, 1000, "ns");
        report.Figure("  as a share of a core at 10 000 lines a second", ns * LineRate / 1e9 * 100, "%");
    }

    const int64_t hourLines = 3600LL * LineRate;
    const int64_t fed = quick ? hourLines / 10 : hourLines;
    std::printf("The history at 10 000 lines a second: %.1f MB held; %lld lines fed, %lld s\n",
                core::TrendHistory::Bytes() / 1e6, static_cast<long long>(fed), static_cast<long long>(fed / LineRate));
    auto history = std::make_unique<core::TrendHistory>();
    std::vector<core::LineMeasures> measures;
    for (const auto &line : lines)
        measures.push_back(core::MeasureLine(core::ByteLine(line), settings));
    {
        const double start = bench::ThreadCpuSeconds();
        for (int64_t n = 0; n < fed; ++n)
            history->Add(uint64_t(n), n * LineMicros, measures[n % measures.size()]);
        const double ns = (bench::ThreadCpuSeconds() - start) * 1e9 / double(fed);
        report.AtMost("one line into the history", ns, 1000, "ns");
    }

    // A span of an hour, however much of it was fed.
    const core::Span hour{history->NewestMicros(), core::TrendHistory::KeptMicros};
    const int queries = quick ? 20 : 100;
    std::vector<core::Band> bands(1000);
    const auto medianMs = [&](auto query) {
        std::vector<double> times;
        for (int round = 0; round < queries; ++round) {
            const double start = bench::ThreadCpuSeconds();
            query(core::Measure(round % core::MeasureCount));
            times.push_back((bench::ThreadCpuSeconds() - start) * 1e3);
        }
        return bench::Median(times);
    };
    report.Figure("an hour's bands in 1000 columns (median)", medianMs([&](core::Measure measure) {
                      history->Bands(hour, measure, bands);
                      sink += bands.back().max;
                  }),
                  "ms");
    report.Figure("an hour's statistics (median)", medianMs([&](core::Measure measure) {
                      sink += history->Statistics(hour, measure).sigma;
                  }),
                  "ms");
    // Keeps the measures from being optimised away.
    std::printf("  (checksum %g)\n", sink);
    return report.Missed() == 0 ? 0 : 1;
}
