// The flat field's arithmetic: a flat accumulated frame by frame, the gains
// it gives over a dark frame, the flats it refuses and why, and the
// correction of a line; and the reader's tap taking a flat beside the
// average and the dark frame.
#include "chart/averagingtap.h"
#include "chart/flatfield.h"

#include <QTest>

#include <cmath>

namespace {

LineValues Even(double value)
{
    LineValues values;
    values.fill(value);
    return values;
}

// A flat of an even light over a dark of 8 counts, every pixel showing
// the noise of its light, but for the pixels changed.
FlatFrame GoodFlat(double level = 108)
{
    FlatFrame flat;
    flat.mean = Even(level);
    flat.variance = Even(2.5);
    flat.frames = FlatAccumulator::MinFrames;
    return flat;
}

} // namespace

Q_DECLARE_METATYPE(FlatFrame)

class TestFlatField : public QObject
{
    Q_OBJECT

private slots:
    void accumulatesMeanVarianceAndSaturation()
    {
        FlatAccumulator accumulator;
        accumulator.Start(4);
        RawFrame frame{};
        bool done = false;
        for (int n = 0; n < 4; ++n) {
            frame.fill(n % 2 ? 102 : 100);
            frame[9] = n == 2 ? Saturated : 200;
            QVERIFY(!done);
            done = accumulator.Add(frame.data());
        }
        QVERIFY(done);
        QVERIFY(!accumulator.Taking());
        QVERIFY(!accumulator.Add(frame.data())); // complete: takes no more
        FlatFrame flat;
        accumulator.Result(flat);
        QCOMPARE(flat.frames, 4);
        QCOMPARE(flat.mean[0], 101.0);
        QCOMPARE(flat.variance[0], 4.0 / 3); // four deviations of 1, over n - 1
        QCOMPARE(flat.mean[9], (3 * 200.0 + 255) / 4);
        QVERIFY(flat.reachedSaturation[9]);
        QVERIFY(!flat.reachedSaturation[8]);

        accumulator.Start(2); // starts over
        QVERIFY(!accumulator.Add(frame.data()));
        accumulator.Result(flat);
        QCOMPARE(flat.frames, 1);
        QVERIFY(!flat.reachedSaturation[9]);
    }

    void gainsEvenOutTheFlat()
    {
        FlatFrame flat = GoodFlat();
        flat.mean[5] = 98;   // 90 over the dark: a weak pixel
        flat.mean[60] = 158; // 150: a strong one
        LineValues dark = Even(8);
        dark[60] = 8.5;
        const FlatVerdict verdict = JudgeFlat(flat, dark);
        QVERIFY(verdict.faults.isEmpty());
        const double meanSignal = (100.0 * 100 + 90 + 149.5) / LinePixels;
        QCOMPARE(verdict.gains[0], meanSignal / 100);
        QCOMPARE(verdict.gains[5], meanSignal / 90);
        QCOMPARE(verdict.gains[60], meanSignal / 149.5);

        // The flat, corrected, comes out even at its mean signal.
        const FlatField field{dark, verdict.gains};
        LineValues corrected = flat.mean;
        ApplyFlatField(corrected, field);
        for (int i = 0; i < LinePixels; ++i)
            QVERIFY2(std::abs(corrected[i] - meanSignal) < 1e-9, qPrintable(QString::number(i)));
    }

