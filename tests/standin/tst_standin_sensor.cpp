// The stand-in as a sensor: that its counts carry the statistics of light,
// electrons and a readout, as a photon-transfer measurement or a flat-field
// correction expects of a real camera, and that each camera's fixed pattern
// is its own from run to run.
#include "standin_fixture.h"

#include <QTest>

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>

namespace {

constexpr double pedestal = 8.0;
constexpr double electrons_per_count = 85.0; // at gain step 0
constexpr double dark_electrons_per_s = 2000.0;

vxsim_light flat(double level) { return {vxsim_light_kind::flat, level}; }
constexpr vxsim_light dark{vxsim_light_kind::dark};

// Each pixel's mean and temporal variance over a run of lines.
struct PixelRun {
    int lines = 0;
    std::array<double, line_bytes> mean{};
    std::array<double, line_bytes> variance{};
    std::array<uint8_t, 2> range{255, 0}; // lowest and highest count seen

    static double average(const std::array<double, line_bytes> &values)
    {
        return std::accumulate(values.begin(), values.end(), 0.0) / line_bytes;
    }
    // Standard deviation across the line of the signal above the dark, relative to its mean.
    double nonuniformity_above(const PixelRun &dark) const
    {
        std::array<double, line_bytes> signal{};
        for (int p = 0; p < line_bytes; ++p)
            signal[p] = mean[p] - dark.mean[p];
        const double centre = average(signal);
        double square = 0.0;
        for (double s : signal)
            square += (s - centre) * (s - centre) / line_bytes;
        return std::sqrt(square) / centre;
    }
};

// Streams that many lines of the open camera under the light, then stops.
PixelRun stream_lines(const vxsim_light &light, int lines, uint32_t integration_us)
{
    vxsim_set_light(light);
    drain();
    ls_setstate(1, 100);
    advance(std::chrono::microseconds(std::max(integration_us, 100u)) * lines);
    ls_setstate(0, 100);
    const QByteArray bytes = drain();
    PixelRun run;
    run.lines = int(bytes.size() / line_bytes);
    for (int i = 0; i < run.lines; ++i) {
        for (int p = 0; p < line_bytes; ++p) {
            const auto count = uint8_t(bytes[i * line_bytes + p]);
            run.mean[p] += count;
            run.variance[p] += double(count) * count;
            run.range = {std::min(run.range[0], count), std::max(run.range[1], count)};
        }
    }
    for (int p = 0; p < line_bytes; ++p) {
        run.mean[p] /= run.lines;
        run.variance[p] = (run.variance[p] - run.lines * run.mean[p] * run.mean[p]) / (run.lines - 1);
    }
    return run;
}

// A fresh camera with the seed, at the integration time and one gain step in every channel.
bool open_exposed(uint32_t integration_us, uint8_t gain, uint64_t seed = 7, int camera = 0)
{
    vxsim_options options = manual_options(camera + 1);
    options.seed = seed;
    vxsim_reset(options);
    return ls_initialize(8u << 20, line_bytes) == 0 && ls_opendevicebyindex(camera) == 0
        && ls_setinttime(integration_us, 100) == 0 && ls_setgain(gain, gain, gain, 100) == 0;
}

double rms_difference(const std::array<double, line_bytes> &a, const std::array<double, line_bytes> &b)
{
    double square = 0.0;
    for (int p = 0; p < line_bytes; ++p)
        square += (a[p] - b[p]) * (a[p] - b[p]) / line_bytes;
    return std::sqrt(square);
}

} // namespace

class StandinSensor : public QObject {
    Q_OBJECT

private slots:
    void cleanupTestCase() { vxsim_reset(manual_options()); }

    void photonTransfer_data();
    void photonTransfer();
    void darkIsPedestalAndDarkCurrent_data();
    void darkIsPedestalAndDarkCurrent();
    void fullWellHoldsBelowTheTopAtLowGain();
    void flatShowsTheResponsePattern();
    void fixedPatternFollowsTheSerialNotTheSeed();
    void setLightRefusesABadLevel();
};

