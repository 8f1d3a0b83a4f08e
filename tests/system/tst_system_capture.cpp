// The scan window and recording as the program runs them on the stand-in's
// test pattern: every line reaches the picture, the camera's close, an
// unplugged camera and the window's close each end a recording the way the
// user expects, and nothing of it runs while neither is in use.
#include "capture/capturetools.h"
#include "capture/grabwindow.h"
#include "capture/imageaxesview.h"
#include "chart/framefile.h"
#include "core/texts.h"
#include "chart/frametools.h"
#include "chart/shownframe.h"
#include "recordingcheck.h"
#include "capture/scanwindow.h"
#include "core/seencamera.h"
#include "systemtest.h"
#include "answerbox.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QInputDialog>
#include <QTimer>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTemporaryDir>

#include <zmq.hpp>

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

// "Grab image" from the chart's menu, and then its window's "Grab again"
// with the lines asked for.
GrabWindow *Grab(int lines)
{
    Action("Grab image")->trigger();
    GrabWindow *grab = Capture()->Grab();
    if (!grab)
        return nullptr;
#if defined(__SANITIZE_THREAD__)
    grab->hide();
#endif
    grab->findChild<QSpinBox *>()->setValue(lines);
    for (QPushButton *button : grab->findChildren<QPushButton *>())
        if (button->text() == "Grab again")
            button->click();
    return grab;
}

// The lines of an image, as a recording's are read back.
ReadBack ImageLines(const QImage &image)
{
    ReadBack back;
    for (int row = 0; row < image.height(); ++row) {
        back.lines.emplace_back(image.constScanLine(row), image.constScanLine(row) + LineBytes);
        back.numbers.push_back(uint64_t(row));
    }
    return back;
}

// The number of the line the chart shows.
uint32_t ShownLine()
{
    uint8_t line[LineBytes];
    const QList<QPointF> points = ShownPoints();
    for (std::size_t p = 0; p < LineBytes; ++p)
        line[p] = uint8_t(points.value(int(p)).y());
    return vxsim::pattern_line_number(line).value_or(0);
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
    void publishesUntilTheCameraCloses();
    void calibrationInUseGoesBesideTheRecording();
    void grabTakesTheNextLines_data();
    void grabTakesTheNextLines();
    void grabWaitsForTriggers();
    void silenceIsToldWhileTheCameraShouldStream();
};

// Streaming in Free Running, an unplugged camera is told after 2 s on the
// chart; a camera the user stopped, or closed, is no silence.
void SystemCapture::silenceIsToldWhileTheCameraShouldStream()
{
    STEP(EnumerateAndStart());
    STEP(ExpectFrames(2));
    QCOMPARE(Form1->cb_mode->currentText(), "Free Running");
    QTest::qWait(2500);
    QCOMPARE(Capture()->SilenceText(), QString());

    QTest::mouseClick(Form1->btn_start, Qt::LeftButton);
    QCOMPARE(Form1->btn_start->text(), "Start");
    QTest::qWait(2500);
    QCOMPARE(Capture()->SilenceText(), QString());

    QTest::mouseClick(Form1->btn_start, Qt::LeftButton);
    STEP(ExpectFrames(2));
    QVERIFY(vxsim_unplug(0));
    QVERIFY(QTest::qWaitFor([] { return Capture()->SilenceText() == "no lines for 2 s"; }, 4000));
    const QLabel *note = Form1->Chart1->findChild<QLabel *>("captureNote");
    QVERIFY(note && note->isVisible());
    QCOMPARE(note->text(), "no lines for 2 s");
    QVERIFY(QTest::qWaitFor([] { return Capture()->SilenceText() == "no lines for 3 s"; }, 2000));

    QTest::mouseClick(Form1->btn_open, Qt::LeftButton);
    QCOMPARE(Capture()->SilenceText(), QString());
    QVERIFY(!note->isVisible());
}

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
    QTest::newRow("its line limit") << "limit" << "lost (limit reached)";
}

