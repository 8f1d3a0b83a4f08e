#include "capture/capturetools.h"

#include "capture/recordingrules.h"
#include "capture/scanwindow.h"
#include "chart/framechart.h"
#include "chart/frametools.h"
#include "core/seencamera.h"
#include "core/linefacts.h"
#include "core/savefile.h"
#include "core/texts.h"

#include <QAction>
#include <QCheckBox>
#include <QDateTime>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QSpinBox>
#include <QStorageInfo>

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

// Asks for the optional limits and, for TIFF, the page's length; false
// when cancelled.
bool AskLimits(QWidget *parent, const QString &path, Recorder::Limits &limits, int &pageLines)
{
    QDialog dialog(parent);
    dialog.setWindowTitle("Recording limits");
    auto *byLines = new QCheckBox("Stop after");
    auto *lines = new QSpinBox;
    lines->setRange(1, 1000000000);
    lines->setValue(100000);
    lines->setSuffix(" lines");
    auto *bySeconds = new QCheckBox("Stop after");
    auto *seconds = new QSpinBox;
    seconds->setRange(1, 7 * 24 * 3600);
    seconds->setValue(60);
    seconds->setSuffix(" s");
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setText("Record");
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto *form = new QFormLayout(&dialog);
    form->addRow(new QLabel("Every line into " + FormatOfPath(path)->filesText(QFileInfo(path))));
    form->addRow(byLines, lines);
    form->addRow(bySeconds, seconds);
    QSpinBox *page = nullptr;
    if (FormatOfPath(path)->inPages) {
        page = new QSpinBox;
        page->setRange(MinPageLines, MaxPageLines);
        page->setValue(pageLines);
        page->setSuffix(" lines");
        form->addRow("Pages of", page);
    }
    form->addRow(buttons);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    limits.lines = byLines->isChecked() ? uint64_t(lines->value()) : 0;
    limits.seconds = bySeconds->isChecked() ? uint64_t(seconds->value()) : 0;
    if (page)
        pageLines = page->value();
    return true;
}

} // namespace

void CaptureTools::LinesTap::AtHandover(const Handover &handover)
{
    m_tools.AtHandover(handover);
}

void CaptureTools::LinesTap::ReaderEnded()
{
    m_tools.ReaderEnded();
}

CaptureTools::CaptureTools(QWidget *window, FrameChart *chart, QObject *parent)
    : QObject(parent), m_window(window), m_chart(chart), m_show(new QAction("Show scan", this)),
      m_record(new QAction("Record lines…", this)), m_stop(new QAction("Stop recording", this)),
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
}

