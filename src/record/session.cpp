#include "record/session.h"

#include "capture/recordformats.h"
#include "capture/recordingrules.h"
#include "camera/camera.h"
#include "core/cameratext.h"
#include "core/frametap.h"
#include "core/linefacts.h"
#include "core/seencamera.h"
#include "core/texts.h"
#include "record/signalwatch.h"

#include <QDateTime>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <unistd.h>

namespace {

// Every library call that takes a time-out is given this, as in the window.
constexpr uint32_t Timeout = 1000;
// Four times a second at most, on a terminal.
constexpr int ProgressMs = 250;
// How soon an unplugged camera is noticed.
constexpr int CameraCheckMs = 500;

// Flushed because the progress line has no line end and would otherwise stay in the buffer.
void Say(const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stdout);
    std::fflush(stdout);
}

// To stderr and regardless of --quiet, so errors stay out of redirected output.
void Complain(const QString &text)
{
    std::fprintf(stderr, "linescope-record: %s\n", text.toLocal8Bit().constData());
}

// The cameras the library finds, as the window lists them: a count past
// MaxListedCameras is cut there, a negative one (a fault) is none, and a
// null text is an empty one.
std::vector<CameraIdentity> ListedCameras()
{
    const int32_t count = std::clamp(ls_enumdevices(), 0, MaxListedCameras);
    SeenCamera.Relisted();
    std::vector<CameraIdentity> cameras;
    for (int32_t i = 0; i < count; ++i) {
        cameras.push_back({LibText(ls_getproductname(i)), LibText(ls_getserialnumber(i))});
        SeenCamera.Listed(cameras.back().Product, cameras.back().Serial);
    }
    return cameras;
}

// The pipe's size and the library's packet length, as the window sets them.
void InitializeLibrary()
{
    ls_initialize(LibraryPipeBytes, LinePixels);
}

} // namespace

int ListCameras()
{
    InitializeLibrary();
    const std::vector<CameraIdentity> cameras = ListedCameras();
    if (cameras.empty()) {
        Complain("no cameras found");
        return ExitCamera;
    }
    for (std::size_t i = 0; i < cameras.size(); ++i)
        Say(QString("%1\t%2\t%3\n").arg(i).arg(cameras[i].Product, cameras[i].Serial));
    return ExitDone;
}

// Whether stdout is a terminal decides on the progress line and the control codes: output sent to
// a file or a pipe gets plain lines.
RecordSession::RecordSession(const RecordOptions &options, QObject *parent)
    : QObject(parent), m_options(options), m_onTerminal(::isatty(STDOUT_FILENO) == 1)
{
    QStringList names;
    for (const ModeChoice &choice : ModeChoices)
        names << choice.name;
    SetModeNames(names);
    m_progress.setInterval(ProgressMs);
    connect(&m_progress, &QTimer::timeout, this, &RecordSession::ShowProgress);
    m_cameraCheck.setInterval(CameraCheckMs);
    connect(&m_cameraCheck, &QTimer::timeout, this, &RecordSession::CheckCamera);
}

// The reader, which tells the recorder of a full pipe, stops first.
RecordSession::~RecordSession()
{
    CloseCamera();
    m_recorder.reset();
}

int RecordSession::Fail(ExitCode code, const QString &text)
{
    Complain(text);
    CloseCamera();
    m_recorder.reset();
    return code;
}

std::optional<int> RecordSession::SelectCamera(int32_t &index)
{
    const std::vector<CameraIdentity> cameras = ListedCameras();
    if (cameras.empty())
        return Fail(ExitCamera, "no cameras found");
    if (m_options.camera.isEmpty()) {
        index = 0;
        return std::nullopt;
    }
    bool isIndex = false;
    const int wanted = m_options.camera.toInt(&isIndex);
    for (int32_t i = 0; i < int32_t(cameras.size()); ++i)
        if ((isIndex && wanted == i) || cameras[std::size_t(i)].Serial == m_options.camera) {
            index = i;
            return std::nullopt;
        }
    return Fail(ExitCamera,
                QString("no camera %1 among the %2 found (--list shows them)").arg(m_options.camera).arg(cameras.size()));
}

// What the window asks of a recording's files, before the camera is
// touched: only regular files replaced, and an earlier recording's files
// only when asked to.
QString RecordSession::FilesRefusal() const
{
    if (const QString refused = RecordingFilesRefusal(m_options.file); !refused.isEmpty())
        return "the recording cannot write " + refused;
    const QStringList existing = ExistingRecordingFiles(m_options.file);
    if (!existing.isEmpty() && !m_options.replace)
        return ThereAlreadyText(existing) + " (--replace replaces " + (existing.size() == 1 ? "it)" : "them)");
    return {};
}