    void refusesAFlatThatCannotServe_data()
    {
        QTest::addColumn<FlatFrame>("flat");
        QTest::addColumn<QList<int>>("kinds");
        QTest::addColumn<QList<QList<int>>>("pixels");
        QTest::addColumn<QString>("words");

        FlatFrame clipped = GoodFlat();
        clipped.reachedSaturation[7] = true;
        QTest::newRow("a frame at 255") << clipped << QList<int>{FlatFault::Saturated} << QList<QList<int>>{{7}}
                                        << "pixel 7 saturated";
        // Full wells below 255: their noise is the read noise alone.
        FlatFrame fullWell = GoodFlat(243);
        fullWell.variance[20] = fullWell.variance[21] = fullWell.variance[101] = 0.33;
        QTest::newRow("full wells") << fullWell << QList<int>{FlatFault::Saturated} << QList<QList<int>>{{20, 21, 101}}
                                    << "pixels 20, 21, 101 saturated";
        FlatFrame dim = GoodFlat();
        dim.mean[0] = 17.9;
        dim.mean[101] = 8;
        QTest::newRow("too dark") << dim << QList<int>{FlatFault::TooDark} << QList<QList<int>>{{0, 101}}
                                  << "pixels 0, 101 too dark (less than 10 counts";
        FlatFrame spots = GoodFlat();
        spots.mean[50] = 8 + 45;  // a gain a little over 2
        spots.mean[51] = 8 + 210; // a little under 0.5
        QTest::newRow("far from the others") << spots << QList<int>{FlatFault::FarFromOthers} << QList<QList<int>>{{50, 51}}
                                             << "pixels 50, 51 far from the others (a gain outside 0.5 to 2)";
        FlatFrame both = dim;
        both.reachedSaturation[30] = true;
        QTest::newRow("every reason told") << both << QList<int>{FlatFault::Saturated, FlatFault::TooDark}
                                           << QList<QList<int>>{{30}, {0, 101}} << "saturated (a frame at 255";
    }
    void refusesAFlatThatCannotServe()
    {
        QFETCH(FlatFrame, flat);
        QFETCH(QList<int>, kinds);
        QFETCH(QList<QList<int>>, pixels);
        QFETCH(QString, words);
        const FlatVerdict verdict = JudgeFlat(flat, Even(8));
        QCOMPARE(verdict.faults.size(), kinds.size());
        for (int i = 0; i < kinds.size(); ++i) {
            QCOMPARE(int(verdict.faults[i].kind), kinds[i]);
            QCOMPARE(verdict.faults[i].pixels, pixels[i]);
        }
        const QString text = FlatRefusalText(verdict.faults);
        QVERIFY2(text.startsWith("The flat frame cannot serve: ") && text.contains(words), qPrintable(text));
    }

    // Noise alone never passes for a full well: not over a dim flat, where
    // every variance is near the read noise, nor a pixel a little quiet.
    void servesDespiteNoise_data()
    {
        QTest::addColumn<FlatFrame>("flat");
        FlatFrame dim = GoodFlat(19);
        dim.variance = Even(0.45);
        dim.variance[40] = 0.33;
        QTest::newRow("a dim flat") << dim;
        FlatFrame quiet = GoodFlat();
        quiet.variance[40] = 2.5 * 0.7;
        quiet.variance[41] = 2.5 * 1.3;
        QTest::newRow("a pixel a little quiet") << quiet;
        QTest::newRow("a steady frame, no noise at all") << [] { FlatFrame f = GoodFlat(); f.variance = Even(0); return f; }();
    }
    void servesDespiteNoise()
    {
        QFETCH(FlatFrame, flat);
        const FlatVerdict verdict = JudgeFlat(flat, Even(8));
        QVERIFY2(verdict.faults.isEmpty(), qPrintable(FlatRefusalText(verdict.faults)));
    }

