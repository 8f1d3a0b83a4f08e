// The scan window and recording as the program runs them on the stand-in's
// test pattern: every line reaches the picture, the camera's close, an
// unplugged camera and the window's close each end a recording the way the
// user expects, and nothing of it runs while neither is in use.
#include "capture/capturetools.h"
#include "capture/grabwindow.h"
#include "capture/imageaxesview.h"
#include "chart/flatfield.h"
#include "chart/framefile.h"
#include "core/texts.h"
#include "chart/frametools.h"
#include "chart/shownframe.h"
#include "recordingcheck.h"
#include "capture/scanwindow.h"
#include "core/seencamera.h"
#include "systemtest.h"
#include "answerbox.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QInputDialog>
#include <QTimer>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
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

// Both clocks stand still but where the test moves them: the scan window
// open, a raw recording running into path, and the reader waiting in the
// library.
void RecordOnManualClocks(PatternProgram &program, const QString &path)
{
    STEP(program.RestartOnManualClocks());
    OpenScan();
    QCOMPARE(Capture()->StartRecording(path, {}), QString());
    vxsim_await_waiters(1);
}

QCheckBox *Freeze(const ScanWindow *scan)
{
    for (QCheckBox *box : scan->findChildren<QCheckBox *>())
        if (box->text() == "Freeze")
            return box;
    return nullptr;
}

// The scan window's warning that the library's pipe is nearly full, shown.
bool WarnsNearlyFull(const ScanWindow &scan)
{
    const QList<QLabel *> labels = scan.findChildren<QLabel *>();
    return std::any_of(labels.begin(), labels.end(),
                       [&scan](QLabel *label) { return label->text().contains("nearly full") && label->isVisibleTo(&scan); });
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

    QTemporaryDir m_settings;

private slots:
    // The scan window's choices go to settings of this run's own, begun
    // afresh by each test.
    void initTestCase()
    {
        QVERIFY(m_settings.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settings.path());
    }
    void init()
    {
        QSettings(QCoreApplication::applicationName(), "scan").clear();
        m_program.Start();
    }
    void cleanup() { m_program.End(); }

    void notInUseNothingRuns();
    void scanShowsEveryLine_data();
    void scanShowsEveryLine();
    void guiStallLosesNothing();
    void overfilledPipeIsTold();
    void pausedLinesAreShown();
    void scanWithinReach();
    void scrolledBackHoldsStill();
    void readoutUnderTheMouse();
    void pipeRanFullIsTold();
    void flatFieldOnRequest();
    void levels();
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
    // Told from 2 s on (the exact seconds are the rule's, tested by hand),
    // and counting on.
    const auto silence = [] { return Capture()->SilenceText(); };
    QVERIFY(QTest::qWaitFor([&] { return silence().startsWith("no lines for "); }, PatienceMs));
    const QString told = silence();
    QVERIFY2(told == "no lines for 2 s" || told == "no lines for 3 s", qPrintable(told));
    const QLabel *note = Form1->Chart1->findChild<QLabel *>("captureNote");
    QVERIFY(note && note->isVisibleTo(Form1->Chart1));
    QCOMPARE(note->text(), told);
    QVERIFY(QTest::qWaitFor([&] { return silence().startsWith("no lines for ") && silence() != told; }, PatienceMs));

    QTest::mouseClick(Form1->btn_open, Qt::LeftButton);
    QCOMPARE(Capture()->SilenceText(), QString());
    QVERIFY(!note->isVisibleTo(Form1->Chart1));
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
    Freeze(scan)->setChecked(true);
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
    QTemporaryDir dir;
    const QString path = dir.filePath("lines.raw");
    STEP(RecordOnManualClocks(m_program, path));
    ScanWindow *scan = Capture()->Scan();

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

// The GUI thread stalls while the camera brings more than the library's
// pipe holds, and the next hand-over comes as the reader takes the first
// line of the full pipe: the scan window, the chart's count and the
// recording's end facts tell that it ran full, once.
void SystemCapture::overfilledPipeIsTold()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("lines.raw");
    STEP(RecordOnManualClocks(m_program, path));
    ScanWindow *scan = Capture()->Scan();

    QVERIFY(tickgate::MakeHandoverPending());
    vxsim_advance_clock(1500ms);
    QVERIFY(vxsim_read_counters().dropped > 0);
    tickgate::MakeDue();
    STEP(ExpectReaderWaiting());
    QCOMPARE(scan->PipeRanFull(), 1u);
    const QString told = PipeRanFullText(1);
    QVERIFY2(Capture()->RecordingText().endsWith("; " + told), qPrintable(Capture()->RecordingText()));

    QSignalSpy ended(Capture(), &CaptureTools::RecordingEnded);
    Capture()->StopRecording();
    QVERIFY(ended.wait(PatienceMs));
    QCOMPARE(ended.at(0).at(0).value<RecordingResult>().pipeRanFull, 1u);
    const QStringList facts = ReadRaw(path).comments;
    QVERIFY2(facts.contains("camera library: " + told), qPrintable(facts.join('\n')));
}

