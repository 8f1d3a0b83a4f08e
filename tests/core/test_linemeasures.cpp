// The measures of one line, on made lines: sampled Gaussians, edges and
// ramps, where the right answer is known to a hundredth of a pixel.
#include "core/linemeasures.h"

#include <QTest>

#include <cmath>

using core::Extremum;
using core::Measure;
using core::MeasureSettings;
using core::Region;
using core::Slope;

using Line = std::array<double, LinePixels>;
// The alias is needed here: the comma in std::array<double, LinePixels> would split the macro's
// argument in two.
Q_DECLARE_METATYPE(Line)
Q_DECLARE_METATYPE(MeasureSettings)

namespace {

Line Flat(double value)
{
    Line line;
    line.fill(value);
    return line;
}

// A bright (height > 0) or dark (height < 0) Gaussian on a flat base.
Line Gaussian(double centre, double sigma, double height, double base = 10)
{
    Line line;
    for (int i = 0; i < LinePixels; ++i)
        line[i] = base + height * std::exp(-0.5 * std::pow((i - centre) / sigma, 2));
    return line;
}

// From low to high (or the other way when high < low) through half way
// at centre, as a blurred edge is seen.
Line Edge(double centre, double sigma, double low, double high)
{
    Line line;
    // std::erf is 0 at the centre, which leaves low plus half the difference. Edge(30, 1.5, 20,
    // 220) is 120 at pixel 30, so a test that asks for the half-way level knows the crossing is at
    // the centre.
    for (int i = 0; i < LinePixels; ++i)
        line[i] = low + (high - low) * 0.5 * (1 + std::erf((i - centre) / (sigma * std::sqrt(2.0))));
    return line;
}

// Pixels set by hand on a flat line.
Line With(Line line, std::initializer_list<std::pair<int, double>> pixels)
{
    // The line came in by value, so the caller's own stays as it was and can serve several rows.
    for (auto [pixel, value] : pixels)
        line[pixel] = value;
    return line;
}

// An empty Region means the whole line. The edge and centroid levels keep their defaults, so a
// test of those measures goes through EdgeAt or CentroidAbove instead.
MeasureSettings Settings(Region region = {}, Extremum extremum = Extremum::Peak)
{
    MeasureSettings settings;
    settings.region = region;
    settings.extremum = extremum;
    return settings;
}

MeasureSettings EdgeAt(double level, Slope slope, Region region = {})
{
    MeasureSettings settings = Settings(region);
    settings.edgeLevel = level;
    settings.edgeSlope = slope;
    return settings;
}

MeasureSettings CentroidAbove(double level, Region region = {})
{
    MeasureSettings settings = Settings(region);
    settings.centroidLevel = level;
    return settings;
}

// Wraps the doubles in a ValueLine for MeasureLine; bytesMeasureAsTheirValues compares this way in
// with that of a ByteLine.
core::LineMeasures Measured(const Line &line, const MeasureSettings &settings)
{
    return core::MeasureLine(core::ValueLine(line), settings);
}

// NaN expected means none.
void CompareNear(double actual, double expected, double tolerance)
{
    // NaN needs its own branch because no comparison with it is true: a NaN minus a NaN is never
    // within the tolerance. For the same reason a none where a number was expected fails the
    // second check.
    if (std::isnan(expected))
        QVERIFY2(core::IsNone(actual), qPrintable(QString("%1 where none was expected").arg(actual)));
    else
        QVERIFY2(std::abs(actual - expected) <= tolerance,
                 qPrintable(QString("%1 where %2 was expected").arg(actual, 0, 'f', 5).arg(expected, 0, 'f', 5)));
}

// The names must match those CheckMeasure fetches, since QFETCH finds a column by the name of its
// variable.
void AddMeasureColumns()
{
    QTest::addColumn<Line>("line");
    QTest::addColumn<MeasureSettings>("settings");
    QTest::addColumn<double>("expected");
}

// CompareNear recognises this with std::isnan, so a row that expects none can share the double
// column with the numbers.
constexpr double NoneExpected = core::None;

} // namespace

