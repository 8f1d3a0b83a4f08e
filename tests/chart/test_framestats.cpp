// The tools' arithmetic over lines of pixels: running average, dark
// reference, the figures of a frame, and the readout's words.
#include "chart/framestats.h"

#include <QTest>

#include <memory>
#include <vector>

namespace {

RawFrame Flat(uint8_t value)
{
    RawFrame frame;
    frame.fill(value);
    return frame;
}

// Gives the expected line for comparing a whole result in one QCOMPARE, so a wrong value at one
// pixel fails the row.
LineValues FlatValues(double value)
{
    LineValues values;
    values.fill(value);
    return values;
}

} // namespace

using Counts = std::vector<int>;
// addColumn and QFETCH carry values through Qt's metatypes, and this makes the vector known to
// them.
Q_DECLARE_METATYPE(Counts)

class TestFrameStats : public QObject
{
    Q_OBJECT

private slots:
    // Flat frames of the given counts, added in order; every pixel's mean
    // is then the same.
    void averageIsTheMeanOfTheLastFrames_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<Counts>("frames");
        QTest::addColumn<int>("count");
        QTest::addColumn<double>("mean");
        // With length 0 Add must keep nothing, so Count stays 0 after two frames, and Mean has to
        // give 0 instead of dividing by no frames.
        QTest::newRow("off keeps nothing") << 0 << Counts{10, 20} << 0 << 0.0;
        QTest::newRow("fewer than the length") << 4 << Counts{10, 20} << 2 << 15.0;
        QTest::newRow("exactly the length") << 4 << Counts{10, 20, 30, 40} << 4 << 25.0;
        // 10 and 20 have left; 30, 40, 50 and 60 sum to 180, and 180 / 4 is 45.
        QTest::newRow("the oldest leave") << 4 << Counts{10, 20, 30, 40, 50, 60} << 4 << 45.0;
        // Ten frames go through a length of 4, so six have to leave. The last four are 9, 9, 9 and
        // 5: 32 / 4 = 8.
        QTest::newRow("round and round") << 4 << Counts{1, 1, 1, 1, 9, 9, 9, 9, 9, 5} << 4 << 8.0;
        // Round brackets make seventeen frames of 3, one more than the length, so Count must stop
        // at 16; braces would make just two frames, 17 and 3.
        QTest::newRow("16") << 16 << Counts(17, 3) << 16 << 3.0;
        // The largest sum a pixel can reach at this length: 256 * 255 = 65280. The dark frame then
        // pushes out one saturated frame and leaves 255 of them, so the mean is 65025 / 256, about
        // 254.004. A sum that overflowed or lost track of what left would show here.
        Counts saturated(256, 255);
        saturated.push_back(0);
        QTest::newRow("256 saturated frames, then a dark one") << 256 << saturated << 256 << 255.0 * 255 / 256;
        QTest::newRow("a length past the room is held to it") << 1000 << Counts(300, 7) << 256 << 7.0;
    }
    void averageIsTheMeanOfTheLastFrames()
    {
        QFETCH(int, length);
        QFETCH(Counts, frames);
        auto average = std::make_unique<RunningAverage>();
        // Restart comes before the first Add because it sets how many frames are kept.
        average->Restart(length);
        for (int value : frames)
            average->Add(Flat(uint8_t(value)).data());
        QFETCH(int, count);
        QFETCH(double, mean);
        QCOMPARE(average->Count(), count);
        // Not filled beforehand, so the row with length 0 also checks that Mean writes the pixels
        // when there is no frame to average.
        LineValues means;
        average->Mean(means);
        QCOMPARE(means, FlatValues(mean));
    }

    void averageKeepsPixelsApartAndRestartForgets()
    {
        auto average = std::make_unique<RunningAverage>();
        average->Restart(4);
        // Pixel i holds 2 * i, at most 202, which still fits a byte. Averaged with a frame of
        // zeros it comes to i, so each pixel has its own expected mean and a mix-up between
        // neighbours would show.
        RawFrame rising;
        for (int i = 0; i < LinePixels; ++i)
            rising[i] = uint8_t(2 * i);
        average->Add(rising.data());
        average->Add(Flat(0).data());
        LineValues mean;
        average->Mean(mean);
        QCOMPARE(mean[0], 0.0);
        QCOMPARE(mean[47], 47.0);
        QCOMPARE(mean[101], 101.0);

        // The same length again must still drop both frames. If they stayed, pixel 101 would come
        // to (202 + 0 + 8) / 3 = 70 instead of 8.
        average->Restart(4);
        QCOMPARE(average->Count(), 0);
        average->Add(Flat(8).data());
        average->Mean(mean);
        QCOMPARE(mean, FlatValues(8));
    }

    void darkTakesTheChosenAverageAndAtLeast16_data()
    {
        QTest::addColumn<int>("average");
        QTest::addColumn<int>("frames");
        // FramesFor gives the larger of the chosen average and 16: no averaging and 4 both take 16
        // frames, while 64 and 256 are kept as they are.
        QTest::newRow("off") << 0 << 16;
        QTest::newRow("4") << 4 << 16;
        QTest::newRow("16") << 16 << 16;
        QTest::newRow("64") << 64 << 64;
        QTest::newRow("256") << 256 << 256;
    }
    void darkTakesTheChosenAverageAndAtLeast16()
    {
        QFETCH(int, average);
        QFETCH(int, frames);
        QCOMPARE(DarkAccumulator::FramesFor(average), frames);

        DarkAccumulator dark;
        // Before Start no dark has been taken, so Done must not be true by default.
        QVERIFY(!dark.Done());
        dark.Start(frames);
        // One frame fewer than asked, 10 on odd turns and 20 on even ones, and Add must answer
        // false each time. For 16 frames that is eight of 10 and seven of 20; the 20 added after
        // the loop evens them out, and the mean is 15.
        for (int i = 1; i < frames; ++i)
            QVERIFY(!dark.Add(Flat(uint8_t(i % 2 ? 10 : 20)).data()));
        QVERIFY(dark.Taking());
        // Add answers true just for the frame that completes the dark, so a caller can act on that
        // moment once.
        QVERIFY(dark.Add(Flat(20).data()));
        QVERIFY(dark.Done());
        // Frames after the last change nothing.
        QVERIFY(!dark.Add(Flat(255).data()));
        // Had the late 255 been counted, 16 frames would give (240 + 255) / 17, about 29, instead
        // of 15.
        LineValues mean;
        dark.Mean(mean);
        QCOMPARE(mean, FlatValues(15));
    }

    void subtractingDarkNeverGoesBelowZero_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("dark");
        QTest::addColumn<double>("shown");
        QTest::newRow("above") << 183.0 << 171.0 << 12.0;
        QTest::newRow("equal") << 10.5 << 10.5 << 0.0;
        // 10 - 20 would be -10; the result is held at 0.
        QTest::newRow("below") << 10.0 << 20.0 << 0.0;
        QTest::newRow("dark of zero") << 255.0 << 0.0 << 255.0;
    }
    void subtractingDarkNeverGoesBelowZero()
    {
        QFETCH(double, value);
        QFETCH(double, dark);
        QFETCH(double, shown);
        LineValues values = FlatValues(value);
        // SubtractDark changes its first argument in place, so values holds the difference
        // afterwards.
        SubtractDark(values, FlatValues(dark));
        QCOMPARE(values, FlatValues(shown));
    }

    void figuresOfAFrame_data()
    {
        QTest::addColumn<LineValues>("shown");
        QTest::addColumn<RawFrame>("raw");
        QTest::addColumn<double>("min");
        QTest::addColumn<double>("max");
        QTest::addColumn<int>("maxPixel");
        QTest::addColumn<double>("mean");
        QTest::addColumn<int>("saturated");

        LineValues rising;
        for (int i = 0; i < LinePixels; ++i)
            rising[i] = i;
        // The values 0 to 101 average 50.5, and the maximum sits on the last pixel, which a search
        // that stops one short would miss.
        QTest::newRow("rising") << rising << Flat(0) << 0.0 << 101.0 << 101 << 50.5 << 0;
        QTest::newRow("flat: pixel 0 wins the tie") << FlatValues(7) << Flat(7) << 7.0 << 7.0 << 0 << 7.0 << 0;

        LineValues twoPeaks = FlatValues(1);
        twoPeaks[70] = twoPeaks[40] = 200;
        twoPeaks[90] = 0;
        // 99 pixels of 1, two of 200 and one of 0 sum to 499, so the mean is 499 / 102, about
        // 4.89. Of the equal peaks at 40 and 70 the lower pixel is reported.
        QTest::newRow("two peaks: the lower pixel") << twoPeaks << Flat(1) << 0.0 << 200.0 << 40 << (99 * 1 + 400) / 102.0 << 0;

        // Saturation is counted on the raw frame, whatever is shown.
        RawFrame raw = Flat(100);
        raw[3] = raw[50] = raw[101] = 255;
        QTest::newRow("three saturated, shown averaged") << FlatValues(99.5) << raw << 99.5 << 99.5 << 0 << 99.5 << 3;
        QTest::newRow("all saturated") << FlatValues(255) << Flat(255) << 255.0 << 255.0 << 0 << 255.0 << 102;
    }
    void figuresOfAFrame()
    {
        QFETCH(LineValues, shown);
        QFETCH(RawFrame, raw);
        QFETCH(double, min);
        QFETCH(double, max);
        QFETCH(int, maxPixel);
        QFETCH(double, mean);
        QFETCH(int, saturated);
        // Minimum, maximum and mean come from the shown values, the saturated count from the raw
        // frame; the two may differ, as in the averaged row.
        const LineFigures figures = FiguresOf(shown, raw);
        QCOMPARE(figures.min, min);
        QCOMPARE(figures.max, max);
        QCOMPARE(figures.maxPixel, maxPixel);
        QCOMPARE(figures.mean, mean);
        QCOMPARE(figures.saturated, saturated);
    }

    void figuresText_data()
    {
        QTest::addColumn<bool>("whole");
        QTest::addColumn<QString>("text");
        // For a whole frame min and max lose their decimals, so 183.6 becomes 184, while the mean
        // keeps one: 90.26 becomes 90.3 in both rows.
        QTest::newRow("one frame") << true << "min 3\nmax 184 at pixel 47\nmean 90.3\nsaturated 2";
        QTest::newRow("averaged") << false << "min 3.0\nmax 183.6 at pixel 47\nmean 90.3\nsaturated 2";
    }
    void figuresText()
    {
        QFETCH(bool, whole);
        QFETCH(QString, text);
        const LineFigures figures{3, 183.6, 47, 90.26, 2};
        QCOMPARE(FiguresText(figures, whole), text);
    }

    void readoutText_data()
    {
        QTest::addColumn<int>("pixel");
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("averagedOver");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("flat");
        QTest::addColumn<QString>("text");
        // An averagedOver of 0 stands for a single frame. With neither dark nor flat the value is
        // a plain count and is written without decimals.
        QTest::newRow("one frame") << 47 << 183.0 << 0 << false << false << "pixel 47: 183";
        QTest::newRow("averaged") << 47 << 183.4 << 16 << false << false << "pixel 47: 183.4 (average of 16)";
        // Subtracting a dark brings in fractions, so one decimal is written even for 12.0.
        QTest::newRow("dark subtracted") << 47 << 12.0 << 0 << true << false << "pixel 47: 12.0 (dark subtracted)";
        QTest::newRow("both") << 47 << 12.0 << 16 << true << false << "pixel 47: 12.0 (average of 16, dark subtracted)";
        // Both flags are set here, yet the words name the flat field alone: flat takes the place
        // of the dark note.
        QTest::newRow("flat field") << 47 << 120.0 << 0 << true << true << "pixel 47: 120.0 (flat field)";
        QTest::newRow("averaged flat field") << 47 << 120.04 << 256 << true << true << "pixel 47: 120.0 (average of 256, flat field)";
        QTest::newRow("rounded to one decimal") << 0 << 0.26 << 4 << false << false << "pixel 0: 0.3 (average of 4)";
        QTest::newRow("last pixel") << 101 << 255.0 << 0 << false << false << "pixel 101: 255";
    }
    void readoutText()
    {
        QFETCH(int, pixel);
        QFETCH(double, value);
        QFETCH(int, averagedOver);
        QFETCH(bool, dark);
        QFETCH(bool, flat);
        QFETCH(QString, text);
        QCOMPARE(ReadoutText(pixel, value, averagedOver, dark, flat), text);
    }
};

QTEST_MAIN(TestFrameStats)
#include "test_framestats.moc"