    void correctsALine_data()
    {
        QTest::addColumn<double>("raw");
        QTest::addColumn<double>("dark");
        QTest::addColumn<double>("gain");
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("meanCount");
        QTest::newRow("over the dark") << 108.0 << 8.0 << 1.0 << 100.0 << 100.0;
        QTest::newRow("a weak pixel") << 98.0 << 8.0 << 1.1 << 99.0 << 99.0;
        // Rounded plainly every line would say 42.
        QTest::newRow("a fraction of a count") << 50.0 << 8.25 << 1.0 << 41.75 << 41.75;
        QTest::newRow("a fraction near a half") << 50.0 << 7.5 << 1.0 << 42.5 << 42.5;
        QTest::newRow("under the dark") << 6.0 << 8.0 << 1.2 << 0.0 << 0.0;
        QTest::newRow("past 255 as a count") << 255.0 << 2.0 << 1.05 << 253 * 1.05 << 255.0;
    }
    void correctsALine()
    {
        QFETCH(double, raw);
        QFETCH(double, dark);
        QFETCH(double, gain);
        QFETCH(double, value);
        QFETCH(double, meanCount);
        const FlatField field{Even(dark), Even(gain)};
        LineValues values = Even(raw);
        ApplyFlatField(values, field);
        QCOMPARE(values[0], value);
        QCOMPARE(values[101], value);

        // As bytes, over a dither's round of lines: each within a count of
        // the value, their mean the value in every pixel.
        RawFrame line;
        line.fill(uint8_t(raw));
        LineValues sums{};
        for (int n = 0; n < DitherSteps; ++n) {
            RawFrame out{};
            ApplyFlatField(line.data(), out.data(), field, 1000 + n);
            for (int i = 0; i < LinePixels; ++i) {
                QVERIFY2(std::abs(out[i] - std::min(value, 255.0)) <= 1, qPrintable(QString::number(out[i])));
                sums[i] += out[i];
            }
        }
        for (int i = 0; i < LinePixels; ++i)
            QVERIFY2(std::abs(sums[i] / DitherSteps - meanCount) < 1e-9, qPrintable(QString::number(sums[i] / DitherSteps)));
    }

    // The flat beside an average of 256 and a dark frame, each with its
    // own length in the request word the reader reads.
    void tapTakesAFlatBesideTheOthers()
    {
        AveragingTap tap;
        int flats = 0;
        FlatFrame taken;
        tap.FlatTaken = [&](const FlatFrame &flat) {
            ++flats;
            taken = flat;
        };
        int darks = 0;
        tap.DarkTaken = [&](const LineValues &) { ++darks; };
        tap.SetAverageLength(256);
        tap.TakeDark(16);
        tap.TakeFlat(FlatAccumulator::MinFrames);
        QVERIFY(tap.TakingFlat() && tap.TakingDark());
        QCOMPARE(tap.AverageLength(), 256);
        RawFrame frame;
        frame.fill(120);
        const Handover handover{frame.data(), LinePixels, 0, 0, 0, 0};
        for (int n = 0; n < FlatAccumulator::MinFrames - 1; ++n)
            tap.FrameTaken(frame.data(), 0);
        tap.AtHandover(handover);
        QCOMPARE(darks, 1);
        QCOMPARE(flats, 0);
        QVERIFY(tap.TakingFlat());
        tap.FrameTaken(frame.data(), 0);
        tap.AtHandover(handover);
        QCOMPARE(flats, 1);
        QCOMPARE(taken.frames, FlatAccumulator::MinFrames);
        QCOMPARE(taken.mean, Even(120));
        QVERIFY(!tap.TakingFlat());
        QCOMPARE(tap.AverageCount(), 256);
        for (int n = 0; n < 300; ++n)
            tap.FrameTaken(frame.data(), 0);
        tap.AtHandover(handover);
        QCOMPARE(flats, 1); // taken once

        // New settings start the flat over: frames of before and after
        // would mix.
        tap.TakeFlat(FlatAccumulator::MinFrames);
        for (int n = 0; n < 200; ++n)
            tap.FrameTaken(frame.data(), 0);
        tap.RestartAverage();
        for (int n = 0; n < 200; ++n)
            tap.FrameTaken(frame.data(), 0);
        tap.AtHandover(handover);
        QCOMPARE(flats, 1);
        for (int n = 0; n < 56; ++n)
            tap.FrameTaken(frame.data(), 0);
        tap.AtHandover(handover);
        QCOMPARE(flats, 2);

        tap.TakeFlat(FlatAccumulator::MinFrames);
        tap.CancelFlat();
        for (int n = 0; n < 300; ++n)
            tap.FrameTaken(frame.data(), 0);
        tap.AtHandover(handover);
        QCOMPARE(flats, 2);
    }
};

QTEST_GUILESS_MAIN(TestFlatField)
#include "test_flatfield.moc"
