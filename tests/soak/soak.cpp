// soak SECONDS: the program's windows, offscreen, streaming the stand-in
// camera at its fastest line rate for that long while an "operator" changes
// the settings and closes and reopens the camera on a schedule. Reports what
// was read and shown and how the process's memory went; exits 0 when memory
// stayed flat, no redraw gap stalled the display and hand-overs kept their
// pace of about ten a second.
//
// soak SECONDS --capture DIR: the camera streams at its fastest without a
// break, with the scan window open (a history of 100 000 lines) and a raw
// recording into DIR all along; also reports the lines recorded and lost,
// and exits 0 only when every line the reader took is in the file.
#include "camera/camera.h"
#include "capture/capturetools.h"
#include "capture/scanwindow.h"
#include "simcontrol.h"
#include "window/unitmain.h"
#include "windows.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <dlfcn.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

// The fastest the camera goes: a line per 100 µs, one line a packet.
constexpr int FastestIntegrationUs = 100;
// Flat memory: the end may exceed the start by this much. The pipe and
// Qt's caches and the chart's paint buffers are in place after the warm-up;
// what is left to vary is the allocator's free lists, well under a MiB in
// practice. A leak of a single frame's worth per read, at 10 000 reads a
// second, passes this within the first minute.
constexpr long MemoryMarginKiB = 8 * 1024;
// A sanitizer keeps freed memory aside on purpose (AddressSanitizer's
// quarantine, ThreadSanitizer's shadow), so resident memory grows under it
// whatever the program does; there the figures are shown but not judged,
// and LeakSanitizer looks for leaks at the end instead.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool MemoryJudged = false;
#else
constexpr bool MemoryJudged = true;
#endif
// Longest time between two redraws while streaming; the display is meant
// to change ten times a second.
constexpr qint64 StallMs = 1000;
constexpr double MinHandoverRate = 8.0;
constexpr double MaxHandoverRate = 11.0;
// The short run among the tests shares the machine with all the others, and
// runs many times slower under emulation: there how fast the display keeps
// up is shown, not judged ("--untimed"). More than ten hand-overs a second
// is judged always, as it would be a fault, not slowness.
bool TimingJudged = true;

constexpr int SettingStepMs = 300;
constexpr int CaptureWarmUpMs = 2000;
constexpr int ClosedForMs = 300;

// Counts the reader's reads that took data. The program links the library's
// ls_getpipe through this one; the library's own is found behind it.
std::atomic<uint64_t> framesRead{0};
std::atomic<uint64_t> bytesRead{0};

long ResidentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            long kib = 0;
            status >> kib;
            return kib;
        }
        status.ignore(4096, '\n');
    }
    return -1;
}

long HeapInUseKiB()
{
    return static_cast<long>(mallinfo2().uordblks / 1024);
}

// Panel 2 shows the pipe's backlog as "MEM: 12.34 KB" and the like.
double BacklogBytes(const QString &text)
{
    const QStringList words = text.split(' ');
    if (words.size() < 3)
        return 0;
    const double value = words[1].toDouble();
    const QString unit = words[2];
    if (unit == "KB")
        return value * 1024;
    if (unit == "MB")
        return value * 1024000;
    if (unit == "GB")
        return value * 1024000000;
    return value;
}

class Operator : public QObject
{
public:
    Operator(int seconds, const QString &captureDir) : m_seconds(seconds), m_captureDir(captureDir)
    {
        // Close and open a few times even in a short run.
        m_cycleMs = std::clamp(seconds * 1000 / 4, 1000, 5000);
    }

    void Begin()
    {
        connect(Form1->Chart1, &FrameChart::PointsChanged, this, [this] { Redrawn(); });

        Form1->btn_enum->click();
        Form1->ed_exptime->setText(QString::number(FastestIntegrationUs));
        Form1->btn_exptime->click();
        Form1->cb_mode->setCurrentIndex(2);
        Stream();

        m_clock.start();
        if (Capturing()) {
            StartCapture();
        } else {
            m_settings.callOnTimeout(this, [this] { ChangeSetting(); });
            m_settings.start(SettingStepMs);
            m_cycle.callOnTimeout(this, [this] { CloseAndReopen(); });
            m_cycle.start(m_cycleMs);
        }
        QTimer::singleShot(m_seconds * 1000, this, [this] { End(); });
    }