// Lines that pause, as with an external trigger, bring no hand-over: the
// scan window and the chart's count take them all the same. The reader's
// clock stands still, so no hand-over comes at all.
void SystemCapture::pausedLinesAreShown()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("lines.raw");
    STEP(RecordOnManualClocks(m_program, path));
    ScanWindow *scan = Capture()->Scan();
    vxsim_advance_clock(30ms);
    STEP(ExpectReaderWaiting());
    const uint64_t produced = vxsim_read_counters().produced;
    QVERIFY2(produced >= 250, qPrintable(QString::number(produced)));
    QVERIFY2(QTest::qWaitFor([&] { return uint64_t(scan->Image()->Held()) == produced; }, PatienceMs),
             qPrintable(QString("%1 of %2").arg(scan->Image()->Held()).arg(produced)));
    const QString counted = "Recording: " + GroupedCount(produced) + " lines";
    QVERIFY2(QTest::qWaitFor([&] { return Capture()->RecordingText() == counted; }, PatienceMs),
             qPrintable(Capture()->RecordingText()));
    STEP(ExpectPictureDescending(scan->Image()->Picture()));
    QCOMPARE(vxsim::pattern_line_number(scan->Image()->Picture().constScanLine(0)), std::optional<uint32_t>(produced - 1));

    // A pipe nearly full at the last hand-over is not filling once the
    // lines pause: the warnings go.
    const RawFrame frame{};
    ReaderTaps.AtHandover({frame.data(), uint32_t(frame.size()), 0, LibBufferSize * 9 / 10, LibBufferSize, LinePixels});
    QVERIFY(Capture()->RecordingText().contains("nearly full"));
    QVERIFY(WarnsNearlyFull(*scan));
    QVERIFY2(QTest::qWaitFor([&] { return !Capture()->RecordingText().contains("nearly full"); }, PatienceMs),
             qPrintable(Capture()->RecordingText()));
    QVERIFY(!WarnsNearlyFull(*scan));
    QCOMPARE(Capture()->RecordingText(), counted);
}

