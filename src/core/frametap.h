// What the reader offers besides its hand-over to the window: every whole
// frame, for the tools that need more than the frame on show (an average
// over frames, a recording of every line).
#ifndef LINESCOPE_FRAMETAP_H
#define LINESCOPE_FRAMETAP_H

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>

// While frames flow the reader hands over one of them this long after its
// last hand-over, never sooner; the time a hand-over takes comes on top.
constexpr std::chrono::milliseconds HandoverPeriod{100};

// Lines that came after the last hand-over wait for the next, and when the
// lines pause none comes. A view that shows every line takes them itself
// this long after the last hand-over, and again as long as none comes:
// half a period after the next hand-over was due, so that it does not run
// while hand-overs flow, and a line waits at most this long, well within
// 200 ms. Time it with a precise timer: a coarse one may fire 5 % early.
constexpr std::chrono::milliseconds CatchUpAfter = HandoverPeriod * 3 / 2;

// What the reader hands over with the frame it has just shown. Its pointer
// is valid only inside the hand-over, while the reader waits: copy what
// must outlive it.
struct Handover
{
    const uint8_t *frame; // bytesRead counts of the frame just read
    uint32_t bytesRead;
    uint32_t frameRate;   // frames a second, as the library counts them
    uint32_t backlog;     // bytes waiting in the library's pipe
    uint32_t pipeSize;    // the pipe's size in bytes
    uint32_t packetBytes; // the length of the packets the library takes
};

// A consumer of the reader's frames.
//
// FrameTaken runs on the reader thread for each whole frame the reader takes
// from the pipe, partial reads left out. It must not allocate, block, or
// touch anything of the GUI thread's.
//
// AtHandover runs on the GUI thread inside the reader's hand-over, while the
// reader waits: there a tap and the GUI side may exchange data without a
// lock, as the window's own display does.
//
// ReaderEnded runs on the GUI thread once a reader has ended, saying why:
// no frame comes until the next one.
enum class ReaderEnd { CameraClosed, CamerasListed };

class FrameTap
{
public:
    virtual void FrameTaken(const uint8_t *frame, uint64_t takenMicros) = 0;
    virtual void AtHandover(const Handover &) {}
    virtual void ReaderEnded(ReaderEnd) {}

protected:
    ~FrameTap() = default;
};

// The reader's taps, one slot for each kind of consumer.
//
// Taps are attached and detached on the GUI thread, at any time. A reader
// may still be inside a tap just detached, so a tap must outlive every
// reader: make it when first used and keep it until the window goes (the
// program ends its reader first).
class FrameTaps
{
public:
    enum Slot { Averaging, Lines, Measures, SlotCount };

    void Attach(Slot slot, FrameTap *tap);
    void Detach(Slot slot);
    bool IsAttached(Slot slot) const;

    // Reader thread. With no tap attached this costs one load per slot: no
    // clock reading, no call.
    void FrameTaken(const uint8_t *frame);
    // GUI thread, inside the hand-over.
    void AtHandover(const Handover &handover);
    // GUI thread: a reader has started, or has ended (told to the taps).
    void ReaderStarted();
    void ReaderEnded(ReaderEnd why = ReaderEnd::CameraClosed);
    // GUI thread: whether frames may come, a reader running.
    bool ReaderRunning() const { return m_readerRunning; }
    // GUI thread: frames a second as of the last hand-over, tapped or not;
    // 0 before the first and once the reader has ended.
    uint32_t FrameRate() const { return m_frameRate; }
    // GUI thread: the monotonic time of the last hand-over, or of the
    // reader's start before its first; lines come with hand-overs.
    uint64_t LastHandoverMicros() const { return m_lastHandover; }

    // GUI thread: told once a reader has started or has ended, for what
    // offers only what a running reader can serve; one at a time, set by
    // the tools that need it.
    std::function<void()> RunningChanged;

private:
    std::array<std::atomic<FrameTap *>, SlotCount> m_taps{};
    bool m_readerRunning = false;
    uint32_t m_frameRate = 0;
    uint64_t m_lastHandover = 0;
};

// The taps of the one reader the program runs at a time.
extern FrameTaps ReaderTaps;

// Microseconds on the monotonic clock: a Pi without a clock chip sets its
// time of day when it syncs, and a time taken from that would jump.
uint64_t MonotonicMicros();

#endif
