// The frame the chart shows once its tools are made: untouched while none
// is on; averaged over every whole frame the reader takes, less a dark
// frame, or frozen while the panels go on; started again when the camera
// or its settings change.
//
// The frames are taken and handed over here on the test thread by a reader
// that never starts, as the reader thread would.
#include "apptest.h"

#include "chart/framechart.h"
#include "core/frametap.h"
#include "chart/shownframe.h"

#include <QPushButton>
#include <QSlider>

#include <memory>
#include <vector>

namespace {

// Reads the points of the line itself, which is what the user sees; ValuesOf reads what ShownFrame
// reports. Tests compare both, as one could change without the other.
std::vector<double> SeriesValues()
{
    std::vector<double> out;
    for (int i = 0; i < Form1->Chart1LineSeries1->Count(); ++i)
        out.push_back(Form1->Chart1LineSeries1->Point(i).y());
    return out;
}

std::vector<double> Flat(double value)
{
    return std::vector<double>(FrameLength, value);
}

std::vector<double> ValuesOf(const ShownFrame &shown)
{
    return {shown.Values().begin(), shown.Values().end()};
}

// FailedGain is the same slider move as Gain, but with the library refusing it.
enum class Change { Gain, Offset, IntegrationTime, Mode, FailedGain };

} // namespace

// Lets the enum be a column of test data. The macro has to stand at global scope, so it cannot
// move into the namespace above.
Q_DECLARE_METATYPE(Change)

class TestShownFrame : public QObject
{
    Q_OBJECT

    std::unique_ptr<App> app;
    std::unique_ptr<TThCamReader> reader;
    std::unique_ptr<ShownFrame> shown;

    // A frame of one count read by the reader: whole ones reach the taps.
    void Take(uint8_t value, uint32_t bytes = FrameLength)
    {
        // The buffer is cleared first, so after a partial read no bytes of an earlier frame remain
        // in it. Only a whole frame goes on to ReaderTaps; a partial one just lies in the buffer
        // until UpdateDisplay.
        std::fill(std::begin(reader->FrameBuffer), std::end(reader->FrameBuffer), uint8_t(0));
        std::fill(reader->FrameBuffer, reader->FrameBuffer + bytes, value);
        reader->BytesRead = bytes;
        if (bytes == FrameLength)
            ReaderTaps.FrameTaken(reader->FrameBuffer);
    }
    // Take alone is a frame that was read but not displayed; the call to UpdateDisplay is the
    // hand-over to the form.
    void TakeAndShow(uint8_t value, uint32_t bytes = FrameLength)
    {
        Take(value, bytes);
        reader->UpdateDisplay();
    }

private slots:
    // The order matters: ShownFrame is bound to a line of Form1, which exists only once the App is
    // built. The cleanup therefore releases the three in reverse.
    void init()
    {
        app = std::make_unique<App>();
        reader = std::make_unique<TThCamReader>();
        shown = std::make_unique<ShownFrame>(*Form1->Chart1LineSeries1);
    }
    void cleanup()
    {
        shown.reset();
        reader.reset();
        app.reset();
    }

    void withNoToolOnTheDisplayDrawsAsAlways()
    {
        QVERIFY(!shown->HasFrame());
        const QDateTime before = QDateTime::currentDateTime();
        TakeAndShow(7);
        TakeAndShow(200, 50);

        // The partial read of 50 replaces only the first 50 points; the rest of the line keeps the
        // 7 of the frame before.
        std::vector<double> expected = Flat(7);
        std::fill(expected.begin(), expected.begin() + 50, 200);
        QCOMPARE(SeriesValues(), expected);
        QCOMPARE(ValuesOf(*shown), expected);
        QCOMPARE(shown->AveragedOver(), 0);
        QVERIFY(shown->HasFrame());
        QVERIFY(shown->Taken() >= before && shown->Taken() <= QDateTime::currentDateTime());
    }