// As the window opens one: stopped, and the library's packet length brought
// into line with the camera's.
QString RecordSession::OpenCamera(int32_t index)
{
    int32_t code = ls_opendevicebyindex(index);
    if (code != 0)
        return "OPEN DEVICE: " + ErrorText(code);
    m_cameraOpen = true;
    ls_setstate(0, Timeout);
    int32_t cameraLength = 0;
    if (ls_getpacketlength(&cameraLength, Timeout) == 0 && cameraLength != LinePixels) {
        CloseCamera();
        code = ls_setpacketlength(cameraLength);
        if (code != 0)
            return "SET PACKET LENGTH: " + ErrorText(code);
        m_packetBytes = uint32_t(std::max(cameraLength, 0));
        code = ls_opendevicebyindex(index);
        if (code != 0)
            return "OPEN DEVICE: " + ErrorText(code);
        m_cameraOpen = true;
    }
    if (ls_currentdeviceindex() < 0)
        return "OPEN DEVICE: CAMERA NOT OPEN";
    SeenCamera.Opened(index);
    return {};
}

// Each setting asked for, in the window's labels; the first refused ends it.
QString RecordSession::WriteSettings()
{
    // Settings not asked for are left as the camera has them. Those written before a refusal are
    // not put back.
    const RecordOptions &o = m_options;
    if (o.mode)
        if (const int32_t code = ls_setmode(*o.mode, Timeout); code != 0)
            return "SET MODE: " + ErrorText(code);
    if (o.integration)
        if (const int32_t code = ls_setinttime(*o.integration, Timeout); code != 0)
            return "SET INT TIME: " + ErrorText(code);
    if (o.gain)
        if (const int32_t code = ls_setgain(*o.gain, *o.gain, *o.gain, Timeout); code != 0)
            return "SET GAIN: " + ErrorText(code);
    if (o.offset) {
        const uint8_t byte = OffsetToByte(*o.offset);
        if (const int32_t code = ls_setoffset(byte, byte, byte, Timeout); code != 0)
            return "SET OFFSET: " + ErrorText(code);
    }
    return {};
}

// What the recording states: the settings as the camera gives them back.
void RecordSession::ReadSettings()
{
    // Called after WriteSettings(), so that the values are those in force. A read that fails does
    // not stop the recording; that setting is just not reported as known.
    uint8_t first = 0, second = 0, third = 0;
    uint32_t microseconds = 0;
    if (ls_getgain(&first, &second, &third, Timeout) == 0)
        SeenCamera.Known(Setting::Gain, first);
    if (ls_getoffset(&first, &second, &third, Timeout) == 0)
        SeenCamera.Known(Setting::Offset, ByteToOffset(first));
    if (ls_getinttime(&microseconds, Timeout) == 0)
        SeenCamera.Known(Setting::IntegrationTime, microseconds);
    if (ls_getmode(&first, Timeout) == 0)
        SeenCamera.Known(Setting::Mode, first);
}

void RecordSession::CloseCamera()
{
    // The reader first: its thread calls the library, so it must have ended before the device is
    // closed. With it gone no new line comes for the publisher either.
    m_reader.Stop();
    if (m_publisher)
        m_publisher->Stop();
    if (!m_cameraOpen)
        return;
    ls_setstate(0, Timeout);
    ls_closedevice();
    m_cameraOpen = false;
}

std::optional<int> RecordSession::Start()
{
    // A refused file leaves the camera, and every file there, as they were.
    if (const QString refused = FilesRefusal(); !refused.isEmpty())
        return Fail(ExitFile, refused);
    InitializeLibrary();
    int32_t index = 0;
    if (const std::optional<int> failed = SelectCamera(index))
        return failed;
    if (const QString refused = OpenCamera(index); !refused.isEmpty())
        return Fail(ExitCamera, refused);
    if (const QString refused = WriteSettings(); !refused.isEmpty())
        return Fail(ExitCamera, refused);
    ReadSettings();
    // The pipe holds the first lines until the reader takes them.
    if (const int32_t code = ls_setstate(1, Timeout); code != 0)
        return Fail(ExitCamera, "SET STATE: " + ErrorText(code));

    // Bound first: an address in use leaves no files behind.
    if (!m_options.publish.isEmpty()) {
        m_publisher = std::make_unique<Publisher>(m_lines, SeenCamera.Current.Camera.Serial);
        if (const QString refused = m_publisher->Start(m_options.publish); !refused.isEmpty())
            return Fail(ExitNetwork, "cannot publish on " + refused);
        if (!m_options.quiet)
            Say("publishing on " + m_publisher->Endpoint() + "\n");
    }
    const Recorder::Limits limits{m_options.lines, m_options.seconds};
    const WriterShape shape{.mostLines = MostRecordedLines(limits)};
    m_recorder = std::make_unique<Recorder>(m_lines, MakeFormatWriter(m_options.file, shape), limits);
    connect(m_recorder.get(), &Recorder::Ended, this, &RecordSession::Ended);
    m_startMicros = MonotonicMicros();
    const RecordingMetadata facts = RecordingStartFacts(SeenCamera.Current, QDateTime::currentDateTime());
    if (const QString refused = m_recorder->Start(facts, m_startMicros); !refused.isEmpty())
        return Fail(ExitFile, "the recording could not start: " + refused);
    if (const QString note = m_recorder->StartNote(); !note.isEmpty())
        Complain("the recording runs, but " + note);

    m_reader.Start(m_packetBytes, [recorder = m_recorder.get()] { recorder->NotePipeFull(); });
    m_cameraCheck.start();
    if (m_onTerminal && !m_options.quiet)
        m_progress.start();
    return std::nullopt;
}

