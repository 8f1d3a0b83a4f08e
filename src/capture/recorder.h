// Recording every line the reader takes into files, on a writer thread of
// its own: a stalled window does not stop a recording, and a slow disk
// never stalls the window.
#ifndef LINESCOPE_RECORDER_H
#define LINESCOPE_RECORDER_H

#include "capture/linebuffer.h"
#include "capture/recordformats.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <memory>
#include <thread>

class Recorder : public QObject
{
    Q_OBJECT

public:
    struct Limits {
        uint64_t lines = 0;   // stop once this many lines were taken; 0: no limit
        uint64_t seconds = 0; // stop once this long has passed; 0: no limit
    };

    Recorder(LineBuffer &buffer, std::unique_ptr<FormatWriter> writer, Limits limits, QObject *parent = nullptr);
    // Ends a recording still running and waits until its files are closed.
    ~Recorder() override;

    // Writes the files' start and starts taking lines; an empty string, or
    // why it could not start (then Ended never comes).
    QString Start(const RecordingMetadata &metadata, uint64_t startMicros);
    // Asks the recording to end; it ends once the lines taken so far are
    // written, with Ended. Returns at once. why: the program's reason, for
    // the files' end facts; empty when the user stops it.
    void Stop(const QString &why = {});
    // Any thread: the camera library's pipe was found full once more.
    void NotePipeFull() { m_pipeRanFull.fetch_add(1, std::memory_order_relaxed); }
    uint64_t PipeRanFull() const { return m_pipeRanFull.load(std::memory_order_relaxed); }
    // Ends it at once: the line being written is the last, the lines still
    // waiting are dropped, and the files close whole. Returns at once.
    void StopNow();

    // What the start left undone though it worked, for the user.
    const QString &StartNote() const { return m_startNote; }

    bool Running() const { return m_running; }
    // Any thread.
    uint64_t Recorded() const { return m_recorded.load(std::memory_order_relaxed); }
    uint64_t Lost() const { return m_ring.Lost(); }
    // What the files held after the writer's last batch, in bytes.
    uint64_t BytesWritten() const { return m_bytesWritten.load(std::memory_order_relaxed); }
    // The longest the writer took over one batch of lines, in µs.
    uint64_t LongestStallMicros() const { return m_longestStall.load(std::memory_order_relaxed); }

signals:
    void Ended(const RecordingResult &result);

private:
    void Write();
    // Writes the waiting lines; false when the recording is over.
    bool WriteWaiting(RecordingResult &result);
    void Fail(RecordingResult &result, const QString &reason);
    void ReachLimit(RecordingResult &result, uint64_t taken);
    Q_INVOKABLE void Finish();
    void Join();

    LineBuffer &m_buffer;
    std::unique_ptr<FormatWriter> m_writer;
    Limits m_limits;
    LineRing m_ring;
    uint64_t m_startMicros = 0;
    std::thread m_thread;
    RecordingResult m_result; // the writer thread's, until it is joined
    bool m_running = false;
    QString m_stopWhy; // written before m_stopRequested, read after it
    std::atomic<bool> m_stopRequested{false};
    std::atomic<bool> m_dropWaiting{false};
    std::atomic<uint64_t> m_pipeRanFull{0};
    std::atomic<uint64_t> m_recorded{0};
    std::atomic<uint64_t> m_longestStall{0};
    std::atomic<uint64_t> m_bytesWritten{0};
    QString m_startNote;
};

Q_DECLARE_METATYPE(RecordingResult)

#endif
