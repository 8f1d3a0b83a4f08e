#include "capture/capturetools.h"

#include "capture/limitsdialog.h"
#include "capture/recordingrules.h"
#include "capture/scanwindow.h"
#include "chart/framechart.h"
#include "chart/framesaves.h"
#include "chart/frametools.h"
#include "core/seencamera.h"
#include "core/linefacts.h"
#include "core/texts.h"

#include <QAction>
#include <QDateTime>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStorageInfo>
#include <QTimer>

namespace {

// The files a recording writes beside its own once it has started.
QStringList FilesBeside(const std::optional<CalibrationBeside> &calibration)
{
    return calibration ? QStringList{calibration->path} : QStringList{};
}

void ShowInFront(QWidget *window)
{
    window->show();
    window->raise();
    window->activateWindow();
}

// Often enough that the chart's word goes soon after lines come again.
constexpr int SilenceWatchMs = 250;
constexpr char RecordText[] = "Record lines…";

} // namespace

void CaptureTools::LinesTap::AtHandover(const Handover &handover)
{
    m_tools.AtHandover(handover);
}

void CaptureTools::LinesTap::ReaderEnded(ReaderEnd why)
{
    m_tools.ReaderEnded(why);
}

CaptureTools::CaptureTools(QWidget *window, FrameChart *chart, const CameraStreams &cameraStreams, QObject *parent)
    : QObject(parent), m_window(window), m_chart(chart), m_cameraStreams(cameraStreams), m_silenceWatch(new QTimer(this)),
      m_show(new QAction("Show scan", this)), m_record(new QAction(RecordText, this)), m_stop(new QAction("Stop recording", this)),
      m_publish(new QAction("Publish lines…", this)), m_stopPublishing(new QAction("Stop publishing", this)),
      m_grabImage(new QAction("Grab image", this))
{
    m_show->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    m_record->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    m_stop->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R));
    m_grabImage->setShortcut(QKeySequence(Qt::Key_G));
    connect(m_show, &QAction::triggered, this, &CaptureTools::ShowScan);
    connect(m_record, &QAction::triggered, this, &CaptureTools::RecordLines);
    connect(m_stop, &QAction::triggered, this, &CaptureTools::StopRecording);
    connect(m_publish, &QAction::triggered, this, &CaptureTools::PublishLines);
    connect(m_stopPublishing, &QAction::triggered, this, &CaptureTools::StopPublishing);
    connect(m_grabImage, &QAction::triggered, this, &CaptureTools::GrabImage);
    m_silenceWatch->setInterval(SilenceWatchMs);
    connect(m_silenceWatch, &QTimer::timeout, this, &CaptureTools::WatchSilence);
    ReaderTaps.RunningChanged = [this] { ReaderRunningChanged(); };
    if (ReaderTaps.ReaderRunning())
        ReaderRunningChanged();
    EnableActions();
    window->installEventFilter(this);
    // With lines that pause the reader hands over only with a new frame:
    // the count goes on meanwhile. No hand-over for a while, the reader
    // waits for lines: the library's pipe holds less than a line.
    m_countCatchUp.setTimerType(Qt::PreciseTimer);
    connect(&m_countCatchUp, &QTimer::timeout, this, [this] {
        m_pipeNearlyFull = false;
        if (m_recorder && m_recorder->Running())
            ShowRecordingCount();
    });
    // The recording's text follows the plot's place as the chart is laid out.
    connect(chart, &QCustomPlot::afterLayout, this, &CaptureTools::PlaceChartLabel);
}

CaptureTools::~CaptureTools()
{
    ReaderTaps.RunningChanged = nullptr;
    // The files are closed before the window goes; the reader has ended.
    m_recorder.reset();
    m_publisher.reset();
    delete m_scan;
    delete m_grab;
    ReaderTaps.Detach(FrameTaps::Lines);
}

QList<QAction *> CaptureTools::Actions() const
{
    return {m_show, m_record, m_stop, m_publish, m_stopPublishing, m_grabImage};
}