    // Every whole frame counts, not only those handed over; a partial read
    // is shown as it comes but stays out of the average.
    void averageIsOverTheLastWholeFramesRead()
    {
        shown->SetAverageLength(4);
        for (uint8_t value : {10, 20, 30, 40, 50})
            Take(value);
        TakeAndShow(200, 50);

        QCOMPARE(shown->AveragedOver(), 4);
        // The last four whole frames are 20, 30, 40 and 50, with a mean of 35. The 10 has dropped
        // out, and the partial 200 did not count.
        QCOMPARE(ValuesOf(*shown), Flat(35));
        QCOMPARE(SeriesValues(), Flat(35));
        QCOMPARE(shown->Raw()[0], uint8_t(200));
        // Past a partial read, what the last frame shown left there.
        QCOMPARE(shown->Raw()[50], uint8_t(0));

        // A length of 0 turns averaging off and redraws at once from the raw frame, without
        // waiting for another one.
        shown->SetAverageLength(0);
        QCOMPARE(SeriesValues(), ValuesOf(*shown));
        QCOMPARE(shown->Values()[0], 200.0);
        TakeAndShow(60);
        QCOMPARE(SeriesValues(), Flat(60));
    }

    void freezeHoldsTheLineWhileThePanelsGoOn()
    {
        TakeAndShow(7);
        shown->SetFrozen(true);
        const QDateTime frozenAt = shown->Taken();
        // One shot mode with the caption at Stop gives the hand-over something to do besides
        // drawing: it must still set the caption to Start while the line is frozen.
        Form1->cb_mode->SetItemIndex(0);
        Form1->btn_start->setText("Stop");
        reader->FrameRate = 5;
        TakeAndShow(90);

        QCOMPARE(SeriesValues(), Flat(7));
        QCOMPARE(ValuesOf(*shown), Flat(7));
        QCOMPARE(shown->Taken(), frozenAt);
        QCOMPARE(Status(1), "FPS: 5");
        QCOMPARE(Form1->btn_start->text(), "Start");

        // The frame that arrived during the freeze was kept, so releasing it shows the 90, and its
        // frame rate, without a new hand-over.
        shown->SetFrozen(false);
        QCOMPARE(SeriesValues(), Flat(90));
        QCOMPARE(shown->FrameRate(), 5u);
    }

    void darkFrameIsTakenThenSubtracted()
    {
        shown->TakeDark();
        QVERIFY(shown->TakingDark());
        // Eight pairs of 5 and 15 make the 16 frames of a dark with a mean of 10. Subtracted from
        // 30 that leaves 20.
        for (int i = 0; i < 8; ++i) {
            Take(5);
            Take(15);
        }
        QVERIFY(!shown->HasDark()); // not until the hand-over
        Take(99); // past the 16 frames: left out
        TakeAndShow(30);
        QVERIFY(shown->HasDark());
        QVERIFY(!shown->TakingDark());
        QCOMPARE(ValuesOf(*shown), Flat(30)); // taken, not yet subtracted

        shown->SetSubtractDark(true);
        QVERIFY(shown->DarkSubtracted());
        QCOMPARE(SeriesValues(), Flat(20));
        // 4 less the dark of 10 would be -6; the shown value is held at 0, while Raw keeps the 4.
        TakeAndShow(4);
        QCOMPARE(ValuesOf(*shown), Flat(0));
        QCOMPARE(shown->Raw()[0], uint8_t(4));

        shown->ClearDark();
        QVERIFY(!shown->HasDark());
        QCOMPARE(SeriesValues(), Flat(4));
    }

    // With an average length of 64 the dark needs 64 frames instead of 16: after 62 and one more
    // it is still being taken, and the next completes it.
    void darkFrameTakesTheAverageLength()
    {
        shown->SetAverageLength(64);
        shown->TakeDark();
        for (int i = 0; i < 62; ++i)
            Take(10);
        TakeAndShow(10);
        QVERIFY(shown->TakingDark());
        TakeAndShow(10);
        QVERIFY(shown->HasDark());
    }