    int Report() const
    {
        const double streamingS = (m_clock.elapsed() - m_pausedMs) / 1000.0;
        const double rate = streamingS > 0 ? m_handovers / streamingS : 0;
        const vxsim_counters counters = vxsim_read_counters();
        const bool flat = !MemoryJudged || (m_startKiB > 0 && m_endKiB <= m_startKiB + MemoryMarginKiB);
        const bool steady = !TimingJudged || m_largestGapMs < StallMs;
        const bool paced = (!TimingJudged || rate >= MinHandoverRate) && rate <= MaxHandoverRate;
        const bool read = framesRead > 0 && m_handovers > 0;
        const bool captured = !Capturing() || CapturedAll();

        std::printf("soak: %d s, %d close/open cycles, %d setting changes\n", m_seconds, m_reopens, m_changes);
        std::printf("frames read:        %llu (%llu bytes; packets delivered %llu, dropped %llu, rejected %llu)\n",
                    static_cast<unsigned long long>(framesRead), static_cast<unsigned long long>(bytesRead),
                    static_cast<unsigned long long>(counters.delivered),
                    static_cast<unsigned long long>(counters.dropped),
                    static_cast<unsigned long long>(counters.rejected));
        std::printf("hand-overs:         %d (%.2f/s over %.1f s of streaming)\n", m_handovers, rate, streamingS);
        std::printf("largest redraw gap: %lld ms (closed/open pauses excluded; limit %lld)\n",
                    static_cast<long long>(m_largestGapMs), static_cast<long long>(StallMs));
        std::printf("largest backlog:    %.0f bytes\n", m_largestBacklog);
        std::printf("resident memory:    %ld KiB after warm-up, %ld KiB at the end (limit +%ld KiB)\n", m_startKiB,
                    m_endKiB, MemoryMarginKiB);
        std::printf("heap in use:        %ld KiB after warm-up, %ld KiB at the end\n", m_startHeapKiB, m_endHeapKiB);
        if (Capturing())
            ReportCapture();
        std::printf("memory %s, redraws %s, hand-overs %s, frames %s%s\n",
                    !MemoryJudged ? "not judged under a sanitizer" : flat ? "flat" : "GREW",
                    !TimingJudged ? "not judged (untimed)" : steady ? "steady" : "STALLED",
                    !paced ? "OFF PACE" : TimingJudged ? "paced" : "at most ten a second", read ? "read" : "NONE",
                    !Capturing() ? "" : captured ? ", every line recorded" : ", LINES MISSING");
        return flat && steady && paced && read && captured ? 0 : 1;
    }

private:
    bool Capturing() const { return !m_captureDir.isEmpty(); }
    QString RecordingPath() const { return m_captureDir + "/soak.raw"; }

    void StartCapture()
    {
        CaptureTools *capture = Form1->Chart1->findChild<CaptureTools *>();
        capture->ShowScan();
        QComboBox *history = capture->Scan()->findChild<QComboBox *>();
        history->setCurrentIndex(history->findData(100000));
        connect(capture, &CaptureTools::RecordingEnded, this, [this](const RecordingResult &result) {
            m_recording = result;
            m_recordingEnded = true;
            if (m_ended)
                QCoreApplication::quit();
        });
        // No close and open to warm up with: every path has run once after
        // a few seconds of streaming, scan window and recording.
        QTimer::singleShot(CaptureWarmUpMs, this, [this] {
            m_startKiB = ResidentKiB();
            m_startHeapKiB = HeapInUseKiB();
        });
        m_readAtStart = framesRead;
        const QString refused = capture->StartRecording(RecordingPath(), {});
        if (!refused.isEmpty()) {
            std::fprintf(stderr, "soak: the recording did not start: %s\n", qPrintable(refused));
            m_recording.error = refused;
            m_recordingEnded = true;
        }
    }

    bool CapturedAll() const
    {
        // The library dropped nothing, so the reader took every line made;
        // the recording kept every line the reader took.
        return m_recordingEnded && m_recording.error.isEmpty() && m_recording.recorded > 0
            && m_recording.ending == RecordingResult::Stopped && m_recording.lost == 0
            && vxsim_read_counters().dropped == 0 && m_recording.recorded == m_recording.taken
            && QFileInfo(RecordingPath()).size() == qint64(m_recording.recorded * FrameLength);
    }

    void ReportCapture() const
    {
        std::printf("recording:          %llu lines taken, %llu recorded, %llu lost; the reader read %llu meanwhile; "
                    "%lld bytes on disk; %s\n",
                    static_cast<unsigned long long>(m_recording.taken),
                    static_cast<unsigned long long>(m_recording.recorded),
                    static_cast<unsigned long long>(m_recording.lost),
                    static_cast<unsigned long long>(m_readDuringRecording),
                    static_cast<long long>(QFileInfo(RecordingPath()).size()),
                    !m_recordingEnded ? "NOT ENDED" : m_recording.error.isEmpty() ? "ended cleanly" : qPrintable(m_recording.error));
    }

    void Stream()
    {
        if (Form1->btn_start->text() == "Start")
            Form1->btn_start->click();
    }

