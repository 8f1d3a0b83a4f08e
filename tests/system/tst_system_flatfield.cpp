// The flat field's goal on the stand-in's sensor: lines of an even light at
// mid level, taken on its manual clock and fed to the reader's tap as the
// reader would, give a dark and a flat of 256 frames each; corrected, the
// mean of 256 further lines is even to 0.2 % where the raw one carries the
// pixels' own response of about 1 %, and the corrected scan, as bytes,
// shows no stripes.
#include "chart/averagingtap.h"
#include "chart/flatfield.h"
#include "systemtest.h"

#include <QByteArray>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

constexpr uint32_t IntegrationUs = 10000;
constexpr int Lines = FlatAccumulator::MinFrames;

// The lines of a run of the open camera under the light.
QByteArray Stream(const vxsim_light &light, int lines)
{
    vxsim_set_light(light);
    QByteArray bytes(int(ls_waitforpipecount(0, 0)), '\0');
    ls_getpipe(reinterpret_cast<uint8_t *>(bytes.data()), uint32_t(bytes.size()));
    ls_setstate(1, 100);
    vxsim_advance_clock(std::chrono::microseconds(IntegrationUs) * lines);
    ls_setstate(0, 100);
    bytes.resize(int(ls_waitforpipecount(0, 0)));
    bytes.resize(int(ls_getpipe(reinterpret_cast<uint8_t *>(bytes.data()), uint32_t(bytes.size()))));
    return bytes.left(lines * LinePixels);
}

const uint8_t *Line(const QByteArray &lines, int n)
{
    return reinterpret_cast<const uint8_t *>(lines.constData()) + n * LinePixels;
}

// Each pixel's mean over the lines, less the dark.
LineValues MeanAbove(const QByteArray &lines, const LineValues &dark)
{
    LineValues mean{};
    const int count = int(lines.size() / LinePixels);
    for (int n = 0; n < count; ++n)
        for (int i = 0; i < LinePixels; ++i)
            mean[i] += Line(lines, n)[i];
    for (int i = 0; i < LinePixels; ++i)
        mean[i] = mean[i] / count - dark[i];
    return mean;
}

double Average(const LineValues &values)
{
    return std::accumulate(values.begin(), values.end(), 0.0) / LinePixels;
}

// The pixel-to-pixel standard deviation relative to the mean.
double Nonuniformity(const LineValues &values)
{
    const double mean = Average(values);
    double square = 0;
    for (double value : values)
        square += (value - mean) * (value - mean) / LinePixels;
    return std::sqrt(square) / mean;
}

// The column of the scan furthest from the line's mean, relative to it.
double WorstStripe(const LineValues &columns)
{
    const double mean = Average(columns);
    double worst = 0;
    for (double column : columns)
        worst = std::max(worst, std::abs(column - mean) / mean);
    return worst;
}

} // namespace

class SystemFlatField : public QObject
{
    Q_OBJECT

private slots:
    void correctionEvensOutTheFlatLight()
    {
        vxsim_options options = Cameras(1);
        options.manual_clock = true;
        vxsim_reset(options);
        QCOMPARE(ls_initialize(8u << 20, LinePixels), 0);
        QCOMPARE(ls_opendevicebyindex(0), 0);
        QCOMPARE(ls_setinttime(IntegrationUs, 100), 0);
        QCOMPARE(ls_setmode(2, 100), 0);

        AveragingTap tap;
        LineValues dark{};
        FlatFrame flat;
        int taken = 0;
        tap.DarkTaken = [&](const LineValues &mean) { dark = mean, ++taken; };
        tap.FlatTaken = [&](const FlatFrame &frame) { flat = frame, ++taken; };
        const auto feed = [&tap](const QByteArray &lines) {
            for (int n = 0; n < int(lines.size() / LinePixels); ++n)
                tap.FrameTaken(Line(lines, n), 0);
            tap.AtHandover(Handover{Line(lines, 0), LinePixels, 0, 0, 0, 0});
        };
        const vxsim_light flatLight{vxsim_light_kind::flat, 128};
        tap.TakeDark(Lines);
        feed(Stream({vxsim_light_kind::dark}, Lines));
        tap.TakeFlat(Lines);
        feed(Stream(flatLight, Lines));
        QCOMPARE(taken, 2);
        QCOMPARE(flat.frames, Lines);
        const FlatVerdict verdict = JudgeFlat(flat, dark);
        QVERIFY2(verdict.faults.isEmpty(), qPrintable(FlatRefusalText(verdict.faults)));
        const FlatField field{dark, verdict.gains};

        const QByteArray scan = Stream(flatLight, Lines);
        QCOMPARE(int(scan.size()), Lines * LinePixels);
        const LineValues raw = MeanAbove(scan, dark);
        QByteArray corrected(scan.size(), '\0');
        for (int n = 0; n < Lines; ++n)
            ApplyFlatField(Line(scan, n), reinterpret_cast<uint8_t *>(corrected.data()) + n * LinePixels, field, n);
        LineValues correctedMean = raw;
        ApplyFlatField(correctedMean, FlatField{LineValues{}, verdict.gains});
        const LineValues correctedScan = MeanAbove(corrected, LineValues{});

        const double before = Nonuniformity(raw);
        const double after = Nonuniformity(correctedMean);
        const double stripesBefore = WorstStripe(raw);
        const double stripesAfter = WorstStripe(correctedScan);
        qInfo("mean of %d lines at %.1f counts over the dark: non-uniformity %.3f %% raw, %.3f %% corrected; "
              "worst column of the scan %.3f %% raw, %.3f %% corrected",
              Lines, Average(raw), before * 100, after * 100, stripesBefore * 100, stripesAfter * 100);
        // The sensor's own response, 1 % from pixel to pixel, is what there is to remove.
        QVERIFY2(before > 0.008 && before < 0.013, qPrintable(QString::number(before)));
        QVERIFY2(after <= 0.002, qPrintable(QString::number(after)));
        QVERIFY2(stripesBefore > 0.015, qPrintable(QString::number(stripesBefore)));
        QVERIFY2(stripesAfter <= 0.005, qPrintable(QString::number(stripesAfter)));
    }
};

QTEST_MAIN(SystemFlatField)
#include "tst_system_flatfield.moc"