// Stop recording in the window, Esc to close it, every control reached by
// Tab, and its choices back when it is opened again.
void SystemCapture::scanWithinReach()
{
    STEP(StreamFastest());
    ScanWindow *scan = OpenScan();
    const auto button = [scan](const QString &text) {
        for (QPushButton *b : scan->findChildren<QPushButton *>())
            if (b->text() == text)
                return b;
        return static_cast<QPushButton *>(nullptr);
    };
    QVERIFY(button("Stop recording") && !button("Stop recording")->isEnabled());
    QTemporaryDir dir;
    QSignalSpy ended(Capture(), &CaptureTools::RecordingEnded);
    QCOMPARE(Capture()->StartRecording(dir.filePath("lines.raw"), {}), QString());
    QVERIFY(button("Stop recording")->isEnabled());
    button("Stop recording")->click();
    QVERIFY(ended.wait(PatienceMs));
    QVERIFY(!button("Stop recording")->isEnabled());

    // Tab goes through every control in the order they are seen, the
    // scroll bar among them.
    QScrollBar *scroll = scan->findChild<QScrollBar *>();
    QVERIFY(scroll->focusPolicy() & Qt::TabFocus);
    const auto name = [scroll](QWidget *w) -> QString {
        if (auto *box = qobject_cast<QComboBox *>(w))
            return box->currentText();
        if (auto *spin = qobject_cast<QSpinBox *>(w))
            return spin->prefix().trimmed();
        if (auto *button = qobject_cast<QAbstractButton *>(w))
            return button->text();
        return w == scroll ? "scroll bar" : QString();
    };
    QStringList order;
    QWidget *first = scan->findChild<QComboBox *>();
    QWidget *at = first;
    do {
        if (const QString n = name(at); !n.isEmpty())
            order << n;
        at = at->nextInFocusChain();
    } while (at != first);
    QCOMPARE(order, (QStringList{GroupedCount(10000) + " lines", "1 line a row", "Grey", "black", "white", "Auto", "Flat field",
                                 "scroll bar", "Freeze", "Stop recording", "Save as PNG…", "Close"}));

    QComboBox *history = scan->findChildren<QComboBox *>().at(0);
    history->setCurrentIndex(history->findData(1000));
    QComboBox *rows = scan->findChildren<QComboBox *>().at(1);
    rows->setCurrentIndex(rows->findText("max of 10"));
    QSpinBox *black = scan->findChildren<QSpinBox *>().at(0);
    black->setValue(20);
    QCOMPARE(scan->Image()->Step(), 10);
    QCOMPARE(scan->Image()->Combining(), ScanImage::Max);
    QCOMPARE(scan->View()->Black(), 20);

    QPointer<ScanWindow> closing(scan);
    QTest::keyClick(scan, Qt::Key_Escape);
    QVERIFY(QTest::qWaitFor([&] { return !closing; }, PatienceMs));
    scan = OpenScan();
    QCOMPARE(scan->Image()->History(), 1000);
    QCOMPARE(scan->Image()->Step(), 10);
    QCOMPARE(scan->Image()->Combining(), ScanImage::Max);
    QCOMPARE(scan->View()->Black(), 20);
}

namespace {

// Offers lines to the window's ring as the reader would, and hands them
// over: taken 10 ms apart.
void Feed(LineBuffer &buffer, ScanWindow &scan, int lines, uint64_t &micros, uint8_t value = 0)
{
    uint8_t line[LineBytes];
    for (int done = 0; done < lines;) {
        const int batch = std::min(lines - done, 10000);
        for (int i = 0; i < batch; ++i, ++done) {
            std::fill(std::begin(line), std::end(line), value);
            buffer.Push(line, micros += 10000);
        }
        scan.TakeLines(0, LibBufferSize, LinePixels);
    }
}

} // namespace

// Scrolled back, the window's rows stay the same lines as lines arrive,
// and the scroll bar moves to keep them; back at the top it follows.
void SystemCapture::scrolledBackHoldsStill()
{
    LineBuffer buffer;
    ScanWindow scan(buffer, nullptr);
    scan.resize(420, 640);
    scan.show();
    uint64_t micros = 0;
    Feed(buffer, scan, 3000, micros);
    QScrollBar *scroll = scan.findChild<QScrollBar *>();
    scroll->setValue(500);
    const uint64_t top = scan.Image()->VisibleRowNewest(0).number;
    QCOMPARE(top, 2499u);
    Feed(buffer, scan, 700, micros);
    QCOMPARE(scan.Image()->VisibleRowNewest(0).number, top);
    QCOMPARE(scroll->value(), 1200);
    // A new history keeps the lines that fit, and the view on them.
    QComboBox *history = scan.findChild<QComboBox *>();
    history->setCurrentIndex(history->findData(100000));
    QCOMPARE(scan.Image()->Held(), 3700);
    QCOMPARE(scan.Image()->VisibleRowNewest(0).number, top);
    scroll->setValue(0);
    Feed(buffer, scan, 10, micros);
    QCOMPARE(scan.Image()->VisibleRowNewest(0).number, 3709u);
    QCOMPARE(scroll->value(), 0);
    // Once the lines it stays on leave the history, a page of the oldest
    // held stays on show.
    history->setCurrentIndex(history->findData(1000));
    scroll->setValue(scroll->maximum());
    Feed(buffer, scan, 500, micros);
    const int page = scan.View()->ImageRect().height();
    QCOMPARE(scan.Image()->VisibleRows(page), page);
    QCOMPARE(scroll->value(), scroll->maximum());
}