// The first reason to end is the one the files and the final line give.
void RecordSession::StopFor(ExitCode code, const QString &why)
{
    if (m_stopCode)
        return;
    m_stopCode = code;
    m_recorder->Stop(why);
}

void RecordSession::EndBySignal(int signal)
{
    if (!m_recorder)
        return;
    ++m_signals;
    if (m_signals == 1) {
        if (m_onTerminal && !m_options.quiet)
            Say("\n" + SignalWhy(signal) + ": ending, writing the lines taken (again: at once)\n");
        StopFor(ExitSignal, SignalWhy(signal));
    } else {
        m_recorder->StopNow();
    }
    // No line comes after the stop.
    m_reader.Stop();
}

// The library answers every call on an unplugged camera with its fault;
// a call that takes no line tells of it without touching the pipe.
void RecordSession::CheckCamera()
{
    uint8_t state = 0;
    const int32_t code = ls_getstate(&state, Timeout);
    if (code == 0 || !m_cameraLost.isEmpty())
        return;
    m_cameraLost = ErrorText(code);
    m_reader.Stop();
    StopFor(ExitCamera, "the camera stopped answering: " + m_cameraLost);
}

QString RecordSession::ProgressText() const
{
    const uint64_t recorded = m_recorder->Recorded();
    const uint32_t rate = m_reader.LinesPerSecond();
    const uint64_t elapsed = (MonotonicMicros() - m_startMicros) / 1000000;
    QString text = GroupedCount(recorded) + " lines, " + GroupedCount(rate) + "/s, " + GroupedCount(m_recorder->Lost())
                   + " lost, " + BinarySizeText(m_recorder->BytesWritten()) + ", " + DurationText(elapsed);
    if (m_options.seconds)
        text += ", " + DurationText(m_options.seconds - std::min(m_options.seconds, elapsed)) + " left";
    else if (m_options.lines && rate > 0)
        text += ", " + DurationText((m_options.lines - std::min(m_options.lines, m_reader.Taken())) / rate) + " left";
    if (m_publisher)
        text += ", " + GroupedCount(m_publisher->Published()) + " published";
    return text;
}

void RecordSession::ShowProgress()
{
    // Back to the line's start, and the rest of an older, longer line cleared.
    Say("\r" + ProgressText() + "\033[K");
}

void RecordSession::Ended(const RecordingResult &result)
{
    m_progress.stop();
    m_cameraCheck.stop();
    CloseCamera();
    const uint64_t unwritten = result.taken - std::min(result.taken, result.recorded + result.lost);
    QString why;
    int code = ExitDone;
    switch (result.ending) {
    case RecordingResult::Failed:
        Complain("the recording stopped: " + result.error + "; lines from " + QString::number(result.firstUnsaved)
                 + " on are not in the files");
        why = "stopped by a fault";
        code = ExitFile;
        break;
    case RecordingResult::LimitReached:
        why = "limit reached";
        break;
    case RecordingResult::Stopped:
        // The program ends it only with a reason, as the files state it.
        why = result.why;
        code = m_stopCode.value_or(ExitDone);
        break;
    }
    if (code == ExitCamera)
        Complain("the camera stopped answering (" + m_cameraLost + "): unplugged? The files are whole up to it");
    if (m_signals > 1 && unwritten > 0)
        why += "; " + QString::number(unwritten) + " lines taken were left unwritten";
    if (result.pipeRanFull)
        why += "; " + PipeRanFullText(result.pipeRanFull);
    if (m_onTerminal && !m_options.quiet)
        Say("\r\033[K");
    if (!m_options.quiet)
        Say(QString("%1: %2 lines recorded, %3 lost, %4 taken, %5 (%6)\n")
                .arg(m_options.file, QString::number(result.recorded), QString::number(result.lost), QString::number(result.taken),
                     BinarySizeText(RecordingBytesOnDisk(m_options.file)), why));
    emit Finished(code);
}
