// Every line the reader takes, kept for the consumers that need all of them
// (the scan window, a recording, the lines published), however far apart their pace and the
// reader's.
//
// Each consumer has a ring of its own: one that is held up loses lines of
// its own, never the other's. A line that finds a consumer's ring full is
// lost for that consumer and counted: nothing older is overwritten, so what
// a consumer got is exactly what it was given, in order.
#ifndef LINESCOPE_LINEBUFFER_H
#define LINESCOPE_LINEBUFFER_H

#include "core/linefacts.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

// A line is stored as the camera gives it, a byte a pixel.
constexpr std::size_t LineBytes = LinePixels;

// The library's pipe (a second at 10 000 lines a second) plus the reader's
// 100 ms between hand-overs: a consumer that keeps to the hand-overs loses
// nothing while the GUI thread stalls for up to a second.
constexpr std::size_t MinRingLines = 11100;
static_assert(MinRingLines >= LibraryPipeBytes / LineBytes + 10000 / 10, "a ring holds the pipe and a hand-over's lines");

struct LineRecord {
    uint64_t number;      // lines offered to the ring before this one
    uint64_t takenMicros; // when the reader took it, on the monotonic clock
    uint8_t bytes[LineBytes];
};
static_assert(sizeof(LineRecord::bytes) == sizeof(RawFrame), "a stored line holds one whole frame");

// One consumer's lines: one producer (the reader thread) and one consumer.
// All memory is taken when it is made.
class LineRing
{
public:
    explicit LineRing(std::size_t capacity = MinRingLines);
    LineRing(const LineRing &) = delete;
    LineRing &operator=(const LineRing &) = delete;

    std::size_t Capacity() const { return m_slots.size(); }

    // Producer side.
    void Offer(const uint8_t *line, uint64_t takenMicros);

    // Consumer side. Lines wait in order from Front(0) to Front(Waiting()-1).
    std::size_t Waiting() const;
    const LineRecord &Front(std::size_t index) const;
    void Release(std::size_t count);
    // Sleeps until at least count lines wait, the time-out passes or
    // Interrupt is called; true when count lines wait. The producer wakes
    // a sleeping consumer only once that count is reached, not per line.
    bool WaitFor(std::size_t count, std::chrono::milliseconds timeout);
    // Any thread: ends a WaitFor now and every later one at once.
    void Interrupt();

    // Any thread: lines offered and lines lost since the ring was made.
    uint64_t Offered() const { return m_offered.load(std::memory_order_acquire); }
    uint64_t Lost() const { return m_lost.load(std::memory_order_acquire); }

private:
    std::vector<LineRecord> m_slots;
    // Lines stored (producer's) and lines released (consumer's), counted
    // from the start; both only grow.
    std::atomic<uint64_t> m_head{0};
    std::atomic<uint64_t> m_tail{0};
    std::atomic<uint64_t> m_offered{0};
    std::atomic<uint64_t> m_lost{0};

    std::mutex m_sleepMutex;
    std::condition_variable m_wake;
    // Head value the sleeping consumer waits for; 0 when none sleeps.
    std::atomic<uint64_t> m_wakeAt{0};
    bool m_interrupted = false;
};

// Hands each line the reader takes to every consumer ring attached.
//
// Push runs on the reader thread, Attach and Detach on any other. Push
// never blocks: Detach waits for a Push under way instead, so that once it
// returns the ring is the caller's alone and may be destroyed.
class LineBuffer
{
public:
    enum Consumer { Scan, Recording, Publishing, Grab, Measures, ConsumerCount };

    void Push(const uint8_t *line, uint64_t takenMicros);

    void Attach(Consumer consumer, LineRing *ring);
    void Detach(Consumer consumer);
    bool IsAttached(Consumer consumer) const;

private:
    std::array<std::atomic<LineRing *>, ConsumerCount> m_rings{};
    std::atomic<bool> m_pushing{false};
    std::atomic<bool> m_detaching{false};
};

#endif