    void Redrawn()
    {
        const qint64 now = m_clock.isValid() ? m_clock.elapsed() : 0;
        ++m_handovers;
        m_largestBacklog = std::max(m_largestBacklog, BacklogBytes(Form1->StatusBar1->Panel(2)->text()));
        if (m_pausedSince >= 0) {
            // The first redraw after reopening ends the pause.
            m_pausedMs += now - m_pausedSince;
            m_pausedSince = -1;
            if (m_startKiB < 0) {
                // Warm: every path of the schedule has run once.
                m_startKiB = ResidentKiB();
                m_startHeapKiB = HeapInUseKiB();
            }
        } else if (m_lastRedraw >= 0) {
            m_largestGapMs = std::max(m_largestGapMs, now - m_lastRedraw);
        }
        m_lastRedraw = now;
    }

    // Each step changes one thing, as an operator at the controls would;
    // one step in eight is spent on the external trigger, the rest free
    // running.
    void ChangeSetting()
    {
        if (m_closed)
            return;
        switch (m_changes++ % 8) {
        case 0:
        case 4:
            Form1->tb_gain->setValue((Form1->tb_gain->value() + 7) % 32);
            break;
        case 1:
        case 5:
            Form1->tb_offset->setValue((Form1->tb_offset->value() + 50 + 128) % 256 - 128);
            break;
        case 2:
        case 6:
            Form1->ed_exptime->setText(QString::number(m_changes % 3 == 0 ? FastestIntegrationUs + 20 : FastestIntegrationUs));
            Form1->btn_exptime->click();
            break;
        case 3:
            Form1->cb_mode->setCurrentIndex(1);
            break;
        case 7:
            Form1->cb_mode->setCurrentIndex(2);
            Stream();
            break;
        }
    }

    void CloseAndReopen()
    {
        Form1->btn_open->click(); // Close
        m_closed = true;
        m_pausedSince = m_clock.elapsed();
        QTimer::singleShot(ClosedForMs, this, [this] {
            Form1->btn_open->click(); // Open
            m_closed = false;
            ++m_reopens;
            if (Form1->cb_mode->ItemIndex() == 0)
                Form1->cb_mode->setCurrentIndex(2);
            Stream();
        });
    }

    void End()
    {
        m_settings.stop();
        m_cycle.stop();
        if (m_pausedSince >= 0) {
            m_pausedMs += m_clock.elapsed() - m_pausedSince;
            m_pausedSince = -1;
        }
        m_endKiB = ResidentKiB();
        m_endHeapKiB = HeapInUseKiB();
        m_ended = true;
        if (!Capturing()) {
            QCoreApplication::quit();
            return;
        }
        // The reader's lines end with the camera's close; the recording
        // then writes what it holds and ends.
        Form1->btn_open->click();
        m_readDuringRecording = framesRead - m_readAtStart;
        if (m_recordingEnded)
            QCoreApplication::quit();
    }

    int m_seconds;
    QString m_captureDir;
    int m_cycleMs;
    QElapsedTimer m_clock;
    QTimer m_settings;
    QTimer m_cycle;
    bool m_closed = false;
    int m_changes = 0;
    int m_reopens = 0;
    int m_handovers = 0;
    qint64 m_lastRedraw = -1;
    qint64 m_largestGapMs = 0;
    qint64 m_pausedSince = -1;
    qint64 m_pausedMs = 0;
    double m_largestBacklog = 0;
    long m_startKiB = -1;
    long m_endKiB = -1;
    long m_startHeapKiB = -1;
    long m_endHeapKiB = -1;
    bool m_ended = false;
    uint64_t m_readAtStart = 0;
    uint64_t m_readDuringRecording = 0;
    RecordingResult m_recording;
    bool m_recordingEnded = false;
};

} // namespace

extern "C" uint32_t ls_getpipe(uint8_t *buffer, uint32_t length)
{
    using GetPipe = uint32_t (*)(uint8_t *, uint32_t);
    static const auto library = reinterpret_cast<GetPipe>(dlsym(RTLD_NEXT, "ls_getpipe"));
    const uint32_t got = library(buffer, length);
    if (got > 0) {
        framesRead.fetch_add(1, std::memory_order_relaxed);
        bytesRead.fetch_add(got, std::memory_order_relaxed);
    }
    return got;
}

int main(int argc, char *argv[])
{
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 0;
    int next = 2;
    TimingJudged = !(next < argc && std::strcmp(argv[next], "--untimed") == 0);
    next += TimingJudged ? 0 : 1;
    const bool capture = next + 1 < argc && std::strcmp(argv[next], "--capture") == 0;
    next += capture ? 2 : 0;
    if (seconds <= 0 || next != argc) {
        std::fprintf(stderr, "usage: soak SECONDS [--untimed] [--capture DIR]\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    application.setApplicationName("linescope");
    // The operator starts from the program's defaults, and the settings
    // changed leave the home as it was.
    QTemporaryDir settings;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());

    OpenWindows();
    Operator person(seconds, capture ? QString::fromLocal8Bit(argv[next - 1]) : QString());
    person.Begin();
    application.exec();
    CloseWindows();
    return person.Report();
}