CaptureTools::~CaptureTools()
{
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

QList<QAction *> MakeCaptureActions(QWidget *window, FrameChart *chart, QObject *parent)
{
    return (new CaptureTools(window, chart, parent))->Actions();
}

void CaptureTools::UseTap()
{
    ReaderTaps.Attach(FrameTaps::Lines, &m_tap);
}

void CaptureTools::LeaveTapIfIdle()
{
    if (!m_scan && !m_recorder && !m_publisher && (!m_grab || !m_grab->Grabbing()))
        ReaderTaps.Detach(FrameTaps::Lines);
}

void CaptureTools::EnableActions()
{
    m_record->setEnabled(!m_recorder);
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
    if (m_recorder)
        return;
    QString filter;
    // The dialog's own question would name one file of several: ours names them all.
    const QString path = QFileDialog::getSaveFileName(m_window, "Record lines",
                                                      QString("lines.") + RecordFormats().front().suffix,
                                                      RecordFilters(), &filter, QFileDialog::DontConfirmOverwrite);
    if (path.isEmpty())
        return;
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
    Recorder::Limits limits;
    int pageLines = DefaultPageLines;
    if (!AskLimits(m_window, chosen, limits, pageLines))
        return;
    const QStorageInfo storage(QFileInfo(chosen).absolutePath());
    const uint64_t expected = ExpectedRecordingBytes(chosen, limits, ReaderTaps.FrameRate());
    if (storage.isValid() && uint64_t(storage.bytesAvailable()) < expected) {
        const QString question = QString("The recording is expected to reach %1, and %2 are free on %3. "
                                         "Record all the same?")
                                     .arg(ByteSizeText(int64_t(std::min<uint64_t>(expected, INT64_MAX))),
                                          ByteSizeText(storage.bytesAvailable()), storage.rootPath());
        if (QMessageBox::warning(m_window, "Record lines", question, QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
            return;
    }
    if (const QString refused = StartRecording(chosen, limits, pageLines); !refused.isEmpty())
        QMessageBox::warning(m_window, "Record lines", refused);
}

QString CaptureTools::StartRecording(const QString &path, Recorder::Limits limits, int pageLines)
{
    const std::optional<CalibrationBeside> calibration = CalibrationForRecording(m_chart, path);
    if (const QString refused = RecordingRefusal(m_recorder != nullptr, ReaderTaps.ReaderRunning(), path, FilesBeside(calibration));
        !refused.isEmpty())
        return refused;
    RecordingMetadata metadata = RecordingStartFacts(SeenCamera.Current, QDateTime::currentDateTime());
    if (calibration)
        metadata.push_back({"calibration", QFileInfo(calibration->path).fileName()});
    const WriterShape shape{.pageLines = pageLines, .mostLines = MostRecordedLines(limits)};
    m_recorder = std::make_unique<Recorder>(m_tap.lines, MakeFormatWriter(path, shape), limits, this);
    connect(m_recorder.get(), &Recorder::Ended, this, &CaptureTools::Ended);
    UseTap();
    const QStringList existing = ExistingRecordingFiles(path);
    if (const QString refused = m_recorder->Start(metadata, MonotonicMicros()); !refused.isEmpty()) {
        m_recorder.reset();
        LeaveTapIfIdle();
        return "The recording could not start: " + refused;
    }
    m_pipeFull = false;
    m_pipeNearlyFull = false;
    m_countCatchUp.start(CatchUpAfter);
    ShowRecordingText("Recording: 0 lines");
    // Only now, so that a refused start leaves the old parts and the old
    // calibration as they were; so that the folder never holds parts of two
    // recordings.
    if (const QString left = RemoveOldParts(existing, path); !left.isEmpty())
        QMessageBox::warning(m_window, "Record lines", "The recording runs, but parts of an earlier one stay: " + left);
    if (const QString failed = calibration ? SaveBytesFile(calibration->path, calibration->csv) : QString(); !failed.isEmpty())
        QMessageBox::warning(m_window, "Record lines", "The recording runs, but the calibration in use could not be written beside it: " + failed);
    EnableActions();
    return {};
}

void CaptureTools::StopRecording()
{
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
    m_publisher.reset();
    LeaveTapIfIdle();
    EnableActions();
}

void CaptureTools::AtHandover(const Handover &handover)
{
    if (m_scan)
        m_scan->TakeLines(handover.backlog, handover.pipeSize);
    if (!m_recorder || !m_recorder->Running())
        return;
    // Counted each time it becomes full: from then on the library drops lines.
    const bool full = PipeFull(handover.backlog, handover.pipeSize);
    if (full && !m_pipeFull)
        m_recorder->NotePipeFull();
    m_pipeFull = full;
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
void CaptureTools::ReaderEnded()
{
    // Published lines name their camera: the next camera's are its own.
    if (m_publisher)
        StopPublishing();
    if (!m_recorder || !m_recorder->Running())
        return;
    m_recorder->Stop(ReaderEndedWhy);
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

void CaptureTools::ShowRecordingText(const QString &text)
{
    m_recordingText = text;
    if (m_chartLabel) {
        m_chartLabel->setText(text);
        m_chartLabel->resize(m_chartLabel->sizeHint());
        m_chartLabel->move(m_chart->width() - m_chartLabel->width() - 8, 8);
    }
    if (m_scan)
        m_scan->ShowRecording(text);
}

// Made at the recording's first hand-over, while the reader waits for the
// GUI thread: the chart takes a new child only when no frame of the reader
// is under way to it.
void CaptureTools::ShowChartLabel()
{
    if (m_chartLabel)
        return;
    m_chartLabel = new QLabel(m_chart);
    m_chartLabel->setStyleSheet("background: rgba(255, 255, 255, 200); color: #800000; padding: 2px 4px");
    m_chartLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    ShowRecordingText(m_recordingText);
    m_chartLabel->show();
}

// The main window closing ends the recording with whole files and takes
// the scan window with it.
bool CaptureTools::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::Close) {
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
