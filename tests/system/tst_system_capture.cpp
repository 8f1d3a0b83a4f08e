// The scan window and recording as the program runs them on the stand-in's
// test pattern: every line reaches the picture, the camera's close, an
// unplugged camera and the window's close each end a recording the way the
// user expects, and nothing of it runs while neither is in use.
#include "capture/capturetools.h"
#include "recordingcheck.h"
#include "capture/scanwindow.h"
#include "systemtest.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QPointer>
#include <QTemporaryDir>

#include <algorithm>
#include <optional>
#include <thread>

namespace {

CaptureTools *Capture()
{
    return Form1->Chart1->findChild<CaptureTools *>();
}

void StreamFastest()
{
    STEP(EnumerateAndStart());
    Form1->ed_exptime->setText("100");
    QTest::mouseClick(Form1->btn_exptime, Qt::LeftButton);
    STEP(ExpectFrames(2));
}

QAction *Action(const QString &text)
{
    for (QAction *action : Capture()->Actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

// Shown, as the menu shows it. Under ThreadSanitizer it is hidden again
// before it paints, as the main window stays unpainted there (windows.h).
ScanWindow *OpenScan()
{
    Action("Show scan")->trigger();
#if defined(__SANITIZE_THREAD__)
    Capture()->Scan()->hide();
#endif
    return Capture()->Scan();
}

// Serves hand-overs until the recording has this many lines.
bool RecordedAtLeast(uint64_t lines)
{
    return QTest::qWaitFor([lines] { return Capture()->Recording() && Capture()->Recording()->Recorded() >= lines; },
                           PatienceMs);
}

// The number of the newest line in the scan's picture.
uint32_t NewestLine(const ScanWindow *scan)
{
    const QImage picture = scan->Image()->Picture();
    return picture.isNull() ? 0 : vxsim::pattern_line_number(picture.constScanLine(0)).value_or(0);
}

// The picture's rows, newest first, numbered down from the newest without a gap.
void ExpectPictureDescending(const QImage &picture)
{
    QCOMPARE(picture.width(), FrameLength);
    const QImage grey = picture.convertToFormat(QImage::Format_Grayscale8);
    const auto newest = vxsim::pattern_line_number(grey.constScanLine(0));
    QVERIFY(newest);
    for (int row = 0; row < grey.height(); ++row)
        if (vxsim::pattern_line_number(grey.constScanLine(row)) != std::optional<uint32_t>(*newest - uint32_t(row)))
            QFAIL(qPrintable(QString("row %1 does not follow on").arg(row)));
}

} // namespace

class SystemCapture : public QObject
{
    Q_OBJECT

    PatternProgram m_program;

private slots:
    void init() { m_program.Start(); }
    void cleanup() { m_program.End(); }

    void notInUseNothingRuns();
    void scanShowsEveryLine_data();
    void scanShowsEveryLine();
    void guiStallLosesNothing();
    void backlogNearlyFullWarns();
    void scanSavesItsPicture();
    void endings_data();
    void endings();
    void recordingCountShown();
};

void SystemCapture::notInUseNothingRuns()
{
    STEP(StreamFastest());
    QVERIFY(Capture());
    QVERIFY(!ReaderTaps.IsAttached(FrameTaps::Lines));
    QVERIFY(!Capture()->Scan());
    QVERIFY(Form1->Chart1->findChildren<QLabel *>(Qt::FindDirectChildrenOnly).isEmpty());
    QVERIFY(!Action("Stop recording")->isEnabled());

    // Used and put away again: the tap goes with the last user.
    OpenScan();
    QVERIFY(ReaderTaps.IsAttached(FrameTaps::Lines));
    Capture()->Scan()->close();
    QVERIFY(QTest::qWaitFor([] { return !Capture()->Scan(); }, PatienceMs));
    QVERIFY(!ReaderTaps.IsAttached(FrameTaps::Lines));
}

void SystemCapture::scanShowsEveryLine_data()
{
    QTest::addColumn<int>("history");
    QTest::newRow("1 000 lines") << 1000;
    QTest::newRow("10 000 lines") << 10000;
}

void SystemCapture::scanShowsEveryLine()
{
    QFETCH(int, history);
    STEP(StreamFastest());
    ScanWindow *scan = OpenScan();
    QVERIFY(scan);
    QComboBox *choice = scan->findChild<QComboBox *>();
    choice->setCurrentIndex(choice->findData(history));
    QCOMPARE(scan->Image()->History(), history);
    QCOMPARE(scan->windowTitle(), "Scan");
    QVERIFY(!scan->isModal());
    // The history fills, and wraps round until none of the first lines
    // that filled it is left.
    QVERIFY(QTest::qWaitFor([scan] { return scan->Image()->Held() == scan->Image()->History(); }, PatienceMs));
    const uint32_t filled = NewestLine(scan);
    QVERIFY(QTest::qWaitFor([&] { return NewestLine(scan) >= filled + uint32_t(history); }, PatienceMs));
    STEP(ExpectPictureDescending(scan->Image()->Picture()));
    QCOMPARE(scan->Lost(), 0u);

    // Frozen, the picture stands while the lines go on.
    scan->findChild<QCheckBox *>()->setChecked(true);
    const QImage frozen = scan->Image()->Picture();
    STEP(ExpectFrames(3));
    QCOMPARE(scan->Image()->Picture(), frozen);

    // Closing the main window closes the scan window.
    QPointer<ScanWindow> watched(scan);
    Form1->close();
    QVERIFY(QTest::qWaitFor([&] { return !watched || !watched->isVisible(); }, PatienceMs));
}

// The GUI thread stalls, with the reader waiting in its hand-over, while
// the camera brings nine tenths of what the library's pipe holds: the pipe
// keeps the lines meanwhile, and neither the scan window nor the recording
// loses one. Both clocks stand still but where the test moves them.
void SystemCapture::guiStallLosesNothing()
{
    STEP(m_program.RestartOnManualClocks());
    ScanWindow *scan = OpenScan();
    QTemporaryDir dir;
    const QString path = dir.filePath("lines.raw");
    QCOMPARE(Capture()->StartRecording(path, {}), QString());
    vxsim_await_waiters(1);

    QVERIFY(tickgate::MakeHandoverPending());
    // Nothing serves the hand-over while the camera goes on.
    const uint64_t produced = vxsim_read_counters().produced;
    vxsim_advance_clock(900ms);
    const vxsim_counters stalled = vxsim_read_counters();
    QVERIFY2(stalled.produced - produced > 8000, qPrintable(QString::number(stalled.produced - produced)));
    QCOMPARE(stalled.dropped, 0u);

    // Served, the reader takes what waits in the pipe; the next hand-over
    // brings it to the scan window.
    STEP(ExpectReaderWaiting());
    QVERIFY(tickgate::MakeHandoverPending());
    QSignalSpy ended(Capture(), &CaptureTools::RecordingEnded);
    QVERIFY(QTest::qWaitFor([scan, &stalled] { return uint64_t(scan->Image()->Held()) >= stalled.produced; }, PatienceMs));
    Capture()->StopRecording();
    QVERIFY(ended.wait(PatienceMs));
    const auto result = ended.at(0).at(0).value<RecordingResult>();
    QCOMPARE(result.lost, 0u);
    QCOMPARE(result.recorded, result.taken);
    QVERIFY(result.recorded >= stalled.produced);
    QCOMPARE(scan->Lost(), 0u);
    QCOMPARE(vxsim_read_counters().dropped, 0u);
    const ReadBack back = ReadRaw(path);
    STEP(ExpectUnbrokenPattern(back, result.recorded));
}

void SystemCapture::backlogNearlyFullWarns()
{
    LineBuffer buffer;
    ScanWindow scan(buffer, nullptr);
    const auto warning = [&scan] {
        for (QLabel *label : scan.findChildren<QLabel *>())
            if (label->text().contains("nearly full"))
                return label;
        return static_cast<QLabel *>(nullptr);
    };
    scan.TakeLines(LibBufferSize / 2, LibBufferSize);
    QVERIFY(!warning() || !warning()->isVisibleTo(&scan));
    scan.TakeLines(LibBufferSize * 9 / 10, LibBufferSize);
    QVERIFY(warning() && warning()->isVisibleTo(&scan));
    scan.TakeLines(0, LibBufferSize);
    QVERIFY(!warning()->isVisibleTo(&scan));
}

void SystemCapture::scanSavesItsPicture()
{
    STEP(StreamFastest());
    ScanWindow *scan = OpenScan();
    QVERIFY(QTest::qWaitFor([scan] { return scan->Image()->Held() > 3000; }, PatienceMs));
    scan->findChild<QCheckBox *>()->setChecked(true);
    QTemporaryDir dir;
    const QString path = dir.filePath("scan.png");
    QCOMPARE(scan->SavePicture(path), QString());
    const QImage saved(path);
    QCOMPARE(saved.height(), scan->Image()->Held());
    STEP(ExpectPictureDescending(saved));
}

void SystemCapture::endings_data()
{
    QTest::addColumn<QString>("ending");
    QTest::addColumn<QString>("shown"); // the end of the chart's text
    QTest::newRow("the user stops it") << "stop" << "lost";
    QTest::newRow("the camera is closed") << "close" << "lost (the camera was closed)";
    QTest::newRow("the cameras are listed again") << "enumerate" << "lost (the camera was closed)";
    QTest::newRow("the camera is unplugged, then the user stops it") << "unplug" << "lost";
    QTest::newRow("the window is closed") << "window" << "";
}

void SystemCapture::endings()
{
    QFETCH(QString, ending);
    QFETCH(QString, shown);
    STEP(StreamFastest());
    QTemporaryDir dir;
    const QString path = dir.filePath("lines.raw");
    QCOMPARE(Capture()->StartRecording(path, {}), QString());
    QVERIFY(!Action("Record lines…")->isEnabled());
    QVERIFY(RecordedAtLeast(3000));
    QSignalSpy ended(Capture(), &CaptureTools::RecordingEnded);

    if (ending == "stop") {
        Action("Stop recording")->trigger();
    } else if (ending == "close") {
        QTest::mouseClick(Form1->btn_open, Qt::LeftButton);
    } else if (ending == "enumerate") {
        QTest::mouseClick(Form1->btn_enum, Qt::LeftButton);
    } else if (ending == "unplug") {
        QVERIFY(vxsim_unplug(0));
        // Silent, not ended: the recording waits for lines that do not come,
        // while the reader waits in the library.
        STEP(ExpectReaderWaiting());
        STEP(ExpectResponsive());
        QVERIFY(Capture()->Recording() && Capture()->Recording()->Running());
        QVERIFY(ended.isEmpty());
        Action("Stop recording")->trigger();
    }
    if (ending == "window") {
        Form1->close();
        QVERIFY(!Capture()->Recording()); // ended before the window went
    } else {
        QVERIFY(ended.wait(PatienceMs));
        const auto result = ended.at(0).at(0).value<RecordingResult>();
        QCOMPARE(result.ending, RecordingResult::Stopped);
        QCOMPARE(result.lost, 0u);
        QCOMPARE(result.taken, result.recorded);
        QVERIFY2(Capture()->RecordingText().endsWith(shown), qPrintable(Capture()->RecordingText()));
        QVERIFY(Capture()->RecordingText().startsWith("Recorded "));
    }
    const ReadBack back = ReadRaw(path);
    STEP(ExpectUnbrokenPattern(back, back.lines.size()));
    QVERIFY(back.lines.size() >= 3000);
    // The text beside it was brought up to date at the end.
    QVERIFY2(back.comments.contains(QString("lines: %1").arg(back.lines.size())), qPrintable(back.comments.join('\n')));
    QVERIFY(back.comments.filter(QRegularExpression("^started: \\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}[+-]\\d\\d:\\d\\d$")).size() == 1);
    // The camera as the program last saw it, the settings as the camera last
    // gave or took them: no question to the camera when a recording starts.
    for (const char *fact : {"camera: Line Camera 7406", "integration time: 100 us", "mode: Free Running"})
        QVERIFY2(back.comments.contains(fact), qPrintable(fact + QString(" in\n") + back.comments.join('\n')));
    QVERIFY(back.comments.filter(QRegularExpression("^serial: LC7406-\\d+$")).size() == 1);
}

void SystemCapture::recordingCountShown()
{
    STEP(StreamFastest());
    OpenScan();
    QTemporaryDir dir;
    QCOMPARE(Capture()->StartRecording(dir.filePath("lines.csv"), {}), QString());
    QVERIFY(RecordedAtLeast(2000));
    // Shown at the next hand-over.
    QVERIFY(QTest::qWaitFor([] { return Capture()->RecordingText().startsWith("Recording: ") && Capture()->RecordingText() != "Recording: 0 lines"; }, PatienceMs));
    QLabel *onChart = nullptr;
    for (QLabel *label : Form1->Chart1->findChildren<QLabel *>(Qt::FindDirectChildrenOnly))
        onChart = label;
    QVERIFY(onChart);
    QCOMPARE(onChart->text(), Capture()->RecordingText());
    const QList<QLabel *> inScan = Capture()->Scan()->findChildren<QLabel *>();
    QVERIFY(std::any_of(inScan.begin(), inScan.end(), [](QLabel *l) { return l->text() == Capture()->RecordingText(); }));
    QCOMPARE(Capture()->StartRecording(dir.filePath("second.csv"), {}), "A recording is already running.");
    Capture()->StopRecording();
    QVERIFY(QTest::qWaitFor([] { return !Capture()->Recording(); }, PatienceMs));
    QVERIFY(Capture()->RecordingText().startsWith("Recorded "));
    QCOMPARE(onChart->text(), Capture()->RecordingText());
}

QTEST_MAIN(SystemCapture)
#include "tst_system_capture.moc"
