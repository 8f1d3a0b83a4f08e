#include "record/session.h"

#include "capture/recordformats.h"
#include "camera/camera.h"
#include "core/cameratext.h"
#include "core/frametap.h"
#include "core/linefacts.h"
#include "core/seencamera.h"
#include "core/texts.h"

#include <QDateTime>

#include <algorithm>
#include <csignal>
#include <cstdio>

#include <unistd.h>

namespace {

// Every library call that takes a time-out is given this, as in the window.
constexpr uint32_t Timeout = 1000;
// The pipe's size and the library's packet length, as the window sets them.
constexpr uint32_t LibBufferSize = 1024000;
// Four times a second at most, on a terminal.
constexpr int ProgressMs = 250;
// How soon an unplugged camera is noticed.
constexpr int CameraCheckMs = 500;

void Say(const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stdout);
    std::fflush(stdout);
}

void Complain(const QString &text)
{
    std::fprintf(stderr, "linescope-record: %s\n", text.toLocal8Bit().constData());
}

// The cameras the library finds, as the window lists them.
int32_t ListedCameras()
{
    const int32_t count = std::min(ls_enumdevices(), MaxListedCameras);
    SeenCamera.Relisted();
    for (int32_t i = 0; i < count; ++i)
        SeenCamera.Listed(LibText(ls_getproductname(i)), LibText(ls_getserialnumber(i)));
    return std::max(count, 0);
}

void InitializeLibrary()
{
    ls_initialize(LibBufferSize, LinePixels);
}

} // namespace

int ListCameras()
{
    InitializeLibrary();
    const int32_t count = std::min(ls_enumdevices(), MaxListedCameras);
    if (count <= 0) {
        Complain("no cameras found");
        return ExitCamera;
    }
    for (int32_t i = 0; i < count; ++i)
        Say(QString("%1\t%2\t%3\n").arg(i).arg(LibText(ls_getproductname(i)), LibText(ls_getserialnumber(i))));
    return ExitDone;
}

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

RecordSession::~RecordSession()
{
    m_recorder.reset();
    CloseCamera();
}

int RecordSession::Fail(ExitCode code, const QString &text)
{
    Complain(text);
    m_recorder.reset();
    CloseCamera();
    return code;
}

std::optional<int> RecordSession::SelectCamera(int32_t &index)
{
    const int32_t count = ListedCameras();
    if (count == 0)
        return Fail(ExitCamera, "no cameras found");
    if (m_options.camera.isEmpty()) {
        index = 0;
        return std::nullopt;
    }
    bool isIndex = false;
    const int wanted = m_options.camera.toInt(&isIndex);
    for (int32_t i = 0; i < count; ++i)
        if ((isIndex && wanted == i) || LibText(ls_getserialnumber(i)) == m_options.camera) {
            index = i;
            return std::nullopt;
        }
    return Fail(ExitCamera, QString("no camera %1 among the %2 found (--list shows them)").arg(m_options.camera).arg(count));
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
    m_recorder = std::make_unique<Recorder>(m_lines, MakeFormatWriter(m_options.file),
                                            Recorder::Limits{m_options.lines, m_options.seconds});
    connect(m_recorder.get(), &Recorder::Ended, this, &RecordSession::Ended);
    m_startMicros = MonotonicMicros();
    const RecordingMetadata facts = RecordingStartFacts(SeenCamera.Current, QDateTime::currentDateTime());
    if (const QString refused = m_recorder->Start(facts, m_startMicros); !refused.isEmpty())
        return Fail(ExitFile, "the recording could not start: " + refused);

    m_reader.Start();
    m_cameraCheck.start();
    if (m_onTerminal && !m_options.quiet)
        m_progress.start();
    return std::nullopt;
}

void RecordSession::EndBySignal(int signal)
{
    if (!m_recorder)
        return;
    ++m_signals;
    if (m_signals == 1) {
        if (m_onTerminal && !m_options.quiet)
            Say(QString("\n%1: ending, writing the lines taken (again: at once)\n").arg(signal == SIGINT ? "Ctrl+C" : "SIGTERM"));
        m_recorder->Stop();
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
    m_recorder->Stop();
}

QString RecordSession::ProgressText() const
{
    const uint64_t recorded = m_recorder->Recorded();
    const uint32_t rate = m_reader.LinesPerSecond();
    const uint64_t elapsed = (MonotonicMicros() - m_startMicros) / 1000000;
    QString text = GroupedCount(recorded) + " lines, " + GroupedCount(rate) + "/s, " + GroupedCount(m_recorder->Lost())
                   + " lost, " + BinarySizeText(recorded * FormatOfPath(m_options.file)->bytesPerLine) + ", " + DurationText(elapsed);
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
    if (result.ending == RecordingResult::Failed) {
        Complain("the recording stopped: " + result.error + "; lines from " + QString::number(result.firstUnsaved)
                 + " on are not in the files");
        why = "stopped by a fault";
        code = ExitFile;
    } else if (!m_cameraLost.isEmpty()) {
        Complain("the camera stopped answering (" + m_cameraLost + "): unplugged? The files are whole up to it");
        why = "the camera was lost";
        code = ExitCamera;
    } else if (m_signals > 0) {
        why = m_signals > 1 && unwritten > 0 ? QString::number(unwritten) + " lines taken were left unwritten" : "stopped";
        code = ExitSignal;
    } else if (result.ending == RecordingResult::LimitReached) {
        why = "limit reached";
    }
    if (m_onTerminal && !m_options.quiet)
        Say("\r\033[K");
    if (!m_options.quiet)
        Say(QString("%1: %2 lines recorded, %3 lost, %4 taken, %5 (%6)\n")
                .arg(m_options.file, QString::number(result.recorded), QString::number(result.lost), QString::number(result.taken),
                     BinarySizeText(result.recorded * FormatOfPath(m_options.file)->bytesPerLine), why));
    emit Finished(code);
}