QList<QAction *> MakeCaptureActions(QWidget *window, FrameChart *chart, const CameraStreams &cameraStreams, QObject *parent)
{
    return (new CaptureTools(window, chart, cameraStreams, parent))->Actions();
}

void CaptureTools::UseTap()
{
    // Called at every start, also when another use has attached the same tap before.
    ReaderTaps.Attach(FrameTaps::Lines, &m_tap);
}

void CaptureTools::LeaveTapIfIdle()
{
    // A scan window needs the tap for as long as it exists, a grab window only while it is
    // grabbing. Callers clear their own pointer first, or it would still count as a use. Closing
    // the scan window during a recording, for example, leaves the tap attached because m_recorder
    // is set.
    if (!m_scan && !m_recorder && !m_publisher && (!m_grab || !m_grab->Grabbing()))
        ReaderTaps.Detach(FrameTaps::Lines);
}

// Record is offered only while it can start; without a camera the entry
// says why.
void CaptureTools::EnableActions()
{
    const bool camera = ReaderTaps.ReaderRunning();
    m_record->setEnabled(!m_recorder && camera);
    m_record->setText(camera || m_recorder ? QString(RecordText) : QString(RecordText) + " (no camera is open)");
    m_record->setToolTip(camera || m_recorder ? QString() : RecordingStartRefusal(false, false));
    m_stop->setEnabled(m_recorder != nullptr);
    m_publish->setEnabled(!m_publisher);
    m_stopPublishing->setEnabled(m_publisher != nullptr);
    m_stopPublishing->setText(m_publisher ? "Stop publishing on " + m_publisher->Endpoint() : "Stop publishing");
    if (m_scan)
        m_scan->SetRecordingRuns(m_recorder != nullptr);
}

// The window over the lines, made now unless it is there; true when made.
// Closed, it goes, and the line tap with it unless another still needs it.
template <class ToolWindow>
bool CaptureTools::MadeOnFirstUse(QPointer<ToolWindow> &window)
{
    if (window)
        return false;
    window = new ToolWindow(m_tap.lines, m_window);
    // A widget tells of its end before its guarded pointers learn of it.
    connect(window, &QObject::destroyed, this, [this, &window] {
        window = nullptr;
        LeaveTapIfIdle();
    });
    return true;
}

void CaptureTools::ShowScan()
{
    if (MadeOnFirstUse(m_scan)) {
        m_scan->ShowRecording(m_recordingText);
        m_scan->SetRecordingRuns(m_recorder != nullptr);
        m_scan->SetFlatFieldSource([this] { return FlatFieldInUse(m_chart); });
        connect(m_scan, &ScanWindow::StopRecordingAsked, this, &CaptureTools::StopRecording);
        m_scan->ShowSilence(m_silenceText);
        UseTap();
    }
    ShowInFront(m_scan);
}

void CaptureTools::GrabImage()
{
    if (MadeOnFirstUse(m_grab)) {
        connect(m_grab, &GrabWindow::Grabbed, this, &CaptureTools::LeaveTapIfIdle);
        connect(m_grab, &GrabWindow::GrabAsked, this, &CaptureTools::GrabImage);
    }
    m_grab->Grab(RecordingStartFacts(SeenCamera.Current, QDateTime::currentDateTime()));
    UseTap();
    ShowInFront(m_grab);
}

