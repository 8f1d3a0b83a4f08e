// The trend on the real window: "Show trend" in the chart's menu, the
// measures of the lines the reader hands over, the region set by
// Shift+drag and shown on the chart, the measures beside the chart's
// figures, saving the trend and recording the measures.
#include "apptest.h"

#include "chart/framechart.h"
#include "chart/framefile.h"
#include "chart/frametools.h"
#include "chart/shownframe.h"
#include "core/frametap.h"
#include "measure/measuretools.h"

#include <QFile>
#include <QMenu>
#include <QTemporaryDir>

#include <memory>

using core::Measure;

namespace {

FrameChart *Chart()
{
    return Form1->Chart1;
}

// Looked up anew on each call, since every test builds its own window and a kept pointer would
// outlive it.
MeasureTools *Measures()
{
    return Chart()->findChild<MeasureTools *>();
}

// Matches the whole text exactly; null if the menu has no such entry.
QAction *Entry(const QString &text)
{
    for (QAction *action : FrameToolsOf(Chart())->Menu()->actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

// The first rectangle in the chart's item order is taken for the region, so a rectangle added to
// the chart before it would be found instead.
QCPItemRect *RegionBand()
{
    for (int i = 0; i < Chart()->itemCount(); ++i)
        if (auto *band = qobject_cast<QCPItemRect *>(Chart()->item(i)))
            return band;
    return nullptr;
}

// A hidden text counts as absent: the result is empty both when no item starts so and when it
// isn't visible.
QString ChartText(const QString &start)
{
    for (int i = 0; i < Chart()->itemCount(); ++i)
        if (auto *text = qobject_cast<QCPItemText *>(Chart()->item(i)); text && text->visible() && text->text().startsWith(start))
            return text->text();
    return {};
}

// Goes by the axes' ranges at the time of the call, so after a zoom or pan the same pixel gives
// another place in the widget.
QPoint PlaceOfPixel(int pixel)
{
    return QPoint(int(Chart()->xAxis->coordToPixel(pixel)), int(Chart()->yAxis->coordToPixel(128)));
}

QList<QByteArray> Lines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> lines = file.readAll().split('\n');
    // A file ending in a newline splits into one empty piece too many: "a\nb\n" gives "a", "b" and
    // "". Without that last newline a real line would be dropped here.
    lines.removeLast();
    return lines;
}

} // namespace

class TestTrend : public QObject
{
    Q_OBJECT

    std::unique_ptr<App> app;
    std::unique_ptr<TThCamReader> reader;

    // A line with its peak at a pixel, taken and handed over as the reader would.
    void Show(int peak)
    {
        std::fill(std::begin(reader->FrameBuffer), std::end(reader->FrameBuffer), 10);
        reader->FrameBuffer[peak] = 200;
        reader->BytesRead = FrameLength;
        ReaderTaps.FrameTaken(reader->FrameBuffer);
        reader->UpdateDisplay();
        // The lines are measured once the hand-over is over.
        QCoreApplication::processEvents();
    }

private slots:
    void init()
    {
        QCursor::setPos(0, 0);
        app = std::make_unique<App>();
        reader = std::make_unique<TThCamReader>();
        Entry("Show trend")->trigger();
    }
    void cleanup()
    {
        // The reader goes before the window, the reverse of the order they were made in.
        reader.reset();
        app.reset();
    }

    void showTrendOpensTheWindowAndMeasuresEveryLine()
    {
        TrendWindow *trend = Measures()->Trend();
        QVERIFY(trend && trend->isVisible());
        QCOMPARE(trend->windowTitle(), "Trend");
        QVERIFY(ReaderTaps.IsAttached(FrameTaps::Measures));
        for (int peak : {20, 30, 40})
            Show(peak);
        const core::TrendHistory &history = *Measures()->History();
        // Ten seconds in microseconds, ample for three lines shown straight after one another.
        QCOMPARE(history.Statistics({history.NewestMicros(), 10000000}, Measure::Position).count, 3u);
        QCOMPARE(Measures()->Tap()->Newest()[Measure::Position], 40.0);
        // Beside the chart's figures: the newest line's measures.
        QVERIFY2(ChartText("Mean").contains("Position 40.00"), qPrintable(ChartText("Mean")));
    }

    void shiftDragSetsTheRegionAndAPlainDragPans()
    {
        const QCPRange view = Chart()->xAxis->range();
        QTest::mousePress(Chart(), Qt::LeftButton, Qt::ShiftModifier, PlaceOfPixel(60));
        QTest::mouseMove(Chart(), PlaceOfPixel(45));
        // Dragged from right to left and released beyond the last move: the region ends at the
        // release, 40 and not 45, and its bounds come out in ascending order.
        QTest::mouseRelease(Chart(), Qt::LeftButton, Qt::ShiftModifier, PlaceOfPixel(40));
        QCOMPARE(Measures()->Tap()->Settings().region, (core::Region{40, 60}));
        QVERIFY(RegionBand()->visible());
        // The band reaches half a pixel past each end, so that pixels 40 and 60, both in the
        // region, are covered whole.
        QCOMPARE(RegionBand()->topLeft->coords().x(), 39.5);
        QCOMPARE(RegionBand()->bottomRight->coords().x(), 60.5);
        QCOMPARE(Chart()->xAxis->range(), view);

        // Zoomed in, for the pan has room only inside the full view.
        Chart()->xAxis->setRange(20, 80);
        Chart()->replot();
        const QCPRange zoomed = Chart()->xAxis->range();
        QTest::mousePress(Chart(), Qt::LeftButton, Qt::NoModifier, PlaceOfPixel(60));
        QTest::mouseMove(Chart(), PlaceOfPixel(30));
        QTest::mouseRelease(Chart(), Qt::LeftButton, Qt::NoModifier, PlaceOfPixel(30));
        QCOMPARE(Measures()->Tap()->Settings().region, (core::Region{40, 60}));
        // Dragging to the left, from 60 to 30, brings higher pixels into view, so the lower bound
        // rises.
        QVERIFY(Chart()->xAxis->range().lower > zoomed.lower);

        // Measured within it: the peak outside is not the peak.
        Show(20);
        // Pixels 40 to 60 hold only the background of 10; the 200 at pixel 20 is left out, and a
        // flat stretch has no position.
        QCOMPARE(Measures()->Tap()->Newest()[Measure::Max], 10.0);
        QVERIFY(core::IsNone(Measures()->Tap()->Newest()[Measure::Position]));
    }

