// The stand-in camera's own cost per line: its sensor model beside the
// readout it had before, counts straight from the lamp with a triangular
// noise, measured on the same light in the same run. And what a line costs
// through the library's calls, pipe and all, under each light.
#include "benchsupport.h"

#include "camera/camera.h"
#include "scene.h"
#include "sensor.h"
#include "simcontrol.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

using namespace std::chrono_literals;

namespace {

// The yardstick: the stand-in's readout before the sensor model, kept here
// only to measure the model against.
class PlainReadout
{
public:
    explicit PlainReadout(const vxsim::Settings &settings)
    {
        const float exposure = float(settings.integration_us) / 10'000.0f;
        for (int p = 0; p < vxsim::pixel_count; ++p) {
            const int c = p * 3 / vxsim::pixel_count;
            m_scale[p] = exposure * vxsim::gain_factor(settings.gain[c]) * vxsim::reference_integration_s
                / vxsim::electrons_per_count_at_step_0;
            m_shift[p] = float(vxsim::signed_offset(settings.offset[c]));
        }
    }

    void ReadOut(const vxsim::PixelValues &light, uint8_t *out)
    {
        for (int p = 0; p < vxsim::pixel_count; ++p) {
            const float counts = 2.0f + light[p] * m_scale[p] + m_shift[p] + float(Noise());
            out[p] = static_cast<uint8_t>(std::clamp(counts, 0.0f, 255.0f) + 0.5f);
        }
    }

private:
    int Noise()
    {
        m_state ^= m_state >> 12;
        m_state ^= m_state << 25;
        m_state ^= m_state >> 27;
        const uint64_t r = m_state * 0x2545F4914F6CDD1Dull;
        return int((r >> 60) & 3) + int((r >> 58) & 3) - 3;
    }

    vxsim::PixelValues m_scale{};
    vxsim::PixelValues m_shift{};
    uint64_t m_state = 0x9E3779B97F4A7C15ull;
};

struct Case
{
    const char *name;
    vxsim_light light;
    uint32_t integrationUs;
};

const std::vector<Case> &Cases()
{
    static const std::vector<Case> cases = {
        {"scene, 10000 us", {vxsim_light_kind::scene}, 10000},
        {"scene, 100 us", {vxsim_light_kind::scene}, 100},
        {"flat at 128, 100 us", {vxsim_light_kind::flat, 128.0}, 100},
        {"flat at 128, 10000 us", {vxsim_light_kind::flat, 128.0}, 10000},
        {"dark, 10000 us (exact Poisson)", {vxsim_light_kind::dark}, 10000},
    };
    return cases;
}

// Thread CPU per line of a line maker over that many lines.
double MicrosecondsPerLine(int lines, const std::function<void(int)> &makeLine)
{
    const double start = bench::ThreadCpuSeconds();
    for (int i = 0; i < lines; ++i)
        makeLine(i);
    return (bench::ThreadCpuSeconds() - start) * 1e6 / lines;
}

// Scene and readout alone, the lines one line period apart; the two in
// turns, the best round of each, so that a busy machine hits both alike.
std::pair<double, double> ModelAndPlain(const Case &c, int lines, int rounds)
{
    vxsim::Settings settings;
    settings.integration_us = c.integrationUs;
    vxsim::Scene scene;
    scene.set_light(c.light);
    vxsim::Sensor sensor(1);
    sensor.use_pattern(vxsim::FixedPattern::of_serial("LC7406-10217"));
    sensor.set_exposure(settings);
    PlainReadout plain(settings);
    uint8_t line[vxsim::pixel_count];
    uint64_t sum = 0; // keeps the lines from being optimised away
    const auto at = [&](int i) { return vxsim::Time(std::chrono::microseconds(std::max(c.integrationUs, 100u)) * i); };
    double model = 1e9, today = 1e9;
    for (int round = 0; round < rounds; ++round) {
        model = std::min(model, MicrosecondsPerLine(lines, [&](int i) {
            sensor.read_out(scene.light_at(at(i)), line);
            sum += line[i % vxsim::pixel_count];
        }));
        today = std::min(today, MicrosecondsPerLine(lines, [&](int i) {
            plain.ReadOut(scene.light_at(at(i)), line);
            sum += line[i % vxsim::pixel_count];
        }));
    }
    if (sum == 0)
        std::printf("  (every line dark)\n");
    return {model, today};
}

// Through the calls: the manual clock moved on a line at a time in steps of
// a thousand lines, and the pipe drained after each.
double LibraryMicrosecondsPerLine(const Case &c, const vxsim_options &options, int lines)
{
    vxsim_reset(options);
    if (ls_initialize(4u << 20, 102) != 0 || ls_opendevicebyindex(0) != 0 || ls_setinttime(c.integrationUs, 100) != 0)
        return -1;
    vxsim_set_light(c.light);
    ls_setstate(1, 100);
    std::vector<uint8_t> buffer(4u << 20);
    const auto period = std::chrono::microseconds(std::max(c.integrationUs, 100u));
    const double start = bench::ThreadCpuSeconds();
    for (int done = 0; done < lines; done += 1000) {
        vxsim_advance_clock(period * 1000);
        ls_getpipe(buffer.data(), uint32_t(buffer.size()));
    }
    const double perLine = (bench::ThreadCpuSeconds() - start) * 1e6 / lines;
    ls_setstate(0, 100);
    return perLine;
}

} // namespace

int main(int argc, char *argv[])
{
    const bool quick = bench::Quick(argc, argv);
    bench::Report report;
    const int lines = quick ? 100'000 : 500'000;
    const int rounds = quick ? 3 : 10;

    std::printf("One line of the sensor model beside the plain readout, %d lines, best of %d rounds (%s)\n", lines,
                rounds, quick ? "quick" : "full");
    for (const Case &c : Cases()) {
        const auto [model, today] = ModelAndPlain(c, lines, rounds);
        report.Figure(std::string(c.name) + ": plain readout", today, "us");
        report.Figure(std::string(c.name) + ": sensor model", model, "us");
        report.AtMost(std::string(c.name) + ": ratio", model / today, 3.0, "");
    }

    std::printf("One line through the library's calls, %d lines\n", lines);
    vxsim_options options;
    options.manual_clock = true;
    options.seed = 1;
    for (const Case &c : Cases())
        report.Figure(std::string(c.name) + ": sensor model", LibraryMicrosecondsPerLine(c, options, lines), "us");
    options.test_pattern = true;
    report.Figure("the sequence pattern, 100 us", LibraryMicrosecondsPerLine(Cases()[1], options, lines), "us");

    vxsim_reset(vxsim_options{});
    return report.Missed();
}