// The readout names the line, its age behind the newest, the pixel and its
// count, and how many lines a row of several holds; the scales are drawn
// beside the rows.
void SystemCapture::readoutUnderTheMouse()
{
    LineBuffer buffer;
    ScanWindow scan(buffer, nullptr);
    // Shown, not waited on for its exposure: the paint that the exposure
    // brings starts Qt's pool of painting threads, whose start
    // ThreadSanitizer reports as a race inside Qt; grab() paints here.
    scan.resize(420, 640);
    scan.show();
    uint64_t micros = 0;
    Feed(buffer, scan, 123456, micros, 10);
    Feed(buffer, scan, 1, micros, 183); // line 123 456
    Feed(buffer, scan, 123, micros, 10);
    ScanView *view = scan.View();
    const QRect image = view->ImageRect();
    QVERIFY(image.width() >= 200 && image.height() >= 300);
    // Pixel 47 of the row 123 lines below the top: 1.23 s behind the newest.
    const QPoint at(image.left() + (47 * image.width() + image.width() / 2) / 102, image.top() + 123);
    QCOMPARE(view->ReadoutAt(at), "line " + GroupedCount(123456) + ", 1.23 s ago, pixel 47: 183");
    QCOMPARE(view->ReadoutAt(image.topLeft() - QPoint(1, 1)), QString());

    // Lines 123 570 to 123 579 fill a row of ten, the next holds four so far.
    QComboBox *rows = scan.findChildren<QComboBox *>().at(1);
    rows->setCurrentIndex(rows->findText("mean of 10"));
    Feed(buffer, scan, 4, micros, 10);
    QVERIFY2(view->ReadoutAt(image.topLeft()).endsWith(": 10 (mean of 4)"), qPrintable(view->ReadoutAt(image.topLeft())));
    QVERIFY(view->ReadoutAt(image.topLeft() + QPoint(0, 1)).endsWith(": 10 (mean of 10)"));

    // Ticks along the top, and labelled ticks of lines and of seconds ago on
    // either side of the rows.
    const QImage shown = view->grab().toImage();
    const QRgb ground = view->palette().window().color().rgb();
    const auto drawnIn = [&shown, ground](const QRect &strip) {
        for (int y = strip.top(); y <= strip.bottom(); ++y)
            for (int x = strip.left(); x <= strip.right(); ++x)
                if (shown.pixel(x, y) != ground)
                    return true;
        return false;
    };
    QVERIFY(drawnIn(QRect(image.left(), image.top() - 3, image.width(), 3)));
    QVERIFY(drawnIn(QRect(0, image.top(), image.left(), image.height())));
    QVERIFY(drawnIn(QRect(image.right() + 1, image.top(), view->width() - image.right() - 1, image.height())));
}