void StandinSensor::photonTransfer_data()
{
    QTest::addColumn<double>("level");
    QTest::addColumn<uint>("integration");
    QTest::addColumn<int>("step");
    QTest::addColumn<double>("factor"); // of the gain step
    QTest::addColumn<int>("lines");
    QTest::addColumn<double>("tolerance"); // on the gain, relative
    QTest::newRow("low light, step 0") << 32.0 << 10000u << 0 << 1.00 << 4000 << 0.03;
    QTest::newRow("mid light, step 0") << 128.0 << 10000u << 0 << 1.00 << 2000 << 0.03;
    QTest::newRow("bright, step 0") << 200.0 << 10000u << 0 << 1.00 << 2000 << 0.03;
    QTest::newRow("half the integration, step 0") << 128.0 << 5000u << 0 << 1.00 << 2000 << 0.03;
    QTest::newRow("mid light, step 15") << 100.0 << 10000u << 15 << 1.47 << 2000 << 0.03;
    QTest::newRow("low light, step 31") << 32.0 << 10000u << 31 << 2.94 << 2000 << 0.03;
    QTest::newRow("mid light, step 31") << 64.0 << 10000u << 31 << 2.94 << 2000 << 0.03;
    // About 17 electrons a line, drawn from the exact Poisson distribution.
    // Their variance is a twentieth of the readout's, and rounding a noise
    // of half a count is not quite 1/12 apart: many lines, a wider margin.
    QTest::newRow("few electrons, step 31") << 1.76 << 1000u << 31 << 2.94 << 80000 << 0.05;
}

// Variance above the dark's against mean above the dark's: their ratio is
// the gain in electrons a count, the figure a user's photon-transfer
// measurement would find.
void StandinSensor::photonTransfer()
{
    QFETCH(double, level);
    QFETCH(uint, integration);
    QFETCH(int, step);
    QFETCH(double, factor);
    QFETCH(int, lines);
    QFETCH(double, tolerance);
    QVERIFY(open_exposed(integration, uint8_t(step)));
    const PixelRun closed = stream_lines(dark, lines, integration);
    const PixelRun lit = stream_lines(flat(level), lines, integration);
    QVERIFY(closed.lines >= lines - 1 && lit.lines >= lines - 1);
    QVERIFY2(lit.range[0] > 0 && lit.range[1] < 255, "the light must not clip");

    const double signal = PixelRun::average(lit.mean) - PixelRun::average(closed.mean);
    const double expected_signal = level * factor * integration / 10000.0;
    QVERIFY2(qAbs(signal / expected_signal - 1) < 0.01, qPrintable(QString("signal %1 counts").arg(signal)));

    const double noise = PixelRun::average(lit.variance) - PixelRun::average(closed.variance);
    const double gain = signal / noise;
    const double expected_gain = electrons_per_count / factor;
    QVERIFY2(qAbs(gain / expected_gain - 1) < tolerance,
             qPrintable(QString("%1 e-/count, want %2").arg(gain).arg(expected_gain)));
}

void StandinSensor::darkIsPedestalAndDarkCurrent_data()
{
    QTest::addColumn<uint>("integration");
    QTest::addColumn<int>("step");
    QTest::addColumn<double>("factor");
    QTest::newRow("10 ms") << 10000u << 0 << 1.00;
    QTest::newRow("100 ms") << 100000u << 0 << 1.00;
    QTest::newRow("100 ms, step 31") << 100000u << 31 << 2.94;
}

// The pedestal keeps the darkest pixel off zero, where clipping would hide
// its offset from a dark frame.
void StandinSensor::darkIsPedestalAndDarkCurrent()
{
    QFETCH(uint, integration);
    QFETCH(int, step);
    QFETCH(double, factor);
    QVERIFY(open_exposed(integration, uint8_t(step)));
    const PixelRun closed = stream_lines(dark, 300, integration);
    QVERIFY(closed.lines >= 299);
    const double expected = pedestal + dark_electrons_per_s * integration * 1e-6 * factor / electrons_per_count;
    QVERIFY2(qAbs(PixelRun::average(closed.mean) - expected) < 0.1,
             qPrintable(QString::number(PixelRun::average(closed.mean))));
    QVERIFY2(closed.range[0] > 0, "a dark pixel clipped at 0");
    const auto [lowest, highest] = std::minmax_element(closed.mean.begin(), closed.mean.end());
    QVERIFY2(*highest - *lowest > 4, "no offset pattern to see");
}