class TestLineMeasures : public QObject
{
    Q_OBJECT

private slots:
    void regionFiguresAreOfItsPixelsOnly_data()
    {
        QTest::addColumn<Line>("line");
        QTest::addColumn<Region>("region");
        QTest::addColumn<double>("mean");
        QTest::addColumn<double>("min");
        QTest::addColumn<double>("max");
        QTest::addColumn<double>("sum");
        // 98 pixels stay at 10 and the other four sum to 365, so the whole line sums to 1345. The
        // first and last pixels are both set, so leaving out either end changes a figure.
        const Line steps = With(Flat(10), {{0, 0}, {5, 40}, {6, 70}, {101, 255}});
        QTest::newRow("the whole line") << steps << Region{} << (10.0 * 98 + 40 + 70 + 255) / 102 << 0.0 << 255.0
                                        << 10.0 * 98 + 40 + 70 + 255;
        // Both ends belong to the region: pixels 5, 6 and 7 hold 40, 70 and 10, sum 120, mean 40.
        QTest::newRow("pixels 5 to 7") << steps << Region{5, 7} << 40.0 << 10.0 << 70.0 << 120.0;
        QTest::newRow("one pixel") << steps << Region{101, 101} << 255.0 << 255.0 << 255.0 << 255.0;
        QTest::newRow("a reversed region is swapped") << steps << Region{7, 5} << 40.0 << 10.0 << 70.0 << 120.0;
        // The region becomes pixels 0 and 1, holding 0 and 10: the mean is taken over those two
        // and not over the 22 asked for.
        QTest::newRow("ends past the line are held to it")
            << steps << Region{-20, 1} << 5.0 << 0.0 << 10.0 << 10.0;
        // 0.25 - 1.5 + 0.25 = -1. Values below zero are neither cut off nor rounded.
        QTest::newRow("corrected values keep their fractions")
            << With(Flat(0.25), {{3, -1.5}}) << Region{2, 4} << -1.0 / 3 << -1.5 << 0.25 << -1.0;
    }
    void regionFiguresAreOfItsPixelsOnly()
    {
        QFETCH(Line, line);
        QFETCH(Region, region);
        QFETCH(double, mean);
        QFETCH(double, min);
        QFETCH(double, max);
        QFETCH(double, sum);
        const core::LineMeasures measures = Measured(line, Settings(region));
        QCOMPARE(measures[Measure::Mean], mean);
        QCOMPARE(measures[Measure::Min], min);
        QCOMPARE(measures[Measure::Max], max);
        QCOMPARE(measures[Measure::Sum], sum);
    }

    // The parabola's bias on a sampled Gaussian grows as the peak narrows:
    // at sigma 3 pixels it stays within 0.006 of a pixel.
    void positionFindsTheSampledGaussian_data()
    {
        AddMeasureColumns();
        // Centres on a pixel, half way between two and at uneven offsets, as the refinement's
        // error depends on where the peak falls between pixels.
        for (double centre : {40.0, 40.25, 40.5, 40.73, 61.99, 7.1}) {
            for (double sigma : {3.0, 4.5}) {
                const QByteArray at = QByteArray::number(centre) + " sigma " + QByteArray::number(sigma);
                QTest::newRow("peak at " + at) << Gaussian(centre, sigma, 200) << Settings() << centre;
                QTest::newRow("dip at " + at)
                    << Gaussian(centre, sigma, -150, 220) << Settings({}, Extremum::Dip) << centre;
            }
        }
        // The spike stands 130 above the base and the dip goes 100 below it, so a search for the
        // largest departure from the base would wrongly stop at pixel 10.
        QTest::newRow("the dip is the lowest, not the peak")
            << With(Gaussian(70.4, 3, -100, 120), {{10, 250}}) << Settings({}, Extremum::Dip) << 70.4;
        // The peak reaches 110, well under the 250 at pixel 80, which lies outside the region and
        // must not be seen.
        QTest::newRow("the peak in the region, not the line's")
            << With(Gaussian(30.6, 3, 100), {{80, 250}}) << Settings({0, 60}) << 30.6;
    }
    void positionFindsTheSampledGaussian() { CheckMeasure(Measure::Position, 0.01); }

