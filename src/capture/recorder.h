// Recording every line the reader takes into files, on a writer thread of
// its own: a stalled window does not stop a recording, and a slow disk
// never stalls the window.
#ifndef LINESCOPE_RECORDER_H
#define LINESCOPE_RECORDER_H

#include "capture/linebuffer.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

// What a recording says about itself at its start: the camera, its
// settings, the start time.
using RecordingMetadata = std::vector<std::pair<QString, QString>>;

// How a recording ended, for the one who started it.
struct RecordingResult {
    enum Ending { Stopped, LimitReached, Failed };
    Ending ending = Stopped;
    uint64_t recorded = 0; // lines in the files
    uint64_t lost = 0;     // lines that found the recording's buffer full
    uint64_t taken = 0;    // lines the reader took since the start
    QString error;         // with Failed: what went wrong, naming the file
    uint64_t firstUnsaved = 0; // with Failed: data from this line number on is not in the files
};

// One file format. The writer thread alone calls it, line by line; each
// call returns an empty string or the reason it failed, naming the file.
// After a failure what it wrote before stays readable: whole lines, whole
// parts.
class FormatWriter
{
public:
    virtual ~FormatWriter() = default;
    virtual QString Begin(const RecordingMetadata &metadata) = 0;
    // number counts every line taken since the start; micros is the time
    // since the start at which the reader took it.
    virtual QString Add(uint64_t number, uint64_t micros, const uint8_t *line) = 0;
    // Puts what is held back into the files, while the lines pause.
    virtual QString Flush() = 0;
    virtual QString End(const RecordingResult &result) = 0;
    // Lines safely in the files, and the number of the first line that is
    // not (yet) there.
    virtual uint64_t Saved() const = 0;
    virtual uint64_t FirstUnsaved() const = 0;
};

// The format the file name's extension asks for: .raw, .csv or .png; null
// for any other. A PNG recording goes into parts name-0001.png, ... of at
// most partRows rows each.
std::unique_ptr<FormatWriter> MakeFormatWriter(const QString &path, int partRows = 65535);

// Bytes one line takes in the format, for the free-space check.
uint64_t BytesPerLine(const QString &path);

// The files a recording at path writes, for the user to be told.
QString RecordingFilesText(const QString &path);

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
    // written, with Ended. Returns at once.
    void Stop();
    // Ends it at once: the line being written is the last, the lines still
    // waiting are dropped, and the files close whole. Returns at once.
    void StopNow();

    bool Running() const { return m_running; }
    // Any thread.
    uint64_t Recorded() const { return m_recorded.load(std::memory_order_relaxed); }
    uint64_t Lost() const { return m_ring.Lost(); }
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
    void Finish(RecordingResult result);
    void Join();

    LineBuffer &m_buffer;
    std::unique_ptr<FormatWriter> m_writer;
    Limits m_limits;
    LineRing m_ring;
    uint64_t m_startMicros = 0;
    std::thread m_thread;
    bool m_running = false;
    std::atomic<bool> m_stopRequested{false};
    std::atomic<bool> m_dropWaiting{false};
    std::atomic<uint64_t> m_recorded{0};
    std::atomic<uint64_t> m_longestStall{0};
};

Q_DECLARE_METATYPE(RecordingResult)

#endif