    void closedTheTrendLeavesTheReaderAndTheChart()
    {
        Show(20);
        Measures()->Trend()->close();
        // The window may go only once events are processed, hence the retrying check.
        QTRY_VERIFY(!Measures()->Trend());
        QVERIFY(!ReaderTaps.IsAttached(FrameTaps::Measures));
        // The band is hidden, not removed: it must still be found here.
        QVERIFY(!RegionBand()->visible());
        QVERIFY(ChartText("Mean").isEmpty());
        // Shift+drag is the chart's own again.
        QTest::mousePress(Chart(), Qt::LeftButton, Qt::ShiftModifier, PlaceOfPixel(60));
        QTest::mouseRelease(Chart(), Qt::LeftButton, Qt::ShiftModifier, PlaceOfPixel(40));
        // The same drag sets a region of 40 to 60 while the trend is open; now the region stays at
        // its default.
        QCOMPARE(Measures()->Tap()->Settings().region, core::Region{});
    }

    void savedTrendHoldsTheFactsAndEveryLine()
    {
        for (int peak : {20, 30, 40})
            Show(peak);
        QTemporaryDir dir;
        const QString path = dir.filePath("trend.csv");
        QCOMPARE(Measures()->SaveTrendTo(path), QString());
        const QList<QByteArray> lines = Lines(path);
        QCOMPARE(lines.value(0), "# linescope trend");
        QVERIFY(lines.contains("# region: pixels 0 to 101"));
        QVERIFY(lines.contains("# corrected: none"));
        const qsizetype header = lines.indexOf(QByteArray::fromStdString(core::CsvHeader()).trimmed());
        QVERIFY(header > 0);
        QCOMPARE(lines.size() - header - 1, 3);
        QVERIFY(lines.last().startsWith("2,"));
        QCOMPARE(Measures()->SaveTrendTo(dir.path()).isEmpty(), false);
    }

    // The chart's flat field on when the trend opens: the lines are measured
    // flat-fielded from then on, whatever the chart does after, and the
    // saved trend says so.
    void theChartsCorrectionAtTheOpeningStays()
    {
        Measures()->Trend()->close();
        QTRY_VERIFY(!Measures()->Trend());
        CalibrationFacts calibration;
        calibration.dark.fill(10);
        calibration.flat.fill(110);
        calibration.gains.fill(1);
        calibration.gains[30] = 2;
        FrameToolsOf(Chart())->Shown().UseCalibration(calibration);
        Entry("Show trend")->trigger();
        FrameToolsOf(Chart())->Shown().SetFlatField(false);
        Show(30);
        QCOMPARE(Measures()->Tap()->Newest()[Measure::Max], (200.0 - 10) * 2);
        QCOMPARE(Measures()->Tap()->Newest()[Measure::Min], 0.0);
        QTemporaryDir dir;
        QCOMPARE(Measures()->SaveTrendTo(dir.filePath("trend.csv")), QString());
        QVERIFY(Lines(dir.filePath("trend.csv")).contains("# corrected: dark, flat field"));
    }

    void recordedMeasuresHoldEveryLineWhileItRuns()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("measures.csv");
        QVERIFY(!Measures()->StartRecording(path).isEmpty()); // no camera sending
        ReaderTaps.ReaderStarted();
        // A refused start must leave nothing behind that hinders the next one, which succeeds.
        QVERIFY(Measures()->StartRecording(dir.filePath("no/such/folder.csv")).contains("cannot be recorded there"));
        QCOMPARE(Measures()->StartRecording(path), QString());
        for (int i = 0; i < 50; ++i)
            Show(10 + i);
        Measures()->StopRecording();
        // The recording may end some time after the stop is asked for; the file is read only once
        // it has.
        QTRY_VERIFY(!Measures()->Recording());
        ReaderTaps.ReaderEnded();
        const QList<QByteArray> lines = Lines(path);
        QCOMPARE(lines.value(0), "# linescope measures");
        const qsizetype header = lines.indexOf(QByteArray::fromStdString(core::CsvHeader()).trimmed());
        QCOMPARE(lines.size() - header - 1, 50);
        // line, micros, lines, then mean, min and max of each measure.
        const QList<QByteArray> last = lines.last().split(',');
        QCOMPARE(last.value(0), "49");
        // Three leading columns, then three for each measure, the mean first. With a row for each
        // line, the mean is that line's own value: the last peak, 10 + 49 = 59.
        QCOMPARE(last.value(3 + 3 * int(Measure::Position)).toDouble(), 59.0);
    }
};

QTEST_MAIN(TestTrend)
#include "test_trend.moc"