    // Exact cases of how the top pixel is refined.
    void positionRefinesTheTopPixel_data()
    {
        AddMeasureColumns();
        // Equal neighbours cancel in the parabola's numerator, so the offset from pixel 21 is 0.
        QTest::newRow("symmetric neighbours") << With(Flat(0), {{20, 8}, {21, 10}, {22, 8}}) << Settings() << 21.0;
        // 0.5 * (10 - 20) / (10 - 60 + 20)
        QTest::newRow("a parabola through 10, 30, 20")
            << With(Flat(0), {{49, 10}, {50, 30}, {51, 20}}) << Settings() << 50 + 1.0 / 6;
        // The neighbours 10 and 5 differ but must not pull the result: equal tops are taken as a
        // run, and its middle is the answer.
        QTest::newRow("two equal tops: between them")
            << With(Flat(0), {{49, 10}, {50, 30}, {51, 30}, {52, 5}}) << Settings() << 50.5;
        // Inside the run a parabola has no curvature, 255 - 2 * 255 + 255 = 0, and cannot be
        // solved. The middle of pixels 60 to 64 is used instead.
        QTest::newRow("a saturated top: its middle")
            << With(Flat(0), {{60, 255}, {61, 255}, {62, 255}, {63, 255}, {64, 255}}) << Settings() << 62.0;
        // Just the first run of equal tops counts. Taking in pixel 40 as well would give (11 + 40)
        // / 2 = 25.5, where there is no peak at all.
        QTest::newRow("a second top of the same height does not count")
            << With(Flat(0), {{10, 9}, {11, 50}, {12, 9}, {40, 50}}) << Settings() << 11.0;
        // The Gaussian still rises at pixel 48, the last of the region. Its right neighbour is
        // outside and may not be used, so there is no parabola to fit.
        QTest::newRow("at the region's end: the pixel itself")
            << Gaussian(50.3, 3, 100) << Settings({20, 48}) << 48.0;
        QTest::newRow("at the line's first pixel") << With(Flat(0), {{0, 9}, {1, 5}}) << Settings() << 0.0;
        // The middle of a run needs no neighbours, so it is still found at the line's end, where a
        // single top stays at its own pixel.
        QTest::newRow("two equal tops at the line's first pixel")
            << With(Flat(0), {{0, 9}, {1, 9}}) << Settings() << 0.5;
        QTest::newRow("the dip of a line with a hole")
            << With(Flat(90), {{33, 60}, {34, 30}, {35, 60}}) << Settings({}, Extremum::Dip) << 34.0;
    }
    // These rows are settled by plain arithmetic, so the tolerance leaves room for rounding alone.
    void positionRefinesTheTopPixel() { CheckMeasure(Measure::Position, 1e-12); }

    void centroidWeighsTheCountsAboveTheLevel_data()
    {
        AddMeasureColumns();
        for (double centre : {40.0, 40.37, 40.5, 77.91})
            QTest::newRow("Gaussian at " + QByteArray::number(centre))
                << Gaussian(centre, 3, 200, 10) << CentroidAbove(30) << centre;
        QTest::newRow("two pixels: 10 and 30 above the level")
            << With(Flat(5), {{20, 15}, {24, 35}}) << CentroidAbove(5) << (20 * 10 + 24 * 30) / 40.0;
        QTest::newRow("the region's pixels only")
            << With(Flat(0), {{20, 10}, {24, 10}, {90, 100}}) << CentroidAbove(0, {0, 50}) << 22.0;
        QTest::newRow("counts at the level weigh nothing")
            << With(Flat(30), {{12, 40}}) << CentroidAbove(30) << 12.0;
        QTest::newRow("a level between two counts")
            << With(Flat(5), {{20, 15}, {24, 35}}) << CentroidAbove(5.5) << (20 * 9.5 + 24 * 29.5) / 39.0;
        QTest::newRow("a level below every count weighs every pixel")
            << With(Flat(0), {{20, 10}}) << CentroidAbove(-1) << (LinePixels * (LinePixels - 1) / 2 + 20 * 10) / (LinePixels + 10.0);
    }
    void centroidWeighsTheCountsAboveTheLevel() { CheckMeasure(Measure::Centroid, 0.01); }

