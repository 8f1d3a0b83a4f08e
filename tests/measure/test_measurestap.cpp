// The measures' tap fed by hand, as the reader feeds it: each line copied
// with the time it was taken, measured on this thread only when taken,
// just after a hand-over, never inside it.
#include "measure/measurestap.h"

#include "core/linefacts.h"

#include <QTest>

#include <cmath>

using core::Measure;

namespace {

// A line of one count with a narrow peak, or a dip, at a pixel.
RawFrame LineWithPeak(int pixel, uint8_t level = 20, uint8_t peak = 200)
{
    RawFrame line;
    line.fill(level);
    line[pixel] = peak;
    return line;
}

constexpr Handover AnyHandover{nullptr, 0, 10000, 0, LibraryPipeBytes, LinePixels};

} // namespace

Q_DECLARE_METATYPE(MeasuresCorrection)

class TestMeasuresTap : public QObject
{
    Q_OBJECT

    std::unique_ptr<core::TrendHistory> history;
    std::unique_ptr<MeasuresTap> tap;
    int taken = 0;

private slots:
    void initTestCase() { history = std::make_unique<core::TrendHistory>(); }
    void init()
    {
        history->Clear();
        tap = std::make_unique<MeasuresTap>(*history);
        taken = 0;
        tap->Taken = [this] { ++taken; };
    }
    void cleanup() { tap.reset(); }

    void measuresEveryLineInOrderAfterTheHandover()
    {
        tap->Start();
        QVERIFY(ReaderTaps.IsAttached(FrameTaps::Measures));
        for (int i = 0; i < 5; ++i)
            tap->FrameTaken(LineWithPeak(10 + 10 * i).data(), 1000 + 100 * i);
        QVERIFY(history->Empty());
        tap->AtHandover(AnyHandover);
        // The reader waits through the hand-over: the lines are measured
        // once it is over, at the event loop's next turn.
        QVERIFY(history->Empty());
        QCOMPARE(taken, 0);
        QCoreApplication::processEvents();
        QCOMPARE(taken, 1);
        QCOMPARE(tap->NewestLine(), 4u);
        QCOMPARE(tap->Newest()[Measure::Position], 50.0);
        QCOMPARE(history->NewestMicros(), 1400);
        const core::SpanStatistics positions = history->Statistics({1400, 1000}, Measure::Position);
        QCOMPARE(positions.count, 5u);
        QCOMPARE(positions.min, 10.0);
        QCOMPARE(positions.max, 50.0);
        // Nothing new: nothing to tell.
        tap->AtHandover(AnyHandover);
        QCoreApplication::processEvents();
        QCOMPARE(taken, 1);
    }

    // A reader that stalls, or a camera that pauses, sends no hand-over.
    void theTimerTakesTheLinesWhenNoHandoverComes()
    {
        tap->Start();
        tap->FrameTaken(LineWithPeak(30).data(), 500);
        QTRY_COMPARE_WITH_TIMEOUT(taken, 1, 5 * CatchUpAfter.count());
        QCOMPARE(history->Statistics({500, 1000}, Measure::Mean).count, 1u);
    }

    void aLineWithoutTheMeasureCountsNone()
    {
        tap->Start();
        RawFrame flat;
        flat.fill(90);
        tap->FrameTaken(flat.data(), 100);
        tap->FrameTaken(LineWithPeak(70).data(), 200);
        tap->Take();
        QCOMPARE(history->Statistics({200, 1000}, Measure::Mean).count, 2u);
        QCOMPARE(history->Statistics({200, 1000}, Measure::Position).count, 1u);
        QCOMPARE(history->Statistics({100, 1000}, Measure::Position).count, 0u);
    }

    // A line whose raw peak at 40 is the dark frame's: less the dark, the
    // highest pixel is 60; flat-fielded, pixel 60's gain of 3 makes it
    // higher still. Nothing goes below 0, as on the chart.
    void theCorrectionIsMadeFirst_data()
    {
        LineValues dark;
        dark.fill(15);
        dark[40] = 150;
        FlatField field{dark, {}};
        field.gains.fill(1);
        field.gains[60] = 3;
        QTest::addColumn<MeasuresCorrection>("correction");
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("position");
        QTest::addColumn<double>("max");
        QTest::addColumn<double>("min");
        QTest::newRow("raw") << MeasuresCorrection{} << "none" << 40.0 << 160.0 << 10.0;
        QTest::newRow("dark") << MeasuresCorrection{dark, std::nullopt} << "dark" << 60.0 << 45.0 << 0.0;
        QTest::newRow("flat field") << MeasuresCorrection{std::nullopt, field} << "dark, flat field" << 60.0 << 135.0 << 0.0;
    }
    void theCorrectionIsMadeFirst()
    {
        QFETCH(MeasuresCorrection, correction);
        QFETCH(QString, text);
        QFETCH(double, position);
        QFETCH(double, max);
        QFETCH(double, min);
        tap->SetCorrection(correction);
        tap->Start();
        RawFrame line = LineWithPeak(40, 20, 160);
        line[60] = 60;
        line[5] = 10;
        tap->FrameTaken(line.data(), 100);
        tap->Take();
        QCOMPARE(tap->Correction().Text(), text);
        QCOMPARE(tap->Newest()[Measure::Position], position);
        QCOMPARE(tap->Newest()[Measure::Max], max);
        QCOMPARE(tap->Newest()[Measure::Min], min);
    }

    void theRegionIsTheOneSetWhenTheLineIsMeasured()
    {
        tap->Start();
        RawFrame line = LineWithPeak(10);
        line[80] = 100;
        core::MeasureSettings settings;
        settings.region = {50, 101};
        tap->SetSettings(settings);
        tap->FrameTaken(line.data(), 100);
        tap->Take();
        QCOMPARE(tap->Newest()[Measure::Position], 80.0);
        QCOMPARE(tap->Newest()[Measure::Max], 100.0);
    }

    // Lines that find the ring full are lost and counted, the rest kept.
    void aFullRingLosesTheNewestLines()
    {
        tap->Start();
        const RawFrame line = LineWithPeak(5);
        for (std::size_t i = 0; i < MinRingLines + 3; ++i)
            tap->FrameTaken(line.data(), 100 + i);
        QCOMPARE(tap->Lost(), 3u);
        tap->Take();
        QCOMPARE(history->Statistics({int64_t(100 + MinRingLines), int64_t(MinRingLines + 10)}, Measure::Max).count,
                 uint64_t(MinRingLines));
    }

    void stoppedItLeavesTheReaderAndTakesNothing()
    {
        tap->Start();
        tap->FrameTaken(LineWithPeak(5).data(), 100);
        tap->Stop();
        QVERIFY(!ReaderTaps.IsAttached(FrameTaps::Measures));
        tap->FrameTaken(LineWithPeak(5).data(), 200);
        tap->AtHandover(AnyHandover);
        tap->Take();
        QVERIFY(history->Empty());
        QCOMPARE(taken, 0);
    }
};

QTEST_GUILESS_MAIN(TestMeasuresTap)
#include "test_measurestap.moc"