void SystemCapture::endings()
{
    QFETCH(QString, ending);
    QFETCH(QString, shown);
    STEP(StreamFastest());
    QTemporaryDir dir;
    const QString path = dir.filePath("lines.raw");
    QSignalSpy ended(Capture(), &CaptureTools::RecordingEnded);
    const Recorder::Limits limits = ending == "limit" ? Recorder::Limits{.lines = 5000} : Recorder::Limits{};
    QCOMPARE(Capture()->StartRecording(path, limits), QString());
    QVERIFY(!Action("Record lines…")->isEnabled());
    if (ending != "limit")
        QVERIFY(RecordedAtLeast(3000));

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
        AnswerBoxes answer("Stop and close");
        Form1->close();
        QCOMPARE(answer.asked.size(), 1);
        QVERIFY(!Capture()->Recording()); // ended before the window went
    } else {
        QVERIFY(ended.wait(PatienceMs));
        const auto result = ended.at(0).at(0).value<RecordingResult>();
        QCOMPARE(result.ending, ending == "limit" ? RecordingResult::LimitReached : RecordingResult::Stopped);
        QCOMPARE(result.lost, 0u);
        QCOMPARE(result.taken, result.recorded);
        if (ending == "limit")
            QCOMPARE(result.recorded, 5000u);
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

// Nothing goes out unless asked: the address offered is this machine's own.
// Once started the lines flow, and they stop with the camera.
void SystemCapture::publishesUntilTheCameraCloses()
{
    STEP(StreamFastest());
    QString offered;
    QTimer::singleShot(0, [&offered] {
        auto *dialog = qobject_cast<QInputDialog *>(QApplication::activeModalWidget());
        if (dialog) {
            offered = dialog->textValue();
            dialog->reject();
        }
    });
    Action("Publish lines…")->trigger();
    QCOMPARE(offered, "tcp://127.0.0.1:5556");
    QVERIFY(!Capture()->Publishing());

    QCOMPARE(Capture()->StartPublishing("tcp://127.0.0.1:*"), QString());
    QVERIFY(ReaderTaps.IsAttached(FrameTaps::Lines));
    const QString endpoint = Capture()->Publishing()->Endpoint();
    QVERIFY(!Action("Publish lines…")->isEnabled());
    QCOMPARE(Action("Stop publishing on " + endpoint)->isEnabled(), true);
    zmq::context_t context;
    zmq::socket_t subscriber(context, zmq::socket_type::sub);
    subscriber.set(zmq::sockopt::subscribe, "");
    subscriber.connect(endpoint.toStdString());
    zmq::message_t message;
    QVERIFY(QTest::qWaitFor([&] { return subscriber.recv(message, zmq::recv_flags::dontwait).has_value(); }, PatienceMs));
    const auto *bytes = static_cast<const uint8_t *>(message.data());
    QVERIFY(message.size() > 56 + 8 + FrameLength);
    QVERIFY(vxsim::pattern_line_number(bytes + message.size() - FrameLength));
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(bytes + 24)), SeenCamera.Current.Camera.Serial.toUtf8());

    QTest::mouseClick(Form1->btn_open, Qt::LeftButton);
    QVERIFY(!Capture()->Publishing());
    QVERIFY(!ReaderTaps.IsAttached(FrameTaps::Lines));
    QVERIFY(Action("Publish lines…")->isEnabled());
    QVERIFY(!Action("Stop publishing")->isEnabled());
}

// The lines stay raw; the calibration that corrects them is named in the
// recording's facts and written beside it.
void SystemCapture::calibrationInUseGoesBesideTheRecording()
{
    STEP(StreamFastest());
    QTemporaryDir dir;
    CalibrationFacts calibration;
    calibration.settings = SeenCamera.Current;
    FlatFrame flat;
    flat.mean.fill(120);
    calibration.flat = flat.mean;
    calibration.dark.fill(8);
    calibration.gains = JudgeFlat(flat, calibration.dark).gains;
    QFile saved(dir.filePath("saved.csv"));
    QVERIFY(saved.open(QIODevice::WriteOnly));
    saved.write(CalibrationCsv(calibration));
    saved.close();
    FrameTools *tools = FrameToolsOf(Form1->Chart1);
    tools->LoadCalibrationFrom(saved.fileName());
    QVERIFY(tools->Shown().FlatFielding());

    QCOMPARE(Capture()->StartRecording(dir.filePath("lines.csv"), {}), QString());
    QVERIFY(RecordedAtLeast(100));
    QSignalSpy ended(Capture(), &CaptureTools::RecordingEnded);
    Capture()->StopRecording();
    QVERIFY(ended.wait(PatienceMs));
    // The camera's own lines, whole: the pattern would not survive a correction.
    STEP(ExpectUnbrokenPattern(ReadCsv(dir.filePath("lines.csv")), ended.at(0).at(0).value<RecordingResult>().recorded));
    QFile recording(dir.filePath("lines.csv"));
    QVERIFY(recording.open(QIODevice::ReadOnly));
    QVERIFY(recording.readAll().contains("\n# calibration: lines.calibration.csv\n"));
    QFile beside(dir.filePath("lines.calibration.csv"));
    QVERIFY(beside.open(QIODevice::ReadOnly));
    QString why;
    const std::optional<CalibrationFacts> read = ReadCalibrationCsv(beside.readAll(), why);
    QVERIFY2(read, qPrintable(why));
    QCOMPARE(read->gains, calibration.gains);
}