    void edgeIsTheFirstCrossingOfTheLevel_data()
    {
        AddMeasureColumns();
        for (double centre : {30.0, 30.25, 30.5, 30.77, 88.04}) {
            const QByteArray at = QByteArray::number(centre);
            // 120 is half way from 20 to 220, and 117.5 in the next row half way from 230 to 5:
            // the levels that Edge passes at its centre.
            QTest::newRow("rising at " + at) << Edge(centre, 1.5, 20, 220) << EdgeAt(120, Slope::Rising) << centre;
            QTest::newRow("falling at " + at) << Edge(centre, 2, 230, 5) << EdgeAt(117.5, Slope::Falling) << centre;
        }
        // Pixel 49 holds 98 and pixel 50 holds 100, so 99 is crossed at 49.5. Level 100 is met
        // exactly at pixel 50 and must be neither missed nor shifted.
        Line ramp;
        for (int i = 0; i < LinePixels; ++i)
            ramp[i] = 2.0 * i;
        QTest::newRow("a ramp: 100 between 49 and 50") << ramp << EdgeAt(99, Slope::Rising) << 49.5;
        QTest::newRow("a pixel at the level") << ramp << EdgeAt(100, Slope::Rising) << 50.0;
        // The region's first pixel already holds 120, above the level. The crossing at 49.5 lies
        // outside, and starting above the level does not count as a rise.
        QTest::newRow("a ramp from the region's start") << ramp << EdgeAt(99, Slope::Rising, {60, 101}) << NoneExpected;
        // At level 50 the line rises between 19 and 20 and falls between 21 and 22. The later rise
        // goes from 0 to 200, so 50 is reached a quarter of the way from 49 to 50, at 49.25.
        const Line pulse = With(Flat(0), {{20, 100}, {21, 100}, {50, 200}});
        QTest::newRow("the first of two rises") << pulse << EdgeAt(50, Slope::Rising) << 19.5;
        QTest::newRow("the first fall") << pulse << EdgeAt(50, Slope::Falling) << 21.5;
        QTest::newRow("the first rise in the region") << pulse << EdgeAt(50, Slope::Rising, {30, 101}) << 49.25;
    }
    void edgeIsTheFirstCrossingOfTheLevel() { CheckMeasure(Measure::Edge, 0.01); }

    // Linear between the pixels either side of half height: within 0.03
    // of a pixel on a sampled Gaussian of sigma 3, exact on a triangle.
    void widthOfASampledGaussian_data()
    {
        AddMeasureColumns();
        // A Gaussian is at half its height sigma * sqrt(2 ln 2) either side of its centre, so the
        // full width is about 2.355 sigma: 7.06 pixels for sigma 3, 9.42 for sigma 4.
        const double fwhm = 2 * std::sqrt(2 * std::log(2.0));
        for (double centre : {50.0, 50.3, 50.5})
            QTest::newRow("Gaussian at " + QByteArray::number(centre))
                << Gaussian(centre, 3, 200, 20) << Settings() << 3 * fwhm;
        QTest::newRow("a dip's at half its depth")
            << Gaussian(50.2, 4, -100, 200) << Settings({}, Extremum::Dip) << 4 * fwhm;
    }
    void widthOfASampledGaussian() { CheckMeasure(Measure::Width, 0.03); }

    void widthIsExactOnStraightFlanks_data()
    {
        AddMeasureColumns();
        Line triangle = Flat(10);
        // Rises by 10 a pixel from 10 at pixel 40 to 110 at pixel 50 and falls back the same way,
        // so a level between the two is reached at places known exactly.
        for (int i = 40; i <= 60; ++i)
            triangle[i] = 10 + 10.0 * (10 - std::abs(i - 50));
        // Half of 100 above the base is reached 5 pixels either side.
        QTest::newRow("a triangle") << triangle << Settings() << 10.0;
        // Half way from 110 to -70 is 20, 9 pixels either side.
        QTest::newRow("half way to the region's bottom")
            << With(triangle, {{0, -70}}) << Settings() << 18.0;
    }
    void widthIsExactOnStraightFlanks() { CheckMeasure(Measure::Width, 1e-12); }

    void aMeasureThatDoesNotExistIsNone_data()
    {
        QTest::addColumn<Line>("line");
        QTest::addColumn<MeasureSettings>("settings");
        // The measure travels as an int and is used below as the index into values.
        QTest::addColumn<int>("measure");
        QTest::newRow("a flat line has no peak") << Flat(100) << Settings() << int(Measure::Position);
        QTest::newRow("nor a dip") << Flat(100) << Settings({}, Extremum::Dip) << int(Measure::Position);
        QTest::newRow("nor a width") << Flat(100) << Settings() << int(Measure::Width);
        // The only pixel is both the highest and the lowest, so nothing stands out, just as on a
        // flat line.
        QTest::newRow("a one-pixel region has no peak") << Gaussian(50, 3, 100) << Settings({50, 50})
                                                        << int(Measure::Position);
        // The Gaussian's top is 10 + 100 = 110, right at the level. The weights then sum to 0, and
        // the centroid must be none instead of a division by that sum.
        QTest::newRow("nothing above the centroid's level")
            << Gaussian(50, 3, 100) << CentroidAbove(110) << int(Measure::Centroid);
        QTest::newRow("a line under the edge's level")
            << Edge(50, 2, 0, 100) << EdgeAt(101, Slope::Rising) << int(Measure::Edge);
        QTest::newRow("a rising line has no falling edge")
            << Edge(50, 2, 0, 100) << EdgeAt(50, Slope::Falling) << int(Measure::Edge);
        QTest::newRow("a line above the level from its start")
            << Flat(200) << EdgeAt(128, Slope::Rising) << int(Measure::Edge);
        // Half height is about 60, but the region starts at pixel 48, where the line is still near
        // 90. The left flank is never reached, and half a width is not reported.
        QTest::newRow("a peak whose flank leaves the region")
            << Gaussian(50, 3, 100) << Settings({48, 70}) << int(Measure::Width);
    }
    void aMeasureThatDoesNotExistIsNone()
    {
        QFETCH(Line, line);
        QFETCH(MeasureSettings, settings);
        QFETCH(int, measure);
        const core::LineMeasures measures = Measured(line, settings);
        QVERIFY(core::IsNone(measures.values[measure]));
        // The region's figures always exist.
        for (Measure always : {Measure::Mean, Measure::Min, Measure::Max, Measure::Sum})
            QVERIFY(!core::IsNone(measures[always]));
    }