// At step 0 the well is full before the converter is: a saturated pixel is
// recognised by its lost noise, not by 255. At step 31 the converter clips.
void StandinSensor::fullWellHoldsBelowTheTopAtLowGain()
{
    QVERIFY(open_exposed(100000, 0));
    const PixelRun full = stream_lines(flat(255), 100, 100000);
    QVERIFY(full.lines >= 99);
    QVERIFY2(full.range[1] < 255, qPrintable(QString::number(full.range[1])));
    const double well = 20000.0 / electrons_per_count;
    QVERIFY2(qAbs(PixelRun::average(full.mean) - pedestal - well) < 0.5,
             qPrintable(QString::number(PixelRun::average(full.mean))));
    QVERIFY2(PixelRun::average(full.variance) < 0.25 + 1.0 / 12 + 0.05,
             qPrintable(QString::number(PixelRun::average(full.variance))));

    QVERIFY(open_exposed(100000, 31));
    const PixelRun clipped = stream_lines(flat(255), 10, 100000);
    QCOMPARE(clipped.range[0], uint8_t(255));
}

// What a flat-field correction is meant to remove: the mean of 256 lines
// of a mid-level flat keeps the pixels' own response, about 1 %.
void StandinSensor::flatShowsTheResponsePattern()
{
    QVERIFY(open_exposed(10000, 0));
    const PixelRun closed = stream_lines(dark, 256, 10000);
    const PixelRun lit = stream_lines(flat(128), 256, 10000);
    const double nonuniformity = lit.nonuniformity_above(closed);
    QVERIFY2(nonuniformity > 0.009 && nonuniformity < 0.011, qPrintable(QString::number(nonuniformity)));
}

// A calibration saved in one run must fit the same camera in the next,
// whatever the noise seed; another camera has patterns of its own.
void StandinSensor::fixedPatternFollowsTheSerialNotTheSeed()
{
    constexpr uint32_t integration = 100000; // enough dark current to show its pattern
    const auto patterns = [](uint64_t seed, int camera) {
        std::array<PixelRun, 2> runs;
        if (open_exposed(integration, 0, seed, camera))
            runs = {stream_lines(dark, 200, integration), stream_lines(flat(20), 200, integration)};
        return runs;
    };
    const auto first = patterns(7, 0);
    const auto again = patterns(8, 0);
    const auto other = patterns(7, 1);
    for (std::size_t light = 0; light < 2; ++light) {
        QVERIFY(first[light].lines >= 199 && again[light].lines >= 199 && other[light].lines >= 199);
        QVERIFY2(first[light].mean != again[light].mean, "the seed should change the noise");
        QVERIFY2(rms_difference(first[light].mean, again[light].mean) < 0.2,
                 qPrintable(QString::number(rms_difference(first[light].mean, again[light].mean))));
        QVERIFY2(rms_difference(first[light].mean, other[light].mean) > 1.0,
                 qPrintable(QString::number(rms_difference(first[light].mean, other[light].mean))));
    }
}

void StandinSensor::setLightRefusesABadLevel()
{
    QVERIFY(open_exposed(10000, 0));
    QVERIFY(vxsim_set_light(flat(100)));
    for (double bad : {-1.0, 255.5, std::nan("")})
        QVERIFY2(!vxsim_set_light(flat(bad)), qPrintable(QString::number(bad)));
    ls_setstate(1, 100);
    advance(100ms);
    ls_setstate(0, 100);
    const QByteArray bytes = drain();
    QVERIFY(bytes.size() >= 9 * line_bytes);
    const double mean = std::accumulate(bytes.begin(), bytes.end(), 0.0, [](double s, char b) { return s + uint8_t(b); })
        / bytes.size();
    QVERIFY2(qAbs(mean - pedestal - 100) < 1, qPrintable(QString::number(mean)));
}

QTEST_APPLESS_MAIN(StandinSensor)
#include "tst_standin_sensor.moc"
