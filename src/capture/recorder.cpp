#include "capture/recorder.h"

#include "core/frametap.h"

#include <QMetaObject>

#include <algorithm>

#include <pthread.h>

namespace {

// Three seconds at the fastest line rate: far beyond the longest the
// writer takes over a batch, so a slow moment of the disk loses nothing.
constexpr std::size_t RecordingRingLines = 32768;
// The writer wakes for this many lines, or when the lines pause.
constexpr std::size_t BatchLines = 256;
constexpr std::chrono::milliseconds PauseWait{100};
// Held lines reach the files this often whatever the line rate, so that a
// crash loses at most a second of them; the files' removal shows as soon.
constexpr uint64_t FlushEveryMicros = 500000;

} // namespace

Recorder::Recorder(LineBuffer &buffer, std::unique_ptr<FormatWriter> writer, Limits limits, QObject *parent)
    : QObject(parent), m_buffer(buffer), m_writer(std::move(writer)), m_limits(limits), m_ring(RecordingRingLines)
{
    qRegisterMetaType<RecordingResult>();
}

Recorder::~Recorder()
{
    Stop();
    Join();
}

QString Recorder::Start(const RecordingMetadata &metadata, uint64_t startMicros)
{
    if (const QString reason = m_writer->Begin(metadata); !reason.isEmpty())
        return reason;
    m_startNote = m_writer->StartNote();
    m_bytesWritten.store(m_writer->BytesWritten(), std::memory_order_relaxed);
    m_startMicros = startMicros;
    m_running = true;
    m_buffer.Attach(LineBuffer::Recording, &m_ring);
    m_thread = std::thread([this] { Write(); });
    return {};
}

void Recorder::Stop(const QString &why)
{
    if (!m_running || m_stopRequested)
        return;
    m_stopWhy = why;
    // Taken off first: the lines it holds now are all the recording gets.
    m_buffer.Detach(LineBuffer::Recording);
    m_stopRequested = true;
    m_ring.Interrupt();
}

void Recorder::StopNow()
{
    m_dropWaiting = true;
    Stop();
}

void Recorder::Join()
{
    if (m_thread.joinable())
        m_thread.join();
}

void Recorder::Write()
{
    pthread_setname_np(pthread_self(), "recorder");
    RecordingResult result;
    uint64_t flushed = MonotonicMicros();
    while (WriteWaiting(result)) {
        const bool paused = !m_ring.WaitFor(BatchLines, PauseWait) && m_ring.Waiting() == 0;
        if (paused || MonotonicMicros() - flushed >= FlushEveryMicros) {
            flushed = MonotonicMicros();
            if (const QString reason = m_writer->Flush(); !reason.isEmpty())
                Fail(result, reason);
        }
        m_bytesWritten.store(m_writer->BytesWritten(), std::memory_order_relaxed);
    }
    if (result.ending == RecordingResult::Stopped) {
        result.taken = m_ring.Offered();
        result.lost = m_ring.Lost();
        if (m_stopRequested.load())
            result.why = m_stopWhy;
    }
    result.endedAt = QDateTime::currentDateTime();
    result.durationMicros = MonotonicMicros() - m_startMicros;
    result.pipeRanFull = m_pipeRanFull.load(std::memory_order_relaxed);
    const QString ended = m_writer->End(result);
    if (result.ending != RecordingResult::Failed && !ended.isEmpty())
        Fail(result, ended);
    else if (!ended.isEmpty() && ended != result.error)
        result.error = ended.startsWith(result.error) ? ended : result.error + "; " + ended;
    result.recorded = m_writer->Saved();
    result.filesKept = m_writer->FilesKept();
    m_result = result;
    // By name, so that the queued call carries nothing of this thread's
    // into ours that ThreadSanitizer, blind to Qt's own locks, would see
    // unguarded; the result comes across with the join.
    QMetaObject::invokeMethod(this, "Finish", Qt::QueuedConnection);
}

void Recorder::Fail(RecordingResult &result, const QString &reason)
{
    result.ending = RecordingResult::Failed;
    result.error = reason;
    result.firstUnsaved = m_writer->FirstUnsaved();
    result.filesKept = m_writer->FilesKept();
    result.taken = m_ring.Offered();
    result.lost = m_ring.Lost();
}

void Recorder::ReachLimit(RecordingResult &result, uint64_t taken)
{
    result.ending = RecordingResult::LimitReached;
    result.taken = taken;
    result.lost = taken - m_recorded.load(std::memory_order_relaxed);
}

bool Recorder::WriteWaiting(RecordingResult &result)
{
    if (result.ending != RecordingResult::Stopped || m_dropWaiting.load())
        return false;
    std::size_t waiting = m_ring.Waiting();
    if (waiting == 0) {
        if (!m_stopRequested.load()) {
            const bool timeUp = m_limits.seconds && MonotonicMicros() - m_startMicros >= m_limits.seconds * 1000000;
            if (timeUp)
                ReachLimit(result, m_ring.Offered());
            return !timeUp;
        }
        // Seen the stop: the ring was taken off before it, so what it holds
        // now is all there is.
        waiting = m_ring.Waiting();
        if (waiting == 0)
            return false;
    }
    const uint64_t began = MonotonicMicros();
    std::size_t done = 0;
    for (; done < waiting && result.ending == RecordingResult::Stopped && !m_dropWaiting.load(std::memory_order_relaxed);
         ++done) {
        const LineRecord &line = m_ring.Front(done);
        const uint64_t micros = line.takenMicros - std::min(line.takenMicros, m_startMicros);
        if (m_limits.lines && line.number >= m_limits.lines) {
            ReachLimit(result, m_limits.lines);
            break;
        }
        if (m_limits.seconds && micros >= m_limits.seconds * 1000000) {
            ReachLimit(result, line.number);
            break;
        }
        if (const QString reason = m_writer->Add(line.number, micros, line.bytes); !reason.isEmpty()) {
            Fail(result, reason);
            break;
        }
        m_recorded.fetch_add(1, std::memory_order_relaxed);
    }
    m_ring.Release(done);
    const uint64_t took = MonotonicMicros() - began;
    if (took > m_longestStall.load(std::memory_order_relaxed))
        m_longestStall.store(took, std::memory_order_relaxed);
    return result.ending == RecordingResult::Stopped;
}

void Recorder::Finish()
{
    Join();
    const RecordingResult result = m_result;
    m_buffer.Detach(LineBuffer::Recording);
    m_running = false;
    emit Ended(result);
}