    void aValueThatIsNotANumberStaysInTheRegion()
    {
        // The NaN is the region's first pixel, where a search for the top begins, and comparisons
        // with it are false. Either none or a place within the region is accepted; a position
        // outside it is not.
        const Line line = With(Gaussian(15, 3, 100), {{10, std::nan("")}});
        const double position = Measured(line, Settings({10, 20}))[Measure::Position];
        QVERIFY(core::IsNone(position) || (position >= 10 && position <= 20));
    }

    // The raw bytes give what their values give: the edge's level between
    // whole counts, on one, past their reach or not a number, either way,
    // and crossed at either end of the region.
    void bytesMeasureAsTheirValues_data()
    {
        QTest::addColumn<double>("edgeLevel");
        QTest::addColumn<bool>("falling");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        for (bool falling : {false, true}) {
            const QByteArray slope = falling ? " falling" : " rising";
            for (double level : {100.0, 100.5, 12.0, 12.5, 13.5, 190.0, 189.5, 0.0, -0.5, 255.0, 300.0, -300.0})
                QTest::newRow(QByteArray::number(level) + slope) << level << falling << 10 << 90;
            QTest::newRow("not a number" + slope) << std::nan("") << falling << 10 << 90;
        }
        QTest::newRow("rising at the first pixels") << 128.0 << false << 70 << 90;
        QTest::newRow("rising at the last pixels") << 200.0 << false << 10 << 71;
        QTest::newRow("falling at the first pixels") << 6.0 << true << 69 << 90;
        QTest::newRow("falling at the last pixels") << 6.0 << true << 60 << 70;
    }

    void bytesMeasureAsTheirValues()
    {
        QFETCH(double, edgeLevel);
        QFETCH(bool, falling);
        QFETCH(int, from);
        QFETCH(int, to);
        RawFrame bytes;
        Line values;
        // After the peak, a jump from the least count to the greatest.
        const Line line = With(Gaussian(44.6, 3, 180, 12), {{70, 0}, {71, 255}});
        for (int i = 0; i < LinePixels; ++i)
            values[i] = bytes[i] = uint8_t(std::lround(line[i]));
        MeasureSettings settings = EdgeAt(edgeLevel, falling ? Slope::Falling : Slope::Rising, {from, to});
        settings.centroidLevel = 20;
        const core::LineMeasures fromBytes = core::MeasureLine(core::ByteLine(bytes), settings);
        const core::LineMeasures fromValues = Measured(values, settings);
        for (int m = 0; m < core::MeasureCount; ++m) {
            if (core::IsNone(fromValues.values[m]))
                QVERIFY2(core::IsNone(fromBytes.values[m]), core::MeasureName(Measure(m)));
            else
                QCOMPARE(fromBytes.values[m], fromValues.values[m]);
        }
        // Rounded to whole counts, the peak is still found to 0.02 pixel.
        settings.region = {10, 65};
        QVERIFY(std::abs(core::MeasureLine(core::ByteLine(bytes), settings)[Measure::Position] - 44.6) < 0.02);
    }

private:
    // Kept out of the private slots, since QTest would run it there as a test of its own. QFETCH
    // reads the current row from wherever it is called, so a static helper can fetch.
    static void CheckMeasure(Measure measure, double tolerance)
    {
        QFETCH(Line, line);
        QFETCH(MeasureSettings, settings);
        QFETCH(double, expected);
        // A failed check returns from CompareNear and not from here, so this stays the last step.
        CompareNear(Measured(line, settings)[measure], expected, tolerance);
    }
};

QTEST_GUILESS_MAIN(TestLineMeasures)
#include "test_linemeasures.moc"