void SystemCapture::grabTakesTheNextLines_data()
{
    QTest::addColumn<int>("lines");
    QTest::newRow("the fewest") << 100;
    QTest::newRow("the most") << 16000;
}

// Streaming, the image is exactly the next N lines, and the line tap goes
// once it has them; saved as TIFF and PNG, they read back whole.
void SystemCapture::grabTakesTheNextLines()
{
    QFETCH(int, lines);
    STEP(StreamFastest());
    QCOMPARE(Action("Grab image")->shortcut(), QKeySequence(Qt::Key_G));
    const uint32_t shown = ShownLine();
    GrabWindow *grab = Grab(lines);
    QVERIFY(grab);
    QVERIFY(ReaderTaps.IsAttached(FrameTaps::Lines));
    QSignalSpy grabbed(grab, &GrabWindow::Grabbed);
    QVERIFY(grabbed.wait(PatienceMs));
    QCOMPARE(grab->Image().height(), lines);
    QCOMPARE(grab->StatusText(), GroupedCount(uint64_t(lines)) + " lines");
    STEP(ExpectUnbrokenPattern(ImageLines(grab->Image()), std::size_t(lines)));
    QVERIFY(vxsim::pattern_line_number(grab->Image().constScanLine(0)).value_or(0) > shown);
    QVERIFY(!ReaderTaps.IsAttached(FrameTaps::Lines));
    QCOMPARE(grab->View()->Image(), grab->Image());

    QTemporaryDir dir;
    QCOMPARE(grab->SaveImage(dir.filePath("image.tiff")), QString());
    QList<int> heights;
    const ReadBack tiff = ReadTiffPages(dir.filePath("image.tiff"), &heights);
    QCOMPARE(heights, QList<int>{lines});
    QCOMPARE(tiff.comments.filter(QRegularExpression("^camera: .+")).size(), 1);
    STEP(ExpectUnbrokenPattern(tiff, std::size_t(lines)));
    QCOMPARE(grab->SaveImage(dir.filePath("image.png")), QString());
    const QImage png = QImage(dir.filePath("image.png")).convertToFormat(QImage::Format_Grayscale8);
    QCOMPARE(png, grab->Image());
}

// With an external trigger the grab waits for its lines and says how many
// have come; the stand-in's clock moves only where the test moves it.
void SystemCapture::grabWaitsForTriggers()
{
    STEP(m_program.RestartOnManualClocks());
    Form1->cb_mode->setFocus();
    while (Form1->cb_mode->currentText() != "Ext. Trigger" && Form1->cb_mode->currentIndex() > 0)
        QTest::keyClick(Form1->cb_mode, Qt::Key_Up);
    QCOMPARE(Form1->cb_mode->currentText(), QString("Ext. Trigger"));
    // What free running left in the pipe is read before the grab.
    vxsim_advance_clock(std::chrono::milliseconds(1));
    STEP(ExpectReaderWaiting());
    const uint64_t before = vxsim_read_counters().produced;
    GrabWindow *grab = Grab(100);
    QVERIFY(grab);
    QCOMPARE(grab->StatusText(), "Waiting for lines: 0 of 100 have come");

    vxsim_advance_clock(std::chrono::seconds(1));
    const uint64_t come = vxsim_read_counters().produced - before;
    QVERIFY2(come >= 20 && come <= 30, qPrintable(QString::number(come))); // 25 triggers a second
    const QString waiting = QString("Waiting for lines: %1 of 100 have come").arg(come);
    QVERIFY2(QTest::qWaitFor([&] { return grab->StatusText() == waiting; }, PatienceMs), qPrintable(grab->StatusText()));
    QVERIFY(grab->Grabbing());

    QSignalSpy grabbed(grab, &GrabWindow::Grabbed);
    vxsim_advance_clock(std::chrono::seconds(4));
    QVERIFY(grabbed.wait(PatienceMs));
    QCOMPARE(grab->StatusText(), "100 lines");
    STEP(ExpectUnbrokenPattern(ImageLines(grab->Image()), 100));
}

QTEST_MAIN(SystemCapture)
#include "tst_system_capture.moc"