void CaptureTools::RecordLines()
{
    // What is known before any dialog is said before it.
    if (const QString refused = RecordingStartRefusal(m_recorder != nullptr, ReaderTaps.ReaderRunning()); !refused.isEmpty()) {
        QMessageBox::warning(m_window, "Record lines", refused);
        return;
    }
    QString filter;
    // The dialog's own question would name one file of several: ours names them all.
    const QString path = QFileDialog::getSaveFileName(m_window, "Record lines",
                                                      InLastFolder(QString("lines.") + RecordFormats().front().suffix),
                                                      RecordFilters(), &filter, QFileDialog::DontConfirmOverwrite);
    if (path.isEmpty())
        return;
    RememberFolderOf(path);
    const QString chosen = ChosenRecordingPath(path, filter);
    const QStringList besides = FilesBeside(CalibrationForRecording(m_chart, chosen));
    if (const QString refused = RecordingRefusal(m_recorder != nullptr, ReaderTaps.ReaderRunning(), chosen, besides);
        !refused.isEmpty()) {
        QMessageBox::warning(m_window, "Record lines", refused);
        return;
    }
    if (const QString question = ReplaceQuestion(ExistingRecordingFiles(chosen, besides));
        !question.isEmpty()
        && QMessageBox::question(m_window, "Record lines", question, QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
               != QMessageBox::Yes)
        return;
    LimitsDialog limits(chosen, ReaderTaps.FrameRate(), DefaultPageLines, m_window);
    if (limits.exec() != QDialog::Accepted)
        return;
    const QStorageInfo storage(QFileInfo(chosen).absolutePath());
    if (const QString question = storage.isValid() ? FreeSpaceQuestion(chosen, limits.Limits(), ReaderTaps.FrameRate(),
                                                                       uint64_t(storage.bytesAvailable()), storage.rootPath())
                                                   : QString();
        !question.isEmpty()
        && QMessageBox::warning(m_window, "Record lines", question, QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
    if (const QString refused = StartRecording(chosen, limits.Limits(), limits.PageLines()); !refused.isEmpty())
        QMessageBox::warning(m_window, "Record lines", refused);
}

QString CaptureTools::StartRecording(const QString &path, Recorder::Limits limits, int pageLines)
{
    const std::optional<CalibrationBeside> calibration = CalibrationForRecording(m_chart, path);
    if (const QString refused = RecordingRefusal(m_recorder != nullptr, ReaderTaps.ReaderRunning(), path, FilesBeside(calibration));
        !refused.isEmpty())
        return refused;
    RecordingMetadata metadata = RecordingStartFacts(SeenCamera.Current, QDateTime::currentDateTime());
    WriterShape shape{.pageLines = pageLines, .mostLines = MostRecordedLines(limits)};
    // Written with the recording's own files, or the start is refused: the
    // facts never name a calibration that is not the one beside them.
    if (calibration) {
        metadata.push_back({"calibration", QFileInfo(calibration->path).fileName()});
        shape.besides.push_back({calibration->path, calibration->csv});
    }
    m_recorder = std::make_unique<Recorder>(m_tap.lines, MakeFormatWriter(path, shape), limits, this);
    connect(m_recorder.get(), &Recorder::Ended, this, &CaptureTools::Ended);
    UseTap();
    if (const QString refused = m_recorder->Start(metadata, MonotonicMicros()); !refused.isEmpty()) {
        m_recorder.reset();
        LeaveTapIfIdle();
        return "The recording could not start: " + refused;
    }
    m_pipeFull = {};
    m_pipeNearlyFull = false;
    m_countCatchUp.start(CatchUpAfter);
    ShowRecordingText("Recording: 0 lines");
    if (const QString note = m_recorder->StartNote(); !note.isEmpty())
        QMessageBox::warning(m_window, "Record lines", "The recording runs, but " + note);
    EnableActions();
    return {};
}

void CaptureTools::StopRecording()
{
    // The pointer is not cleared here: Ended does that when the recorder tells of its end.
    if (m_recorder)
        m_recorder->Stop();
}

void CaptureTools::PublishLines()
{
    if (m_publisher)
        return;
    bool ok = false;
    const QString endpoint = QInputDialog::getText(
        m_window, "Publish lines",
        "Every line to any program that subscribes at this address, with no authentication.\n"
        "127.0.0.1 is this machine only; another address, or * for all, opens the lines to the network.",
        QLineEdit::Normal, DefaultPublishEndpoint, &ok);
    // An address left empty is taken as a cancel, without a warning.
    if (!ok || endpoint.isEmpty())
        return;
    if (const QString refused = StartPublishing(endpoint.trimmed()); !refused.isEmpty())
        QMessageBox::warning(m_window, "Publish lines", refused);
}

QString CaptureTools::StartPublishing(const QString &endpoint)
{
    if (m_publisher)
        return "Lines are already published on " + m_publisher->Endpoint() + ".";
    if (!ReaderTaps.ReaderRunning())
        return "No camera is open: open one first, and its lines will be published.";
    if (!IsTcpEndpoint(endpoint))
        return "The address is tcp://ADDRESS:PORT, such as " + QString(DefaultPublishEndpoint) + ": " + endpoint;
    // Held in a local until Start succeeds, so a refusal leaves m_publisher empty and the tap and
    // the actions untouched. The serial number is taken once, here, for as long as this publisher
    // lives.
    auto publisher = std::make_unique<Publisher>(m_tap.lines, SeenCamera.Current.Camera.Serial);
    if (const QString refused = publisher->Start(endpoint); !refused.isEmpty())
        return "Publishing could not start: " + refused;
    m_publisher = std::move(publisher);
    UseTap();
    EnableActions();
    return {};
}

void CaptureTools::StopPublishing()
{
    // The publisher goes first, since both calls below look at m_publisher.
    m_publisher.reset();
    LeaveTapIfIdle();
    EnableActions();
}

void CaptureTools::AtHandover(const Handover &handover)
{
    if (m_scan)
        m_scan->TakeLines(handover.backlog, handover.pipeSize, handover.packetBytes);
    if (!m_recorder || !m_recorder->Running())
        return;
    if (m_pipeFull.BecameFull(handover.backlog, handover.pipeSize, handover.packetBytes))
        m_recorder->NotePipeFull();
    m_pipeNearlyFull = PipeNearlyFull(handover.backlog, handover.pipeSize);
    ShowRecordingCount();
    ShowChartLabel();
    // It counts on only once hand-overs stop coming.
    m_countCatchUp.start(CatchUpAfter);
}

void CaptureTools::ShowRecordingCount()
{
    const QString ranFull = PipeRanFullText(m_recorder->PipeRanFull());
    ShowRecordingText("Recording: " + GroupedCount(m_recorder->Recorded()) + " lines"
                      + (m_pipeNearlyFull ? " - the library's pipe is nearly full, lines may be lost there" : "")
                      + (ranFull.isEmpty() ? "" : "; " + ranFull));
}

// The reader goes when the camera is closed or the cameras are listed
// again: the lines end there, and so do the recording and the publishing.
void CaptureTools::ReaderEnded(ReaderEnd why)
{
    // Published lines name their camera: the next camera's are its own.
    if (m_publisher)
        StopPublishing();
    if (!m_recorder || !m_recorder->Running())
        return;
    m_recorder->Stop(why == ReaderEnd::CamerasListed ? CamerasListedWhy : CameraClosedWhy);
}

void CaptureTools::Ended(const RecordingResult &result)
{
    // It is still telling of its end; it goes once it has, or with these tools.
    m_recorder.release()->deleteLater();
    m_countCatchUp.stop();
    LeaveTapIfIdle();
    EnableActions();
    ShowRecordingText(RecordingEndText(result));
    ShowChartLabel();
    if (result.ending == RecordingResult::Failed)
        QMessageBox::warning(m_window, "Recording stopped", RecordingFailureText(result));
    emit RecordingEnded(result);
}

QString CaptureTools::RecordingText() const
{
    return m_recordingText;
}

// A new camera's lines are a new story: what the chart said of the last
// recording goes. Silence is watched only while a camera is open.
void CaptureTools::ReaderRunningChanged()
{
    EnableActions();
    if (ReaderTaps.ReaderRunning()) {
        if (!m_recorder)
            ShowRecordingText({});
        m_silenceWatch->start();
    } else {
        m_silenceWatch->stop();
    }
    WatchSilence();
}

void CaptureTools::WatchSilence()
{
    const uint64_t now = MonotonicMicros();
    const bool recording = m_recorder && m_recorder->Running();
    // Long exposures in large packets are lines that come slowly, not none.
    const uint64_t packet = uint64_t(SeenCamera.Current.IntegrationTime.value_or(0)) * MostPacketLines;
    m_silence.Expect(ReaderTaps.ReaderRunning() && (recording || (m_cameraStreams && m_cameraStreams())), now, packet);
    m_silence.LineCame(ReaderTaps.LastHandoverMicros());
    const QString text = m_silence.Text(now);
    if (text == m_silenceText)
        return;
    m_silenceText = text;
    if (m_scan)
        m_scan->ShowSilence(text);
    if (!text.isEmpty())
        ShowChartLabel();
    ShowRecordingText(m_recordingText);
}

void CaptureTools::ShowRecordingText(const QString &text)
{
    m_recordingText = text;
    if (m_chartLabel) {
        QStringList lines;
        for (const QString &line : {m_recordingText, m_silenceText})
            if (!line.isEmpty())
                lines << line;
        m_chartLabel->setText(lines.join('\n'));
        m_chartLabel->setVisible(!lines.isEmpty());
        PlaceChartLabel();
    }
    if (m_scan)
        m_scan->ShowRecording(text);
}

// In the plot's lower right corner, clear of the title and of the chart
// tools' boxes in the other corners; as wide as the plot at most, wrapping
// there.
void CaptureTools::PlaceChartLabel()
{
    if (!m_chartLabel)
        return;
    constexpr int Margin = 6;
    const QRect plot = m_chart->axisRect()->rect();
    // A wrapping label's own size hint wraps early: its lines' whole width
    // is what it needs, where the plot has room for it.
    m_chartLabel->setWordWrap(false);
    const int width = std::min(m_chartLabel->sizeHint().width(), std::max(1, plot.width() - 2 * Margin));
    m_chartLabel->setWordWrap(true);
    const int height = m_chartLabel->heightForWidth(width);
    m_chartLabel->resize(width, height > 0 ? height : m_chartLabel->sizeHint().height());
    m_chartLabel->move(plot.right() - Margin - m_chartLabel->width() + 1, plot.bottom() - Margin - m_chartLabel->height() + 1);
}

// Made at the recording's first hand-over, while the reader waits for the
// GUI thread, or in a silence, when it hands nothing over: the chart takes
// a new child only when no frame of the reader is under way to it.
void CaptureTools::ShowChartLabel()
{
    if (m_chartLabel)
        return;
    m_chartLabel = new QLabel(m_chart);
    m_chartLabel->setObjectName("captureNote");
    m_chartLabel->setStyleSheet("background: rgba(255, 255, 255, 200); color: #800000; padding: 2px 4px");
    m_chartLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    ShowRecordingText(m_recordingText);
}

// Asked while a recording runs: stopping it and closing, or going on.
bool CaptureTools::MayClose()
{
    if (!m_recorder || !m_recorder->Running())
        return true;
    QMessageBox question(QMessageBox::Question, "Close", "A recording is running. Stop it and close the window, or go on recording?",
                         QMessageBox::NoButton, m_window);
    question.setInformativeText(m_recordingText);
    QPushButton *stop = question.addButton("Stop and close", QMessageBox::AcceptRole);
    question.setDefaultButton(question.addButton("Go on recording", QMessageBox::RejectRole));
    question.exec();
    return question.clickedButton() == stop;
}

// The main window closing ends the recording with whole files, once the
// user agrees, and takes the scan window with it.
bool CaptureTools::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::Close) {
        if (!MayClose()) {
            event->ignore();
            return true;
        }
        if (m_recorder) {
            m_recorder->Stop(WindowClosedWhy);
            m_recorder.reset(); // waits until its files are closed
            LeaveTapIfIdle();
        }
        if (m_publisher)
            StopPublishing();
        if (m_scan)
            m_scan->close();
        if (m_grab)
            m_grab->close();
    }
    return QObject::eventFilter(watched, event);
}
