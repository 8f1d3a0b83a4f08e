// linescope-record's reader: with no window there is no hand-over, so it
// only takes every line out of the camera library's pipe and hands it to
// the line buffer, on a thread of its own, and tells each time it found
// the pipe full. The pipe's three calls are made on this thread alone.
#ifndef LINESCOPE_RECORD_LINEREADER_H
#define LINESCOPE_RECORD_LINEREADER_H

#include "capture/linebuffer.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

class LineReader
{
public:
    explicit LineReader(LineBuffer &lines) : m_lines(lines) {}
    // Stops it.
    ~LineReader();
    LineReader(const LineReader &) = delete;
    LineReader &operator=(const LineReader &) = delete;

    // ranFull runs on the reader's thread each time the pipe, filled in
    // packets of packetBytes, becomes full.
    void Start(uint32_t packetBytes, std::function<void()> ranFull);
    // Returns once the reader has ended: within one wait of the pipe.
    void Stop();

    // Any thread: the library's rate in lines a second, the bytes waiting
    // in its pipe, and the whole lines taken.
    uint32_t LinesPerSecond() const { return m_linesPerSecond.load(std::memory_order_relaxed); }
    uint32_t Backlog() const { return m_backlog.load(std::memory_order_relaxed); }
    uint64_t Taken() const { return m_taken.load(std::memory_order_relaxed); }

private:
    void Read();

    LineBuffer &m_lines;
    uint32_t m_packetBytes = 0;
    std::function<void()> m_ranFull;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<uint32_t> m_linesPerSecond{0};
    std::atomic<uint32_t> m_backlog{0};
    std::atomic<uint64_t> m_taken{0};
};

#endif
