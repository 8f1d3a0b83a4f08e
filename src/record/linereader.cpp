#include "record/linereader.h"

#include "camera/camera.h"
#include "core/frametap.h"
#include "core/linefacts.h"

#include <algorithm>
#include <utility>

#include <pthread.h>

namespace {

// As the window's reader: a wait short enough that a stop is seen soon.
constexpr uint32_t PipeWaitMs = 100;

} // namespace

LineReader::~LineReader()
{
    Stop();
}

void LineReader::Start(uint32_t packetBytes, std::function<void()> ranFull)
{
    m_packetBytes = packetBytes;
    m_ranFull = std::move(ranFull);
    m_stop = false;
    m_thread = std::thread([this] { Read(); });
}

void LineReader::Stop()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

void LineReader::Read()
{
    pthread_setname_np(pthread_self(), "reader");
    RawFrame frame{};
    PipeFullWatch pipeFull;
    while (!m_stop.load(std::memory_order_relaxed)) {
        const uint32_t waiting = ls_waitforpipecount(LineBytes, PipeWaitMs);
        m_backlog.store(waiting, std::memory_order_relaxed);
        if (waiting < LineBytes)
            continue;
        // A count past what was asked must not make anything read past the line.
        const uint32_t read = std::min<uint32_t>(ls_getpipe(frame.data(), LineBytes), LineBytes);
        m_linesPerSecond.store(ls_getfps() / LineBytes, std::memory_order_relaxed);
        if (read == 0)
            continue;
        m_backlog.store(waiting - read, std::memory_order_relaxed);
        if (pipeFull.BecameFull(waiting - read, LibraryPipeBytes, m_packetBytes))
            m_ranFull();
        // Only whole lines are lines.
        if (read < LineBytes)
            continue;
        m_lines.Push(frame.data(), MonotonicMicros());
        m_taken.fetch_add(1, std::memory_order_relaxed);
    }
}