// Counts of 1 to 6, as at 100 µs, shown black without levels: Auto takes
// them from the rows on show, typed levels hold as typed, and both apply
// to grey and false colour alike.
void SystemCapture::levels()
{
    LineBuffer buffer;
    ScanWindow scan(buffer, nullptr);
    scan.resize(420, 640);
    scan.show();
    uint64_t micros = 0;
    for (int i = 0; i < 50; ++i) {
        Feed(buffer, scan, 1, micros, 1);
        Feed(buffer, scan, 1, micros, 6); // the newest, at the top
    }
    const QPoint top = scan.View()->ImageRect().topLeft() + QPoint(5, 0);
    const QPoint second = top + QPoint(0, 1);
    const auto shown = [&scan](QPoint at) { return scan.View()->grab().toImage().pixel(at); };
    QCOMPARE(shown(top), qRgb(6, 6, 6));
    QList<QSpinBox *> spins = scan.findChildren<QSpinBox *>();
    QCheckBox *automatic = nullptr;
    for (QCheckBox *box : scan.findChildren<QCheckBox *>())
        if (box->text() == "Auto")
            automatic = box;
    automatic->setChecked(true);
    QCOMPARE(shown(top), qRgb(255, 255, 255));
    QCOMPARE(shown(second), qRgb(0, 0, 0));
    QCOMPARE(spins.at(0)->value(), 1);
    QCOMPARE(spins.at(1)->value(), 6);
    QComboBox *colours = scan.findChildren<QComboBox *>().at(2);
    colours->setCurrentIndex(colours->findText("False colour"));
    QCOMPARE(shown(top), qRgb(128, 0, 0));
    QCOMPARE(shown(second), qRgb(0, 0, 96));
    // Typed: 6 is half way from 0 to 12.
    automatic->setChecked(false);
    colours->setCurrentIndex(colours->findText("Grey"));
    spins.at(0)->setValue(0);
    spins.at(1)->setValue(12);
    QCOMPARE(shown(top), qRgb(128, 128, 128));
    // Black cannot pass white.
    spins.at(0)->setValue(12);
    QCOMPARE(spins.at(0)->value(), 11);
}

// Off until asked for, and then only while the chart has a flat field in
// use; named in the window and the readout when applied.
void SystemCapture::flatFieldOnRequest()
{
    LineBuffer buffer;
    ScanWindow scan(buffer, nullptr);
    scan.resize(420, 640);
    scan.show();
    FlatField field;
    field.dark.fill(10);
    field.gains.fill(2);
    const FlatField *inUse = nullptr;
    scan.SetFlatFieldSource([&inUse] { return inUse; });
    uint64_t micros = 0;
    Feed(buffer, scan, 100, micros, 50);
    const QPoint at = scan.View()->ImageRect().topLeft() + QPoint(5, 5);
    const auto counts = [&scan] {
        for (QLabel *label : scan.findChildren<QLabel *>())
            if (label->text().startsWith("Holds "))
                return label->text();
        return QString();
    };
    QCheckBox *flat = nullptr;
    for (QCheckBox *box : scan.findChildren<QCheckBox *>())
        if (box->text() == "Flat field")
            flat = box;
    QVERIFY(flat && !flat->isChecked());
    inUse = &field;
    QVERIFY(scan.View()->ReadoutAt(at).endsWith(": 50"));
    flat->setChecked(true);
    QVERIFY2(scan.View()->ReadoutAt(at).endsWith(": 80 (flat field)"), qPrintable(scan.View()->ReadoutAt(at)));
    QVERIFY2(counts().endsWith("; rows shown with the chart's flat field"), qPrintable(counts()));
    // The chart's flat field turned off there is off here too.
    inUse = nullptr;
    Feed(buffer, scan, 1, micros, 50);
    QVERIFY(scan.View()->ReadoutAt(at).endsWith(": 50"));
    QVERIFY(!counts().contains("flat field"));
}