    // A new gain, offset or integration time restarts the average and marks the dark as taken with
    // other settings. A new mode only restarts the average, and a refused gain does neither.
    void changesStartTheAverageAgain_data()
    {
        QTest::addColumn<Change>("change");
        QTest::addColumn<bool>("restarts");
        QTest::addColumn<bool>("otherSettings");
        QTest::newRow("gain") << Change::Gain << true << true;
        QTest::newRow("offset") << Change::Offset << true << true;
        QTest::newRow("integration time") << Change::IntegrationTime << true << true;
        QTest::newRow("mode") << Change::Mode << true << false;
        QTest::newRow("a gain the camera refused") << Change::FailedGain << false << false;
    }
    void changesStartTheAverageAgain()
    {
        QFETCH(Change, change);
        QFETCH(bool, restarts);
        QFETCH(bool, otherSettings);
        shown->SetAverageLength(16);
        shown->TakeDark();
        // These 16 frames complete the dark and also fill the average, so a restart can be told
        // from an average that simply goes on.
        for (int i = 0; i < 16; ++i)
            Take(100);
        TakeAndShow(100);
        QVERIFY(shown->HasDark());

        switch (change) {
        case Change::FailedGain:
            fake::answer("ls_setgain", -5);
            [[fallthrough]];
        case Change::Gain:
            Form1->tb_gain->setValue(Form1->tb_gain->value() + 1);
            break;
        case Change::Offset:
            Form1->tb_offset->setValue(Form1->tb_offset->value() + 1);
            break;
        case Change::IntegrationTime:
            Form1->ed_exptime->setText("2000");
            // The handler is called directly, as setting the text of the edit does not send it.
            Form1->btn_exptimeClick();
            break;
        case Change::Mode:
            Form1->cb_mode->SetItemIndex(2);
            Form1->cb_modeChange();
            break;
        }
        TakeAndShow(50);
        QCOMPARE(shown->AveragedOver(), restarts ? 1 : 16);
        // Without a restart the mean is over fifteen frames of 100 and one of 50, 1550 / 16 =
        // 96.875; after one it is the 50 alone.
        QCOMPARE(shown->Values()[0], restarts ? 50.0 : (15 * 100 + 50) / 16.0);
        QCOMPARE(shown->DarkOfOtherSettings(), otherSettings);
    }

    // The real reader: its thread adds the frames, the GUI thread takes the
    // mean at the hand-over.
    void averagingRunsOnTheReaderThread()
    {
        shown->SetAverageLength(4);
        TThCamReader::SetTickSource(AlwaysDue);
        // Each value gets one wait answer, one read answer and one frame, so the reader thread
        // finds exactly six whole frames.
        for (uint8_t value : {10, 20, 30, 40, 50, 60}) {
            fake::answerOnce("ls_waitforpipecount", FrameLength);
            fake::answerOnce("ls_getpipe", FrameLength);
            fake::frameOnce(std::vector<uint8_t>(FrameLength, value));
        }
        Form1->StartReader();
        // The seventh wait shows that the thread has finished with the sixth frame and come round
        // again. The result is kept and checked only after StopReader, so that a timeout does not
        // leave the thread running.
        const bool passed = QTest::qWaitFor([] { return fake::count("ls_waitforpipecount") >= 7; }, 10000);
        Form1->StopReader();
        QVERIFY(passed);
        QCOMPARE(shown->AveragedOver(), 4);
        // The mean of the last four frames, 30, 40, 50 and 60.
        QCOMPARE(ValuesOf(*shown), Flat(45));
        QCOMPARE(SeriesValues(), Flat(45));
    }

    // Closing drops the dark and also switches subtraction off, and the line is redrawn at once:
    // 30 - 10 = 20 goes back to 30.
    void closingTheCameraClearsTheDark()
    {
        shown->TakeDark();
        for (int i = 0; i < 16; ++i)
            Take(10);
        TakeAndShow(30);
        shown->SetSubtractDark(true);
        QCOMPARE(SeriesValues(), Flat(20));

        Form1->CloseDevice();

        QVERIFY(!shown->HasDark());
        QVERIFY(!shown->SubtractingDark());
        QCOMPARE(SeriesValues(), Flat(30));
    }
};

QTEST_MAIN(TestShownFrame)
#include "test_shownframe.moc"