void SystemCapture::pipeRanFullIsTold()
{
    LineBuffer buffer;
    ScanWindow scan(buffer, nullptr);
    const auto told = [&scan] {
        for (QLabel *label : scan.findChildren<QLabel *>())
            if (label->text().contains("ran full") && label->isVisibleTo(&scan))
                return label->text();
        return QString();
    };
    scan.TakeLines(LibBufferSize * 9 / 10, LibBufferSize, LinePixels);
    QCOMPARE(told(), QString());
    scan.TakeLines(LibBufferSize, LibBufferSize, LinePixels);
    scan.TakeLines(LibBufferSize, LibBufferSize, LinePixels); // still full: the same time
    QCOMPARE(told(), "The camera library's pipe ran full 1 time while this window was open: "
                     "lines were lost inside the library.");
    scan.TakeLines(0, LibBufferSize, LinePixels);
    scan.TakeLines(LibBufferSize, LibBufferSize, LinePixels);
    QCOMPARE(scan.PipeRanFull(), 2u);
    QVERIFY(told().contains("ran full 2 times"));

    // The library takes packets whole: a pipe with no room left for one,
    // after the line taken out of it, is full.
    const uint32_t twoLines = 2 * LinePixels;
    for (const uint32_t packet : {uint32_t(LinePixels), twoLines}) {
        scan.TakeLines(0, LibBufferSize, packet);
        const uint32_t roomForOne = LibBufferSize - LinePixels - packet;
        scan.TakeLines(roomForOne, LibBufferSize, packet);
        const uint32_t before = scan.PipeRanFull();
        scan.TakeLines(roomForOne + 1, LibBufferSize, packet);
        QCOMPARE(scan.PipeRanFull(), before + 1);
    }
    QCOMPARE(scan.PipeRanFull(), 4u);
}

void SystemCapture::backlogNearlyFullWarns()
{
    LineBuffer buffer;
    ScanWindow scan(buffer, nullptr);
    scan.TakeLines(LibBufferSize / 2, LibBufferSize, LinePixels);
    QVERIFY(!WarnsNearlyFull(scan));
    scan.TakeLines(LibBufferSize * 9 / 10, LibBufferSize, LinePixels);
    QVERIFY(WarnsNearlyFull(scan));
    scan.TakeLines(0, LibBufferSize, LinePixels);
    QVERIFY(!WarnsNearlyFull(scan));
}

void SystemCapture::scanSavesItsPicture()
{
    STEP(StreamFastest());
    ScanWindow *scan = OpenScan();
    QVERIFY(QTest::qWaitFor([scan] { return scan->Image()->Held() > 3000; }, PatienceMs));
    Freeze(scan)->setChecked(true);
    QTemporaryDir dir;
    const QString path = dir.filePath("scan.png");
    QCOMPARE(scan->SavePicture(path), QString());
    const QImage saved(path);
    QCOMPARE(saved.height(), scan->Image()->Held());
    STEP(ExpectPictureDescending(saved));
    QCOMPARE(saved.text("lines"), GroupedCount(scan->Image()->Held()));
    QCOMPARE(saved.text("newest line"), GroupedCount(scan->Image()->Newest().number));
    QVERIFY(saved.text("serial").startsWith("LC7406-"));
    // As shown: the view with its scales, and the choices that made it.
    QComboBox *rows = scan->findChildren<QComboBox *>().at(1);
    rows->setCurrentIndex(rows->findText("max of 10"));
    const QString shownPath = dir.filePath("shown.png");
    QCOMPARE(scan->SavePicture(shownPath, ScanWindow::AsShown), QString());
    const QImage shown(shownPath);
    QCOMPARE(shown.size(), scan->View()->size() * scan->View()->devicePixelRatioF());
    QCOMPARE(shown.text("rows"), "max of 10");
    QCOMPARE(shown.text("levels"), "black 0, white 255");
    QCOMPARE(shown.text("flat field"), "off");
}

void SystemCapture::endings_data()
{
    QTest::addColumn<QString>("ending");
    QTest::addColumn<QString>("shown"); // the end of the chart's text
    QTest::newRow("the user stops it") << "stop" << "lost";
    QTest::newRow("the camera is closed") << "close" << "lost (the camera was closed)";
    QTest::newRow("the cameras are listed again") << "enumerate" << "lost (the cameras were listed again)";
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
